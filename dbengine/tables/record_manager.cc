/*
 * Stores a table's records in fixed-size slots of record pages and walks them in natural order.
 * RecordPage is a pinned view of one page; it reads and sets the occupancy bitmap and locates
 * slots, and every operation builds one over a page fetched from the page manager. Inserts,
 * removals and rebuilds keep the page index's per-page counts and the manager's RecordCount and
 * ChangeCount in step, and they release the page before touching the index. Navigation moves
 * within a page by the bitmap and between pages through the page index. The salvage functions
 * merge the index's pages with a file scan to read back whatever records survive.
 */
#include "dbengine/tables/record_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/map_page.h"
#include "dbengine/storage/page_header.h"
#include "dbengine/tables/field_manager.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

// A view over one pinned record page: the occupancy bitmap and the slots after it.
class THDBDiskRecordManager::RecordPage {
 public:
  // Raises when the bitmap plus every slot would not fit the page's data area, so a slot below
  // RecordsPerPage never lies past that area.
  RecordPage(THDBDiskRecordManager& owner, THDBPage* page) : owner_(owner), pinned_(owner.pages_, page) {
    const std::int64_t needed =
        owner.bitmapSize_ + static_cast<std::int64_t>(owner.recordsPerPage_) * owner.diskRecordSize_;
    if (needed > owner.pages_.PageDataSize()) RaiseHDB(Errors::InvalidRecordsOnPage);
  }
  THDBPage* Page() const { return pinned_.Get(); }
  std::int32_t PageNo() const { return pinned_->PageNo(); }
  bool Occupied(std::int32_t slot) const {
    // Slot s is bit s & 7 of byte s >> 3, so slot 13 is bit 5 of byte 1. A slot outside
    // 0..RecordsPerPage-1 reads as empty, so a stale RecordID gets false instead of a read past
    // the bitmap.
    return slot >= 0 && slot < owner_.recordsPerPage_ && (Data()[slot >> 3] >> (slot & 7)) & 1;
  }
  void SetOccupied(std::int32_t slot, bool on) {
    std::uint8_t& b = Data()[slot >> 3];
    b = static_cast<std::uint8_t>(on ? b | (1u << (slot & 7)) : b & ~(1u << (slot & 7)));
    pinned_.SetDirty();
  }
  std::uint8_t* Slot(std::int32_t slot) { return Data() + owner_.bitmapSize_ + slot * owner_.diskRecordSize_; }
  // The first free slot; -1 when every slot is taken.
  std::int32_t FirstFree() const {
    const std::uint8_t* bitmap = Data();
    for (std::int32_t byte = 0; byte < owner_.bitmapSize_; ++byte) {
      if (bitmap[byte] == 0xFF) continue;
      // countr_one counts the low set bits, which gives the lowest clear bit: byte 2 holding 0x07
      // gives slot 19. A clear spare bit in the last byte can name a slot past the end: with
      // RecordsPerPage 20 and slots 16 to 19 taken, byte 2 is 0x0F and gives 20, which the check
      // turns into -1.
      const std::int32_t slot = byte * 8 + std::countr_one(bitmap[byte]);
      return slot < owner_.recordsPerPage_ ? slot : -1;
    }
    return -1;
  }
  std::int32_t Count() const {
    std::int32_t n = 0;
    for (std::int32_t s = 0; s < owner_.recordsPerPage_; ++s) n += Occupied(s);
    return n;
  }
  // The first occupied slot after `from` (forward) or before it (backward); -1 when none.
  std::int32_t NextOccupied(std::int32_t from, bool forward) const {
    if (forward) {
      for (std::int32_t s = from + 1; s < owner_.recordsPerPage_; ++s)
        if (Occupied(s)) return s;
    } else {
      // A backward search starts at from - 1, capped at the last slot, so passing RecordsPerPage
      // searches from the final slot down.
      for (std::int32_t s = std::min(from, owner_.recordsPerPage_) - 1; s >= 0; --s)
        if (Occupied(s)) return s;
    }
    return -1;
  }
  void SetDirty() { pinned_.SetDirty(); }
  void Release() { pinned_.Release(); }

