#include "dbengine/tables/btree_key_ref.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "dbengine/platform/collation.h"
#include "dbengine/storage/byte_layout.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/data_types.h"
#include "dbengine/tables/field_manager.h"
#include "dbengine/tables/index_defs.h"
#include "dbengine/tables/indexed_table.h"
#include "dbengine/tables/null_bitmap.h"
#include "dbengine/tables/table_error_messages.h"
#include "dbengine/tables/value_compare.h"

namespace hdb {

namespace {

constexpr std::uint8_t NullMarker = 0x01;

constexpr bool IsTextBaseType(std::uint8_t t) { return IsStringBaseType(t) || t == btBytes; }

// The characters of a text slot of valueBytes bytes a comparison may look at: for
// single-byte texts at most narrowLimit, for wide texts the whole units of the slot.
// Values are always terminated inside their slot, so the limit only matters for a
// damaged page; it keeps every comparison inside the key.
std::int32_t TextLimit(std::uint8_t type, std::int32_t valueBytes, std::int32_t narrowLimit) {
  if (IsWideStringBaseType(type)) return valueBytes / 2;
  return std::min(valueBytes, narrowLimit);
}

// Whether the stored characters of a truncated column hold no terminator: the value
// was (or may have been) cut.
bool FillsSlot(const THDBKeyColumn& c, const std::uint8_t* key) {
  const std::uint8_t* value = key + c.IndexKeyOffset + 1;
  if (key[c.IndexKeyOffset] != 0) return false;  // NULL
  const std::int32_t bytes = c.IndexKeySlotSize - c.TruncationTail - 1;
  if (IsWideStringBaseType(c.BaseType)) {
    for (std::int32_t i = 0; i + 1 < bytes; i += 2)
      if (le::Load<std::uint16_t>(value, static_cast<std::size_t>(i)) == 0) return false;
    return true;
  }
  return std::memchr(value, 0, static_cast<std::size_t>(bytes)) == nullptr;
}

// The characters a truncated column keeps.
std::int32_t StoredChars(const THDBKeyColumn& c) {
  const std::int32_t bytes = c.IndexKeySlotSize - c.TruncationTail - 1;
  return IsWideStringBaseType(c.BaseType) ? bytes / 2 : bytes;
}

// The stored characters of two non-NULL truncated slots, by base letters only.
int ComparePrefixes(const THDBKeyColumn& c, const std::uint8_t* key1, const std::uint8_t* key2) {
  const std::uint8_t* a = key1 + c.IndexKeyOffset + 1;
  const std::uint8_t* b = key2 + c.IndexKeyOffset + 1;
  const std::int32_t chars = StoredChars(c);
  int status = 0, r;
  if (IsWideStringBaseType(c.BaseType)) {
    std::u16string wa, wb;
    for (std::int32_t i = 0; i < chars && le::Load<std::uint16_t>(a, 2 * static_cast<std::size_t>(i)); ++i)
      wa.push_back(static_cast<char16_t>(le::Load<std::uint16_t>(a, 2 * static_cast<std::size_t>(i))));
    for (std::int32_t i = 0; i < chars && le::Load<std::uint16_t>(b, 2 * static_cast<std::size_t>(i)); ++i)
      wb.push_back(static_cast<char16_t>(le::Load<std::uint16_t>(b, 2 * static_cast<std::size_t>(i))));
    r = platform::CollateWide(wa.data(), wa.size(), wb.data(), wb.size(), platform::CollationLevel::Primary, &status);
    if (r == platform::CollationFailed) RaiseHDB(Errors::WideCollationFailed, status);
    return r;
  }
  const auto* ca = reinterpret_cast<const char*>(a);
  const auto* cb = reinterpret_cast<const char*>(b);
  r = platform::CollateAnsi(ca, strnlen(ca, static_cast<std::size_t>(chars)), cb,
                            strnlen(cb, static_cast<std::size_t>(chars)), platform::CollationLevel::Primary, &status);
  if (r == platform::CollationFailed) RaiseHDB(Errors::UnknownCollationResult, status);
  return r;
}

// The single-byte texts CompareSameType hands to the collation.
constexpr bool IsNarrowTextBaseType(std::uint8_t t) { return t == btFixedChar || t == btString || t == btBytes; }

// Two slots (marker, then a text ending at a zero byte or after `limit` bytes) of a
// single-byte text column, as CompareColumn orders them.
int CompareNarrowText(const THDBKeyColumn& c, const std::uint8_t* a, const std::uint8_t* b, std::int32_t limit) {
  const bool null1 = a[0] != 0, null2 = b[0] != 0;
  if (null1 || null2) return null1 && null2 ? 0 : (null1 ? -1 : 1);
  int status = 0;
  const int r = platform::CollateAnsiTerminated(
      reinterpret_cast<const char*>(a + 1), reinterpret_cast<const char*>(b + 1), static_cast<std::size_t>(limit),
      c.CaseInsensitive ? platform::CollationLevel::Secondary : platform::CollationLevel::Tertiary, &status);
  if (r == platform::CollationFailed) RaiseHDB(Errors::UnknownCollationResult, status);
  return r;
}

std::int32_t EffectiveLength(std::int32_t compareLength, std::int32_t limit) {
  return compareLength < 0 ? limit : std::min(compareLength, limit);
}

std::uint8_t ValueOrderOf(std::uint8_t baseType) {
  switch (baseType) {
    case btShortInt: return KeyOrderInt8;
    case btSmallInt: return KeyOrderInt16;
    case btInteger:
    case btDate:
    case btTime: return KeyOrderInt32;
    case btLargeInt: return KeyOrderInt64;
    case btByte: return KeyOrderUInt8;
    case btWord: return KeyOrderUInt16;
    case btCardinal: return KeyOrderUInt32;
    case btDateTime: return KeyOrderDateTime;
    default: return KeyOrderOther;
  }
}

template <class T>
int OrderOf(const std::uint8_t* a, const std::uint8_t* b) {
  const T x = le::Load<T>(a, 0), y = le::Load<T>(b, 0);
  return x < y ? -1 : (y < x ? 1 : 0);
}

// Two non-NULL values of a column whose kind compares by value; the same result as
// CompareSameType for its base type.
int CompareByValue(std::uint8_t order, const std::uint8_t* a, const std::uint8_t* b) {
  switch (order) {
    case KeyOrderInt8: return OrderOf<std::int8_t>(a, b);
    case KeyOrderInt16: return OrderOf<std::int16_t>(a, b);
    case KeyOrderInt32: return OrderOf<std::int32_t>(a, b);
    case KeyOrderInt64: return OrderOf<std::int64_t>(a, b);
    case KeyOrderUInt8: return OrderOf<std::uint8_t>(a, b);
    case KeyOrderUInt16: return OrderOf<std::uint16_t>(a, b);
    case KeyOrderUInt32: return OrderOf<std::uint32_t>(a, b);
    default: {
      const int r = OrderOf<std::int32_t>(a, b);
      return r != 0 ? r : OrderOf<std::int32_t>(a + 4, b + 4);
    }
  }
}

}  // namespace

// ---- THDBBTreeKeyRef ---------------------------------------------------------------

void THDBBTreeKeyRef::SetColumnCount(std::int32_t count) {
  CompareColumnCount = std::clamp(count, 0, ColumnCount());
}


// ---- THDBRecordKeyRef --------------------------------------------------------------

void THDBRecordKeyRef::Prepare(const THDBIndexDef& def, const THDBBaseFieldManager* fields) {
  if (!fields) RaiseHDB(Errors::KeyPrepareNoFieldManager);
  fields_ = fields;
  const THDBFieldDefs& fieldDefs = fields->FieldDefs();
  Columns.clear();
  std::int32_t indexOffset = 0, fullOffset = 0;
  for (const THDBIndexColumn& column : def.Columns) {
    const int fieldNo = fieldDefs.FindByName(column.Name);
    if (fieldNo < 0) RaiseHDB(Errors::IndexFieldNotFound, column.Name);
    const THDBFieldDef& field = fieldDefs.Field(fieldNo);
    if (IsBlobBaseType(field.BaseType)) RaiseHDB(Errors::IndexBlobField, field.Name);
    THDBKeyColumn c;
    c.IndexKeyOffset = indexOffset;
    c.FullKeyOffset = fullOffset;
    c.MemoryOffset = field.MemoryOffset;
    c.FieldNo = fieldNo;
    c.FullKeySlotSize = field.MemoryDataSize + 1;
    // Only texts are cut to their leading characters; numbers and dates are never
    // longer than the default length, and a cut number would have no order.
    const std::int32_t indexed = std::max(column.IndexedLength, 0);
    if (IsTextBaseType(field.BaseType) && indexed < field.MemoryDataSize) {
      c.IndexKeySlotSize = indexed + 3;
      c.TruncationTail = 2;
    } else {
      c.IndexKeySlotSize = field.MemoryDataSize + 1;
      c.TruncationTail = 0;
    }
    c.BaseType = field.BaseType;
    c.ValueOrder = ValueOrderOf(field.BaseType);
    c.NarrowText = IsNarrowTextBaseType(field.BaseType) && c.TruncationTail == 0;
    c.Descending = column.Descending;
    c.CaseInsensitive = column.CaseInsensitive;
    indexOffset += c.IndexKeySlotSize;
    fullOffset += c.FullKeySlotSize;
    Columns.push_back(c);
  }
  IndexKeySize = indexOffset;
  FullKeySize = fullOffset;
  LeafRefSize = RecordIDLayout::Size;
  CompareColumnCount = ColumnCount();
  hasTruncatedColumn_ =
      std::any_of(Columns.begin(), Columns.end(), [](const THDBKeyColumn& c) { return c.TruncationTail != 0; });
  compareLength_.assign(Columns.size(), -1);
  lengthsSet_ = false;
  keyFields_.Clear();
  if (!hasTruncatedColumn_ &&
      std::all_of(Columns.begin(), Columns.end(),
                  [](const THDBKeyColumn& c) { return c.FieldNo < 64 && !IsWideStringBaseType(c.BaseType); })) {
    for (const THDBKeyColumn& c : Columns) {
      keyFields_.Mask |= std::uint64_t{1} << c.FieldNo;
      keyFields_.Columns.push_back({c.IndexKeyOffset, c.MemoryOffset, c.IndexKeySlotSize - 1, c.FieldNo >> 3,
                                    static_cast<std::uint8_t>(1u << (c.FieldNo & 7))});
    }
  }
  fullKey1_.assign(static_cast<std::size_t>(FullKeySize), 0);
  fullKey2_.assign(static_cast<std::size_t>(FullKeySize), 0);
  scratchRecord_.assign(static_cast<std::size_t>(fields->MemoryRecordSize()), 0);
}

void THDBRecordKeyRef::BuildIndexKey(const std::uint8_t* record, std::uint8_t* key) {
  lastRecord_ = record;
  for (const THDBKeyColumn& c : Columns) {
    std::uint8_t* slot = key + c.IndexKeyOffset;
    if (NullBitmap::IsNull(record, c.FieldNo)) {
      slot[0] = NullMarker;
      continue;
    }
    slot[0] = 0;
    const std::int32_t valueBytes = c.IndexKeySlotSize - c.TruncationTail - 1;
    std::memcpy(slot + 1, record + c.MemoryOffset, static_cast<std::size_t>(valueBytes));
    if (c.TruncationTail) std::memset(slot + 1 + valueBytes, 0, static_cast<std::size_t>(c.TruncationTail));
  }
}

void THDBRecordKeyRef::BuildFullKey(const std::uint8_t* record, std::uint8_t* key) const {
  for (const THDBKeyColumn& c : Columns) {
    std::uint8_t* slot = key + c.FullKeyOffset;
    if (NullBitmap::IsNull(record, c.FieldNo)) {
      slot[0] = NullMarker;
      continue;
    }
    slot[0] = 0;
    std::memcpy(slot + 1, record + c.MemoryOffset, static_cast<std::size_t>(c.FullKeySlotSize - 1));
  }
}

void THDBRecordKeyRef::BuildKeyFromRecordID(SessionID session, RecordID id, std::uint8_t* key) {
  if (!table_ || !table_->ReadIndexedRecord(session, id, scratchRecord_.data()))
    RaiseHDB(Errors::CannotRetrieveRecordForIndex);
  BuildFullKey(scratchRecord_.data(), key);
}

void THDBRecordKeyRef::SetCompareLengths(const std::uint8_t* keyRecord, bool partial) {
  if (lengthsSet_) ResetCompareLengths();
  if (!partial || !fields_) return;
  lengthsSet_ = true;
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    const THDBKeyColumn& c = Columns[i];
    if (NullBitmap::IsNull(keyRecord, c.FieldNo) || !IsStringBaseType(c.BaseType)) continue;
    const std::uint8_t* value = keyRecord + c.MemoryOffset;
    const std::int32_t bytes = c.FullKeySlotSize - 1;
    std::int32_t n = 0;
    if (IsWideStringBaseType(c.BaseType)) {
      while (n < bytes / 2 && le::Load<std::uint16_t>(value, 2 * static_cast<std::size_t>(n)) != 0) ++n;
    } else {
      while (n < bytes && value[n] != 0) ++n;
    }
    compareLength_[i] = n;
  }
}

