// The requests a record index takes from its callers: the record a cursor writes
// (THDBIndexRecord), a key condition of a search or scan (THDBKeyCondition), the bits
// of a record bitmap as an index sees them (THDBPositionBits) and the state of one
// range scan (THDBIndexScanState). Plain values owned by the caller; the buffers they
// point at must live while the index works with them.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/tables/index_position_cache.h"

#include "dbengine/storage/record_id.h"
#include "dbengine/tables/engine_ids.h"
#include "dbengine/tables/key_path.h"

namespace hdb {

// ConditionType: the key of an entry compared with the search key.
enum THDBConditionType : std::uint8_t {
  ctNone = 0,
  ctEqual = 1,
  ctLess = 2,
  ctGreater = 3,
  ctLessOrEqual = 4,
  ctGreaterOrEqual = 5,
};

// The record a cursor inserts, deletes or changes: its RecordID, its current record
// buffer and, for a change, the record as it was stored before (memory form).
struct THDBIndexRecord {
  SessionID Session = 0;
  RecordID ID;
  const std::uint8_t* Record = nullptr;
  const std::uint8_t* OldRecord = nullptr;
};

// A key condition: the key values sit in a record-layout buffer at their fields'
// places; KeyFieldCount leading index columns take part; Partial compares strings
// only as far as the key's own text goes.
struct THDBKeyCondition {
  std::uint8_t Type = ctNone;
  const std::uint8_t* KeyRecord = nullptr;
  std::int32_t KeyFieldCount = 0;
  bool Partial = false;
};

// The bits of a record bitmap numbered by position in an index (0 = first entry).
class THDBPositionBits {
 public:
  virtual ~THDBPositionBits() = default;
  virtual bool TestBit(std::int64_t position) const = 0;
  virtual void ClearBit(std::int64_t position) = 0;
};

// Where one range scan stands; made by NewScanState.
struct THDBIndexScanState {
  THDBKeyPath Path;
  std::vector<std::uint8_t> Key;  // scratch key buffer of the scan
  bool AtEnd = false;
  // Set when Path already stands on the first entry of the start bound (found by the
  // range estimate of the same search): the first step takes it without a descent.
  bool Positioned = false;
  // The stop bound's key, built by the first step that tests it: the bound stays the
  // same for the whole scan.
  std::vector<std::uint8_t> StopKey;
  bool StopKeyReady = false;
  // A copy of leaves the scan's steps may read and renew (the owner's, at the table's
  // change stamp LeafStamp); none when nullptr.
  THDBLeafCopy* Leaf = nullptr;
  std::int32_t LeafStamp = -1;
  // The entries of the range from Path on, when a range estimate of the same search
  // counted them exactly (-1: not known): the steps need no look at the stop bound.
  std::int64_t Remaining = -1;
  // Set by a scan that takes every entry it steps to and reads nothing of Path between
  // its steps: the entries counted on the start leaf are then read under one pin by the
  // first step and handed out from Taken by the next ones.
  bool TakeWhole = false;
  std::vector<RecordID> Taken;
  std::size_t TakenNext = 0;

  // Ready for a new scan (the buffers keep their room).
  void Reset() {
    Path.Clear();
    AtEnd = Positioned = StopKeyReady = TakeWhole = false;
    Remaining = -1;
    Taken.clear();
    TakenNext = 0;
  }
};

// CapacityEstimate: entries of a node page and the bytes left over.
struct THDBIndexCapacity {
  std::int32_t Entries = 0;
  std::int32_t Remainder = 0;
};

}  // namespace hdb
