/*
 * Keeps one stored table of a disk database and carries out everything done to it: creating,
 * opening, closing, deleting, emptying and renaming it, changing its indexes and field names,
 * stepping cursors, and inserting, updating and deleting records. The first cursor's open builds
 * the field, index, constraint, record and BLOB managers and opens three transacted files (locks,
 * definitions, state); closing the last cursor frees them all. Almost every public method first
 * takes the database lock, and structure changes also hold the TablesLock through TablesLockScope.
 * In multi-user mode each read runs under a table read lock with the state read again. Each record
 * write updates the indexes, writes the state and commits unless a transaction or batch update is
 * open, with WriteUndo rolling back a write that fails half made.
 */
#include "dbengine/tables/disk_table_data.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/internal_file_header.h"
#include "dbengine/storage/table_list_file.h"
#include "dbengine/storage/table_lock_manager.h"
#include "dbengine/storage/table_locks_file.h"
#include "dbengine/storage/transacted_file.h"
#include "dbengine/tables/cursor_state.h"
#include "dbengine/tables/hdb_stream.h"
#include "dbengine/tables/navigation_request.h"
#include "dbengine/tables/table_error_messages.h"
#include "dbengine/tables/table_metadata.h"

namespace hdb {

namespace {

using Guard = THDBLockGuard<THDBDatabaseLock>;

// Holds the database's TablesLock for a structure change. The release of a change
// that went through is reported (20211); on an error path the first error stands.
class TablesLockScope {
 public:
  // The lock is taken in the constructor and held_ starts true, so an exception thrown before
  // Release still unlocks in the destructor.
  explicit TablesLockScope(THDBDiskPageManager& pages) : pages_(pages) { pages_.TablesLock(); }
  TablesLockScope(const TablesLockScope&) = delete;
  TablesLockScope& operator=(const TablesLockScope&) = delete;
  // On an error path an unlock failure is swallowed, so the exception already on its way out is
  // the one the caller sees.
  ~TablesLockScope() {
    if (!held_) return;
    try {
      pages_.TablesUnlock();
    } catch (const EHDBException&) {
    }
  }
  // held_ is cleared before unlocking, so a throwing TablesUnlock reaches the caller and the
  // destructor does not try a second unlock.
  void Release() {
    held_ = false;
    pages_.TablesUnlock();
  }

