/*
 * Keeps the process-wide list of database entries and each entry's shared table data objects.
 * Instance builds the registry once, with a MEMORY and a TEMP entry that have no database object.
 * FindOrCreate adds a file entry configured from the session, and Remove takes out file entries
 * only, so the reserved two stay for the life of the process. Every registry call that takes the
 * recursive lock can be made by a caller already holding it.
 */
#include "dbengine/cursor/open_databases.h"

#include <algorithm>

#include "dbengine/cursor/cursor_error_messages.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/platform/ansi_charset.h"
#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/table_list_file.h"
#include "dbengine/tables/disk_table_data.h"

namespace hdb {

namespace {
constexpr char MemoryDatabaseName[] = "MEMORY";
constexpr char TempDatabaseName[] = "TEMP";

bool IsReservedName(const std::string& name) { return name == MemoryDatabaseName || name == TempDatabaseName; }
}  // namespace

THDBDatabaseEntry::THDBDatabaseEntry(std::string name, std::string fileName, std::string sessionName)
    : name_(std::move(name)), fileName_(std::move(fileName)), sessionName_(std::move(sessionName)) {
  // A reserved name counts only without a file name, and it is compared upper-cased, so a "Memory"
  // entry with no file also gets no database object.
  if (!IsReservedName(platform::AnsiUpperCase(name_)) || !fileName_.empty())
    data_ = std::make_unique<THDBDiskDatabaseData>(fileName_);
}

THDBDatabaseEntry::~THDBDatabaseEntry() {
  // Tables go before the database object their files live in.
  tables_.clear();
}

THDBDiskTableData& THDBDatabaseEntry::Table(const std::string& name) {
  // Reserved entries have no engine, so every table name fails here.
  if (!data_) RaiseHDB(Errors::TableNotFoundAtOpen, name);
  // An existing object of the name is shared. Otherwise a new one is made over this entry's
  // database object and kept until it is dropped.
  for (auto& table : tables_)
    if (TableNamesMatch(table->TableName(), name)) return *table;
  tables_.push_back(std::make_unique<THDBDiskTableData>(*data_, name));
  return *tables_.back();
}

void THDBDatabaseEntry::DropClosedTables() {
  // Only objects with no cursor left go; those still in use stay.
  std::erase_if(tables_, [](const std::unique_ptr<THDBDiskTableData>& t) { return t->CursorCount() == 0; });
}

void THDBDatabaseEntry::DropTable(const std::string& name) {
  // A table still open in some cursor is kept even when its name matches.
  std::erase_if(tables_, [&](const std::unique_ptr<THDBDiskTableData>& t) {
    return t->CursorCount() == 0 && TableNamesMatch(t->TableName(), name);
  });
}

void THDBDatabaseEntry::RefreshTables(int session) {
  // Closed table objects are skipped; each open one rereads its state for the session.
  for (auto& table : tables_)
    if (table->IsOpen()) table->ReadState(session);
}

THDBOpenDatabases::THDBOpenDatabases() {
  entries_.push_back(std::make_unique<THDBDatabaseEntry>(MemoryDatabaseName, "", ""));
  entries_.push_back(std::make_unique<THDBDatabaseEntry>(TempDatabaseName, "", ""));
}

THDBOpenDatabases& THDBOpenDatabases::Instance() {
  static THDBOpenDatabases registry;
  return registry;
}

THDBDatabaseEntry* THDBOpenDatabases::Find(const THDBLocalSession& session) {
  THDBLockGuard<THDBRecursiveMutex> guard(lock_);
  // The reserved names are compared exactly as written, while file and session names are compared
  // upper-cased.
  const bool memory = session.DatabaseName == MemoryDatabaseName, temp = session.DatabaseName == TempDatabaseName;
  const std::string file = platform::AnsiUpperCase(session.DatabaseFileName);
  const std::string sessionName = platform::AnsiUpperCase(session.SessionName);
  for (auto& entry : entries_) {
    const std::string name = platform::AnsiUpperCase(entry->Name());
    if (memory || temp) {
      // For a reserved session only the entry's name matters; file sessions match only entries
      // that have a database object.
      if (name == (memory ? MemoryDatabaseName : TempDatabaseName)) return entry.get();
    } else if (entry->IsFile() && platform::AnsiUpperCase(entry->FileName()) == file &&
               platform::AnsiUpperCase(entry->SessionName()) == sessionName) {
      return entry.get();
    }
  }
  return nullptr;
}

THDBDatabaseEntry& THDBOpenDatabases::FindOrCreate(const THDBLocalSession& session) {
  THDBLockGuard<THDBRecursiveMutex> guard(lock_);
  if (THDBDatabaseEntry* found = Find(session)) return *found;
  // The session name is stored only for multi-user sessions. A single-user entry stores it empty,
  // so later only a session with an empty session name finds that entry.
  auto entry = std::make_unique<THDBDatabaseEntry>(session.DatabaseName, session.DatabaseFileName,
                                                   session.MultiUser ? session.SessionName : std::string());
  // The new database object takes the session's settings but is not opened here; Attach in
  // SetConnected opens it.
  THDBDiskDatabaseData& data = *entry->Data();
  data.ReadOnly = session.ReadOnly;
  data.MaxSessions = session.MaxConnections;
  data.Password = session.Password;
  data.PageSize = session.PageSize;
  data.ExtentPageCount = session.ExtentPageCount;
  data.MultiUser = session.MultiUser;
  entries_.push_back(std::move(entry));
  return *entries_.back();
}

void THDBOpenDatabases::Remove(THDBDatabaseEntry& entry) {
  THDBLockGuard<THDBRecursiveMutex> guard(lock_);
  // Reserved entries are never removed. A file entry is destroyed here together with its table
  // objects, so no reference to it may be used afterwards.
  if (!entry.IsFile()) return;
  std::erase_if(entries_, [&](const std::unique_ptr<THDBDatabaseEntry>& e) { return e.get() == &entry; });
}

}  // namespace hdb
