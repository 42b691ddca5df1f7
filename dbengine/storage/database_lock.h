// THDBDatabaseLock, the lock of one open database object inside the process: every
// operation of its cursors, tables and page manager runs under it. A thread may take
// it again while it holds it (a cursor's step goes on into its table's step), and
// every step of a walk does; taking it again costs a comparison of the thread's id,
// not a second trip through the mutex.
//
// A capability of clang's thread-safety analysis: held for a scope with THDBLockGuard
// (std::lock_guard and std::unique_lock work too, unchecked). Guards itself.
#pragma once

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

#include "dbengine/platform/annotated_mutex.h"
#include "dbengine/platform/thread_annotations.h"

namespace hdb {

class CAPABILITY("database lock") THDBDatabaseLock {
 public:
  THDBDatabaseLock() = default;
  THDBDatabaseLock(const THDBDatabaseLock&) = delete;
  THDBDatabaseLock& operator=(const THDBDatabaseLock&) = delete;

  void lock() ACQUIRE() {
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread ever stores its own id: reading it back means it holds the lock.
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    mutex_.lock();
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  bool try_lock() TRY_ACQUIRE(true) {
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    if (!mutex_.try_lock()) return false;
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() RELEASE() {
    assert(owner_.load(std::memory_order_relaxed) == std::this_thread::get_id() && depth_ > 0);
    if (--depth_ > 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  // How often the owner has taken it; read and written by the owner only.
  int depth_ = 0;
};

}  // namespace hdb
