/*
 * Grants and releases table and record locks per session. Each request first checks the session's
 * in-memory list, where a repeat nests and a covering lock on the same table makes the new entry
 * memory-only. Otherwise it takes the table's "LockFile" byte, checks the type bytes other
 * sessions hold and sets its own byte. Releasing gives the memory-only entries that the departing
 * lock covered their own bytes before that lock's byte goes. Each lock, unlock and test call takes
 * the recursive critical section and returns at once when the database is not shared multi-user.
 * LockModifiedTables runs before a commit and ReleaseAfterCommit after it.
 */
#include "dbengine/storage/table_lock_manager.h"

#include <cassert>
#include <utility>

#include "dbengine/platform/system_services.h"
#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/hdb_exception.h"

namespace hdb {

namespace {

// Each caller passes its own error, so a missing or closed locks file is reported with the request
// that met it.
void CheckFileOpen(const THDBTableLocksFile* file, const THDBErrorDef& error) {
  if (file == nullptr || !file->IsOpen()) RaiseHDB(error);
}

// The pause between two attempts of a table lock: half the delay plus a random part
// below the other half, so that waiting processes do not retry in step.
std::uint32_t RetryPause(std::uint32_t delayMs) {
  // For delayMs 100, half is 50 and the pause is 50 to 99 ms. For delayMs 0 or 1, half is 0 and
  // the pause is 0 without calling RandomBelow.
  const std::uint32_t half = delayMs / 2;
  return half + (half > 0 ? platform::RandomBelow(half) : 0);
}

}  // namespace

THDBDatabaseTableLockManager::THDBDatabaseTableLockManager(THDBDiskPageManager& pageManager,
                                                           std::int32_t maxSessions, bool multiUser, bool exclusive)
    : pageManager_(pageManager), maxSessions_(maxSessions), multiUser_(multiUser), exclusive_(exclusive) {
  assert(maxSessions >= 0);
  // One list per session slot is made here, so List can index by session id and the vector never
  // grows later.
  lists_.reserve(static_cast<std::size_t>(maxSessions));
  for (std::int32_t i = 0; i < maxSessions; ++i) lists_.push_back(std::make_unique<THDBTableLockList>());
}

THDBDatabaseTableLockManager::~THDBDatabaseTableLockManager() = default;

THDBTableLockList& THDBDatabaseTableLockManager::List(TSessionID session) const {
  if (session < 0) RaiseHDB(Errors::InvalidSessionID);
  if (session >= maxSessions_) RaiseHDB(Errors::TableLockNoSessionSlot);
  return *lists_[static_cast<std::size_t>(session)];
}

const THDBTableLockList& THDBDatabaseTableLockManager::LockList(TSessionID session) const {
  Section section(criticalSection_);
  return List(session);
}

void THDBDatabaseTableLockManager::CheckNoLocks() const {
  Section section(criticalSection_);
  for (const auto& list : lists_) list->CheckEmpty();
}

void THDBDatabaseTableLockManager::Pause(std::uint32_t milliseconds) {
  // Whatever the caller read under the section before this call may have changed when it returns,
  // since other threads run meanwhile.
  criticalSection_.unlock();
  platform::SleepMs(milliseconds);
  criticalSection_.lock();
}

bool THDBDatabaseTableLockManager::TakeLockFile(THDBLockFileGuard& guard, std::int32_t tries,
                                                std::uint32_t pauseMs) {
  // The first attempt is made at once. With tries 0 the byte is never tried and the answer is
  // false.
  for (std::int32_t attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) Pause(pauseMs);
    if (guard.TryTake()) return true;
  }
  return false;
}

void THDBDatabaseTableLockManager::EntryAdded(TSessionID session, const THDBTableLockEntry& entry) {
  // The session works on the table from now on (reads it, or changes what it reads): a
  // commit another process left half written is rolled back first.
  pageManager_.RecoverInterruptedCommit();
  // Only read and modified entries are reported to the table pages cache, together with whether
  // the lock is a modified one.
  if (entry.Type == tlRead || entry.Type == tlModified)
    pageManager_.TablePagesCache().TableLocked(session, entry.Key, entry.Type == tlModified);
}

void THDBDatabaseTableLockManager::EntryRemoved(TSessionID session, const THDBTableLockEntry& entry) {
  if (entry.Type == tlRead || entry.Type == tlModified)
    pageManager_.TablePagesCache().TableUnlocked(session, entry.Key, entry.Type == tlModified);
}

