// The vector instruction sets the lane functions run on.
#ifndef QUORNAVEL_LIBM_LANES_ISA_H_
#define QUORNAVEL_LIBM_LANES_ISA_H_

namespace quornavel::libm_lanes {

// Which vector instruction set a batch runs on.  The caller guarantees the
// processor has it: AVX2 and FMA for kAvx2 (4 lanes), AVX-512 F, DQ and VL
// for kAvx512 (8 lanes).
enum class Isa { kAvx2, kAvx512 };

}  // namespace quornavel::libm_lanes

#endif  // QUORNAVEL_LIBM_LANES_ISA_H_
