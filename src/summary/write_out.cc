#include "summary/write_out.h"

namespace quornavel {

void write_out(Run& run, std::int32_t nzeros, const std::vector<Cplx>& zeri,
               const std::vector<Cplx>& ro, const std::vector<Cplx>& ac,
               const std::vector<Cplx>& bc) {
  (void)run;
  (void)nzeros;
  (void)zeri;
  (void)ro;
  (void)ac;
  (void)bc;
}

}  // namespace quornavel
