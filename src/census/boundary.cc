#include "census/boundary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quornavel::census {
namespace {

constexpr double kPi = std::numbers::pi;
// A step may change log(Δ ∓ 1) by at most this much, judged from the
// derivative at either end: the argument then moves by about half a radian.
constexpr double kMaxLogStep = 1.0;
// Largest disagreement, in radians, between the turn of a step and the turn
// its derivatives predict, or the sum of its halves.
constexpr double kAgreement = 0.2;

double wrap(double angle) {
  while (angle > kPi) angle -= 2.0 * kPi;
  while (angle <= -kPi) angle += 2.0 * kPi;
  return angle;
}

enum class Check { ok, refine, unresolved };

std::array<double, kBranches> log_moduli(const Sample& s, unsigned mask) {
  std::array<double, kBranches> out{};
  for (int br = 0; br < kBranches; ++br) {
    if (follows(mask, br)) out[static_cast<std::size_t>(br)] = std::log(cabs(branch_value(s, br)));
  }
  return out;
}

// One step from a to b for one branch.
Check check_step(const Sample& a, const Sample& b, int branch, double clearance, double& turn) {
  const Cplx fa = branch_value(a, branch);
  const Cplx fb = branch_value(b, branch);
  if (cabs(fa) <= clearance * a.noise || cabs(fb) <= clearance * b.noise) {
    return Check::unresolved;
  }
  const Cplx step = sub(b.zeta, a.zeta);
  const double h = cabs(step);
  const Cplx ga = div(a.delta_d, fa);
  const Cplx gb = div(b.delta_d, fb);
  if (cabs(ga) * h > kMaxLogStep || cabs(gb) * h > kMaxLogStep) return Check::refine;
  turn = wrap(std::atan2(fb.im, fb.re) - std::atan2(fa.im, fa.re));
  const double predicted = mul(scale(0.5, add(ga, gb)), step).im;
  return std::fabs(turn - predicted) <= kAgreement ? Check::ok : Check::refine;
}

// Position of z along the straight path from a to b, 0 at a and 1 at b.
double along(Cplx a, Cplx b, Cplx z) {
  const Cplx d = sub(b, a);
  const Cplx w = sub(z, a);
  return (w.re * d.re + w.im * d.im) / (d.re * d.re + d.im * d.im);
}

}  // namespace

