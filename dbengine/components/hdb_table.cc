/*
 * A dataset over one table opens its database through the named session, then builds a local
 * cursor on that database's engine session and takes ownership of it; closing undoes both steps.
 * The index choice is held as text, either a name or a ';'-separated field list. It is turned into
 * an index name, and ReadIndexInfo derives from that the 1-based field numbers and the key size. A
 * key lookup works on keyBuffer_, which is the cursor's KeySize-byte record image followed by a
 * 6-byte trailer. BeginKeyEntry saves and empties this buffer, EndKeyEntry commits or restores it,
 * and SeekKey lends it to the cursor and shows the found record under a read lock.
 */
#include "dbengine/components/hdb_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dbengine/components/component_error_messages.h"
#include "dbengine/components/database_error.h"
#include "dbengine/components/hdb_database.h"
#include "dbengine/components/hdb_session.h"
#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/platform/ansi_charset.h"
#include "dbengine/storage/byte_layout.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/table_lock_type.h"
#include "dbengine/tables/navigation_request.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

namespace {

// What follows the record image (key size bytes) in a key buffer.
namespace KeyTrailer {
using Modified = le::Field<std::uint8_t, 0>;
using Exclusive = le::Field<std::uint8_t, 1>;
using FieldCount = le::Field<std::int32_t, 2>;
// The trailer is 1 + 1 + 4 bytes. FieldCount starts at offset 2 and ends at 6, which the assertion
// checks.
inline constexpr std::size_t Size = 6;
static_assert(FieldCount::end == Size);
}  // namespace KeyTrailer

constexpr std::int32_t SeekLockTries = 900;
constexpr std::uint32_t SeekLockDelayMs = 100;

// Only spaces and tabs are trimmed: "  Orders\t" becomes "Orders", and an all-blank string becomes
// empty.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// This is a case-insensitive prefix test; a prefix longer than the text never matches.
bool StartsWithText(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && platform::AnsiSameText(std::string_view(text).substr(0, prefix.size()), prefix);
}

}  // namespace

THDBTable::THDBTable() = default;

THDBTable::~THDBTable() {
  try {
    // Errors from Close are swallowed so that destruction never throws.
    Close();
  } catch (const std::exception&) {
  }
}

void THDBTable::SetTableName(const std::string& name) {
  if (Active()) throw EDatabaseError(DatasetTexts::DatasetOpen);
  tableName_ = name;
}

void THDBTable::SetExclusive(bool value) {
  if (Active()) throw EDatabaseError(DatasetTexts::DatasetOpen);
  exclusive_ = value;
}

bool THDBTable::InMemory() const { return inMemory_ || platform::AnsiSameText(DatabaseName(), "MEMORY"); }

void THDBTable::SetInMemory(bool value) {
  if (Active()) throw EDatabaseError(DatasetTexts::DatasetOpen);
  inMemory_ = value;
}

// Without a cursor the size is 0, since KeySize is only known once a cursor exists.
std::size_t THDBTable::KeyBufferSize() const { return Cursor() ? Cursor()->KeySize + KeyTrailer::Size : 0; }

// ---- open and close -----------------------------------------------------------------------

void THDBTable::OpenCursor() {
  if (DatabaseName().empty()) RaiseHDB(Errors::DatabaseNameBlank);
  THDBSession& session = THDBSessions::Instance().GetSession(SessionName());
  // Opening counts one user on the database. databaseOpened_ records that this table must give
  // that user back through CloseDatabase.
  THDBDatabase& database = session.OpenDatabase(DatabaseName(), Owner);
  SetDatabase(&database);
  databaseOpened_ = true;
  database.RegisterDataset(*this);
  try {
    const std::string table = Trimmed(tableName_);
    if (table.empty()) RaiseHDB(Errors::MissingTableName);
    std::unique_ptr<THDBLocalCursor> cursor;
    try {
      cursor = std::make_unique<THDBLocalCursor>(database.EngineSession());
    } catch (const std::bad_alloc&) {
      // Only an allocation failure is turned into this engine error; other exceptions pass through
      // to the cleanup below.
      RaiseHDB(Errors::CannotCreateTableHandle);
    }
    cursor->TableName = table;
    cursor->Exclusive = exclusive_;
    cursor->ReadOnly = ReadOnly() || database.ReadOnly;
    cursor->InMemory = InMemory();
    AddPersistentFieldDefs();
    cursor->OpenTable();
    SetReadOnlyState(cursor->ReadOnly);
    THDBLocalCursor* raw = cursor.get();
    // SetCursor takes ownership, and raw stays valid for the steps that follow.
    SetCursor(raw, std::move(cursor));

    RefreshIndexDefs();
    // A field-list choice is matched against the index definitions just read from this cursor.
    raw->SetIndexByName(ResolveIndexName(indexText_, indexIsFieldList_));
    InitFields();
    ReadIndexInfo();
    // The buffer is sized only now, because KeyBufferSize needs the cursor's KeySize. The trailer
    // starts zeroed, so the key field count is 0.
    keyBuffer_.assign(KeyBufferSize(), 0);
    raw->InitRecordBuffer(keyBuffer_.data(), false);
    // The saved copy lets a cancelled first key entry fall back to this empty key.
    savedKeyBuffer_ = keyBuffer_;
    ApplyFilterToCursor();
  } catch (...) {
    // Any failure after the database was opened frees the cursor and gives back the database user,
    // so nothing is left open.
    FreeCursor();
    ReleaseDatabase();
    throw;
  }
}