 private:
  std::uint8_t* Data() { return pinned_->Buffer() + PageHeaderLayout::Size; }
  const std::uint8_t* Data() const { return pinned_->Buffer() + PageHeaderLayout::Size; }
  THDBDiskRecordManager& owner_;
  THDBPinnedPage pinned_;
};

THDBDiskRecordManager::THDBDiskRecordManager(THDBDiskPageManager& pages, const THDBBaseFieldManager& fields,
                                             ObjectID tableID)
    : pages_(pages), fields_(fields), tableID_(tableID), pageIndex_(pages) {}

std::int32_t THDBDiskRecordManager::RecordsPerPageFor(std::int32_t pageDataSize, std::int32_t diskRecordSize) {
  if (diskRecordSize <= 0) return 0;
  // The 1 leaves room for rounding the bitmap up to whole bytes; each slot takes one bit.
  return static_cast<std::int32_t>((pageDataSize - 1) / (diskRecordSize + 0.125));
}

void THDBDiskRecordManager::Init(std::int32_t memoryRecordSize, std::int32_t diskRecordSize, std::int32_t) {
  memoryRecordSize_ = memoryRecordSize;
  diskRecordSize_ = diskRecordSize;
  recordsPerPage_ = RecordsPerPageFor(pages_.PageDataSize(), diskRecordSize);
  // A record too large for even one slot leaves 0 here, as does a size of 0 or less.
  if (recordsPerPage_ <= 0) RaiseHDB(Errors::RecordTooLarge);
  bitmapSize_ = (recordsPerPage_ + 7) / 8;
  pageIndex_.RecordsPerPage = recordsPerPage_;
  // Every conversion between a memory record and a page slot passes through this buffer, and the
  // slot copies take scratch_.size() bytes, so its size must equal DiskRecordSize.
  scratch_.assign(static_cast<std::size_t>(diskRecordSize), 0);
  RecordCount = 0;
  ChangeCount = 0;
}

std::int32_t THDBDiskRecordManager::CreatePageIndex(SessionID session) { return pageIndex_.CreateRoot(session); }

bool THDBDiskRecordManager::PassesOwnership(const THDBPage& page) const {
  // Files below format 2.99 accept any page, and so does every file while the free-space manager
  // asks to skip the check.
  if (pages_.Header().FormatVersion() < 2.99) return true;
  if (pages_.FreeSpace() && pages_.FreeSpace()->SkipOwnershipCheck) return true;
  // Otherwise the page must be a record page of this table with a version no higher than
  // PageVersionWrap.
  return page.PageVersion() <= PageVersionWrap && page.PageType() == ptTableRecord && page.OwnerTableID() == tableID_;
}

bool THDBDiskRecordManager::AddRecord(SessionID session, const std::uint8_t* memoryRecord, RecordID& id) {
  // The counters are saved so that a failed insert leaves them as they were; the exception text is
  // kept for LastErrorText instead of propagating.
  const std::int64_t count = RecordCount;
  const std::int32_t changes = ChangeCount;
  lastErrorText_.clear();
  try {
    const std::int32_t room = pageIndex_.FindPageWithRoom(session);
    THDBPage* raw;
    if (room != -1) {
      raw = pages_.GetPage(session, room, pages_.MultiUser(), ptTableRecord);
    } else {
      raw = pages_.AddPage(session, ptTableRecord);
      // A new page is stamped with this table's ID, which ownership checks and the salvage scan
      // look for.
      raw->SetOwnerTableID(tableID_);
    }
    RecordPage page(*this, raw);
    fields_.MemoryToDisk(memoryRecord, scratch_.data());
    const std::int32_t slot = page.FirstFree();
    // A page the index offers as having room but whose bitmap is full raises here and ends in the
    // catch below.
    if (slot < 0) RaiseHDB(Errors::RecordPageFull);
    page.SetOccupied(slot, true);
    std::memcpy(page.Slot(slot), scratch_.data(), scratch_.size());
    const std::int32_t pageNo = page.PageNo();
    page.Release();
    ++RecordCount;
    ++ChangeCount;
    // Filling a page the index found stands on its entry; a new page gets one.
    if (room != -1)
      pageIndex_.AddToFoundPageCount(session, pageNo, 1);
    else
      pageIndex_.AddToPageCount(session, pageNo, 1);
    id = {pageNo, static_cast<std::uint16_t>(slot)};
    return true;
  } catch (const EHDBException& e) {
    // The caller reports a failed insert; the pages already changed go with the
    // session's rollback.
    RecordCount = count;
    ChangeCount = changes;
    lastErrorText_ = e.what();
    return false;
  }
}

