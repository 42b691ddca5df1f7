// THDBDiskTableData, the table data object of a table in a database file. It opens and
// closes the table (its definition, state and locks files, the table lock of each
// cursor), creates, empties, renames and deletes tables, and carries out inserts,
// updates and deletes: constraints are the cursor's to check, then the record store,
// every index and the state file change in a fixed order, and the session's pages are
// committed unless it is in a transaction or a batch update.
//
// It owns the field, index, constraint and record managers and the three file objects
// while a cursor has the table open; it refers to the database object, which owns it.
// Every operation takes the database object's in-process lock (re-entrant), but for a
// walk's step inside the cursor's own leaf copy (StepInCopy); structure changes also
// take the database's TablesLock and run as the system session.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/platform/thread_annotations.h"
#include "dbengine/storage/disk_database.h"
#include "dbengine/tables/blob_manager.h"
#include "dbengine/tables/constraint_defs.h"
#include "dbengine/tables/constraint_manager.h"
#include "dbengine/tables/field_manager.h"
#include "dbengine/tables/hdb_stream.h"
#include "dbengine/tables/index_manager.h"
#include "dbengine/tables/indexed_table.h"
#include "dbengine/tables/record_manager.h"
#include "dbengine/tables/table_data.h"

namespace hdb {

class THDBDiskDatabaseData;
class THDBDiskPageManager;
class THDBTableLocksFile;
class THDBInternalDBTransactedAccessFile;

class THDBDiskTableData final : public THDBTableData, public THDBIndexedTable {
 public:
  THDBDiskTableData(THDBDiskDatabaseData& database, std::string tableName);
  ~THDBDiskTableData() override;

  void CreateRecordManager() override REQUIRES(database_.Lock());
  // Each list is copied with fresh ObjectIDs in list order.
  void SetFieldDefs(const THDBFieldDefs& defs) override REQUIRES(database_.Lock());
  void SetIndexDefs(const THDBIndexDefs& defs) override REQUIRES(database_.Lock());
  void SetConstraintDefs(const THDBConstraintDefs& defs) override REQUIRES(database_.Lock());
  THDBBufferSizes GetBufferSizes(const THDBCursorState& cursor) override;
  void CommitIfIdle(SessionID session, bool inTransaction) override;
  void RollbackIfIdle(SessionID session, bool inTransaction) override;
  // A new table of the cursor's name (20128 without fields); the table stays closed.
  void CreateTable(THDBCursorState& cursor, const THDBFieldDefs& fields, const THDBIndexDefs& indexes,
                   const THDBConstraintDefs& constraints) override;
  void DeleteTable(THDBCursorState& cursor, bool force) override;
  void EmptyTable(THDBCursorState& cursor) override;
  void RenameTable(const std::string& newName, THDBCursorState& cursor) override;
  void OpenTable(THDBCursorState& cursor) override;
  void CloseTable(THDBCursorState& cursor) override;
  void RenameField(const std::string& oldName, const std::string& newName) override;
  void AddIndex(const THDBIndexDef& def, THDBCursorState& cursor) override;
  void DeleteIndex(ObjectID indexID, THDBCursorState& cursor) override;
  std::int64_t RecordIDLimit(SessionID session) override;
  std::int64_t RecordIDToOrdinal(RecordID id) override;
  RecordID OrdinalToRecordID(std::int64_t n) override;
  void FreeRecordBlobs(std::uint8_t* record) override;
  std::uint8_t GetRecord(THDBCursorState& cursor, std::uint8_t mode) override;
  THDBStepResult Step(THDBCursorState& cursor, std::uint8_t mode, THDBStepMode how) override;
  // The next step of a walk that asks only for the index's fields (THDBStepMode::KeyOnly),
  // when it stays inside the leaf the walk's last step copied: the cursor moves to that
  // entry and CurrentRecord gets the index's fields from it; the fields it filled. 0,
  // with nothing changed, where GetRecord has to take the step. Runs without the database
  // lock: it reads the count of cursors and the change stamp, both atomic, and
  // otherwise only what the cursor owns; the caller's cursor has the table open. With
  // pastColumns > 0 the step passes over the entries whose first pastColumns key columns
  // hold the bytes of the current entry's, and stops on the copy's last entry at most.
  std::uint64_t StepInCopy(THDBCursorState& cursor, bool forward, std::int32_t pastColumns = 0);
  void ClearBlobFields(SessionID session, const std::uint8_t* record) override;
  bool InsertTableRecord(THDBCursorState& cursor) override;
  bool DeleteTableRecord(THDBCursorState& cursor) override;
  bool UpdateTableRecord(THDBCursorState& cursor) override;
  void SetRecNo(THDBCursorState& cursor, std::int64_t n) override;
  std::int64_t GetRecNo(THDBCursorState& cursor) override;
  void SetNaturalRecNo(THDBCursorState& cursor, std::int64_t n) override;
  std::int64_t GetNaturalRecNo(THDBCursorState& cursor) override;
  std::int64_t GetRecordCount(THDBCursorState& cursor) override;
  std::int64_t LastAutoinc(SessionID session, std::int32_t fieldNo) override;
  void RefreshForSession(SessionID session) override;