bool THDBDatabaseTableLockManager::AllowedByOthers(THDBTableLocksFile& file, TSessionID session, TableLockType type,
                                                   bool flag) {
  // Kind 6 held by another would be the "LockFile" byte, which the caller holds.
  for (int i = 0; i < tlExclusive; ++i) {
    // Kinds that coexist with the request are skipped. A conflicting kind blocks as soon as any
    // other session holds its byte.
    const auto held = static_cast<TableLockType>(i);
    if (IsTableLockCompatible(held, type)) continue;
    // With flag set, a modified request ignores others' record-edit bytes, so it can go ahead
    // while another session edits a record.
    if (flag && type == tlModified && held == tlRecordEdit) continue;
    if (file.IsTypeLockedByOthers(held, session)) return false;
  }
  return true;
}

bool THDBDatabaseTableLockManager::IsRecordHeldByOther(THDBTableLocksFile& file, TSessionID session,
                                                       const RecordID& id) {
  if (!file.IsTypeLockedByOthers(tlRecord, session)) return false;
  for (std::int32_t other = 0; other < file.SessionCount(); ++other) {
    if (other == session) continue;
    if (file.IsTypeByteLocked(tlRecord, other) && file.ReadRecordID(other) == id) return true;
  }
  return false;
}

void THDBDatabaseTableLockManager::Announce(THDBTableLocksFile& file, TSessionID session, THDBTableLockEntry& entry) {
  assert(!entry.InFile && entry.Type != tlExclusive);
  if (entry.Type == tlRecord) {
    // Others compare the id only while the byte is locked: write it first.
    file.WriteRecordID(session, entry.LockedRecord);
    if (!file.LockTypeByte(tlRecord, session)) RaiseHDB(Errors::CannotLockRecord);
  } else if (!file.LockTypeByte(entry.Type, session)) {
    RaiseHDB(Errors::CannotSetTableLock);
  }
  // InFile is set only after the byte is held, so a raise above leaves the entry marked
  // memory-only.
  entry.InFile = true;
}

bool THDBDatabaseTableLockManager::DoLockTable(TSessionID session, THDBTableLockList& list,
                                               THDBTableLocksFile& file, TableLockType type, bool flag,
                                               std::uint32_t delayMs, std::int32_t tries) {
  // The table is identified by its locks file's start page, which is the key of every entry.
  const std::int32_t key = file.StartPageNo();
  if (THDBTableLockEntry* held = list.Find(type, key)) {
    // A repeated record-edit request is refused with false. Every other kind only gains a nesting
    // level and touches no file.
    if (type == tlRecordEdit) return false;
    ++held->NestingCount;
    return true;
  }
  THDBTableLockEntry entry;
  entry.Type = type;
  entry.Key = key;
  entry.Flag = flag;
  entry.File = &file;
  // Only a lock on the same table protects this one.
  if (list.FindCovering(type, key)) {
    // The covered entry keeps InFile false and costs no file byte until the covering lock is
    // released.
    EntryAdded(session, list.Add(entry));
    return true;
  }
  file.CheckSlot(session);
  for (std::int32_t attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) Pause(RetryPause(delayMs));
    THDBLockFileGuard lockFile(file);
    // When the byte is busy or another session blocks the kind, the guard goes out of scope and
    // the next attempt starts over.
    if (!lockFile.TryTake()) continue;
    if (!AllowedByOthers(file, session, type, flag)) continue;
    if (type == tlExclusive) {
      // Keep leaves the "LockFile" byte held past the guard: that byte is the exclusive lock
      // itself, freed later by UnlockFile in ReleaseInFile.
      lockFile.Keep();
    } else if (!file.LockTypeByte(type, session)) {
      RaiseHDB(Errors::CannotSetTableLock);
    }
    // The entry is added only after its byte is held, so a raise above leaves the list unchanged.
    entry.InFile = true;
    EntryAdded(session, list.Add(entry));
    return true;
  }
  // All tries failed: nothing was added to the list and no byte of this session was set.
  return false;
}

bool THDBDatabaseTableLockManager::ReleaseInFile(TSessionID session, THDBTableLockList& list,
                                                 const THDBTableLockEntry& gone) {
  assert(gone.File != nullptr);
  THDBTableLocksFile& file = *gone.File;
  THDBLockFileGuard lockFile(file);
  // Holding the table exclusively the session owns the "LockFile" byte already;
  // taking it again would only wait for itself.
  if (gone.Type == tlExclusive || list.Find(tlExclusive, gone.Key)) {
    lockFile.Adopt();
  } else if (!TakeLockFile(lockFile, LockRetryCount, LockRetryPauseMs)) {
    // The released entry is not in the list at this point; DoReleaseEntry puts it back when this
    // returns false.
    return false;
  }
  for (THDBTableLockEntry& entry : list.Entries()) {
    // Entries the departing lock covered get their own bytes before its byte goes, so other
    // processes never see the table unprotected between the two steps.
    if (entry.Key == gone.Key && !entry.InFile && TableLockCovers(gone.Type, entry.Type))
      Announce(file, session, entry);
  }
  // An exclusive lock is the "LockFile" byte itself and is freed with UnlockFile; other kinds free
  // their type byte.
  const bool released = gone.Type == tlExclusive ? file.UnlockFile() : file.UnlockTypeByte(gone.Type, session);
  if (!released) RaiseHDB(Errors::CannotUnlockTable);
  return true;
}

