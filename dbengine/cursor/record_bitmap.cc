/*
 * Empties a record bitmap to the given bit count; it stays invalid until refilled, stamped with
 * the table's change stamp.
 */
#include "dbengine/cursor/record_bitmap.h"

namespace hdb {

void THDBRecordBitmap::Reset(std::int32_t changeStamp, bool indexNumbered, std::int64_t bits) {
  Bits.ClearAll(bits);
  Valid = false;
  IndexNumbered = indexNumbered;
  ChangeStamp = changeStamp;
}

}  // namespace hdb