 private:
  THDBDiskPageManager& pages_;
  bool held_ = true;
};

// A cursor of the table data object's own, for the operations that open the table
// exclusively for a moment.
THDBCursorState PrivateCursor(const THDBCursorState& of, const std::string& tableName) {
  // Only the session and the table name come from the caller's cursor. The copy always asks for an
  // exclusive open, so OpenLocked refuses it while other cursors hold the table open without
  // having opened it exclusively.
  THDBCursorState own;
  own.Session = of.Session;
  own.TableName = tableName;
  own.Exclusive = true;
  return own;
}

// Used with caZlib for the definitions file only; the state file is written uncompressed.
constexpr int DefinitionCompressionLevel = 1;

}  // namespace

THDBDiskTableData::THDBDiskTableData(THDBDiskDatabaseData& database, std::string tableName)
    : database_(database), pages_(*database.PageManager()) {
  tableName_ = std::move(tableName);
}

THDBDiskTableData::~THDBDiskTableData() = default;

THDBPageManager& THDBDiskTableData::IndexPageManager() { return pages_; }

bool THDBDiskTableData::MultiUser() const { return pages_.MultiUser(); }

// Object IDs for the table, its fields, indexes and constraints all come from the database's
// counter, not from the table.
std::int32_t THDBDiskTableData::DrawObjectID() { return database_.NextObjectID(); }

// Builds empty managers in dependency order: the constraint manager refers to the field and index
// managers and points at the constraint definitions. The record and BLOB managers are only reset
// here, since their layout depends on field definitions that CreateRecordManager, ReadDefinitions
// and MakeBlobManager supply later.
void THDBDiskTableData::MakeManagers() {
  // A new record manager starts its change stamp again.
  recordIDLimitKnown_ = false;
  fields_ = std::make_unique<THDBBaseFieldManager>(nullptr);
  indexes_ = std::make_unique<THDBBaseIndexManager>(*this);
  constraintDefs_ = std::make_unique<THDBConstraintDefs>();
  constraints_ = std::make_unique<THDBBaseConstraintManager>(*fields_, *indexes_);
  constraints_->Definitions = constraintDefs_.get();
  locksFile_ = std::make_unique<THDBTableLocksFile>(pages_);
  definitionFile_ = std::make_unique<THDBInternalDBTransactedAccessFile>(pages_, ptTableMetaData);
  stateFile_ = std::make_unique<THDBInternalDBTransactedAccessFile>(pages_, ptTableMostUpdated);
  records_.reset();
  blobs_.reset();
  // -1 stands for no state written or read yet through these managers.
  stateChangeCount_ = -1;
}

// Only a table with BLOB fields gets a BLOB manager; otherwise blobs_ stays null and every use
// below checks it first. root is -1 for a new table, whose index root CreateTable then creates.
void THDBDiskTableData::MakeBlobManager(std::int32_t root) {
  blobs_.reset();
  if (!fields_->HasBlobFields()) return;
  blobs_ = std::make_unique<THDBDiskBlobManager>(pages_, *fields_, tableID_);
  blobs_->SetPageIndexRoot(root);
}

// Hands FreeBlobPages a walker that feeds it every stored record, so the pages reachable from the
// records' BLOB fields can be freed. It does nothing when the table has no BLOB fields.
void THDBDiskTableData::FreeAllBlobs(SessionID session) {
  if (!blobs_) return;
  // The lambdas run inside this call, under its lock, as the analysis cannot see.
  THDBDiskRecordManager& records = *records_;
  blobs_->FreeBlobPages(session, [&](const THDBDiskBlobManager::RecordVisitor& visit) {
    records.ForEachRecord(session, [&](RecordID, const std::uint8_t* record) { visit(record); });
  });
}

// Frees in the reverse order of dependence: the BLOB and record managers before the field manager
// they were built on, and the constraint manager before the definitions and managers it refers to.
// Afterwards the table counts as closed.
void THDBDiskTableData::FreeManagers() {
  blobs_.reset();
  records_.reset();
  constraints_.reset();
  constraintDefs_.reset();
  indexes_.reset();
  fields_.reset();
  locksFile_.reset();
  definitionFile_.reset();
  stateFile_.reset();
  cursors_.clear();
  // NoteCursors follows every change of cursors_ in this file.
  NoteCursors();
  openedExclusively_ = false;
}

// ---- Definitions and state -----------------------------------------------------------

void THDBDiskTableData::CreateRecordManager() {
  // Record sizes come from the field manager, so SetFieldDefs must already have run; a table with
  // no fields raises.
  if (fields_->FieldCount() == 0) RaiseHDB(Errors::CreateTableNoFieldsInManager);
  records_ = std::make_unique<THDBDiskRecordManager>(pages_, *fields_, tableID_);
  records_->Init(fields_->MemoryRecordSize(), fields_->DiskRecordSize(), fields_->FieldCount());
}

// Each field gets a fresh object ID, replacing whatever IDs the caller's definitions held.
void THDBDiskTableData::SetFieldDefs(const THDBFieldDefs& defs) {
  fields_->SetFieldDefs(defs);
  for (int i = 0; i < fields_->FieldDefs().Count(); ++i) fields_->FieldDefs()[i].ObjectID = DrawObjectID();
}

// Temporary indexes are skipped. Each copy gets a fresh ID and RootPageNo -1, meaning no storage
// yet; CreateTable builds them afterwards.
void THDBDiskTableData::SetIndexDefs(const THDBIndexDefs& defs) {
  indexes_->Reset();
  THDBIndexDefs& own = indexes_->Definitions();
  own.Clear();
  for (int i = 0; i < defs.Count(); ++i) {
    if (defs[i].IsTemporary) continue;
    auto copy = defs[i].Clone();
    copy->ObjectID = DrawObjectID();
    static_cast<THDBIndexDef&>(*copy).RootPageNo = -1;
    own.Add(std::move(copy));
  }
}

// Must follow SetIndexDefs, because it derives constraints from indexes_ and resolves references
// against both the field and the index definitions.
void THDBDiskTableData::SetConstraintDefs(const THDBConstraintDefs& defs) {
  constraintDefs_->Assign(defs);
  for (int i = 0; i < constraintDefs_->Count(); ++i) {
    THDBConstraintDef& c = constraintDefs_->Constraint(i);
    c.ObjectID = DrawObjectID();
    c.TableRef = {tableName_, tableID_};
  }
  // A unique or primary index carries its constraint: without one nothing would refuse
  // its duplicates.
  for (int i = 0; i < indexes_->Count(); ++i) DerivedConstraints(indexes_->Definitions()[i]);
  constraintDefs_->GenerateMissingNames(tableName_);
  constraintDefs_->ResolveReferences(fields_->FieldDefs(), indexes_->Definitions());
}

void THDBDiskTableData::DerivedConstraints(const THDBIndexDef& def) {
  // An index that already has a constraint referring to its ID is skipped, so a second call for
  // the same index adds nothing.
  if (!(def.IsUnique || def.IsPrimary) || def.IsTemporary || constraintDefs_->FindByIndex(def.ObjectID) >= 0) return;
  auto c = THDBConstraintDefUnique::FromIndex(def, tableName_);
  c->ObjectID = DrawObjectID();
  c->TableRef.ObjectID = tableID_;
  constraintDefs_->Add(std::move(c));
}

// Saves the field, index and constraint definitions together with the record and BLOB page index
// roots (-1 when the manager is absent). It must run again whenever a definition or a root
// changes, because LoadTable reads all of them from here.
void THDBDiskTableData::WriteDefinitions(SessionID session) {
  TableMetadata meta{&fields_->FieldDefs(), &indexes_->Definitions(), constraintDefs_.get(),
                     records_ ? records_->LoadRoot() : -1, blobs_ ? blobs_->PageIndexRoot() : -1};
  THDBStream stream;
  meta.SaveToStream(stream);
  definitionFile_->WriteFile(session, stream.Bytes().data(), DefinitionCompressionLevel, caZlib,
                             static_cast<std::int32_t>(stream.Size()));
}

// The index manager is reset before loading, because loading fills its definitions anew.
// DefinitionsChanged lets the field manager catch up with the loaded fields. The caller still has
// to call Init on the record manager, which needs the field sizes loaded here.
void THDBDiskTableData::ReadDefinitions(SessionID session) {
  THDBStream stream(definitionFile_->ReadAll(session, MultiUser()));
  indexes_->Reset();
  TableMetadata meta{&fields_->FieldDefs(), &indexes_->Definitions(), constraintDefs_.get()};
  meta.LoadFromStream(stream);
  fields_->DefinitionsChanged();
  constraintDefs_->ResolveReferences(fields_->FieldDefs(), indexes_->Definitions());
  if (!records_) records_ = std::make_unique<THDBDiskRecordManager>(pages_, *fields_, tableID_);
  records_->SaveRoot(meta.RecordPageIndexRoot);
  MakeBlobManager(meta.BlobPageIndexRoot);
}

// The state layout is the field counters, then the change count as int32, then the record count's
// low 32 bits. ReadState reads it back in the same order.
void THDBDiskTableData::WriteState(SessionID session) {
  THDBStream& stream = stateStream_;
  // Written over the bytes of the last state, which mostly has the same length, and
  // cut where the new one ends.
  stream.SetPosition(0);
  fields_->SaveCounters(stream);
  stream.WriteValue<std::int32_t>(records_->ChangeCount);
  // ReadState reads this back unsigned, so counts up to 4294967295 return unchanged.
  stream.WriteValue<std::int32_t>(static_cast<std::int32_t>(records_->RecordCount & 0xFFFFFFFF));
  stream.Truncate();
  stateFile_->WriteFile(session, stream.Bytes().data(), 0, caNone, static_cast<std::int32_t>(stream.Size()));
  // Remembers which change count the state file now holds.
  stateChangeCount_ = records_->ChangeCount;
}

// Takes the database lock itself, so callers outside the locked methods, such as WriteUndo's
// destructor, may call it.
void THDBDiskTableData::ReadState(SessionID session) {
  Guard guard(database_.Lock());
  if (!stateFile_) RaiseHDB(Errors::StateFileNil);
  std::vector<std::uint8_t> bytes = stateFile_->ReadAll(session, MultiUser());
  const std::size_t fieldCount = static_cast<std::size_t>(fields_->FieldCount());
  // The file may hold at most (8 * fieldCount + 8) * 4 bytes; for 3 fields that is 128. A longer
  // file is treated as a damaged header before any of it is parsed.
  if (bytes.size() > (8 * fieldCount + 8) * 4) RaiseHDB(Errors::InvalidTableHeader);
  THDBStream stream(std::move(bytes));
  fields_->LoadCounters(stream);
  // One counter per field: a header of another table's shape is damage.
  if (fields_->AutoincCounters().size() != fieldCount) RaiseHDB(Errors::InvalidTableHeader);
  records_->ChangeCount = stream.ReadValue<std::int32_t>();
  records_->RecordCount = static_cast<std::int64_t>(stream.ReadValue<std::uint32_t>());
  stateChangeCount_ = records_->ChangeCount;
  // In multi-user mode the page cache is told the change count just read for this table.
  if (MultiUser()) pages_.TablePagesCache().CaptureTableVersion(session, tableID_, records_->ChangeCount);
}

// ---- Commit ---------------------------------------------------------------------------

void THDBDiskTableData::CommitIfIdle(SessionID session, bool inTransaction) {
  // Inside a transaction nothing is committed here; the end of the transaction decides.
  if (!inTransaction) database_.Commit(session, false);
}

void THDBDiskTableData::RollbackIfIdle(SessionID session, bool inTransaction) {
  if (!inTransaction) database_.Rollback(session);
}

THDBBufferSizes THDBDiskTableData::GetBufferSizes(const THDBCursorState&) {
  Guard guard(database_.Lock());
  if (!fields_) return {};
  // Gives the memory offset of the first field and the memory record size, or zeros when the table
  // is not open.
  return {fields_->FieldCount() ? fields_->Field(0).MemoryOffset : 0, fields_->MemoryRecordSize()};
}

// ---- Create, open, close ---------------------------------------------------------------

void THDBDiskTableData::CreateTable(THDBCursorState& cursor, const THDBFieldDefs& fields, const THDBIndexDefs& indexes,
                                    const THDBConstraintDefs& constraints) {
  Guard guard(database_.Lock());
  // Both name checks run before the TablesLock is taken: one against this object being open, one
  // against the database's table list.
  if (fields.Count() == 0) RaiseHDB(Errors::CreateTableNoFields);
  if (IsOpen()) RaiseHDB(Errors::TableAlreadyExists, tableName_);
  tableName_ = cursor.TableName;
  if (database_.TableList()->TryFind(tableName_)) RaiseHDB(Errors::TableAlreadyExists, tableName_);
  // The ID is drawn before the managers are built, because the record and BLOB managers take
  // tableID_ at construction.
  tableID_ = DrawObjectID();
  TablesLockScope tablesLock(pages_);
  // Every creation step runs under the system session and is committed once, at the end.
  const SessionID S = SystemSessionID;
  MakeManagers();
  try {
    // The locks file is created with room for MaxSessions sessions.
    locksFile_->Create(database_.MaxSessions);
    definitionFile_->Create(S);
    stateFile_->Create(S);
    SetFieldDefs(fields);
    SetIndexDefs(indexes);
    SetConstraintDefs(constraints);
    CreateRecordManager();
    WriteState(S);
    // The new record page index's root is kept in the record manager, so WriteDefinitions can
    // store it.
    records_->SaveRoot(records_->CreatePageIndex(S));
    MakeBlobManager(-1);
    if (blobs_) blobs_->CreatePageIndexRoot(S);
    for (int i = 0; i < indexes_->Count(); ++i) indexes_->Index(i).Build(S, false);
    // Definitions are written only after the record, BLOB and index storage exist, so the stored
    // roots are the final ones.
    WriteDefinitions(S);
    // The table list keeps the start pages of the three files; LoadTable opens them by these
    // numbers.
    database_.TableList()->Add(tableID_, tableName_, locksFile_->StartPageNo(), stateFile_->StartPageNo(),
                               definitionFile_->StartPageNo());
    database_.Commit(S, false);
  } catch (...) {
    try {
      database_.Rollback(S);
    } catch (const EHDBException&) {
    }
    FreeManagers();
    throw;
  }
  // A created table is left closed; a cursor has to open it with OpenTable.
  FreeManagers();
  tablesLock.Release();
}

void THDBDiskTableData::LoadTable(THDBCursorState& cursor) {
  const SessionID session = cursor.Session;
  // A nonzero Options[1] asks for repair on open.
  repairOnOpen_ = cursor.Options[1] != 0;
  const TableListEntry entry = database_.TableList()->Find(tableName_);
  tableID_ = entry.TableID;
  MakeManagers();
  try {
    locksFile_->Open(entry.LocksStartPageNo);
    definitionFile_->Open(entry.DefinitionStartPageNo);
    stateFile_->Open(entry.StateStartPageNo);
    ReadDefinitions(session);
    // Init needs the field sizes that ReadDefinitions just loaded; the root ReadDefinitions set is
    // stored again after it.
    records_->Init(fields_->MemoryRecordSize(), fields_->DiskRecordSize(), fields_->FieldCount());
    const std::int32_t root = records_->LoadRoot();
    records_->SaveRoot(root);
    if (!repairOnOpen_) {
      // Without repair, a bad state file raises and the open fails.
      ReadState(session);
    } else {
      // With repair, a state that cannot be read or a record count that ValidateCount rejects
      // leads to a rebuild. The page index is rebuilt from the record pages, the definitions are
      // rewritten with its new root, and the state file is reinitialized and rewritten, all
      // committed at once.
      try {
        ReadState(session);
        records_->ValidateCount(session);
      } catch (const EHDBException&) {
        // Repair is refused when one disk record is as large as a page's data area.
        if (records_->DiskRecordSize() >= pages_.PageDataSize())
          RaiseHDB(Errors::CannotRepairLargeTable, "\"" + tableName_ + "\"");
        // Moving the stamp makes everything cached against the old one stale, such as the record
        // ID limit and cursor position caches.
        records_->ChangeCount.MoveStamp();
        records_->RebuildPageIndex(session);
        WriteDefinitions(session);
        stateFile_->ReinitializeFirstPage(session);
        WriteState(session);
        database_.Commit(session, false);
      }
    }
  } catch (...) {
    // On any failure the managers are freed, so the table stays closed and the next open starts
    // over.
    FreeManagers();
    throw;
  }
  // Only the first cursor's open sets this flag; OpenLocked later uses it to decide whether
  // another cursor may open exclusively.
  openedExclusively_ = cursor.Exclusive;
}

void THDBDiskTableData::LockForCursor(THDBCursorState& cursor) {
  const TableLockType kind = cursor.Exclusive ? tlExclusive : tlShared;
  // Exclusive cursors take an exclusive table lock and the others a shared one, retrying with the
  // open delay and tries. The error raised depends on which kind was refused.
  if (!database_.LockManager()->LockTable(cursor.Session, *locksFile_, kind, false,
                                          THDBDatabaseTableLockManager::OpenLockDelayMs,
                                          THDBDatabaseTableLockManager::OpenLockTries)) {
    if (cursor.Exclusive) RaiseHDB(Errors::TableOpenByAnotherUser, tableName_);
    RaiseHDB(Errors::TableLockedAtOpen, tableName_);
  }
  cursor.HoldsTableLock = true;
}

void THDBDiskTableData::OpenLocked(THDBCursorState& cursor) {
  // An exclusive open is refused while other cursors hold a table that was not opened exclusively.
  if (!cursors_.empty() && cursor.Exclusive && !openedExclusively_)
    RaiseHDB(Errors::TableOpenByOtherCursors, tableName_);
  // Only the first cursor loads the table; later cursors share the managers already built.
  if (cursors_.empty()) LoadTable(cursor);
  cursors_.push_back(&cursor);
  NoteCursors();
  LockForCursor(cursor);
}

// The database lock comes before the TablesLock here, as in every structure change in this file.
void THDBDiskTableData::OpenTable(THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  TablesLockScope tablesLock(pages_);
  OpenLocked(cursor);
  tablesLock.Release();
}

void THDBDiskTableData::CloseTable(THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  auto it = std::find(cursors_.begin(), cursors_.end(), &cursor);
  // A cursor that never opened this table is ignored.
  if (it == cursors_.end()) return;
  if (cursor.HoldsTableLock) {
    cursor.HoldsTableLock = false;
    // The lock is released with the same kind LockForCursor took, derived again from
    // cursor.Exclusive.
    database_.LockManager()->UnlockTable(cursor.Session, *locksFile_, cursor.Exclusive ? tlExclusive : tlShared,
                                         false);
  }
  cursors_.erase(it);
  NoteCursors();
  // The last cursor to close frees the managers, so the next open reloads everything from disk.
  if (cursors_.empty()) FreeManagers();
}

// ---- Structure changes ---------------------------------------------------------------

void THDBDiskTableData::DeleteTable(THDBCursorState& cursor, bool force) {
  Guard guard(database_.Lock());
  // An open table is refused unless force is set. With force, every cursor is closed first,
  // iterating over a copy because CloseTable erases from cursors_.
  if (!cursors_.empty() && !force) RaiseHDB(Errors::DeleteTableOpen, tableName_);
  TablesLockScope tablesLock(pages_);
  const SessionID S = SystemSessionID;
  THDBCursorState own = PrivateCursor(cursor, tableName_);
  own.Session = S;
  std::exception_ptr failure;
  try {
    if (force) {
      for (THDBCursorState* other : std::vector<THDBCursorState*>(cursors_)) CloseTable(*other);
    }
    // The private exclusive open loads the managers again, since closing the last cursor freed
    // them or the table was closed already.
    OpenLocked(own);
    for (int i = 0; i < indexes_->Count(); ++i)
      if (indexes_->Definitions()[i].RootPageNo != -1) indexes_->Index(i).Drop(S);
    if (blobs_) {
      // BLOB pages are freed before their page index and before the record storage, because
      // FreeAllBlobs finds them by walking the records.
      FreeAllBlobs(S);
      blobs_->DropPageIndex(S);
    }
    records_->DropStorage(S);
    locksFile_->Delete();
    definitionFile_->Delete(S);
    stateFile_->Delete(S);
  } catch (...) {
    // The first failure is kept so the removal from the list below still happens.
    failure = std::current_exception();
  }
  // The table goes from the list also when a step failed: what is left of it cannot
  // be opened as a table any more.
  own.HoldsTableLock = false;
  cursors_.clear();
  NoteCursors();
  FreeManagers();
  try {
    database_.TableList()->Delete(tableName_);
    // Removal from the list is committed under the system session, whether or not the steps before
    // it failed.
    database_.Commit(S, false);
  } catch (...) {
    // A later error is reported only if no earlier one was kept.
    if (!failure) failure = std::current_exception();
  }
  // On failure the TablesLock is released by the scope's destructor, which swallows an unlock
  // error.
  if (failure) std::rethrow_exception(failure);
  tablesLock.Release();
}

void THDBDiskTableData::EmptyTable(THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  // Only the exclusive open is done under the TablesLock; the emptying itself runs under the
  // database lock alone.
  THDBCursorState own = PrivateCursor(cursor, tableName_);
  {
    TablesLockScope tablesLock(pages_);
    OpenLocked(own);
    tablesLock.Release();
  }
  try {
    const SessionID session = own.Session;
    // Field counters start again from their initial values.
    fields_->InitCounters();
    // The stamp moves before anything is cleared, so position caches and the record ID limit are
    // not trusted across the emptying.
    records_->ChangeCount.MoveStamp();
    for (int i = 0; i < indexes_->Count(); ++i) indexes_->Index(i).Clear(session);
    // BLOB pages are freed before the records are emptied, because FreeAllBlobs walks the records
    // to find them.
    FreeAllBlobs(session);
    records_->EmptyTable(session);
    WriteState(session);
    // Whether to commit follows the caller's cursor; the private cursor carries the same session.
    CommitIfIdle(session, cursor.InTransaction());
  } catch (...) {
    // The private cursor is closed on every path, which frees the managers when no other cursor
    // holds the table.
    CloseTable(own);
    throw;
  }
  CloseTable(own);
}

void THDBDiskTableData::RenameTable(const std::string& newName, THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  TablesLockScope tablesLock(pages_);
  THDBCursorState own = PrivateCursor(cursor, tableName_);
  // Opening and closing a private exclusive cursor serves as a check: it raises while other
  // cursors or sessions hold the table in a way an exclusive open cannot share.
  OpenLocked(own);
  CloseTable(own);
  database_.TableList()->Rename(tableName_, newName);
  database_.Commit(SystemSessionID, false);
  // The new name is taken only after the list change has been committed.
  tableName_ = newName;
  tablesLock.Release();
}

void THDBDiskTableData::RenameField(const std::string& oldName, const std::string& newName) {
  Guard guard(database_.Lock());
  // A closed table has no field definitions to search, so it reports the field as not found.
  if (!IsOpen()) RaiseHDB(Errors::FieldToRenameNotFound, oldName);
  THDBFieldDefs& defs = fields_->FieldDefs();
  const int f = defs.FindByName(oldName);
  if (f < 0) RaiseHDB(Errors::FieldToRenameNotFound, oldName);
  if (defs.FindByName(newName) >= 0) RaiseHDB(Errors::FieldRenameExists, oldName, newName);
  // The old name is kept because index columns are matched against it after the field has been
  // renamed.
  const std::string previous = defs[f].Name;
  defs[f].Name = newName;
  THDBIndexDefs& indexDefs = indexes_->Definitions();
  for (int i = 0; i < indexDefs.Count(); ++i)
    for (THDBIndexColumn& column : indexDefs[i].Columns)
      if (TableNamesMatch(column.Name, previous)) column.Name = newName;
  // Resetting the index manager makes it work from the changed column names.
  indexes_->Reset();
  WriteDefinitions(SystemSessionID);
  database_.Commit(SystemSessionID, false);
}

void THDBDiskTableData::AddIndex(const THDBIndexDef& def, THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  // Indexes of one session live in the temporary page store, which this engine does
  // not have; only stored indexes are made here.
  if (def.IsTemporary) RaiseHDB(Errors::TemporaryIndexNotSupported, def.Name);
  const SessionID session = cursor.Session;
  // The copy gets a fresh ID and RootPageNo -1 until Build gives it storage.
  auto copy = def.Clone();
  copy->ObjectID = DrawObjectID();
  auto& added = static_cast<THDBIndexDef&>(*copy);
  added.RootPageNo = -1;
  indexes_->Definitions().Add(std::move(copy));
  const int at = indexes_->Count() - 1;
  // Moving the stamp makes cached positions and leaf copies stale, since the set of indexes
  // changes.
  if (records_) records_->ChangeCount.MoveStamp();
  try {
    // If building fails, the definition is removed again, so no definition without storage stays
    // behind.
    indexes_->Index(at).Build(session, true);
  } catch (...) {
    indexes_->Remove(at);
    throw;
  }
  // A unique or primary index gains its constraint before the definitions are written.
  DerivedConstraints(added);
  constraintDefs_->ResolveReferences(fields_->FieldDefs(), indexes_->Definitions());
  WriteDefinitions(session);
  CommitIfIdle(session, cursor.InTransaction());
}

void THDBDiskTableData::DeleteIndex(ObjectID indexID, THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  // The index is looked up by object ID, not by its position.
  const int at = indexes_->PositionOf(indexID);
  if (at < 0) RaiseHDB(Errors::IndexNotFound);
  const SessionID session = cursor.Session;
  // A constraint that refers to the index is deleted with it.
  const int constraint = constraintDefs_->FindByIndex(indexID);
  if (constraint >= 0) constraintDefs_->Delete(constraint);
  if (records_) records_->ChangeCount.MoveStamp();
  // Only an index that has storage is dropped before its definition is removed.
  if (indexes_->Definitions()[at].RootPageNo != -1) indexes_->Index(at).Drop(session);
  indexes_->Remove(at);
  WriteDefinitions(session);
  CommitIfIdle(session, cursor.InTransaction());
}

// ---- Record numbers --------------------------------------------------------------------

std::int64_t THDBDiskTableData::RecordIDLimit(SessionID session) {
  // The result is cached and computed again only after the change stamp moves. It is one past the
  // largest ordinal the record pages can hold: with the last page 4 and 50 records per page, (4 +
  // 1) * 50 = 250. An empty table, whose LastPageNo is -1, gives 1.
  Guard guard(database_.Lock());
  const std::int32_t stamp = records_->ChangeCount.Stamp();
  if (recordIDLimitKnown_ && recordIDLimitStamp_ == stamp) return recordIDLimit_;
  const std::int32_t last = records_->LastPageNo(session);
  recordIDLimit_ = last == -1 ? 1 : (static_cast<std::int64_t>(last) + 1) * records_->RecordsPerPage();
  recordIDLimitStamp_ = stamp;
  recordIDLimitKnown_ = true;
  return recordIDLimit_;
}

// Runs without the database lock. With 50 records per page, page 3 slot 7 gives 3 * 50 + 7 = 157.
std::int64_t THDBDiskTableData::RecordIDToOrdinal(RecordID id) NO_THREAD_SAFETY_ANALYSIS {
  return static_cast<std::int64_t>(id.PageNo) * records_->RecordsPerPage() + id.SlotNo;
}

// The inverse of RecordIDToOrdinal: with 50 records per page, 157 gives page 3 slot 7.
RecordID THDBDiskTableData::OrdinalToRecordID(std::int64_t n) NO_THREAD_SAFETY_ANALYSIS {
  const std::int32_t perPage = records_->RecordsPerPage();
  return {static_cast<std::int32_t>(n / perPage), static_cast<std::uint16_t>(n % perPage)};
}

// ---- BLOB fields -------------------------------------------------------------------------

void THDBDiskTableData::FreeRecordBlobs(std::uint8_t* record) {
  Guard guard(database_.Lock());
  // Does nothing for a null record or a table without BLOB fields.
  if (blobs_ && record) blobs_->PrepareBlobFields(record);
}

void THDBDiskTableData::ClearBlobFields(SessionID session, const std::uint8_t* record) {
  Guard guard(database_.Lock());
  if (blobs_ && record) blobs_->ClearBlobFields(session, record);
}

// ---- Reading ---------------------------------------------------------------------------

void THDBDiskTableData::BeginRead(SessionID session, const THDBErrorDef& failure) {
  // In single-user mode there is no read lock and no state to read again.
  if (!MultiUser()) return;
  if (!database_.LockManager()->LockTable(session, *locksFile_, tlRead, false,
                                          THDBDatabaseTableLockManager::ReadLockDelayMs,
                                          THDBDatabaseTableLockManager::ReadLockTries))
    RaiseHDB(failure);
  try {
    // The state is read again under the read lock to see other processes' changes. If that fails,
    // the lock is released before the error propagates.
    ReadState(session);
  } catch (...) {
    database_.LockManager()->UnlockTable(session, *locksFile_, tlRead, false);
    throw;
  }
  // The table is pushed on the session's page cache only once the lock and the state are in place;
  // EndRead pops it before unlocking.
  pages_.TablePagesCache().PushTable(session, tableID_);
}

void THDBDiskTableData::EndRead(SessionID session) {
  if (!MultiUser()) return;
  pages_.TablePagesCache().PopTable(session);
  database_.LockManager()->UnlockTable(session, *locksFile_, tlRead, false);
}

// The multi-user bracket of one reading operation, ended on every path.
class THDBDiskTableData::ReadBracket {
 public:
  ReadBracket(THDBDiskTableData& table, SessionID session, const THDBErrorDef& failure)
      : table_(table), session_(session) {
    table_.BeginRead(session, failure);
  }
  ReadBracket(const ReadBracket&) = delete;
  ReadBracket& operator=(const ReadBracket&) = delete;
  // An EndRead error is swallowed, so it cannot replace an error already leaving the reading
  // operation.
  ~ReadBracket() {
    try {
      table_.EndRead(session_);
    } catch (const EHDBException&) {
    }
  }