void THDBRecordKeyRef::ResetCompare() {
  CompareColumnCount = ColumnCount();
  if (lengthsSet_) ResetCompareLengths();
}

void THDBRecordKeyRef::ResetCompareLengths() {
  std::fill(compareLength_.begin(), compareLength_.end(), -1);
  lengthsSet_ = false;
}

int THDBRecordKeyRef::CompareColumn(const THDBKeyColumn& c, std::int32_t index, const std::uint8_t* a,
                                    const std::uint8_t* b, std::int32_t offset, std::int32_t limit) const {
  const bool null1 = a[offset] != 0, null2 = b[offset] != 0;
  // Both slots of one column hold its own type: CompareValues would go straight on to
  // CompareSameType (memos are never key columns).
  if (null1 || null2) return null1 && null2 ? 0 : (null1 ? -1 : 1);
  if (c.ValueOrder != KeyOrderOther) return CompareByValue(c.ValueOrder, a + offset + 1, b + offset + 1);
  return CompareSameType(a + offset + 1, b + offset + 1, c.BaseType,
                         EffectiveLength(compareLength_[static_cast<std::size_t>(index)], limit), c.CaseInsensitive);
}

std::int32_t THDBRecordKeyRef::SlotLength(const THDBKeyColumn& c, std::int32_t valueBytes) const {
  return TextLimit(c.BaseType, valueBytes, c.IndexKeySlotSize - c.TruncationTail);
}