bool THDBDatabaseTableLockManager::DoReleaseEntry(TSessionID session, THDBTableLockList& list,
                                                  TableLockType type, std::int32_t key) {
  // Take removes the entry whatever its nesting, and the copy in gone is what is put back on
  // failure.
  const THDBTableLockEntry gone = list.Take(type, key);
  if (gone.InFile) {
    bool released = false;
    try {
      released = ReleaseInFile(session, list, gone);
    } catch (...) {
      // Putting the entry back keeps the list matching the file bytes, which are still held.
      list.Add(gone);
      throw;
    }
    if (!released) {
      list.Add(gone);
      return false;
    }
  }
  EntryRemoved(session, gone);
  return true;
}

bool THDBDatabaseTableLockManager::LockTable(TSessionID session, THDBTableLocksFile& file, TableLockType type,
                                             bool flag, std::uint32_t delayMs, std::int32_t tries) {
  if (!Active()) return true;
  Section section(criticalSection_);
  THDBTableLockList& list = List(session);
  CheckFileOpen(&file, Errors::LocksFileNilAtLockTable);
  // Record locks carry their record and go through LockRecord.
  if (!IsValidTableLockType(type) || type == tlRecord) RaiseHDB(Errors::CannotSetTableLock);
  return DoLockTable(session, list, file, type, flag, delayMs, tries);
}

bool THDBDatabaseTableLockManager::UnlockTable(TSessionID session, THDBTableLocksFile& file, TableLockType type,
                                               bool flag) {
  if (!Active()) return true;
  Section section(criticalSection_);
  THDBTableLockList& list = List(session);
  CheckFileOpen(&file, Errors::LocksFileNilAtUnlockTable);
  const std::int32_t key = file.StartPageNo();
  THDBTableLockEntry* entry =
      IsValidTableLockType(type) && type != tlRecord ? list.Find(type, key) : nullptr;
  // Invalid kinds and the record kind find nothing here and are handled as a lock that is not
  // held.
  if (!entry) {
    if (flag) return true;
    RaiseHDB(Errors::TableLockNotFound);
  }
  // Only the last level releases. For a lock taken three times, the first two calls just
  // decrement.
  if (entry->NestingCount > 1) {
    --entry->NestingCount;
    return true;
  }
  return DoReleaseEntry(session, list, type, key);
}

bool THDBDatabaseTableLockManager::LockRecord(TSessionID session, THDBTableLocksFile& file, const RecordID& id,
                                              std::uint32_t delayMs, std::int32_t tries) {
  if (!Active()) return true;
  Section section(criticalSection_);
  THDBTableLockList& list = List(session);
  CheckFileOpen(&file, Errors::LocksFileNilAtLockRecord);
  const std::int32_t key = file.StartPageNo();
  // A second record lock on the same table is refused, even for the same record id.
  if (list.Find(tlRecord, key)) return false;
  THDBTableLockEntry entry;
  entry.Type = tlRecord;
  entry.Key = key;
  entry.File = &file;
  entry.LockedRecord = id;
  // Nobody else can change the table: the lock need not be announced.
  const THDBTableLockEntry* modified = list.Find(tlModified, key);
  // The entry is held in memory only, with InFile false, so UnlockRecord frees no byte for it.
  if (list.Find(tlExclusive, key) || (modified && modified->InFile && !modified->Flag)) {
    list.Add(entry);
    return true;
  }
  file.CheckSlot(session);
  for (std::int32_t attempt = 0; attempt < tries; ++attempt) {
    // Unlike table locks, record attempts pause the plain delayMs with no random part.
    if (attempt > 0) Pause(delayMs);
    THDBLockFileGuard lockFile(file);
    if (!lockFile.TryTake()) continue;
    // Another session announcing the same id keeps the record; a different id does not block.
    if (IsRecordHeldByOther(file, session, id)) continue;
    // Others compare the id only while the byte is locked: write it first.
    file.WriteRecordID(session, id);
    if (!file.LockTypeByte(tlRecord, session)) RaiseHDB(Errors::CannotLockRecord);
    entry.InFile = true;
    list.Add(entry);
    return true;
  }
  return false;
}

