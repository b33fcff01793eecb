#include "census/locate.h"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "census/boundary.h"

namespace quornavel::census {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// Deeper than this the bisection has lost its way (2⁻¹²⁰ of the box).
constexpr int kMaxDepth = 120;
// Largest group of zeros taken for one cluster before it is bisected.
constexpr int kMaxCluster = 4;
// Points of the trapezoidal rule on a circle; the 16 and 32 of every fourth
// and every second point check the count and the moments.
constexpr int kCirclePoints = 64;
// Two simple zeros closer than this (relative to the box) are a pair that a
// double point split into, and census.dat says so.
constexpr double kNearby = 1e-4;

bool finite(Cplx a) { return std::isfinite(a.re) && std::isfinite(a.im); }

Box grown(const Box& b, double by) { return {b.x0 - by, b.x1 + by, b.y0 - by, b.y1 + by}; }

// Zeros of one branch near c: their number and the sums of (z − c) and
// (z − c)² over them, from the trapezoidal rule for
// (1/2πi)∮ (ζ − c)^p f′/f dζ on the circle |ζ − c| = r.  The rule converges
// geometrically while the zeros inside keep well away from the circle and
// those outside well beyond it; the coarser rules inside it check that.
struct Moments {
  bool ok = false;
  Cplx count, s1, s2;
};

Moments circle_moments(Probe& probe, int branch, Cplx c, double r, int expected) {
  Moments m;
  std::array<Cplx, kCirclePoints> q0{}, q1{}, q2{};
  auto sample = [&](int j) {
    const double theta = 2.0 * std::numbers::pi * static_cast<double>(j) / kCirclePoints;
    const Cplx t{r * std::cos(theta), r * std::sin(theta)};
    const Sample s = probe.at(add(c, t));
    const Cplx f = branch_value(s, branch);
    if (cabs(f) <= s.noise) return false;
    const Cplx tg = mul(t, div(s.delta_d, f));
    q0[static_cast<std::size_t>(j)] = tg;
    q1[static_cast<std::size_t>(j)] = mul(t, tg);
    q2[static_cast<std::size_t>(j)] = mul(t, mul(t, tg));
    return true;
  };
  auto rule = [&](const std::array<Cplx, kCirclePoints>& q, int stride) {
    Cplx sum;
    for (int j = 0; j < kCirclePoints; j += stride) sum = add(sum, q[static_cast<std::size_t>(j)]);
    return scale(static_cast<double>(stride) / kCirclePoints, sum);
  };
  // The coarse rule first: most boxes that are no cluster show it here.
  for (int j = 0; j < kCirclePoints; j += 4) {
    if (!sample(j)) return m;
  }
  const Cplx coarse = rule(q0, 4);
  if (std::fabs(coarse.re - expected) > 0.25 || std::fabs(coarse.im) > 0.25) return m;
  for (int j = 0; j < kCirclePoints; ++j) {
    if (j % 4 != 0 && !sample(j)) return m;
  }
  m.count = rule(q0, 1);
  m.s1 = rule(q1, 1);
  m.s2 = rule(q2, 1);
  const Cplx half_s1 = rule(q1, 2);
  // The count is whole by construction: a large departure means zeros on or
  // near the circle.  The coarser rule's first moment agrees with the finer
  // one to 10⁻⁶ of the radius only when the zeros keep within about two
  // thirds of it, and those outside beyond one and a half times it.
  m.ok = std::fabs(m.count.re - expected) <= 0.01 && std::fabs(m.count.im) <= 0.01 &&
         cabs(sub(m.s1, half_s1)) <= 1e-6 * r;
  return m;
}

// The rounding of the branch about c: Δ ∓ 1 a hair's breadth away in four
// directions, less its linear change, is rounding alone (the square term at
// that distance is far below it).
double local_noise(Probe& probe, int branch, const Sample& at_c, double r) {
  const Cplx c = at_c.zeta;
  const double rho = std::fmax(1e-9 * r, 1e4 * kEps * extent(c));
  const Cplx f = branch_value(at_c, branch);
  double noise = kEps * std::fmax(1.0, cabs(at_c.delta));
  for (const Cplx dir : {Cplx{1.0, 0.0}, Cplx{0.0, 1.0}, Cplx{-1.0, 0.0}, Cplx{0.0, -1.0}}) {
    const Cplx d = scale(rho, dir);
    const Sample s = probe.at(add(c, d));
    const Cplx linear = add(f, mul(at_c.delta_d, d));
    noise = std::fmax(noise, cabs(sub(branch_value(s, branch), linear)));
  }
  return noise;
}

enum class ClusterResult { located, zoom, none };

// A zero of Δ′ near z by the secant iteration on the analytic Δ′.  At a double
// zero of Δ ∓ 1 (or midway between the two simple zeros it splits into) Δ′ has
// a simple zero, which the rounding of Δ′ moves far less than the rounding of
// Δ moves the double zero itself.
struct Critical {
  bool ok = false;
  Sample at;
};

Critical critical_point(Probe& probe, Cplx z, double h, const Box& region) {
  Critical c;
  Sample s0 = probe.at(z);
  Sample s1 = probe.at(add(z, Cplx{h, 0.0}));
  double previous = std::numeric_limits<double>::infinity();
  int stalled = 0;
  for (int i = 0; i < 60; ++i) {
    const Cplx dg = sub(s1.delta_d, s0.delta_d);
    if (dg.re == 0.0 && dg.im == 0.0) break;
    const Cplx step = neg(div(mul(s1.delta_d, sub(s1.zeta, s0.zeta)), dg));
    if (!finite(step)) return c;
    const Cplx next = add(s1.zeta, step);
    if (!region.contains(next)) return c;
    s0 = s1;
    s1 = probe.at(next);
    const double length = cabs(step);
    if (length <= 4.0 * kEps * extent(next)) break;
    // Steps that no longer shrink have reached the rounding of Δ′.
    stalled = length >= 0.5 * previous ? stalled + 1 : 0;
    if (stalled >= 3) break;
    previous = length;
  }
  c.ok = true;
  c.at = s1;
  return c;
}

PointKind pair_kind(double apart, double size) {
  return apart <= kNearby * size ? PointKind::pair : PointKind::simple;
}

// Two zeros of one branch in the box: a double point, or two simple ones.
bool resolve_pair(Probe& probe, const Box& b, int branch, Cplx start, double size, Outcome& out) {
  const double h = 1e-3 * std::fmax(b.width(), b.height());
  const Critical c = critical_point(probe, start, h, b);
  if (!c.ok) return false;
  const Cplx f = branch_value(c.at, branch);
  const double r = std::fmax(b.inner_distance(c.at.zeta), h);
  if (cabs(f) <= 16.0 * local_noise(probe, branch, c.at, r)) {
    out.points.push_back({c.at.zeta, branch, 2, PointKind::merged, 0.0});
    return true;
  }
  // f ≈ f(c) + Δ″(c)·t²/2 about the critical point c.
  const double eta = 1e-4 * r;
  const Sample up = probe.at(add(c.at.zeta, Cplx{eta, 0.0}));
  const Sample down = probe.at(sub(c.at.zeta, Cplx{eta, 0.0}));
  const Cplx second = scale(0.5 / eta, sub(up.delta_d, down.delta_d));
  const Cplx offset = csqrt(neg(div(scale(2.0, f), second)));
  std::array<NewtonRun, 2> run;
  run[0] = newton(probe, branch, add(c.at.zeta, offset), 1, b, 60);
  run[1] = newton(probe, branch, sub(c.at.zeta, offset), 1, b, 60);
  const double apart = cabs(sub(run[0].z, run[1].z));
  if (!run[0].converged || !run[1].converged || !(apart > 0.0)) return false;
  for (const NewtonRun& nr : run) {
    out.points.push_back({nr.z, branch, 1, pair_kind(apart, size), apart});
  }
  return true;
}

// A few zeros of one branch gathered about c, the box's only zeros of it.
ClusterResult resolve_cluster(Probe& probe, const Item& item, int branch, Cplx c, double r,
                              double size, Outcome& out) {
  const int n = item.count[static_cast<std::size_t>(branch)];
  const Moments m = circle_moments(probe, branch, c, r, n);
  if (!m.ok) return ClusterResult::none;
  const Cplx centroid = add(c, scale(1.0 / n, m.s1));
  const Sample at = probe.at(centroid);
  const double value = cabs(branch_value(at, branch));
  if (value <= 16.0 * local_noise(probe, branch, at, r)) {
    out.points.push_back({centroid, branch, n, PointKind::merged, 0.0});
    return ClusterResult::located;
  }
  if (n == 2) {
    // The two zeros are the roots of t² − s1·t + (s1² − s2)/2 about c.
    const Cplx root = csqrt(sub(scale(2.0, m.s2), mul(m.s1, m.s1)));
    const Box disc{c.re - r, c.re + r, c.im - r, c.im + r};
    std::array<NewtonRun, 2> run;
    for (int k = 0; k < 2; ++k) {
      const Cplx offset = scale(0.5, k == 0 ? add(m.s1, root) : sub(m.s1, root));
      run[static_cast<std::size_t>(k)] = newton(probe, branch, add(c, offset), 1, disc, 60);
    }
    const double apart = cabs(sub(run[0].z, run[1].z));
    if (run[0].converged && run[1].converged && apart > 0.0 && cabs(sub(run[0].z, c)) < r &&
        cabs(sub(run[1].z, c)) < r) {
      for (const NewtonRun& nr : run) {
        out.points.push_back({nr.z, branch, 1, pair_kind(apart, size), apart});
      }
      return ClusterResult::located;
    }
    return ClusterResult::none;
  }
  // More than two zeros that can be told apart: the circle holds all of the
  // box's zeros of the branch, so its square, inside the box, holds exactly
  // them.
  Item inner;
  inner.box = {c.re - r, c.re + r, c.im - r, c.im + r};
  inner.count[static_cast<std::size_t>(branch)] = n;
  inner.mask = branch_mask(branch);
  inner.depth = item.depth + 1;
  inner.split_first = true;
  out.children.push_back(std::move(inner));
  return ClusterResult::zoom;
}

// The n roots of the polynomial whose zeros have the power sums p1 … pn
// (Newton's identities give its coefficients), by the Durand–Kerner
// iteration; `reach` sets the scale of the first guesses.
std::array<Cplx, kMoments> roots_from_sums(const std::array<Cplx, kMoments>& p, int n,
                                           double reach) {
  // e[k]: the elementary symmetric functions, k·e_k = Σ (−1)^{i−1} e_{k−i} p_i.
  std::array<Cplx, kMoments + 1> e{};
  e[0] = {1.0, 0.0};
  for (int k = 1; k <= n; ++k) {
    Cplx sum;
    for (int i = 1; i <= k; ++i) {
      const Cplx term = mul(e[static_cast<std::size_t>(k - i)], p[static_cast<std::size_t>(i - 1)]);
      sum = i % 2 == 1 ? add(sum, term) : sub(sum, term);
    }
    e[static_cast<std::size_t>(k)] = scale(1.0 / k, sum);
  }
  // t^n − e1·t^{n−1} + e2·t^{n−2} − …
  const auto poly = [&](Cplx t) {
    Cplx v{1.0, 0.0};
    for (int k = 1; k <= n; ++k) {
      const Cplx c =
          k % 2 == 1 ? neg(e[static_cast<std::size_t>(k)]) : e[static_cast<std::size_t>(k)];
      v = add(mul(v, t), c);
    }
    return v;
  };
  std::array<Cplx, kMoments> z{};
  Cplx w{0.4 * reach, 0.9 * reach};
  for (int k = 0; k < n; ++k) {
    z[static_cast<std::size_t>(k)] = w;
    w = scale(1.0 / reach, mul(w, Cplx{0.4 * reach, 0.9 * reach}));
  }
  for (int iteration = 0; iteration < 200; ++iteration) {
    for (int k = 0; k < n; ++k) {
      Cplx den{1.0, 0.0};
      for (int j = 0; j < n; ++j) {
        if (j != k)
          den = mul(den, sub(z[static_cast<std::size_t>(k)], z[static_cast<std::size_t>(j)]));
      }
      z[static_cast<std::size_t>(k)] =
          sub(z[static_cast<std::size_t>(k)], div(poly(z[static_cast<std::size_t>(k)]), den));
    }
  }
  return z;
}

// Up to kMoments zeros of the branch, started from where the moments along
// the box's sampled sides put them, and each refined by Newton's iteration.
// Zeros that end on one point, or too close to be each well determined (a
// double point, or a pair within rounding), are left to the cluster's
// treatment.
bool from_moments(Probe& probe, const Item& item, int branch, double size, Outcome& out) {
  const Box& b = item.box;
  const int n = item.count[static_cast<std::size_t>(branch)];
  const Cplx c = b.center();
  const double reach = 0.5 * std::fmax(b.width(), b.height());
  const std::array<Cplx, kMoments> start =
      roots_from_sums(zero_moments(item.sides, branch, c), n, reach);
  const Box region = grown(b, 0.5 * reach);
  std::array<NewtonRun, kMoments> run;
  for (int k = 0; k < n; ++k) {
    NewtonRun& r = run[static_cast<std::size_t>(k)];
    r = newton(probe, branch, add(c, start[static_cast<std::size_t>(k)]), 1, region, 40);
    if (!r.converged || !b.contains(r.z, 1e-13 * size)) return false;
  }
  // Every two apart, each far better determined than their distance.
  for (int k = 0; k < n; ++k) {
    for (int j = k + 1; j < n; ++j) {
      const double apart =
          cabs(sub(run[static_cast<std::size_t>(k)].z, run[static_cast<std::size_t>(j)].z));
      if (!(apart > 1e-9 * size)) return false;
      if (!(run[static_cast<std::size_t>(k)].last_step < 1e-3 * apart &&
            run[static_cast<std::size_t>(j)].last_step < 1e-3 * apart)) {
        return false;
      }
    }
  }
  for (int k = 0; k < n; ++k) {
    // A pair's partner: the nearest of the others.
    double partner = std::numeric_limits<double>::infinity();
    for (int j = 0; j < n; ++j) {
      if (j != k) {
        partner = std::fmin(partner, cabs(sub(run[static_cast<std::size_t>(k)].z,
                                              run[static_cast<std::size_t>(j)].z)));
      }
    }
    const PointKind kind = pair_kind(partner, size);
    out.points.push_back({run[static_cast<std::size_t>(k)].z, branch, 1, kind, partner});
  }
  return true;
}

std::string branch_name(unsigned mask);

std::string branch_name(unsigned mask) {
  if (mask == kBothBranches) return "Delta - 1 and Delta + 1";
  return follows(mask, kPlusOne) ? "Delta - 1" : "Delta + 1";
}

constexpr std::array<double, 9> kFractions{0.5, 0.4, 0.6, 0.3, 0.7, 0.45, 0.55, 0.35, 0.65};

// No line parts the zeros: where one branch has several, they are listed as
// one point at their centre, as far as Newton's iteration for their
// multiplicity finds it, with the box as its reach; a single zero, or zeros
// of both branches, that cannot be parted are a failure.
void give_up(Probe& probe, const Item& item, double size, Outcome& out) {
  const Box& b = item.box;
  const unsigned mask = item.mask;
  const bool single_branch = mask == branch_mask(kPlusOne) || mask == branch_mask(kMinusOne);
  const int branch = follows(mask, kPlusOne) ? kPlusOne : kMinusOne;
  const int n = item.count[static_cast<std::size_t>(branch)];
  if (single_branch && n >= 2) {
    const NewtonRun run = newton(probe, branch, b.center(), n, b, 30);
    const Cplx at = b.contains(run.z) ? run.z : b.center();
    out.points.push_back(
        {at, branch, n, PointKind::cluster, 0.5 * std::hypot(b.width(), b.height())});
    return;
  }
  (void)size;
  out.failure = "the zeros of " + branch_name(mask) + " near zeta = " + zeta_text(b.center(), 1.0) +
                " (lambda-scaled) cannot be isolated";
}

}  // namespace

