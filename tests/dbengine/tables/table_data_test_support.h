// A database file with the service record table for the tests of the record store and
// the table data object: the file made and attached through the engine, a cursor
// state that writes the way the cursor does (automatic values, constraints, then the
// table), and readers of the table's pages.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/error_messages.h"
#include "dbengine/storage/free_space.h"
#include "dbengine/storage/table_lock_type.h"
#include "dbengine/tables/constraint_defs.h"
#include "dbengine/tables/cursor_state.h"
#include "dbengine/tables/data_types.h"
#include "dbengine/tables/disk_table_data.h"
#include "store/service_table.h"
#include "storage_test_util.h"
#include "temp_dir.h"
#include "test_tables.h"

namespace hdb::test {

// Cursor state whose InTransaction answers from the linked test session's inTransaction flag; with
// no session linked it reports no transaction. Both the main cursor and each Walk cursor are
// linked to the database's session, so they see the same transaction state.
struct TestCursor : THDBCursorState {
  hdbtest::TestSession* session = nullptr;
  bool InTransaction() const override { return session && session->inTransaction; }
};

// Values for dsTable's six fields, in the field order Record writes them (0 to 5); a test sets
// only the fields it cares about and the defaults fill the rest.
struct ServiceRecord {
  std::string fg;
  std::int32_t dat = 0;
  std::int64_t mlg = 0;
  std::uint16_t thnd = 1;
  std::string nhnd = "1234567";
  std::uint16_t sstat = 16513;
};

// Owns the attached database and the dsTable object, and drives one shared cursor through them.
// Construction runs in a fixed order: make the file, attach, create the table on a new file, then
// open it; the destructor undoes this in reverse.
class ServiceDatabase {
 public:
  // A new file with the table (create), or the existing file at path.
  ServiceDatabase(const std::string& path, bool create, bool multiUser = false) : session_(multiUser), path_(path) {
    // A short-lived database object makes the file and is destroyed before Attach opens the file
    // with its own object.
    if (create) {
      THDBDiskDatabaseData maker(path_);
      maker.MultiUser = multiUser;
      maker.CreateDatabase();
    }
    Attach(multiUser);
    // The table is created only in a new file, from the store's own definitions; an existing file
    // must already hold dsTable for OpenTable to succeed.
    if (create) {
      THDBFieldDefs fields;
      THDBIndexDefs indexes;
      THDBConstraintDefs constraints;
      store::ServiceTableDefinitions(fields, indexes, constraints);
      table().CreateTable(cursor, fields, indexes, constraints);
    }
    table().OpenTable(cursor);
  }
  // The table is closed before it is released, and the database is detached only while still open;
  // exceptions are swallowed because a throwing destructor during unwinding would end the test
  // run.
  ~ServiceDatabase() {
    try {
      if (table_) table_->CloseTable(cursor);
      table_.reset();
      if (db_ && db_->IsOpen()) db_->Detach(session_);
    } catch (...) {
    }
  }

  THDBDiskTableData& table() { return *table_; }
  THDBDiskDatabaseData& database() { return *db_; }
  THDBDiskPageManager& pages() { return *db_->PageManager(); }
  const std::string& path() const { return path_; }
  hdbtest::TestSession& session() { return session_; }

  // Builds a memory record of MemoryRecordSize bytes, cleared by InitRecord, then sets fields 0 to
  // 5 from r. Strings are passed as C strings and the other fields as pointers to their values, so
  // the indices must match the field order of ServiceTableDefinitions.
  std::vector<std::uint8_t> Record(const ServiceRecord& r) {
    THDBBaseFieldManager& f = table_->Fields();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(f.MemoryRecordSize()));
    f.InitRecord(buffer.data(), false);
    f.SetFieldValue(0, r.fg.c_str(), buffer.data());
    f.SetFieldValue(1, &r.dat, buffer.data());
    f.SetFieldValue(2, &r.mlg, buffer.data());
    f.SetFieldValue(3, &r.thnd, buffer.data());
    f.SetFieldValue(4, r.nhnd.c_str(), buffer.data());
    f.SetFieldValue(5, &r.sstat, buffer.data());
    return buffer;
  }
  std::string FG(const std::vector<std::uint8_t>& record) {
    return reinterpret_cast<const char*>(record.data() + table_->Fields().Field(0).MemoryOffset);
  }
  // memcpy reads the 4-byte field at its memory offset whatever that offset's alignment is.
  std::int32_t DAT(const std::vector<std::uint8_t>& record) {
    std::int32_t d = 0;
    std::memcpy(&d, record.data() + table_->Fields().Field(1).MemoryOffset, 4);
    return d;
  }

