// Work on numbered items spread over worker threads, with the results taken in
// order on the calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "util/Error.h"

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
// and the exception passes on. A worker thread that cannot be started ends
// the run the same way, with a korvath::Error that says so. With one worker
// everything runs on the calling thread, item after item.
namespace pipeline {

// The state that the workers and the taker share: a window of slots, item i
// in slot i % window, and what each side waits for.
template <typename Result>
class OrderedItems {
 public:
  OrderedItems(size_t count, unsigned workers, int64_t budget)
      : count_(count), budget_(budget), window_(32 * static_cast<size_t>(workers)), slots_(window_) {}

  // The next item to work on, once there is room for it; nothing when the
  // run is over or stopped.
  std::optional<size_t> Start() {
    std::unique_lock lock(mutex_);
    const auto canStart = [&] {
      return stop_ || next_ >= count_ || (next_ < taken_ + window_ && (waiting_ < budget_ || next_ == taken_));
    };
    if (!canStart()) {
      ++idle_;
      itemTaken_.wait(lock, canStart);
      --idle_;
    }
    if (stop_ || next_ >= count_) return std::nullopt;
    return next_++;
  }

  // Item i is done, with its result or its error.
  void Finish(size_t i, std::optional<Result> result, std::exception_ptr error, int64_t weight) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      waiting_ += weight;
      slots_[i % window_] = Slot{std::move(result), std::move(error), weight, true};
      wake = awaited_ == i;
    }
    if (wake) itemDone_.notify_one();
  }

  // Waits for item i and takes it out; rethrows its error.
  Result Take(size_t i) {
    Slot slot;
    {
      std::unique_lock lock(mutex_);
      Slot& due = slots_[i % window_];
      if (!due.ready) {
        awaited_ = i;
        itemDone_.wait(lock, [&] { return due.ready; });
        awaited_ = kNotWaiting;
      }
      slot = std::move(due);
      due = Slot();
      waiting_ -= slot.weight;
    }
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(*slot.result);
  }

  // Item i has been taken: its room goes to the next item.
  void Taken(size_t i) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      taken_ = i + 1;
      wake = idle_ > 0;
    }
    if (wake) itemTaken_.notify_all();
  }

  // No item starts any more.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    itemTaken_.notify_all();
  }

 private:
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
    int64_t weight = 0;
    bool ready = false;
  };
  static constexpr size_t kNotWaiting = SIZE_MAX;

  const size_t count_;
  const int64_t budget_;
  const size_t window_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  // Each side is woken only when the other has changed what it waits for:
  // the taker when the item it waits for is done, the workers when an item
  // was taken while one of them was idle.
  std::condition_variable itemDone_, itemTaken_;
  size_t awaited_ = kNotWaiting;  // the item the taker waits for
  unsigned idle_ = 0;             // workers waiting for room
  size_t next_ = 0;               // the next item to hand out
  size_t taken_ = 0;              // items taken so far
  int64_t waiting_ = 0;           // the weight of the results done and not yet taken
  bool stop_ = false;
};

}  // namespace pipeline

template <typename Result, typename Work, typename Take, typename Weigh>
void RunInOrder(size_t count, unsigned workers, int64_t budget, Work work, Take take, Weigh weigh) {
  if (workers <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      Result result = work(i, 0u);
      take(i, result);
    }
    return;
  }
  pipeline::OrderedItems<Result> items(count, workers, budget);
  const auto run = [&](unsigned worker) {
    while (const std::optional<size_t> i = items.Start()) {
      std::optional<Result> result;
      std::exception_ptr error;
      int64_t weight = 0;
      try {
        result.emplace(work(*i, worker));
        weight = weigh(*result);
      } catch (...) {
        error = std::current_exception();
      }
      items.Finish(*i, std::move(result), std::move(error), weight);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  const auto finish = [&] {
    items.Stop();
    for (std::thread& t : threads) t.join();
  };
  try {
    for (unsigned w = 0; w < workers; ++w) {
      try {
        threads.emplace_back(run, w);
      } catch (const std::system_error& e) {
        throw Error("Cannot start the worker threads. " + e.code().message());
      }
    }
    for (size_t i = 0; i < count; ++i) {
      Result result = items.Take(i);
      take(i, result);
      items.Taken(i);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace korvath
