/*
 * Implements the local cursor over one table of a session's database entry. The THDBCursor helpers
 * read and write field values in record buffers through the null bitmap. THDBLocalCursor opens
 * tables and drives navigation, filtering, locate, record writes and BLOB streams through
 * THDBDiskTableData, mostly while holding the entry's database lock. A filtered cursor moves by
 * searching and keeps a record bitmap stamped with the table's change stamp; the bitmap is rebuilt
 * when stale and patched by RecordInserted and RecordDeleted. In multi-user mode an edit takes a
 * table edit lock and a record lock that stay held until WriteRecord, DiscardRecord or CloseTable
 * gives them back. Write outcomes are reported in LastResult, not thrown.
 */
#include "dbengine/cursor/cursor.h"

#include <cstring>
#include <mutex>

#include "dbengine/cursor/blob_stream.h"
#include "dbengine/cursor/cursor_error_messages.h"
#include "dbengine/cursor/expression.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/cursor/open_databases.h"
#include "dbengine/platform/ansi_charset.h"
#include "dbengine/platform/system_services.h"
#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/table_list_file.h"
#include "dbengine/storage/table_lock_type.h"
#include "dbengine/tables/blob_manager.h"
#include "dbengine/tables/disk_table_data.h"
#include "dbengine/tables/navigation_request.h"
#include "dbengine/tables/null_bitmap.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

namespace {

using Guard = THDBLockGuard<THDBDatabaseLock>;

// Tries and pauses passed to the lock waits: the edit's table lock and a delete's write lock (900
// × 100 ms), a record lock (15 × 100 ms), and a post's write lock (2250 × 40 ms, about 90 s of
// pauses in LockForWrite).
constexpr std::int32_t EditLockTries = 900;
constexpr std::uint32_t EditLockDelayMs = 100;
constexpr std::int32_t RecordLockTries = 15;
constexpr std::uint32_t RecordLockDelayMs = 100;
constexpr std::int32_t PostLockTries = 2250;
constexpr std::uint32_t PostLockPauseMs = 40;

}  // namespace

// Any code without a case, wrOK and wrErrorText included, gives an empty string; the text for
// wrErrorText is kept in LastErrorText.
const char* WriteResultText(std::int32_t result) {
  switch (result) {
    case wrAddFailed: return "Error adding record";
    case wrUpdateFailed: return "Error updating record";
    case wrDeleteFailed: return "Error deleting record";
    case wrModifiedBeforeUpdate: return "Error updating record - record was modified by another process";
    case wrModifiedBeforeDelete: return "Error deleting record - record was modified by another process";
    case wrDeletedBeforeUpdate: return "Error updating record - record was deleted by another process";
    case wrDeletedBeforeDelete: return "Error deleting record - record was deleted by another process";
    case wrTemporaryUpdate: return "Cannot update record in temporary mode";
    case wrTemporaryDelete: return "Cannot delete record in temporary mode";
    case wrTemporaryCancel: return "Cannot cancel operation in temporary mode";
    case wrRecordLocked: return "Record is locked";
    case wrTableLocked: return "Table is locked";
    default: return "";
  }
}

// ---- THDBCursor helpers ----------------------------------------------------------------

void THDBCursor::SetIndexByName(const std::string& name) {
  IndexName = name;
  // An empty name, or one that IndexDefs does not know, leaves IndexID at -1, meaning no active
  // index. IndexName still keeps the name exactly as it was given.
  const int i = name.empty() ? -1 : IndexDefs.FindByName(name);
  IndexID = i < 0 ? -1 : IndexDefs[i].ObjectID;
  // Cached positions were taken in the old index order, so they cannot be reused.
  PositionCache.Invalidate();
}

// Copies MemoryDataSize bytes, so `value` must have room for that many. A null field returns false
// and leaves `value` untouched.
bool THDBCursor::ReadField(std::int32_t fieldNo, const std::uint8_t* buffer, void* value) const {
  if (fieldNo < 0 || fieldNo >= TableFields.Count())
    RaiseHDB(Errors::InvalidFieldNumberGet, fieldNo, TableFields.Count());
  if (NullBitmap::IsNull(buffer, fieldNo)) return false;
  const THDBFieldDef& f = TableFields[fieldNo];
  std::memcpy(value, buffer + f.MemoryOffset, static_cast<std::size_t>(f.MemoryDataSize));
  return true;
}

bool THDBCursor::IsFieldNull(std::int32_t fieldNo, const std::uint8_t* buffer) const {
  if (fieldNo < 0 || fieldNo >= TableFields.Count())
    RaiseHDB(Errors::InvalidFieldNumberGet, fieldNo, TableFields.Count());
  return NullBitmap::IsNull(buffer, fieldNo);
}

void THDBCursor::WriteField(std::int32_t fieldNo, std::uint8_t* buffer, const void* value) const {
  if (fieldNo < 0 || fieldNo >= TableFields.Count())
    RaiseHDB(Errors::InvalidFieldNumberSet, fieldNo, TableFields.Count());
  // A null `value` only sets the null flag; the bytes already in the slot stay as they were.
  if (!value) {
    NullBitmap::SetNull(buffer, fieldNo);
    return;
  }
  const THDBFieldDef& f = TableFields[fieldNo];
  std::memcpy(buffer + f.MemoryOffset, value, static_cast<std::size_t>(f.MemoryDataSize));
  NullBitmap::ClearNull(buffer, fieldNo);
}

// The set of records that pass depends on the range, so the record bitmap is cleared. The bounds
// only take effect while an index is active (see PassesFilter).
void THDBCursor::SetRange(const std::uint8_t* start, std::int32_t startCount, bool startExclusive,
                          const std::uint8_t* end, std::int32_t endCount, bool endExclusive) {
  RangeStart = start;
  StartKeyFieldCount = startCount;
  StartExclusive = startExclusive;
  RangeEnd = end;
  EndKeyFieldCount = endCount;
  EndExclusive = endExclusive;
  ClearRecordBitmap();
}

void THDBCursor::CancelRange() { SetRange(nullptr, 0, false, nullptr, 0, false); }

// The RecordID sits right after the data bytes; InitFieldDefs sets RecordIDOffset to DataSize.
RecordID THDBCursor::BufferRecordID(const std::uint8_t* buffer) const { return LoadRecordID(buffer + RecordIDOffset); }

// ---- THDBLocalCursor: opening and structure ----------------------------------------------

THDBLocalCursor::THDBLocalCursor(THDBLocalSession& session) { Session_ = &session; }

// Streams are dropped before the table is closed. An EHDBException from closing is swallowed so
// that it never leaves the destructor.
THDBLocalCursor::~THDBLocalCursor() {
  try {
    blobStreams_.clear();
    CloseTable();
  } catch (const EHDBException&) {
  }
}