 private:
  THDBDiskTableData& table_;
  SessionID session_;
};

inline THDBStepResult THDBDiskTableData::StepAs(THDBCursorState& cursor, std::uint8_t mode, THDBStepMode how) {
  Guard guard(database_.Lock());
  const SessionID session = cursor.Session;
  // A step may leave the record unread while nothing but this cursor can change the table
  // before the caller reads the rest: no other process (single-user) and no other cursor
  // (whose change would also hide from the caller's later edit what changed since).
  const bool keyOnly = how.KeyOnly && mode != gmCurrent && cursors_.size() == 1 && !MultiUser();
  if (keyOnly) {
    // A zero mask means the copy could not serve this step, and the full step below runs.
    if (const std::uint64_t fields = StepInLeafCopy(cursor, mode == gmNext, records_->ChangeCount.Stamp(), 0))
      return {grOK, fields};
  }
  // A read lock that cannot be had is a failed step, not an error.
  std::optional<ReadBracket> bracket;
  try {
    // The bracket is optional so that a failure to take the read lock can be caught here and told
    // apart from other errors.
    bracket.emplace(*this, session, Errors::TableLockedAtRead);
  } catch (const EHDBException& e) {
    if (e.NativeError() == Errors::TableLockedAtRead.Code) return {grError, 0};
    throw;
  }
  // Checked after the state has been read again, so an empty table reports EOF with the current
  // count.
  if (records_->RecordCount == 0) return {grEOF, 0};
  THDBNavigationRequest request;
  request.Mode = mode;
  request.IndexNo = cursor.IndexID;
  request.ID = cursor.Position;
  request.Record = cursor.CurrentRecord;
  request.BeforeFirst = cursor.AtBOF;
  request.AfterLast = cursor.AtEOF;
  if (!request.Record) RaiseHDB(Errors::IndexInvalidParams);
  // gmCurrent, or a cursor with no index (IndexID -1), is served by the record manager in storage
  // order.
  if (mode == gmCurrent || cursor.IndexID == -1) {
    records_->StepRecord(session, request);
  } else {
    THDBBTreeRecordIndex& index = indexes_->ByObjectID(cursor.IndexID);
    // True only when the step starts from a positioned record, not from before the first or after
    // the last.
    const bool fromRecord = !request.BeforeFirst && !request.AfterLast;
    request.KeyOnly = keyOnly;
    request.PastColumns = how.PastColumns;
    index.IndexStep(session, request, records_->ChangeCount.Stamp(), cursor.PositionCache);
    // The record to step from is gone (another cursor deleted it): go on from where
    // its key would stand.
    if (request.Result == grError && fromRecord) index.IndexStepNear(session, request, records_->ChangeCount.Stamp(),
                                                                     cursor.PositionCache);
  }
  // The cursor takes over position and end flags from the request whatever the result.
  cursor.Position = request.ID;
  cursor.AtBOF = request.BeforeFirst;
  cursor.AtEOF = request.AfterLast;
  // The second value is the key-field mask only for a successful key-only step, else 0.
  return {request.Result, request.KeyOnlyDone && request.Result == grOK ? request.KeyOnlyFields : 0};
}

std::uint8_t THDBDiskTableData::GetRecord(THDBCursorState& cursor, std::uint8_t mode) {
  // Steps with the default mode and returns only the result code.
  return StepAs(cursor, mode, THDBStepMode{}).Result;
}

THDBStepResult THDBDiskTableData::Step(THDBCursorState& cursor, std::uint8_t mode, THDBStepMode how) {
  return StepAs(cursor, mode, how);
}

std::uint64_t THDBDiskTableData::StepInCopy(THDBCursorState& cursor, bool forward, std::int32_t pastColumns) {
  // No other cursor (whose change would also hide from the caller's later edit what
  // changed since the step) and no other process (single-user). While the caller's
  // cursor has the table open its record manager and the multi-user flag stay as they
  // are; a change another thread makes meanwhile moves the stamp, and a step that still
  // saw the old one is a step taken before that change.
  if (cursorCount_.load(std::memory_order_acquire) != 1 || MultiUser()) return 0;
  // The stamp is read without the database lock.
  return StepInLeafCopy(cursor, forward, StampWithoutLock(), pastColumns);
}

inline std::uint64_t THDBDiskTableData::StepInLeafCopy(THDBCursorState& cursor, bool forward,
                                                       std::int32_t changeStamp, std::int32_t pastColumns) {
  // Inside a copy of the leaf known to be in order and to hold its records' values, at
  // the stamp it was made at, there is nothing else to read or to check.
  THDBIndexPositionCache& cache = cursor.PositionCache;
  const THDBLeafCopy& copy = cache.Leaf;
  // Any failed condition returns 0, meaning the caller must step the ordinary way.
  if (!copy.Ordered || !copy.Accurate || copy.KeyFields.Mask == 0 || !cursor.CurrentRecord || cursor.IndexID == -1 ||
      cursor.AtBOF || cursor.AtEOF || !cache.Holds(cursor.IndexID, cursor.Position, changeStamp) ||
      cache.Path.IsEmpty())
    return 0;
  THDBKeyPath::Level& at = cache.Path.Leaf();
  if (!copy.HoldsLevel(cursor.IndexID, at, changeStamp)) return 0;
  std::int32_t next = forward ? at.EntryNo + 1 : at.EntryNo - 1;
  // Only a neighbour in the same leaf is served: stepping back from entry 0 gives -1 and returns
  // 0.
  if (next < 0 || next >= at.EntryCount) return 0;
  if (pastColumns > 0 && static_cast<std::size_t>(pastColumns) <= copy.KeyFields.Columns.size()) {
    // The copy is in order, so the entries that share the leading columns follow one
    // another: the slots (NULL flag and value) of those columns are compared as bytes.
    const std::uint8_t* from = copy.Entry(at.EntryNo);
    auto same = [&](const std::uint8_t* entry) {
      for (std::int32_t c = 0; c < pastColumns; ++c) {
        const THDBKeyFields::Column& k = copy.KeyFields.Columns[static_cast<std::size_t>(c)];
        // Each column compares KeyOffset..KeyOffset+Size, that is Size + 1 bytes, covering the
        // NULL flag and the value.
        if (std::memcmp(from + k.KeyOffset, entry + k.KeyOffset, static_cast<std::size_t>(k.Size) + 1) != 0)
          return false;
      }
      return true;
    };
    while (same(copy.Entry(next))) {
      const std::int32_t after = forward ? next + 1 : next - 1;
      // At the leaf's edge the loop stops on the last entry in the direction of travel.
      if (after < 0 || after >= at.EntryCount) break;
      next = after;
    }
  }
  const std::uint8_t* to = copy.Entry(next);
  // The record ID is stored right after the key bytes of each entry.
  const RecordID id = LoadRecordID(to + copy.KeySize);
  // Only the key fields of the cursor's record are filled; the returned mask tells which.
  copy.KeyFields.FillRecord(to, cursor.CurrentRecord);
  at.EntryNo = next;
  // The cache keeps the updated path at the same stamp, so the next step can again be served from
  // the copy.
  cache.Store(cursor.IndexID, id, changeStamp, cache.Path);
  cursor.Position = id;
  cursor.AtBOF = cursor.AtEOF = false;
  return copy.KeyFields.Mask;
}

bool THDBDiskTableData::ReadIndexedRecord(SessionID session, RecordID id,
                                          std::uint8_t* memoryRecord) NO_THREAD_SAFETY_ANALYSIS {
  // Reads without the database lock.
  return records_->ReadRecord(session, id, memoryRecord);
}

void THDBDiskTableData::ForEachRecord(SessionID session,
                                      const std::function<void(RecordID, const std::uint8_t*)>& visit) {
  Guard guard(database_.Lock());
  records_->ForEachRecord(session, visit);
}

void THDBDiskTableData::SalvageRecords(SessionID session,
                                       const std::function<void(RecordID, const std::uint8_t*)>& visit,
                                       std::vector<std::int32_t>& unreadable, std::vector<RecordID>& cut) {
  Guard guard(database_.Lock());
  // The unreadable and cut lists are filled by the record manager.
  records_->SalvageRecords(session, visit, unreadable, cut);
}

std::int64_t THDBDiskTableData::GetRecordCount(THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  if (!records_) return 0;
  // In single-user mode the count held in memory is current; multi-user mode reads the state again
  // under a read lock.
  if (!MultiUser()) return records_->RecordCount;
  const SessionID session = cursor.Session;
  if (!database_.LockManager()->LockTable(session, *locksFile_, tlRead, false,
                                          THDBDatabaseTableLockManager::ReadLockDelayMs,
                                          THDBDatabaseTableLockManager::ReadLockTries))
    RaiseHDB(Errors::TableLockedAtCount);
  std::int64_t count;
  try {
    ReadState(session);
    count = records_->RecordCount;
  } catch (...) {
    database_.LockManager()->UnlockTable(session, *locksFile_, tlRead, false);
    throw;
  }
  // The read lock is released on the success path here and on the failure path above.
  database_.LockManager()->UnlockTable(session, *locksFile_, tlRead, false);
  return count;
}

void THDBDiskTableData::SetRecNo(THDBCursorState& cursor, std::int64_t n) {
  Guard guard(database_.Lock());
  const SessionID session = cursor.Session;
  ReadBracket bracket(*this, session, Errors::TableLockedAtSetRecNo);
  const std::int64_t count = records_->RecordCount;
  // On an empty table the cursor is left where it was.
  if (count == 0) return;
  // n is clamped to 1..count: with 120 records, 0 gives 1 and 500 gives 120.
  n = std::clamp<std::int64_t>(n, 1, count);
  cursor.AtBOF = cursor.AtEOF = false;
  // Without an index the number counts in storage order; with one, it is the rank in the index's
  // order.
  cursor.Position = cursor.IndexID == -1 ? records_->GetRecordByNumber(session, n)
                                         : indexes_->ByObjectID(cursor.IndexID).RecordAtRank(session, n);
}

std::int64_t THDBDiskTableData::GetRecNo(THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  const SessionID session = cursor.Session;
  ReadBracket bracket(*this, session, Errors::TableLockedAtGetRecNo);
  // -1 is returned off either end, on an empty table, or when the position's slot holds no record.
  if (cursor.AtBOF || cursor.AtEOF || records_->RecordCount == 0) return -1;
  // The stored record is read because the index rank is found from its key values.
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(fields_->MemoryRecordSize()));
  if (!records_->ReadRecord(session, cursor.Position, stored.data())) return -1;
  if (cursor.IndexID == -1) return records_->GetRecordNumber(session, cursor.Position);
  return indexes_->ByObjectID(cursor.IndexID).RankOf(session, cursor.Position, stored.data());
}

