#include "spectrum/refine_steps.h"

#include <span>
#include <string>

#include "parallel/bytes.h"

namespace quornavel {

Step<NewtonResult> minima_step(Refinements& work, const std::vector<GridNode>& minima) {
  Step<NewtonResult> step;
  step.count = minima.size();
  step.width = [](std::size_t) { return std::size_t{1}; };
  step.take = [&work, &minima](int worker, ItemFeed& feed, const Step<NewtonResult>::Slot& slot) {
    work.refine_taken(worker, feed, minima,
                      [&slot](std::size_t i, const NewtonResult& r) { *slot(i) = r; });
  };
  return step;
}

void refine_in_order(Distribution& distribution, Refinements& work,
                     const std::vector<GridNode>& minima, std::vector<NewtonResult>& results,
                     const std::function<void(std::size_t i)>& reported) {
  ByteWriter list;
  list.put_all(std::span<const GridNode>(minima));
  distribution.run(
      {kMinimaStep, list.bytes()}, work.workers(), minima_step(work, minima),
      [&results](std::size_t i) { return &results[i]; }, reported);
}

void add_refine_steps(StepBook& book, const SharedRecords& shared) {
  book.add(std::string(kMinimaStep),
           [&shared](std::span<const std::byte> arguments, StepTaker& taker) {
             std::vector<GridNode> minima;
             ByteReader(arguments).get_all(minima);
             Refinements work(shared, taker.workers());
             taker.take(work.workers(), minima_step(work, minima));
           });
}

}  // namespace quornavel