THDBDatabaseEntry& THDBLocalCursor::Entry() const {
  // Every method that reaches the entry raises CursorNotConnected when there is no session or the
  // session has no database.
  if (!Session_ || !Session_->Database()) RaiseHDB(Errors::CursorNotConnected);
  return *Session_->Database();
}

THDBDiskTableData& THDBLocalCursor::TableOf(const std::string& name) const { return Entry().Table(name); }

// A closed cursor reports stamp 0.
std::int32_t THDBLocalCursor::TableChangeStamp() const { return table_ ? table_->ChangeStamp() : 0; }

bool THDBLocalCursor::MultiUser() const {
  // No session, or a session without database data, counts as single-user.
  return Session_ && Session_->DatabaseData() && Session_->DatabaseData()->MultiUser;
}

bool THDBLocalCursor::InTransaction() const { return Session_ && Session_->THDBBaseSession::InTransaction; }

// A bracket for the caller: the lock taken by the one is given back by the other, a
// pairing across two virtual calls that the analysis cannot follow.
void THDBLocalCursor::BeginTableAccess() NO_THREAD_SAFETY_ANALYSIS { Entry().Data()->Lock().lock(); }
void THDBLocalCursor::EndTableAccess() NO_THREAD_SAFETY_ANALYSIS { Entry().Data()->Lock().unlock(); }

void THDBLocalCursor::CreateTable(const THDBFieldDefs& fields, const THDBIndexDefs& indexes,
                                  const THDBConstraintDefs& constraints) {
  THDBDatabaseEntry& entry = Entry();
  auto create = [&] {
    // The session ID is copied into the cursor before the table is created, so the table sees the
    // calling session.
    Session = Session_->SessionID();
    TableOf(TableName).CreateTable(*this, fields, indexes, constraints);
  };
  // A reserved entry has no database object: its refusal comes under the registry's lock.
  if (entry.Data()) {
    Guard guard(entry.Data()->Lock());
    create();
  } else {
    THDBLockGuard<THDBRecursiveMutex> guard(THDBOpenDatabases::Instance().Lock());
    create();
  }
}

void THDBLocalCursor::DeleteTable() {
  THDBDatabaseEntry& entry = Entry();
  Guard guard(entry.Data()->Lock());
  Session = Session_->SessionID();
  // Existence is checked through the session first. The table deletes itself, and only then does
  // the entry drop the name.
  if (!Session_->TableExists(TableName)) RaiseHDB(Errors::CursorTableNotFound, TableName);
  TableOf(TableName).DeleteTable(*this, false);
  entry.DropTable(TableName);
}

void THDBLocalCursor::EmptyTable() {
  THDBDatabaseEntry& entry = Entry();
  Guard guard(entry.Data()->Lock());
  Session = Session_->SessionID();
  if (!Session_->TableExists(TableName)) RaiseHDB(Errors::CursorTableNotFound, TableName);
  TableOf(TableName).EmptyTable(*this);
  ClearRecordBitmap();
}

void THDBLocalCursor::RenameTable(const std::string& newName) {
  THDBDatabaseEntry& entry = Entry();
  Guard guard(entry.Data()->Lock());
  Session = Session_->SessionID();
  if (!Session_->TableExists(TableName)) RaiseHDB(Errors::CursorTableNotFound, TableName);
  // Checked before the target name is looked up: otherwise renaming a table to its own name would
  // be reported as CursorTableExists.
  if (TableNamesMatch(TableName, newName)) RaiseHDB(Errors::RenameTableIntoItself, TableName);
  if (Session_->TableExists(newName)) RaiseHDB(Errors::CursorTableExists, newName);
  TableOf(TableName).RenameTable(newName, *this);
  TableName = newName;
}

void THDBLocalCursor::OpenTable() {
  // Opening a cursor that is already open does nothing.
  if (Opened) return;
  THDBDatabaseEntry& entry = Entry();
  if (!entry.IsFile()) RaiseHDB(Errors::TableNotFoundAtOpen, TableName);
  Guard guard(entry.Data()->Lock());
  Session = Session_->SessionID();
  THDBDiskTableData& table = TableOf(TableName);
  try {
    table.OpenTable(*this);
  } catch (...) {
    // A lock failure leaves the cursor registered without its lock: unregister it.
    table.CloseTable(*this);
    entry.DropClosedTables();
    throw;
  }
  // table_ and entry_ are set only after the table's open has succeeded, so a failed open leaves
  // the cursor closed.
  table_ = &table;
  entry_ = &entry;
  // A read-only session forces the cursor read-only. A cursor that is already read-only stays that
  // way.
  if (ReadOnly == false && Session_->ReadOnly) ReadOnly = true;
  AtBOF = true;
  AtEOF = false;
  IndexDefs.Assign(table.Indexes().Definitions());
  Opened = true;
  // Runs while this guard is still held; InitFieldDefs takes the database lock again.
  InitFieldDefs();
}

// A record buffer is laid out as DataSize data bytes, then the RecordID, then one more byte. For
// example, MemoryRecordSize 100 gives RecordIDOffset 100 and FullSize 100 + RecordIDLayout::Size +
// 1.
void THDBLocalCursor::InitFieldDefs() {
  if (!table_) return;
  Guard guard(entry_->Data()->Lock());
  TableFields.Assign(table_->Fields().FieldDefs());
  // Each copied definition records its own index in the cursor's field list.
  for (int i = 0; i < TableFields.Count(); ++i) TableFields[i].FieldPosition = i;
  const std::int64_t data = table_->Fields().MemoryRecordSize();
  FirstFieldOffset = TableFields.Count() ? static_cast<std::size_t>(TableFields[0].MemoryOffset) : 0;
  // Sizes below zero or above INT32_MAX - 7 are refused before any narrowing cast.
  if (data < 0 || data > INT32_MAX - 7) RaiseHDB(Errors::RecordTooLarge);
  DataSize = static_cast<std::size_t>(data);
  KeySize = DataSize + RecordIDLayout::Size;
  FullSize = DataSize + RecordIDLayout::Size + 1;
  RecordIDOffset = DataSize;
  ConstraintDefs.Assign(table_->Constraints());
  // A plan built for the old field layout is no longer valid.
  SearchPlan.Valid = false;
}

