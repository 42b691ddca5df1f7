// THDBPageManager: pins pages for sessions, keeps a shared cache of clean pages
// (at most CacheLimit, evicted by least recent use) and holds each session's changed,
// added and removed pages until the session commits or rolls back. The disk page
// manager writes the changed pages in place at commit, behind its rollback journal.
// The manager owns every page object in its lists.
//
// Changed pages beyond SpillLimit (counted over every session) are spilled: the
// least recently released unpinned ones give their bytes to a private, unnamed spill
// file beside the database (THDBSpillFile) and keep only their page object, which
// stays in the session's list with its slot. A pin reads the bytes back; the commit
// reads them one by one; a rollback or commit gives the slots back. Nothing of the
// database file changes before the commit, so the journal's promises are untouched
// by it. Spilling happens before a page is pinned (GetPage, AddPage), never in a
// release, so a spill that fails raises to the operation that wanted the page; the
// page then stays in memory, whole.
//
// Takes no lock of its own: every call arrives under the owning database object's
// in-process lock (or a table's lock), so calls are serialised.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/page.h"
#include "dbengine/storage/session_id.h"
#include "dbengine/storage/sorted_page_list.h"
#include "dbengine/storage/spill_file.h"

namespace hdb {


class THDBPageManager {
 public:
  struct SessionPages {
    TSessionID SessionID;
    THDBSortedPageList ChangedPages;
    std::vector<std::int32_t> AddedPages;
    std::vector<std::int32_t> RemovedPages;
  };

  THDBPageManager();
  THDBPageManager(const THDBPageManager&) = delete;
  THDBPageManager& operator=(const THDBPageManager&) = delete;
  // Frees every cached page. Call CheckNoPendingChanges first where a pending change
  // must be reported: a destructor cannot.
  virtual ~THDBPageManager();

  // Slot order of the virtual operations.
  virtual std::int32_t GetPageCount();                                       // 0
  virtual bool IsPageCurrent(TSessionID session, THDBPage* page);            // 1
  virtual void MarkPageCurrent(TSessionID session, THDBPage* page);          // 2
  // (slots 3 and 4 hold no operation)
  virtual void AllocatePageNo(THDBPage* page) = 0;                           // 5
  virtual void FreePageNo(std::int32_t pageNo) = 0;                          // 6
  virtual bool ReadPage(THDBPage* page) = 0;                                 // 7
  virtual void WritePage(THDBPage* page) = 0;                                // 8
  virtual void RemovePage(TSessionID session, std::int32_t pageNo);          // 9
  virtual THDBPage* GetPage(TSessionID session, std::int32_t pageNo, bool revalidate = false,
                            std::uint16_t expectedType = AnyPageType);       // 10
  virtual void CommitPages(TSessionID session);                              // 11

  void ReleasePage(THDBPage* page);
  THDBPage* AddPage(TSessionID session, std::uint16_t pageType);
  void RollbackPages(TSessionID session);
  // 20097 when a session still has uncommitted changes.
  void CheckNoPendingChanges() const;
  bool HasPendingChanges(TSessionID session) const;
  // Rolls back every session that has changes pending; true when there was one. A
  // failing rollback does not stop the others; the first failure is raised after.
  bool RollbackPendingChanges();

  // The most clean pages the shared cache keeps. By default the pages of
  // DefaultCacheBytes(available memory) at the file's page size; a limit in bytes set by
  // the database component (SetCacheBytes) or one in pages (SetCacheLimit) replaces it.
  // Kept in memory only: no file depends on it.
  std::int32_t CacheLimit() const { return cacheLimit_; }
  void SetCacheLimit(std::int32_t limit) {
    cacheLimit_ = limit;
    limitInPages_ = true;
  }
  // 0: the default again.
  void SetCacheBytes(std::uint64_t bytes);
  // An eighth of the available memory, at most MaxDefaultCacheBytes.
  static std::uint64_t DefaultCacheBytes(std::uint64_t available) {
    return available / 8 < MaxDefaultCacheBytes ? available / 8 : MaxDefaultCacheBytes;
  }
  static constexpr std::uint64_t MaxDefaultCacheBytes = std::uint64_t{64} << 20;
  const THDBSortedPageList& SharedCache() const { return sharedCache_; }

  // The most changed pages kept in memory before the least recently released go to the
  // spill file. By default DefaultSpillBytes at the file's page size, or the bytes the
  // environment variable HALVARIN_SPILL_BYTES names (read once, when the manager is
  // made); SetSpillBytes replaces it (0: the default again). At least MinSpillLimit.
  // Only a manager given a folder for its spill file (SetSpillFolder) spills.
  std::int32_t SpillLimit() const { return spillLimit_; }
  void SetSpillBytes(std::uint64_t bytes);
  static constexpr std::uint64_t DefaultSpillBytes = std::uint64_t{8} << 20;
  static constexpr std::int32_t MinSpillLimit = 1;
  // Changed pages held in memory, over every session; and the spill file's slots in
  // use (a page read back keeps its slot until it leaves its session's list).
  std::int32_t ResidentChangedPages() const { return residentChanges_; }
  std::int32_t SpilledPageCount() const;
  static bool IsSpilled(const THDBPage* page) { return page->SpillSlot >= 0 && !page->HasBuffer(); }
  const SessionPages* FindSession(TSessionID session) const;

  std::uint16_t PageSize() const { return pageSize_; }
  std::uint16_t PageHeaderSize() const { return pageHeaderSize_; }
  std::uint16_t PageDataSize() const { return pageDataSize_; }
  bool HasPageHeader() const { return pageHeaderSize_ > 0; }
  bool MultiUser() const { return multiUser_; }
  bool SuppressChecks = false;

