// Work on numbered items spread over worker threads, with the results taken in
// order on the calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvath {

// The number of workers for this machine: one per core.
inline unsigned DefaultWorkerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

// Runs work(i, worker) for every i below count on `workers` threads (worker is
// the thread's number, below `workers`, for per-thread state) and calls
// take(i, result) on the calling thread strictly in the order of i. Workers run
// ahead of take by at most 32 items per worker, and while the results waiting
// to be taken weigh (weigh(result), in bytes) budget or more, only the item that
// is due next is started, which bounds the memory in flight. An exception from
// work(i) is rethrown where take(i) would run; an exception from take ends the
// run: no later item is taken, the workers stop after the item in their hands,
// and the exception passes on. With one worker everything runs on the calling
// thread, item after item.
template <typename Result, typename Work, typename Take, typename Weigh>
void RunInOrder(size_t count, unsigned workers, int64_t budget, Work work, Take take, Weigh weigh) {
  if (workers <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      Result result = work(i, 0u);
      take(i, result);
    }
    return;
  }
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
    int64_t weight = 0;
    bool ready = false;
  };
  const size_t window = 32 * static_cast<size_t>(workers);
  std::vector<Slot> slots(window);  // item i lives in slot i % window
  std::mutex mutex;
  // Each side is woken only when the other has changed what it waits for:
  // the taker when the item it waits for is done, the workers when an item
  // was taken while one of them was idle.
  std::condition_variable itemDone, itemTaken;
  constexpr size_t kNotWaiting = SIZE_MAX;
  size_t awaited = kNotWaiting;  // the item the taker waits for
  unsigned idle = 0;             // workers waiting for room
  size_t next = 0;               // the next item to hand out
  size_t taken = 0;              // items taken so far
  int64_t waiting = 0;           // the weight of the results done and not yet taken
  bool stop = false;

  auto run = [&](unsigned worker) {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex);
        const auto canStart = [&] {
          return stop || next >= count || (next < taken + window && (waiting < budget || next == taken));
        };
        if (!canStart()) {
          ++idle;
          itemTaken.wait(lock, canStart);
          --idle;
        }
        if (stop || next >= count) return;
        i = next++;
      }
      Slot done;
      try {
        done.result.emplace(work(i, worker));
        done.weight = weigh(*done.result);
      } catch (...) {
        done.error = std::current_exception();
      }
      done.ready = true;
      bool wake;
      {
        std::lock_guard lock(mutex);
        waiting += done.weight;
        slots[i % window] = std::move(done);
        wake = awaited == i;
      }
      if (wake) itemDone.notify_one();
    }
  };

  std::vector<std::thread> threads;
  auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    itemTaken.notify_all();
    for (std::thread& t : threads) t.join();
  };
  try {
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back(run, w);
    for (size_t i = 0; i < count; ++i) {
      Slot slot;
      {
        std::unique_lock lock(mutex);
        Slot& due = slots[i % window];
        if (!due.ready) {
          awaited = i;
          itemDone.wait(lock, [&] { return due.ready; });
          awaited = kNotWaiting;
        }
        slot = std::move(due);
        due = Slot();
        waiting -= slot.weight;
      }
      if (slot.error) std::rethrow_exception(slot.error);
      take(i, *slot.result);
      bool wake;
      {
        std::lock_guard lock(mutex);
        taken = i + 1;
        wake = idle > 0;
      }
      if (wake) itemTaken.notify_all();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace korvath
