// Sharing independent items of work among threads while reporting their
// results strictly in item order on the calling thread.
#ifndef QUORNAVEL_RUN_WORKERS_H_
#define QUORNAVEL_RUN_WORKERS_H_

#include <cstddef>
#include <functional>

namespace quornavel {

// The number of processors this process may run on (its affinity mask, so
// taskset and container limits are honoured); at least 1.
int available_workers();

// Runs task(worker, item) for every item in [0, count) on `workers` threads
// (worker = 0..workers−1; each worker's calls are sequential, so per-worker
// storage needs no lock).  Items are taken in increasing order.  On the
// calling thread, in_order(item) is called for item = 0, 1, …, each as soon
// as that item and all before it are complete.  An exception from either
// callback stops the workers and is rethrown here after they have joined.
void run_in_order(int workers, std::size_t count,
                  const std::function<void(int worker, std::size_t item)>& task,
                  const std::function<void(std::size_t item)>& in_order);

}  // namespace quornavel

#endif  // QUORNAVEL_RUN_WORKERS_H_
