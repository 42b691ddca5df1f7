// THDBMutex and THDBRecursiveMutex, the engine's in-process locks as clang's thread-safety
// analysis knows them (thread_annotations.h), and THDBLockGuard, which holds any of the
// engine's locks for a scope. The standard library's mutexes and guards carry no
// annotations, so members guarded by one of them could not be checked.
//
// Each lock guards itself; THDBLockGuard owns nothing but its hold on the lock.
#pragma once

#include <mutex>

#include "dbengine/platform/thread_annotations.h"

namespace hdb {

class CAPABILITY("mutex") THDBMutex {
 public:
  THDBMutex() = default;
  THDBMutex(const THDBMutex&) = delete;
  THDBMutex& operator=(const THDBMutex&) = delete;
  void lock() ACQUIRE() { mutex_.lock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// A thread may take it again while it holds it. The analysis does not count: a function
// that takes it again must not be annotated EXCLUDES.
class CAPABILITY("mutex") THDBRecursiveMutex {
 public:
  THDBRecursiveMutex() = default;
  THDBRecursiveMutex(const THDBRecursiveMutex&) = delete;
  THDBRecursiveMutex& operator=(const THDBRecursiveMutex&) = delete;
  void lock() ACQUIRE() { mutex_.lock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Takes the lock on construction and gives it back on destruction.
template <typename Lock>
class SCOPED_CAPABILITY THDBLockGuard {
 public:
  explicit THDBLockGuard(Lock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
  THDBLockGuard(const THDBLockGuard&) = delete;
  THDBLockGuard& operator=(const THDBLockGuard&) = delete;
  ~THDBLockGuard() RELEASE() { lock_.unlock(); }

 private:
  Lock& lock_;
};

}  // namespace hdb
