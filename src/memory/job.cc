#include "memory/job.h"

#include <signal.h>

#include <chrono>

#include "process/interrupt.h"

namespace quornavel::memory {
namespace {

// The process's turn: held by the job that works.
std::mutex& turn() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Job::Job(std::function<void(Progress&)> work)
    : thread_([this, work = std::move(work)] { body(work); }) {}

Job::~Job() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void Job::body(const std::function<void(Progress&)>& work) {
  try {
    const std::lock_guard<std::mutex> own_turn(turn());
    // A record left by an earlier job is no request to this one.
    process::clear_interrupt();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stop_asked_) throw process::Interrupted(SIGINT);
      working_ = true;
    }
    struct Release {
      Job& job;
      ~Release() {
        const std::lock_guard<std::mutex> lock(job.mutex_);
        job.working_ = false;
        process::clear_interrupt();
      }
    } release{*this};
    work(progress_);
  } catch (...) {
    failure_ = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  ended_cv_.notify_all();
}

bool Job::wait(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (seconds < 0) {
    ended_cv_.wait(lock, [this] { return ended_; });
    return true;
  }
  return ended_cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                            [this] { return ended_; });
}

void Job::stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (ended_ || stop_asked_) return;
  stop_asked_ = true;
  // Only the job that holds the turn may raise the process's record.
  if (working_) process::request_interrupt(SIGINT);
}

void Job::rethrow_failure() const {
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace quornavel::memory
