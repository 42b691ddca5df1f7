/*
 * Implements THDBDatabaseFile over the platform file wrappers: opening under a share-lock byte,
 * positioned reads and writes, truncation, flushing and byte-range locks. Most I/O entry points
 * share one shape: a private Do* attempt, then ReopenIfLost and one more attempt, then RaiseHDB
 * with the file name, position, filePointer_, size and system reason. filePointer_ is a logical
 * position that only Seek and successful transfers move; every read and write passes its offset
 * explicitly. heldLocks_ lists the ranges locked through the current descriptor and is emptied
 * whenever that descriptor is replaced or closed.
 */
#include "dbengine/storage/database_file.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <vector>

#include "dbengine/platform/posix_file.h"
#include "dbengine/platform/system_services.h"
#include "dbengine/storage/file_header.h"
#include "dbengine/storage/hdb_exception.h"

namespace hdb {

namespace pf = platform;

// Closes without raising; a close error is ignored here.
THDBDatabaseFile::~THDBDatabaseFile() {
  if (handle_ != pf::InvalidHandle) {
    int err = 0;
    pf::CloseHandle(handle_, err);
  }
}

void THDBDatabaseFile::CheckClosed(const char* operation) const {
  if (opened_) RaiseHDB(Errors::OperationOnOpenedFile, operation);
}

void THDBDatabaseFile::CheckOpened(const char* operation) const {
  if (!opened_) RaiseHDB(Errors::OperationOnClosedFile, operation);
}

bool THDBDatabaseFile::TakeShareLock(int fd, int& err) const {
  // Without sharing the byte is held exclusively, so any other open of the file
  // fails; shared opens hold it shared and only keep out an exclusive one.
  pf::LockKind kind = shareMode_ == ShareNone && pf::IsWritableDescriptor(fd) ? pf::LockKind::Exclusive
                                                                              : pf::LockKind::Shared;
  if (pf::LockRange(fd, ShareLockPosition, 1, kind, err)) return true;
  if (pf::IsNoLockSupportError(err)) return true;  // a file system without locks cannot tell
  // The system error is replaced, so a failed open reports the file as busy.
  err = EBUSY;
  return false;
}

// For read access a read-write open is tried silently first, and its error is discarded. The error
// left in err always comes from the last open attempted.
bool THDBDatabaseFile::OpenHandle(int& err) {
  int fd = pf::InvalidHandle;
  if (accessMode_ == AccessRead) {
    // A reader's locks stand for claims that must keep every other process out (its
    // session slot, the single-user claim, table locks), and only a descriptor open for
    // writing can take such locks. Nothing is written through it: the access mode
    // refuses every write. A file that cannot be opened for writing at all is read
    // through a read-only descriptor, whose locks are shared.
    int ignored = 0;
    fd = pf::OpenExisting(fileName_, pf::OpenAccess::ReadWrite, ignored);
  }
  if (fd == pf::InvalidHandle)
    fd = pf::OpenExisting(fileName_, accessMode_ == AccessRead ? pf::OpenAccess::Read : pf::OpenAccess::ReadWrite, err);
  if (fd == pf::InvalidHandle) return false;
  if (!TakeShareLock(fd, err)) {
    int ignored = 0;
    pf::CloseHandle(fd, ignored);
    return false;
  }
  handle_ = fd;
  handleWritable_ = pf::IsWritableDescriptor(fd);
  // A fresh descriptor holds no byte locks, so the bookkeeping restarts empty.
  heldLocks_.clear();
  return true;
}

void THDBDatabaseFile::CreateFile(const std::string& name) {
  CheckClosed("CreateFile");
  if (name.empty()) RaiseHDB(Errors::BlankFileName);
  if (pf::FileExists(name)) {
    // Replacing a file that another handle of this engine holds open would pull it
    // away under its user.
    int err = 0;
    int probe = pf::OpenExisting(name, pf::OpenAccess::ReadWrite, err);
    if (probe != pf::InvalidHandle) {
      // A probe that fails to lock for any reason other than a conflict does not block creation,
      // for example on a file system without locks.
      bool held = !pf::LockRange(probe, ShareLockPosition, 1, pf::LockKind::Exclusive, err) &&
                  pf::IsLockConflictError(err);
      int ignored = 0;
      pf::CloseHandle(probe, ignored);
      if (held) RaiseHDB(Errors::CannotCreateFile, name, EBUSY, pf::SystemErrorText(EBUSY));
    }
    pf::RemoveFile(name);
  }
  // These fields are set before the create, so a failure leaves them set while opened_ stays
  // false.
  fileName_ = name;
  accessMode_ = AccessReadWrite;
  shareMode_ = ShareNone;
  int err = 0;
  int fd = pf::CreateAlways(name, err);
  if (fd == pf::InvalidHandle) RaiseHDB(Errors::CannotCreateFile, name, err, pf::SystemErrorText(err));
  if (!TakeShareLock(fd, err)) {
    int ignored = 0;
    pf::CloseHandle(fd, ignored);
    RaiseHDB(Errors::CannotCreateFile, name, err, pf::SystemErrorText(err));
  }
  handle_ = fd;
  handleWritable_ = pf::IsWritableDescriptor(fd);
  heldLocks_.clear();
  filePointer_ = 0;
  // opened_ is set only after every step has succeeded, so a raised failure leaves the object
  // closed and it can be opened again.
  opened_ = true;
}

void THDBDatabaseFile::OpenFile(const std::string& name, std::uint8_t accessMode, std::uint8_t shareMode) {
  CheckClosed("OpenFile");
  // Valid values are 0 to 1 for access and 0 to 2 for sharing.
  if (accessMode > AccessReadWrite) RaiseHDB(Errors::UnknownAccessMode, accessMode);
  if (shareMode > ShareRead) RaiseHDB(Errors::UnknownShareMode, shareMode);
  fileName_ = name;
  accessMode_ = accessMode;
  shareMode_ = shareMode;
  int err = 0;
  if (!OpenHandle(err)) RaiseHDB(Errors::CannotOpenFile, name, err, pf::SystemErrorText(err));
  filePointer_ = 0;
  opened_ = true;
}

// Matches the lock kind that TryLock chooses from handleWritable_.
bool THDBDatabaseFile::LocksExclusively() const {
  return handle_ != pf::InvalidHandle && handleWritable_;
}

void THDBDatabaseFile::RestrictToReading() { accessMode_ = AccessRead; }

void THDBDatabaseFile::CloseFile() {
  CheckOpened("CloseFile");
  int err = 0;
  // An already lost descriptor counts as closed without a system call.
  const bool closed = handle_ == pf::InvalidHandle || pf::CloseHandle(handle_, err);
  // close() releases the descriptor even when it reports an error, and the number may
  // be handed out again at once: the object is closed either way and never closes it
  // a second time.
  handle_ = pf::InvalidHandle;
  heldLocks_.clear();
  opened_ = false;
  if (!closed) RaiseHDB(Errors::CannotCloseFile, fileName_, err, pf::SystemErrorText(err));
}

bool THDBDatabaseFile::ReopenIfLost() {
  std::int64_t size = 0;
  // A descriptor counts as alive when a size query through it succeeds.
  if (handle_ != pf::InvalidHandle && pf::GetSize(handle_, size, lastError_)) return true;
  // The error that prompted the check is restored at the end, so callers report it rather than the
  // error of a reopen.
  int savedError = lastError_;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The first attempt is immediate, and the other two each follow a one-second wait. Locks held
    // through the old descriptor are gone once it is closed.
    if (attempt > 0) pf::SleepMs(1000);
    if (handle_ != pf::InvalidHandle) {
      int ignored = 0;
      pf::CloseHandle(handle_, ignored);
      handle_ = pf::InvalidHandle;
      heldLocks_.clear();
    }
    int err = 0;
    if (OpenHandle(err)) break;
  }
  lastError_ = savedError;
  return handle_ != pf::InvalidHandle;
}

