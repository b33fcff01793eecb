#include "parallel/step.h"

namespace quornavel {

void run_step(int workers, const ByteStep& step, const ByteStep::Slot& slot,
              const std::function<void(std::size_t item)>& in_order) {
  if (step.take) {
    run_taken_in_order(
        workers, step.count, [&](int worker, ItemFeed& feed) { step.take(worker, feed, slot); },
        in_order);
    return;
  }
  // The pieces of every item, item by item; an item is reported once its
  // last piece and everything before it are in.
  const std::size_t parts = step.parts;
  run_in_order(
      workers, step.count * parts,
      [&](int worker, std::size_t piece) {
        const std::size_t item = piece / parts;
        step.evaluate(worker, item, piece % parts, slot(item));
      },
      [&](std::size_t piece) {
        if (piece % parts == parts - 1) in_order(piece / parts);
      });
}

}  // namespace quornavel