void THDBTable::CloseCursor() {
  FreeCursor();
  keyBuffer_.clear();
  savedKeyBuffer_.clear();
  indexFields_.clear();
  keySize_ = 0;
  ReleaseDatabase();
}

void THDBTable::ReleaseDatabase() {
  THDBDatabase* database = Database();
  if (!database) return;
  // The table drops its database pointer before unregistering and closing.
  SetDatabase(nullptr);
  database->UnregisterDataset(*this);
  if (databaseOpened_) {
    databaseOpened_ = false;
    database->Session().CloseDatabase(*database);
  }
}

// ---- indexes ------------------------------------------------------------------------------

void THDBTable::RefreshIndexDefs() {
  indexDefs_.clear();
  const THDBIndexDefs& defs = Cursor()->GetIndexDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const THDBIndexDef& d = defs[i];
    THDBIndexDefItem item;
    item.Name = d.Name;
    // Descending needs at least one column, and all of them descending. CaseInsensitive is set if
    // any column is. For columns Name ascending and Date descending, Fields is "Name;Date" and
    // Descending is false.
    bool allDescending = d.ColumnCount() > 0;
    for (const THDBIndexColumn& c : d.Columns) {
      if (!item.Fields.empty()) item.Fields += ';';
      item.Fields += c.Name;
      allDescending = allDescending && c.Descending;
      item.CaseInsensitive = item.CaseInsensitive || c.CaseInsensitive;
    }
    item.Unique = d.IsUnique;
    item.Primary = d.IsPrimary;
    item.Descending = allDescending;
    indexDefs_.push_back(std::move(item));
  }
}

std::string THDBTable::ResolveIndexName(const std::string& text, bool isFieldList) {
  // Empty text means natural order, and a name is passed through unchecked.
  if (text.empty()) return std::string();
  if (!isFieldList) return text;
  RefreshIndexDefs();
  // An exact field-list match is preferred to a prefix match.
  for (const THDBIndexDefItem& d : indexDefs_)
    if (!d.Descending && !d.Expression && platform::AnsiSameText(d.Fields, text)) return d.Name;
  for (const THDBIndexDefItem& d : indexDefs_)
    if (!d.Descending && !d.Expression && StartsWithText(d.Fields, text + ";")) return d.Name;
  RaiseHDB(Errors::NoIndexForFields, text);
}

void THDBTable::ReadIndexInfo() {
  THDBCursor& cursor = *Cursor();
  indexFields_.clear();
  keySize_ = 0;
  if (cursor.IndexName.empty()) return;
  const int i = cursor.IndexDefs.FindByName(cursor.IndexName);
  if (i < 0) RaiseHDB(Errors::CannotFindIndex, cursor.IndexName);
  for (const THDBIndexColumn& c : cursor.IndexDefs[i].Columns) {
    const int f = cursor.TableFields.FindByName(c.Name);
    if (f < 0) RaiseHDB(Errors::CannotFindIndex, cursor.IndexName);
    // Field numbers are 1-based, and keySize_ adds up the columns' in-memory sizes; columns of 4
    // and 8 bytes give 12.
    indexFields_.push_back(f + 1);
    keySize_ += cursor.TableFields[f].MemoryDataSize;
  }
}

void THDBTable::SetIndexName(const std::string& name) { SetIndex(name, false); }

// An empty field list counts as a name choice with empty text, which means natural order.
void THDBTable::SetIndexFieldNames(const std::string& fields) { SetIndex(fields, !fields.empty()); }

void THDBTable::SetIndex(const std::string& text, bool isFieldList) {
  if (Active()) CheckBrowseMode();
  if (text == indexText_ && isFieldList == indexIsFieldList_) return;
  if (Active()) {
    // The first record of a filter not yet read is the first in the order it had.
    SettleFirst();
    THDBCursor& cursor = *Cursor();
    // The name is resolved before anything changes, so an unknown field list raises with the old
    // index still in place.
    const std::string name = ResolveIndexName(text, isFieldList);
    const std::string previous = cursor.IndexName;
    // A change of index starts from no range; this also drops the record bitmap, which
    // numbers records in the old order.
    cursor.CancelRange();
    cursor.SetIndexByName(name);
    try {
      ReadIndexInfo();
    } catch (...) {
      // If the new index's columns cannot be read, the cursor goes back to the previous index
      // before the error is rethrown.
      cursor.SetIndexByName(previous);
      ReadIndexInfo();
      throw;
    }
  }
  // The text is stored only once the change has succeeded. A closed table keeps it unchecked until
  // OpenCursor resolves it.
  indexText_ = text;
  indexIsFieldList_ = isFieldList;
  if (Active()) RefreshCurrent();
}

