/*
 * Connects a database component to its file through an engine session and keeps it registered in a
 * session of the process-wide session list. The constructor, SetSessionName and DoConnect move the
 * component between sessions under the list's recursive lock, checking for duplicate names in the
 * target session. DoConnect either reuses the engine session of another connected component with
 * the same name or has ConnectEngineSession build one. ConnectEngineSession builds again after a
 * password prompt or a repair. DoDisconnect closes the registered datasets before it drops the
 * engine session. While loading, SetConnected only records the wanted state, and EndLoading
 * applies it.
 */
#include "dbengine/components/hdb_database.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>

#include "dbengine/components/component_error_messages.h"
#include "dbengine/components/database_prompts.h"
#include "dbengine/components/database_repair.h"
#include "dbengine/components/hdb_dataset.h"
#include "dbengine/components/hdb_session.h"
#include "dbengine/cursor/cursor_error_messages.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/platform/ansi_charset.h"
#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/file_header.h"
#include "dbengine/storage/hdb_exception.h"

namespace hdb {

namespace {

using Guard = THDBLockGuard<THDBRecursiveMutex>;

constexpr char RepairQuestion[] = "Database file was not correctly closed last time. Do you want to repair it?";
constexpr char ConversionNotice[] =
    "Database file '%s' is of old format and will be converted to the new format now. "
    "It is recommended to make a backup copy of the file before the conversion.";
constexpr char RepairWaitCaption[] = "Repairing Database...";

// Either code counts as a password failure; ConnectEngineSession then asks for a password and, if
// the answer is yes, builds the engine session again.
bool IsPasswordError(const EHDBException& e) {
  return e.NativeError() == Errors::IncorrectPassword.Code || e.NativeError() == Errors::InvalidDatabasePassword.Code;
}

}  // namespace

// The default session is taken and joined under the list's lock, as is every move between sessions
// below.
THDBDatabase::THDBDatabase(const void* owner) : owner_(owner), sessionName_(DefaultSessionName) {
  THDBSessions& list = THDBSessions::Instance();
  Guard guard(list.Lock());
  session_ = &list.DefaultSession();
  session_->AddDatabase(*this);
}

THDBDatabase::~THDBDatabase() {
  // SetConnected can throw (closing a dataset, disconnecting the engine), and nothing may escape a
  // destructor.
  try {
    SetConnected(false);
  } catch (const std::exception&) {
    // Destroyed on the way out: nothing can be reported.
  }
  // session_ is null after SetSessionName named a session that FindSession did not know.
  if (session_) session_->RemoveDatabase(*this);
}

std::string THDBDatabase::CurrentVersion() {
  char text[32];
  // A value of 7.9 gives "7.90 ", with the blank kept.
  std::snprintf(text, sizeof text, "%.2f ", CurrentFormatVersion);
  return text;
}

THDBSession& THDBDatabase::Session() const {
  // The error carries the stored name, which SetSessionName keeps even when no session of that
  // name exists.
  if (!session_) RaiseHDB(Errors::InvalidSessionName, sessionName_);
  return *session_;
}

THDBLocalSession& THDBDatabase::EngineSession() const {
  if (!engineSession_) RaiseHDB(Errors::DatabaseIsClosed);
  return *engineSession_;
}

// An engine session can exist but no longer be connected, so both checks are needed.
bool THDBDatabase::Connected() const { return engineSession_ && engineSession_->IsConnected(); }

// In design mode an open component is closed instead of refusing the change. SetConnected is not
// const, hence the cast.
void THDBDatabase::CheckInactive() const {
  if (!Connected()) return;
  if (designing_) {
    const_cast<THDBDatabase*>(this)->SetConnected(false);
    return;
  }
  RaiseHDB(Errors::DatabaseIsOpen);
}

void THDBDatabase::SetDatabaseName(const std::string& name) {
  if (name == databaseName_) return;
  CheckInactive();
  // Only the current session is checked for the name; SetSessionName and DoConnect check the
  // target session when the component moves.
  if (session_) session_->CheckDuplicateName(name, *this);
  databaseName_ = name;
}

void THDBDatabase::SetDatabaseFileName(const std::string& fileName) {
  if (fileName == databaseFileName_) return;
  // Unlike the other setters, a new file name disconnects in any mode instead of raising
  // DatabaseIsOpen.
  if (Connected()) DoDisconnect();
  databaseFileName_ = fileName;
}

void THDBDatabase::SetSessionName(const std::string& name) {
  CheckInactive();
  THDBSessions& list = THDBSessions::Instance();
  Guard guard(list.Lock());
  // An unknown name yields null. The component then leaves its old session and holds none, and
  // Session() raises InvalidSessionName until a later SetSessionName or connect finds one.
  THDBSession* target = list.FindSession(name);
  if (target && target != session_) target->CheckDuplicateName(databaseName_, *this);
  if (session_ != target) {
    if (session_) session_->RemoveDatabase(*this);
    session_ = target;
    if (session_) session_->AddDatabase(*this);
  }
  // An empty name is stored as DefaultSessionName, which DoConnect turns back into an empty name
  // for GetSession.
  sessionName_ = name.empty() ? DefaultSessionName : name;
}

void THDBDatabase::SetKeepConnection(bool value) {
  keepConnection_ = value;
  // Turning the flag on never connects; turning it off disconnects only a database that no dataset
  // uses.
  if (!value && useCount_ == 0 && datasets_.empty()) SetConnected(false);
}

void THDBDatabase::SetConnected(bool value) {
  if (loading_) {
    // EndLoading applies only a remembered true.
    streamedConnected_ = value;
    return;
  }
  if (value == Connected()) return;
  if (!value) {
    DoDisconnect();
    return;
  }
  try {
    DoConnect();
  } catch (const std::exception& e) {
    // In design mode the error is shown and the component stays disconnected; otherwise the caller
    // gets it.
    if (!designing_) throw;
    DatabasePrompts().ShowError(e.what());
  }
}

void THDBDatabase::EndLoading() {
  loading_ = false;
  if (streamedConnected_) SetConnected(true);
}

void THDBDatabase::RegisterDataset(THDBDataSet& dataset) {
  for (THDBDataSet* ds : datasets_)
    if (ds == &dataset) return;
  datasets_.push_back(&dataset);
}

void THDBDatabase::UnregisterDataset(THDBDataSet& dataset) { std::erase(datasets_, &dataset); }

void THDBDatabase::DoConnect() {
  THDBSessions& list = THDBSessions::Instance();
  Guard guard(list.Lock());
  if (databaseName_.empty()) RaiseHDB(Errors::DatabaseNameMissing);
  THDBSession& session = list.GetSession(sessionName_ == DefaultSessionName ? "" : sessionName_);
  // The session named at connect time may differ from session_ (for example null after an unknown
  // name), so the component moves there first.
  if (&session != session_) {
    session.CheckDuplicateName(databaseName_, *this);
    if (session_) session_->RemoveDatabase(*this);
    session_ = &session;
    session_->AddDatabase(*this);
  }
  session.SetActive(true);

  if (HandleShared) {
    // The first other connected component in the session that shares handles and has the same name
    // (case-insensitively) lends its engine session. The shared_ptr is copied, so both hold one
    // handle. The file check and the repair and password questions are skipped.
    for (THDBDatabase* other : session.Databases()) {
      if (other == this || !other->HandleShared || !other->Connected() ||
          !platform::AnsiSameText(other->databaseName_, databaseName_))
        continue;
      engineSession_ = other->engineSession_;
      pageSize_ = other->pageSize_;
      extentPageCount_ = other->extentPageCount_;
      MaxConnections = other->MaxConnections;
      if (!designing_) ReadOnly = other->ReadOnly;
      return;
    }
  }

  std::error_code ec;
  // The error_code form turns a filesystem failure into DatabaseFileNotFound instead of a
  // std::filesystem exception.
  if (!std::filesystem::is_regular_file(databaseFileName_, ec)) RaiseHDB(Errors::DatabaseFileNotFound, databaseFileName_);
  ConnectEngineSession();
  if (CacheSize != 0) {
    THDBDiskDatabaseData* data = engineSession_->DatabaseData();
    if (data && data->PageManager()) data->PageManager()->SetCacheBytes(CacheSize);
  }
  // After the connect, the component takes the engine's values in place of its own settings.
  // ReadOnly keeps the designer's setting in design mode.
  if (!designing_) ReadOnly = engineSession_->ReadOnly;
  pageSize_ = engineSession_->PageSize;
  extentPageCount_ = engineSession_->ExtentPageCount;
  MaxConnections = engineSession_->MaxConnections;
}

void THDBDatabase::ConnectEngineSession() {
  // Each pass builds a fresh engine session. A pass ends by storing it, by continuing after a
  // password answer or a repair, or by throwing.
  for (;;) {
    std::shared_ptr<THDBLocalSession> session;
    try {
      session = std::make_shared<THDBLocalSession>();
    } catch (const std::bad_alloc&) {
      RaiseHDB(Errors::DatabaseOpenError);
    }
    session->DatabaseName = databaseName_;
    session->DatabaseFileName = databaseFileName_;
    session->Password.Text = Password;
    session->PageSize = pageSize_;
    session->ExtentPageCount = extentPageCount_;
    session->MaxConnections = MaxConnections;
    session->ReadOnly = ReadOnly;
    session->Exclusive = Exclusive;
    session->MultiUser = MultiUser;
    // The session name reaches the engine only in multi-user mode.
    session->SessionName = MultiUser ? sessionName_ : std::string();
    try {
      session->SetConnected(true);
    } catch (const EHDBException& e) {
      if (IsPasswordError(e) && AskPassword()) continue;
      throw;
    }
    // In silent or design mode the session is kept although the file needs repair.
    if (session->NeedsRepair && !SilentMode && !designing_) {
      THDBDiskDatabaseData* data = session->DatabaseData();
      // Without page manager data the current format is assumed, so the repair question is asked
      // rather than the conversion notice.
      const double version =
          data && data->PageManager() ? data->PageManager()->Header().FormatVersion() : CurrentFormatVersion;
      if (AskRepair(version)) {
        // Repair works on the file by its name, so this session is closed and released before it
        // starts.
        session->SetConnected(false);
        session.reset();
        const bool conversion = version < OldFormatLimit;
        try {
          Repair();
        } catch (const EHDBException& e) {
          // A failed conversion is raised as CannotConvertDatabase, carrying the engine's message.
          // A disk-space failure, and any failure of an ordinary repair, passes as it is.
          if (conversion && e.NativeError() != Errors::NotEnoughDiskSpace.Code)
            RaiseHDB(Errors::CannotConvertDatabase, databaseFileName_, e.Message());
          throw;
        }
        // The repaired file is opened again on the next pass, which may ask again.
        continue;
      }
    }
    engineSession_ = std::move(session);
    return;
  }
}

bool THDBDatabase::AskRepair(double formatVersion) {
  // Only current formats ask, through OnNeedRepair when it is set. Older formats are announced and
  // converted with no way to decline.
  if (formatVersion >= OldFormatLimit) {
    if (OnNeedRepair) return OnNeedRepair(*this);
    return DatabasePrompts().Confirm(RepairQuestion);
  }
  DatabasePrompts().Inform(Format(ConversionNotice, databaseFileName_));
  return true;
}

void THDBDatabase::Repair() {
  if (BeforeRepair) BeforeRepair(*this);
  THDBRepairOptions options;
  options.PageSize = pageSize_;
  options.ExtentPageCount = extentPageCount_;
  options.MaxConnections = MaxConnections;
  // Without OnRepairProgress a wait window shows the percentage only; the table name is dropped.
  const bool waitWindow = !OnRepairProgress;
  if (waitWindow) {
    DatabasePrompts().BeginWait(RepairWaitCaption);
    options.Progress = [](int percent, const std::string&) { DatabasePrompts().WaitProgress(percent); };
  } else {
    options.Progress = [this](int percent, const std::string& table) { OnRepairProgress(*this, percent, table); };
  }
  std::string warnings;
  try {
    warnings = RepairDatabaseFile(databaseFileName_, options);
  } catch (...) {
    if (waitWindow) DatabasePrompts().EndWait();
    throw;
  }
  if (waitWindow) DatabasePrompts().EndWait();
  if (!warnings.empty()) DatabasePrompts().Warn(warnings);
  if (AfterRepair) AfterRepair(*this);
}

bool THDBDatabase::AskPassword() {
  // OnPassword wins even in silent mode. The prompt edits Password in place, and the next pass
  // copies it into the new engine session.
  if (OnPassword) return OnPassword(*this);
  if (SilentMode) return false;
  return DatabasePrompts().AskPassword(databaseName_, Password);
}

void THDBDatabase::DoDisconnect() {
  THDBSessions& list = THDBSessions::Instance();
  Guard guard(list.Lock());
  // A nested call made while the datasets close returns at once; the recursive lock lets the same
  // thread enter again.
  if (disconnecting_) return;
  disconnecting_ = true;
  try {
    // Close may unregister the dataset, so the loop walks a copy of the list.
    for (THDBDataSet* ds : std::vector<THDBDataSet*>(datasets_)) ds->Close();
  } catch (...) {
    // On failure the flag is cleared so that a later disconnect can try again; the engine session
    // stays connected.
    disconnecting_ = false;
    throw;
  }
  disconnecting_ = false;
  if (!engineSession_) return;
  // engineSession_ is emptied first, so Connected() is already false while the engine disconnects.
  std::shared_ptr<THDBLocalSession> session = std::move(engineSession_);
  // A handle shared with other components stays with them.
  if (session.use_count() == 1) session->SetConnected(false);
}

}  // namespace hdb