bool THDBDatabaseFile::Seek(std::int64_t position) {
  CheckOpened("Seek");
  // Seek makes no system call: it checks the position and the descriptor and records the pointer.
  auto attempt = [&] {
    if (position < 0) {
      lastError_ = EINVAL;
      return false;
    }
    if (handle_ == pf::InvalidHandle) {
      lastError_ = EBADF;
      return false;
    }
    filePointer_ = position;
    return true;
  };
  if (attempt()) return true;
  return ReopenIfLost() && attempt();
}

// Used inside error paths, so it never raises and answers -1 instead.
std::int64_t THDBDatabaseFile::SizeForMessage() {
  std::int64_t size = -1;
  int err = 0;
  if (handle_ == pf::InvalidHandle || !pf::GetSize(handle_, size, err)) return -1;
  return size;
}

// The message shows filePointer_ as it was before the failed seek.
void THDBDatabaseFile::SetPosition(std::int64_t position, int errorCode) {
  if (!Seek(position))
    RaiseHDB(errorCode, Errors::CannotSetFilePosition.Text, position, fileName_, filePointer_, SizeForMessage());
}

std::int64_t THDBDatabaseFile::GetPosition() {
  CheckOpened("GetPosition");
  // Reopens only when no descriptor exists and returns the logical pointer, not one asked of the
  // system.
  if (handle_ == pf::InvalidHandle && !ReopenIfLost())
    RaiseHDB(Errors::CannotGetFilePosition, fileName_, lastError_, pf::SystemErrorText(lastError_));
  return filePointer_;
}