bool THDBDiskRecordManager::ReplaceRecord(SessionID session, const std::uint8_t* memoryRecord, RecordID id) {
  RecordPage page(*this, pages_.GetPage(session, id.PageNo, pages_.MultiUser(), ptTableRecord));
  // An empty slot is refused without a write, so a replace never creates a record; RecordCount
  // stays as it is and only ChangeCount moves.
  if (!page.Occupied(id.SlotNo)) return false;
  fields_.MemoryToDisk(memoryRecord, scratch_.data());
  std::memcpy(page.Slot(id.SlotNo), scratch_.data(), scratch_.size());
  page.SetDirty();
  ++ChangeCount;
  return true;
}

bool THDBDiskRecordManager::RemoveRecord(SessionID session, RecordID id) {
  RecordPage page(*this, pages_.GetPage(session, id.PageNo, pages_.MultiUser(), ptTableRecord));
  if (!page.Occupied(id.SlotNo)) return false;
  page.SetOccupied(id.SlotNo, false);
  --RecordCount;
  ++ChangeCount;
  // Counted after the bit is cleared and before Release, because the count reads the bitmap
  // through the pinned page.
  const std::int32_t left = page.Count();
  page.Release();
  // A page left with no records is handed back to the page manager; the page index still gets the
  // new count, which is 0 in that case.
  if (left == 0) pages_.RemovePage(session, id.PageNo);
  pageIndex_.SetCount(session, id.PageNo, left);
  return true;
}

bool THDBDiskRecordManager::ReadRecord(SessionID session, RecordID id, std::uint8_t* memoryRecord) {
  // A negative page or a slot past the page's last is rejected before any page is fetched.
  if (id.PageNo < 0 || id.SlotNo >= recordsPerPage_) return false;
  // Fetched as AnyPageType and then judged by PassesOwnership, so a page now used for something
  // else reads as holding no record.
  THDBPage* raw = pages_.GetPage(session, id.PageNo, pages_.MultiUser(), AnyPageType);
  RecordPage page(*this, raw);
  if (!PassesOwnership(*raw) || !page.Occupied(id.SlotNo)) return false;
  fields_.DiskToMemory(page.Slot(id.SlotNo), memoryRecord);
  return true;
}

void THDBDiskRecordManager::Found(RecordPage& page, std::int32_t slot, THDBNavigationRequest& request,
                                  int notFoundError) {
  // An empty slot here raises with the caller's code, so the message names the step that failed.
  if (!page.Occupied(slot)) RaiseHDB(notFoundError, Errors::RecordNotFoundNext.Text, page.PageNo(), page.Count());
  if (request.Record) {
    // The slot is copied into scratch and converted from there; with no Record buffer, only the ID
    // and flags are set.
    std::memcpy(scratch_.data(), page.Slot(slot), scratch_.size());
    fields_.DiskToMemory(scratch_.data(), request.Record);
  }
  request.ID = {page.PageNo(), static_cast<std::uint16_t>(slot)};
  // Landing on a record takes the cursor off both ends.
  request.BeforeFirst = request.AfterLast = false;
  request.Result = grOK;
}

std::int32_t THDBDiskRecordManager::PageAfter(SessionID session, std::int32_t pageNo, bool forward,
                                              int missingError) {
  // Positions the page index on pageNo; a page the index does not list raises the caller's error.
  if (!pageIndex_.FindPage(session, pageNo)) RaiseHDB(missingError, Errors::InvalidPageNumber.Text);
  // Running off either end of the index returns -1 without an error.
  if (!(forward ? pageIndex_.Next(session) : pageIndex_.Prior(session))) return -1;
  const std::int32_t next = pageIndex_.ReadPageNo(session);
  // The page index holds page numbers in ascending order. A damaged one that leads back
  // to a page already passed would make a walk in natural order go round for ever.
  if (forward ? next <= pageNo : next >= pageNo) RaiseHDB(Errors::IndexIntegrityOrder, next, 0);
  return next;
}