void THDBDiskTableData::SetNaturalRecNo(THDBCursorState& cursor, std::int64_t n) {
  Guard guard(database_.Lock());
  ReadBracket bracket(*this, cursor.Session, Errors::TableLockedAtSetNaturalRecNo);
  // No clamping here: n goes to the record manager as it stands.
  cursor.Position = records_->GetRecordByNumber(cursor.Session, n);
  cursor.AtBOF = cursor.AtEOF = false;
}

std::int64_t THDBDiskTableData::GetNaturalRecNo(THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  ReadBracket bracket(*this, cursor.Session, Errors::TableLockedAtGetNaturalRecNo);
  return records_->GetRecordNumber(cursor.Session, cursor.Position);
}

std::int64_t THDBDiskTableData::LastAutoinc(SessionID session, std::int32_t fieldNo) {
  Guard guard(database_.Lock());
  return fields_->LastAutoinc(session, fieldNo, true);
}

void THDBDiskTableData::RefreshForSession(SessionID session) {
  Guard guard(database_.Lock());
  // Only multi-user mode with an open table reads the state again.
  if (MultiUser() && records_) ReadState(session);
}

// ---- Writing ---------------------------------------------------------------------------

void THDBDiskTableData::CheckRecordBuffer(const std::uint8_t* record, const THDBErrorDef& missing) const {
  if (!record) RaiseHDB(missing);
}

