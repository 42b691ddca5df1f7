/*
 * Keeps an internal file as a chain of pages of one type, with a size header at the start of the
 * first page's data area, and reads, writes and byte-locks it by position through the page
 * manager. Create and Open fill the page list and size limit that the other calls rely on; Delete
 * empties them, and CheckOpen refuses calls while the start page is -1. Map turns a position into
 * a page index and offset, so transfers and region locks split a range at page boundaries the same
 * way.
 */
#include "dbengine/storage/direct_file.h"

#include <algorithm>
#include <cassert>
#include <unordered_set>

#include "dbengine/platform/system_services.h"
#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/hdb_exception.h"

namespace hdb {

namespace IFH = InternalFileHeaderLayout;

void THDBInternalDBDirectAccessFile::CheckOpen(const char* operation) const {
  if (startPageNo_ == -1) RaiseHDB(Errors::DirectFileClosed, operation);
}

void THDBInternalDBDirectAccessFile::Create(std::int32_t size) {
  if (startPageNo_ != -1) RaiseHDB(Errors::DirectFileExists, startPageNo_);
  assert(size >= 0);
  const std::int32_t needed = InternalFilePagesNeeded(size, manager_.PageDataSize());
  std::vector<std::int32_t> pages;
  THDBPinnedPage prev;
  // Each new page is linked from the one before it, so both are marked dirty; only the first
  // carries the internal header with the requested size.
  for (std::int32_t i = 0; i < needed; ++i) {
    THDBPinnedPage page(manager_, manager_.AddPage(SystemSessionID, pageType_));
    page->EncryptOnWrite = false;
    if (i == 0) {
      InitInternalFileHeader(page->Buffer() + PageHeaderLayout::Size, size);
    } else {
      prev->SetNextPageNo(page->PageNo());
      prev.SetDirty();
    }
    page.SetDirty();
    pages.push_back(page->PageNo());
    // prev keeps the last page pinned so its next-page number can still be set when the following
    // page is added.
    prev = std::move(page);
  }
  pages_ = std::move(pages);
  startPageNo_ = pages_.front();
  sizeLimit_ = size;
}

void THDBInternalDBDirectAccessFile::Open(std::int32_t startPageNo) {
  std::uint8_t header[IFH::Size];
  manager_.ReadPageRange(header, startPageNo, IFH::Size, PageHeaderLayout::Size);
  const std::int32_t size = IFH::StoredSize::Get(header);
  const std::int32_t needed = InternalFilePagesNeeded(size, manager_.PageDataSize());
  std::vector<std::int32_t> pages;
  std::int32_t limit = size;
  std::int32_t no = startPageNo;
  // A damaged size can ask for far more pages than the chain has, and a damaged chain
  // may lead back into itself: the walk ends at the chain's end or at a page met twice.
  std::unordered_set<std::int32_t> seen;
  // The stored size only says how many pages to walk; the page list itself comes from the chain on
  // disk, each page's type checked.
  for (std::int32_t i = 0; i < needed; ++i) {
    if (no < 0 || !seen.insert(no).second) RaiseHDB(Errors::TableFilePageMissing, i);
    // Byte 0 may be held as "LockFile" by another process: read from byte 1 on.
    std::uint8_t pageHeader[PageHeaderLayout::Size] = {};
    manager_.ReadPageRange(pageHeader + 1, no, PageHeaderLayout::Size - 1, 1);
    const std::uint16_t type = PageHeaderLayout::PageType::Get(pageHeader);
    if (type != pageType_) RaiseHDB(Errors::DirectFileWrongPageType, type, pageType_);
    pages.push_back(no);
    no = PageHeaderLayout::NextPageNo::Get(pageHeader);
    // A first page with no next page may address its whole data area after the header, whatever
    // size it stored. A later page with no next number is refused at the top of the next step.
    if (i == 0 && no == -1) {
      limit = manager_.PageDataSize() - static_cast<std::int32_t>(IFH::Size);
      break;
    }
  }
  pages_ = std::move(pages);
  startPageNo_ = startPageNo;
  sizeLimit_ = limit;
}

void THDBInternalDBDirectAccessFile::Delete(std::int32_t startPageNo) {
  // Own pages come from the list taken at open; any other start is walked on disk, each header
  // read before its page is removed so the next number is not lost. Either way this object ends
  // closed.
  if (startPageNo == -1 || startPageNo == startPageNo_) {
    CheckOpen("Delete");
    for (std::int32_t no : pages_) manager_.RemovePage(SystemSessionID, no);
  } else {
    // A damaged chain may lead back to a page already met; it would be walked for ever.
    std::unordered_set<std::int32_t> seen;
    for (std::int32_t no = startPageNo, step = 0; no != -1; ++step) {
      if (!seen.insert(no).second) RaiseHDB(Errors::TableFilePageMissing, step);
      std::uint8_t pageHeader[PageHeaderLayout::Size] = {};
      manager_.ReadPageRange(pageHeader + 1, no, PageHeaderLayout::Size - 1, 1);
      manager_.RemovePage(SystemSessionID, no);
      no = PageHeaderLayout::NextPageNo::Get(pageHeader);
    }
  }
  pages_.clear();
  startPageNo_ = -1;
  sizeLimit_ = 0;
}

std::int32_t THDBInternalDBDirectAccessFile::GetSize() {
  CheckOpen("GetSize");
  std::uint8_t bytes[4];
  // Read from the first page on each call, not taken from sizeLimit_; DirectWriteBuffer bounds
  // writes by it.
  manager_.ReadPageRange(bytes, startPageNo_, 4, PageHeaderLayout::Size + IFH::StoredSize::offset);
  return le::Load<std::int32_t>(bytes, 0);
}

// The internal header's size is added before dividing by the data size, and the page header's size
// is added to the remainder. Example with a data size of 100, a page header of 8 and an internal
// header of 4: position 150 gives 154, page index 1, offset 54 + 8 = 62.
THDBInternalDBDirectAccessFile::Location THDBInternalDBDirectAccessFile::Map(std::int32_t position) const {
  const std::uint32_t pds = manager_.PageDataSize();
  const std::int64_t logical = static_cast<std::int64_t>(position) + IFH::Size;
  const std::size_t index = static_cast<std::size_t>(logical / pds);
  if (position < 0 || position > sizeLimit_ || index >= pages_.size())
    RaiseHDB(Errors::DirectSeekBeyondSize, sizeLimit_, position);
  return {index, static_cast<std::uint32_t>(logical % pds) + PageHeaderLayout::Size};
}

void THDBInternalDBDirectAccessFile::Transfer(std::uint8_t* buffer, std::int32_t count, std::int32_t position,
                                              bool write) {
  if (count <= 0) return;
  Location at = Map(position);
  std::int32_t done = 0;
  for (std::size_t i = at.PageIndex; i < pages_.size() && done < count; ++i) {
    // Only the first page starts at the mapped offset; later pages start right after their page
    // header, and each piece runs to the end of its page.
    const std::uint32_t offset = i == at.PageIndex ? at.PageOffset : PageHeaderLayout::Size;
    const std::uint32_t n = std::min<std::uint32_t>(manager_.PageSize() - offset, static_cast<std::uint32_t>(count - done));
    if (write) {
      manager_.WritePageRange(buffer + done, pages_[i], n, offset);
    } else {
      manager_.ReadPageRange(buffer + done, pages_[i], n, offset);
    }
    done += static_cast<std::int32_t>(n);
  }
}

void THDBInternalDBDirectAccessFile::DirectReadBuffer(void* buffer, std::int32_t count, std::int32_t position) {
  CheckOpen("DirectReadBuffer");
  Transfer(static_cast<std::uint8_t*>(buffer), count, position, false);
}

void THDBInternalDBDirectAccessFile::DirectWriteBuffer(const void* buffer, std::int32_t count,
                                                       std::int32_t position) {
  CheckOpen("DirectWriteBuffer");
  const std::int32_t size = GetSize();
  // Summed in 64 bits so a large count cannot wrap past the check.
  if (static_cast<std::int64_t>(position) + count > size)
    RaiseHDB(Errors::DirectWriteBeyondSize, size, position, count);
  Transfer(const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(buffer)), count, position, true);
}

