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
// A plain value of the record manager, used under the database object's lock.
#pragma once

#include <cstdint>

namespace hdb {

class THDBChangeCount {
 public:
  operator std::int32_t() const { return count_; }
  THDBChangeCount& operator=(std::int32_t value) {
    if (value != count_) {
      count_ = value;
      ++stamp_;
    }
    return *this;
  }
  THDBChangeCount& operator++() {
    ++count_;
    ++stamp_;
    return *this;
  }
  // One more change to the table that leaves its count alone.
  void MoveStamp() { ++stamp_; }
  std::int32_t Stamp() const { return stamp_; }

 private:
  std::int32_t count_ = 0;
  std::int32_t stamp_ = 0;
};

}  // namespace hdb