void THDBLocalCursor::CloseTable() {
  if (!Opened || !table_) return;
  Guard guard(entry_->Data()->Lock());
  // Streams go first: they refer to this cursor's current record and table.
  blobStreams_.clear();
  // Locks still held from an unfinished edit are returned before the cursor unregisters from the
  // table.
  if (holdsRecordLock_) ReleaseRecordLock(lockedRecord_);
  if (holdsEditLock_) table_->UnlockTable(Session, tlRecordEdit, true);
  holdsRecordLock_ = holdsEditLock_ = false;
  table_->CloseTable(*this);
  entry_->DropClosedTables();
  table_ = nullptr;
  Opened = false;
  // What the cursor kept of the table is stamped with its change stamp, which starts
  // again when the table is opened after every cursor had closed it.
  SearchPlan.Valid = false;
  ClearRecordBitmap();
  PositionCache.Invalidate();
  // A page number of -1 marks that no leaf page is held for this cursor.
  PositionCache.Leaf.PageNo = -1;
}

bool THDBLocalCursor::LockTable(std::uint8_t kind, std::int32_t tries, bool flag, std::uint32_t delayMs) {
  // Returns true without locking when the cursor is closed or single-user.
  if (!table_ || !MultiUser()) return true;
  return table_->LockTable(Session, kind, tries, delayMs);
}

bool THDBLocalCursor::UnlockTable(std::uint8_t kind, bool flag) {
  if (!table_ || !MultiUser()) return true;
  return table_->UnlockTable(Session, kind, flag);
}

void THDBLocalCursor::RenameField(const std::string& oldName, const std::string& newName) {
  if (!table_) RaiseHDB(Errors::FieldToRenameNotFound, oldName);
  table_->RenameField(oldName, newName);
  // Field and index definitions are both copied again, because index definitions can name the
  // renamed field.
  InitFieldDefs();
  IndexDefs.Assign(table_->Indexes().Definitions());
}

// Refreshes the copy from the table when it is open. A closed cursor returns the copy it last had.
const THDBIndexDefs& THDBLocalCursor::GetIndexDefs() {
  if (table_) {
    Guard guard(entry_->Data()->Lock());
    IndexDefs.Assign(table_->Indexes().Definitions());
  }
  return IndexDefs;
}

void THDBLocalCursor::AddIndex(const THDBIndexDef& def) {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  Guard guard(entry_->Data()->Lock());
  // Refused when the name already exists.
  if (table_->Indexes().Definitions().FindByName(def.Name) >= 0) RaiseHDB(Errors::CursorIndexExists, def.Name);
  table_->AddIndex(def, *this);
  // Definitions are reread, and IndexID is resolved again from the name the cursor keeps.
  GetIndexDefs();
  SetIndexByName(IndexName);
}

void THDBLocalCursor::DeleteIndex(const std::string& name) {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  Guard guard(entry_->Data()->Lock());
  const THDBIndexDefs& defs = table_->Indexes().Definitions();
  const int i = defs.FindByName(name);
  if (i < 0) RaiseHDB(Errors::CursorIndexNotFound, name);
  table_->DeleteIndex(defs[i].ObjectID, *this);
  GetIndexDefs();
  SetIndexByName(IndexName);
}

void THDBLocalCursor::DeleteAllIndexes() {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  Guard guard(entry_->Data()->Lock());
  while (table_->Indexes().Count() > 0) table_->DeleteIndex(table_->Indexes().Definitions()[0].ObjectID, *this);
  GetIndexDefs();
  SetIndexByName("");
}

std::string THDBLocalCursor::CreateIndexForFields(const THDBStringList& fields, const THDBStringList& orders,
                                                  const THDBStringList& cases) {
  const THDBIndexDefs& defs = GetIndexDefs();
  const ObjectID id = defs.FindIndexForFields(fields, orders, cases, TableFields, Session);
  // Returns the name of an existing index that matches the fields, orders and cases.
  if (id != -1) return defs[defs.FindByObjectID(id)].Name;
  // A new index would be a temporary index of this session, which needs the
  // temporary page store.
  RaiseHDB(Errors::TemporaryIndexNotSupported, defs.NewTemporaryIndexName());
}

bool THDBLocalCursor::FindIndexForFields(const THDBStringList& fields, const THDBStringList& orders,
                                         const THDBStringList& cases) {
  const THDBIndexDefs& defs = GetIndexDefs();
  return defs.FindIndexForFields(fields, orders, cases, TableFields, Session) != -1;
}

// The buffer is sized to the source field, at least 1 byte. A null source makes the target null.
void THDBLocalCursor::CopyFieldValue(std::int32_t fieldNo, bool, THDBCursor& source, std::int32_t sourceFieldNo) {
  if (!CurrentRecord || !source.CurrentRecord) RaiseHDB(Errors::CursorNilPointer);
  std::vector<std::uint8_t> value(static_cast<std::size_t>(
      std::max(1, source.TableFields[sourceFieldNo].MemoryDataSize)));
  if (sourceFieldNo < 0 || sourceFieldNo >= source.TableFields.Count())
    RaiseHDB(Errors::InvalidFieldNumberGet, sourceFieldNo, source.TableFields.Count());
  const bool present = source.ReadField(sourceFieldNo, source.CurrentRecord, value.data());
  if (fieldNo < 0 || fieldNo >= TableFields.Count()) RaiseHDB(Errors::InvalidFieldNumberSet, fieldNo, TableFields.Count());
  // The buffer is grown with zeros to the target size, because WriteField copies the target's
  // MemoryDataSize bytes. For example, source 4 bytes and target 8 bytes gives 8 bytes with the
  // last 4 zero.
  if (present && TableFields[fieldNo].MemoryDataSize > static_cast<std::int32_t>(value.size()))
    value.resize(static_cast<std::size_t>(TableFields[fieldNo].MemoryDataSize), 0);
  WriteField(fieldNo, CurrentRecord, present ? value.data() : nullptr);
}

void THDBLocalCursor::InitRecordBuffer(std::uint8_t* buffer, bool applyDefaults) {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  Guard guard(entry_->Data()->Lock());
  // The buffer must hold FullSize bytes. The RecordID and the trailing byte are zeroed along with
  // the data.
  std::memset(buffer, 0, FullSize);
  // Defaults are never applied for a temporary cursor.
  table_->Fields().InitRecord(buffer, applyDefaults && !IsTemporary);
}

void THDBLocalCursor::FreeRecordBuffer(std::uint8_t* buffer) {
  if (table_ && buffer) table_->FreeRecordBlobs(buffer);
}

// ---- Navigation --------------------------------------------------------------------------

int THDBLocalCursor::CompareWithBound(const std::uint8_t* record, const std::uint8_t* bound, std::int32_t count) {
  // Compares only the first `count` key columns of the active index.
  THDBBTreeRecordIndex& index = table_->Indexes().ByObjectID(IndexID);
  return index.CompareRecordKeys(record, bound, count);
}

