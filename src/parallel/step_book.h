// What a process that follows a run (another process of quornavel-mpi) can
// be asked to take part in, by name.  Each stage enters its own steps: an
// entry builds the stage's work from the arguments that the leading process
// sent with the step's name, and hands the step to a StepTaker.  Every
// process of a run builds the same book.
#ifndef QUORNAVEL_PARALLEL_STEP_BOOK_H_
#define QUORNAVEL_PARALLEL_STEP_BOOK_H_

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "parallel/step.h"

namespace quornavel {

// The following process's side of one step.
class StepTaker {
 public:
  // The threads this process gives a step.
  virtual int workers() const = 0;

  // Computes this process's share of `step` on `workers` threads and hands
  // it to the leading process.  At most once per step; an entry that only
  // takes the arguments in does not call it.
  template <typename T>
  void take(int workers, const Step<T>& step) {
    take_bytes(workers, byte_step(step));
  }

 protected:
  ~StepTaker() = default;
  virtual void take_bytes(int workers, const ByteStep& step) = 0;
};

class StepBook {
 public:
  using Entry = std::function<void(std::span<const std::byte> arguments, StepTaker& taker)>;

  // `name` must not be in the book yet.
  void add(std::string name, Entry entry);
  // The entry of `name`; throws std::logic_error for a name not in the book.
  const Entry& entry(std::string_view name) const;

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace quornavel

#endif  // QUORNAVEL_PARALLEL_STEP_BOOK_H_