int THDBRecordKeyRef::CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2, const RecordID* entryID,
                                  const RecordID* otherID, SessionID session, bool mayFetch) {
  for (std::int32_t i = 0; i < CompareColumnCount; ++i) {
    const THDBKeyColumn& c = Columns[static_cast<std::size_t>(i)];
    const std::uint8_t* a = key1 + c.IndexKeyOffset;
    const std::uint8_t* b = key2 + c.IndexKeyOffset;
    int e;
    if (c.ValueOrder != KeyOrderOther) {
      // Numbers, dates and times (never cut): straight from the slots (marker, value).
      if (a[0] != 0 || b[0] != 0) {
        e = a[0] != 0 && b[0] != 0 ? 0 : (a[0] != 0 ? -1 : 1);
      } else {
        e = CompareByValue(c.ValueOrder, a + 1, b + 1);
      }
    } else if (c.NarrowText && compareLength_[static_cast<std::size_t>(i)] < 0) {
      // A whole single-byte text: the same stored bytes are the same text (neighbouring
      // entries mostly share it); else its end is found while it is compared, straight
      // through the collation (the value layer would measure both texts first). It may
      // fill its slot.
      e = std::memcmp(a, b, static_cast<std::size_t>(c.IndexKeySlotSize)) == 0
              ? 0
              : CompareNarrowText(c, a, b, c.IndexKeySlotSize - 1);
    } else if (c.TruncationTail && a[0] == 0 && b[0] == 0 &&
               !(compareLength_[static_cast<std::size_t>(i)] >= 0 &&
                 compareLength_[static_cast<std::size_t>(i)] <= StoredChars(c))) {
      // A cut text: its leading characters first, by base letters only, which orders
      // them as the whole texts would be ordered; when those agree and either text
      // may go on beyond them, only the whole values can tell.
      e = ComparePrefixes(c, key1, key2);
      if (e == 0) {
        if (FillsSlot(c, key1) || FillsSlot(c, key2)) {
          if (!mayFetch || !entryID) return 0;
          if (otherID) {
            BuildKeyFromRecordID(session, *otherID, fullKey1_.data());
          } else if (lastRecord_) {
            BuildFullKey(lastRecord_, fullKey1_.data());
          } else {
            return 0;
          }
          BuildKeyFromRecordID(session, *entryID, fullKey2_.data());
          return CompareFullKeys(fullKey1_.data(), fullKey2_.data());
        }
        e = CompareColumn(c, i, key1, key2, c.IndexKeyOffset, SlotLength(c, c.IndexKeySlotSize - 1));
      }
    } else if (std::memcmp(a, b, static_cast<std::size_t>(c.IndexKeySlotSize)) == 0) {
      // The same stored bytes (marker and value) are the same value in every order;
      // neighbouring entries mostly share their leading columns.
      e = 0;
    } else {
      e = CompareColumn(c, i, key1, key2, c.IndexKeyOffset, SlotLength(c, c.IndexKeySlotSize - 1));
    }
    if (c.Descending) e = -e;
    if (e != 0) return e;
  }
  return 0;
}

