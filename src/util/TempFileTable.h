// The temporary files of the open writers, for the handler that removes them
// when the process is stopped (the program's thread that takes the stop
// signals on POSIX, the console's control handler on Windows). The handler
// may take no lock and cannot reach the writers, so this fixed table of path
// buffers is the one piece of state the whole process shares; the platform
// layer keeps one instance.
//
// A slot goes Free -> Filling -> Live and back to Free; the handler takes a
// Live slot to Removing before it reads the path, so the path cannot change
// under it, and never gives it back: the process ends right after. A writer
// that finds no free slot (or has a longer path) still works; only a stop
// would leave its temporary file.
//
// Temporary files are made on several threads while the handler runs on
// another: a maker counts itself in with BeginCreate before it looks at the
// stop, the handler marks the stop before it waits for the makers, so either
// the maker backs off or the handler waits for its file and removes it.
//
// The table is all zeros at first: declared constinit, it costs nothing at
// start-up, and only the pages of the slots in use are ever touched.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace korvath::platform {

template <typename Char, size_t kPathUnits>
class TempFileTable {
 public:
  // False when the process is being stopped: the maker must not make a file.
  bool BeginCreate() {
    creating_.fetch_add(1);
    if (!stopping_.load()) return true;
    creating_.fetch_sub(1);
    return false;
  }
  void EndCreate() { creating_.fetch_sub(1); }
  // The handler has begun: the process ends any moment now.
  bool Stopping() const { return stopping_.load(); }

  // Lists the path, before its file exists; -1 when there is no room. Where
  // the system reaches files through folders held open, the path is a name in
  // the folder of that descriptor, which the writer keeps open while listed.
  int Add(std::basic_string_view<Char> path, int folder = -1) {
    if (path.size() >= kPathUnits) return -1;
    for (size_t i = 0; i < kSlots; ++i) {
      int expected = kFree;
      if (!slots_[i].state.compare_exchange_strong(expected, kFilling)) continue;
      std::memcpy(slots_[i].path, path.data(), path.size() * sizeof(Char));
      slots_[i].path[path.size()] = Char{};
      slots_[i].folder = folder;
      slots_[i].state.store(kLive);
      return static_cast<int>(i);
    }
    return -1;
  }

  // After the file is renamed or removed. A slot that the handler holds stays
  // with it.
  void Drop(int slot) {
    if (slot < 0) return;
    int expected = kLive;
    slots_[slot].state.compare_exchange_strong(expected, kFree);
  }

  // In the handler: only lock-free atomics and `remove(folder, path)` on each
  // listed path.
  template <typename Remove>
  void RemoveAll(Remove remove) {
    stopping_.store(true);
    while (creating_.load() > 0) {
    }
    for (Slot& slot : slots_) {
      int expected = kLive;
      if (slot.state.compare_exchange_strong(expected, kRemoving)) remove(slot.folder, slot.path);
    }
  }

 private:
  enum : int { kFree, kFilling, kLive, kRemoving };
  static constexpr size_t kSlots = 1024;  // more than the files a run has open at once
  static_assert(std::atomic<int>::is_always_lock_free, "the stop handler needs lock-free slots");
  struct Slot {
    std::atomic<int> state{kFree};
    int folder = -1;
    Char path[kPathUnits] = {};
  };
  Slot slots_[kSlots];
  std::atomic<bool> stopping_{false};
  std::atomic<int> creating_{0};
};

}  // namespace korvath::platform
