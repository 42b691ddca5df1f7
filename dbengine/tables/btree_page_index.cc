/*
 * Keeps a 16-bit count for each page number in a B-tree whose 4-byte key is the page number,
 * stored little-endian, and whose 2-byte value is the count. Callers use it to find pages with
 * room and to adjust what each page holds. All methods share one cursor, path_: FindPage and
 * FindPageWithRoom position it, and ReadPageNo, ReadCount, WriteCount and AddToFoundPageCount act
 * on the entry it names. Root changes, inserts and deletes empty it. Every tree access goes
 * through TreeFor, which raises the caller's own error while no root exists and binds the session
 * first.
 */
#include "dbengine/tables/btree_page_index.h"

#include <cstring>

#include "dbengine/storage/byte_layout.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/page_manager.h"
#include "dbengine/tables/btree_page.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

THDBBTreePageIndex::THDBBTreePageIndex(THDBPageManager& pages) : tree_(pages, keyRef_, false) {}

void THDBBTreePageIndex::SetRootPageNo(std::int32_t pageNo) {
  tree_.SetRootPageNo(pageNo);
  path_.Clear();
}

THDBBTree& THDBBTreePageIndex::TreeFor(SessionID session, const THDBErrorDef& noRoot) {
  // -1 marks an index with no root; each caller passes the error that names its own operation.
  if (tree_.RootPageNo() == -1) RaiseHDB(noRoot);
  tree_.SetSession(session);
  return tree_;
}

std::uint8_t* THDBBTreePageIndex::KeyOf(std::int32_t pageNo) {
  // Writes into the member buffer key_ and returns it, so the key is good only until the next
  // KeyOf call.
  le::Store<std::int32_t>(key_, 0, pageNo);
  return key_;
}

std::int32_t THDBBTreePageIndex::CreateRoot(SessionID session) {
  tree_.SetSession(session);
  path_.Clear();
  return tree_.CreateRoot();
}

void THDBBTreePageIndex::Drop(SessionID session) {
  // Drop and Clear differ only in the flag passed to FreePages.
  TreeFor(session, Errors::PageIndexDropNoRoot).FreePages(false);
  path_.Clear();
}

void THDBBTreePageIndex::Clear(SessionID session) {
  TreeFor(session, Errors::PageIndexClearNoRoot).FreePages(true);
  path_.Clear();
}

bool THDBBTreePageIndex::First(SessionID session) {
  return TreeFor(session, Errors::PageIndexStepNoRoot).First(path_);
}

bool THDBBTreePageIndex::Last(SessionID session) { return TreeFor(session, Errors::PageIndexStepNoRoot).Last(path_); }

bool THDBBTreePageIndex::Next(SessionID session) {
  THDBBTree& tree = TreeFor(session, Errors::PageIndexStepNoRoot);
  // Positioned() is tested after TreeFor, so an index without a root still raises; an unpositioned
  // cursor gives false without moving.
  return Positioned() && tree.Next(path_);
}

bool THDBBTreePageIndex::Prior(SessionID session) {
  THDBBTree& tree = TreeFor(session, Errors::PageIndexStepNoRoot);
  return Positioned() && tree.Prior(path_);
}

bool THDBBTreePageIndex::FindPage(SessionID session, std::int32_t pageNo) {
  THDBBTree& tree = TreeFor(session, Errors::PageIndexFindNoRoot);
  // No value is passed, so only the page key is matched; a miss leaves the cursor empty rather
  // than on a neighbouring entry.
  if (tree.FindExact(KeyOf(pageNo), nullptr, path_)) return true;
  path_.Clear();
  return false;
}

std::int32_t THDBBTreePageIndex::ReadPageNo(SessionID session) {
  THDBBTree& tree = TreeFor(session, Errors::PageIndexFindNoRoot);
  std::uint8_t key[4];
  tree.ReadLeafEntry(path_, key, nullptr);
  return le::Load<std::int32_t>(key, 0);
}

std::int32_t THDBBTreePageIndex::ReadCount(SessionID session) {
  THDBBTree& tree = TreeFor(session, Errors::PageIndexFindNoRoot);
  std::uint8_t value[2];
  tree.ReadLeafEntry(path_, nullptr, value);
  // The value is two bytes, so a count ranges from 0 to 65535.
  return le::Load<std::uint16_t>(value, 0);
}

void THDBBTreePageIndex::WriteCount(SessionID session, std::int32_t count) {
  THDBBTree& tree = TreeFor(session, Errors::PageIndexFindNoRoot);
  if (path_.IsEmpty()) RaiseHDB(Errors::IndexInvalidPosition);
  THDBBTreePage page(tree, path_.Leaf().PageNo);
  const std::int32_t entry = path_.Leaf().EntryNo;
  // The cursor's entry number is checked against the pinned page because the cursor may no longer
  // match the leaf.
  if (!page.IsLeaf() || entry < 0 || entry >= page.EntryCount()) RaiseHDB(Errors::IndexInvalidPosition);
  // The count is stored truncated to 16 bits.
  le::Store<std::uint16_t>(page.RefAt(entry), 0, static_cast<std::uint16_t>(count));
  page.SetDirty();
}

