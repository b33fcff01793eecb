/*
 * Moves one step's results to rank 0 with nonblocking or probed MPI calls, so that each wait is a
 * sleeping poll. On rank 0, StepLeader sorts what a rank sends by tag into items and its end
 * notice, and records in ended_ and closed_ how far each rank has got, which lets stop() finish
 * what a failed receive() or close() left. On the others, StepFollowerBase posts its receive of
 * the closing message, sends items, and settles every request in end().
 */
#include "parallel/mpi/mpi_steps.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

#include "process/remote_failure.h"

namespace quornavel {
namespace {

// The tags of the end notices and the closing messages, apart from the
// steps' own item tags.  Every message of a step is taken within the step,
// so the steps can share them.
constexpr int kNoticeTag = 100;
constexpr int kCloseTag = 101;

// Polls with a growing pause until `ready` holds; an interrupt ends the wait
// when `interruptible`.
template <typename Ready>
void poll(Ready ready, bool interruptible) {
  // The pauses run 1, 2, 4, up to 512 and then 1000 microseconds: a short wait ends quickly and a
  // long one costs little processor time.
  auto pause = std::chrono::microseconds(1);
  while (!ready()) {
    if (interruptible) process::throw_if_interrupted();
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(1000));
  }
}

}  // namespace

int byte_count(std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(INT_MAX)) throw std::length_error("message too long");
  return static_cast<int>(bytes);
}

int step_owner(std::size_t item, int size) {
  return static_cast<int>(item % static_cast<std::size_t>(size));
}

std::size_t step_items_of(int rank, std::size_t count, int size) {
  const std::size_t r = static_cast<std::size_t>(rank);
  const std::size_t n = static_cast<std::size_t>(size);
  // With 10 items on 4 ranks, rank 1 owns (10 - 1 + 3) / 4 = 3 (items 1, 5, 9) and rank 3 owns 2
  // (items 3, 7). The test keeps the unsigned subtraction from wrapping when there are fewer items
  // than ranks.
  return count > r ? (count - r + n - 1) / n : 0;
}

void wait_for(MPI_Request& request, bool interruptible) {
  poll(
      [&] {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        return done != 0;
      },
      interruptible);
}

void abort_interrupted(MPI_Comm comm, int signal) {
  MPI_Abort(comm, process::interrupted_status(signal));
  std::abort();
}

std::string failure_message(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    // This handler must precede the one for std::exception, which would catch bad_alloc too.
    return "out of memory";
  } catch (const ThreadStartFailure& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("internal error: ") + e.what();
  } catch (...) {
    return "internal error";
  }
}

StepLeader::StepLeader(MPI_Comm comm, int size, int tag)
    : comm_(comm),
      tag_(tag),
      ended_(static_cast<std::size_t>(size), 0),
      closed_(static_cast<std::size_t>(size), 0) {
  // Rank 0 sends itself nothing.
  ended_[0] = 1;
  closed_[0] = 1;
  // Each rank is closed at most once, so send_close() never has to allocate, even when stop() runs
  // because memory ran out.
  closes_.reserve(static_cast<std::size_t>(size));
}

bool StepLeader::take(int from, void* into, std::size_t bytes, std::string& notice,
                      bool interruptible) {
  // Any tag: a rank's items and its notice are then taken in the order it
  // sent them.
  MPI_Status status;
  poll(
      [&] {
        int found = 0;
        MPI_Iprobe(from, MPI_ANY_TAG, comm_, &found, &status);
        return found != 0;
      },
      interruptible);
  // The probe's status gives the length before anything is received, so the buffer can be sized or
  // checked first.
  int count = 0;
  MPI_Get_count(&status, MPI_BYTE, &count);
  if (status.MPI_TAG == kNoticeTag) {
    notice.assign(static_cast<std::size_t>(count), '\0');
    MPI_Recv(notice.data(), count, MPI_BYTE, from, kNoticeTag, comm_, MPI_STATUS_IGNORE);
    ended_[static_cast<std::size_t>(from)] = 1;
    return false;
  }
  if (status.MPI_TAG != tag_) {
    throw std::logic_error("rank " + std::to_string(from) + " sent a message of another step");
  }
  std::vector<char> discarded;
  if (into == nullptr) {
    discarded.resize(static_cast<std::size_t>(count));
    into = discarded.data();
  } else if (static_cast<std::size_t>(count) != bytes) {
    // Thrown before the receive: the item stays queued, and stop() can still discard it.
    throw std::logic_error("rank " + std::to_string(from) + " sent an item of " +
                           std::to_string(count) + " bytes instead of " + std::to_string(bytes));
  }
  MPI_Recv(into, count, MPI_BYTE, from, tag_, comm_, MPI_STATUS_IGNORE);
  return true;
}