  // Table locks of the cursor's writes (single-user: always granted). A commit releases
  // the write kinds itself; unlocking one it released is harmless with `flag`.
  bool LockTable(SessionID session, std::uint8_t kind, std::int32_t tries, std::uint32_t delayMs);
  bool UnlockTable(SessionID session, std::uint8_t kind, bool flag = false);
  // Record locks of the cursor's edits (single-user: always granted).
  bool LockRecord(SessionID session, RecordID id, std::int32_t tries, std::uint32_t delayMs);
  bool UnlockRecord(SessionID session, RecordID id);
  bool IsRecordLockedByOther(SessionID session, RecordID id);
  // The constraint check of a record about to be stored (the cursor calls it).
  bool CheckConstraints(SessionID session, const std::uint8_t* record, bool checkUniqueness, bool raise, RecordID id,
                        bool isInsert, const std::uint8_t* oldRecord);
  // Automatic values of an insert.
  void AssignAutoincValues(SessionID session, std::uint8_t* record);

  // Takes the database object's lock (re-entrant): the cursor layer calls it under its
  // entry's name for the lock, the tests without it.
  void ReadState(SessionID session);
  void WriteState(SessionID session) REQUIRES(database_.Lock());
  void ReadDefinitions(SessionID session) REQUIRES(database_.Lock());
  void WriteDefinitions(SessionID session) REQUIRES(database_.Lock());

  // Every consistency check there is for the open table, one line per problem: the
  // page index against the record pages and the state file, every index's tree and
  // its entry count against the records.
  std::vector<std::string> CheckTable(SessionID session);
  // Every record in natural order, in memory form.
  void ForEachRecord(SessionID session, const std::function<void(RecordID, const std::uint8_t*)>& visit);
  // Every record that can still be read, page by page, for a repair (the record
  // manager's SalvageRecords); the record pages that cannot be read go to `unreadable`,
  // the records the file ends inside to `cut`.
  void SalvageRecords(SessionID session, const std::function<void(RecordID, const std::uint8_t*)>& visit,
                      std::vector<std::int32_t>& unreadable, std::vector<RecordID>& cut);

  // The accessors (and RecordIDToOrdinal, OrdinalToRecordID, ReadIndexedRecord) hand the
  // table's parts to the cursor layer, which holds the database object's lock under
  // another name (its entry's, THDBDatabaseEntry::Data()); the analysis cannot tie the
  // two names, so it checks the uses inside this class only.
  bool IsOpen() const NO_THREAD_SAFETY_ANALYSIS { return records_ != nullptr; }
  std::size_t CursorCount() const NO_THREAD_SAFETY_ANALYSIS { return cursors_.size(); }
  THDBBaseFieldManager& Fields() NO_THREAD_SAFETY_ANALYSIS { return *fields_; }
  THDBBaseIndexManager& Indexes() NO_THREAD_SAFETY_ANALYSIS { return *indexes_; }
  THDBConstraintDefs& Constraints() NO_THREAD_SAFETY_ANALYSIS { return *constraintDefs_; }
  THDBDiskRecordManager& Records() NO_THREAD_SAFETY_ANALYSIS { return *records_; }
  // The BLOB store; nullptr for a table without BLOB fields.
  THDBDiskBlobManager* Blobs() NO_THREAD_SAFETY_ANALYSIS { return blobs_.get(); }
  std::int64_t RecordCount() const NO_THREAD_SAFETY_ANALYSIS { return records_ ? records_->RecordCount : 0; }
  std::int32_t ChangeCount() const NO_THREAD_SAFETY_ANALYSIS { return records_ ? records_->ChangeCount : 0; }
  // What copies of the table kept in memory are stamped with (THDBChangeCount).
  std::int32_t ChangeStamp() const NO_THREAD_SAFETY_ANALYSIS {
    return records_ ? records_->ChangeCount.Stamp() : 0;
  }
  THDBDiskDatabaseData& Database() { return database_; }

  // THDBIndexedTable
  THDBPageManager& IndexPageManager() override;
  const THDBBaseFieldManager& IndexFieldManager() const override NO_THREAD_SAFETY_ANALYSIS { return *fields_; }
  bool ReadIndexedRecord(SessionID session, RecordID id, std::uint8_t* memoryRecord) override;
  void ForEachIndexedRecord(SessionID session,
                            const std::function<void(RecordID, const std::uint8_t*)>& visit) override {
    ForEachRecord(session, visit);
  }

