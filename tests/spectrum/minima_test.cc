#include "spectrum/minima.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace quornavel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Node = std::pair<std::int32_t, std::int32_t>;

struct MinimaCase {
  const char* name;
  std::int32_t nx;
  std::int32_t ny;
  // Nodes set below the background, with their moduli.
  std::vector<std::pair<Node, double>> dips;
  std::vector<Node> expected;
};

void PrintTo(const MinimaCase& c, std::ostream* os) { *os << c.name; }

// The background 100 + K1 + K2 rises towards higher indices, so no interior
// node of it is a minimum (its K1 − 1 neighbour is always lower): every
// minimum found comes from the dips.
RealGrid grid_with_dips(const MinimaCase& c) {
  RealGrid rm(c.nx, c.ny);
  for (std::int32_t k1 = 1; k1 <= c.nx; ++k1) {
    for (std::int32_t k2 = 1; k2 <= c.ny; ++k2) rm.at(k1, k2) = 100.0 + k1 + k2;
  }
  for (const auto& [node, value] : c.dips) rm.at(node.first, node.second) = value;
  return rm;
}

std::vector<Node> minima_of(const MinimaCase& c) {
  textio::StringSink console;
  std::vector<Node> found;
  for (const GridNode& n : find_minima(grid_with_dips(c), c.nx, c.ny, console)) {
    found.emplace_back(n.k1, n.k2);
  }
  return found;
}

class FindMinimaTest : public ::testing::TestWithParam<MinimaCase> {};

TEST_P(FindMinimaTest, FindsExactlyTheExpectedNodesInScanOrder) {
  EXPECT_EQ(minima_of(GetParam()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindMinimaTest,
    ::testing::Values(
        MinimaCase{"SingleDip", 5, 5, {{{3, 3}, 1.0}}, {{3, 3}}},
        // A node may equal its lower neighbour but must be below its upper one.
        MinimaCase{"TieAlongK2KeepsHigherK2", 5, 8, {{{3, 5}, 1.0}, {{3, 6}, 1.0}}, {{3, 6}}},
        MinimaCase{"TieAlongK1KeepsHigherK1", 6, 5, {{{3, 3}, 1.0}, {{4, 3}, 1.0}}, {{4, 3}}},
        MinimaCase{"EqualBlockKeepsUpperCorner",
                   6,
                   6,
                   {{{3, 3}, 1.0}, {{4, 3}, 1.0}, {{3, 4}, 1.0}, {{4, 4}, 1.0}},
                   {{4, 4}}},
        MinimaCase{
            "RunOfThreeAlongK2", 5, 7, {{{3, 2}, 1.0}, {{3, 3}, 1.0}, {{3, 4}, 1.0}}, {{3, 4}}},
        // The lowest values of the grid on each of the four borders: none is
        // reported, and the interior nodes next to them are not minima either.
        MinimaCase{"BorderMinimaNotReported",
                   5,
                   5,
                   {{{1, 3}, 0.0}, {{5, 3}, 0.0}, {{3, 1}, 0.0}, {{3, 5}, 0.0}},
                   {}},
        // (2, 2) is a diagonal neighbour of (3, 3): both are minima.
        MinimaCase{
            "DiagonalNeighboursIgnored", 5, 5, {{{3, 3}, 1.0}, {{2, 2}, 0.0}}, {{2, 2}, {3, 3}}},
        MinimaCase{"NaNBelowRulesOut", 5, 5, {{{3, 3}, 1.0}, {{3, 2}, kNaN}}, {}},
        MinimaCase{"NaNAboveRulesOut", 5, 5, {{{3, 3}, 1.0}, {{3, 4}, kNaN}}, {}},
        MinimaCase{"NaNLeftRulesOut", 5, 5, {{{3, 3}, 1.0}, {{2, 3}, kNaN}}, {}},
        MinimaCase{"NaNRightRulesOut", 5, 5, {{{3, 3}, 1.0}, {{4, 3}, kNaN}}, {}},
        MinimaCase{"NaNNodeIsNoMinimum", 5, 5, {{{3, 3}, kNaN}}, {}},
        // Found K1 first, then K2: (5, 2) is scanned after both K1 = 3 nodes.
        MinimaCase{"ScanOrder",
                   7,
                   9,
                   {{{5, 2}, 1.0}, {{3, 7}, 2.0}, {{3, 4}, 3.0}},
                   {{3, 4}, {3, 7}, {5, 2}}},
        MinimaCase{"NxTwoTestsNothing", 2, 5, {{{1, 3}, 0.0}, {{2, 3}, 0.0}}, {}},
        MinimaCase{"NyTwoTestsNothing", 5, 2, {{{3, 1}, 0.0}, {{3, 2}, 0.0}}, {}}),
    [](const ::testing::TestParamInfo<MinimaCase>& info) { return std::string(info.param.name); });

std::string progress(std::int32_t k1) {
  char count[16];
  std::snprintf(count, sizeof count, "%11d", k1);
  return std::string(" Estimate starting values of Main Spectrum from Lambda Plane Grid, K1 = ") +
         count + "\n";
}

struct ProgressCase {
  std::int32_t nx;
  std::int32_t ny;
  std::vector<std::int32_t> k1_records;
};

class MinimaProgressTest : public ::testing::TestWithParam<ProgressCase> {};

// One record per K1 = 2..nx − 1, written before that K1's nodes are tested,
// also when ny ≤ 2 leaves nothing to test.
TEST_P(MinimaProgressTest, OneRecordPerInteriorK1) {
  const ProgressCase& c = GetParam();
  RealGrid rm(c.nx, c.ny);
  textio::StringSink console;
  find_minima(rm, c.nx, c.ny, console);
  std::string expected;
  for (std::int32_t k1 : c.k1_records) expected += progress(k1);
  EXPECT_EQ(console.text(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MinimaProgressTest,
                         ::testing::Values(ProgressCase{5, 5, {2, 3, 4}},
                                           ProgressCase{5, 2, {2, 3, 4}},
                                           ProgressCase{4, 1, {2, 3}}, ProgressCase{3, 0, {2}},
                                           ProgressCase{2, 5, {}}, ProgressCase{1, 1, {}},
                                           ProgressCase{0, 0, {}}));

}  // namespace
}  // namespace quornavel
