// Which vector instruction set a batch of lane functions runs on.
#ifndef QUORNAVEL_CORE_LANES_ISA_H_
#define QUORNAVEL_CORE_LANES_ISA_H_

namespace quornavel::lanes {

// kAvx2: 4 lanes, AVX2 and FMA.  kAvx512: 8 lanes, AVX-512 F, DQ and VL.
enum class Isa { kAvx2, kAvx512 };

}  // namespace quornavel::lanes

#endif  // QUORNAVEL_CORE_LANES_ISA_H_