bool THDBDiskTableData::LockTable(SessionID session, std::uint8_t kind, std::int32_t tries, std::uint32_t delayMs) {
  Guard guard(database_.Lock());
  // The lock manager takes the delay before the number of tries, the reverse of this method's
  // order.
  return database_.LockManager()->LockTable(session, *locksFile_, static_cast<TableLockType>(kind), false, delayMs,
                                            tries);
}

bool THDBDiskTableData::UnlockTable(SessionID session, std::uint8_t kind, bool flag) {
  Guard guard(database_.Lock());
  return database_.LockManager()->UnlockTable(session, *locksFile_, static_cast<TableLockType>(kind), flag);
}

bool THDBDiskTableData::LockRecord(SessionID session, RecordID id, std::int32_t tries, std::uint32_t delayMs) {
  Guard guard(database_.Lock());
  return database_.LockManager()->LockRecord(session, *locksFile_, id, delayMs, tries);
}

bool THDBDiskTableData::UnlockRecord(SessionID session, RecordID id) {
  Guard guard(database_.Lock());
  return database_.LockManager()->UnlockRecord(session, *locksFile_, id);
}

bool THDBDiskTableData::IsRecordLockedByOther(SessionID session, RecordID id) {
  Guard guard(database_.Lock());
  return database_.LockManager()->IsRecordLockedByOther(session, *locksFile_, id);
}