void THDBDatabaseFile::SetSize(std::int64_t size) {
  CheckOpened("SetSize");
  // A negative size raises the position error before any truncation is tried.
  SetPosition(size);
  auto attempt = [&] {
    // Read access refuses the truncation with EBADF, even through a descriptor opened for writing.
    if (accessMode_ == AccessRead || handle_ == pf::InvalidHandle) {
      lastError_ = EBADF;  // as through a read-only descriptor
      return false;
    }
    return pf::Truncate(handle_, size, lastError_);
  };
  if (!attempt() && !(ReopenIfLost() && attempt()))
    RaiseHDB(Errors::CannotTruncateFile, fileName_, size, lastError_, pf::SystemErrorText(lastError_));
}

bool THDBDatabaseFile::DoGetSize(std::int64_t& size) {
  if (handle_ == pf::InvalidHandle) {
    lastError_ = EBADF;
    return false;
  }
  return pf::GetSize(handle_, size, lastError_);
}

std::int64_t THDBDatabaseFile::GetSize() {
  CheckOpened("GetSize");
  std::int64_t size = 0;
  if (!DoGetSize(size) && !(ReopenIfLost() && DoGetSize(size)))
    RaiseHDB(Errors::CannotGetFileSize, fileName_, lastError_, pf::SystemErrorText(lastError_));
  return size;
}

bool THDBDatabaseFile::DoRead(void* buffer, std::int64_t position, std::uint32_t count) {
  if (!Seek(position)) return false;
  std::size_t got = 0;
  // got can fall short of count at the end of the file; the pointer advances by got alone.
  if (!pf::ReadAt(handle_, buffer, count, position, got, lastError_)) return false;
  filePointer_ = position + static_cast<std::int64_t>(got);
  return true;
}

bool THDBDatabaseFile::ReadBuffer(void* buffer, std::int64_t position, std::uint32_t count) {
  CheckOpened("ReadBuffer");
  if (DoRead(buffer, position, count)) return true;
  return ReopenIfLost() && DoRead(buffer, position, count);
}