void THDBDiskRecordManager::StepRecord(SessionID session, THDBNavigationRequest& request) {
  // An empty table ends every step with EOF, whatever the mode or flags.
  if (RecordCount == 0) {
    request.Result = grEOF;
    return;
  }
  // Goes to the first or last listed page and its lowest or highest occupied slot. An empty index
  // gives EOF for first and BOF for last; a listed page with no occupied slot, or one owned
  // elsewhere, raises.
  auto firstOrLast = [&](bool first) {
    if (!(first ? pageIndex_.First(session) : pageIndex_.Last(session))) {
      request.Result = first ? grEOF : grBOF;
      return;
    }
    const std::int32_t pageNo = pageIndex_.ReadPageNo(session);
    THDBPage* raw = pages_.GetPage(session, pageNo, pages_.MultiUser(), AnyPageType);
    RecordPage page(*this, raw);
    const std::int32_t slot = page.NextOccupied(first ? -1 : recordsPerPage_, first);
    if (slot < 0 || !PassesOwnership(*raw))
      RaiseHDB(first ? Errors::RecordNotFoundFirst : Errors::RecordNotFoundLast, pageNo, page.Count());
    Found(page, slot, request, first ? Errors::RecordNotFoundFirst.Code : Errors::RecordNotFoundLast.Code);
  };
  // From before the first record, Current is an error, Prior stays at BOF and Next lands on the
  // first record.
  if (request.BeforeFirst) {
    if (request.Mode == gmCurrent) {
      request.Result = grError;
    } else if (request.Mode == gmPrior) {
      request.Result = grBOF;
    } else {
      firstOrLast(true);
    }
    return;
  }
  // From after the last record, Next stays at EOF and Prior lands on the last record.
  if (request.AfterLast) {
    if (request.Mode == gmCurrent) {
      request.Result = grError;
    } else if (request.Mode == gmNext) {
      request.Result = grEOF;
    } else {
      firstOrLast(false);
    }
    return;
  }
  const RecordID at = request.ID;
  // Current re-reads the record at ID; Result stays grError unless that slot is occupied on an
  // owned page.
  if (request.Mode == gmCurrent) {
    request.Result = grError;
    if (at.PageNo < 0 || at.SlotNo >= recordsPerPage_) return;
    THDBPage* raw = pages_.GetPage(session, at.PageNo, pages_.MultiUser(), AnyPageType);
    RecordPage page(*this, raw);
    if (PassesOwnership(*raw) && page.Occupied(at.SlotNo)) Found(page, at.SlotNo, request, Errors::RecordNotFoundCurrent.Code);
    return;
  }
  const bool forward = request.Mode == gmNext;
  // Preset results: a forward step that finds nothing reports EOF, while a backward one reports an
  // error until the starting page is confirmed.
  request.Result = forward ? grEOF : grError;
  std::int32_t pageNo = at.PageNo;
  {
    THDBPage* raw = pages_.GetPage(session, pageNo, pages_.MultiUser(), AnyPageType);
    RecordPage page(*this, raw);
    if (!PassesOwnership(*raw)) {
      // A record whose page is gone: forward there is nothing to step from; backward
      // the step is taken from the end.
      if (!forward) {
        request.AfterLast = true;
        firstOrLast(false);
      } else {
        request.AfterLast = true;
      }
      return;
    }
    // From here on, a backward step that finds nothing reports BOF.
    if (!forward) request.Result = grBOF;
    // A neighbour on the same page, next to the slot stepped from, is looked for first.
    const std::int32_t slot = page.NextOccupied(at.SlotNo, forward);
    if (slot >= 0) {
      Found(page, slot, request, forward ? Errors::RecordNotFoundNext.Code : Errors::RecordNotFoundPrior.Code);
      return;
    }
  }
  // With no neighbour on this page, the answer is the first or last occupied slot of the next or
  // prior page in the index.
  pageNo = PageAfter(session, pageNo, forward, forward ? Errors::NoNextRecordPage.Code : Errors::NoPriorRecordPage.Code);
  if (pageNo == -1) {
    (forward ? request.AfterLast : request.BeforeFirst) = true;
    return;
  }
  THDBPage* raw = pages_.GetPage(session, pageNo, pages_.MultiUser(), AnyPageType);
  RecordPage page(*this, raw);
  // For a page that fails the ownership check, the step returns with the preset Result and sets no
  // end flag.
  if (!PassesOwnership(*raw)) return;
  const std::int32_t slot = page.NextOccupied(forward ? -1 : recordsPerPage_, forward);
  // A page the index lists must hold a record, so an empty one raises.
  if (slot < 0) RaiseHDB(forward ? Errors::RecordNotFoundNext : Errors::RecordNotFoundPrior, pageNo, page.Count());
  Found(page, slot, request, forward ? Errors::RecordNotFoundNext.Code : Errors::RecordNotFoundPrior.Code);
}