bool THDBDiskTableData::CheckConstraints(SessionID session, const std::uint8_t* record, bool checkUniqueness,
                                         bool raise, RecordID id, bool isInsert, const std::uint8_t* oldRecord) {
  Guard guard(database_.Lock());
  // The current record count goes to the constraint check along with the record.
  return constraints_->CheckConstraints(session, record, checkUniqueness, raise, id, isInsert, oldRecord,
                                        records_->RecordCount);
}

void THDBDiskTableData::AssignAutoincValues(SessionID session, std::uint8_t* record) {
  Guard guard(database_.Lock());
  fields_->AssignAutoincValues(session, record);
}

// The undo of a record write that fails half made. Outside a transaction and a batch
// update nothing else is pending for the session: unless the write reaches Done (it has
// committed), leaving the scope rolls the session back and reads the counters again from
// the state file, so that neither the half-made change nor counters ahead of the file
// stay. Inside either, whoever ends the transaction or the batch decides. A failure of
// the rollback gives way to the error on its way out.
class THDBDiskTableData::WriteUndo {
 public:
  WriteUndo(THDBDiskTableData& table, const THDBCursorState& cursor) : table_(table), cursor_(cursor) {}
  WriteUndo(const WriteUndo&) = delete;
  WriteUndo& operator=(const WriteUndo&) = delete;
  ~WriteUndo() {
    // Inside a transaction or a batch update nothing is undone here.
    if (done_ || cursor_.InTransaction() || cursor_.BatchUpdate) return;
    try {
      table_.database_.Rollback(cursor_.Session);
      table_.ReadState(cursor_.Session);
    } catch (...) {
    }
  }
  void Done() { done_ = true; }

