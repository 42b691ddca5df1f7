// THDBIndexPositionCache, the last position a cursor reached through an index: the key
// path, the index (its ObjectID, -1 = empty), the record it stands on and the table's
// change stamp at that moment. The next step through the same index from the same
// record reuses the path instead of searching the key again, as long as the table has
// not changed since. Each cursor owns one; each sequential scan makes its own.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/storage/record_id.h"
#include "dbengine/tables/key_fields.h"
#include "dbengine/tables/key_path.h"

namespace hdb {

// A copy of the entries of one leaf of an index, made under the leaf's pin at a change
// stamp of the table: while the stamp is the same the leaf holds exactly these entries,
// and a step inside it reads them here instead of pinning the page again. Only a
// single-user database keeps one (no other process changes its pages).
struct THDBLeafCopy {
  std::int32_t IndexNo = -1;
  std::int32_t PageNo = -1;
  std::int32_t ChangeStamp = -1;
  std::int32_t EntryCount = 0;
  std::int32_t EntrySize = 0;
  std::int32_t KeySize = 0;
  std::vector<std::uint8_t> Entries;
  // The path from the root to the leaf (its last level's entry number is not kept).
  THDBKeyPath Path;
  // Whether every entry is known to follow the one before it in index order, so that a
  // step inside the copy need not check it; and the run of neighbouring pairs (i, i + 1)
  // the steps of this copy have checked, from CheckedLow to CheckedHigh.
  bool Ordered = false;
  std::int32_t CheckedLow = 0;
  std::int32_t CheckedHigh = -1;
  // Whether every entry's key is known to hold its record's values byte for byte (a key
  // is not rewritten when a change leaves it comparing equal, say in its letters' case),
  // so that a step may take the index's fields from it; and the run of entries the steps
  // of this copy have compared with their records, from VerifiedLow to VerifiedHigh.
  bool Accurate = false;
  std::int32_t VerifiedLow = 0;
  std::int32_t VerifiedHigh = -1;
  // The index's whole-value fields and how its keys fill them, as the index had them
  // when the copy was made: a step inside an accurate copy reads nothing else.
  THDBKeyFields KeyFields;

  bool Holds(std::int32_t indexNo, std::int32_t pageNo, std::int32_t changeStamp) const {
    return PageNo != -1 && IndexNo == indexNo && PageNo == pageNo && ChangeStamp == changeStamp;
  }
  // Whether the copy is of the leaf a path level stands on, as it is at the stamp, with
  // the level's entry inside it (every step of a walk inside the copy asks).
  bool HoldsLevel(std::int32_t indexNo, const THDBKeyPath::Level& at, std::int32_t changeStamp) const {
    return Holds(indexNo, at.PageNo, changeStamp) && EntryCount == at.EntryCount && at.EntryNo >= 0 &&
           at.EntryNo < at.EntryCount;
  }
  const std::uint8_t* Entry(std::int32_t i) const {
    return Entries.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(EntrySize);
  }
};

struct THDBIndexPositionCache {
  THDBKeyPath Path;
  std::int32_t IndexNo = -1;
  RecordID ID;
  std::int32_t ChangeStamp = -1;
  // The leaf Path ends on, when a step copied it.
  THDBLeafCopy Leaf;

  bool Holds(std::int32_t indexNo, RecordID id, std::int32_t changeStamp) const {
    return IndexNo != -1 && IndexNo == indexNo && ID == id && ChangeStamp == changeStamp;
  }
  void Store(std::int32_t indexNo, RecordID id, std::int32_t changeStamp, const THDBKeyPath& path) {
    IndexNo = indexNo;
    ID = id;
    ChangeStamp = changeStamp;
    if (&path != &Path) Path.Assign(path);
  }
  void Invalidate() {
    IndexNo = -1;
    ChangeStamp = -1;
  }
};

}  // namespace hdb
