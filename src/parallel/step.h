// One step of shared work: a list of items whose results the caller takes
// in list order, computed by the workers of this process (run_step) or,
// in quornavel-mpi, by the processes of an MPI job as well.  The layer knows
// nothing of what an item means: a stage describes its own step.
#ifndef QUORNAVEL_PARALLEL_STEP_H_
#define QUORNAVEL_PARALLEL_STEP_H_

#include <cstddef>
#include <functional>
#include <type_traits>

#include "parallel/workers.h"

namespace quornavel {

// `count` items, item i made of width(i) values of T and computed in `parts`
// pieces that separate workers may take; or, where `take` is set (one part
// per item), computed by workers that keep several items under way and take
// them from a feed, slot(item) their place.  T travels between processes as
// raw bytes: every process runs the same program on the same kind of
// processor.
template <typename T>
struct Step {
  static_assert(std::is_trivially_copyable_v<T>);
  using Slot = std::function<T*(std::size_t item)>;
  std::size_t count = 0;
  std::size_t parts = 1;
  std::function<std::size_t(std::size_t item)> width;
  std::function<void(int worker, std::size_t item, std::size_t part, T* out)> evaluate;
  std::function<void(int worker, ItemFeed& feed, const Slot& slot)> take;
};

// A step whose values are bytes: the form in which any step crosses to
// the code that shares it out.
using ByteStep = Step<std::byte>;

template <typename T>
ByteStep::Slot byte_slot(typename Step<T>::Slot slot) {
  if (!slot) return {};
  return [slot = std::move(slot)](std::size_t item) {
    return reinterpret_cast<std::byte*>(slot(item));
  };
}

// The same step over the bytes of its values.
template <typename T>
ByteStep byte_step(const Step<T>& step) {
  ByteStep bytes;
  bytes.count = step.count;
  bytes.parts = step.parts;
  if (step.width) {
    bytes.width = [width = step.width](std::size_t item) { return width(item) * sizeof(T); };
  }
  if (step.evaluate) {
    bytes.evaluate = [evaluate = step.evaluate](int worker, std::size_t item, std::size_t part,
                                                std::byte* out) {
      evaluate(worker, item, part, reinterpret_cast<T*>(out));
    };
  }
  if (step.take) {
    bytes.take = [take = step.take](int worker, ItemFeed& feed, const ByteStep::Slot& slot) {
      take(worker, feed, [&slot](std::size_t item) { return reinterpret_cast<T*>(slot(item)); });
    };
  }
  return bytes;
}

// Computes every item of `step` into slot(item) on `workers` threads of this
// process, and calls in_order(item) on the calling thread for item = 0, 1, …
// as soon as that item and every one before it are complete (see
// run_in_order and run_taken_in_order, which it uses).  slot is called from
// the workers.
void run_step(int workers, const ByteStep& step, const ByteStep::Slot& slot,
              const std::function<void(std::size_t item)>& in_order);

}  // namespace quornavel

#endif  // QUORNAVEL_PARALLEL_STEP_H_