RecordID THDBDiskRecordManager::GetRecordByNumber(SessionID session, std::int64_t n) {
  std::int64_t before = 0;
  // Sums page counts in index order until reaching the page that holds record n. With counts 3 and
  // 5 and n = 6, 0 + 3 > 5 fails, so before = 3; then 3 + 5 > 5 holds, wanted = 2, and the third
  // occupied slot of the second page is returned.
  for (bool more = pageIndex_.First(session); more; more = pageIndex_.Next(session)) {
    const std::int32_t count = pageIndex_.ReadCount(session);
    if (before + count > n - 1) {
      const std::int32_t pageNo = pageIndex_.ReadPageNo(session);
      RecordPage page(*this, pages_.GetPage(session, pageNo, pages_.MultiUser(), ptTableRecord));
      std::int64_t wanted = (n - 1) - before;
      for (std::int32_t s = 0; s < recordsPerPage_; ++s)
        if (page.Occupied(s) && wanted-- == 0) return {pageNo, static_cast<std::uint16_t>(s)};
      // A page with fewer occupied slots than its index count raises.
      RaiseHDB(Errors::RecordNotFoundByNumber, pageNo, page.Count());
    }
    before += count;
  }
  // Reached when n is past the sum of all counts.
  RaiseHDB(Errors::RecNoBeyondRecordCount);
}

std::int64_t THDBDiskRecordManager::GetRecordNumber(SessionID session, RecordID id) {
  std::int64_t before = 0;
  bool listed = false;
  // Sums the counts of the pages listed before id's page; that page must itself be listed.
  for (bool more = pageIndex_.First(session); more; more = pageIndex_.Next(session)) {
    if (pageIndex_.ReadPageNo(session) == id.PageNo) {
      listed = true;
      break;
    }
    before += pageIndex_.ReadCount(session);
  }
  if (!listed) RaiseHDB(Errors::RecordPageNotListed);
  RecordPage page(*this, pages_.GetPage(session, id.PageNo, pages_.MultiUser(), ptTableRecord));
  std::int64_t c = 0;
  // Counts the occupied slots below id's slot and adds one: with 10 records on earlier pages and
  // slots 0 and 2 occupied below slot 5, the result is 13.
  for (std::int32_t s = 0; s < id.SlotNo && s < recordsPerPage_; ++s) c += page.Occupied(s);
  return before + c + 1;
}

std::int32_t THDBDiskRecordManager::LastPageNo(SessionID session) {
  return pageIndex_.Last(session) ? pageIndex_.ReadPageNo(session) : -1;
}

void THDBDiskRecordManager::EmptyTable(SessionID session) {
  // Every listed page is freed while the index is still intact; only then are the counters zeroed
  // and the index cleared.
  for (bool more = pageIndex_.First(session); more; more = pageIndex_.Next(session))
    pages_.RemovePage(session, pageIndex_.ReadPageNo(session));
  ChangeCount = 0;
  RecordCount = 0;
  pageIndex_.Clear(session);
}

void THDBDiskRecordManager::DropStorage(SessionID session) {
  EmptyTable(session);
  // Dropped after EmptyTable, so the index can still be walked to free its record pages.
  pageIndex_.Drop(session);
}