bool split_line(const Item& item, SplitLine& line) {
  const Box& b = item.box;
  if (item.fraction >= static_cast<int>(kFractions.size())) return false;
  const double fraction = kFractions[static_cast<std::size_t>(item.fraction)];
  line.across_x = b.width() >= b.height();
  if (line.across_x) {
    line.at = b.x0 + fraction * b.width();
    line.a = {line.at, b.y0};
    line.b = {line.at, b.y1};
    return line.at > b.x0 && line.at < b.x1;
  }
  line.at = b.y0 + fraction * b.height();
  line.a = {b.x0, line.at};
  line.b = {b.x1, line.at};
  return line.at > b.y0 && line.at < b.y1;
}

Outcome finish_split(Probe& probe, const Item& item, const SplitLine& line, const Path& path,
                     double size) {
  Outcome out;
  const Box& b = item.box;
  const unsigned mask = item.mask;
  const Sides& sides = item.sides;
  std::array<Sides, 2> half;
  std::array<Box, 2> box{b, b};
  bool parted = path.resolved;
  if (parted && line.across_x) {
    box[0].x1 = line.at;
    box[1].x0 = line.at;
    Profile bottom_left, bottom_right, top_right, top_left;
    parted = cut_profile(probe, sides[kBottom], line.a, mask, size, bottom_left, bottom_right) &&
             cut_profile(probe, sides[kTop], line.b, mask, size, top_right, top_left);
    half[0] = {bottom_left, path.profile, top_left, sides[kLeft]};
    half[1] = {bottom_right, sides[kRight], top_right, reversed(path.profile)};
  } else if (parted) {
    box[0].y1 = line.at;
    box[1].y0 = line.at;
    Profile right_low, right_high, left_high, left_low;
    parted = cut_profile(probe, sides[kRight], line.b, mask, size, right_low, right_high) &&
             cut_profile(probe, sides[kLeft], line.a, mask, size, left_high, left_low);
    half[0] = {sides[kBottom], right_low, reversed(path.profile), left_low};
    half[1] = {path.profile, right_high, sides[kTop], left_high};
  }
  std::array<Winding, 2> w;
  if (parted) {
    w = {count_sides(half[0], mask), count_sides(half[1], mask)};
    parted = w[0].resolved && w[1].resolved;
    for (int br = 0; br < kBranches && parted; ++br) {
      const auto i = static_cast<std::size_t>(br);
      if (follows(mask, br) && w[0].count[i] + w[1].count[i] != item.count[i]) parted = false;
    }
  }
  if (!parted) {
    // Another place for the line, in the next generation.
    Item again = item;
    ++again.fraction;
    again.split_now = true;
    SplitLine next;
    if (split_line(again, next)) {
      out.children.push_back(std::move(again));
    } else {
      give_up(probe, item, size, out);
    }
    return out;
  }
  for (std::size_t k = 0; k < 2; ++k) {
    Item child;
    child.box = box[k];
    for (int br = 0; br < kBranches; ++br) {
      const auto i = static_cast<std::size_t>(br);
      if (follows(mask, br) && w[k].count[i] > 0) {
        child.count[i] = w[k].count[i];
        child.mask |= branch_mask(br);
      }
    }
    if (child.mask == 0) continue;
    child.sides = std::move(half[k]);
    child.sampled = true;
    child.depth = item.depth + 1;
    out.children.push_back(std::move(child));
  }
  return out;
}