// ---- key entry and search -----------------------------------------------------------------

std::uint8_t* THDBTable::KeyStateBuffer() const { return keyBuffer_.empty() ? nullptr : keyBuffer_.data(); }

void THDBTable::CheckKeyField(const THDBField& field) const {
  // FieldNo is compared with the 1-based numbers kept in indexFields_.
  if (std::find(indexFields_.begin(), indexFields_.end(), field.FieldNo()) == indexFields_.end())
    RaiseHDB(Errors::FieldNotInIndex, field.DisplayName());
}

void THDBTable::EndKeyEntry(bool commit) {
  if (keyBuffer_.empty()) return;
  if (commit) {
    // On commit, whether any key field was written is kept in the trailer. On cancel, the whole
    // buffer, trailer included, goes back to the copy saved at BeginKeyEntry.
    KeyTrailer::Modified::Set(keyBuffer_.data() + Cursor()->KeySize, Modified() ? 1 : 0);
  } else {
    keyBuffer_ = savedKeyBuffer_;
  }
  SetModified(false);
}

void THDBTable::BeginKeyEntry() {
  if (!Active()) RaiseHDB(Errors::ComponentNilPointer);
  CheckBrowseMode();
  // The current key is saved before it is emptied, so cancelling this entry restores it.
  savedKeyBuffer_ = keyBuffer_;
  Cursor()->InitRecordBuffer(keyBuffer_.data(), false);
  // The trailer is zeroed, which also resets the key field count to 0, meaning all index fields.
  std::memset(keyBuffer_.data() + Cursor()->KeySize, 0, KeyTrailer::Size);
  SetState(dsSetKey);
  SetModified(KeyTrailer::Modified::Get(keyBuffer_.data() + Cursor()->KeySize) != 0);
}

void THDBTable::GoNextKey(std::int32_t columns) {
  std::uint64_t fields = 0;
  // The count is clamped to the index's columns; a zero or negative count leaves the mask empty.
  const std::int32_t n = std::min<std::int32_t>(columns, static_cast<std::int32_t>(indexFields_.size()));
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t field = indexFields_[static_cast<std::size_t>(i)] - 1;
    // A field number outside 0..63 cannot fit in the 64-bit mask, so a plain GoNext is used
    // instead.
    if (field < 0 || field >= 64) {
      fields = 0;
      break;
    }
    // Columns 2 with index fields {3, 1} set bits 2 and 0, giving the mask 5.
    fields |= std::uint64_t{1} << field;
  }
  if (fields == 0) {
    GoNext();
    return;
  }
  GoNextPast(n, fields);
}

std::int32_t THDBTable::KeyFieldCount() const {
  if (keyBuffer_.empty()) return 0;
  return KeyTrailer::FieldCount::Get(keyBuffer_.data() + Cursor()->KeySize);
}

void THDBTable::SetKeyFieldCount(std::int32_t count) {
  if (keyBuffer_.empty()) RaiseHDB(Errors::ComponentNilPointer);
  KeyTrailer::FieldCount::Set(keyBuffer_.data() + Cursor()->KeySize, count);
}

bool THDBTable::SeekKey() {
  if (!Active()) RaiseHDB(Errors::ComponentNilPointer);
  CheckBrowseMode();
  Fire(BeforeScroll);
  THDBCursor& cursor = *Cursor();
  const std::int32_t count = KeyFieldCount();
  // The buffer is lent to the cursor only for this one search, and the loan is cleared on both the
  // success and the failure path.
  cursor.KeyBuffer = keyBuffer_.data();
  // A count of 0 searches on all the index fields.
  cursor.KeyFieldCount = count > 0 ? count : static_cast<std::int32_t>(indexFields_.size());
  bool found;
  try {
    found = cursor.GotoKeyRecord(1);
  } catch (...) {
    cursor.KeyBuffer = nullptr;
    throw;
  }
  cursor.KeyBuffer = nullptr;
  // When no record is found, BeforeScroll has already fired but AfterScroll does not.
  if (!found) return false;
  // The found record is shown under a read lock, and the read lock is released whether showing it
  // succeeds or fails.
  if (!cursor.LockTable(tlRead, SeekLockTries, false, SeekLockDelayMs)) RaiseHDB(Errors::TableLockedAtGotoKey);
  try {
    ShowCursorRecord();
  } catch (...) {
    cursor.UnlockTable(tlRead, true);
    throw;
  }
  cursor.UnlockTable(tlRead, true);
  Fire(AfterScroll);
  return true;
}

}  // namespace hdb
