#include "census/census.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "census/boundary.h"
#include "census/failure.h"
#include "core/evaluators.h"
#include "parallel/workers.h"

namespace quornavel::census {
namespace {

// Each side of the box is sampled in this many pieces, shared among workers.
constexpr int kPiecesPerSide = 32;
// A side through a zero moves outward by the margin, then by 8, 64, … times
// it, at most this many times.
constexpr int kMaxMoves = 5;
// The margin, relative to the size of the box: wide enough to clear the
// rounding of a zero on the side and the two zeros a sampled double point
// splits into, narrow enough to hold nothing else.
constexpr double kRelativeMargin = 1e-6;

// A failure found by a worker, kept until its item's turn so that the census
// reports the first in item order whatever the number of workers.
using Failure = std::optional<std::string>;

// The end of piece t of n along the straight path from a to b: a and b
// themselves at t = 0 and t = n, so that pieces meet exactly.
Cplx piece_end(Cplx a, Cplx b, double t, int n) {
  if (t <= 0.0) return a;
  if (t >= n) return b;
  return {a.re + (b.re - a.re) * (t / n), a.im + (b.im - a.im) * (t / n)};
}

// Pieces each dividing line is sampled in: more while few boxes are split,
// so that the workers share the first lines too.  It depends on the number of
// lines only, never on the number of workers, and so do the results.
int line_pieces(std::size_t lines) {
  return static_cast<int>(std::clamp<std::size_t>(32 / std::max<std::size_t>(lines, 1), 1, 8));
}

struct BoundaryCount {
  Sides sides;
  std::array<bool, 4> unresolved{};
  std::array<Cplx, 4> where{};
  std::int64_t samples = 0;
};

// Samples the sides of the box not in `have` (their profiles stay as given),
// each in kPiecesPerSide pieces shared by the workers.
BoundaryCount count_boundary(Evaluators& evaluators, const CensusInput& input, const Box& box,
                             double size, std::int64_t budget, int workers,
                             const std::array<bool, 4>& have, const Sides& kept,
                             std::atomic<std::int64_t>* derivatives, Progress& progress) {
  std::vector<int> todo;
  for (int side = 0; side < 4; ++side) {
    if (!have[static_cast<std::size_t>(side)]) todo.push_back(side);
  }
  const std::size_t items = todo.size() * kPiecesPerSide;
  std::vector<Path> paths(items);
  std::vector<std::int64_t> used(items, 0);
  std::vector<Failure> failures(items);
  const auto cells = static_cast<std::int32_t>(input.signal.u.size());
  progress.begin("census boundary", static_cast<std::int64_t>(items), "pieces");
  run_in_order(
      workers, items,
      [&](int worker, std::size_t item) {
        Cplx a, b;
        side_ends(box, todo[item / kPiecesPerSide], a, b);
        const double k = static_cast<double>(item % kPiecesPerSide);
        const auto point = [&](double t) { return piece_end(a, b, t, kPiecesPerSide); };
        Probe probe(evaluators.core(worker), cells, input.lambda, budget, derivatives);
        try {
          paths[item] =
              sample_path(probe, point(k), point(k + 1.0), kBothBranches, size, kSideClearance);
        } catch (const CensusFailure& e) {
          failures[item] = e.what();
        }
        used[item] = probe.used();
      },
      [&progress](std::size_t) { progress.advance(); });
  progress.end();
  BoundaryCount count;
  count.sides = kept;
  std::array<std::vector<Profile>, 4> parts;
  for (std::size_t item = 0; item < items; ++item) {
    if (failures[item]) throw CensusFailure(*failures[item]);
    const Path& path = paths[item];
    count.samples += used[item];
    const auto side = static_cast<std::size_t>(todo[item / kPiecesPerSide]);
    if (!path.resolved) {
      if (!count.unresolved[side]) count.where[side] = path.where;
      count.unresolved[side] = true;
    }
    parts[side].push_back(path.profile);
  }
  for (const int todo_side : todo) {
    const auto side = static_cast<std::size_t>(todo_side);
    if (!count.unresolved[side]) count.sides[side] = joined(parts[side]);
  }
  return count;
}

// A side kept from the last attempt whose ends moved with its neighbours:
// the short paths from its new start to its old one and from its old end to
// its new one are sampled and joined to it.  False when one passes within
// rounding of a zero.
bool extend_side(Probe& probe, Profile& side, Cplx start, Cplx end, double size) {
  std::vector<Profile> parts;
  const Cplx old_start = side.front().z, old_end = side.back().z;
  if (start.re != old_start.re || start.im != old_start.im) {
    const Path head = sample_path(probe, start, old_start, kBothBranches, size, kSideClearance);
    if (!head.resolved) return false;
    parts.push_back(head.profile);
  }
  parts.push_back(side);
  if (end.re != old_end.re || end.im != old_end.im) {
    const Path tail = sample_path(probe, old_end, end, kBothBranches, size, kSideClearance);
    if (!tail.resolved) return false;
    parts.push_back(tail.profile);
  }
  side = joined(parts);
  return true;
}

const char* side_name(int side) {
  static constexpr const char* kNames[] = {"lower", "right", "upper", "left"};
  return kNames[side];
}

Box moved_box(const Box& box, const std::array<double, 4>& moved) {
  return {box.x0 - moved[kLeft], box.x1 + moved[kRight], box.y0 - moved[kBottom],
          box.y1 + moved[kTop]};
}

}  // namespace

CensusResult take_census(const CensusInput& input, const CensusOptions& options) {
  CensusResult result;
  result.requested = input.box;
  const Box& box = input.box;
  double size = std::fmax(box.width(), box.height());
  if (!(size > 0.0)) size = std::fmax(1.0, extent(box.center()));
  result.margin = kRelativeMargin * size;
  const int workers = std::max(1, options.workers);
  Progress silent;
  Progress& progress = options.progress != nullptr ? *options.progress : silent;
  // deriva is always scalar; the midpoints that confirm each step take the
  // vector lanes where the run is long enough for them to pay (as in a grid
  // run of some ten thousand nodes).
  const double cells_evaluated = 1e4 * static_cast<double>(input.signal.u.size());
  Evaluators evaluators(input.signal, input.iunit, workers, kernel_for(cells_evaluated));

  std::atomic<std::int64_t> derivatives{0};
  // Count along the boundary; a side through a zero moves outward.  Sides
  // that were resolved are kept, lengthened where their neighbours moved.
  std::array<int, 4> moves{};
  BoundaryCount count;
  std::array<bool, 4> have{};
  Sides kept;
  for (;;) {
    const Box counted = moved_box(box, result.moved);
    count = count_boundary(evaluators, input, counted, size,
                           options.max_evaluations - result.evaluations, workers, have, kept,
                           &derivatives, progress);
    result.evaluations += count.samples;
    result.boundary_samples += count.samples;
    std::array<bool, 4> moved_now{};
    for (int side = 0; side < 4; ++side) {
      const auto s = static_cast<std::size_t>(side);
      if (!count.unresolved[s]) continue;
      if (moves[s] == kMaxMoves) {
        throw CensusFailure("the " + std::string(side_name(side)) +
                            " side of the box cannot be resolved near zeta = " +
                            zeta_text(count.where[s], input.lambda) + ", even moved outward by " +
                            real_text(result.moved[s]));
      }
      result.moved[s] = result.margin * std::pow(8.0, moves[s]++);
      moved_now[s] = true;
    }
    if (moved_now == std::array<bool, 4>{}) break;
    const Box next = moved_box(box, result.moved);
    Probe probe(evaluators.core(0), static_cast<std::int32_t>(input.signal.u.size()), input.lambda,
                options.max_evaluations - result.evaluations, &derivatives);
    for (int side = 0; side < 4; ++side) {
      const auto s = static_cast<std::size_t>(side);
      have[s] = !moved_now[s];
      if (!have[s]) continue;
      kept[s] = count.sides[s];
      Cplx start, end;
      side_ends(next, side, start, end);
      have[s] = extend_side(probe, kept[s], start, end, size);
    }
    result.evaluations += probe.used();
    result.boundary_samples += probe.used();
  }
  result.counted = moved_box(box, result.moved);
  for (int br = 0; br < kBranches; ++br) {
    double turn = 0.0;
    for (const Profile& side : count.sides) turn += total_turn(side, br);
    if (!turns_to_count(turn, result.count[static_cast<std::size_t>(br)])) {
      throw CensusFailure("the argument of Delta " + std::string(br == kPlusOne ? "- 1" : "+ 1") +
                          " turns by " + real_text(turn) +
                          " radians along the boundary, not a whole number of turns");
    }
  }

  // Locate, one generation of boxes at a time; the workers share each
  // generation and their outcomes are taken in item order.
  std::vector<Item> items;
  {
    Item whole;
    whole.box = result.counted;
    whole.count = result.count;
    for (int br = 0; br < kBranches; ++br) {
      if (result.count[static_cast<std::size_t>(br)] > 0) whole.mask |= branch_mask(br);
    }
    whole.sides = std::move(count.sides);
    whole.sampled = true;
    if (whole.mask != 0) items.push_back(std::move(whole));
  }
  std::vector<Point> points;
  const auto cells = static_cast<std::int32_t>(input.signal.u.size());
  progress.begin("census points", static_cast<std::int64_t>(result.count[0]) + result.count[1],
                 "zeros");
  // Runs task(probe, i) for i < n on the workers, each with a probe bounded
  // by what is left of the work; returns the evaluations of each.
  const auto share = [&](std::size_t n, const std::function<void(Probe&, std::size_t)>& task) {
    std::vector<std::int64_t> used(n, 0);
    const std::int64_t budget = options.max_evaluations - result.evaluations;
    run_in_order(
        workers, n,
        [&](int worker, std::size_t i) {
          Probe probe(evaluators.core(worker), cells, input.lambda, budget, &derivatives);
          task(probe, i);
          used[i] = probe.used();
        },
        [](std::size_t) {});
    for (const std::int64_t u : used) result.evaluations += u;
  };
  const auto take = [&](Outcome& outcome, std::vector<Item>& next) {
    if (!outcome.failure.empty()) throw CensusFailure(outcome.failure);
    for (const Point& p : outcome.points) progress.advance(p.multiplicity);
    points.insert(points.end(), outcome.points.begin(), outcome.points.end());
    for (Item& child : outcome.children) next.push_back(std::move(child));
  };
  const auto guarded = [](Outcome& outcome, const std::function<Outcome()>& work) {
    try {
      outcome = work();
    } catch (const CensusFailure& e) {
      outcome.failure = e.what();
    }
  };
  // Locate one generation of boxes at a time: first what each box resolves
  // on its own, then the dividing lines of those it does not, all at once
  // and in pieces, then the halves.  Outcomes are taken in item order.
  while (!items.empty()) {
    std::vector<Outcome> outcomes(items.size());
    share(items.size(), [&](Probe& probe, std::size_t i) {
      guarded(outcomes[i], [&] { return locate(probe, items[i], size); });
    });
    std::vector<Item> next;
    std::vector<Item> splits;
    for (Outcome& outcome : outcomes) {
      take(outcome, next);
      if (outcome.split) splits.push_back(std::move(*outcome.split));
    }
    if (!splits.empty()) {
      std::vector<SplitLine> lines(splits.size());
      for (std::size_t k = 0; k < splits.size(); ++k) split_line(splits[k], lines[k]);
      const int per_line = line_pieces(splits.size());
      std::vector<Path> pieces(splits.size() * static_cast<std::size_t>(per_line));
      std::vector<Failure> failures(pieces.size());
      share(pieces.size(), [&](Probe& probe, std::size_t i) {
        const SplitLine& line = lines[i / static_cast<std::size_t>(per_line)];
        const auto k = static_cast<double>(i % static_cast<std::size_t>(per_line));
        try {
          pieces[i] = sample_path(probe, piece_end(line.a, line.b, k, per_line),
                                  piece_end(line.a, line.b, k + 1.0, per_line),
                                  splits[i / static_cast<std::size_t>(per_line)].mask, size);
        } catch (const CensusFailure& e) {
          failures[i] = e.what();
        }
      });
      std::vector<Path> paths(splits.size());
      for (std::size_t k = 0; k < splits.size(); ++k) {
        std::vector<Profile> parts;
        for (int j = 0; j < per_line; ++j) {
          const std::size_t i =
              k * static_cast<std::size_t>(per_line) + static_cast<std::size_t>(j);
          if (failures[i]) throw CensusFailure(*failures[i]);
          if (!pieces[i].resolved && paths[k].resolved) {
            paths[k].resolved = false;
            paths[k].where = pieces[i].where;
          }
          parts.push_back(std::move(pieces[i].profile));
        }
        if (paths[k].resolved) paths[k].profile = joined(parts);
      }
      std::vector<Outcome> halves(splits.size());
      share(splits.size(), [&](Probe& probe, std::size_t k) {
        guarded(halves[k],
                [&] { return finish_split(probe, splits[k], lines[k], paths[k], size); });
      });
      for (Outcome& outcome : halves) take(outcome, next);
    }
    if (result.evaluations > options.max_evaluations) {
      throw CensusFailure("the census reached its bound of " +
                          std::to_string(options.max_evaluations) +
                          " evaluations of the discriminant");
    }
    items = std::move(next);
  }

  progress.end();
  result.derivative_evaluations = derivatives.load();
  // The located points, with multiplicity, must make up the counts.
  std::array<int, kBranches> located{};
  for (const Point& p : points) located[static_cast<std::size_t>(p.branch)] += p.multiplicity;
  for (int br = 0; br < kBranches; ++br) {
    if (located[static_cast<std::size_t>(br)] != result.count[static_cast<std::size_t>(br)]) {
      throw CensusFailure("the boundary counts " +
                          std::to_string(result.count[static_cast<std::size_t>(br)]) +
                          " zeros of Delta " + (br == kPlusOne ? "- 1" : "+ 1") + " but " +
                          std::to_string(located[static_cast<std::size_t>(br)]) + " were located");
    }
  }
  std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
    if (a.zeta.re != b.zeta.re) return a.zeta.re < b.zeta.re;
    if (a.zeta.im != b.zeta.im) return a.zeta.im < b.zeta.im;
    return a.branch < b.branch;
  });
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Point& a = points[i - 1];
    const Point& b = points[i];
    if (a.branch == b.branch && a.zeta.re == b.zeta.re && a.zeta.im == b.zeta.im) {
      throw CensusFailure("the zero of Delta " + std::string(a.branch == kPlusOne ? "- 1" : "+ 1") +
                          " at zeta = " + zeta_text(a.zeta, input.lambda) + " was located twice");
    }
  }
  for (const Point& p : points) {
    const bool edge = !box.contains(p.zeta) || box.boundary_distance(p.zeta) <= result.margin;
    result.points.push_back({p, edge});
  }
  return result;
}

}  // namespace quornavel::census
