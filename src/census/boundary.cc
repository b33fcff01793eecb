#include "census/boundary.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace quornavel::census {
namespace {

constexpr double kPi = std::numbers::pi;
// A step may change log(Δ ∓ 1) by at most this much, judged from the
// derivative at either end: the argument then moves by about half a radian.
constexpr double kMaxLogStep = 0.5;
// Largest disagreement, in radians, between the turn of a step and the turn
// its derivatives predict, or the sum of its halves.
constexpr double kAgreement = 0.2;

double wrap(double angle) {
  while (angle > kPi) angle -= 2.0 * kPi;
  while (angle <= -kPi) angle += 2.0 * kPi;
  return angle;
}

enum class Check { ok, refine, unresolved };

// One step from a to b for one branch.
Check check_step(const Sample& a, const Sample& b, int branch, double& turn) {
  const Cplx fa = branch_value(a, branch);
  const Cplx fb = branch_value(b, branch);
  if (cabs(fa) <= a.noise || cabs(fb) <= b.noise) return Check::unresolved;
  const Cplx step = sub(b.zeta, a.zeta);
  const double h = cabs(step);
  const Cplx ga = div(a.delta_d, fa);
  const Cplx gb = div(b.delta_d, fb);
  if (cabs(ga) * h > kMaxLogStep || cabs(gb) * h > kMaxLogStep) return Check::refine;
  turn = wrap(std::atan2(fb.im, fb.re) - std::atan2(fa.im, fa.re));
  const double predicted = mul(scale(0.5, add(ga, gb)), step).im;
  return std::fabs(turn - predicted) <= kAgreement ? Check::ok : Check::refine;
}

}  // namespace

Turn sample_path(Probe& probe, Cplx a, Cplx b, unsigned mask, double size) {
  Turn result;
  const std::int64_t used_before = probe.used();
  struct Piece {
    Sample a, b;
  };
  std::vector<Piece> stack;
  const Sample sa = probe.at(a);
  if (a.re == b.re && a.im == b.im) {
    for (int br = 0; br < kBranches; ++br) {
      if ((mask & branch_mask(br)) != 0 && cabs(branch_value(sa, br)) <= sa.noise) {
        result.resolved = false;
        result.where = a;
      }
    }
    result.samples = probe.used() - used_before;
    return result;
  }
  stack.push_back({sa, probe.at(b)});
  const double eps = std::numeric_limits<double>::epsilon();
  while (!stack.empty()) {
    const Piece piece = stack.back();
    stack.pop_back();
    const double h = cabs(sub(piece.b.zeta, piece.a.zeta));
    const double floor =
        std::fmax(1e-13 * size, 64.0 * eps * std::fmax(extent(piece.a.zeta), extent(piece.b.zeta)));
    if (h < floor) {
      result.resolved = false;
      result.where = piece.a.zeta;
      break;
    }
    const Cplx mid = scale(0.5, add(piece.a.zeta, piece.b.zeta));
    const Sample sm = probe.at(mid);
    bool accepted = true;
    std::array<double, kBranches> step_turn{};
    for (int br = 0; br < kBranches && accepted; ++br) {
      if ((mask & branch_mask(br)) == 0) continue;
      double whole = 0.0, first = 0.0, second = 0.0;
      const Check c_whole = check_step(piece.a, piece.b, br, whole);
      const Check c_first = check_step(piece.a, sm, br, first);
      const Check c_second = check_step(sm, piece.b, br, second);
      if (c_whole == Check::unresolved || c_first == Check::unresolved ||
          c_second == Check::unresolved) {
        result.resolved = false;
        result.where = mid;
        result.samples = probe.used() - used_before;
        return result;
      }
      accepted = c_whole == Check::ok && c_first == Check::ok && c_second == Check::ok &&
                 std::fabs(first + second - whole) <= kAgreement;
      step_turn[static_cast<std::size_t>(br)] = first + second;
    }
    if (accepted) {
      for (int br = 0; br < kBranches; ++br) result.turn[static_cast<std::size_t>(br)] += step_turn[static_cast<std::size_t>(br)];
    } else {
      stack.push_back({sm, piece.b});
      stack.push_back({piece.a, sm});
    }
  }
  result.samples = probe.used() - used_before;
  return result;
}

bool turns_to_count(double turn, int& count) {
  const double turns = turn / (2.0 * kPi);
  const double whole = std::round(turns);
  count = static_cast<int>(whole);
  return std::fabs(turns - whole) <= 0.05;
}

Winding box_winding(Probe& probe, const Box& box, unsigned mask, double size) {
  Winding w;
  std::array<double, kBranches> total{};
  for (int side = 0; side < 4; ++side) {
    Cplx a, b;
    side_ends(box, side, a, b);
    const Turn t = sample_path(probe, a, b, mask, size);
    w.samples += t.samples;
    if (!t.resolved) {
      w.resolved = false;
      w.where = t.where;
      w.side = side;
      return w;
    }
    for (int br = 0; br < kBranches; ++br) total[static_cast<std::size_t>(br)] += t.turn[static_cast<std::size_t>(br)];
  }
  for (int br = 0; br < kBranches; ++br) {
    if ((mask & branch_mask(br)) == 0) continue;
    if (!turns_to_count(total[static_cast<std::size_t>(br)], w.count[static_cast<std::size_t>(br)]) ||
        w.count[static_cast<std::size_t>(br)] < 0) {
      w.resolved = false;
      w.where = box.center();
      return w;
    }
  }
  return w;
}

}  // namespace quornavel::census