 protected:
  void SetPageSize(std::uint16_t pageSize, std::uint16_t headerSize);
  SessionPages& SessionEntry(TSessionID session);
  // Re-reads a cached page whose file copy has changed (multi-user).
  virtual void RevalidatePage(THDBPage* page);
  // Refuses a page number GetPage must not read from the file (raises); checked when the
  // page is not in memory yet, since everything in memory came through here.
  virtual void CheckPageToRead(std::int32_t) {}
  // Drops and destroys a page object, wherever it is listed.
  void DestroyPage(THDBPage* page);
  // The checks of a commit (20152, 20085, 20086), made before anything is freed or
  // written, so that a refused commit leaves the file and the session as they were.
  void CheckCommittable(const SessionPages& entry) const;
  // Base commit: frees the removed pages and writes the changed ones (no header work),
  // then FinishSessionCommit.
  void CommitSessionPages(SessionPages& entry);
  // The writes of a commit: frees the removed pages, then writes the changed ones that
  // were not removed, in ascending page number. The session's lists stay as they are,
  // so a commit that fails here can be undone and the session rolled back or committed
  // again; the written pages' buffers then carry a PageVersion one too far, which
  // RestorePageVersions puts back.
  void WriteSessionPages(SessionPages& entry);
  // The PageVersion of every changed page of the session, in list order.
  std::vector<std::int32_t> PageVersions(const SessionPages& entry) const;
  void RestorePageVersions(SessionPages& entry, const std::vector<std::int32_t>& versions);
  // After the writes: the removed pages' objects go, the lists are emptied, and the
  // written pages, clean now, go back to the shared cache.
  void FinishSessionCommit(SessionPages& entry);
  // Destroys the shared cache's copy of a page unless it is pinned: its file copy has
  // changed under it.
  void DropCachedPage(std::int32_t pageNo);
  // Frees every page of the shared cache (none may be pinned).
  void ClearSharedCache();
  // The folder of the spill file; empty: no spilling. The file is made at the first spill.
  void SetSpillFolder(const std::string& folder);
  // Spills the least recently released unpinned changed pages until `room` more fit
  // under SpillLimit. Raises when a spill write fails (that page stays in memory).
  void SpillChanges(std::int32_t room);
  // Reads a spilled page's bytes back into a buffer of its own; it stays in its list
  // (in memory again, and last in the access order). Raises on a failed read, the page
  // then still spilled.
  void ReloadSpilledPage(THDBPage* page);
  // Reads a spilled page's bytes into `bytes` (PageSize), the page staying spilled.
  void ReadSpilledPage(const THDBPage* page, std::uint8_t* bytes);
  // A changed page leaves its session's list: the counts of pages in memory and in the
  // spill file follow, and its slot is free again.
  void ForgetChange(THDBPage* page);
  // Destroys every changed page of the session's list.
  void DropChangedPages(SessionPages& entry);
  // With nothing spilled any more, the spill file is closed (and so gone).
  void CloseSpillFileIfEmpty();
  // A written page goes back to the shared cache while it has room, else it is freed.
  void KeepCommitted(THDBPage* page);

  bool multiUser_ = false;
  std::int32_t memoryPageCount_ = 0;

 private:
  // Page objects of evicted pages with their buffers, for the next pages read: a walk
  // through a table larger than the cache reads one page for each it evicts.
  static constexpr std::size_t SparePages = 8;
  std::vector<std::unique_ptr<THDBPage>> spare_;
  std::int32_t cacheLimit_;
  std::uint64_t cacheBytes_ = 0;
  std::uint64_t spillBytes_ = 0;
  std::int32_t spillLimit_ = MinSpillLimit;
  std::int32_t residentChanges_ = 0;
  std::string spillFolder_;
  std::unique_ptr<THDBSpillFile> spill_;
  // spillLimit_ from spillBytes_ at the page size.
  void FitSpillLimit();
  // Writes an unpinned changed page to its slot and frees its buffer.
  void SpillPage(THDBPage* page);
  bool limitInPages_ = false;
  // cacheLimit_ from cacheBytes_ at the page size, unless a limit in pages was set.
  void FitCacheLimit();
  THDBSortedPageList sharedCache_;
  std::vector<std::unique_ptr<SessionPages>> sessions_;
  // The entry SessionEntry found last (entries live as long as the manager).
  SessionPages* lastSession_ = nullptr;
  // Pins handed out by GetPage and AddPage and not yet released, of every page.
  std::int64_t pinCount_ = 0;
  std::uint16_t pageSize_ = 4096;
  std::uint16_t pageHeaderSize_ = 40;
  std::uint16_t pageDataSize_ = 4096 - 40;
};

// Holds one pin for a scope: ReleasePage on every path.
class THDBPinnedPage {
 public:
  THDBPinnedPage() = default;
  THDBPinnedPage(THDBPageManager& manager, THDBPage* page) : manager_(&manager), page_(page) {}
  THDBPinnedPage(THDBPinnedPage&& other) noexcept : manager_(other.manager_), page_(other.page_) {
    other.page_ = nullptr;
  }
  THDBPinnedPage& operator=(THDBPinnedPage&& other) noexcept;
  THDBPinnedPage(const THDBPinnedPage&) = delete;
  THDBPinnedPage& operator=(const THDBPinnedPage&) = delete;
  ~THDBPinnedPage() { Release(); }

  THDBPage* operator->() const { return page_; }
  THDBPage* Get() const { return page_; }
  explicit operator bool() const { return page_ != nullptr; }
  // Marks the page changed, so the release hands it to the session's changes.
  void SetDirty() { page_->IsDirty = true; }
  void Release();

 private:
  THDBPageManager* manager_ = nullptr;
  THDBPage* page_ = nullptr;
};

}  // namespace hdb