// A record must pass every check, in this order: range start, range end, filter expression, then
// the OnFilterRecord callback.
bool THDBLocalCursor::PassesFilter(const std::uint8_t* record) {
  if (IndexID != -1 && RangeStart) {
    const int r = CompareWithBound(record, RangeStart, StartKeyFieldCount);
    // With an exclusive start, a record equal to the bound (r == 0) is rejected; with an inclusive
    // start it passes.
    if (StartExclusive ? r <= 0 : r < 0) return false;
  }
  if (IndexID != -1 && RangeEnd) {
    const int r = CompareWithBound(record, RangeEnd, EndKeyFieldCount);
    if (EndExclusive ? r >= 0 : r > 0) return false;
  }
  if (FilterExpression && !FilterExpression->Passes(record)) return false;
  if (OnFilterRecord) {
    // The callback gets a zero-filled FullSize copy carrying the data and a RecordID for Position.
    // It can see which record it is judging, but anything it changes lands only in the copy.
    std::vector<std::uint8_t> copy(FullSize, 0);
    std::memcpy(copy.data(), record, DataSize);
    SetBufferRecordID(copy.data(), Position, BookmarkCurrent);
    if (!OnFilterRecord(copy.data())) return false;
  }
  return true;
}

bool THDBLocalCursor::Search(const THDBSearchRequest& request) {
  THDBTableSearch search(*this);
  return search.Run(request);
}

namespace {

// Puts a cursor back where it stood when the scope ends, unless the cursor is to keep
// the place it has moved to.
class PlaceGuard {
 public:
  // The state is captured on construction and put back on destruction unless Keep() was called.
  explicit PlaceGuard(THDBLocalCursor& cursor) : cursor_(cursor), saved_(cursor.SaveState()) {}
  PlaceGuard(const PlaceGuard&) = delete;
  PlaceGuard& operator=(const PlaceGuard&) = delete;
  ~PlaceGuard() {
    if (!kept_) cursor_.RestoreState(saved_);
  }
  void Keep() { kept_ = true; }

 private:
  THDBLocalCursor& cursor_;
  const THDBSavedCursorState saved_;
  bool kept_ = false;
};

}  // namespace

// Always searches forward from the start of the table. A failed search, or one that collects every
// match, puts the cursor back where it stood. Only a single search that finds a record keeps the
// new place.
inline bool THDBLocalCursor::SearchFromStart(THDBSearchRequest& request) {
  PlaceGuard place(*this);
  RecordID at;
  request.Forward = true;
  request.FromTheEnd = true;
  if (!request.CollectAll) request.OutPosition = &at;
  AtBOF = true;
  AtEOF = false;
  const bool found = Search(request);
  if (!found || request.CollectAll) return found;
  place.Keep();
  Position = at;
  AtBOF = AtEOF = false;
  return true;
}

THDBRecordBitmap& THDBLocalCursor::Bitmap() {
  // The bitmap is rebuilt when it is invalid or its stamp no longer matches the table's.
  if (!RecordBitmap.Valid || RecordBitmap.IsStale(table_->ChangeStamp())) {
    // Built from the beginning with a buffer of the search's own; the cursor stays put.
    if (table_->GetRecordCount(*this) == 0) {
      RecordBitmap.Reset(table_->ChangeStamp(), IndexID != -1, 1);
      RecordBitmap.Valid = true;
    } else {
      THDBSearchRequest request;
      request.CollectAll = true;
      request.Bitmap = &RecordBitmap;
      // A collecting search fills RecordBitmap with every passing record.
      SearchFromStart(request);
    }
  }
  return RecordBitmap;
}

inline THDBStepResult THDBLocalCursor::StepAs(std::uint8_t mode, THDBStepMode how) {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  Guard guard(entry_->Data()->Lock());
  if (!CurrentRecord) RaiseHDB(Errors::CursorNilPointer);
  const bool filtered = IsFiltered();
  // Single-user, the table's own step answers an empty table the same way (the end,
  // nothing moved); with other processes the count is what reads their changes.
  if ((filtered || MultiUser()) && table_->GetRecordCount(*this) == 0) return {grEOF, 0};
  THDBStepResult result;
  // Unfiltered steps, and reading the current record, go to the table's own step.
  if (!filtered || mode == gmCurrent) {
    result = table_->Step(*this, mode, how);
    // A current record that no longer passes the filter is reported as grError.
    if (result.Result == grOK && IsFiltered() && !PassesFilter(CurrentRecord)) result = {grError, 0};
  } else {
    THDBSearchRequest request;
    RecordID found;
    request.Forward = mode == gmNext;
    // From BOF or EOF the search starts at the end it is moving away from; otherwise it starts
    // from Position.
    request.FromTheEnd = AtBOF || AtEOF;
    request.OutPosition = &found;
    // A fresh bitmap is reused. A search starting from an end without one fills RecordBitmap as it
    // goes, so later steps can use it.
    request.Bitmap = RecordBitmap.Valid && !RecordBitmap.IsStale(table_->ChangeStamp()) ? &RecordBitmap : nullptr;
    if (!request.Bitmap && request.FromTheEnd) request.FillBitmap = &RecordBitmap;
    if (!Search(request)) {
      // Past the last (or before the first) passing record: the cursor stands at that end.
      if (mode == gmNext) {
        AtEOF = true;
        AtBOF = false;
        return {grEOF, 0};
      }
      AtBOF = true;
      AtEOF = false;
      return {grBOF, 0};
    }
    Position = found;
    AtBOF = AtEOF = false;
    result = {table_->GetRecord(*this, gmCurrent), 0};
  }
  // The buffer is stamped with the record's ID so that later writes and bookmarks know which
  // record it holds.
  if (result.Result == grOK) SetBufferRecordID(CurrentRecord, Position, BookmarkCurrent);
  return result;
}

std::uint8_t THDBLocalCursor::GetRecord(std::uint8_t mode) { return StepAs(mode, THDBStepMode{}).Result; }

THDBStepResult THDBLocalCursor::Step(std::uint8_t mode, THDBStepMode how) { return StepAs(mode, how); }

std::uint64_t THDBLocalCursor::StepInCopy(bool forward, std::int32_t pastColumns) {
  // One call into the table, which steps inside the cursor's own leaf copy without the
  // lock; of the cursor it reads its filter, its buffer and its position.
  if (!table_ || !CurrentRecord || IsFiltered()) return 0;
  const std::uint64_t fields = table_->StepInCopy(*this, forward, pastColumns);
  // A nonzero result means the cursor moved, so the buffer's RecordID is updated. A filtered
  // cursor always gets 0, with no step.
  if (fields) SetBufferRecordID(CurrentRecord, Position, BookmarkCurrent);
  return fields;
}

