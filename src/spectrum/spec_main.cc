#include "spectrum/spec_main.h"

namespace quornavel {

void spec_main(Run& run, const ComplexGrid& reti, std::int32_t& nzeros, std::vector<Cplx>& zeri,
               std::vector<Cplx>& ro) {
  (void)run;
  (void)reti;
  (void)nzeros;
  (void)zeri;
  (void)ro;
}

}  // namespace quornavel
