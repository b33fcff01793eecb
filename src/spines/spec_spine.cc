#include "spines/spec_spine.h"

namespace quornavel {

void spec_spine(Run& run, const ComplexGrid& reti, std::int32_t nzeros,
                const std::vector<Cplx>& zeri, const std::vector<Cplx>& ro) {
  (void)run;
  (void)reti;
  (void)nzeros;
  (void)zeri;
  (void)ro;
}

}  // namespace quornavel