std::int64_t THDBLocalCursor::GetRecordCount() {
  if (!table_) return 0;
  Guard guard(entry_->Data()->Lock());
  if (!IsFiltered()) return table_->GetRecordCount(*this);
  // Without a fresh bitmap, CountRange may give the count directly. If it cannot, Bitmap() builds
  // the bitmap and its set bits are the count.
  if (!RecordBitmap.Valid || RecordBitmap.IsStale(table_->ChangeStamp())) {
    THDBTableSearch search(*this);
    std::int64_t count;
    if (search.CountRange(count)) return count;
  }
  return Bitmap().Bits.Count();
}

void THDBLocalCursor::SetRecNo(std::int64_t n) {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  Guard guard(entry_->Data()->Lock());
  if (!IsFiltered()) {
    table_->SetRecNo(*this, n);
    return;
  }
  THDBRecordBitmap& bitmap = Bitmap();
  const std::int64_t count = bitmap.Bits.Count();
  // An empty filtered set leaves the cursor where it is.
  if (count == 0) return;
  // n is clamped to 1..count: with 5 passing records, n = 9 selects the 5th set bit and n = 0 the
  // 1st.
  const std::int64_t bit = bitmap.Bits.Select(std::clamp<std::int64_t>(n, 1, count));
  AtBOF = AtEOF = false;
  // In an index-numbered bitmap, bit b is index rank b + 1 (ranks start at 1). Otherwise the bit
  // is the record's ordinal.
  Position = bitmap.IndexNumbered ? table_->Indexes().ByObjectID(IndexID).RecordAtRank(Session, bit + 1)
                                  : table_->OrdinalToRecordID(bit);
}

std::int64_t THDBLocalCursor::GetRecNo() {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  Guard guard(entry_->Data()->Lock());
  // Standing at either end gives -1.
  if (AtBOF || AtEOF) return -1;
  if (!IsFiltered()) return table_->GetRecNo(*this);
  THDBRecordBitmap& bitmap = Bitmap();
  std::vector<std::uint8_t> stored(DataSize);
  // A record that can no longer be read gives -1.
  if (!table_->ReadIndexedRecord(Session, Position, stored.data())) return -1;
  const std::int64_t bit = bitmap.IndexNumbered
                               ? table_->Indexes().ByObjectID(IndexID).RankOf(Session, Position, stored.data()) - 1
                               : table_->RecordIDToOrdinal(Position);
  if (bit < 0 || bit >= bitmap.Bits.Size() || !bitmap.Bits.Get(bit)) return -1;
  // Rank counts the record's own bit, so the number starts at 1. For example, with bits 0, 3 and 7
  // set, the record at bit 7 is number 3.
  return bitmap.Bits.Rank(bit);
}

bool THDBLocalCursor::GotoKeyRecord(std::uint8_t conditionType) {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  Guard guard(entry_->Data()->Lock());
  if (IndexID == -1) RaiseHDB(Errors::NoActiveIndexForKeySearch);
  if (!KeyBuffer) RaiseHDB(Errors::CursorNilPointer);
  THDBBTreeRecordIndex& index = table_->Indexes().ByObjectID(IndexID);
  THDBScanSearchCondition condition;
  condition.Type = conditionType;
  // KeySize bytes are copied, so the search does not depend on KeyBuffer afterwards.
  condition.KeyBuffer.assign(KeyBuffer, KeyBuffer + KeySize);
  // A KeyFieldCount of 0 or less means every key column of the index.
  condition.KeyFieldCount = KeyFieldCount > 0 ? KeyFieldCount : index.KeyRef().ColumnCount();
  condition.IndexNo = IndexID;
  THDBSearchRequest request;
  request.KeyCondition = &condition;
  return SearchFromStart(request);
}

void THDBLocalCursor::SetFilterExpression(std::unique_ptr<THDBSearchExpression> expression) {
  FilterExpression = std::move(expression);
  // The generation is bumped, and the plan and bitmap are dropped, because all of them were built
  // for the old filter.
  ++FilterGeneration;
  SearchPlan.Valid = false;
  ClearRecordBitmap();
}

void THDBLocalCursor::ClearFilter() { SetFilterExpression(nullptr); }

void THDBLocalCursor::SetFilterText(const std::string& text, bool caseInsensitive, bool partialCompare) {
  // The old filter is gone before the text is read: a text that does not parse leaves
  // the cursor unfiltered.
  SetFilterExpression(nullptr);
  auto expression = std::make_unique<THDBExpression>(this);
  expression->CaseInsensitive = caseInsensitive;
  expression->PartialCompare = partialCompare;
  expression->ParseFilter(text);
  SetFilterExpression(std::move(expression));
}

namespace {

// A locate value as a constant; a number for a date or time field is a date-time.
std::unique_ptr<THDBExprNodeConst> LocateValue(const THDBExprNodeField& field, const THDBVariant& value) {
  auto c = std::make_unique<THDBExprNodeConst>();
  c->Value.AssignVariant(value);
  // Only numeric values given for fields from btDate through btDateTime are converted; a null
  // value is never converted.
  if (!value.IsNull() && field.BaseType >= btDate && field.BaseType <= btDateTime &&
      IsNumericBaseType(value.ValueType())) {
    THDBValueBuffer stamp;
    ConvertValue(c->Value.Data(), c->Value.Type(), btDateTime, stamp);
    c->Value.SetFixed(btDateTime, stamp.Data(), stamp.Size());
  }
  return c;
}

}  // namespace

bool THDBLocalCursor::LocateRecord(const std::string& fieldNames, const std::vector<THDBVariant>& values,
                                   bool partialCompare, bool caseInsensitive) {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  std::vector<std::string> names;
  // Names are split on ';', trimmed of spaces, with empty parts skipped, and uppercased. For
  // "Name; City;" this gives NAME and CITY. The loop ends once `from` passes the string's end.
  for (std::size_t from = 0; from <= fieldNames.size();) {
    std::size_t to = fieldNames.find(';', from);
    if (to == std::string::npos) to = fieldNames.size();
    std::string name = fieldNames.substr(from, to - from);
    const std::size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
    name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
    if (!name.empty()) names.push_back(platform::AnsiUpperCase(name));
    from = to + 1;
  }
  // Each name needs exactly one value.
  if (names.size() != values.size()) RaiseHDB(Errors::LocateCountMismatch, names.size(), values.size());
  auto expression = std::make_unique<THDBExpression>(this);
  expression->CaseInsensitive = caseInsensitive;
  expression->NullAwareCompare = false;
  std::vector<std::unique_ptr<THDBExprNode>> comparisons;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto field = expression->NewField(names[i]);
    auto value = LocateValue(*field, values[i]);
    const bool text = value->Value.IsText() && !value->Value.IsNull();
    auto comparison = expression->MakeComparison(opEqual, std::move(field), std::move(value), false);
    // Partial matching applies only to non-null text values, and only when MakeComparison returned
    // a comparison node.
    if (partialCompare && text && comparison->Kind() == THDBExprNodeKind::Comparison) {
      comparison->PartialCompare = true;
      static_cast<THDBExprNodeComparison&>(*comparison).PartialSide = 1;
    }
    comparisons.push_back(std::move(comparison));
  }
  // A single comparison becomes the root on its own; several are joined under one AND.
  if (comparisons.size() == 1) {
    expression->SetRoot(std::move(comparisons[0]));
  } else {
    auto all = std::make_unique<THDBExprNodeBoolean>(opAnd);
    for (auto& c : comparisons) all->AddChild(std::move(c));
    expression->SetRoot(std::move(all));
  }
  return Locate(*expression);
}