namespace {}  // namespace

NewtonRun newton(Probe& probe, int branch, Cplx z, int m, const Box& region, int max_steps) {
  // The last step starts infinite, so that the first never looks stalled.
  NewtonRun run{z, false, std::numeric_limits<double>::infinity()};
  for (int i = 0; i < max_steps; ++i) {
    const Sample s = probe.at(run.z);
    const Cplx f = branch_value(s, branch);
    if (f.re == 0.0 && f.im == 0.0) {
      run.converged = true;
      return run;
    }
    const Cplx step = div(scale(static_cast<double>(m), f), s.delta_d);
    if (!finite(step)) return run;
    const Cplx next = sub(run.z, step);
    if (!region.contains(next)) return run;
    const double previous = run.last_step;
    run.z = next;
    run.last_step = cabs(step);
    // A residual at its rounding: the step just taken was the last that means
    // anything.  A step of a few units in the last place: converged.  Steps
    // of a few hundred units that no longer shrink: the rounding of Δ decides
    // the last digits, and the iterate is as good as it gets.
    const double ulp = kEps * extent(next);
    if (cabs(f) <= s.noise || run.last_step <= 4.0 * ulp ||
        (run.last_step <= 1e3 * ulp && run.last_step > 0.5 * previous)) {
      run.converged = true;
      return run;
    }
  }
  return run;
}

