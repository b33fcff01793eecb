#include "grid/grid_main.h"

namespace quornavel {

void grid_main(Run& run, ComplexGrid& reti) {
  (void)run;
  (void)reti;
}

}  // namespace quornavel