int THDBRecordKeyRef::CompareFullKeys(const std::uint8_t* key1, const std::uint8_t* key2) {
  for (std::int32_t i = 0; i < CompareColumnCount; ++i) {
    const THDBKeyColumn& c = Columns[static_cast<std::size_t>(i)];
    const std::int32_t limit = TextLimit(c.BaseType, c.FullKeySlotSize - 1, c.FullKeySlotSize);
    int e = CompareColumn(c, i, key1, key2, c.FullKeyOffset, limit);
    if (c.Descending) e = -e;
    if (e != 0) return e;
  }
  return 0;
}

// ---- THDBPageKeyRef ----------------------------------------------------------------

THDBPageKeyRef::THDBPageKeyRef() {
  IndexKeySize = FullKeySize = 4;
  LeafRefSize = 2;
  CompareColumnCount = 1;
  THDBKeyColumn c;
  c.IndexKeySlotSize = c.FullKeySlotSize = 4;
  c.BaseType = btInteger;
  Columns.push_back(c);
}

int THDBPageKeyRef::CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2, const RecordID*, const RecordID*,
                                SessionID, bool) {
  return CompareFullKeys(key1, key2);
}

int THDBPageKeyRef::CompareFullKeys(const std::uint8_t* key1, const std::uint8_t* key2) {
  const std::int32_t a = le::Load<std::int32_t>(key1, 0), b = le::Load<std::int32_t>(key2, 0);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// ---- THDBCompareScope --------------------------------------------------------------

THDBCompareScope::THDBCompareScope(THDBRecordKeyRef& keyRef, std::int32_t columnCount, const std::uint8_t* keyRecord,
                                   bool partial)
    : keyRef_(keyRef) {
  keyRef_.SetColumnCount(columnCount);
  if (keyRecord) keyRef_.SetCompareLengths(keyRecord, partial);
}

}  // namespace hdb