 private:
  THDBDiskTableData& table_;
  const THDBCursorState& cursor_;
  bool done_ = false;
};

bool THDBDiskTableData::InsertTableRecord(THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  if (!records_) RaiseHDB(Errors::InsertNoRecordManager);
  CheckRecordBuffer(cursor.CurrentRecord, Errors::InsertNoRecordBuffer);
  const SessionID session = cursor.Session;
  RecordID id;
  // BLOB fields are written before the record, so the record stored carries their references;
  // nullptr means there is no old record.
  if (blobs_) blobs_->WriteBlobFields(session, cursor.CurrentRecord, nullptr);
  if (!records_->AddRecord(session, cursor.CurrentRecord, id)) {
    // BLOB values stored for the record must not reach the file without it.
    if (blobs_ && !cursor.InTransaction() && !cursor.BatchUpdate) {
      database_.Rollback(session);
      ReadState(session);
    }
    return false;
  }
  {
    // From here on a failure rolls the session back through WriteUndo.
    WriteUndo undo(*this, cursor);
    for (int i = 0; i < indexes_->Count(); ++i) {
      indexes_->Index(i).AddRecordKey({session, id, cursor.CurrentRecord, nullptr});
      // Each record write bumps ChangeMark on every index.
      ++indexes_->Definitions()[i].ChangeMark;
    }
    // The state is written after the indexes, so it carries the change count and record count as
    // the add left them.
    WriteState(session);
    // In a batch update the commit is left to whoever ends the batch.
    if (!cursor.BatchUpdate) CommitIfIdle(session, cursor.InTransaction());
    undo.Done();
  }
  cursor.Position = id;
  cursor.AtBOF = cursor.AtEOF = false;
  cursor.RecordInserted(id);
  return true;
}

bool THDBDiskTableData::UpdateTableRecord(THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  if (!records_) RaiseHDB(Errors::UpdateNoRecordManager);
  CheckRecordBuffer(cursor.CurrentRecord, Errors::UpdateNoRecordBuffer);
  const SessionID session = cursor.Session;
  // Another process may have changed the counters and counts, so the state is read before this
  // write rewrites it.
  if (MultiUser()) ReadState(session);
  const RecordID id = cursor.Position;
  // The keys to take out are those of the record as it is stored; a slot that holds
  // no record is reported before any index is touched.
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(fields_->MemoryRecordSize()));
  if (!records_->ReadRecord(session, id, stored.data())) return false;
  {
    WriteUndo undo(*this, cursor);
    for (int i = 0; i < indexes_->Count(); ++i)
      indexes_->Index(i).ChangeRecordKey({session, id, cursor.CurrentRecord, stored.data()}, true);
    // The stored record goes along as the old one, so the BLOB manager sees the previous field
    // values.
    if (blobs_) blobs_->WriteBlobFields(session, cursor.CurrentRecord, stored.data());
    // Raising inside the WriteUndo scope rolls back the index and BLOB changes already made.
    if (!records_->ReplaceRecord(session, cursor.CurrentRecord, id)) RaiseHDB(Errors::RecordNotFoundCurrent, id.PageNo, 0);
    for (int i = 0; i < indexes_->Count(); ++i) {
      indexes_->Index(i).ChangeRecordKey({session, id, cursor.CurrentRecord, stored.data()}, false);
      ++indexes_->Definitions()[i].ChangeMark;
    }
    WriteState(session);
    if (!cursor.BatchUpdate) CommitIfIdle(session, cursor.InTransaction());
    undo.Done();
  }
  cursor.RecordUpdated(id);
  return true;
}