void THDBDatabaseFile::Read(void* buffer, int errorCode, std::int64_t position, std::uint32_t count) {
  CheckOpened("Read");
  // After a failed read, the range is probed with IsRegionLocked, which takes and releases a lock
  // on it, and the read is tried once more. lastError_ is saved around the probe so that a lock
  // error does not replace the read's reason.
  auto readAndProbe = [&] {
    if (ReadBuffer(buffer, position, count)) return true;
    int err = lastError_;
    IsRegionLocked(count, position);
    lastError_ = err;
    return ReadBuffer(buffer, position, count);
  };
  if (readAndProbe()) return;
  int err = lastError_;
  if (ReopenIfLost() && readAndProbe()) return;
  // When the later steps leave no code, the first failure's code is kept, so the message always
  // carries a reason.
  if (lastError_ == 0) lastError_ = err;
  int reason = lastError_;
  RaiseHDB(errorCode, FileTexts::CannotRead, fileName_, position, count, filePointer_, SizeForMessage(), reason,
           pf::SystemErrorText(reason));
}

bool THDBDatabaseFile::DoWrite(const void* buffer, std::int64_t position, std::uint32_t count) {
  // A reader's descriptor may be open for writing (for its locks); it never writes.
  if (accessMode_ == AccessRead || handle_ == pf::InvalidHandle) {
    lastError_ = EBADF;
    return false;
  }
  if (!pf::WriteAt(handle_, buffer, count, position, lastError_)) return false;
  // The pointer moves to the end of the whole range once WriteAt reports success.
  filePointer_ = position + count;
  return true;
}

void THDBDatabaseFile::Write(const void* buffer, int errorCode, std::int64_t position, std::uint32_t count) {
  CheckOpened("Write");
  // A bad position raises here with the caller's errorCode before any write is tried.
  SetPosition(position, errorCode);
  if (DoWrite(buffer, position, count)) return;
  int err = lastError_;
  if (ReopenIfLost() && DoWrite(buffer, position, count)) return;
  if (lastError_ == 0) lastError_ = err;
  int reason = lastError_;
  RaiseHDB(errorCode, FileTexts::CannotWrite, fileName_, position, count, filePointer_, SizeForMessage(), reason,
           pf::SystemErrorText(reason));
}

bool THDBDatabaseFile::DoWriteGathered(const pf::WritePiece* pieces, std::size_t count, std::int64_t position,
                                       std::uint64_t total) {
  if (accessMode_ == AccessRead || handle_ == pf::InvalidHandle) {
    lastError_ = EBADF;
    return false;
  }
  if (!pf::WriteGatheredAt(handle_, pieces, count, position, lastError_)) return false;
  filePointer_ = position + static_cast<std::int64_t>(total);
  return true;
}

void THDBDatabaseFile::WriteGathered(const pf::WritePiece* pieces, std::size_t count, int errorCode,
                                     std::int64_t position) {
  CheckOpened("Write");
  SetPosition(position, errorCode);
  std::uint64_t total = 0;
  // The piece sizes are summed for the pointer and the message. For example, pieces of 4096 and
  // 512 bytes at position 8192 leave filePointer_ at 12800.
  for (std::size_t i = 0; i < count; ++i) total += pieces[i].Count;
  if (DoWriteGathered(pieces, count, position, total)) return;
  int err = lastError_;
  if (ReopenIfLost() && DoWriteGathered(pieces, count, position, total)) return;
  if (lastError_ == 0) lastError_ = err;
  int reason = lastError_;
  RaiseHDB(errorCode, FileTexts::CannotWrite, fileName_, position, static_cast<std::int64_t>(total), filePointer_,
           SizeForMessage(), reason, pf::SystemErrorText(reason));
}

void THDBDatabaseFile::FlushFileBuffers() {
  CheckOpened("FlushFileBuffers");
  // Never retried: a failed write-back may leave pages marked clean that never reached
  // the disk, so a second flush that succeeds proves nothing.
  if (handle_ == pf::InvalidHandle) lastError_ = EBADF;
  if (handle_ == pf::InvalidHandle || !pf::Flush(handle_, lastError_))
    RaiseHDB(Errors::CannotFlushFile, fileName_, lastError_, pf::SystemErrorText(lastError_));
}

