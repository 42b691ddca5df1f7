/*
 * Keeps connection slots as byte locks in a direct internal file whose stored size, capped by
 * SizeLimit, is the number of slots. Connecting locks the first free slot byte, which becomes the
 * session id. Claiming single use locks every slot at once, and OthersConnected probes the slot
 * ranges on either side of the caller's own. Each scan runs inside a FileLock, which tries the
 * file lock with retries and releases it on leaving the scope. Without multi-user mode, connecting
 * returns 0 and disconnecting does nothing.
 */
#include "dbengine/storage/active_sessions_file.h"

#include <algorithm>

#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/hdb_exception.h"

namespace hdb {

class THDBActiveSessionsFile::FileLock {
 public:
  FileLock(THDBInternalDBDirectAccessFile& file, const THDBErrorDef& unlockFailure)
      : file_(file), unlockFailure_(unlockFailure), held_(file.LockFileRetrying(LockRetryCount)) {}
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() noexcept(false) {
    // Raising only when no exception is in flight keeps a throw during unwinding from ending the
    // program; noexcept(false) lets the destructor raise.
    if (held_ && !file_.UnlockFile() && std::uncaught_exceptions() == 0) RaiseHDB(unlockFailure_);
  }

 private:
  THDBInternalDBDirectAccessFile& file_;
  const THDBErrorDef& unlockFailure_;
  bool held_;
};

std::int32_t THDBActiveSessionsFile::Create(std::int32_t slots) {
  file_.Create(slots);
  maxSessions_ = slots;
  return file_.StartPageNo();
}

void THDBActiveSessionsFile::Open(std::int32_t startPageNo) {
  file_.Open(startPageNo);
  const std::int32_t size = file_.GetSize();
  // A damaged size must not become a negative number of slots.
  if (size < 0) RaiseHDB(Errors::InvalidDatabaseFormat);
  maxSessions_ = std::min(size, file_.SizeLimit());
}

std::int32_t THDBActiveSessionsFile::ConnectSession() {
  if (!multiUser_) return 0;
  std::int32_t id = -1;
  {
    FileLock lock(file_, Errors::ConnectUnlockFailed);
    // Stops at the first slot whose byte lock succeeds; with every slot taken, id stays -1.
    for (std::int32_t slot = 0; slot < maxSessions_ && id < 0; ++slot)
      if (file_.LockByte(slot)) id = slot;
  }
  if (id < 0) RaiseHDB(Errors::NoFreeConnectionSlot);
  return id;
}

void THDBActiveSessionsFile::DisconnectSession(std::int32_t sessionID) {
  if (!multiUser_) return;
  FileLock lock(file_, Errors::DisconnectUnlockFailed);
  if (!file_.UnlockByte(sessionID)) RaiseHDB(Errors::CannotDisconnectSession);
}

bool THDBActiveSessionsFile::ClaimSingleUser() {
  FileLock lock(file_, Errors::ClaimUnlockFailed);
  // Every slot at once: one lock per page of the slots, not one per slot.
  if (file_.IsRegionLocked(0, maxSessions_)) return false;
  return file_.LockRegion(0, maxSessions_);
}

bool THDBActiveSessionsFile::OthersConnected(std::int32_t ownSlot) {
  FileLock lock(file_, Errors::ClaimUnlockFailed);
  // The own slot is left out: probing it would take and drop this descriptor's lock.
  if (ownSlot < 0 || ownSlot >= maxSessions_) return file_.IsRegionLocked(0, maxSessions_);
  // For example, 8 slots and ownSlot 3 probe [0,3) and [4,8); ownSlot 0 probes only [1,8).
  return (ownSlot > 0 && file_.IsRegionLocked(0, ownSlot)) ||
         (ownSlot + 1 < maxSessions_ && file_.IsRegionLocked(ownSlot + 1, maxSessions_ - ownSlot - 1));
}

void THDBActiveSessionsFile::ReleaseSingleUser() {
  FileLock lock(file_, Errors::ReleaseUnlockFailed);
  file_.UnlockRegion(0, maxSessions_);
}

}  // namespace hdb
