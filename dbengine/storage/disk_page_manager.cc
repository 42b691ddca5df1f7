#include "dbengine/storage/disk_page_manager.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "dbengine/platform/posix_file.h"
#include "dbengine/platform/system_services.h"
#include "dbengine/storage/changed_runs.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/page_header.h"

namespace hdb {

namespace {

template <class Fn>
bool Retry(int tries, Fn&& attempt) {
  for (int i = 0; i < tries; ++i) {
    if (i > 0) platform::SleepMs(LockRetryPauseMs);
    if (attempt()) return true;
  }
  return false;
}

// The signature as found, printable: control bytes shown as '.'.
std::string PrintableSignature(const THDBFileHeader& header) {
  std::string text = header.SignatureText();
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '.';
  return text;
}

// The native number of the exception being handled; 0 when it is not an engine error.
int CurrentErrorCode() {
  try {
    throw;
  } catch (const EHDBException& e) {
    return e.NativeError();
  } catch (...) {
    return 0;
  }
}

// A flush that failed: what reached the disk is unknown.
// The folder a file lies in: its spill file goes there, on the same disk.
std::string FolderOf(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : fileName.substr(0, slash);
}

bool IsFlushFailure(int code) {
  return code == Errors::CannotFlushFile.Code || code == Errors::CannotFlushJournal.Code;
}

// The writability probe of an existing file: read its first byte and write it back.
bool ProbeWritable(const std::string& fileName) {
  int err = 0;
  int fd = platform::OpenExisting(fileName, platform::OpenAccess::ReadWrite, err);
  if (fd == platform::InvalidHandle) return false;
  bool writable = true;
  unsigned char first = 0;
  std::size_t got = 0;
  if (platform::ReadAt(fd, &first, 1, 0, got, err) && got == 1)
    writable = platform::WriteAt(fd, &first, 1, 0, err);
  platform::CloseHandle(fd, err);
  return writable;
}

}  // namespace

THDBHeaderLockGuard::THDBHeaderLockGuard(THDBDiskPageManager& manager, const THDBErrorDef& failure, int tries)
    : manager_(manager) {
  if (!manager_.HeaderLock(tries)) RaiseHDB(failure);
}

THDBDiskPageManager::THDBDiskPageManager() {
  header_ = THDBFileHeader::Fresh();
  securityBlock_ = THDBSecurityBlock::Fresh();
  lockBlock_ = THDBLockBlock::Fresh();
  ResetPositions();
}

THDBDiskPageManager::~THDBDiskPageManager() {
  if (!file_.IsOpen()) return;
  try {
    Close();
  } catch (...) {
    // A destructor cannot report the dropped changes; Close has rolled them back.
  }
}

void THDBDiskPageManager::ResetPositions() {
  headerPosition_ = 0;
  securityBlockPosition_ = FileHeaderLayout::Size;
  lockBlockPosition_ = securityBlockPosition_ + SecurityBlockLayout::Size;
  counterPosition_ = lockBlockPosition_ + LockBlockLayout::Size;
  pagesStart_ = counterPosition_ + ObjectIDCounterSize;
}

bool THDBDiskPageManager::Open(const std::string& fileName, const THDBPassword& password, bool& multiUser,
                               bool exclusive, bool& readOnly) {
  if (file_.IsOpen()) RaiseHDB(Errors::OpenFileInUse, fileName);
  password_ = password;
  SetSpillFolder(FolderOf(fileName));
  committedImages_.Clear();
  mapPages_.Clear();
  failed_ = false;
  lastRecovery_ = {};
  try {
    if (!readOnly && platform::FileExists(fileName)) {
      if (platform::HasReadOnlyAttribute(fileName)) {
        readOnly = true;
        multiUser = false;
      } else if (!ProbeWritable(fileName)) {
        readOnly = true;
      }
    }
    multiUser_ = multiUser;
    exclusive_ = exclusive;
    std::uint8_t access = THDBDatabaseFile::AccessReadWrite;
    std::uint8_t share = THDBDatabaseFile::ShareReadWrite;
    if (readOnly) {
      access = THDBDatabaseFile::AccessRead;
    } else if (exclusive) {
      share = THDBDatabaseFile::ShareNone;
      multiUser_ = false;
    }
    file_.OpenFile(fileName, access, share);
    // A reader whose locks cannot keep other processes out could share a connection
    // slot with another reader: it works single-user, where sharing the claim is
    // harmless.
    if (readOnly && !file_.LocksExclusively()) multiUser_ = false;

    ResetPositions();
    bool needsRepair = false;
    {
      THDBHeaderLockGuard lock(*this, Errors::DatabaseLockedAtOpen);
      // A commit that did not finish is undone before anything is read, by an open
      // that only reads too when it can write the file; one that cannot refuses. While
      // another open holds the file, nothing has lost power since it was opened: a
      // commit whose last header write is in the file is whole and kept (the others may
      // have read it already). Alone, the file may have come through a power loss, and
      // a complete journal that belongs to it is always rolled back. Whatever the
      // recovery does with the journal file, its presence is noted first.
      journalAtOpen_ = platform::FileExists(THDBRollbackJournal::NameFor(fileName));
      const bool othersOpen = file_.OthersHaveItOpen();
      if (!readOnly)
        RecoverJournal(othersOpen);
      else if (journal_.IsHot())
        RecoverJournalForReading(othersOpen);
      headerPosition_ = file_.FindHeaderPosition();
      ReadHeader();
      needsRepair = header_.NeedsRepair();
    }
    if (!header_.HasSignature())
      RaiseHDB(Errors::InvalidSignature, PrintableSignature(header_), std::string(FileSignature));
    if (header_.PageSize() <= PageHeaderLayout::Size) RaiseHDB(Errors::InvalidDatabaseFormat);
    const auto dataSize = static_cast<std::uint16_t>(header_.PageSize() - PageHeaderLayout::Size);
    if (!THDBDatabaseFreeSpaceManager::LayoutFits(dataSize, header_.ExtentPageCount()))
      RaiseHDB(Errors::InvalidDatabaseFormat);
    SetPageSize(header_.PageSize(), PageHeaderLayout::Size);

    securityBlockPosition_ = headerPosition_ + header_.HeaderSize();
    lockBlockPosition_ = securityBlockPosition_ + SecurityBlockLayout::Size;
    ReadSecurityBlock();
    if (header_.EncryptedFlag() != 0) RaiseHDB(Errors::EncryptedNotSupported);
    if (securityBlockPosition_ + securityBlock_.BlockSize() != lockBlockPosition_)
      RaiseHDB(Errors::InvalidDatabaseFormat);
    ReadLockBlock();
    // The lock bytes must lie inside the lock block, and a file cut short before its
    // first page cannot be a database.
    if (lockBlock_.BlockSize() <= LockBlockLayout::HeaderLockByte) RaiseHDB(Errors::InvalidDatabaseFormat);
    counterPosition_ = lockBlockPosition_ + lockBlock_.BlockSize();
    pagesStart_ = counterPosition_ + ObjectIDCounterSize;
    if (file_.GetSize() < pagesStart_) RaiseHDB(Errors::InvalidDatabaseFormat);
    freeSpace_ = std::make_unique<THDBDatabaseFreeSpaceManager>(*this);
    multiUser = multiUser_;
    file_.MarkOpen();
    return needsRepair;
  } catch (...) {
    Close();
    throw;
  }
}

void THDBDiskPageManager::Create(const std::string& fileName, const THDBPassword& password,
                                 std::uint16_t extentPageCount, std::uint16_t pageSize) {
  if (file_.IsOpen()) RaiseHDB(Errors::CreateFileInUse, fileName);
  if (!password.Text.empty()) RaiseHDB(Errors::EncryptionNotSupported);
  if (pageSize < MinimumPageSize) RaiseHDB(Errors::InvalidPageSize, pageSize, MinimumPageSize);
  const auto dataSize = static_cast<std::uint16_t>(pageSize - PageHeaderLayout::Size);
  if (!THDBDatabaseFreeSpaceManager::LayoutFits(dataSize, extentPageCount))
    RaiseHDB(Errors::InvalidExtentPageCount, extentPageCount);
  password_ = password;
  SetSpillFolder(FolderOf(fileName));
  SetPageSize(pageSize, PageHeaderLayout::Size);
  try {
    file_.CreateFile(fileName);
    // A journal of the file this one replaces must never be rolled back into it.
    THDBRollbackJournal::RemoveFor(fileName);
    multiUser_ = false;
    exclusive_ = true;
    header_ = THDBFileHeader::Fresh(pageSize, extentPageCount);
    securityBlock_ = THDBSecurityBlock::Fresh();
    lockBlock_ = THDBLockBlock::Fresh();
    ResetPositions();
    WriteHeader();
    WriteSecurityBlock();
    WriteLockBlock();
    if (CounterLock()) {
      std::uint8_t zero[ObjectIDCounterSize] = {};
      try {
        if (!IsReadOnly()) file_.Write(zero, Errors::CounterInit, counterPosition_, ObjectIDCounterSize);
      } catch (...) {
        CounterUnlock();
        throw;
      }
      CounterUnlock();
    }
    freeSpace_ = std::make_unique<THDBDatabaseFreeSpaceManager>(*this);
  } catch (...) {
    Close();
    throw;
  }
}

void THDBDiskPageManager::Close() {
  std::exception_ptr failure;
  bool dropped = false;
  if (file_.IsOpen() && freeSpace_) {
    // In the error state the changes are dropped without a write.
    closing_ = true;
    try {
      dropped = RollbackPendingChanges();
    } catch (...) {
      failure = std::current_exception();
      keepJournalFile_ = true;  // pages it could not give back are mended at the next open
    }
    closing_ = false;
  }
  freeSpace_.reset();
  ClearSharedCache();
  committedImages_.Clear();
  mapPages_.Clear();
  if (file_.IsOpen() && !IsReadOnly() && !failed_ && !keepJournalFile_) {
    // The journal file goes with the last user that finds it idle; one that holds a
    // commit to undo stays for the next open (as does any in the error state). What the
    // close rolled back reaches the disk first: the file's presence tells the next open
    // to mend the maps. Without a journal file there is nothing to order (a process
    // that only read, or whose every commit flushed itself), so nothing to flush.
    try {
      if (HeaderLock(1)) {
        try {
          if (Flushing() && journal_.FilePresent()) file_.FlushFileBuffers();
          journal_.RemoveIfIdle();
        } catch (const EHDBException&) {
        }
        HeaderUnlock();
      }
    } catch (const EHDBException&) {
    }
  }
  if (file_.IsOpen()) {
    try {
      file_.CloseFile();
    } catch (const EHDBException&) {
      // A failed close is treated as closed; the descriptor is gone either way.
    }
  }
  headerLockDepth_ = 0;
  heldHeaderLockPosition_ = -1;
  failed_ = false;
  soleWriter_ = false;
  headerKnown_ = false;
  keepJournalFile_ = false;
  if (failure) std::rethrow_exception(failure);
  if (dropped) RaiseHDB(Errors::NonCommittedPages);
}

void THDBDiskPageManager::CheckWritable() const {
  CheckUsable();
  if (IsReadOnly()) RaiseHDB(Errors::ReadOnlyDatabase, file_.FileName());
}

void THDBDiskPageManager::CheckUsable() const {
  if (failed_) RaiseHDB(Errors::DatabaseFailed, file_.FileName());
}

void THDBDiskPageManager::ReadHeader() {
  if (!file_.IsOpen()) RaiseHDB(Errors::HeaderReadNotOpened);
  CheckUsable();
  headerKnown_ = false;
  // A short file must not leave the previous image's bytes behind.
  THDBFileHeader::Image image{};
  file_.Read(image.data(), Errors::HeaderRead, headerPosition_, FileHeaderLayout::Size);
  header_.Bytes() = image;
  headerKnown_ = true;
}

void THDBDiskPageManager::WriteHeader() {
  if (!file_.IsOpen()) RaiseHDB(Errors::HeaderWriteNotOpened);
  headerKnown_ = false;
  file_.Write(header_.Bytes().data(), Errors::HeaderWrite, headerPosition_, FileHeaderLayout::Size);
  headerKnown_ = true;
}

void THDBDiskPageManager::RefreshHeader() {
  assert(headerLockDepth_ > 0);
  if (!soleWriter_ || !headerKnown_) ReadHeader();
}

void THDBDiskPageManager::SetSoleWriter(bool on) {
  soleWriter_ = on && !multiUser_;
  // What was read before the claim may have changed since: the next step reads it.
  headerKnown_ = false;
}

void THDBDiskPageManager::ReadSecurityBlock() {
  if (!file_.IsOpen()) RaiseHDB(Errors::SecurityReadNotOpened);
  THDBSecurityBlock::Image image{};
  file_.Read(image.data(), Errors::SecurityRead, securityBlockPosition_, SecurityBlockLayout::Size);
  securityBlock_.Bytes() = image;
}

void THDBDiskPageManager::WriteSecurityBlock() {
  if (!file_.IsOpen()) RaiseHDB(Errors::SecurityWriteNotOpened);
  file_.Write(securityBlock_.Bytes().data(), Errors::SecurityWrite, securityBlockPosition_,
              SecurityBlockLayout::Size);
}

void THDBDiskPageManager::ReadLockBlock() {
  if (!file_.IsOpen()) RaiseHDB(Errors::LockBlockReadNotOpened);
  // Only the block's size is read: its other bytes are lock bytes that other
  // processes may hold.
  THDBLockBlock::Image image{};
  file_.Read(image.data(), Errors::LockBlockRead, lockBlockPosition_, LockBlockLayout::BlockSize::size);
  lockBlock_.Bytes() = image;
}

void THDBDiskPageManager::WriteLockBlock() {
  if (!file_.IsOpen()) RaiseHDB(Errors::LockBlockWriteNotOpened);
  file_.Write(lockBlock_.Bytes().data(), Errors::LockBlockWrite, lockBlockPosition_, LockBlockLayout::Size);
}

bool THDBDiskPageManager::HeaderLock(int tries) {
  assert(headerLockDepth_ >= 0);
  if (headerLockDepth_ > 0) {
    ++headerLockDepth_;
    return true;
  }
  const std::int64_t position = HeaderLockPosition();
  if (!Retry(tries, [&] { return file_.LockByte(1, position); })) return false;
  heldHeaderLockPosition_ = position;
  headerLockDepth_ = 1;
  return true;
}

void THDBDiskPageManager::HeaderUnlock() {
  assert(headerLockDepth_ > 0);
  if (headerLockDepth_ <= 0) return;
  if (--headerLockDepth_ == 0) {
    // Once the lock is free, other processes may change the map pages.
    if (multiUser_) mapPages_.Clear();
    if (file_.IsOpen()) file_.UnlockByte(1, heldHeaderLockPosition_);
    heldHeaderLockPosition_ = -1;
  }
}

void THDBDiskPageManager::TablesLock() {
  const std::int64_t position = TablesLockPosition();
  if (!Retry(TablesLockRetryCount, [&] { return file_.LockByte(1, position); })) RaiseHDB(Errors::TablesLocked);
}

void THDBDiskPageManager::TablesUnlock() {
  if (!file_.UnlockByte(1, TablesLockPosition())) RaiseHDB(Errors::CannotUnlockTables);
}

bool THDBDiskPageManager::CounterLock(int tries) {
  const std::int64_t position = counterPosition_;
  return Retry(tries, [&] { return file_.LockByte(1, position); });
}

void THDBDiskPageManager::CounterUnlock() { file_.UnlockByte(1, counterPosition_); }

std::int32_t THDBDiskPageManager::GetPageCount() {
  CheckUsable();
  THDBHeaderLockGuard lock(*this, Errors::DatabaseLockedForPageCount, 1);
  ReadHeader();
  return header_.TotalPageCount();
}

std::int64_t THDBDiskPageManager::PageOffset(PageNo pageNo) const {
  if (pageNo < 0) RaiseHDB(Errors::InvalidPageNo, pageNo);
  return pagesStart_ + static_cast<std::int64_t>(pageNo) * static_cast<std::int64_t>(PageSize());
}

void THDBDiskPageManager::CheckPageRange(PageNo pageNo, std::uint32_t count, std::uint32_t offset,
                                         bool forWrite) const {
  std::uint64_t end = static_cast<std::uint64_t>(offset) + count;
  if (end > PageSize()) {
    RaiseHDB(forWrite ? Errors::InvalidPageWriteOffset : Errors::InvalidPageReadOffset, static_cast<std::int64_t>(end),
             PageSize());
  }
}

void THDBDiskPageManager::ReadPageRange(void* buffer, PageNo pageNo, std::uint32_t count, std::uint32_t offset) {
  CheckUsable();
  CheckPageRange(pageNo, count, offset, false);
  const std::int64_t position = PageOffset(pageNo) + offset;
  file_.Read(buffer, Errors::DirectPageRead, position, count);
  ZeroPastTheEnd(buffer, position, count);
}

// A read the file ends inside holds zero bytes past the end, never what the buffer held
// before (another page's bytes, or none at all): a cut file reads the same in every build.
void THDBDiskPageManager::ZeroPastTheEnd(void* buffer, std::int64_t position, std::uint32_t count) {
  const std::int64_t held = std::clamp<std::int64_t>(file_.GetPosition() - position, 0, count);
  if (held < count) std::memset(static_cast<std::uint8_t*>(buffer) + held, 0, static_cast<std::size_t>(count - held));
}

void THDBDiskPageManager::WritePageRange(const void* buffer, PageNo pageNo, std::uint32_t count,
                                         std::uint32_t offset) {
  CheckWritable();
  CheckPageRange(pageNo, count, offset, true);
  committedImages_.Drop(pageNo);
  file_.Write(buffer, Errors::DirectPageWrite, PageOffset(pageNo) + offset, count);
}

bool THDBDiskPageManager::LockPageBytes(PageNo pageNo, std::uint32_t offset, std::uint32_t count) {
  return file_.LockByte(count, PageOffset(pageNo) + offset);
}

bool THDBDiskPageManager::UnlockPageBytes(PageNo pageNo, std::uint32_t offset, std::uint32_t count) {
  return file_.UnlockByte(count, PageOffset(pageNo) + offset);
}

bool THDBDiskPageManager::IsPageByteLocked(PageNo pageNo, std::uint32_t offset) {
  return file_.IsByteLocked(PageOffset(pageNo) + offset);
}

bool THDBDiskPageManager::IsPageRegionLocked(PageNo pageNo, std::uint32_t offset, std::uint32_t count) {
  return file_.IsRegionLocked(count, PageOffset(pageNo) + offset);
}

std::int32_t THDBDiskPageManager::NextObjectID() {
  if (!file_.IsOpen()) RaiseHDB(Errors::NextObjectIDNotOpened);
  CheckUsable();
  if (!CounterLock()) RaiseHDB(Errors::NextObjectIDLocked);
  std::int32_t result = 0;
  try {
    std::uint8_t bytes[ObjectIDCounterSize] = {};
    file_.Read(bytes, Errors::CounterRead, counterPosition_, ObjectIDCounterSize);
    result = le::Load<std::int32_t>(bytes, 0) + 1;
    if (!IsReadOnly()) {
      le::Store<std::int32_t>(bytes, 0, result);
      file_.Write(bytes, Errors::CounterWrite, counterPosition_, ObjectIDCounterSize);
    } else {
      // Another reader may hand out the same number; the random offset keeps the
      // ids of read-only sessions apart.
      result += static_cast<std::int32_t>(platform::RandomBelow(10000));
    }
  } catch (...) {
    CounterUnlock();
    throw;
  }
  CounterUnlock();
  return result;
}

// ---- Pages ---------------------------------------------------------------------------

bool THDBDiskPageManager::IsPageCurrent(TSessionID session, THDBPage* page) {
  if (!multiUser_) return true;
  return tablePagesCache_.IsPageCurrent(session, *page);
}

void THDBDiskPageManager::MarkPageCurrent(TSessionID session, THDBPage* page) {
  if (multiUser_) tablePagesCache_.MarkPageCurrent(session, *page);
}

void THDBDiskPageManager::AllocatePageNo(THDBPage* page) {
  assert(freeSpace_);
  CheckWritable();
  THDBHeaderLockGuard lock(*this, Errors::DatabaseLockedAtAllocate);
  if (journaling_) journal_.Touch();
  std::int32_t pageNo = NoPage;
  try {
    pageNo = freeSpace_->AllocatePage();
  } catch (...) {
    // The maps may hold the page as used with no one to give it back: the journal file
    // stays, so that the next open mends them.
    keepJournalFile_ = true;
    throw;
  }
  page->SetPageNo(pageNo);
  page->FreshBuffer(PageSize(), true);
}

void THDBDiskPageManager::FreePageNo(std::int32_t pageNo) {
  assert(freeSpace_);
  // Close drops a session's pages in the error state without writing their frees.
  if (failed_ && closing_) return;
  CheckWritable();
  THDBHeaderLockGuard lock(*this, Errors::DatabaseLockedAtFree);
  if (journaling_) journal_.Touch();
  std::uint8_t mark[4];
  le::Store<std::int32_t>(mark, 0, FreedPageVersion);
  committedImages_.Drop(pageNo);
  try {
    file_.Write(mark, Errors::FreedMarkWrite, PageOffset(pageNo) + PageHeaderLayout::PageVersion::offset, 4);
    freeSpace_->FreePage(pageNo);
  } catch (...) {
    keepJournalFile_ = true;  // as in AllocatePageNo: the page may stay used
    throw;
  }
}

bool THDBDiskPageManager::ReadPage(THDBPage* page) {
  CheckUsable();
  const bool fresh = !page->HasBuffer();
  if (fresh) page->UnfilledBuffer(PageSize());
  if (!file_.IsOpen() || !file_.ReadBuffer(page->Buffer(), PageOffset(page->PageNo()), PageSize())) {
    // What a failed read left is not to be looked at: a fresh buffer is cleared.
    if (fresh) std::memset(page->Buffer(), 0, PageSize());
    page->SetPageVersion(FreedPageVersion);
    return false;
  }
  ZeroPastTheEnd(page->Buffer(), PageOffset(page->PageNo()), static_cast<std::uint32_t>(PageSize()));
  // Pages are stored in plain: encrypted files are refused when opened.
  page->IsRead = true;
  return true;
}

void THDBDiskPageManager::PreparePageWrite(THDBPage* page) {
  assert(page->HasBuffer() && page->BufferSize() >= PageSize());
  // Counted wide: a page read with the freed mark carries 0x7FFFFFFF.
  const std::int64_t version = static_cast<std::int64_t>(page->PageVersion()) + 1;
  page->SetPageVersion(version >= PageVersionWrap ? 0 : static_cast<std::int32_t>(version));
  // A map page's copy is renewed by the free-space step that writes it, a committed
  // image by the commit that writes the page; any other write leaves them unknown.
  if (mapPages_.Count() > 0) mapPages_.Drop(page->PageNo());
  if (committedImages_.Count() > 0 && !writingCommit_) committedImages_.Drop(page->PageNo());
}

void THDBDiskPageManager::WritePage(THDBPage* page) {
  CheckWritable();
  PreparePageWrite(page);
  if (!gatheringWrites_) {
    file_.Write(page->Buffer(), Errors::PageWrite, PageOffset(page->PageNo()), PageSize());
    return;
  }
  // A page numbered one past the last one held goes in the same write.
  if (!writePieces_.empty() && (page->PageNo() != gatheredLastNo_ + 1 || writePieces_.size() == MaxPagesPerWrite))
    WriteGatheredPages();
  if (writePieces_.empty()) gatheredFirstNo_ = page->PageNo();
  gatheredLastNo_ = page->PageNo();
  writePieces_.push_back({page->Buffer(), PageSize()});
}

void THDBDiskPageManager::WriteGatheredPages() {
  if (writePieces_.empty()) return;
  if (writePieces_.size() == 1)
    file_.Write(writePieces_[0].Data, Errors::PageWrite, PageOffset(gatheredFirstNo_), PageSize());
  else
    file_.WriteGathered(writePieces_.data(), writePieces_.size(), Errors::PageWrite, PageOffset(gatheredFirstNo_));
  writePieces_.clear();
}

void THDBDiskPageManager::WriteCommitPages(SessionPages& entry) {
  for (std::int32_t pageNo : entry.RemovedPages) FreePageNo(pageNo);
  std::vector<std::int32_t> removed = entry.RemovedPages;
  std::sort(removed.begin(), removed.end());
  // The changed pages come in ascending order: pages numbered one after the other lie
  // side by side in the file and go in one write. Only these writes are gathered; the
  // frees' writes above keep their order.
  writePieces_.clear();
  gatheringWrites_ = true;
  try {
    for (std::int32_t i = 0; i < entry.ChangedPages.Count(); ++i) {
      THDBPage* page = entry.ChangedPages.At(i);
      if (std::binary_search(removed.begin(), removed.end(), page->PageNo())) continue;
      if (IsSpilled(page)) {
        // Written from a copy read back for the write, freed once written: at most one
        // write's pages are in memory for it. The slot keeps the page as it was (its
        // version too, which a failed commit would put back).
        if (readBack_.size() == MaxPagesPerWrite) DropReadBackPages();
        page->UnfilledBuffer(PageSize());
        readBack_.push_back(page);
        ReadSpilledPage(page, page->Buffer());
      }
      WritePage(page);
    }
    gatheringWrites_ = false;
    WriteGatheredPages();
    DropReadBackPages();
  } catch (...) {
    gatheringWrites_ = false;
    writePieces_.clear();
    for (THDBPage* page : readBack_) page->DropBuffer();
    readBack_.clear();
    throw;
  }
}

void THDBDiskPageManager::DropReadBackPages() {
  WriteGatheredPages();
  for (THDBPage* page : readBack_) page->DropBuffer();
  readBack_.clear();
}

void THDBDiskPageManager::RevalidatePage(THDBPage* page) {
  std::uint8_t bytes[4];
  std::int32_t onDisk = FreedPageVersion;
  if (file_.ReadBuffer(bytes, PageOffset(page->PageNo()) + PageHeaderLayout::PageVersion::offset, 4))
    onDisk = le::Load<std::int32_t>(bytes, 0);
  if (onDisk == page->PageVersion() || onDisk == FreedPageVersion) return;
  ReadPage(page);
}

void THDBDiskPageManager::RemovePage(TSessionID session, std::int32_t pageNo) {
  assert(freeSpace_);
  freeSpace_->CheckNotMapPage(pageNo);
  CheckWritable();
  THDBPageManager::RemovePage(session, pageNo);
}

THDBPage* THDBDiskPageManager::GetPage(TSessionID session, std::int32_t pageNo, bool revalidate,
                                       std::uint16_t expectedType) {
  assert(freeSpace_);
  CheckUsable();
  return THDBPageManager::GetPage(session, pageNo, revalidate, expectedType);
}

void THDBDiskPageManager::CheckPageToRead(std::int32_t pageNo) {
  assert(freeSpace_);
  // Map pages are read only by the free-space steps, never as a table's page.
  freeSpace_->CheckNotMapPage(pageNo);
}

void THDBDiskPageManager::CommitPages(TSessionID session) {
  CheckUsable();
  if (!HasPendingChanges(session)) return;
  // A commit its own checks refuse must not mark the file as being updated.
  CheckWritable();
  SessionPages& entry = SessionEntry(session);
  CheckCommittable(entry);
  THDBHeaderLockGuard lock(*this, Errors::DatabaseLockedAtCommit);
  RefreshHeader();
  // State 1 under the lock: a commit did not finish (its process died, or its rollback
  // failed). The file must be back at its last committed state before this commit is
  // journaled over that one's journal. In state 2 a complete journal is one whose
  // commit had not begun writing in place, or had finished without its flush: it is
  // not written over before the file is flushed. Under the single-user claim no other
  // process can have left one.
  if (header_.DatabaseState() != DatabaseStateConsistent ||
      (!soleWriter_ && journaling_ && journal_.Inspect() == THDBRollbackJournal::TFound::Complete)) {
    try {
      RecoverJournal(true);
    } catch (...) {
      failed_ = true;
      throw;
    }
    ReadHeader();
  }
  committedImages_.Validate(header_.ChangeCounter());
  const THDBFileHeader::Image before = header_.Bytes();
  const std::vector<std::int32_t> versions = PageVersions(entry);
  if (!journaling_) {
    committedImages_.Clear();
    header_.SetDatabaseState(DatabaseStateCommitting);
    WriteHeader();
    WriteCommitPages(entry);
    header_.SetChangeCounter(header_.ChangeCounter() + 1);
    header_.SetDatabaseState(DatabaseStateConsistent);
    WriteHeader();
    if (Flushing()) file_.FlushFileBuffers();
    FinishSessionCommit(entry);
    return;
  }
  try {
    JournalCommit(entry);
  } catch (...) {
    // Nothing was written in place. A journal whose flush failed stays as it is.
    if (IsFlushFailure(CurrentErrorCode())) failed_ = true;
    throw;
  }
  // Set once the commit's writes are flushed: from then on the commit is in the file.
  bool flushed = false;
  // Set once the header that ends the commit is written: an open beside another
  // process keeps a commit from then on (see Open).
  bool ended = false;
  try {
    header_.SetDatabaseState(DatabaseStateCommitting);
    WriteHeader();
    writingCommit_ = true;
    WriteCommitPages(entry);
    writingCommit_ = false;
    // The free-space steps of the commit wrote their changes into the header image
    // (reading it again first where another process may have changed it).
    header_.SetChangeCounter(header_.ChangeCounter() + 1);
    header_.SetDatabaseState(DatabaseStateConsistent);
    WriteHeader();
    ended = true;
    // The pages must be on the disk before the journal that could undo them goes.
    if (Flushing()) file_.FlushFileBuffers();
    flushed = true;
    journal_.Finish();
  } catch (...) {
    writingCommit_ = false;
    const int code = CurrentErrorCode();
    bool outcomeKnown = true;
    if (flushed) {
      // The commit is in the file and its journal may or may not still say how to undo
      // it. Written again whole, it surely does: the next open rolls the commit back.
      failed_ = true;
      outcomeKnown = journal_.WriteAgain();
    } else if (IsFlushFailure(code)) {
      // A failed flush proves nothing about what reached the disk: the journal stays
      // for the next open to roll back, and nothing more is written.
      failed_ = true;
    } else {
      // Nothing of the commit stays in the file, and the session's changes are as they
      // were before it: the caller can roll them back or commit again.
      try {
        journal_.RollBack();
      } catch (const EHDBException&) {
        // The journal stays for the next open.
        failed_ = true;
      }
    }
    if (failed_ && ended) {
      // The file holds the commit whole and its journal still undoes it: the next open
      // rolls it back only when no other process has the file open. This object gives
      // its presence up, so that opens beside it alone do; a process that has the file
      // open already may have read the commit or keep it, and then no answer is sure.
      file_.UnmarkOpen();
      if (file_.OthersHaveItOpen()) outcomeKnown = false;
    }
    committedImages_.Clear();
    mapPages_.Clear();
    header_.Bytes() = before;
    // The rollback wrote the header back, or left the journal for the next step to
    // roll back: either way the file is read again.
    headerKnown_ = false;
    freeSpace_->LoadFromHeader();
    RestorePageVersions(entry, versions);
    if (!outcomeKnown) {
      std::string reason = "unknown error";
      try {
        throw;
      } catch (const std::exception& e) {
        reason = e.what();
      } catch (...) {
      }
      RaiseHDB(Errors::CommitOutcomeUnknown, file_.FileName(), reason);
    }
    throw;
  }
  KeepCommittedImages(entry);
  FinishSessionCommit(entry);
}

void THDBDiskPageManager::KeepCommittedImages(const SessionPages& entry) {
  try {
    committedImages_.SetChangeCounter(header_.ChangeCounter());
    // The updates first: a new image kept may take the slot of one still to update.
    for (const TImageUpdate& update : imageUpdates_)
      committedImages_.Update(update.Page->PageNo(), update.Page->Buffer(), updateRuns_.data() + update.FirstRun,
                              update.RunCount);
    std::vector<std::int32_t> removed = entry.RemovedPages;
    std::sort(removed.begin(), removed.end());
    // The updated pages come in the order of the changed pages, which is ascending.
    std::size_t nextUpdate = 0;
    for (std::int32_t i = 0; i < entry.ChangedPages.Count(); ++i) {
      const THDBPage* page = entry.ChangedPages.At(i);
      if (nextUpdate < imageUpdates_.size() && imageUpdates_[nextUpdate].Page == page) {
        ++nextUpdate;
        continue;
      }
      // Its bytes are in the spill file only; the file is read when they are needed.
      if (IsSpilled(page)) {
        committedImages_.Drop(page->PageNo());
        continue;
      }
      if (!std::binary_search(removed.begin(), removed.end(), page->PageNo()) &&
          THDBCommittedImages::Keepable(page->PageType()))
        committedImages_.Keep(page->PageNo(), page->Buffer(), PageSize());
    }
  } catch (const std::bad_alloc&) {
    // The commit is done; without its images the next one reads them from the file.
    committedImages_.Clear();
  }
}

void THDBDiskPageManager::JournalCommit(const SessionPages& entry) {
  // The header read under the lock counts the file's pages: its length needs no call.
  journal_.Begin(headerPosition_, header_.ChangeCounter(),
                 pagesStart_ + std::int64_t{std::max(header_.TotalPageCount(), 0)} * PageSize());
  // The header was read under the lock just now.
  journal_.RecordImage(headerPosition_, header_.Bytes().data(), FileHeaderLayout::Size);
  // Pages this session allocated held no committed data: should the commit be undone
  // they are free again as far as anything committed is concerned, so their old bytes
  // are not needed.
  std::vector<std::int32_t> added = entry.AddedPages;
  std::sort(added.begin(), added.end());
  std::vector<std::int32_t> removed = entry.RemovedPages;
  std::sort(removed.begin(), removed.end());
  auto recordPage = [&](std::int32_t pageNo) {
    if (std::binary_search(added.begin(), added.end(), pageNo)) return;
    if (const std::uint8_t* image = committedImages_.Find(pageNo))
      journal_.RecordImage(PageOffset(pageNo), image, PageSize());
    else
      journal_.Record(PageOffset(pageNo), PageSize());
  };
  // A changed page is written whole, but only the bytes that differ from the file's
  // change: those alone are recorded, with the page version WritePage raises. (A
  // removed page is recorded whole: the free marks it, and the free-space steps go by
  // the file.)
  auto recordChanges = [&](const THDBPage* page) {
    const std::int32_t pageNo = page->PageNo();
    if (std::binary_search(added.begin(), added.end(), pageNo) ||
        std::binary_search(removed.begin(), removed.end(), pageNo))
      return;
    const std::int64_t position = PageOffset(pageNo);
    if (position + PageSize() > journal_.DatabaseSize()) {
      journal_.Record(position, PageSize());
      return;
    }
    const std::uint8_t* before = committedImages_.Find(pageNo);
    const bool kept = before != nullptr;
    if (!kept) {
      journalScratch_.resize(PageSize());
      file_.Read(journalScratch_.data(), Errors::JournalImageRead, position, PageSize());
      before = journalScratch_.data();
    }
    // The bytes the write leaves: the page as it is (a spilled page's read back here and
    // not kept), with the version WritePage raises. The version lies in the leading bytes
    // that always count as changed, so only the first run's new bytes need a copy that
    // carries the raised version; the others are taken from the page itself.
    const bool spilled = IsSpilled(page);
    const std::uint8_t* next = page->Buffer();
    if (spilled) {
      journalNext_.resize(PageSize());
      ReadSpilledPage(page, journalNext_.data());
      next = journalNext_.data();
    }
    FindChangedRuns(before, next, PageSize(), PageHeaderLayout::PageVersion::end, journalRuns_);
    const std::int64_t version = static_cast<std::int64_t>(PageHeaderLayout::PageVersion::Get(next)) + 1;
    for (const TByteRun& run : journalRuns_) {
      const std::uint8_t* after = next + run.Offset;
      if (run.Offset < PageHeaderLayout::PageVersion::end) {
        assert(run.Offset == 0 && run.Count >= PageHeaderLayout::PageVersion::end);
        journalHead_.assign(next, next + run.Count);
        PageHeaderLayout::PageVersion::Set(journalHead_.data(),
                                           version >= PageVersionWrap ? 0 : static_cast<std::int32_t>(version));
        after = journalHead_.data();
      }
      journal_.RecordChange(position + run.Offset, before + run.Offset, after, run.Count);
    }
    // A spilled page's image is dropped once the commit is written (KeepCommittedImages).
    if (kept && !spilled) {
      imageUpdates_.push_back({page, updateRuns_.size(), journalRuns_.size()});
      updateRuns_.insert(updateRuns_.end(), journalRuns_.begin(), journalRuns_.end());
    }
  };
  imageUpdates_.clear();
  updateRuns_.clear();
  for (std::int32_t i = 0; i < entry.ChangedPages.Count(); ++i) recordChanges(entry.ChangedPages.At(i));
  // An added page goes back to holding no page: should the commit be undone, the freed
  // mark tells that nothing owns it (see MendFreeSpace), whatever the commit wrote.
  std::uint8_t freedMark[4];
  le::Store<std::int32_t>(freedMark, 0, FreedPageVersion);
  for (std::int32_t pageNo : added)
    journal_.RecordImage(PageOffset(pageNo) + PageHeaderLayout::PageVersion::offset, freedMark, sizeof freedMark);
  if (!entry.RemovedPages.empty()) {
    for (std::int32_t pageNo : entry.RemovedPages) recordPage(pageNo);
    // A free changes the PFS and EAM pages over the page, and may cut the free tail
    // of the file, map pages with it: every map page is recorded (a few per hundred
    // megabytes).
    const std::int64_t total = header_.TotalPageCount();
    for (std::int32_t g = 0; std::int64_t{g} * freeSpace_->PagesPerPFS() < total; ++g)
      journal_.Record(PageOffset(freeSpace_->PFSPageNo(g)), PageSize());
    for (std::int32_t e = 0; std::int64_t{e} * freeSpace_->PagesPerEAM() < total; ++e)
      journal_.Record(PageOffset(freeSpace_->EAMPageNo(e)), PageSize());
  }
  journal_.Write();
}

void THDBDiskPageManager::RecoverJournal(bool keepFinished) {
  assert(headerLockDepth_ > 0);
  const THDBRollbackJournal::TRecovery recovery = journal_.Recover(keepFinished);
  lastRecovery_ = recovery;
  if (recovery.SetAside) {
    // Reported once: the journal no longer lies under its name.
    std::fprintf(stderr, "%s\n",
                 Format("Journal '%s' does not belong to database file '%s' as it is; %s", journal_.FileName(),
                        file_.FileName(),
                        recovery.SetAsideName.empty() ? std::string("it could not be renamed and was left alone")
                                                      : "it was set aside as '" + recovery.SetAsideName + "'")
                     .c_str());
  }
  if (recovery.Found != THDBRollbackJournal::TFound::None) {
    committedImages_.Clear();
    mapPages_.Clear();
  }
  if (!recovery.RolledBack) return;
  // Copies in the cache may hold what the interrupted commit wrote.
  for (const std::int64_t position : recovery.Positions) {
    if (position < pagesStart_ || PageSize() == 0) continue;
    const std::int64_t pageNo = (position - pagesStart_) / PageSize();
    if (pageNo <= INT32_MAX) DropCachedPage(static_cast<std::int32_t>(pageNo));
  }
}

void THDBDiskPageManager::RecoverJournalForReading(bool keepFinished) {
  assert(headerLockDepth_ > 0);
  // The descriptor of a reader is open for writing whenever the file allows it (see
  // THDBDatabaseFile); a file with the read-only attribute is not written.
  if (!file_.LocksExclusively() || platform::HasReadOnlyAttribute(file_.FileName()))
    RaiseHDB(Errors::HotJournalNotRolledBack, file_.FileName(), journal_.FileName());
  file_.AllowWriting();
  try {
    RecoverJournal(keepFinished);
  } catch (...) {
    file_.RestrictToReading();
    throw;
  }
  file_.RestrictToReading();
}

void THDBDiskPageManager::RecoverInterruptedCommit() {
  // Holding HeaderLock means no other process can be in a commit; the state byte is
  // then this process's own business. Under the single-user claim no other process
  // writes; a single-user writer without it is a test's.
  if (!file_.IsOpen() || headerLockDepth_ > 0 || soleWriter_) return;
  CheckUsable();
  if (!multiUser_ && !IsReadOnly()) return;
  std::uint8_t state = DatabaseStateConsistent;
  if (!file_.ReadBuffer(&state, headerPosition_ + FileHeaderLayout::DatabaseState::offset, 1) ||
      state == DatabaseStateConsistent)
    return;
  // State 1: another process is committing, or died doing it. Its commit holds
  // HeaderLock to the end, so once the lock is had any journal is a dead one's.
  if (!HeaderLock()) return;
  try {
    if (!IsReadOnly())
      RecoverJournal(true);
    else if (journal_.IsHot())
      RecoverJournalForReading(true);
  } catch (...) {
    HeaderUnlock();
    throw;
  }
  HeaderUnlock();
}

void THDBDiskPageManager::TruncateUnusedTail() {
  assert(freeSpace_);
  CheckWritable();
  THDBHeaderLockGuard lock(*this, Errors::DatabaseLockedAtFree);
  if (journaling_) journal_.Touch();
  committedImages_.Clear();
  mapPages_.Clear();
  ReadHeader();
  freeSpace_->LoadFromHeader();
  const std::int32_t n = header_.TotalPageCount() - 1 - header_.LastUsedPageNo();
  if (n > 0) freeSpace_->RemoveTailPages(n);
}

}  // namespace hdb