// Returns the page number of an entry whose count Qualifies for needed, leaving the cursor on that
// entry for AddToFoundPageCount, or -1.
std::int32_t THDBBTreePageIndex::FindPageWithRoom(SessionID session, std::int32_t needed) {
  THDBBTree& tree = TreeFor(session, Errors::PageIndexFindNoRoot);
  // Only the last and the first leaf page are looked at: for a table of up to one leaf
  // page of record pages every page with room is found, and an insert never walks the
  // whole index.
  auto searchLast = [&](THDBBTreePage& leaf) {
    // Scans from the last entry down, so the highest page number with room in the leaf wins.
    for (std::int32_t i = leaf.EntryCount() - 1; i >= 0; --i)
      if (Qualifies(le::Load<std::uint16_t>(leaf.RefAt(i), 0), needed)) {
        path_.Leaf().EntryNo = i;
        return le::Load<std::int32_t>(leaf.KeyAt(i), 0);
      }
    return -1;
  };
  {
    // An index of one leaf page, the root (up to some hundred record pages): it is
    // the last leaf and the first, searched under one pin.
    THDBBTreePage root(tree, tree.RootPageNo());
    if (root.IsLeaf()) {
      path_.Clear();
      const std::int32_t count = root.EntryCount();
      path_.Push(root.PageNo(), count > 0 ? count - 1 : 0, count);
      // An empty root leaf tracks no page: -1, with the cursor on entry 0.
      return count > 0 ? searchLast(root) : -1;
    }
  }
  if (!tree.Last(path_)) return -1;
  {
    THDBBTreePage leaf(tree, path_.Leaf().PageNo);
    if (const std::int32_t found = searchLast(leaf); found != -1) return found;
  }
  const std::int32_t lastLeaf = path_.Leaf().PageNo;
  // A first leaf that is also the last one has already been searched.
  if (!tree.First(path_) || path_.Leaf().PageNo == lastLeaf) return -1;
  THDBBTreePage leaf(tree, path_.Leaf().PageNo);
  for (std::int32_t i = 0; i < leaf.EntryCount(); ++i)
    if (Qualifies(le::Load<std::uint16_t>(leaf.RefAt(i), 0), needed)) {
      path_.Leaf().EntryNo = i;
      return le::Load<std::int32_t>(leaf.KeyAt(i), 0);
    }
  return -1;
}

void THDBBTreePageIndex::AddToPageCount(SessionID session, std::int32_t pageNo, std::int32_t delta) {
  THDBBTree& tree = TreeFor(session, Errors::PageIndexAddNoRoot);
  if (!FindPage(session, pageNo)) {
    std::uint8_t value[2];
    le::Store<std::uint16_t>(value, 0, static_cast<std::uint16_t>(delta));
    tree.Insert(KeyOf(pageNo), value);
    // The insert may split or move leaves, so the cursor is emptied rather than left on an entry
    // that may have shifted.
    path_.Clear();
    return;
  }
  const std::int32_t count = ReadCount(session);
  CheckAddition(count, delta);
  WriteCount(session, count + delta);
}

void THDBBTreePageIndex::AddToFoundPageCount(SessionID session, std::int32_t pageNo, std::int32_t delta) {
  THDBBTree& tree = TreeFor(session, Errors::PageIndexAddNoRoot);
  // The fast path applies while the cursor still rests on pageNo's entry, as after
  // FindPageWithRoom returned it; otherwise the page is looked up again.
  if (!path_.IsEmpty()) {
    // The entry is read, checked and written under one pin of its leaf.
    THDBBTreePage leaf(tree, path_.Leaf().PageNo);
    const std::int32_t entry = path_.Leaf().EntryNo;
    if (!leaf.IsLeaf() || entry < 0 || entry >= leaf.EntryCount()) RaiseHDB(Errors::IndexInvalidPosition);
    if (le::Load<std::int32_t>(leaf.KeyAt(entry), 0) == pageNo) {
      const std::int32_t count = le::Load<std::uint16_t>(leaf.RefAt(entry), 0);
      CheckAddition(count, delta);
      le::Store<std::uint16_t>(leaf.RefAt(entry), 0, static_cast<std::uint16_t>(count + delta));
      leaf.SetDirty();
      return;
    }
  }
  AddToPageCount(session, pageNo, delta);
}

void THDBBTreePageIndex::SetCount(SessionID session, std::int32_t pageNo, std::int32_t count) {
  THDBBTree& tree = TreeFor(session, Errors::PageIndexSetNoRoot);
  // A count of zero removes the page's entry instead of storing 0, and raises when the page has
  // none; other counts need an existing entry.
  if (count == 0) {
    if (!tree.Delete(KeyOf(pageNo), nullptr, path_)) RaiseHDB(Errors::PageIndexRemoveMissing);
    path_.Clear();
    return;
  }
  if (!FindPage(session, pageNo)) RaiseHDB(Errors::PageIndexSetMissing);
  WriteCount(session, count);
}

void THDBBTreePageIndex::CheckIntegrity(SessionID session) {
  TreeFor(session, Errors::PageIndexFindNoRoot).CheckIntegrity();
}

std::int64_t THDBBTreePageIndex::EntryCount(SessionID session) {
  return TreeFor(session, Errors::PageIndexFindNoRoot).EntryCount();
}

std::int64_t THDBBTreePageIndex::CountSum(SessionID session) {
  std::int64_t sum = 0;
  // Moves the shared cursor over every entry, so any earlier position is lost.
  for (bool more = First(session); more; more = Next(session)) sum += ReadCount(session);
  return sum;
}

void THDBBTreeRecordPageIndex::CheckAddition(std::int32_t value, std::int32_t delta) const {
  // Example: were RecordsPerPage 32, value 30 with delta 2 passes and delta 3 raises; a value of
  // 32 raises whatever delta is.
  if (value >= RecordsPerPage || value + delta > RecordsPerPage) RaiseHDB(Errors::PageIndexPageFull);
}

THDBBTreeBlobPageIndex::THDBBTreeBlobPageIndex(THDBPageManager& pages)
    : THDBBTreePageIndex(pages), pageDataSize_(pages.PageDataSize()) {}

}  // namespace hdb