void StepLeader::receive(int from, void* into, std::size_t bytes) {
  std::string notice;
  // Called only for its exception: a length beyond an MPI count could never match a message.
  byte_count(bytes);
  if (take(from, into, bytes, notice, true)) return;
  if (notice.empty()) {
    throw std::logic_error("rank " + std::to_string(from) + " sent fewer items than it owns");
  }
  throw RemoteFailure("rank " + std::to_string(from) + ": " + notice);
}

void StepLeader::send_close(int rank) {
  closes_.emplace_back();
  MPI_Isend(&close_byte_, 1, MPI_BYTE, rank, kCloseTag, comm_, &closes_.back());
  closed_[static_cast<std::size_t>(rank)] = 1;
}

void StepLeader::close() {
  for (std::size_t rank = 1; rank < ended_.size(); ++rank) {
    // A rank sends nothing after its notice, so taking from it again would wait forever.
    if (ended_[rank] != 0) continue;
    std::string notice;
    if (take(static_cast<int>(rank), nullptr, 0, notice, true)) {
      throw std::logic_error("rank " + std::to_string(rank) + " sent more items than it owns");
    }
    if (!notice.empty()) throw RemoteFailure("rank " + std::to_string(rank) + ": " + notice);
  }
  for (std::size_t rank = 1; rank < closed_.size(); ++rank) send_close(static_cast<int>(rank));
  // Every rank has its receive of the closing message posted: these complete.
  for (MPI_Request& request : closes_) wait_for(request, false);
}

void StepLeader::stop() {
  // The closing messages first, so that every rank stops computing at once.
  // Not interruptible: every rank answers at once, and the closing messages
  // must be delivered before this object goes.
  for (std::size_t rank = 1; rank < closed_.size(); ++rank) {
    if (closed_[rank] == 0) send_close(static_cast<int>(rank));
  }
  for (std::size_t rank = 1; rank < ended_.size(); ++rank) {
    std::string notice;
    while (ended_[rank] == 0) take(static_cast<int>(rank), nullptr, 0, notice, false);
  }
  for (MPI_Request& request : closes_) wait_for(request, false);
}

StepFollowerBase::StepFollowerBase(MPI_Comm comm, int tag) : comm_(comm), tag_(tag) {
  // Posted before any item goes out, so that stop_requested() can notice a stop while items are
  // still being computed.
  MPI_Irecv(&close_byte_, 1, MPI_BYTE, 0, kCloseTag, comm_, &close_);
}

bool StepFollowerBase::stop_requested() {
  if (!close_received_) {
    int done = 0;
    MPI_Test(&close_, &done, MPI_STATUS_IGNORE);
    close_received_ = done != 0;
  }
  return close_received_;
}

void StepFollowerBase::progress() {
  int done = 0;
  // The result is not needed: the call gives MPI a chance to advance the sends, and requests still
  // pending stay valid for end().
  MPI_Testall(static_cast<int>(sends_.size()), sends_.data(), &done, MPI_STATUSES_IGNORE);
}

void StepFollowerBase::send(const void* data, std::size_t bytes) {
  sends_.emplace_back();
  MPI_Isend(data, byte_count(bytes), MPI_BYTE, 0, tag_, comm_, &sends_.back());
}

void StepFollowerBase::end(const std::string& failure) {
  if (ended_) return;
  // Set before the waits, so that an interrupt thrown from one does not make the destructor send a
  // second notice.
  ended_ = true;
  // A member, because the send below reads it until it completes, even if a wait is interrupted.
  notice_ = failure;
  MPI_Request notice;
  MPI_Isend(notice_.data(), byte_count(notice_.size()), MPI_BYTE, 0, kNoticeTag, comm_, &notice);
  for (MPI_Request& request : sends_) wait_for(request);
  wait_for(notice);
  // This wait must follow the notice: close() on rank 0 answers only once it has every notice.
  if (!close_received_) wait_for(close_);
}

}  // namespace quornavel
