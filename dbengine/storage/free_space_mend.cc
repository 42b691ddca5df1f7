/*
 * Mends the PFS and EAM maps from the pages themselves, and lists leaked pages without changing
 * anything. A page counts as used only when its header shows a page some commit wrote; map pages
 * are judged by position alone. MendFreeSpace first sets the PFS bits group by group and records
 * them in `used`. The EAM codes and LastUsedPageNo are then derived from `used` alone, so the PFS
 * pass must run first. Afterwards the free-space manager is reloaded from the header and the file
 * is flushed.
 */
#include "dbengine/storage/free_space_mend.h"

#include <algorithm>

#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/map_page.h"
#include "dbengine/storage/page_header.h"

namespace hdb {

namespace {

// Only the bytes up to the end of the page type field are read; this covers every header field
// that IsWrittenPage and HasMapType test.
constexpr std::uint32_t HeaderBytesRead = PageHeaderLayout::PageType::end;

// Reads the first bytes of page p; a page beyond the end of the file reads as zeros.
void ReadPageHead(THDBDiskPageManager& manager, std::int32_t p, std::uint8_t* head) {
  // Zeroed first, so that any byte the read does not fill stays zero.
  std::fill_n(head, HeaderBytesRead, std::uint8_t{0});
  manager.File().Read(head, Errors::DirectPageRead, manager.PageOffset(p), HeaderBytesRead);
}

bool HasMapType(THDBDiskPageManager& manager, std::int32_t p, std::uint16_t type) {
  std::uint8_t head[HeaderBytesRead];
  ReadPageHead(manager, p, head);
  return PageHeaderLayout::Signature::Equals(head, PageSignature) && PageHeaderLayout::PageType::Get(head) == type;
}

}  // namespace

bool IsWrittenPage(const std::uint8_t* header) {
  const std::uint16_t type = PageHeaderLayout::PageType::Get(header);
  // Map pages are not judged here: both callers test IsMapPage before they read a page's head.
  return PageHeaderLayout::Signature::Equals(header, PageSignature) &&
         PageHeaderLayout::PageVersion::Get(header) != FreedPageVersion && type >= ptFileSystemDirectory &&
         type <= ptTableIndex;
}

std::vector<std::int32_t> FindUnwrittenUsedPages(THDBDiskPageManager& manager) {
  std::vector<std::int32_t> found;
  THDBHeaderLockGuard lock(manager, Errors::DatabaseLockedForPageCount);
  manager.ReadHeader();
  THDBDatabaseFreeSpaceManager* fsm = manager.FreeSpace();
  if (!fsm) return found;
  fsm->LoadFromHeader();
  const std::int32_t total = fsm->TotalPageCount();
  // Zero or a negative count leaves nothing to test.
  if (total <= 0) return found;
  std::uint8_t head[HeaderBytesRead];
  for (std::int32_t g = 0; g <= fsm->LastPFSIndex(); ++g) {
    const std::int32_t first = fsm->PFSPageNo(g);
    if (!HasMapType(manager, first, ptPFS)) continue;  // the maps' check reports it
    THDBMapPage pfs(manager, first, ptPFS, Errors::PFSPageTypeWhileTesting);
    // Bits past TotalPageCount are skipped: those pages are beyond the end.
    for (std::int32_t k = 0; k < fsm->PagesPerPFS() && first + k < total; ++k) {
      const std::int32_t p = first + k;
      if (!pfs.Bit(k) || fsm->IsMapPage(p)) continue;
      ReadPageHead(manager, p, head);
      if (!IsWrittenPage(head)) found.push_back(p);
    }
  }
  return found;
}

std::int32_t MendFreeSpace(THDBDiskPageManager& manager) {
  THDBHeaderLockGuard lock(manager, Errors::DatabaseLockedAtFree);
  // Dropping the cached map pages makes the reads below start from the file's bytes.
  manager.MapPages().Clear();
  manager.ReadHeader();
  THDBDatabaseFreeSpaceManager* fsm = manager.FreeSpace();
  if (!fsm) return 0;
  fsm->LoadFromHeader();
  const std::int32_t total = fsm->TotalPageCount();
  if (total <= 0) return 0;
  // A growth changes the length before the header; a cut, the header before the
  // length. Pages the header counts are there from now on (reading as free).
  const std::int64_t needed = manager.PagesStart() + std::int64_t{total} * manager.PageSize();
  // For example, with PagesStart 512, PageSize 4096 and total 10, needed is 41472; a 37376-byte
  // file gains the one missing page.
  if (manager.File().GetSize() < needed) manager.File().SetSize(needed);

  std::uint8_t head[HeaderBytesRead];
  // Shares one head buffer; each call reads the page again.
  auto written = [&](std::int32_t p) {
    ReadPageHead(manager, p, head);
    return IsWrittenPage(head);
  };
  std::int32_t freed = 0;
  std::vector<bool> used(static_cast<std::size_t>(total), false);
  for (std::int32_t g = 0; g <= fsm->LastPFSIndex(); ++g) {
    const std::int32_t first = fsm->PFSPageNo(g);
    // A PFS page that a growth did not write: none of the pages it covers was
    // committed since (a commit flushes what came before it), so each is used only
    // when it holds a written page.
    const bool rebuilt = !HasMapType(manager, first, ptPFS);
    if (rebuilt) THDBMapPage::Create(manager, first, ptPFS);
    THDBMapPage pfs(manager, first, ptPFS, Errors::PFSPageTypeWhileMarking);
    // Unlike the check, this loop covers the PFS page's whole span, so bits past the end get
    // cleared too.
    for (std::int32_t k = 0; k < fsm->PagesPerPFS(); ++k) {
      const std::int32_t p = first + k;
      bool bit = pfs.Bit(k);
      if (fsm->IsMapPage(p)) {
        // A map page is used exactly when it lies below total; one past the end that an unfinished
        // growth marked is cleared, and it is not counted in freed.
        bit = p < total;
      } else if (p >= total) {
        if (bit) ++freed;
        bit = false;
      } else if (rebuilt) {
        bit = written(p);
      } else if (bit && !written(p)) {
        ++freed;
        bit = false;
      }
      // Only bits that change are written, so a consistent map page is left as it was.
      if (bit != pfs.Bit(k)) pfs.SetBit(k, bit);
      // The final bit is kept for the EAM and LastUsedPageNo passes.
      if (p < total) used[static_cast<std::size_t>(p)] = bit;
    }
    pfs.Release();
  }
  const std::int32_t extentPages = fsm->ExtentPageCount();
  for (std::int32_t e = 0; e <= fsm->LastEAMIndex(); ++e) {
    const std::int32_t eamNo = fsm->EAMPageNo(e);
    if (!HasMapType(manager, eamNo, ptEAM)) THDBMapPage::Create(manager, eamNo, ptEAM);
    THDBMapPage eam(manager, eamNo, ptEAM, Errors::EAMPageTypeWhileMarking);
    for (std::int32_t slot = 0; slot < fsm->ExtentsPerEAM(); ++slot) {
      // For example, with 64 extents per EAM page and 8 pages per extent, e = 1 and slot = 3 give
      // extent 67, whose first page is 536.
      const std::int32_t first = (e * fsm->ExtentsPerEAM() + slot) * extentPages;
      if (first >= total) break;
      bool full = true, any = false;
      for (std::int32_t p = first; p < first + extentPages; ++p) {
        const bool u = p < total && used[static_cast<std::size_t>(p)];
        full = full && u;
        any = any || u;
      }
      const std::uint8_t code = eam.Code(slot);
      std::uint8_t mended = code;
      if (full) mended = 3;
      else if (code == 3 || code == 2 || (code == 0 && any)) mended = 1;
      if (mended != code) eam.SetCode(slot, mended);
    }
    eam.Release();
  }
  std::int32_t lastUsed = -1;
  // The search runs from the top and stops at the first used page that is not a map page; it stays
  // -1 when there is none.
  for (std::int32_t p = total - 1; p >= 0 && lastUsed < 0; --p)
    if (used[static_cast<std::size_t>(p)] && !fsm->IsMapPage(p)) lastUsed = p;
  if (manager.Header().LastUsedPageNo() != lastUsed) {
    manager.Header().SetLastUsedPageNo(lastUsed);
    manager.WriteHeader();
  }
  fsm->LoadFromHeader();
  if (manager.Flushing()) manager.File().FlushFileBuffers();
  return freed;
}

}  // namespace hdb