bool THDBDiskTableData::DeleteTableRecord(THDBCursorState& cursor) {
  Guard guard(database_.Lock());
  if (!records_) RaiseHDB(Errors::DeleteNoRecordManager);
  const SessionID session = cursor.Session;
  if (MultiUser()) ReadState(session);
  const RecordID id = cursor.Position;
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(fields_->MemoryRecordSize()));
  // Off either end, or when the slot holds no record, nothing is deleted and false is returned.
  if (cursor.AtBOF || cursor.AtEOF || !records_->ReadRecord(session, id, stored.data())) return false;

  // Where the cursor stands afterwards: the following record in its order, else the
  // preceding one, else before the first.
  std::vector<std::uint8_t> look(stored.size());
  std::uint8_t* callerRecord = cursor.CurrentRecord;
  const bool bof = cursor.AtBOF, eof = cursor.AtEOF;
  std::int32_t neighbourFound = 0;
  RecordID neighbour;
  // The neighbour is found with ordinary steps, next first and then prior, on a scratch copy of
  // the stored record, so the caller's buffer is not overwritten. The cursor is restored
  // afterwards.
  for (std::uint8_t mode : {gmNext, gmPrior}) {
    std::memcpy(look.data(), stored.data(), stored.size());
    cursor.CurrentRecord = look.data();
    cursor.Position = id;
    cursor.AtBOF = bof;
    cursor.AtEOF = eof;
    if (GetRecord(cursor, mode) == grOK) {
      neighbour = cursor.Position;
      neighbourFound = 1;
      break;
    }
  }
  cursor.CurrentRecord = callerRecord;
  cursor.Position = id;
  cursor.AtBOF = bof;
  cursor.AtEOF = eof;

  // The stamps before and after the change let the cursor tell which cached positions the delete
  // made stale.
  const std::int32_t changesBefore = records_->ChangeCount.Stamp();
  {
    WriteUndo undo(*this, cursor);
    // BLOB fields are cleared and index keys removed using the stored record, before the record
    // itself goes.
    if (blobs_) blobs_->ClearBlobFields(session, stored.data());
    for (int i = 0; i < indexes_->Count(); ++i) {
      indexes_->Index(i).RemoveRecordKey({session, id, stored.data(), nullptr});
      ++indexes_->Definitions()[i].ChangeMark;
    }
    if (!records_->RemoveRecord(session, id)) RaiseHDB(Errors::RecordNotFoundCurrent, id.PageNo, 0);
    WriteState(session);
    if (!cursor.BatchUpdate) CommitIfIdle(session, cursor.InTransaction());
    undo.Done();
  }
  cursor.RecordDeleted(id, changesBefore, records_->ChangeCount.Stamp());
  // With no neighbour in either direction the table is left empty, and the cursor stands before
  // the first record.
  if (!neighbourFound) {
    cursor.AtBOF = true;
    cursor.AtEOF = false;
  } else {
    cursor.AtBOF = cursor.AtEOF = false;
    cursor.Position = neighbour;
  }
  // The position cache is dropped because the delete changed the index leaves it copied.
  cursor.PositionCache.Invalidate();
  return true;
}

// ---- Checks ----------------------------------------------------------------------------

std::vector<std::string> THDBDiskTableData::CheckTable(SessionID session) {
  Guard guard(database_.Lock());
  std::vector<std::string> problems;
  // Each check runs on its own: an HDB error becomes a line "what: message" and the next check
  // runs; other exceptions propagate.
  auto note = [&](const std::string& what, const std::function<void()>& check) {
    try {
      check();
    } catch (const EHDBException& e) {
      problems.push_back(what + ": " + e.what());
    }
  };
  THDBDiskRecordManager& records = *records_;  // the notes run under this call's lock
  THDBBTreeRecordPageIndex& pageIndex = records.PageIndex();
  note("record page index", [&] { pageIndex.CheckIntegrity(session); });
  note("record count", [&] { records.ValidateCount(session); });
  note("record pages", [&] {
    // All page numbers and counts are collected from the page index before any record page is
    // read.
    std::vector<std::pair<std::int32_t, std::int32_t>> listed;
    for (bool more = pageIndex.First(session); more; more = pageIndex.Next(session))
      listed.emplace_back(pageIndex.ReadPageNo(session), pageIndex.ReadCount(session));
    for (const auto& [pageNo, count] : listed) {
      THDBPinnedPage page(pages_, pages_.GetPage(session, pageNo, false, AnyPageType));
      // Every listed page must be a record page owned by this table; a page that is not gets no
      // slot count.
      if (page->PageType() != ptTableRecord || page->OwnerTableID() != tableID_) {
        problems.push_back(Format("record page %d: not a record page of the table (type %d, owner %d)", pageNo,
                                  page->PageType(), page->OwnerTableID()));
        continue;
      }
      const std::uint8_t* bitmap = page->Buffer() + PageHeaderLayout::Size;
      std::int32_t occupied = 0;
      // The occupancy bitmap follows the page header with one bit per slot, lowest bit first: slot
      // 10 is bit 2 of byte 1.
      for (std::int32_t s = 0; s < records.RecordsPerPage(); ++s) occupied += (bitmap[s >> 3] >> (s & 7)) & 1;
      if (occupied != count)
        problems.push_back(Format("record page %d: %d records, the page index says %d", pageNo, occupied, count));
    }
  });
  for (int i = 0; i < indexes_->Count(); ++i) {
    const std::string name = "index " + indexes_->Definitions()[i].Name;
    THDBBTreeRecordIndex& index = indexes_->Index(i);
    bool sound = true;
    // A failed integrity check marks the index as unsound, and the entry checks below are skipped
    // for it.
    note(name, [&] {
      try {
        index.CheckIntegrity(session);
      } catch (...) {
        sound = false;
        throw;
      }
    });
    if (!sound) continue;
    note(name, [&] {
      const std::int64_t entries = index.EntryCount(session);
      // The entry count must equal the record count.
      if (entries != records.RecordCount)
        problems.push_back(Format("%s: %d entries for %d records", name, entries, records.RecordCount));
      std::int64_t missing = 0;
      THDBKeyPath path;
      records.ForEachRecord(session, [&](RecordID id, const std::uint8_t* record) {
        // Every record is looked up in the index by its ID and key; each one not found is counted
        // as missing.
        if (!index.FindEntry(session, id, path, record)) ++missing;
      });
      if (missing) problems.push_back(Format("%s: %d records have no entry with their key", name, missing));
    });
  }
  return problems;
}

}  // namespace hdb
