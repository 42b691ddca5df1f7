// THDBCursorState, the part of a table cursor that the table data object reads and
// writes: the session it works for, the record buffers of the current call, the
// position and its two end flags, the index it walks, its position cache and its
// options. The cursor of the cursor layer derives from it and adds its own operations,
// its filter and its record bitmap, which it keeps in step through the hooks below.
//
// Owned by its cursor; used under the database object's lock.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/storage/record_id.h"
#include "dbengine/tables/engine_ids.h"
#include "dbengine/tables/index_position_cache.h"

namespace hdb {

// What the caller of one step along the cursor's index allows it, for that step alone.
struct THDBStepMode {
  // The caller reads only the fields of the cursor's index: the step may fill
  // CurrentRecord with those fields, from the index entry, and not read the record.
  bool KeyOnly = false;
  // A forward step that looks for the next distinct leading key:
  // THDBNavigationRequest::PastColumns.
  std::int32_t PastColumns = 0;
};

// What a step did: its result code and, when it filled only the fields of the cursor's
// index from the index entry, which ones (bit i: field i); 0 when it read the record.
struct THDBStepResult {
  std::uint8_t Result = 0;
  std::uint64_t KeyOnlyFields = 0;
};

class THDBCursorState {
 public:
  virtual ~THDBCursorState() = default;

  SessionID Session = 0;
  std::string TableName;
  bool Exclusive = false;
  bool ReadOnly = false;
  // The second option byte asks the table to repair its page index when it opens.
  std::uint8_t Options[2] = {0, 0};
  bool BatchUpdate = false;

  // The caller's buffers for the current call (not owned): the record, and for an
  // update the record as it was when editing began.
  std::uint8_t* CurrentRecord = nullptr;
  const std::uint8_t* OldRecord = nullptr;

  // The index the cursor walks (its ObjectID), -1 for natural order.
  ObjectID IndexID = -1;
  RecordID Position;
  bool AtBOF = true;
  bool AtEOF = false;
  THDBIndexPositionCache PositionCache;

  // Set while the cursor holds its open lock on the table.
  bool HoldsTableLock = false;

  // Whether the cursor's session is inside a transaction (changes are then committed
  // by the transaction, not by each write).
  virtual bool InTransaction() const { return false; }
  // The change stamp of the cursor's table (see THDBChangeCount).
  virtual std::int32_t TableChangeStamp() const { return 0; }
  // The cursor's record bitmap follows the cursor's own writes.
  virtual void RecordInserted(RecordID) {}
  virtual void RecordUpdated(RecordID) {}
  virtual void RecordDeleted(RecordID, std::int32_t changeStampBefore, std::int32_t changeStampAfter) {}
};

}  // namespace hdb