 private:
  // The step of GetRecord and Step, written out in each (the walk's hot path).
  inline THDBStepResult StepAs(THDBCursorState& cursor, std::uint8_t mode, THDBStepMode how);
  // The managers and files of an open table, made by the first cursor and freed after
  // the last one.
  void MakeManagers() REQUIRES(database_.Lock());
  // The BLOB store of a table with BLOB fields, over the page index with this root.
  void MakeBlobManager(std::int32_t root) REQUIRES(database_.Lock());
  void FreeAllBlobs(SessionID session) REQUIRES(database_.Lock());
  void FreeManagers() REQUIRES(database_.Lock());
  void LoadTable(THDBCursorState& cursor) REQUIRES(database_.Lock());
  void OpenLocked(THDBCursorState& cursor) REQUIRES(database_.Lock());
  void LockForCursor(THDBCursorState& cursor) REQUIRES(database_.Lock());
  bool MultiUser() const;
  // StepInCopy's step in the cursor's leaf copy at the change stamp: the cursor's own
  // state only; the fields it filled, 0 when it did not step.
  static inline std::uint64_t StepInLeafCopy(THDBCursorState& cursor, bool forward, std::int32_t changeStamp,
                                    std::int32_t pastColumns);
  // The change stamp for StepInCopy, which holds no lock: the record manager is made
  // before the first cursor opens the table and freed after the last one closes it, so
  // it stays while the caller's cursor has the table open, and its stamp is atomic.
  std::int32_t StampWithoutLock() const NO_THREAD_SAFETY_ANALYSIS {
    return records_->ChangeCount.Stamp();
  }
  // cursors_ changed: the count the steps without the lock read follows it.
  void NoteCursors() REQUIRES(database_.Lock()) {
    cursorCount_.store(static_cast<std::int32_t>(cursors_.size()), std::memory_order_release);
  }
  // The multi-user bracket of reading operations: the kind-1 table lock, the state
  // file, the cache bookkeeping; a lock that cannot be had raises `failure`.
  void BeginRead(SessionID session, const THDBErrorDef& failure) REQUIRES(database_.Lock());
  void EndRead(SessionID session) REQUIRES(database_.Lock());
  class ReadBracket;
  class WriteUndo;
  void DerivedConstraints(const THDBIndexDef& def) REQUIRES(database_.Lock());
  std::int32_t DrawObjectID();
  void CheckRecordBuffer(const std::uint8_t* record, const THDBErrorDef& missing) const;

  THDBDiskDatabaseData& database_;
  THDBDiskPageManager& pages_;
  std::unique_ptr<THDBBaseFieldManager> fields_ GUARDED_BY(database_.Lock());
  std::unique_ptr<THDBBaseIndexManager> indexes_ GUARDED_BY(database_.Lock());
  std::unique_ptr<THDBConstraintDefs> constraintDefs_ GUARDED_BY(database_.Lock());
  std::unique_ptr<THDBBaseConstraintManager> constraints_ GUARDED_BY(database_.Lock());
  std::unique_ptr<THDBDiskRecordManager> records_ GUARDED_BY(database_.Lock());
  std::unique_ptr<THDBDiskBlobManager> blobs_ GUARDED_BY(database_.Lock());
  std::vector<THDBCursorState*> cursors_ GUARDED_BY(database_.Lock());
  std::atomic<std::int32_t> cursorCount_{0};
  std::unique_ptr<THDBTableLocksFile> locksFile_ GUARDED_BY(database_.Lock());
  std::unique_ptr<THDBInternalDBTransactedAccessFile> definitionFile_ GUARDED_BY(database_.Lock());
  std::unique_ptr<THDBInternalDBTransactedAccessFile> stateFile_ GUARDED_BY(database_.Lock());
  bool openedExclusively_ GUARDED_BY(database_.Lock()) = false;
  std::int32_t stateChangeCount_ GUARDED_BY(database_.Lock()) = -1;
  // RecordIDLimit as last found, at the change stamp it was found at (it only sizes
  // record bitmaps, which grow for a bit beyond it).
  std::int64_t recordIDLimit_ GUARDED_BY(database_.Lock()) = 0;
  std::int32_t recordIDLimitStamp_ GUARDED_BY(database_.Lock()) = 0;
  bool recordIDLimitKnown_ GUARDED_BY(database_.Lock()) = false;
  // WriteState's bytes, kept so that writing the state after every record does not
  // allocate.
  THDBStream stateStream_ GUARDED_BY(database_.Lock());
};

}  // namespace hdb
