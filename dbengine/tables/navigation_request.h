// THDBNavigationRequest, one step of a cursor handed down to the record manager
// (natural order) or to an index (index order): the mode, the record to step from and
// the buffer the record found is copied into, the cursor's two end flags, and the
// result. The caller owns the buffer; the request is a plain value.
#pragma once

#include <cstdint>

#include "dbengine/storage/record_id.h"

namespace hdb {

enum THDBGetMode : std::uint8_t { gmCurrent = 0, gmNext = 1, gmPrior = 2 };
enum THDBGetResult : std::uint8_t { grOK = 0, grBOF = 1, grEOF = 2, grError = 3 };

struct THDBNavigationRequest {
  std::uint8_t Mode = gmCurrent;
  std::int32_t IndexNo = -1;  // -1: natural order
  RecordID ID;                // in: the record to step from; out: the record found
  std::uint8_t* Record = nullptr;
  bool BeforeFirst = false;
  bool AfterLast = false;
  std::uint8_t Result = grOK;
  // In: the caller reads only the fields of the index it steps along, so a step may fill
  // them from the entry's key instead of reading the record (single-user, an index whose
  // key holds whole values). Out: KeyOnlyDone when it did, with the fields it filled
  // (bit i: field i); the rest of Record is left as it was.
  bool KeyOnly = false;
  bool KeyOnlyDone = false;
  std::uint64_t KeyOnlyFields = 0;
  // In: a forward index step first passes the entries of its leaf whose first
  // PastColumns key columns hold the same bytes as the entry it steps from, without
  // reading them (0: none). The step may still reach an equal entry on the next leaf.
  std::int32_t PastColumns = 0;
};

}  // namespace hdb