Path sample_path(Probe& probe, Cplx a, Cplx b, unsigned mask, double size, double clearance) {
  Path path;
  struct Piece {
    Sample a, b;
  };
  const Sample sa = probe.at(a);
  path.profile.push_back({a, {}, log_moduli(sa, mask)});
  if (a.re == b.re && a.im == b.im) {
    for (int br = 0; br < kBranches; ++br) {
      if (follows(mask, br) && cabs(branch_value(sa, br)) <= clearance * sa.noise) {
        path.resolved = false;
        path.where = a;
      }
    }
    path.profile.push_back({b, {}, path.profile.front().log_modulus});
    return path;
  }
  const double eps = std::numeric_limits<double>::epsilon();
  const Sample sb = probe.at(b);
  if (cabs(sub(b, a)) < 64.0 * eps * std::fmax(extent(a), extent(b))) {
    // A path of a few units in the last place (where two ways of computing
    // one point differ): its turn is the change of argument between its ends.
    std::array<double, kBranches> turn{};
    for (int br = 0; br < kBranches; ++br) {
      if (!follows(mask, br)) continue;
      const Cplx fa = branch_value(sa, br), fb = branch_value(sb, br);
      if (cabs(fa) <= clearance * sa.noise || cabs(fb) <= clearance * sb.noise) {
        path.resolved = false;
        path.where = a;
        return path;
      }
      turn[static_cast<std::size_t>(br)] =
          wrap(std::atan2(fb.im, fb.re) - std::atan2(fa.im, fa.re));
    }
    path.profile.push_back({b, turn, log_moduli(sb, mask)});
    return path;
  }
  // The path is refined a generation of steps at a time, so that the
  // midpoints of all steps under test are evaluated together.  A step is
  // taken when the derivative at both its ends allows it and the argument at
  // its midpoint confirms it: the turns of its two halves add up to its own.
  // A step that fails is halved, its midpoint evaluated with its derivative.
  struct Accepted {
    double from;  // position of its start along the path
    Sample end;
    std::array<double, kBranches> turn;
  };
  std::vector<Accepted> accepted;
  std::vector<Piece> pending{{sa, sb}};
  std::vector<Cplx> mids;
  std::vector<Sample> mid_values;
  const Cplx whole_path = sub(b, a);
  const auto position = [&](Cplx z) {
    const Cplx w = sub(z, a);
    return (w.re * whole_path.re + w.im * whole_path.im) /
           (whole_path.re * whole_path.re + whole_path.im * whole_path.im);
  };
  while (!pending.empty()) {
    // The derivative at the ends first: a step it refuses is halved at once.
    std::vector<Piece> next;
    std::vector<Piece> tested;
    std::vector<std::array<double, kBranches>> whole_turn;
    mids.clear();
    for (const Piece& piece : pending) {
      const double h = cabs(sub(piece.b.zeta, piece.a.zeta));
      const double floor = std::fmax(
          1e-13 * size, 64.0 * eps * std::fmax(extent(piece.a.zeta), extent(piece.b.zeta)));
      if (h < floor) {
        path.resolved = false;
        path.where = piece.a.zeta;
        return path;
      }
      const Cplx mid = scale(0.5, add(piece.a.zeta, piece.b.zeta));
      std::array<double, kBranches> whole{};
      bool ok = true;
      for (int br = 0; br < kBranches && ok; ++br) {
        if (!follows(mask, br)) continue;
        const Check c =
            check_step(piece.a, piece.b, br, clearance, whole[static_cast<std::size_t>(br)]);
        if (c == Check::unresolved) {
          path.resolved = false;
          path.where = mid;
          return path;
        }
        ok = c == Check::ok;
      }
      if (ok) {
        tested.push_back(piece);
        whole_turn.push_back(whole);
        mids.push_back(mid);
      } else {
        const Sample sm = probe.at(mid);
        next.push_back({piece.a, sm});
        next.push_back({sm, piece.b});
      }
    }
    // The midpoints of the steps the derivative allows, together.
    if (!mids.empty()) probe.values(mids, mid_values);
    for (std::size_t i = 0; i < tested.size(); ++i) {
      const Piece& piece = tested[i];
      const Sample& mid = mid_values[i];
      bool ok = true;
      std::array<double, kBranches> step_turn{};
      for (int br = 0; br < kBranches && ok; ++br) {
        if (!follows(mask, br)) continue;
        const Cplx fm = branch_value(mid, br);
        if (cabs(fm) <= clearance * mid.noise) {
          path.resolved = false;
          path.where = mid.zeta;
          return path;
        }
        const Cplx fa = branch_value(piece.a, br), fb = branch_value(piece.b, br);
        const double arg_m = std::atan2(fm.im, fm.re);
        const double first = wrap(arg_m - std::atan2(fa.im, fa.re));
        const double second = wrap(std::atan2(fb.im, fb.re) - arg_m);
        ok = std::fabs(first + second - whole_turn[i][static_cast<std::size_t>(br)]) <= kAgreement;
        step_turn[static_cast<std::size_t>(br)] = first + second;
      }
      if (ok) {
        accepted.push_back({position(piece.a.zeta), piece.b, step_turn});
      } else {
        const Sample sm = probe.at(mid.zeta);
        next.push_back({piece.a, sm});
        next.push_back({sm, piece.b});
      }
    }
    pending = std::move(next);
  }
  std::sort(accepted.begin(), accepted.end(),
            [](const Accepted& x, const Accepted& y) { return x.from < y.from; });
  std::array<double, kBranches> sum{};
  for (const Accepted& step : accepted) {
    for (std::size_t br = 0; br < kBranches; ++br) sum[br] += step.turn[br];
    path.profile.push_back({step.end.zeta, sum, log_moduli(step.end, mask)});
  }
  return path;
}

Profile reversed(const Profile& p) {
  Profile r;
  r.reserve(p.size());
  const Node& last = p.back();
  for (auto it = p.rbegin(); it != p.rend(); ++it) {
    Node n{it->z, {}, it->log_modulus};
    for (std::size_t br = 0; br < kBranches; ++br) n.turn[br] = it->turn[br] - last.turn[br];
    r.push_back(n);
  }
  return r;
}