  // The cursor's way of writing: automatic values, constraints, then the table.
  RecordID Insert(const ServiceRecord& r) {
    // The record is kept in buffer_ rather than a local because cursor.CurrentRecord is left
    // pointing at it after the call.
    buffer_ = Record(r);
    return InsertBuffer(buffer_);
  }
  RecordID InsertBuffer(std::vector<std::uint8_t>& buffer) {
    // In multi-user mode a post holds the table's commit lock and works on the state
    // other processes left.
    const bool multi = pages().MultiUser();
    // In multi-user mode EXPECT_TRUE records a failed lock without stopping the insert; the lock
    // is released only after the record is written.
    if (multi) EXPECT_TRUE(table_->LockTable(cursor.Session, tlCommit, 2250, 40));
    table_->RefreshForSession(cursor.Session);
    cursor.CurrentRecord = buffer.data();
    // Automatic values go into the buffer before the constraint check, so the check and the insert
    // see the final record.
    table_->AssignAutoincValues(cursor.Session, buffer.data());
    table_->CheckConstraints(cursor.Session, buffer.data(), true, true, {}, true, nullptr);
    // A failed insert is reported with the record store's last error text; the returned ID is the
    // cursor position the insert left.
    EXPECT_TRUE(table_->InsertTableRecord(cursor)) << table_->Records().LastErrorText();
    if (multi) table_->UnlockTable(cursor.Session, tlCommit, true);
    return cursor.Position;
  }
  // Reads the stored record into its own buffer so that both OldRecord and the new CurrentRecord
  // are available to the constraint check and UpdateTableRecord; the result is returned rather
  // than asserted.
  bool Update(RecordID id, const ServiceRecord& r) {
    std::vector<std::uint8_t> old(static_cast<std::size_t>(table_->Fields().MemoryRecordSize()));
    table_->ReadIndexedRecord(cursor.Session, id, old.data());
    buffer_ = Record(r);
    cursor.Position = id;
    cursor.AtBOF = cursor.AtEOF = false;
    cursor.CurrentRecord = buffer_.data();
    cursor.OldRecord = old.data();
    table_->CheckConstraints(cursor.Session, buffer_.data(), true, true, id, false, old.data());
    return table_->UpdateTableRecord(cursor);
  }
  // Positions the cursor on id with a zero-filled record buffer of full size, and returns
  // DeleteTableRecord's result.
  bool Delete(RecordID id) {
    buffer_.assign(static_cast<std::size_t>(table_->Fields().MemoryRecordSize()), 0);
    cursor.Position = id;
    cursor.AtBOF = cursor.AtEOF = false;
    cursor.CurrentRecord = buffer_.data();
    return table_->DeleteTableRecord(cursor);
  }
  // Every record in the order of the cursor's index (or natural order).
  std::vector<RecordID> Walk(ObjectID index = -1, bool forward = true) {
    // Uses its own cursor so a walk leaves the main cursor's position untouched. A forward walk
    // starts at BOF and asks GetRecord with 1; a backward walk starts at EOF and asks with 2.
    // Positions are collected until GetRecord returns nonzero, so an empty table gives an empty
    // list.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(table_->Fields().MemoryRecordSize()));
    TestCursor walker;
    walker.Session = cursor.Session;
    walker.session = &session_;
    walker.IndexID = index;
    walker.CurrentRecord = buffer.data();
    walker.AtBOF = forward;
    walker.AtEOF = !forward;
    std::vector<RecordID> out;
    while (table_->GetRecord(walker, forward ? 1 : 2) == 0) out.push_back(walker.Position);
    return out;
  }
  ObjectID IndexID(const std::string& name) {
    const THDBIndexDefs& defs = table_->Indexes().Definitions();
    // FindByName's result is used directly as the index into the definitions.
    return defs[defs.FindByName(name)].ObjectID;
  }

  TestCursor cursor;

 private:
  // The table object is built last, on the attached database, and the cursor gets the session's ID
  // and the table name before any table call uses it.
  void Attach(bool multiUser) {
    db_ = std::make_unique<THDBDiskDatabaseData>(path_);
    db_->MultiUser = multiUser;
    db_->Attach(session_);
    cursor.Session = session_.SessionID();
    cursor.session = &session_;
    cursor.TableName = "dsTable";
    table_ = std::make_unique<THDBDiskTableData>(*db_, "dsTable");
  }

  hdbtest::TestSession session_;
  std::string path_;
  std::unique_ptr<THDBDiskDatabaseData> db_;
  std::unique_ptr<THDBDiskTableData> table_;
  // Shared by Insert, Update and Delete, so each call overwrites the record the previous one left
  // the cursor pointing at.
  std::vector<std::uint8_t> buffer_;
};

// The pages marked used that are not map pages.
inline std::int32_t UsedPages(THDBDiskPageManager& pages) {
  // The header lock is held for the whole count; the header is reread and the free-space map
  // reloaded so the count reflects the file rather than cached state. For example, 10 pages with 1
  // map page and 6 other pages marked used give 6.
  THDBHeaderLockGuard lock(pages, Errors::DatabaseLockedForPageCount);
  pages.ReadHeader();
  THDBDatabaseFreeSpaceManager& fsm = *pages.FreeSpace();
  fsm.LoadFromHeader();
  std::int32_t used = 0;
  for (std::int32_t p = 0; p < fsm.TotalPageCount(); ++p)
    if (!fsm.IsMapPage(p) && fsm.IsPageUsed(p)) ++used;
  return used;
}

}  // namespace hdb::test
