// The ordered pipeline with a counting fake for the work: results are taken
// in order, what waits for its turn stays within the budget, and a failure in
// an item's work or in its turn ends the run where a sequential run would.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/Error.h"
#include "util/Pipeline.h"

namespace korvath {
namespace {

struct Case {
  const char* name;
  unsigned workers;
  size_t count;
  int64_t budget;
  int64_t weight;                    // of every result
  std::optional<size_t> failingWork;  // its work throws
  std::optional<size_t> failingTake;  // its turn throws
};

// What a run did: the items taken, in the order taken, and the error that
// ended it.
struct PipelineRun {
  std::vector<size_t> taken;
  std::string error;
  int64_t mostWaiting = 0;  // the largest weight done and not yet taken
  size_t startedAfterEnd = 0;
};

PipelineRun RunCase(const Case& c) {
  PipelineRun run;
  std::atomic<int64_t> waiting = 0, most = 0;
  std::atomic<bool> ended = false;
  std::atomic<size_t> startedAfterEnd = 0;
  std::mutex takenMutex;
  try {
    RunInOrder<int64_t>(
        c.count, c.workers, c.budget,
        [&](size_t i, unsigned) -> int64_t {
          if (ended) ++startedAfterEnd;
          if (c.failingWork == i) throw Error("work " + std::to_string(i));
          const int64_t now = waiting += c.weight;
          for (int64_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          return c.weight;
        },
        [&](size_t i, int64_t& weight) {
          waiting -= weight;
          std::lock_guard lock(takenMutex);
          run.taken.push_back(i);
          if (c.failingTake == i) {
            ended = true;
            throw Error("take " + std::to_string(i));
          }
        },
        [](int64_t weight) { return weight; });
  } catch (const Error& e) {
    run.error = e.what();
  }
  run.mostWaiting = most;
  run.startedAfterEnd = startedAfterEnd;
  return run;
}

std::vector<size_t> Upto(size_t end) {
  std::vector<size_t> items(end);
  for (size_t i = 0; i < end; ++i) items[i] = i;
  return items;
}

TEST(Pipeline, TakesInOrderWithinTheBudgetAndStopsWhereASequentialRunWould) {
  const Case cases[] = {
      {"one worker", 1, 50, 100, 10, {}, {}},
      {"many workers, room for all", 4, 500, 1 << 30, 10, {}, {}},
      {"no room: only the item due runs ahead", 4, 300, 1, 1000, {}, {}},
      {"small budget", 3, 400, 50, 10, {}, {}},
      {"a failing item's work", 4, 200, 1000, 10, 77, {}},
      {"a failing first item", 3, 100, 1000, 10, 0, {}},
      // A budget of one result, so that what the workers may start after a
      // failing turn does not hang on how fast the failure unwinds.
      {"a failing turn", 4, 200, 10, 10, {}, 120},
      {"a failing turn, one worker", 1, 30, 10, 10, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PipelineRun run = RunCase(c);
    const size_t end = c.failingWork ? *c.failingWork : c.failingTake ? *c.failingTake + 1 : c.count;
    EXPECT_EQ(run.taken, Upto(end));
    EXPECT_EQ(run.error, c.failingWork   ? "work " + std::to_string(*c.failingWork)
                         : c.failingTake ? "take " + std::to_string(*c.failingTake)
                                         : "");
    // Results wait within the budget, plus what the workers had in hand
    // when it was reached.
    EXPECT_LE(run.mostWaiting, std::max<int64_t>(c.budget, 0) + int64_t{c.workers + 1} * c.weight);
    // After a failing turn the workers finish what they hold and start
    // nothing more but what the window had handed out.
    EXPECT_LE(run.startedAfterEnd, size_t{c.workers});
  }
}

}  // namespace
}  // namespace korvath
