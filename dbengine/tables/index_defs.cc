/*
 * Reads, writes, copies and searches index definitions. A definition's record follows the shared
 * prefix; loading checks the column count against the bytes left and each IndexedLength against
 * MaxFieldDataSize before accepting the columns. The list writes only non-temporary definitions,
 * behind a count of them. FindIndexForFields picks the first definition whose leading columns
 * agree with the requested names, orders and cases, and AddTemporaryIndex appends a session-owned
 * definition under a fresh, unused name.
 */
#include "dbengine/tables/index_defs.h"

#include <cassert>

#include "dbengine/platform/ansi_charset.h"
#include "dbengine/platform/guid.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/data_types.h"
#include "dbengine/tables/field_defs.h"
#include "dbengine/tables/hdb_stream.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

namespace {

// The shortest stored index record (an empty name, no columns) and column (an empty name).
constexpr std::size_t MinIndexRecordSize = 1 + 4 + 3 + 4 + 4;
// The length byte of an empty name, the two flag bytes and the int32 IndexedLength; the record
// floor above adds the kind and two flags (3) and the count and root (4 + 4) to the prefix's 1 +
// 4.
constexpr std::size_t MinIndexColumnSize = 1 + 2 + 4;

}  // namespace

void THDBIndexDef::Assign(const THDBMetaObjectDef& other) {
  THDBMetaObjectDef::Assign(other);
  // The reference form of dynamic_cast throws std::bad_cast when other is not an index definition;
  // this happens after the prefix has already been copied.
  const auto& o = dynamic_cast<const THDBIndexDef&>(other);
  IndexKind = o.IndexKind;
  Columns = o.Columns;
  IsUnique = o.IsUnique;
  IsPrimary = o.IsPrimary;
  RootPageNo = o.RootPageNo;
  IsTemporary = o.IsTemporary;
  SessionID = o.SessionID;
  // ChangeMark and the session fields are copied too, although SaveToStream never writes them.
  ChangeMark = o.ChangeMark;
}

void THDBIndexDef::LoadFromStream(THDBStream& stream) {
  THDBMetaObjectDef::LoadFromStream(stream);
  IndexKind = stream.ReadValue<std::uint8_t>();
  IsUnique = stream.ReadBool();
  IsPrimary = stream.ReadBool();
  const std::size_t countAt = stream.Position();
  const std::int32_t count = stream.ReadValue<std::int32_t>();
  // By the time of the check the root has been read, so Remaining no longer counts its 4 bytes;
  // with 70 bytes left, at most 10 columns pass.
  RootPageNo = stream.ReadValue<std::int32_t>();
  // The count stands before the root: check it against what follows the root.
  if (count < 0 || static_cast<std::size_t>(count) > stream.Remaining() / MinIndexColumnSize)
    stream.RaiseDamagedItem(countAt, 4);
  // The old columns are dropped only after the count passes, but a damaged column inside the loop
  // leaves the columns read before it.
  Columns.clear();
  for (std::int32_t i = 0; i < count; ++i) {
    THDBIndexColumn c;
    c.Name = stream.ReadShortString();
    c.Descending = stream.ReadBool();
    c.CaseInsensitive = stream.ReadBool();
    c.IndexedLength = stream.ReadValue<std::int32_t>();
    // A key column keeps at most IndexedLength leading bytes of one field's value: never
    // negative, and never more than the largest field a record can hold (the default
    // of 20 stays valid over smaller fields, whose keys keep the whole value).
    if (c.IndexedLength < 0 || c.IndexedLength > MaxFieldDataSize) stream.RaiseDamagedSize(c.IndexedLength);
    Columns.push_back(std::move(c));
  }
  // These fields are not part of the record, so a loaded index is always permanent and owned by no
  // session; ChangeMark keeps whatever it held.
  IsTemporary = false;
  SessionID = -1;
}

void THDBIndexDef::SaveToStream(THDBStream& stream) const {
  THDBMetaObjectDef::SaveToStream(stream);
  stream.WriteValue<std::uint8_t>(IndexKind);
  stream.WriteBool(IsUnique);
  stream.WriteBool(IsPrimary);
  // Same order as loading: the count comes before the root page, then the columns.
  stream.WriteValue<std::int32_t>(ColumnCount());
  stream.WriteValue<std::int32_t>(RootPageNo);
  for (const THDBIndexColumn& c : Columns) {
    stream.WriteShortString(c.Name);
    stream.WriteBool(c.Descending);
    stream.WriteBool(c.CaseInsensitive);
    stream.WriteValue<std::int32_t>(c.IndexedLength);
  }
}

std::unique_ptr<THDBMetaObjectDef> THDBIndexDef::Clone() const {
  auto copy = std::make_unique<THDBIndexDef>();
  copy->Assign(*this);
  return copy;
}

