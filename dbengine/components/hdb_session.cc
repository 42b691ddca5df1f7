/*
 * Sessions register with one process-wide list under its re-entrant lock, either taking a free
 * "SessionN" name or a name checked against the others. Each session keeps pointers to the
 * database components that joined it (databases_) and separately owns the components it made
 * itself (created_). OpenDatabase finds or makes a database, connects it and counts one user;
 * CloseDatabase takes the user away and, at zero, disconnects it and frees it if the session made
 * it. g_sessions is cleared when the list is destroyed, so session and database teardown after
 * that skips the lock and the list.
 */
#include "dbengine/components/hdb_session.h"

#include <algorithm>
#include <cassert>

#include "dbengine/components/component_error_messages.h"
#include "dbengine/components/hdb_database.h"
#include "dbengine/cursor/open_databases.h"
#include "dbengine/platform/ansi_charset.h"
#include "dbengine/storage/hdb_exception.h"

namespace hdb {

namespace {

using Guard = THDBLockGuard<THDBRecursiveMutex>;

// Set while the process-wide list exists: components that outlive it (destroyed
// during static destruction) find no session instead of a freed one.
THDBSessions* g_sessions = nullptr;

}  // namespace

// ---- THDBSession ---------------------------------------------------------------------

THDBSession::THDBSession(const std::string& sessionName) { Join(THDBSessions::Instance(), sessionName); }

// The list's constructor uses this form because it cannot call Instance() on itself while its own
// static is still being built.
THDBSession::THDBSession(THDBSessions& list, const std::string& sessionName) { Join(list, sessionName); }

// The lock is held from the name check through Add, so two sessions cannot both take the same free
// name.
void THDBSession::Join(THDBSessions& list, const std::string& sessionName) {
  Guard guard(list.Lock());
  if (sessionName.empty()) {
    // A free numbered name is taken: with Session1 and Session2 in use, this is Session3.
    sessionName_ = list.UniqueSessionName();
    autoSessionName_ = true;
  } else {
    // The check is case-insensitive, and it raises before Add, so a session that fails to
    // construct is never listed.
    if (list.FindSession(sessionName)) RaiseHDB(Errors::DuplicateSessionName, sessionName);
    sessionName_ = sessionName;
  }
  list.Add(*this);
}

// The lock is taken only while the list still exists; after static destruction there is nothing to
// lock.
THDBSession::~THDBSession() {
  THDBSessions* list = g_sessions;
  std::unique_lock<THDBRecursiveMutex> guard;
  if (list) guard = std::unique_lock<THDBRecursiveMutex>(list->Lock());
  // The databases it made go with it; the others only leave it.
  std::vector<std::unique_ptr<THDBDatabase>> created = std::move(created_);
  created.clear();
  // A copy is walked so that changes to databases_ made while disconnecting cannot invalidate the
  // loop.
  for (THDBDatabase* db : std::vector<THDBDatabase*>(databases_)) {
    try {
      // Disconnect errors are swallowed so the destructor never throws, and the database still
      // leaves the session.
      db->SetConnected(false);
    } catch (const std::exception&) {
    }
    // The database loses its back-pointer, so it cannot reach this session once the session is
    // gone.
    db->session_ = nullptr;
  }
  databases_.clear();
  if (list) list->Remove(*this);
}

void THDBSession::SetSessionName(const std::string& name) {
  THDBSessions& list = THDBSessions::Instance();
  Guard guard(list.Lock());
  // Setting the current name again is a no-op, even when that name was generated.
  if (name == sessionName_) return;
  THDBSession* other = list.FindSession(name);
  // An empty name is refused. A match that is this session itself is allowed, so a case-only
  // rename such as "Main" to "MAIN" passes.
  if (name.empty() || (other && other != this)) RaiseHDB(Errors::DuplicateSessionName, name);
  sessionName_ = name;
  autoSessionName_ = false;
}

void THDBSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_) return;
  if (value) {
    THDBSessions& list = THDBSessions::Instance();
    Guard guard(list.Lock());
    // Turning the flag on always gives a fresh generated name; turning it off keeps the current
    // one.
    sessionName_ = list.UniqueSessionName();
  }
  autoSessionName_ = value;
}

void THDBSession::SetActive(bool value) {
  if (value == active_) return;
  if (!value) {
    THDBSessions& list = THDBSessions::Instance();
    Guard guard(list.Lock());
    // Only deactivation touches the databases: each one is disconnected under the list lock,
    // walking a copy of the list. Activation just sets the flag.
    for (THDBDatabase* db : std::vector<THDBDatabase*>(databases_)) db->SetConnected(false);
  }
  active_ = value;
}

// The search takes no lock; the callers shown here hold the list lock. With A (owner X) and B
// (owner Y) both named "Main", owner Y gives B, while owner Z or no owner gives A, the first
// match.
THDBDatabase* THDBSession::FindDatabase(const std::string& databaseName, const void* owner) const {
  THDBDatabase* found = nullptr;
  for (THDBDatabase* db : databases_) {
    if (!platform::AnsiSameText(db->DatabaseName(), databaseName)) continue;
    if (owner && db->Owner() == owner) return db;
    if (!found) found = db;
  }
  return found;
}