bool THDBInternalDBDirectAccessFile::LockFile() {
  CheckOpen("LockFile");
  // Byte 0 of the first page, which Open skips when it reads page headers.
  return manager_.LockPageBytes(startPageNo_, 0);
}

bool THDBInternalDBDirectAccessFile::UnlockFile() {
  CheckOpen("UnlockFile");
  return manager_.UnlockPageBytes(startPageNo_, 0);
}

bool THDBInternalDBDirectAccessFile::LockFileRetrying(int tries) {
  for (int i = 0; i < tries; ++i) {
    // The first attempt is made at once, each later one after a pause; tries of zero or less
    // returns false without trying.
    if (i > 0) platform::SleepMs(LockRetryPauseMs);
    if (LockFile()) return true;
  }
  return false;
}

bool THDBInternalDBDirectAccessFile::LockByte(std::int32_t position) {
  CheckOpen("LockByte");
  const Location at = Map(position);
  return manager_.LockPageBytes(pages_[at.PageIndex], at.PageOffset);
}

bool THDBInternalDBDirectAccessFile::UnlockByte(std::int32_t position) {
  CheckOpen("UnlockByte");
  const Location at = Map(position);
  return manager_.UnlockPageBytes(pages_[at.PageIndex], at.PageOffset);
}

bool THDBInternalDBDirectAccessFile::IsByteLocked(std::int32_t position) {
  CheckOpen("IsByteLocked");
  const Location at = Map(position);
  return manager_.IsPageByteLocked(pages_[at.PageIndex], at.PageOffset);
}

