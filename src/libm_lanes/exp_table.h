// SPDX-License-Identifier: LGPL-2.1-or-later
// The table of 2^(i/128) behind the exp lanes.
#ifndef QUORNAVEL_LIBM_LANES_EXP_TABLE_H_
#define QUORNAVEL_LIBM_LANES_EXP_TABLE_H_

#include <cstdint>

namespace quornavel::libm_lanes::detail {

// For i = 0..127, with T = 2^(i/128) and H = T rounded to the nearest double:
// word 2i holds the bits of the tail (T − H)/H rounded to double, word 2i+1
// the bits of H minus i·2^45, so that adding k·2^45 (k = 128·e + i) to it
// gives the bits of 2^e·H.  These are the values the C library's exp uses;
// tests/libm_lanes/exp2_table.cc computes them from first principles.
extern const std::uint64_t kExp2Table[256];

}  // namespace quornavel::libm_lanes::detail

#endif  // QUORNAVEL_LIBM_LANES_EXP_TABLE_H_