void THDBIndexDef::SetColumns(const THDBStringList& names, const THDBStringList& orders, const THDBStringList& cases) {
  // The lengths are checked before Columns is cleared, so a mismatch leaves the columns as they
  // were.
  if (names.size() != orders.size())
    RaiseHDB(Errors::ListLengthsSetColumnsOrder, static_cast<std::int64_t>(names.size()),
             static_cast<std::int64_t>(orders.size()));
  if (names.size() != cases.size())
    RaiseHDB(Errors::ListLengthsSetColumnsCase, static_cast<std::int64_t>(names.size()),
             static_cast<std::int64_t>(cases.size()));
  Columns.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    THDBIndexColumn c;
    c.Name = names[i];
    // Any order other than "DESC" (case-insensitive) gives an ascending column, and any case word
    // other than "NO_CASE" a case-sensitive one; IndexedLength keeps its default of 20.
    c.Descending = platform::AnsiSameText(orders[i], "DESC");
    c.CaseInsensitive = platform::AnsiSameText(cases[i], "NO_CASE");
    Columns.push_back(std::move(c));
  }
}

// 16 bytes, the shortest stored index record, for the base list's own use.
std::size_t THDBIndexDefs::MinStoredRecordSize() const { return MinIndexRecordSize; }

THDBIndexDef& THDBIndexDefs::AddNew() {
  auto def = std::make_unique<THDBIndexDef>();
  THDBIndexDef& ref = *def;
  // The reference is taken before the move; the object it refers to stays where it is once the
  // list owns it.
  Add(std::move(def));
  return ref;
}

void THDBIndexDefs::SaveToStream(THDBStream& stream) const {
  // The count is found first so that the header agrees with the records written: with 3 indexes,
  // one of them temporary, 2 is written and then 2 records follow.
  std::int32_t stored = 0;
  for (int i = 0; i < Count(); ++i)
    if (!Get(i).IsTemporary) ++stored;
  stream.WriteValue<std::int32_t>(stored);
  for (int i = 0; i < Count(); ++i)
    if (!Get(i).IsTemporary) Get(i).SaveToStream(stream);
}

void THDBIndexDefs::Put(int index, std::unique_ptr<THDBIndexDef> def) {
  assert(def && index >= 0 && index < Count());
  // Index(i) in the index manager compares the definition's address, so the next request for this
  // place builds a new index object.
  items_[index] = std::move(def);
}

std::int32_t THDBIndexDefs::FindIndexForFields(const THDBStringList& names, const THDBStringList& orders,
                                               const THDBStringList& cases, const THDBFieldDefs& fields,
                                               SessionID sessionID) const {
  if (names.size() != orders.size())
    RaiseHDB(Errors::ListLengthsFindIndexOrder, static_cast<std::int64_t>(names.size()),
             static_cast<std::int64_t>(orders.size()));
  if (names.size() != cases.size())
    RaiseHDB(Errors::ListLengthsFindIndexCase, static_cast<std::int64_t>(names.size()),
             static_cast<std::int64_t>(cases.size()));
  for (int i = 0; i < Count(); ++i) {
    const THDBIndexDef& index = Get(i);
    // An index with fewer columns than names cannot cover them; with no names, the first index
    // eligible for the session matches.
    if (index.Columns.size() < names.size()) continue;
    if (index.IsTemporary && index.SessionID != sessionID) continue;
    bool matches = true;
    for (std::size_t k = 0; k < names.size() && matches; ++k) {
      const THDBIndexColumn& column = index.Columns[k];
      if (!platform::AnsiSameText(names[k], column.Name)) {
        matches = false;
        break;
      }
      if (platform::AnsiSameText(orders[k], "ASC") && column.Descending) matches = false;
      if (platform::AnsiSameText(orders[k], "DESC") && !column.Descending) matches = false;
      // The case words count only for a field found under the name with a string base type; for an
      // unknown or non-string field they impose nothing.
      int field = fields.FindByName(names[k]);
      if (field >= 0 && IsStringBaseType(fields.Field(field).BaseType)) {
        if (platform::AnsiSameText(cases[k], "CASE") && column.CaseInsensitive) matches = false;
        if (platform::AnsiSameText(cases[k], "NO_CASE") && !column.CaseInsensitive) matches = false;
      }
    }
    // The first match in list order wins, even when a later index fits more closely.
    if (matches) return index.ObjectID;
  }
  return -1;
}

std::string THDBIndexDefs::NewTemporaryIndexName() const {
  std::string name;
  do {
    name = TemporaryIndexPrefix + platform::NewGuidText();
  } while (FindByName(name) >= 0);
  return name;
}

THDBIndexDef& THDBIndexDefs::AddTemporaryIndex(const THDBStringList& names, const THDBStringList& orders,
                                               const THDBStringList& cases, SessionID sessionID) {
  auto def = std::make_unique<THDBIndexDef>();
  // SetColumns raises before anything is appended, so unequal lists leave the list unchanged.
  def->SetColumns(names, orders, cases);
  def->Name = NewTemporaryIndexName();
  def->IsTemporary = true;
  def->SessionID = sessionID;
  THDBIndexDef& ref = *def;
  Add(std::move(def));
  return ref;
}

}  // namespace hdb