void THDBDiskRecordManager::RebuildPageIndex(SessionID session) {
  // A fresh root is created and RecordCount is rebuilt from the scan alone; the old index is not
  // read.
  pageIndex_.CreateRoot(session);
  RecordCount = 0;
  THDBDatabaseFreeSpaceManager* freeSpace = pages_.FreeSpace();
  const std::int32_t pageCount = pages_.GetPageCount();
  // Page 0 is never scanned, and map pages and pages the free-space manager marks unused are
  // skipped without being read.
  for (std::int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    try {
      if (freeSpace && (freeSpace->IsMapPage(pageNo) || !freeSpace->IsPageUsed(pageNo, nullptr))) continue;
      THDBPage* raw = pages_.GetPage(session, pageNo, pages_.MultiUser(), ptTableRecord);
      RecordPage page(*this, raw);
      // Both the owner ID and PassesOwnership must agree, because PassesOwnership alone accepts
      // any page in a pre-2.99 file.
      if (raw->OwnerTableID() != tableID_ || !PassesOwnership(*raw)) continue;
      const std::int32_t count = page.Count();
      // Released before the index is written; pages with no records stay out of the index.
      page.Release();
      if (count == 0) continue;
      pageIndex_.AddToPageCount(session, pageNo, count);
      RecordCount += count;
    } catch (const EHDBException&) {
      // A page that cannot be read as a record page of this table is left out.
    }
  }
}

void THDBDiskRecordManager::SalvagePages(SessionID session, std::int64_t fileSize, std::vector<std::int32_t>& pages,
                                         std::vector<bool>& listed) {
  std::vector<std::int32_t> fromIndex;
  try {
    for (bool more = pageIndex_.First(session); more; more = pageIndex_.Next(session))
      fromIndex.push_back(pageIndex_.ReadPageNo(session));
  } catch (const EHDBException&) {
    // What the walk reached stays listed; the scan finds the rest.
  }
  // Every page that begins inside the file, a cut last one too.
  const std::int64_t inFile = (fileSize - pages_.PagesStart() + pages_.PageSize() - 1) / pages_.PageSize();
  const std::int32_t pageCount =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(inFile, 0, std::numeric_limits<std::int32_t>::max()));
  std::vector<std::int32_t> found;
  THDBDatabaseFreeSpaceManager* freeSpace = pages_.FreeSpace();
  // The PFS page of the pages being scanned; the scan is ascending, so each is read once.
  std::optional<THDBMapPage> pfs;
  for (std::int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    try {
      if (freeSpace) {
        if (freeSpace->IsMapPage(pageNo)) continue;
        // The covering PFS page is the multiple of PagesPerPFS at or below pageNo: with 8000 pages
        // per PFS, page 8123 is bit 123 of PFS page 8000.
        const std::int32_t pfsNo = pageNo / freeSpace->PagesPerPFS() * freeSpace->PagesPerPFS();
        if (!pfs || pfs->PageNo() != pfsNo) {
          pfs.reset();
          pfs.emplace(pages_, pfsNo, ptPFS, Errors::PFSPageTypeWhileTesting);
        }
        // A freed page keeps its old records: only the map tells it from a used one.
        if (!pfs->Bit(pageNo - pfsNo)) continue;
      }
      THDBPinnedPage page(pages_, pages_.GetPage(session, pageNo, pages_.MultiUser(), AnyPageType));
      // The scan keeps only record pages stamped with this table's ID that also pass the ownership
      // check.
      if (page->PageType() == ptTableRecord && page->OwnerTableID() == tableID_ && PassesOwnership(*page.Get()))
        found.push_back(pageNo);
    } catch (const EHDBException&) {
      // A page that cannot be read is not one the scan can claim.
    }
  }
  // The index walk may repeat pages or list them out of order, so it is sorted and deduplicated;
  // found is already ascending from the scan, as set_union requires of both inputs.
  std::sort(fromIndex.begin(), fromIndex.end());
  fromIndex.erase(std::unique(fromIndex.begin(), fromIndex.end()), fromIndex.end());
  pages.clear();
  std::set_union(fromIndex.begin(), fromIndex.end(), found.begin(), found.end(), std::back_inserter(pages));
  // listed[i] marks the pages the index named; SalvageRecords counts such a page as lost when it
  // cannot be read.
  listed.assign(pages.size(), false);
  for (std::size_t i = 0; i < pages.size(); ++i)
    listed[i] = std::binary_search(fromIndex.begin(), fromIndex.end(), pages[i]);
}