Profile joined(const std::vector<Profile>& parts) {
  Profile out;
  std::array<double, kBranches> base{};
  for (const Profile& part : parts) {
    for (std::size_t i = out.empty() ? 0 : 1; i < part.size(); ++i) {
      Node n = part[i];
      for (std::size_t br = 0; br < kBranches; ++br) n.turn[br] += base[br];
      out.push_back(n);
    }
    base = out.back().turn;
  }
  return out;
}

bool cut_profile(Probe& probe, const Profile& p, Cplx s, unsigned mask, double size,
                 Profile& before, Profile& after) {
  const Cplx a = p.front().z, b = p.back().z;
  const double ts = along(a, b, s);
  std::size_t k = 0;
  while (k + 1 < p.size() && along(a, b, p[k + 1].z) <= ts) ++k;
  before.assign(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(k) + 1);
  std::array<double, kBranches> at_s = p[k].turn;
  if (!(p[k].z.re == s.re && p[k].z.im == s.im)) {
    const Path piece = sample_path(probe, p[k].z, s, mask, size, kLineClearance);
    if (!piece.resolved) return false;
    for (std::size_t i = 1; i < piece.profile.size(); ++i) {
      Node n = piece.profile[i];
      for (std::size_t br = 0; br < kBranches; ++br) n.turn[br] += p[k].turn[br];
      before.push_back(n);
    }
    at_s = before.back().turn;
  }
  after.clear();
  after.push_back({s, {}, before.back().log_modulus});
  for (std::size_t i = k + 1; i < p.size(); ++i) {
    Node n{p[i].z, {}, p[i].log_modulus};
    for (std::size_t br = 0; br < kBranches; ++br) n.turn[br] = p[i].turn[br] - at_s[br];
    after.push_back(n);
  }
  if (after.size() == 1) after.push_back(after.front());
  return true;
}

std::array<Cplx, kMoments> zero_moments(const Sides& sides, int branch, Cplx c) {
  const auto br = static_cast<std::size_t>(branch);
  std::array<Cplx, kMoments> sums{};
  for (const Profile& side : sides) {
    for (std::size_t i = 1; i < side.size(); ++i) {
      const Node& a = side[i - 1];
      const Node& b = side[i];
      const Cplx dlog{b.log_modulus[br] - a.log_modulus[br], b.turn[br] - a.turn[br]};
      const Cplx t = sub(scale(0.5, add(a.z, b.z)), c);
      Cplx term = dlog;
      for (Cplx& sum : sums) {
        term = mul(t, term);
        sum = add(sum, term);
      }
    }
  }
  // Division by 2πi.
  const double k = 1.0 / (2.0 * kPi);
  for (Cplx& sum : sums) sum = {k * sum.im, -k * sum.re};
  return sums;
}

bool turns_to_count(double turn, int& count) {
  const double turns = turn / (2.0 * kPi);
  const double whole = std::round(turns);
  count = static_cast<int>(whole);
  return std::fabs(turns - whole) <= 0.05 && count >= 0;
}

Winding count_sides(const Sides& sides, unsigned mask) {
  Winding w;
  for (int br = 0; br < kBranches; ++br) {
    if (!follows(mask, br)) continue;
    double total = 0.0;
    for (const Profile& side : sides) total += total_turn(side, br);
    if (!turns_to_count(total, w.count[static_cast<std::size_t>(br)])) {
      w.resolved = false;
      w.where = sides[0].front().z;
    }
  }
  return w;
}

Winding sample_box(Probe& probe, const Box& box, unsigned mask, double size, Sides& sides) {
  for (int side = 0; side < 4; ++side) {
    Cplx a, b;
    side_ends(box, side, a, b);
    Path path = sample_path(probe, a, b, mask, size, kLineClearance);
    if (!path.resolved) {
      Winding w;
      w.resolved = false;
      w.where = path.where;
      w.side = side;
      return w;
    }
    sides[static_cast<std::size_t>(side)] = std::move(path.profile);
  }
  return count_sides(sides, mask);
}

}  // namespace quornavel::census