Outcome locate(Probe& probe, const Item& item, double size) {
  Outcome out;
  if (item.mask == 0) return out;
  if (item.depth > kMaxDepth) {
    out.failure = "the zeros near zeta = " + zeta_text(item.box.center(), 1.0) +
                  " (lambda-scaled) cannot be isolated: the boxes became too small";
    return out;
  }
  const Box& b = item.box;
  const Cplx centre = b.center();
  if (item.split_now) {
    out.split = item;
    return out;
  }
  unsigned unresolved = 0;
  for (int br = 0; br < kBranches; ++br) {
    const int n = item.count[static_cast<std::size_t>(br)];
    if (!follows(item.mask, br) || n == 0) continue;
    if (n == 1 && std::fmax(b.width(), b.height()) <= 64.0 * kEps * extent(centre)) {
      // A box of a few units in the last place: its one zero is its centre.
      out.points.push_back({centre, br, 1, PointKind::simple, 0.0});
      continue;
    }
    if (n <= kMoments && item.sampled && from_moments(probe, item, br, size, out)) continue;
    if (n == 1) {
      const NewtonRun run =
          newton(probe, br, centre, 1, grown(b, std::fmax(b.width(), b.height())), 60);
      if (run.converged && b.contains(run.z, 1e-13 * size)) {
        out.points.push_back({run.z, br, 1, PointKind::simple, 0.0});
        continue;
      }
    } else if (n <= kMaxCluster && !item.split_first) {
      const NewtonRun run = newton(probe, br, centre, n, b, 30);
      if (b.contains(run.z)) {
        if (n == 2 && resolve_pair(probe, b, br, run.z, size, out)) continue;
        const double r = 0.5 * b.inner_distance(run.z);
        if (r > 1e-12 * size &&
            resolve_cluster(probe, item, br, run.z, r, size, out) != ClusterResult::none) {
          continue;
        }
      }
    }
    unresolved |= branch_mask(br);
  }
  if (unresolved == 0) return out;
  // What is left is split in two, its sides sampled first where a zoom made it.
  Item rest = item;
  rest.mask = unresolved;
  rest.fraction = 0;
  rest.split_now = true;
  if (!rest.sampled) {
    const Winding w = sample_box(probe, b, unresolved, size, rest.sides);
    bool agrees = w.resolved;
    for (int br = 0; br < kBranches; ++br) {
      const auto i = static_cast<std::size_t>(br);
      if (follows(unresolved, br) && w.count[i] != item.count[i]) agrees = false;
    }
    if (!agrees) {
      out.failure = "the zeros of " + branch_name(unresolved) +
                    " near zeta = " + zeta_text(centre, 1.0) +
                    " (lambda-scaled) cannot be isolated";
      return out;
    }
    rest.sampled = true;
  }
  out.split = std::move(rest);
  return out;
}

}  // namespace quornavel::census
