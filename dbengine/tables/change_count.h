// THDBChangeCount, a table's count of changes as its state file keeps it, and beside
// it a stamp for what the process keeps in memory about the table (cursor positions
// and copies of index leaves, search plans, range estimates, record bitmaps).
//
// The count can come back to a value it had: a rollback reads the count of the last
// commit back from the state file, and a failed insert puts it back. What was kept
// while the count had that value may then no longer hold. The stamp moves on whenever
// the count takes another value, and whenever the table's indexes are made, dropped or
// emptied, and never comes back to a value it had; so a copy made under a stamp holds
// for as long as the stamp is the same.
//
// A plain value of the record manager, changed under the database object's lock; the
// stamp may be read without it.
#pragma once

#include <atomic>
#include <cstdint>

namespace hdb {

class THDBChangeCount {
 public:
  THDBChangeCount() = default;
  // A copy would carry a stamp the table may reach again.
  THDBChangeCount(const THDBChangeCount&) = delete;
  THDBChangeCount& operator=(const THDBChangeCount&) = delete;
  operator std::int32_t() const { return count_; }
  THDBChangeCount& operator=(std::int32_t value) {
    if (value != count_) {
      count_ = value;
      MoveStamp();
    }
    return *this;
  }
  THDBChangeCount& operator++() {
    ++count_;
    MoveStamp();
    return *this;
  }
  // One more change to the table that leaves its count alone.
  void MoveStamp() { stamp_.store(stamp_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  std::int32_t Stamp() const { return stamp_.load(std::memory_order_relaxed); }

 private:
  std::int32_t count_ = 0;
  // Written under the lock only; atomic so that a step inside a cursor's own leaf copy
  // may compare it with the copy's stamp without the lock (THDBDiskTableData::StepInCopy).
  std::atomic<std::int32_t> stamp_{0};
};

}  // namespace hdb