bool THDBLocalCursor::LocateByValue(const std::string& fieldName, std::uint8_t op, const THDBVariant& value) {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  // Only operators from opEqual through opLessOrEqual are accepted.
  if (op < opEqual || op > opLessOrEqual) RaiseHDB(Errors::UnknownOperator, OperatorText(op));
  auto expression = std::make_unique<THDBExpression>(this);
  expression->NullAwareCompare = false;
  auto field = expression->NewField(platform::AnsiUpperCase(fieldName));
  auto constant = LocateValue(*field, value);
  expression->SetRoot(expression->MakeComparison(op, std::move(field), std::move(constant), false));
  return Locate(*expression);
}

// Searches from the start of the table. On success the found record is read into the current
// buffer and stamped with its ID. On failure the cursor keeps its place.
bool THDBLocalCursor::Locate(THDBSearchExpression& expression) {
  Guard guard(entry_->Data()->Lock());
  if (!CurrentRecord) RaiseHDB(Errors::CursorNilPointer);
  THDBSearchRequest request;
  request.Extra = &expression;
  if (!SearchFromStart(request)) return false;
  if (table_->GetRecord(*this, gmCurrent) == grOK) SetBufferRecordID(CurrentRecord, Position, BookmarkCurrent);
  return true;
}

void THDBLocalCursor::ReadBlobField(std::int32_t fieldNo, const std::uint8_t* record, std::vector<std::uint8_t>& out) {
  if (!table_ || !table_->Blobs() || !record) RaiseHDB(Errors::CursorNilPointer);
  if (fieldNo < 0 || fieldNo >= TableFields.Count()) RaiseHDB(Errors::InvalidFieldNumberGet, fieldNo, TableFields.Count());
  // Cleared first, so a null field gives an empty vector.
  out.clear();
  if (NullBitmap::IsNull(record, fieldNo)) return;
  const std::uint8_t* slot = record + TableFields[fieldNo].MemoryOffset;
  THDBDiskBlobManager* blobs = table_->Blobs();
  // A nonzero handle means the blob manager holds the value in memory; otherwise the value is read
  // through the slot's stored reference.
  if (const std::uint32_t handle = BlobSlotLayout::Handle::Get(slot)) out = blobs->Value(handle);
  else out = blobs->ReadBlob(Session, LoadBlobRef(slot));
}

void THDBLocalCursor::RecordInserted(RecordID id) {
  if (!RecordBitmap.Valid) return;
  // Patched only when the bitmap is ordinal-numbered and exactly one change behind the table
  // (bitmap stamp 41, table 42). Anything else invalidates it.
  if (RecordBitmap.IndexNumbered || RecordBitmap.ChangeStamp != table_->ChangeStamp() - 1 || !CurrentRecord) {
    RecordBitmap.Invalidate();
    return;
  }
  const std::int64_t bit = table_->RecordIDToOrdinal(id);
  if (bit >= RecordBitmap.Bits.Size()) RecordBitmap.Bits.Resize(bit + 1);
  // The bit is set from whether the current buffer, holding the inserted record, passes the
  // filter.
  RecordBitmap.Bits.Set(bit, PassesFilter(CurrentRecord));
  RecordBitmap.ChangeStamp = table_->ChangeStamp();
}

void THDBLocalCursor::RecordDeleted(RecordID id, std::int32_t before, std::int32_t after) {
  if (!RecordBitmap.Valid) return;
  if (RecordBitmap.IndexNumbered) {
    RecordBitmap.Invalidate();
    return;
  }
  const std::int64_t bit = table_->RecordIDToOrdinal(id);
  // An ordinal beyond the bitmap is left alone.
  if (bit < RecordBitmap.Bits.Size()) RecordBitmap.Bits.Set(bit, false);
  // The new stamp is taken only if the bitmap was current just before the delete; otherwise it
  // stays stale.
  if (RecordBitmap.ChangeStamp == before) RecordBitmap.ChangeStamp = after;
}

int THDBLocalCursor::CompareBookmarks(RecordID a, RecordID b) {
  // With an active index, records are ordered by key first. If a cannot be read it sorts first;
  // otherwise, if b cannot be read, b sorts first.
  if (IndexID != -1 && table_) {
    Guard guard(entry_->Data()->Lock());
    std::vector<std::uint8_t> ra(DataSize), rb(DataSize);
    if (!table_->ReadIndexedRecord(Session, a, ra.data())) return -1;
    if (!table_->ReadIndexedRecord(Session, b, rb.data())) return 1;
    THDBBTreeRecordIndex& index = table_->Indexes().ByObjectID(IndexID);
    const int r = index.CompareRecordKeys(ra.data(), rb.data(), index.KeyRef().ColumnCount());
    if (r != 0) return r;
  }
  // Equal keys, or no index, fall back to page number and then slot number.
  if (a.PageNo != b.PageNo) return a.PageNo < b.PageNo ? -1 : 1;
  if (a.SlotNo != b.SlotNo) return a.SlotNo < b.SlotNo ? -1 : 1;
  return 0;
}

// Only the end flags change; Position is left as it was.
void THDBLocalCursor::SetToBegin() {
  AtBOF = true;
  AtEOF = false;
}

void THDBLocalCursor::SetToEnd() {
  AtBOF = false;
  AtEOF = true;
}

// ---- Writes ---------------------------------------------------------------------------

bool THDBLocalCursor::LockForWrite(std::int32_t tries, std::uint32_t pauseMs, bool leaveDatabaseLock) {
  // Inside a transaction the lock kind is tlModified, otherwise tlCommit.
  const std::uint8_t kind = InTransaction() ? tlModified : tlCommit;
  THDBDatabaseLock& lock = entry_->Data()->Lock();
  for (std::int32_t i = 0; i < tries; ++i) {
    {
      Guard guard(lock);
      // Each try is one attempt, made under the database lock.
      if (table_->LockTable(Session, kind, 1, 0)) return true;
    }
    // Pauses come between tries, never after the last: 2 tries give one pause.
    if (i + 1 < tries) {
      // The pause is taken outside the database lock so that other threads of the
      // process can finish what blocks this one.
      if (leaveDatabaseLock) {
        platform::SleepMs(pauseMs);
      } else {
        Guard guard(lock);
        platform::SleepMs(pauseMs);
      }
    }
  }
  return false;
}