bool THDBDiskRecordManager::SalvagePage(SessionID session, std::int32_t pageNo, std::int64_t fileSize,
                                        std::vector<std::uint8_t>& records, std::vector<RecordID>& ids,
                                        std::vector<RecordID>& cut) {
  // Both vectors are cleared on each call, so they hold only this page's records; cut keeps
  // growing across pages.
  records.clear();
  ids.clear();
  if (pageNo <= 0) return false;
  // The page's bytes the file holds: a page that does not hold its header and its
  // occupancy bitmap cannot be read at all, and no slot past the file's end is looked at.
  const std::int64_t start = pages_.PageOffset(pageNo);
  // held is the number of the page's bytes that lie before the file's end, capped at one page; it
  // is 0 or less for a page wholly past the end.
  const std::int64_t held = std::min<std::int64_t>(fileSize - start, pages_.PageSize());
  if (held < static_cast<std::int64_t>(PageHeaderLayout::Size) + bitmapSize_) {
    // A page partly in the file but too short for its header and bitmap raises; a page wholly
    // outside the file returns false.
    if (held > 0) RaiseHDB(Errors::PageReadFailed, pageNo, ptTableRecord);
    return false;
  }
  RecordPage page(*this, pages_.GetPage(session, pageNo, pages_.MultiUser(), AnyPageType));
  if (page.Page()->PageType() != ptTableRecord || page.Page()->OwnerTableID() != tableID_ ||
      !PassesOwnership(*page.Page()))
    return false;
  const auto size = static_cast<std::size_t>(memoryRecordSize_);
  for (std::int32_t s = 0; s < recordsPerPage_; ++s) {
    if (!page.Occupied(s)) continue;
    const RecordID id{pageNo, static_cast<std::uint16_t>(s)};
    // The offset just past slot s from the page start: with a 5-byte bitmap and 100-byte records,
    // slot 2 ends at header + 5 + 300.
    const std::int64_t end = PageHeaderLayout::Size + bitmapSize_ + std::int64_t{s + 1} * diskRecordSize_;
    if (end > held) {
      // A slot the file ends inside is reported in cut instead of being read.
      cut.push_back(id);
      continue;
    }
    // records grows by one memory-form record per readable slot, in slot order, matching ids.
    records.resize(records.size() + size);
    std::memcpy(scratch_.data(), page.Slot(s), scratch_.size());
    fields_.DiskToMemory(scratch_.data(), records.data() + records.size() - size);
    ids.push_back(id);
  }
  return true;
}

void THDBDiskRecordManager::SalvageRecords(SessionID session,
                                           const std::function<void(RecordID, const std::uint8_t*)>& visit,
                                           std::vector<std::int32_t>& unreadable, std::vector<RecordID>& cut) {
  // The file's actual size bounds both the page scan and each page read below.
  const std::int64_t fileSize = pages_.File().GetSize();
  std::vector<std::int32_t> pages;
  std::vector<bool> listed;
  SalvagePages(session, fileSize, pages, listed);
  std::vector<std::uint8_t> records;
  std::vector<RecordID> ids;
  const auto size = static_cast<std::size_t>(memoryRecordSize_);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    bool readable = false, failed = false;
    try {
      // records and ids are reused from page to page, and SalvagePage empties them first.
      readable = SalvagePage(session, pages[i], fileSize, records, ids, cut);
    } catch (const EHDBException&) {
      failed = true;
    }
    if (!readable) {
      // A page the scan found by its own header and then read as another is no page
      // of this table; a listed one, or one that failed to read, is a lost page.
      if (listed[i] || failed) unreadable.push_back(pages[i]);
      continue;
    }
    // The page is released before the visitor runs: it may write elsewhere.
    for (std::size_t r = 0; r < ids.size(); ++r) visit(ids[r], records.data() + r * size);
  }
}

void THDBDiskRecordManager::ValidateCount(SessionID session) {
  const std::int64_t sum = pageIndex_.CountSum(session);
  // Only the low 32 bits of RecordCount, read as a signed 32-bit value, are compared with the sum.
  const std::int32_t stored = static_cast<std::int32_t>(RecordCount & 0xFFFFFFFF);
  if (sum != stored) RaiseHDB(Errors::RecordCountMismatch, sum, stored);
}

}  // namespace hdb