bool THDBDatabaseTableLockManager::UnlockRecord(TSessionID session, THDBTableLocksFile& file,
                                                const RecordID& id) {
  if (!Active()) return true;
  Section section(criticalSection_);
  THDBTableLockList& list = List(session);
  CheckFileOpen(&file, Errors::LocksFileNilAtUnlockRecord);
  const std::int32_t key = file.StartPageNo();
  if (!list.Find(tlRecord, key)) return false;
  const THDBTableLockEntry gone = list.Take(tlRecord, key);
  // A memory-only record lock has no byte to free.
  if (!gone.InFile) return true;
  THDBLockFileGuard lockFile(file);
  if (list.Find(tlExclusive, key)) {
    lockFile.Adopt();
  } else if (!TakeLockFile(lockFile, LockRetryCount, LockRetryPauseMs)) {
    // The entry goes back before raising, so the list still shows the byte that stays held.
    list.Add(gone);
    RaiseHDB(Errors::CannotUnlockRecord);
  }
  if (!file.UnlockTypeByte(tlRecord, session)) {
    list.Add(gone);
    RaiseHDB(Errors::CannotUnlockRecord);
  }
  return true;
}

bool THDBDatabaseTableLockManager::IsRecordLockedByOther(TSessionID session, THDBTableLocksFile& file,
                                                         const RecordID& id) {
  // Without other sessions no record can be locked by one.
  if (!Active()) return false;
  Section section(criticalSection_);
  THDBTableLockList& list = List(session);
  CheckFileOpen(&file, Errors::LocksFileNilAtRecordTest);
  // With the table held exclusively, no other session can hold a record lock on it.
  if (list.Find(tlExclusive, file.StartPageNo())) return false;
  THDBLockFileGuard lockFile(file);
  // A file whose locks cannot be read is treated as locking the record.
  if (!TakeLockFile(lockFile, LockRetryCount, LockRetryPauseMs)) return true;
  return IsRecordHeldByOther(file, session, id);
}

bool THDBDatabaseTableLockManager::LockModifiedTables(TSessionID session) {
  if (!Active()) return true;
  Section section(criticalSection_);
  THDBTableLockList& list = List(session);
  std::vector<std::pair<std::int32_t, THDBTableLocksFile*>> modified;
  // Keys and files are copied first because DoLockTable adds entries to the very list being
  // walked.
  for (const THDBTableLockEntry& entry : list.Entries()) {
    if (entry.Type == tlModified) modified.emplace_back(entry.Key, entry.File);
  }
  std::vector<std::int32_t> taken;
  bool failed = false;
  try {
    for (const auto& [key, file] : modified) {
      if (list.IsCovered(tlCommit, key)) continue;
      CheckFileOpen(file, Errors::LocksFileNilAtLockModified);
      if (!DoLockTable(session, list, *file, tlCommit, false, CommitLockDelayMs, CommitLockTries)) {
        failed = true;
        break;
      }
      // Only keys this loop locked are recorded, so the cleanup releases nothing the session held
      // before.
      taken.push_back(key);
    }
  } catch (...) {
    // Release errors during cleanup are swallowed so that the original exception is the one
    // rethrown.
    for (std::int32_t key : taken) {
      try {
        DoReleaseEntry(session, list, tlCommit, key);
      } catch (...) {
      }
    }
    throw;
  }
  if (!failed) return true;
  bool remaining = false;
  for (std::int32_t key : taken) {
    // A failed release leaves that commit lock held, and the error then tells the caller that
    // locks remain.
    if (!DoReleaseEntry(session, list, tlCommit, key)) remaining = true;
  }
  if (remaining) RaiseHDB(Errors::ModifiedTableLocksStillExist);
  return false;
}

void THDBDatabaseTableLockManager::ReleaseAfterCommit(TSessionID session) {
  if (!Active()) return;
  Section section(criticalSection_);
  THDBTableLockList& list = List(session);
  std::vector<std::pair<std::int32_t, THDBTableLocksFile*>> recordTables;
  std::vector<std::pair<TableLockType, std::int32_t>> ending;
  for (const THDBTableLockEntry& entry : list.Entries()) {
    // Both sets are gathered before any change, since the locking and releasing below edit the
    // list.
    if (entry.Type == tlRecord) recordTables.emplace_back(entry.Key, entry.File);
    if (entry.Type == tlModified || entry.Type == tlCommit) ending.emplace_back(entry.Type, entry.Key);
  }
  // A record still being edited keeps its table from being changed as a whole.
  for (const auto& [key, file] : recordTables) {
    if (list.Find(tlRecordEdit, key)) continue;
    CheckFileOpen(file, Errors::LocksFileNilAtRelease);
    DoLockTable(session, list, *file, tlRecordEdit, false, CommitLockDelayMs, CommitLockTries);
  }
  bool allReleased = true;
  for (const auto& [type, key] : ending) {
    // Every entry is tried even after a failure, so as many locks as possible go before the error
    // is raised.
    if (!DoReleaseEntry(session, list, type, key)) allReleased = false;
  }
  if (!allReleased) RaiseHDB(Errors::CannotUnlockTable);
}

}  // namespace hdb