template <typename Piece>
bool THDBInternalDBDirectAccessFile::ForEachPiece(std::int32_t position, std::int32_t count, Piece piece) {
  if (count <= 0) return true;
  const Location first = Map(position);
  // Both ends are mapped, so a region whose last byte lies past the size limit raises before any
  // piece is handled. Example with page size 108 and header 8: a region from offset 100 on the
  // first page to offset 20 on the next gives pieces of 8 and 13 bytes.
  const Location last = Map(position + count - 1);
  for (std::size_t i = first.PageIndex; i <= last.PageIndex; ++i) {
    const std::uint32_t from = i == first.PageIndex ? first.PageOffset : PageHeaderLayout::Size;
    const std::uint32_t to = i == last.PageIndex ? last.PageOffset : manager_.PageSize() - 1u;
    if (!piece(pages_[i], from, to - from + 1)) return false;
  }
  return true;
}

bool THDBInternalDBDirectAccessFile::IsRegionLocked(std::int32_t position, std::int32_t count) {
  CheckOpen("IsRegionLocked");
  // The callback goes on while pieces are unlocked, so ForEachPiece returns false once any piece
  // is locked, and the result is then true.
  return !ForEachPiece(position, count, [&](std::int32_t pageNo, std::uint32_t offset, std::uint32_t n) {
    return !manager_.IsPageRegionLocked(pageNo, offset, n);
  });
}

bool THDBInternalDBDirectAccessFile::LockRegion(std::int32_t position, std::int32_t count) {
  CheckOpen("LockRegion");
  std::int32_t locked = 0;  // bytes from position locked so far
  const bool whole = ForEachPiece(position, count, [&](std::int32_t pageNo, std::uint32_t offset, std::uint32_t n) {
    if (!manager_.LockPageBytes(pageNo, offset, n)) return false;
    locked += static_cast<std::int32_t>(n);
    return true;
  });
  // Only the bytes locked before the failure are released; if the first piece failed, locked is 0
  // and nothing is unlocked.
  if (!whole) UnlockRegion(position, locked);
  return whole;
}

bool THDBInternalDBDirectAccessFile::UnlockRegion(std::int32_t position, std::int32_t count) {
  CheckOpen("UnlockRegion");
  bool all = true;
  ForEachPiece(position, count, [&](std::int32_t pageNo, std::uint32_t offset, std::uint32_t n) {
    // The unlock is evaluated before `&& all`, so every piece is tried even after one fails.
    all = manager_.UnlockPageBytes(pageNo, offset, n) && all;
    return true;
  });
  return all;
}

}  // namespace hdb
