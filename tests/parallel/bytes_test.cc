// Values sent as bytes come back bit for bit in the order written, and
// bytes that end before a value are refused rather than read past.
#include "parallel/bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

namespace quornavel {
namespace {

struct Pair {
  double re, im;
};

TEST(Bytes, ValuesComeBackBitForBitInOrder) {
  const std::vector<Pair> pairs{{-0.0, std::nan("7")}, {1e-310, -2.5}};
  ByteWriter out;
  out.put(std::int32_t{-3});
  out.put_all(std::span<const Pair>(pairs));
  out.put_all(std::span<const Pair>());
  out.put(0.1);

  ByteReader in(out.bytes());
  std::int32_t n = 0;
  std::vector<Pair> back;
  std::vector<Pair> none{{1.0, 1.0}};
  double last = 0.0;
  in.get(n);
  in.get_all(back);
  in.get_all(none);
  in.get(last);
  EXPECT_EQ(n, -3);
  ASSERT_EQ(back.size(), pairs.size());
  EXPECT_EQ(std::memcmp(back.data(), pairs.data(), sizeof(Pair) * pairs.size()), 0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(last, 0.1);
}

TEST(Bytes, TooFewBytesAreRefused) {
  ByteWriter out;
  out.put_all(std::span<const double>(std::vector<double>{1.0, 2.0}));
  std::vector<std::byte> bytes = out.bytes();
  bytes.pop_back();
  std::vector<double> values;
  EXPECT_THROW(ByteReader(bytes).get_all(values), std::length_error);
  // A count far beyond the bytes is refused before anything is allocated.
  ByteWriter huge;
  huge.put(std::uint64_t{1} << 60);
  EXPECT_THROW(ByteReader(huge.bytes()).get_all(values), std::length_error);
  double x = 0.0;
  EXPECT_THROW(ByteReader(std::span<const std::byte>()).get(x), std::length_error);
}

}  // namespace
}  // namespace quornavel
