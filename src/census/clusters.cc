#include "census/clusters.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "census/iteration.h"

namespace quornavel::census {
namespace {

// Points of the trapezoidal rule on a circle; the 16 and 32 of every fourth
// and every second point check the count and the moments.
constexpr int kCirclePoints = 64;

Box grown(const Box& b, double by) { return {b.x0 - by, b.x1 + by, b.y0 - by, b.y1 + by}; }

// Point j of the rule, from the centre.
Cplx circle_offset(double r, int j) {
  const double theta = 2.0 * std::numbers::pi * static_cast<double>(j) / kCirclePoints;
  return {r * std::cos(theta), r * std::sin(theta)};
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
      const auto ik = static_cast<std::size_t>(k);
      Cplx den{1.0, 0.0};
      for (int j = 0; j < n; ++j) {
        if (j != k) den = mul(den, sub(z[ik], z[static_cast<std::size_t>(j)]));
      }
      z[ik] = sub(z[ik], div(poly(z[ik]), den));
    }
  }
  return z;
}

}  // namespace

Task<Moments> circle_moments(Probe probe, int branch, Cplx c, double r, int expected) {
  Moments m;
  std::array<Cplx, kCirclePoints> q0{}, q1{}, q2{};
  // False where the circle passes within rounding of a zero.
  auto take = [&](const Sample& s, int j) {
    const Cplx f = branch_value(s, branch);
    if (cabs(f) <= s.noise) return false;
    const Cplx t = circle_offset(r, j);
    const Cplx tg = mul(t, div(branch_derivative(s, branch), f));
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
  std::vector<Cplx> coarse_points, fine_points;
  for (int j = 0; j < kCirclePoints; ++j) {
    (j % 4 == 0 ? coarse_points : fine_points).push_back(add(c, circle_offset(r, j)));
  }
  const std::vector<Sample> coarse_samples = co_await probe.at_all(std::move(coarse_points));
  for (int j = 0; j < kCirclePoints; j += 4) {
    if (!take(coarse_samples[static_cast<std::size_t>(j / 4)], j)) co_return m;
  }
  const Cplx coarse = rule(q0, 4);
  if (std::fabs(coarse.re - expected) > 0.25 || std::fabs(coarse.im) > 0.25) co_return m;
  const std::vector<Sample> fine_samples = co_await probe.at_all(std::move(fine_points));
  std::size_t next = 0;
  for (int j = 0; j < kCirclePoints; ++j) {
    if (j % 4 != 0 && !take(fine_samples[next++], j)) co_return m;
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
  co_return m;
}

Task<bool> resolve_pair(Probe probe, Box b, int branch, Cplx start, double size,
                        std::vector<Point>& points) {
  const double h = 1e-3 * std::fmax(b.width(), b.height());
  const Critical c = co_await critical_point(probe, branch, start, h, b);
  if (!c.ok) co_return false;
  const Cplx f = branch_value(c.at, branch);
  const double r = std::fmax(b.inner_distance(c.at.zeta), h);
  if (cabs(f) <= 16.0 * co_await local_noise(probe, branch, c.at, r)) {
    points.push_back({c.at.zeta, branch, 2, PointKind::merged, 0.0});
    co_return true;
  }
  // f ≈ f(c) + f″(c)·t²/2 about the critical point c.
  const double eta = 1e-4 * r;
  std::vector<Cplx> beside{add(c.at.zeta, Cplx{eta, 0.0}), sub(c.at.zeta, Cplx{eta, 0.0})};
  const std::vector<Sample> near = co_await probe.at_all(std::move(beside));
  const Cplx up = on_scale(branch_derivative(near[0], branch), near[0], c.at.exponent);
  const Cplx down = on_scale(branch_derivative(near[1], branch), near[1], c.at.exponent);
  const Cplx second = scale(0.5 / eta, sub(up, down));
  const Cplx offset = csqrt(neg(div(scale(2.0, f), second)));
  std::vector<Cplx> starts{add(c.at.zeta, offset), sub(c.at.zeta, offset)};
  const std::vector<NewtonRun> run =
      co_await newton_all(probe, branch, std::move(starts), 1, b, 60);
  const double apart = cabs(sub(run[0].z, run[1].z));
  if (!run[0].converged || !run[1].converged || !(apart > 0.0)) co_return false;
  for (const NewtonRun& nr : run) {
    points.push_back({nr.z, branch, 1, pair_kind(apart, size), apart});
  }
  co_return true;
}

Task<ClusterResult> resolve_cluster(Probe probe, const Item& item, int branch, Cplx c, double r,
                                    double size, BoxFindings& out) {
  const int n = item.count[static_cast<std::size_t>(branch)];
  const Moments m = co_await circle_moments(probe, branch, c, r, n);
  if (!m.ok) co_return ClusterResult::none;
  const Cplx centroid = add(c, scale(1.0 / n, m.s1));
  const Sample at = co_await probe.at(centroid);
  const double value = cabs(branch_value(at, branch));
  if (value <= 16.0 * co_await local_noise(probe, branch, at, r)) {
    out.points.push_back({centroid, branch, n, PointKind::merged, 0.0});
    co_return ClusterResult::located;
  }
  if (n == 2) {
    // The two zeros are the roots of t² − s1·t + (s1² − s2)/2 about c.
    const Cplx root = csqrt(sub(scale(2.0, m.s2), mul(m.s1, m.s1)));
    const Box disc{c.re - r, c.re + r, c.im - r, c.im + r};
    std::vector<Cplx> starts{add(c, scale(0.5, add(m.s1, root))),
                             add(c, scale(0.5, sub(m.s1, root)))};
    const std::vector<NewtonRun> run =
        co_await newton_all(probe, branch, std::move(starts), 1, disc, 60);
    const double apart = cabs(sub(run[0].z, run[1].z));
    if (run[0].converged && run[1].converged && apart > 0.0 && cabs(sub(run[0].z, c)) < r &&
        cabs(sub(run[1].z, c)) < r) {
      for (const NewtonRun& nr : run) {
        out.points.push_back({nr.z, branch, 1, pair_kind(apart, size), apart});
      }
      co_return ClusterResult::located;
    }
    co_return ClusterResult::none;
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
  co_return ClusterResult::zoom;
}

Task<bool> from_moments(Probe probe, const Item& item, int branch, double size,
                        std::vector<Point>& points) {
  const Box& b = item.box;
  const int n = item.count[static_cast<std::size_t>(branch)];
  const Cplx c = b.center();
  const double reach = 0.5 * std::fmax(b.width(), b.height());
  const std::array<Cplx, kMoments> start =
      roots_from_sums(zero_moments(item.sides, branch, c), n, reach);
  std::vector<Cplx> starts;
  for (int k = 0; k < n; ++k) starts.push_back(add(c, start[static_cast<std::size_t>(k)]));
  const std::vector<NewtonRun> run =
      co_await newton_all(probe, branch, std::move(starts), 1, grown(b, 0.5 * reach), 16);
  for (const NewtonRun& r : run) {
    if (!r.converged || !b.contains(r.z, 1e-13 * size)) co_return false;
  }
  // Every two apart, each far better determined than their distance.
  for (std::size_t k = 0; k < run.size(); ++k) {
    for (std::size_t j = k + 1; j < run.size(); ++j) {
      const double apart = cabs(sub(run[k].z, run[j].z));
      if (!(apart > 1e-9 * size)) co_return false;
      if (!(run[k].last_step < 1e-3 * apart && run[j].last_step < 1e-3 * apart)) co_return false;
    }
  }
  for (std::size_t k = 0; k < run.size(); ++k) {
    // A pair's partner: the nearest of the others.
    double partner = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < run.size(); ++j) {
      if (j != k) partner = std::fmin(partner, cabs(sub(run[k].z, run[j].z)));
    }
    points.push_back({run[k].z, branch, 1, pair_kind(partner, size), partner});
  }
  co_return true;
}

}  // namespace quornavel::census