THDBDatabase& THDBSession::OpenDatabase(const std::string& databaseName, const void* owner) {
  THDBSessions& list = THDBSessions::Instance();
  Guard guard(list.Lock());
  THDBDatabase* db = FindDatabase(databaseName, owner);
  bool created = false;
  if (!db) {
    // A database made here is silent, owned through created_, and inherits the session's name and
    // its KeepConnections setting.
    auto made = std::make_unique<THDBDatabase>();
    made->createdBySession_ = true;
    made->SilentMode = true;
    made->SetSessionName(sessionName_);
    made->SetDatabaseName(databaseName);
    made->SetKeepConnection(KeepConnections);
    db = made.get();
    created_.push_back(std::move(made));
    created = true;
  }
  try {
    db->SetConnected(true);
  } catch (...) {
    // A database made only for this open is not kept when it cannot connect.
    if (created) std::erase_if(created_, [&](const auto& p) { return p.get() == db; });
    throw;
  }
  // The user is counted only after a successful connect, so each successful open must be matched
  // by one CloseDatabase.
  ++db->useCount_;
  return *db;
}

void THDBSession::CloseDatabase(THDBDatabase& database) {
  THDBSessions& list = THDBSessions::Instance();
  Guard guard(list.Lock());
  // The count never goes below zero, even on an extra close.
  if (database.useCount_ > 0) --database.useCount_;
  // A database that is disconnecting closes its tables itself and must not go away
  // under its own feet.
  if (database.useCount_ > 0 || database.KeepConnection() || database.Disconnecting()) return;
  database.SetConnected(false);
  // A database the session did not make is only disconnected, never freed.
  if (database.createdBySession_) std::erase_if(created_, [&](const auto& p) { return p.get() == &database; });
}

void THDBSession::AddDatabase(THDBDatabase& database) {
  THDBSessions& list = THDBSessions::Instance();
  Guard guard(list.Lock());
  if (std::find(databases_.begin(), databases_.end(), &database) == databases_.end()) databases_.push_back(&database);
}

void THDBSession::CheckDuplicateName(const std::string& databaseName, const THDBDatabase& self) {
  if (databaseName.empty()) return;
  THDBSessions& list = THDBSessions::Instance();
  Guard guard(list.Lock());
  for (THDBDatabase* db : std::vector<THDBDatabase*>(databases_)) {
    if (db == &self || !platform::AnsiSameText(db->DatabaseName(), databaseName)) continue;
    // Components that share one engine session go by one name.
    if (db->HandleShared && self.HandleShared) continue;
    // A component made by the caller, or one that still has users, blocks the name.
    if (!db->createdBySession_ || db->useCount_ > 0) RaiseHDB(Errors::DuplicateDatabaseName, databaseName);
    // A session-made database with no users is freed so the name becomes available.
    std::erase_if(created_, [&](const auto& p) { return p.get() == db; });
  }
}

void THDBSession::RemoveDatabase(THDBDatabase& database) {
  THDBSessions* list = g_sessions;
  std::unique_lock<THDBRecursiveMutex> guard;
  // This can run during teardown after the list is gone, so the lock is optional here as in the
  // destructor.
  if (list) guard = std::unique_lock<THDBRecursiveMutex>(list->Lock());
  std::erase(databases_, &database);
}

// ---- THDBSessions --------------------------------------------------------------------

THDBSessions& THDBSessions::Instance() {
  static THDBSessions sessions;
  // Once the list has been destroyed, g_sessions is null and every later call raises instead of
  // returning a dead object.
  if (!g_sessions) RaiseHDB(Errors::EngineNotInitialized);
  return sessions;
}

THDBSessions::THDBSessions() {
  // The registry of open databases must outlive the sessions, whose databases detach
  // from it as they go.
  THDBOpenDatabases::Instance();
  // This is set before the default session is made, so session code that reads g_sessions already
  // sees the list.
  g_sessions = this;
  std::unique_ptr<THDBSession> made(new THDBSession(*this, DefaultSessionName));
  default_ = made.get();
  owned_.push_back(std::move(made));
}

THDBSessions::~THDBSessions() {
  Guard guard(lock_);
  // Owned sessions are destroyed while g_sessions is still set, so each one locks the list and
  // removes itself from sessions_.
  owned_.clear();
  // Sessions made by their callers and still alive lose the list.
  sessions_.clear();
  g_sessions = nullptr;
}

THDBSession* THDBSessions::FindSession(const std::string& name) {
  Guard guard(lock_);
  // An empty name means the default session. Any other name is compared case-insensitively.
  if (name.empty()) return default_;
  for (THDBSession* s : sessions_)
    if (platform::AnsiSameText(s->SessionName(), name)) return s;
  return nullptr;
}

THDBSession& THDBSessions::GetSession(const std::string& name) {
  THDBSession* s = FindSession(name);
  if (!s) RaiseHDB(Errors::InvalidSessionName, name);
  return *s;
}

THDBSession& THDBSessions::OpenSession(const std::string& name) {
  // The lock is held across the lookup and the creation, so concurrent callers cannot both create
  // a session. The new session joins through Instance() and re-enters this re-entrant lock.
  Guard guard(lock_);
  if (THDBSession* s = FindSession(name)) return *s;
  auto made = std::make_unique<THDBSession>(name);
  THDBSession& ref = *made;
  owned_.push_back(std::move(made));
  return ref;
}

void THDBSessions::Add(THDBSession& session) {
  Guard guard(lock_);
  sessions_.push_back(&session);
}

void THDBSessions::Remove(THDBSession& session) {
  Guard guard(lock_);
  std::erase(sessions_, &session);
}

// The first number not in use is chosen, compared case-insensitively. If Session1 is freed while
// Session2 is still in use, the next generated name is Session1 again.
std::string THDBSessions::UniqueSessionName() const {
  for (int n = 1;; ++n) {
    std::string name = "Session" + std::to_string(n);
    bool used = false;
    for (THDBSession* s : sessions_) used = used || platform::AnsiSameText(s->SessionName(), name);
    if (!used) return name;
  }
}

}  // namespace hdb