void THDBLocalCursor::ReleaseWriteLock() {
  // A tlModified lock taken inside a transaction is not released here.
  if (!InTransaction()) table_->UnlockTable(Session, tlCommit, true);
}

// A commit made while the session holds a record lock (a delete's own commit, or a
// transaction committed during an edit) takes a kind-2 lock on the record's table, so
// that the table cannot be changed as a whole under the locked record. A session holds
// one record lock per table, so once this one goes a kind-2 lock of the session on the
// table is either this cursor's own edit lock, released by its caller, or that commit's,
// which goes here: kept, it would refuse every later edit of the session ("Table is
// locked") and keep other sessions' transactions off the table.
void THDBLocalCursor::ReleaseRecordLock(RecordID id) {
  table_->UnlockRecord(Session, id);
  if (!holdsEditLock_) table_->UnlockTable(Session, tlRecordEdit, true);
}

// Single-user, nothing is locked and LastResult stays wrOK. Otherwise the table and record locks
// taken here stay held until WriteRecord, DiscardRecord or CloseTable.
void THDBLocalCursor::EditRecord() {
  LastResult = wrOK;
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  if (IsTemporary) {
    LastResult = wrTemporaryUpdate;
    return;
  }
  if (!MultiUser()) return;
  Guard guard(entry_->Data()->Lock());
  const std::uint8_t kind = InTransaction() ? tlModified : tlRecordEdit;
  if (!table_->LockTable(Session, kind, EditLockTries, EditLockDelayMs)) {
    LastResult = wrTableLocked;
    return;
  }
  // Only a tlRecordEdit lock is tracked as the cursor's edit lock. A tlModified lock belongs to
  // the transaction.
  holdsEditLock_ = kind == tlRecordEdit;
  if (!table_->LockRecord(Session, Position, RecordLockTries, RecordLockDelayMs)) {
    if (holdsEditLock_) table_->UnlockTable(Session, tlRecordEdit, true);
    holdsEditLock_ = false;
    LastResult = wrRecordLocked;
    return;
  }
  holdsRecordLock_ = true;
  lockedRecord_ = Position;
  // The record as this process last read it must still be what is stored.
  std::vector<std::uint8_t> copy(CurrentRecord, CurrentRecord + FullSize);
  if (table_->GetRecord(*this, gmCurrent) != grOK) {
    LastResult = wrDeletedBeforeUpdate;
  } else if (!table_->Fields().RecordsEqual(copy.data(), CurrentRecord)) {
    LastResult = wrModifiedBeforeUpdate;
  }
  if (LastResult != wrOK) {
    // On a conflict the caller's buffer is restored and both locks are dropped, so the edit ends
    // with nothing held.
    std::memcpy(CurrentRecord, copy.data(), FullSize);
    table_->UnlockRecord(Session, lockedRecord_);
    if (holdsEditLock_) table_->UnlockTable(Session, tlRecordEdit, true);
    holdsRecordLock_ = holdsEditLock_ = false;
  }
}

void THDBLocalCursor::DiscardRecord(bool isInsert) {
  LastResult = wrOK;
  if (!table_) return;
  Guard guard(entry_->Data()->Lock());
  // Writing streams are dropped without being flushed.
  FreeBlobs(true);
  if (CurrentRecord) {
    table_->FreeRecordBlobs(CurrentRecord);
    // A discarded insert also clears its blob fields from the buffer.
    if (isInsert) table_->ClearBlobFields(Session, CurrentRecord);
  }
  // Locks are released only for a discarded edit in multi-user mode. The edit lock is kept inside
  // a transaction.
  if (!isInsert && MultiUser()) {
    if (holdsRecordLock_) ReleaseRecordLock(lockedRecord_);
    if (holdsEditLock_ && !InTransaction()) table_->UnlockTable(Session, tlRecordEdit, true);
    holdsRecordLock_ = holdsEditLock_ = false;
  }
}

void THDBLocalCursor::WriteRecord(bool isInsert) {
  LastResult = wrOK;
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  if (!CurrentRecord) RaiseHDB(Errors::CursorNilPointer);
  const bool multi = MultiUser();
  // The write lock is taken before the database lock, with leaveDatabaseLock true, so the pauses
  // between tries do not hold it.
  if (multi && !LockForWrite(PostLockTries, PostLockPauseMs, true)) {
    LastResult = wrTableLocked;
    return;
  }
  Guard guard(entry_->Data()->Lock());
  auto releaseLocks = [&] {
    if (!multi) return;
    // After a wrErrorText failure the record and edit locks stay held, so the caller can correct
    // the record and post again.
    if (!isInsert && LastResult != wrErrorText) {
      if (holdsRecordLock_) ReleaseRecordLock(lockedRecord_);
      if (holdsEditLock_) table_->UnlockTable(Session, tlRecordEdit, true);
      holdsRecordLock_ = holdsEditLock_ = false;
    }
    ReleaseWriteLock();
  };
  try {
    // Open writing streams are flushed into the buffer before the constraints see it.
    CloseWritingBlobs();
    if (isInsert) {
      table_->RefreshForSession(Session);
      table_->AssignAutoincValues(Session, CurrentRecord);
    }
    if (!IsTemporary) {
      // An insert has no ID of its own to exclude from the uniqueness checks.
      const RecordID self = isInsert ? RecordID{} : BufferRecordID(CurrentRecord);
      table_->CheckConstraints(Session, CurrentRecord, true, true, self, isInsert, OldRecord);
    }
  } catch (const EHDBException& e) {
    LastResult = wrErrorText;
    LastErrorText = e.what();
    if (multi) ReleaseWriteLock();
    return;
  }
  try {
    if (isInsert) {
      if (table_->InsertTableRecord(*this)) {
        SetBufferRecordID(CurrentRecord, Position, BookmarkInserted);
      } else {
        LastResult = wrAddFailed;
        LastErrorText = table_->Records().LastErrorText();
      }
    } else {
      // The ID comes from the buffer, so the record updated is the one the buffer was read from.
      Position = BufferRecordID(CurrentRecord);
      std::vector<std::uint8_t> values(CurrentRecord, CurrentRecord + FullSize);
      if (table_->GetRecord(*this, gmCurrent) != grOK) {
        LastResult = wrDeletedBeforeUpdate;
      } else if (OldRecord && !table_->Fields().RecordsEqual(CurrentRecord, OldRecord)) {
        LastResult = wrModifiedBeforeUpdate;
      }
      // The caller's values are put back in place of the reread record before the update writes
      // them.
      std::memcpy(CurrentRecord, values.data(), FullSize);
      if (LastResult == wrOK && !table_->UpdateTableRecord(*this)) LastResult = wrUpdateFailed;
    }
  } catch (const EHDBException& e) {
    LastResult = wrErrorText;
    LastErrorText = e.what();
  }
  releaseLocks();
}

