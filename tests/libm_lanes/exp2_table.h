// The table of 2^(i/128) that the C library's exp uses, computed here from
// first principles to check the copy in src/libm_lanes/exp_table.cc.
#ifndef QUORNAVEL_TESTS_LIBM_LANES_EXP2_TABLE_H_
#define QUORNAVEL_TESTS_LIBM_LANES_EXP2_TABLE_H_

#include <array>
#include <cstdint>

namespace quornavel::testing {

// For i = 0..127, with T = 2^(i/128) and H = T rounded to the nearest double:
// word 2i holds the bits of (T − H)/H rounded to double (the tail), word 2i+1
// the bits of H minus i·2^45 (so that adding k·2^45 for k = 128·e + i gives
// 2^e·H).  T is carried in pairs of binary128 numbers (about 226 bits): a
// plain binary128 T leaves three tails one unit off.
std::array<std::uint64_t, 256> exp2_table_from_first_principles();

}  // namespace quornavel::testing

#endif  // QUORNAVEL_TESTS_LIBM_LANES_EXP2_TABLE_H_
