/*
 * Records a descent through a paged tree as a stack of levels, each holding a page number, the
 * entry taken and that page's entry count; from this it compares two descents or estimates a
 * relative position between 0 and 1.
 */
#include "dbengine/tables/key_path.h"

#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

void THDBKeyPath::Push(std::int32_t pageNo, std::int32_t entryNo, std::int32_t entryCount) {
  // Refused before writing, so levels_ is never indexed at or past MaxLevels.
  if (currentLevel_ >= MaxLevels) RaiseHDB(Errors::InvalidKeyPathDepth);
  levels_[static_cast<std::size_t>(currentLevel_)] = {pageNo, entryNo, entryCount};
  ++currentLevel_;
  ++levelCount_;
}

void THDBKeyPath::Pop() {
  // Both counters stop at zero, so popping an empty path does nothing.
  if (levelCount_ > 0) --levelCount_;
  if (currentLevel_ > 0) --currentLevel_;
}

int ComparePaths(const THDBKeyPath& a, const THDBKeyPath& b) {
  // Returns -1, 0 or 1 by the entry number at the first level where the paths differ; paths of
  // different depth raise.
  if (a.LevelCount() != b.LevelCount()) RaiseHDB(Errors::InvalidKeyPathLevels);
  // Below the first level where the two part, they run through different pages.
  for (std::int32_t i = 0; i < a.LevelCount(); ++i) {
    if (a.At(i).PageNo != b.At(i).PageNo) RaiseHDB(Errors::InvalidKeyPathPages);
    if (a.At(i).EntryNo != b.At(i).EntryNo) return a.At(i).EntryNo < b.At(i).EntryNo ? -1 : 1;
  }
  return 0;
}

double ApproximatePosition(const THDBKeyPath& path) {
  double s = 0, w = 1;
  // Folds the levels from the deepest up: entry 2 of 4 above entry 1 of 10 gives (1 + 2 * 10) / 40
  // = 0.525. A zero count is taken as 1.
  for (std::int32_t i = path.LevelCount() - 1; i >= 0; --i) {
    s += path.At(i).EntryNo * w;
    w *= path.At(i).EntryCount > 0 ? path.At(i).EntryCount : 1;
  }
  return s / w;
}

}  // namespace hdb