void THDBLocalCursor::RemoveRecord() {
  LastResult = wrOK;
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  if (!CurrentRecord) RaiseHDB(Errors::CursorNilPointer);
  const bool multi = MultiUser();
  Guard guard(entry_->Data()->Lock());
  bool recordLocked = false;
  // The target is taken from the buffer before any lock, so the same ID is locked, checked and
  // unlocked.
  const RecordID target = BufferRecordID(CurrentRecord);
  if (multi) {
    if (!LockForWrite(EditLockTries, EditLockDelayMs, false)) {
      LastResult = wrTableLocked;
      return;
    }
    if (!table_->LockRecord(Session, target, RecordLockTries, RecordLockDelayMs)) {
      ReleaseWriteLock();
      LastResult = wrRecordLocked;
      return;
    }
    recordLocked = true;
  }
  // A temporary cursor still takes and releases the locks, but deletes nothing.
  if (IsTemporary) {
    LastResult = wrTemporaryDelete;
  } else {
    Position = BufferRecordID(CurrentRecord);
    AtBOF = AtEOF = false;
    std::vector<std::uint8_t> caller(CurrentRecord, CurrentRecord + FullSize);
    try {
      if (table_->GetRecord(*this, gmCurrent) != grOK) {
        LastResult = wrDeletedBeforeDelete;
      } else if (std::memcmp(CurrentRecord, caller.data(), DataSize) != 0) {
        LastResult = wrModifiedBeforeDelete;
      }
      // The caller's buffer is restored on every path, including exceptions.
      std::memcpy(CurrentRecord, caller.data(), FullSize);
      if (LastResult == wrOK && !table_->DeleteTableRecord(*this)) LastResult = wrDeleteFailed;
    } catch (const EHDBException& e) {
      std::memcpy(CurrentRecord, caller.data(), FullSize);
      LastResult = wrErrorText;
      LastErrorText = e.what();
    }
  }
  if (multi) {
    if (recordLocked) ReleaseRecordLock(target);
    ReleaseWriteLock();
  }
}

bool THDBLocalCursor::RecordLockTest() {
  if (!table_) return false;
  if (!MultiUser()) return true;
  Guard guard(entry_->Data()->Lock());
  // Single-user gives true. Otherwise the answer is true unless another session holds a lock on
  // this buffer's record.
  return !table_->IsRecordLockedByOther(Session, BufferRecordID(CurrentRecord));
}

THDBLocalBLOBStream& THDBLocalCursor::OpenBlob(std::int32_t fieldNo, bool forWrite) {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  if (fieldNo < 0 || fieldNo >= TableFields.Count()) RaiseHDB(Errors::InvalidFieldNumberGet, fieldNo, TableFields.Count());
  Guard guard(entry_->Data()->Lock());
  // Only one writing stream per field is allowed; read streams are not limited.
  if (forWrite)
    for (const auto& stream : blobStreams_)
      if (stream->ForWrite() && stream->FieldNo() == fieldNo)
        RaiseHDB(Errors::BlobFieldAlreadyOpened, fieldNo, TableFields[fieldNo].Name);
  // A read in multi-user mode holds tlRead only while the value is loaded, and releases it whether
  // the load throws or not.
  const bool readLock = MultiUser() && !forWrite;
  if (readLock && !table_->LockTable(Session, tlRead, 2250, 40)) RaiseHDB(Errors::TableLockedAtRead);
  std::unique_ptr<THDBLocalBLOBStream> stream;
  try {
    stream = std::make_unique<THDBLocalBLOBStream>(*this, fieldNo, forWrite);
  } catch (...) {
    if (readLock) table_->UnlockTable(Session, tlRead, true);
    throw;
  }
  if (readLock) table_->UnlockTable(Session, tlRead, true);
  blobStreams_.push_back(std::move(stream));
  // The reference stays valid while the stream stays in the list, since the list holds it by
  // unique_ptr.
  return *blobStreams_.back();
}

void THDBLocalCursor::CloseBlob(std::int32_t fieldNo) {
  for (auto& stream : blobStreams_)
    if (stream->FieldNo() == fieldNo) stream->Flush();
  std::erase_if(blobStreams_, [&](const auto& stream) { return stream->FieldNo() == fieldNo; });
}

void THDBLocalCursor::FreeBlobs(bool onlyWriting) {
  // Streams are dropped without flushing, so unflushed writes are lost.
  std::erase_if(blobStreams_, [&](const auto& stream) { return !onlyWriting || stream->ForWrite(); });
}

void THDBLocalCursor::CloseWritingBlobs() {
  for (auto& stream : blobStreams_)
    if (stream->ForWrite()) stream->Flush();
  FreeBlobs(true);
}

std::int64_t THDBLocalCursor::GetLastAutoincValue(std::int32_t fieldNo) {
  if (!table_) RaiseHDB(Errors::CursorNotOpen);
  return table_->LastAutoinc(Session, fieldNo);
}

void THDBLocalCursor::BeginBatchUpdate() {
  // Batch updates apply only outside a transaction. End commits if the table is idle; cancel rolls
  // back and rereads the session's state.
  if (!InTransaction()) BatchUpdate = true;
}

void THDBLocalCursor::EndBatchUpdate() {
  if (InTransaction() || !BatchUpdate) return;
  BatchUpdate = false;
  if (table_) table_->CommitIfIdle(Session, false);
}

void THDBLocalCursor::CancelBatchUpdate() {
  if (InTransaction() || !BatchUpdate) return;
  BatchUpdate = false;
  if (table_) {
    Guard guard(entry_->Data()->Lock());
    table_->RollbackIfIdle(Session, false);
    table_->ReadState(Session);
  }
}

bool THDBLocalCursor::CheckConstraints(bool checkUniqueness) {
  if (!table_ || !CurrentRecord) RaiseHDB(Errors::CursorNilPointer);
  // A buffer without OldRecord is checked as an insert.
  return table_->CheckConstraints(Session, CurrentRecord, checkUniqueness, false, BufferRecordID(CurrentRecord),
                                  !OldRecord, OldRecord);
}

}  // namespace hdb
