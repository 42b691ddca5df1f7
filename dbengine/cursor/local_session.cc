/*
 * Keeps a session's named objects and ties a local session to its database in the process-wide
 * registry. SetConnected attaches the session to its registry entry's database object under the
 * registry lock and copies the database's settings back into the session. Detach undoes this: it
 * rolls back the last session's open transaction and drops the entry once no session is attached.
 * Commit, rollback and flushing reach the engine through DatabaseData(), which is null while
 * unconnected or on a reserved database; those calls then only check and clear the transaction
 * flag, or do nothing.
 */
#include "dbengine/cursor/local_session.h"

#include <cstring>
#include <mutex>

#include "dbengine/cursor/cursor_error_messages.h"
#include "dbengine/cursor/default_expression.h"
#include "dbengine/cursor/open_databases.h"
#include "dbengine/platform/ansi_charset.h"
#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/table_list_file.h"

namespace hdb {

// ---- Named objects -------------------------------------------------------------------

void THDBBaseSession::RegisterNamedObject(std::unique_ptr<THDBSessionNamedObject> object) {
  // Drops any earlier object with the same ID, or, when the new object's ID is -1, any with the
  // same name compared without regard to case.
  std::erase_if(namedObjects_, [&](const std::unique_ptr<THDBSessionNamedObject>& o) {
    return object->ID == -1 ? platform::AnsiSameText(o->Name, object->Name) : o->ID == object->ID;
  });
  if (object->Name.size() > 255) object->Name.resize(255);
  namedObjects_.push_back(std::move(object));
}

// Returns the first match in registration order, comparing names without regard to case; nullptr
// when none matches.
THDBSessionNamedObject* THDBBaseSession::FindNamedObject(const std::string& name) const {
  for (const auto& o : namedObjects_)
    if (platform::AnsiSameText(o->Name, name)) return o.get();
  return nullptr;
}

THDBSessionNamedObject* THDBBaseSession::FindNamedObjectByID(std::int32_t id) const {
  for (const auto& o : namedObjects_)
    if (o->ID == id) return o.get();
  return nullptr;
}

// Removes only the first object with the ID; an unknown ID is ignored.
void THDBBaseSession::RemoveNamedObject(std::int32_t id) {
  auto it = std::find_if(namedObjects_.begin(), namedObjects_.end(), [&](const auto& o) { return o->ID == id; });
  if (it != namedObjects_.end()) namedObjects_.erase(it);
}

// ---- Connection ----------------------------------------------------------------------

THDBLocalSession::THDBLocalSession() { RegisterDefaultExpressions(); }

// The engine's exceptions from disconnecting are swallowed, because an exception leaving a
// destructor terminates the program.
THDBLocalSession::~THDBLocalSession() {
  if (!database_) return;
  try {
    SetConnected(false);
  } catch (const EHDBException&) {
  }
}

THDBDiskDatabaseData* THDBLocalSession::DatabaseData() const { return database_ ? database_->Data() : nullptr; }

void THDBLocalSession::SetOpenResult(bool needsRepair, bool multiUser) {
  NeedsRepair = needsRepair ? 1 : 0;
  MultiUser = multiUser;
}

// Everything runs under the registry's recursive lock; FindOrCreate and Remove take it again
// without blocking. Connecting a connected session, or disconnecting an unconnected one, returns
// at once.
void THDBLocalSession::SetConnected(bool connected) {
  THDBOpenDatabases& registry = THDBOpenDatabases::Instance();
  THDBLockGuard<THDBRecursiveMutex> guard(registry.Lock());
  if (connected == IsConnected()) return;
  if (!connected) {
    Detach();
    return;
  }
  THDBDatabaseEntry& entry = registry.FindOrCreate(*this);
  THDBDiskDatabaseData* data = entry.Data();
  if (!data) {
    // The reserved databases have no engine behind them; a session may still connect
    // to them, but no table can be opened there.
    database_ = &entry;
    SetSessionID(0);
    return;
  }
  // If another session already opened the database, its MultiUser setting wins; otherwise the
  // session keeps its own.
  const bool wasOpen = data->IsOpen();
  data->Attach(*this);
  if (wasOpen) MultiUser = data->MultiUser;
  ReadOnly = data->ReadOnly;
  // An encrypted database that has a password refuses a different one. The session is detached
  // again, the entry is removed if no session is left, and database_ stays null, so the session
  // remains unconnected.
  if (data->IsEncrypted() && !data->Password.Text.empty() && data->Password.Text != Password.Text) {
    data->Detach(*this);
    if (data->AttachedSessions() == 0) registry.Remove(entry);
    RaiseHDB(Errors::InvalidDatabasePassword);
  }
  // From here the database's settings replace what the session asked for: a session asking for
  // PageSize 8192 on a database built with 4096 reads back 4096.
  Password = data->Password;
  PageSize = data->PageSize;
  ExtentPageCount = data->ExtentPageCount;
  MaxConnections = data->MaxSessions;
  database_ = &entry;
}

// Only called while connected. database_ is cleared first, so the session has lost its entry even
// if detaching throws below.
void THDBLocalSession::Detach() {
  THDBDatabaseEntry* entry = database_;
  THDBDiskDatabaseData* data = entry->Data();
  database_ = nullptr;
  if (!data) {
    SetSessionID(-1);
    return;
  }
  // An exception from the rollback or the detach is held until the entry cleanup and the session
  // ID reset have run, then rethrown.
  std::exception_ptr failure;
  try {
    // The last session's open transaction goes with it.
    if (THDBBaseSession::InTransaction && data->AttachedSessions() == 1 && data->IsOpen()) {
      data->Rollback(SessionID());
      THDBBaseSession::InTransaction = false;
    }
    data->Detach(*this);
  } catch (...) {
    failure = std::current_exception();
  }
  // The last session out takes the entry's unused table objects and the entry itself with it;
  // Remove leaves reserved entries in place.
  if (data->AttachedSessions() == 0) {
    entry->DropClosedTables();
    THDBOpenDatabases::Instance().Remove(*entry);
  }
  SetSessionID(-1);
  if (failure) std::rethrow_exception(failure);
}

// Yields 0 without an open database or a free-space map; otherwise the map's flag as 0 or 1.
std::uint8_t THDBLocalSession::SkipFlag() const {
  THDBDiskDatabaseData* data = DatabaseData();
  if (!data || !data->IsOpen() || !data->PageManager()->FreeSpace()) return 0;
  return data->PageManager()->FreeSpace()->SkipOwnershipCheck ? 1 : 0;
}

// Without an open database or a free-space map the flag is dropped silently; any nonzero value
// sets it.
void THDBLocalSession::SetSkipFlag(std::uint8_t flag) {
  THDBDiskDatabaseData* data = DatabaseData();
  if (!data || !data->IsOpen() || !data->PageManager()->FreeSpace()) return;
  data->PageManager()->FreeSpace()->SkipOwnershipCheck = flag != 0;
}

// Refused while any registry entry matches the session. The file is built by a temporary data
// object carrying the session's settings, which is never registered.
void THDBLocalSession::CreateDatabase() {
  THDBOpenDatabases& registry = THDBOpenDatabases::Instance();
  THDBLockGuard<THDBRecursiveMutex> guard(registry.Lock());
  if (registry.Find(*this)) RaiseHDB(Errors::CreateDatabaseOpen);
  THDBDiskDatabaseData data(DatabaseFileName);
  data.MaxSessions = MaxConnections;
  data.Password = Password;
  data.PageSize = PageSize;
  data.ExtentPageCount = ExtentPageCount;
  data.MultiUser = MultiUser;
  data.CreateDatabase();
}

void THDBLocalSession::GetTableNames(std::vector<std::string>& names) {
  THDBOpenDatabases& registry = THDBOpenDatabases::Instance();
  THDBLockGuard<THDBRecursiveMutex> guard(registry.Lock());
  names.clear();
  // An unconnected session looks up its entry, or creates it. An already open database can then be
  // listed; a new, unopened one yields an empty list.
  THDBDatabaseEntry& entry = database_ ? *database_ : registry.FindOrCreate(*this);
  THDBDiskDatabaseData* data = entry.Data();
  if (!data || !data->IsOpen()) return;
  // The table list is read under the database object's lock, taken after the registry lock as the
  // registry requires.
  THDBLockGuard<THDBDatabaseLock> lock(data->Lock());
  data->TableList()->ListNames(names);
}

// Works from a fresh listing, compared without regard to case, so it is false whenever the
// database is not open.
bool THDBLocalSession::TableExists(const std::string& name) {
  std::vector<std::string> names;
  GetTableNames(names);
  for (const std::string& n : names)
    if (platform::AnsiSameText(n, name)) return true;
  return false;
}

void THDBLocalSession::StartTransaction() { THDBBaseSession::InTransaction = true; }

void THDBLocalSession::CommitTransaction(bool flush) {
  if (!THDBBaseSession::InTransaction) RaiseHDB(Errors::NotInTransactionCommit);
  if (THDBDiskDatabaseData* data = DatabaseData()) data->Commit(SessionID(), flush);
  THDBBaseSession::InTransaction = false;
}

void THDBLocalSession::RollbackTransaction() {
  if (!THDBBaseSession::InTransaction) RaiseHDB(Errors::NotInTransactionRollback);
  if (THDBDiskDatabaseData* data = DatabaseData()) {
    THDBLockGuard<THDBDatabaseLock> lock(data->Lock());
    data->Rollback(SessionID());
    // The open tables reread their state, so their counts return to what they were before the
    // transaction.
    database_->RefreshTables(SessionID());
  }
  THDBBaseSession::InTransaction = false;
}

void THDBLocalSession::Flush() {
  if (THDBDiskDatabaseData* data = DatabaseData()) data->Flush();
}

}  // namespace hdb
