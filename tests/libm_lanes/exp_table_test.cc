// The exp lanes' table of 2^(i/128), against the same values computed from
// first principles (repeated square roots of 2 in pairs of binary128).
#include "libm_lanes/exp_table.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "libm_lanes/exp2_table.h"

namespace quornavel::libm_lanes {
namespace {

TEST(ExpTable, EveryWordMatchesTheComputedTable) {
  const auto expected = quornavel::testing::exp2_table_from_first_principles();
  for (int i = 0; i < 256; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "0x%016llx", static_cast<unsigned long long>(expected[i]));
    EXPECT_EQ(detail::kExp2Table[i], expected[i]) << "word " << i << " should be " << line;
  }
}

}  // namespace
}  // namespace quornavel::libm_lanes
