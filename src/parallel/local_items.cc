#include "parallel/local_items.h"

#include <stdexcept>
#include <utility>

#include "parallel/workers.h"

namespace quornavel {

namespace {

// The pieces of a feed, those taken after a cancel skipped: marked done
// unevaluated, so that the order of completion runs on to the end.
class Skipping final : public ItemFeed {
 public:
  Skipping(ItemFeed& feed, const std::atomic<bool>& cancelled)
      : feed_(feed), cancelled_(cancelled) {}
  std::size_t size() const override { return feed_.size(); }
  std::optional<std::size_t> take() override {
    while (const std::optional<std::size_t> piece = feed_.take()) {
      if (!cancelled_) return piece;
      feed_.done(*piece);
    }
    return std::nullopt;
  }
  void done(std::size_t piece) override { feed_.done(piece); }
  bool stopped() override { return cancelled_ || feed_.stopped(); }

 private:
  ItemFeed& feed_;
  const std::atomic<bool>& cancelled_;
};

}  // namespace

LocalItems::LocalItems(int workers, std::size_t items, std::size_t parts, Evaluate evaluate)
    : take_([evaluate = std::move(evaluate), parts](int worker, ItemFeed& feed) {
        while (const std::optional<std::size_t> piece = feed.take()) {
          evaluate(worker, *piece / parts, *piece % parts);
          feed.done(*piece);
        }
      }),
      thread_(start_thread([this, workers, items, parts] { run(workers, items, parts); })) {}

LocalItems::LocalItems(int workers, std::size_t items, Take take)
    : take_(std::move(take)),
      thread_(start_thread([this, workers, items] { run(workers, items, 1); })) {}

LocalItems::~LocalItems() {
  cancel();
  thread_.join();
}

bool LocalItems::wait(std::size_t index, std::chrono::microseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return complete_ > index || finished_; });
  if (complete_ > index) return true;
  if (finished_) {
    if (failure_) std::rethrow_exception(failure_);
    throw std::logic_error("an item was not computed");
  }
  return false;
}

void LocalItems::run(int workers, std::size_t items, std::size_t parts) {
  std::exception_ptr failure;
  try {
    run_taken_in_order(
        workers, items * parts,
        [&](int worker, ItemFeed& feed) {
          Skipping pieces(feed, cancelled_);
          take_(worker, pieces);
        },
        [&](std::size_t piece) {
          if (piece % parts != parts - 1) return;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            complete_ = piece / parts + 1;
          }
          changed_.notify_all();
        });
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = failure;
    finished_ = true;
  }
  changed_.notify_all();
}

}  // namespace quornavel