bool THDBDatabaseFile::OthersHaveItOpen() {
  CheckOpened("OthersHaveItOpen");
  int err = 0;
  // A separate descriptor is used, so its exclusive probe conflicts with any other descriptor's
  // shared hold, including this object's own once MarkOpen has run. Closing the probe drops its
  // lock.
  const int probe = pf::OpenExisting(fileName_, pf::OpenAccess::ReadWrite, err);
  if (probe == pf::InvalidHandle) return false;  // cannot tell
  const bool others =
      !pf::LockRange(probe, PresenceLockPosition, 1, pf::LockKind::Exclusive, err) && pf::IsLockConflictError(err);
  int ignored = 0;
  pf::CloseHandle(probe, ignored);
  return others;
}

void THDBDatabaseFile::MarkOpen() {
  CheckOpened("MarkOpen");
  int err = 0;
  // The result of the lock is ignored; a failure leaves the byte unmarked and raises nothing.
  if (handle_ != pf::InvalidHandle) pf::LockRange(handle_, PresenceLockPosition, 1, pf::LockKind::Shared, err);
}

void THDBDatabaseFile::UnmarkOpen() {
  CheckOpened("UnmarkOpen");
  int err = 0;
  if (handle_ != pf::InvalidHandle) pf::UnlockRange(handle_, PresenceLockPosition, 1, err);
}

void THDBDatabaseFile::AllowWriting() {
  // A read-only descriptor leaves the access mode unchanged.
  if (handleWritable_) accessMode_ = AccessReadWrite;
}

bool THDBDatabaseFile::TryLock(std::uint32_t count, std::int64_t position) {
  std::int64_t end = position + count;
  bool ownOverlap = false;
  // Locks do not stack: a range overlapping one this descriptor holds is refused.
  auto it = heldLocks_.upper_bound(position);
  if (it != heldLocks_.begin()) {
    auto prev = std::prev(it);
    if (prev->first + prev->second > position) ownOverlap = true;
  }
  if (it != heldLocks_.end() && it->first < end) ownOverlap = true;
  bool ok = false;
  if (ownOverlap) {
    lastError_ = EAGAIN;
  } else if (handle_ == pf::InvalidHandle) {
    lastError_ = EBADF;
  } else {
    // Only a descriptor open for writing takes exclusive byte locks.
    pf::LockKind kind = handleWritable_ ? pf::LockKind::Exclusive : pf::LockKind::Shared;
    ok = pf::LockRange(handle_, position, count, kind, lastError_);
    if (ok) heldLocks_[position] = count;
  }
  if (ok) return true;
  // The flag is sticky: once a no-lock-support error has been seen, every later failed lock
  // reports success until LockByte or UnlockByte clears it after a reopen.
  if (!lockFallback_) lockFallback_ = pf::IsNoLockSupportError(lastError_);
  return lockFallback_;
}

bool THDBDatabaseFile::TryUnlock(std::uint32_t count, std::int64_t position) {
  auto it = heldLocks_.find(position);
  bool ok = false;
  // An unlock must match a held range by both its start and its count. For example, after locking
  // 10 bytes at 90, unlocking 10 at 95 fails with EPERM.
  if (it == heldLocks_.end() || it->second != count) {
    lastError_ = EPERM;  // not locked through this descriptor as this range
  } else if (handle_ == pf::InvalidHandle) {
    lastError_ = EBADF;
  } else {
    ok = pf::UnlockRange(handle_, position, count, lastError_);
    if (ok) heldLocks_.erase(it);
  }
  if (ok) return true;
  if (!lockFallback_) lockFallback_ = pf::IsNoLockSupportError(lastError_);
  return lockFallback_;
}

bool THDBDatabaseFile::LockByte(std::uint32_t count, std::int64_t position) {
  CheckOpened("LockByte");
  if (TryLock(count, position)) return true;
  if (!ReopenIfLost()) return false;
  // The flag is cleared so that the reopened descriptor's file system is judged afresh.
  // ReopenIfLost also returns true for a live descriptor, so a plain conflict is tried once more.
  lockFallback_ = false;
  return TryLock(count, position);
}

bool THDBDatabaseFile::UnlockByte(std::uint32_t count, std::int64_t position) {
  CheckOpened("UnlockByte");
  if (TryUnlock(count, position)) return true;
  if (!ReopenIfLost()) return false;
  lockFallback_ = false;
  return TryUnlock(count, position);
}

bool THDBDatabaseFile::IsRegionLocked(std::uint32_t count, std::int64_t position) {
  CheckOpened("IsRegionLocked");
  // A range this object already holds also reports as locked, because TryLock refuses its own
  // overlaps. Under the fallback, the range always reports as free.
  if (!LockByte(count, position)) return true;
  UnlockByte(count, position);
  return false;
}

bool THDBDatabaseFile::IsByteLocked(std::int64_t position) { return IsRegionLocked(1, position); }

std::int64_t THDBDatabaseFile::FindHeaderPosition() {
  CheckOpened("FindHeaderPosition");
  const std::int64_t savedPointer = filePointer_;
  constexpr std::size_t sigSize = FileSignatureSize;
  constexpr std::int16_t wantedSize = static_cast<std::int16_t>(FileHeaderLayout::Size);
  std::int64_t found = 0;

  auto headerSizeAt = [&](const std::uint8_t* chunk, std::size_t chunkLen, std::int64_t chunkStart,
                          std::size_t at) -> std::int16_t {
    // When the two size bytes run past the chunk, they are read from the file on their own; a
    // failed read leaves them zero.
    if (at + sigSize + 2 <= chunkLen) return le::Load<std::int16_t>(chunk, at + sigSize);
    std::uint8_t two[2] = {0, 0};
    ReadBuffer(two, chunkStart + static_cast<std::int64_t>(at + sigSize), 2);
    return le::Load<std::int16_t>(two, 0);
  };

  std::uint8_t first[92] = {};
  bool atStart = false;
  // A failed first read is treated like a mismatch and falls through to the scan.
  if (ReadBuffer(first, 0, sizeof first)) {
    atStart = std::memcmp(first, FileSignature, sigSize) == 0 && le::Load<std::int16_t>(first, sigSize) == wantedSize;
  }
  if (!atStart) {
    std::int64_t size = 0;
    if (DoGetSize(size)) {
      constexpr std::size_t chunkSize = 10000;
      std::vector<std::uint8_t> chunk(chunkSize);
      bool hit = false;
      // Each chunk starts 16 bytes before the end of the previous one, so every
      // 16-byte signature lies wholly inside some chunk.
      for (std::int64_t start = 0; start < size && !hit; start += chunkSize - sigSize) {
        std::size_t len = static_cast<std::size_t>(std::min<std::int64_t>(chunkSize, size - start));
        if (len < sigSize) break;
        // Zeroing the chunk means a short read cannot leave bytes from the previous chunk behind.
        std::fill(chunk.begin(), chunk.end(), 0);
        if (!ReadBuffer(chunk.data(), start, static_cast<std::uint32_t>(len))) break;
        for (std::size_t at = 0; at + sigSize <= len; ++at) {
          if (std::memcmp(chunk.data() + at, FileSignature, sigSize) != 0) continue;
          std::int64_t pos = start + static_cast<std::int64_t>(at);
          // A signature too close to the end of the file to hold a whole header is skipped.
          if (pos + static_cast<std::int64_t>(FileHeaderLayout::Size) > size) continue;
          if (headerSizeAt(chunk.data(), len, start, at) != wantedSize) continue;
          found = pos;
          hit = true;
          break;
        }
        // Stops after the chunk that reaches the end, so the overlap step does not re-read the
        // tail.
        if (start + static_cast<std::int64_t>(len) >= size) break;
      }
    }
  }
  // The reads above moved the pointer, so it is restored. found stays 0 when nothing matches or
  // the size or reads fail.
  filePointer_ = savedPointer;
  return found;
}

}  // namespace hdb
