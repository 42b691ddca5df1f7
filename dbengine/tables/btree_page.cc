/*
 * Runs the operations of a B+-tree on its pages, one page at a time. THDBBTreePage pins a page
 * through the tree's page manager, checks its layout on load and edits its fixed-size entries. A
 * leaf entry is a key and a value. A node entry is a key and a child page number, and a node's
 * entry 0 key is never searched. Each operation moves down the tree by recursion: a node
 * controller searches its page, pushes its level onto the key path, pins the chosen child and runs
 * the same operation there. On the way back up it splits an overflowing child or merges an
 * underflowing one, and a failed branch trims the path back to its own level.
 */
#include "dbengine/tables/btree_page.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/page_header.h"
#include "dbengine/tables/btree.h"
#include "dbengine/tables/leaf_values.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

namespace L = BTreePageHeaderLayout;

namespace {

// A zeroed scratch key of the tree's stored key size. Separators are copied into it, so that later
// edits that shift a page's entries cannot change a key that is still being compared or inserted.
std::vector<std::uint8_t> KeyBuffer(const THDBBTree& tree) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(tree.KeySize()), 0);
}
std::vector<std::uint8_t> ValueBuffer(const THDBBTree& tree) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(tree.LeafRefSize()), 0);
}

// Pops the levels a child pushed, back to `levels`.
void TruncatePath(THDBKeyPath& path, std::int32_t levels) {
  while (path.LevelCount() > levels) path.Pop();
}

// Raises "Index integrity error" with the page and entry where the damage was found.
[[noreturn]] void IntegrityError(std::int32_t pageNo, std::int32_t entryNo) {
  RaiseHDB(Errors::IndexIntegrity, pageNo, entryNo);
}

}  // namespace

// ---- THDBBTreePage -----------------------------------------------------------------

THDBBTreePage::THDBBTreePage(THDBBTree& tree, std::int32_t pageNo)
    : tree_(tree),
      leafRefSize_(tree.LeafRefSize()),
      pinned_(tree.Pages(), tree.Pages().GetPage(tree.Session(), pageNo, tree.Pages().MultiUser(), ptTableIndex)) {
  // Every existing page is checked as soon as it is pinned, so a page with a wrong key size or too
  // many entries fails before any entry is read.
  CheckLayout();
}

// Adds a new page for the tree's session and clears its B-tree header. The caller sets the flags,
// links and entries.
THDBBTreePage::THDBBTreePage(THDBBTree& tree, NewPage)
    : tree_(tree),
      leafRefSize_(tree.LeafRefSize()),
      pinned_(tree.Pages(), tree.Pages().AddPage(tree.Session(), ptTableIndex)) {
  InitEmpty();
}

std::int32_t THDBBTreePage::PageDataSize() const { return tree_.Pages().PageDataSize(); }

// The B-tree header plus every entry has to fit in the buffer after the page header. For example,
// with 4000 bytes of room, a 20-byte header and 12-byte entries, 332 entries use 4004 bytes and
// fail.
void THDBBTreePage::CheckLayout() const {
  const std::int64_t room = static_cast<std::int64_t>(pinned_->BufferSize()) - PageHeaderLayout::Size;
  const std::int64_t used = HeaderSize() + static_cast<std::int64_t>(EntryCount()) * EntrySize();
  if (KeySize() != tree_.KeySize() || used > room) IntegrityError(PageNo(), EntryCount());
}

// Only leaves of a tree whose values are RecordIDs have an entry RecordID. Otherwise the result is
// nullptr, and a comparison cannot fetch the entry's record. The returned pointer points into
// `scratch`.
const RecordID* THDBBTreePage::RecordIDAt(std::int32_t i, RecordID& scratch) const {
  if (!IsLeaf() || tree_.LeafRefSize() != RecordIDLayout::Size) return nullptr;
  scratch = LoadRecordID(RefAt(i));
  return &scratch;
}

// Uses memmove because the key may come from this same page, as when RemoveChildEntry passes
// page_.KeyAt(1).
void THDBBTreePage::SetKeyAt(std::int32_t i, const std::uint8_t* key) {
  std::memmove(KeyAt(i), key, KeySize());
  SetDirty();
}

// A neighbour link of -1 means there is no page on that side. SplitChild and MergeChild test for
// it before pinning a neighbour.
void THDBBTreePage::InitEmpty() {
  std::uint8_t* d = Data();
  std::memset(d, 0, L::Size);
  L::PrevPageNo::Set(d, -1);
  L::NextPageNo::Set(d, -1);
  SetDirty();
}

void THDBBTreePage::InitEmptyRoot(std::uint16_t keySize) {
  InitEmpty();
  std::uint8_t* d = Data();
  L::IsRoot::Set(d, 1);
  L::IsLeaf::Set(d, 1);
  L::FormatByte::Set(d, 1);
  L::KeySize::Set(d, keySize);
}

// The source's whole header is copied, including its root flag and links, so the caller has to
// correct them, as SplitChild does.
void THDBBTreePage::CopyFrom(const THDBBTreePage& source, std::int32_t first, std::int32_t count) {
  std::memmove(Data(), source.Data(), static_cast<std::size_t>(source.HeaderSize()));
  SetEntryCount(0);
  AppendFrom(source, first, count);
}

// Checks the entry sizes and the page's data size first, so that a bad merge raises an integrity
// error instead of writing past the page.
void THDBBTreePage::AppendFrom(const THDBBTreePage& source, std::int32_t first, std::int32_t count) {
  if (count <= 0) return;
  const std::int32_t size = EntrySize();
  if (source.EntrySize() != size) IntegrityError(source.PageNo(), first);
  const std::int32_t at = EntryCount();
  if (HeaderSize() + static_cast<std::int64_t>(at + count) * size > PageDataSize())
    IntegrityError(PageNo(), at + count);
  std::memmove(EntryAt(at), source.EntryAt(first), static_cast<std::size_t>(count) * size);
  SetEntryCount(at + count);
  SetDirty();
}

// The existing entries move up by `count` first, which frees entries 0..count-1 for the source's
// entries. memmove is needed because the shift overlaps itself.
void THDBBTreePage::PrependFrom(const THDBBTreePage& source, std::int32_t first, std::int32_t count) {
  if (count <= 0) return;
  const std::int32_t size = EntrySize();
  if (source.EntrySize() != size) IntegrityError(source.PageNo(), first);
  const std::int32_t have = EntryCount();
  if (HeaderSize() + static_cast<std::int64_t>(have + count) * size > PageDataSize())
    IntegrityError(PageNo(), have + count);
  std::memmove(EntryAt(count), EntryAt(0), static_cast<std::size_t>(have) * size);
  std::memmove(EntryAt(0), source.EntryAt(first), static_cast<std::size_t>(count) * size);
  SetEntryCount(have + count);
  SetDirty();
}

// May leave the page larger than its data size. When there is no room, the buffer grows to at
// least one page plus one entry, so the new entry always fits. The caller then sees Overflows()
// and splits the page.
void THDBBTreePage::InsertEntry(std::int32_t at, const std::uint8_t* key, const void* value) {
  const std::int32_t size = EntrySize(), count = EntryCount();
  if (!HasRoom()) {
    const std::uint32_t needed = static_cast<std::uint32_t>(PageHeaderLayout::Size + HeaderSize() + (count + 1) * size);
    pinned_->GrowBuffer(std::max<std::uint32_t>(needed, tree_.Pages().PageSize() + size), tree_.Pages().PageSize());
  }
  std::memmove(EntryAt(at + 1), EntryAt(at), static_cast<std::size_t>(count - at) * size);
  std::memmove(EntryAt(at), key, KeySize());
  std::memmove(RefAt(at), value, static_cast<std::size_t>(RefSize()));
  // Entry bytes past the key and value are zeroed, so no stale bytes stay in the entry.
  if (size > KeySize() + RefSize()) std::memset(RefAt(at) + RefSize(), 0, static_cast<std::size_t>(size - KeySize() - RefSize()));
  SetEntryCount(count + 1);
  SetDirty();
}

// An empty page raises IndexPageEmpty. Otherwise the entries after `at` move down by one.
void THDBBTreePage::RemoveEntry(std::int32_t at) {
  const std::int32_t count = EntryCount();
  if (count == 0) RaiseHDB(Errors::IndexPageEmpty);
  const std::int32_t size = EntrySize();
  std::memmove(EntryAt(at), EntryAt(at + 1), static_cast<std::size_t>(count - at - 1) * size);
  SetEntryCount(count - 1);
  SetDirty();
}

// One more entry must fit within the page's data size after the B-tree header.
bool THDBBTreePage::HasRoom() const { return (EntryCount() + 1) * EntrySize() + HeaderSize() <= PageDataSize(); }
bool THDBBTreePage::Overflows() const { return EntryCount() * EntrySize() + HeaderSize() > PageDataSize(); }
// Less than half of the entry room is in use. For example, with a data size of 1000, a header of
// 24 and 16-byte entries, the half is 488 bytes: 30 entries (480 bytes) underflow, 31 entries (496
// bytes) do not.
bool THDBBTreePage::Underflows() const { return EntryCount() * EntrySize() < (PageDataSize() - HeaderSize()) / 2; }
// Strictly less than the data size, so a merged page still keeps a little room.
bool THDBBTreePage::CanMergeWith(std::int32_t otherCount) const {
  return (EntryCount() + otherCount) * EntrySize() + HeaderSize() < PageDataSize();
}

int THDBBTreePage::CompareEntry(std::uint8_t* key, std::int32_t i, bool mayFetch) {
  return CompareKeyAt(key, KeyAt(i), i, mayFetch);
}

// The search key is key1 and the entry is key2. Only the entry's RecordID is passed, and only when
// a column is cut, because only then may CompareKeys need the records to decide.
int THDBBTreePage::CompareKeyAt(std::uint8_t* key, const std::uint8_t* entry, std::int32_t i, bool mayFetch) {
  THDBBTreeKeyRef& keyRef = tree_.KeyRef();
  // Only a cut text may need the entry's record to decide.
  RecordID scratch;
  const RecordID* id = keyRef.HasTruncatedColumn() ? RecordIDAt(i, scratch) : nullptr;
  return keyRef.CompareKeys(key, entry, id, nullptr, tree_.Session(), mayFetch);
}

// Caches the entry base pointer and entry size, so each probe of a binary search costs only one
// CompareKeys call.
THDBBTreePage::EntryComparer::EntryComparer(THDBBTreePage& page, std::uint8_t* key, bool mayFetch)
    : page_(page),
      keyRef_(page.tree_.KeyRef()),
      key_(key),
      first_(page.EntryAt(0)),
      size_(page.EntrySize()),
      session_(page.tree_.Session()),
      mayFetch_(mayFetch),
      ids_(keyRef_.HasTruncatedColumn()) {}

int THDBBTreePage::EntryComparer::operator()(std::int32_t i) const {
  RecordID scratch;
  const RecordID* id = ids_ ? page_.RecordIDAt(i, scratch) : nullptr;
  return keyRef_.CompareKeys(key_, first_ + static_cast<std::ptrdiff_t>(i) * size_, id, nullptr, session_, mayFetch_);
}

// Binary search over entries lowBound..count-1. A result below 0 means the key sorts before the
// entry. Returns the matching position, or the insertion point. For example, with keys
// [10,20,20,20,30] and key 25: middle 2 gives low 3, middle 3 gives low 4, middle 4 gives high 3,
// so the result is NotFound at 4.
THDBPageSearch THDBBTreePage::SearchInPage(std::uint8_t* key, const void* value, THDBMatchMode mode,
                                           std::int32_t lowBound, bool mayFetch) {
  const std::int32_t count = EntryCount();
  if (count == 0) return {0, THDBPageSearch::Empty};
  const EntryComparer compare(*this, key, mayFetch);
  std::int32_t low = lowBound, high = count - 1;
  while (low <= high) {
    const std::int32_t middle = (low + high) / 2;
    int r = compare(middle);
    // A value breaks the tie only between equal keys, so entries with equal keys stay ordered by
    // value.
    if (r == 0 && value) r = CompareWithTieBreak(middle, value, key);
    if (r < 0) {
      high = middle - 1;
    } else if (r > 0) {
      low = middle + 1;
    } else {
      std::int32_t at = middle;
      // The walk to the first or last equal entry compares keys only. With the keys above and key
      // 20, FirstEqual moves from 2 to 1, and LastEqual moves to 3.
      if (mode == THDBMatchMode::FirstEqual) {
        while (at > lowBound && compare(at - 1) == 0) --at;
      } else if (mode == THDBMatchMode::LastEqual) {
        while (at < count - 1 && compare(at + 1) == 0) ++at;
      }
      return {at, THDBPageSearch::Found};
    }
  }
  // `low` ends at the first entry above the key, where an insert would go.
  return {low, THDBPageSearch::NotFound};
}

// ---- Leaf controller ---------------------------------------------------------------

int THDBBTreeLeafController::CompareWithTieBreak(std::int32_t entry, const void* value, std::uint8_t*) {
  // The given value against the entry's stored value, as the leaf orders its equal keys.
  return CompareLeafValues(value, page_.RefAt(entry), static_cast<std::size_t>(page_.RefSize()));
}

// When the tree breaks ties with values, only an equal key with an equal value is a match.
// Otherwise an equal key alone is a match. A match means a duplicate, which is an integrity error.
void THDBBTreeLeafController::PageInsert(std::uint8_t* key, const void* value, THDBKeyPath& path) {
  THDBBTree& tree = page_.Tree();
  const THDBPageSearch s =
      page_.SearchInPage(key, tree.ValuesBreakTies() ? value : nullptr, THDBMatchMode::AnyEqual, 0, true);
  if (s.Result == THDBPageSearch::Found) IntegrityError(page_.PageNo(), s.Position);
  page_.InsertEntry(s.Position, key, value);
  // Records the new entry's position and the count after the insert, for the caller's path.
  path.Push(page_.PageNo(), s.Position, page_.EntryCount());
}

// Finds the first entry with an equal key, then scans forward over the equal keys for one whose
// value matches. Without a value, or in a unique-key tree, the first equal entry is taken.
bool THDBBTreeLeafController::FindExact(std::uint8_t* key, const void* value, THDBKeyPath& path) {
  const bool tieBreak = page_.Tree().ValuesBreakTies() && value;
  const THDBPageSearch s = page_.SearchInPage(key, tieBreak ? value : nullptr, THDBMatchMode::FirstEqual, 0, true);
  if (s.Result != THDBPageSearch::Found) return false;
  const std::int32_t count = page_.EntryCount();
  for (std::int32_t j = s.Position; j < count; ++j) {
    if (j > s.Position && page_.CompareEntry(key, j, true) != 0) break;
    if (!tieBreak || CompareLeafValues(value, page_.RefAt(j), static_cast<std::size_t>(page_.RefSize())) == 0) {
      path.Push(page_.PageNo(), j, count);
      return true;
    }
  }
  return false;
}

bool THDBBTreeLeafController::PageDelete(std::uint8_t* key, const void* value, THDBKeyPath& path) {
  // FindExact has just pushed this leaf's level, so path.Leaf() is this page, and its count is
  // updated after the removal.
  if (!FindExact(key, value, path)) return false;
  page_.RemoveEntry(path.Leaf().EntryNo);
  path.Leaf().EntryCount = page_.EntryCount();
  return true;
}

// A kept leaf root is left in place. Any other leaf page goes back to the page manager.
void THDBBTreeLeafController::FreePages(bool keepRoot) {
  if (keepRoot && page_.IsRoot()) return;
  THDBBTree& tree = page_.Tree();
  tree.Pages().RemovePage(tree.Session(), page_.PageNo());
}

// Each entry must sort above the one before it. The comparison never fetches records. An equal cut
// key cannot be decided without fetching, so it is accepted. Equal whole keys need rising values
// when values break ties, and fail otherwise.
void THDBBTreeLeafController::CheckIntegrity(THDBKeyPath& path) {
  THDBBTree& tree = page_.Tree();
  THDBBTreeKeyRef& keyRef = tree.KeyRef();
  const bool truncated = keyRef.HasTruncatedColumn();
  auto key = KeyBuffer(tree);
  const std::int32_t count = page_.EntryCount();
  for (std::int32_t i = 0; i + 1 < count; ++i) {
    std::memcpy(key.data(), page_.KeyAt(i + 1), key.size());
    const int r = keyRef.CompareKeys(key.data(), page_.KeyAt(i), nullptr, nullptr, tree.Session(), false);
    bool ordered = r > 0;
    if (r == 0) {
      if (truncated) {
        ordered = true;
      } else if (tree.ValuesBreakTies()) {
        ordered = CompareLeafValues(page_.RefAt(i + 1), page_.RefAt(i), static_cast<std::size_t>(page_.RefSize())) > 0;
      }
    }
    if (!ordered) IntegrityError(page_.PageNo(), i + 1);
  }
}

// Pushes the leaf even when it is empty, so the path ends here; the result says whether there is
// an entry.
bool THDBBTreeLeafController::First(THDBKeyPath& path) {
  path.Push(page_.PageNo(), 0, page_.EntryCount());
  return page_.EntryCount() > 0;
}

// An empty leaf is pushed at entry 0 and returns false.
bool THDBBTreeLeafController::Last(THDBKeyPath& path) {
  const std::int32_t count = page_.EntryCount();
  path.Push(page_.PageNo(), count > 0 ? count - 1 : 0, count);
  return count > 0;
}

// Chooses one entry of this leaf for a condition, or none. Condition 0 takes the first or the last
// entry. Condition 1 takes an entry equal to the key. Conditions 2 and 4 take from the entries
// below the key, and 4 includes the equal ones. Conditions 3 and 5 take from the entries above it,
// and 5 includes the equal ones. Forward takes the lowest qualifying entry, backward the highest.
bool THDBBTreeLeafController::SearchCondition(bool forward, THDBKeyPath& path, std::uint8_t condition,
                                              std::uint8_t* key) {
  const std::int32_t count = page_.EntryCount();
  if (count == 0) return false;
  std::int32_t at = -1;
  if (condition == 0) {
    at = forward ? 0 : count - 1;
  } else {
    // lower: first entry not below the key; upper: first entry above it.
    const THDBBTreePage::EntryComparer compare(page_, key, true);
    // With upper false, the search moves right while the entry is below the key. With upper true,
    // it moves right while the entry is not above the key. For keys [10,20,20,30] and key 20,
    // lower is 1 and upper is 3.
    auto bound = [&](bool upper) {
      std::int32_t low = 0, high = count;
      while (low < high) {
        const std::int32_t middle = (low + high) / 2;
        const int r = compare(middle);
        if (upper ? r >= 0 : r > 0) {
          low = middle + 1;
        } else {
          high = middle;
        }
      }
      return low;
    };
    // Each condition needs one of the two bounds; "=" needs the one its direction
    // starts from, and whether the entry there equals the key (the entries between the
    // two bounds are exactly the equal ones).
    switch (condition) {
      case 1:
        if (forward) {
          const std::int32_t lower = bound(false);
          // Forward takes the first equal entry (1 in the example above). Backward takes upper-1
          // (2), provided that entry really equals the key.
          at = lower < count && compare(lower) == 0 ? lower : -1;
        } else {
          const std::int32_t upper = bound(true);
          at = upper > 0 && compare(upper - 1) == 0 ? upper - 1 : -1;
        }
        break;
      case 2: {
        const std::int32_t lower = bound(false);
        at = lower > 0 ? (forward ? 0 : lower - 1) : -1;
        break;
      }
      case 3: {
        const std::int32_t upper = bound(true);
        at = upper < count ? (forward ? upper : count - 1) : -1;
        break;
      }
      case 4: {
        const std::int32_t upper = bound(true);
        at = upper > 0 ? (forward ? 0 : upper - 1) : -1;
        break;
      }
      case 5: {
        const std::int32_t lower = bound(false);
        at = lower < count ? (forward ? lower : count - 1) : -1;
        break;
      }
      // Any other condition value raises IndexInvalidParams.
      default: RaiseHDB(Errors::IndexInvalidParams);
    }
  }
  if (at < 0) return false;
  path.Push(page_.PageNo(), at, count);
  return true;
}

// The leaf's first key is its subtree's smallest. An empty leaf has none.
bool THDBBTreeLeafController::SubtreeMinKey(std::uint8_t* key) {
  if (page_.EntryCount() == 0) return false;
  std::memmove(key, page_.KeyAt(0), page_.KeySize());
  return true;
}

bool THDBBTreeLeafController::SubtreeMaxKey(std::uint8_t* key) {
  if (page_.EntryCount() == 0) return false;
  std::memmove(key, page_.KeyAt(page_.EntryCount() - 1), page_.KeySize());
  return true;
}

bool THDBBTreeLeafController::SubtreeMinEntry(std::uint8_t* key, std::uint8_t* value) {
  if (!SubtreeMinKey(key)) return false;
  std::memmove(value, page_.RefAt(0), static_cast<std::size_t>(page_.RefSize()));
  return true;
}

bool THDBBTreeLeafController::SubtreeMaxEntry(std::uint8_t* key, std::uint8_t* value) {
  if (!SubtreeMaxKey(key)) return false;
  std::memmove(value, page_.RefAt(page_.EntryCount() - 1), static_cast<std::size_t>(page_.RefSize()));
  return true;
}

// ---- Node controller ---------------------------------------------------------------

int THDBBTreeNodeController::CompareWithTieBreak(std::int32_t entry, const void* value, std::uint8_t* key) {
  THDBBTree& tree = page_.Tree();
  auto minKey = KeyBuffer(tree);
  auto minValue = ValueBuffer(tree);
  {
    THDBBTreePage child(tree, page_.ChildAt(entry));
    // An empty subtree holds nothing the entry could follow.
    if (!child.SubtreeMinEntry(minKey.data(), minValue.data())) return 1;
  }
  RecordID scratch;
  const RecordID* minID = nullptr;
  // Only a tree whose values are RecordIDs can let the comparison fetch the leaf entry's record.
  if (tree.LeafRefSize() == RecordIDLayout::Size) {
    scratch = LoadRecordID(minValue.data());
    minID = &scratch;
  }
  int r = tree.KeyRef().CompareKeys(key, minKey.data(), minID, nullptr, tree.Session(), true);
  if (r == 0) r = CompareLeafValues(value, minValue.data(), minValue.size());
  return r;
}

// The search starts at entry 1, so the insertion point is at least 1, and the key goes to the
// child before it, or to the equal separator's child. For separators [_,20,40] and key 30, the
// insertion point is 2, so the key goes to child 1. An empty node gives -1 and is an integrity
// error.
void THDBBTreeNodeController::PageInsert(std::uint8_t* key, const void* value, THDBKeyPath& path) {
  THDBBTree& tree = page_.Tree();
  const THDBPageSearch s =
      page_.SearchInPage(key, tree.ValuesBreakTies() ? value : nullptr, THDBMatchMode::AnyEqual, 1, true);
  const std::int32_t entry = s.Result == THDBPageSearch::Found ? s.Position : s.Position - 1;
  if (entry < 0) IntegrityError(page_.PageNo(), 0);
  path.Push(page_.PageNo(), entry, page_.EntryCount());
  THDBBTreePage child(tree, page_.ChildAt(entry));
  child.PageInsert(key, value, path);
  // The child may now be larger than a page (see InsertEntry). This node may overflow in turn, and
  // its own parent checks that.
  if (child.Overflows()) SplitChild(entry, child);
}

// The child keeps the lower half and a new right page takes the rest. With 9 entries, the child
// keeps 4 and the right page gets 5. The right page goes between the child and the child's old
// next page in the level's chain. Its first key becomes the separator at entry+1.
void THDBBTreeNodeController::SplitChild(std::int32_t entry, THDBBTreePage& child) {
  THDBBTree& tree = page_.Tree();
  THDBBTreePage right(tree, THDBBTreePage::NewPage{});
  const std::int32_t count = child.EntryCount(), half = count / 2;
  right.CopyFrom(child, half, count - half);
  // CopyFrom copied the child's header, so the root flag is cleared here.
  right.SetIsRoot(false);
  right.SetNextPageNo(child.NextPageNo());
  right.SetPrevPageNo(child.PageNo());
  if (child.NextPageNo() != -1) {
    THDBBTreePage after(tree, child.NextPageNo());
    after.SetPrevPageNo(right.PageNo());
    after.SetDirty();
  }
  child.SetNextPageNo(right.PageNo());
  child.SetEntryCount(half);
  child.SetDirty();
  auto separator = KeyBuffer(tree);
  std::memcpy(separator.data(), right.KeyAt(0), separator.size());
  // A node entry's value is the child page number, stored as a little-endian int32.
  std::uint8_t childRef[L::NodeRefSize];
  le::Store<std::int32_t>(childRef, 0, right.PageNo());
  page_.InsertEntry(entry + 1, separator.data(), childRef);
}

bool THDBBTreeNodeController::PageDelete(std::uint8_t* key, const void* value, THDBKeyPath& path) {
  THDBBTree& tree = page_.Tree();
  const THDBPageSearch s =
      page_.SearchInPage(key, tree.ValuesBreakTies() ? value : nullptr, THDBMatchMode::AnyEqual, 1, true);
  // Chooses the child the same way PageInsert does. Only an empty node gives -1, which here means
  // the entry is absent.
  const std::int32_t entry = s.Result == THDBPageSearch::Found ? s.Position : s.Position - 1;
  if (entry < 0) return false;
  const std::int32_t level = path.LevelCount();
  path.Push(page_.PageNo(), entry, page_.EntryCount());
  THDBBTreePage child(tree, page_.ChildAt(entry));
  if (!child.PageDelete(key, value, path)) return false;
  // `level` is this node's place on the path. The child's levels below it are dropped before the
  // merge.
  if (child.Underflows()) {
    // The merge below works on this node's level of the path; the child's levels are
    // out of date once the merge moves its entries.
    TruncatePath(path, level + 1);
    MergeChild(entry, child, path);
  }
  return true;
}

// Moves an underfull child's entries into its left neighbour, or else into its right neighbour,
// and then frees the child. The neighbours come from the level's chain of links, not from this
// node's entries. When neither neighbour has room, the child stays underfull and nothing changes.
void THDBBTreeNodeController::MergeChild(std::int32_t entry, THDBBTreePage& child, THDBKeyPath& path) {
  THDBBTree& tree = page_.Tree();
  const std::int32_t childNo = child.PageNo(), prevNo = child.PrevPageNo(), nextNo = child.NextPageNo();
  const std::int32_t count = child.EntryCount();
  // An empty page always goes: it has nothing to move, even into a full neighbour.
  auto fits = [&](const THDBBTreePage& neighbour) {
    if (neighbour.IsLeaf() != child.IsLeaf()) IntegrityError(neighbour.PageNo(), 0);
    return count == 0 || neighbour.CanMergeWith(count);
  };
  // A node's entry 0 key is never searched. Once its entries sit behind others, that key becomes a
  // searched separator, so it first takes the subtree's real smallest key.
  auto newFirstKey = [&](THDBBTreePage& node) {
    if (node.IsLeaf() || node.EntryCount() == 0) return;
    auto smallest = KeyBuffer(tree);
    if (node.SubtreeMinKey(smallest.data())) node.SetKeyAt(0, smallest.data());
  };
  if (prevNo != -1) {
    THDBBTreePage left(tree, prevNo);
    // Before the move, the page after the child is relinked to the left neighbour. After the move,
    // the left neighbour's next link skips the child. Both pins end before the parent entry is
    // removed and the child page is freed.
    if (fits(left)) {
      if (nextNo != -1) {
        THDBBTreePage after(tree, nextNo);
        after.SetPrevPageNo(prevNo);
        after.SetDirty();
      }
      newFirstKey(child);
      left.AppendFrom(child, 0, count);
      left.SetNextPageNo(nextNo);
      left.SetDirty();
      left.Release();
      child.Release();
      RemoveChildEntry(entry, true, path);
      tree.Pages().RemovePage(tree.Session(), childNo);
      return;
    }
  }
  // The mirror case: the page before the child is relinked to the right neighbour, the child's
  // entries go in front of the right neighbour's, and the right neighbour's prev link skips the
  // child.
  if (nextNo != -1) {
    THDBBTreePage right(tree, nextNo);
    if (fits(right)) {
      if (prevNo != -1) {
        THDBBTreePage before(tree, prevNo);
        before.SetNextPageNo(nextNo);
        before.SetDirty();
      }
      newFirstKey(right);
      right.PrependFrom(child, 0, count);
      right.SetPrevPageNo(prevNo);
      right.SetDirty();
      right.Release();
      child.Release();
      RemoveChildEntry(entry, false, path);
      tree.Pages().RemovePage(tree.Session(), childNo);
    }
  }
}

// Fixes the separators that the merge made wrong, then drops the child's entry. After PageDelete's
// trim, the path's last level is this node.
void THDBBTreeNodeController::RemoveChildEntry(std::int32_t entry, bool mergedLeft, THDBKeyPath& path) {
  THDBBTree& tree = page_.Tree();
  const std::int32_t level = path.LevelCount() - 1;  // this node's level
  if (mergedLeft) {
    // The subtree lost its first child: the separator that leads into it from above
    // now has to be its new smallest key.
    if (entry == 0 && page_.EntryCount() >= 2) {
      for (std::int32_t k = level - 1; k >= 0; --k) {
        const THDBKeyPath::Level& at = path.At(k);
        if (at.EntryNo == 0) continue;
        THDBBTreePage above(tree, at.PageNo);
        above.SetKeyAt(at.EntryNo, page_.KeyAt(1));
        break;
      }
    }
  } else {
    // The right neighbour took the child's keys: the separator that leads to it takes
    // the removed child's separator.
    for (std::int32_t k = level; k >= 0; --k) {
      const THDBKeyPath::Level& at = path.At(k);
      if (k == level) {
        if (at.EntryNo < page_.EntryCount() - 1) {
          page_.SetKeyAt(at.EntryNo + 1, page_.KeyAt(entry));
          break;
        }
        continue;
      }
      THDBBTreePage above(tree, at.PageNo);
      if (at.EntryNo < above.EntryCount() - 1) {
        above.SetKeyAt(at.EntryNo + 1, page_.KeyAt(entry));
        break;
      }
    }
  }
  // Removed only after the separators are rewritten, because they read page_.KeyAt(entry).
  page_.RemoveEntry(entry);
}

// Frees every child subtree completely, then this page, unless it is the root and keepRoot is set.
void THDBBTreeNodeController::FreePages(bool keepRoot) {
  THDBBTree& tree = page_.Tree();
  for (std::int32_t i = 0; i < page_.EntryCount(); ++i) {
    THDBBTreePage child(tree, page_.ChildAt(i));
    child.FreePages(false);
  }
  if (keepRoot && page_.IsRoot()) return;
  tree.Pages().RemovePage(tree.Session(), page_.PageNo());
}

// Checks a node and, by recursion, its subtree. No child may already be on the path, which would
// be a cycle, and no child may be a root. Children must link to their siblings in order. The
// separators must rise, and each separator must lie between the largest key on its left and the
// smallest key of its own child. Unless a column is cut, the keys across each child boundary must
// strictly increase.
void THDBBTreeNodeController::CheckIntegrity(THDBKeyPath& path) {
  THDBBTree& tree = page_.Tree();
  THDBBTreeKeyRef& keyRef = tree.KeyRef();
  const bool truncated = keyRef.HasTruncatedColumn();
  const std::int32_t count = page_.EntryCount();
  auto onPath = [&](std::int32_t pageNo) {
    if (pageNo == page_.PageNo()) return true;
    for (std::int32_t k = 0; k < path.LevelCount(); ++k)
      if (path.At(k).PageNo == pageNo) return true;
    return false;
  };
  auto separator = KeyBuffer(tree), other = KeyBuffer(tree);
  auto maxKey = KeyBuffer(tree), minKey = KeyBuffer(tree);
  auto maxValue = ValueBuffer(tree), minValue = ValueBuffer(tree);
  for (std::int32_t i = 0; i < count; ++i)
    if (onPath(page_.ChildAt(i))) RaiseHDB(Errors::IndexIntegrityCircular, page_.PageNo(), i);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t childNo = page_.ChildAt(i);
    {
      THDBBTreePage child(tree, childNo);
      if (child.IsRoot()) RaiseHDB(Errors::IndexIntegrityCircular, page_.PageNo(), i);
      // Only links between this node's own children are checked. The first child's prev link and
      // the last child's next link lead to other parents.
      if (i > 0 && child.PrevPageNo() != page_.ChildAt(i - 1)) RaiseHDB(Errors::IndexIntegrityPrevLink, page_.PageNo(), i);
      if (i + 1 < count && child.NextPageNo() != page_.ChildAt(i + 1))
        RaiseHDB(Errors::IndexIntegrityNextLink, page_.PageNo(), i);
      const std::int32_t level = path.LevelCount();
      path.Push(page_.PageNo(), i, count);
      child.CheckIntegrity(path);
      TruncatePath(path, level);
    }
    // Entry 0's key is never a separator, so checks start at entry 1.
    if (i == 0) continue;
    std::memcpy(separator.data(), page_.KeyAt(i), separator.size());
    if (i >= 2) {
      std::memcpy(other.data(), page_.KeyAt(i - 1), other.size());
      if (keyRef.CompareKeys(separator.data(), other.data(), nullptr, nullptr, tree.Session(), false) < 0)
        RaiseHDB(Errors::IndexIntegritySeparators, page_.PageNo(), i);
    }
    bool hasMax, hasMin;
    {
      THDBBTreePage before(tree, page_.ChildAt(i - 1));
      hasMax = before.SubtreeMaxEntry(maxKey.data(), maxValue.data());
    }
    {
      THDBBTreePage own(tree, childNo);
      hasMin = own.SubtreeMinEntry(minKey.data(), minValue.data());
    }
    if (hasMax && keyRef.CompareKeys(separator.data(), maxKey.data(), nullptr, nullptr, tree.Session(), false) < 0)
      RaiseHDB(Errors::IndexIntegrityBelowLeft, page_.PageNo(), i);
    if (hasMin && keyRef.CompareKeys(separator.data(), minKey.data(), nullptr, nullptr, tree.Session(), false) > 0)
      RaiseHDB(Errors::IndexIntegrityAboveChild, page_.PageNo(), i);
    // Equal cut keys cannot be decided without fetching records, so the boundary check is skipped
    // for them. Otherwise, equal keys need rising values when values break ties.
    if (hasMax && hasMin && !truncated) {
      int r = keyRef.CompareKeys(maxKey.data(), minKey.data(), nullptr, nullptr, tree.Session(), false);
      if (r == 0 && tree.ValuesBreakTies()) r = CompareLeafValues(maxValue.data(), minValue.data(), maxValue.size());
      if (r >= 0) RaiseHDB(Errors::IndexIntegrityOrder, page_.PageNo(), i);
    }
  }
}

// Finds the children that may hold entries equal to the key. Equal entries may end the subtree
// before the first equal separator, so the range starts one child earlier and runs through the
// last equal separator. For separators [_,20,20,40] and key 20, the range is children 0..2.
// Without an equal separator, only the child before the insertion point is a candidate.
bool THDBBTreeNodeController::EqualRange(std::uint8_t* key, std::int32_t& first, std::int32_t& last) {
  const THDBPageSearch s = page_.SearchInPage(key, nullptr, THDBMatchMode::FirstEqual, 1, true);
  if (s.Result == THDBPageSearch::Empty) return false;
  if (s.Result == THDBPageSearch::Found) {
    first = s.Position > 0 ? s.Position - 1 : 0;
    last = s.Position;
    while (last + 1 < page_.EntryCount() && page_.CompareEntry(key, last + 1, true) == 0) ++last;
  } else {
    first = last = s.Position - 1;
  }
  return true;
}

// Tries each candidate child in turn, and drops the levels a failed child pushed before trying the
// next.
bool THDBBTreeNodeController::FindExact(std::uint8_t* key, const void* value, THDBKeyPath& path) {
  THDBBTree& tree = page_.Tree();
  std::int32_t first = 0, last = -1;
  if (!EqualRange(key, first, last)) return false;
  const std::int32_t level = path.LevelCount();
  for (std::int32_t i = first; i <= last; ++i) {
    path.Push(page_.PageNo(), i, page_.EntryCount());
    THDBBTreePage child(tree, page_.ChildAt(i));
    if (child.FindExact(key, value, path)) return true;
    TruncatePath(path, level);
  }
  return false;
}

// An empty node returns false without pushing a level. Otherwise the search descends through the
// leftmost child.
bool THDBBTreeNodeController::First(THDBKeyPath& path) {
  if (page_.EntryCount() == 0) return false;
  path.Push(page_.PageNo(), 0, page_.EntryCount());
  THDBBTreePage child(page_.Tree(), page_.ChildAt(0));
  return child.First(path);
}

bool THDBBTreeNodeController::Last(THDBKeyPath& path) {
  const std::int32_t count = page_.EntryCount();
  if (count == 0) return false;
  path.Push(page_.PageNo(), count - 1, count);
  THDBBTreePage child(page_.Tree(), page_.ChildAt(count - 1));
  return child.Last(path);
}

// Picks the range q..p of children that may hold a qualifying entry, and visits them in the
// search's direction. For separators [_,20,30,40], key 25 and condition 5 (≥), the insertion point
// is 2, so q is 1 and p is 3. Child 1 holds 20..29 and yields the first entry ≥ 25.
bool THDBBTreeNodeController::SearchCondition(bool forward, THDBKeyPath& path, std::uint8_t condition,
                                              std::uint8_t* key) {
  const std::int32_t count = page_.EntryCount();
  if (count == 0) return false;
  std::int32_t q = 0, p = count - 1;
  const bool truncated = page_.Tree().KeyRef().HasTruncatedColumn();
  if (condition != 0) {
    const THDBPageSearch s = page_.SearchInPage(key, nullptr, THDBMatchMode::FirstEqual, 1, true);
    const bool found = s.Result == THDBPageSearch::Found;
    const std::int32_t firstEqual = s.Position;  // or the insertion point
    std::int32_t lastEqual = firstEqual;
    if (found) {
      const THDBBTreePage::EntryComparer compare(page_, key, true);
      while (lastEqual + 1 < count && compare(lastEqual + 1) == 0) ++lastEqual;
    }
    switch (condition) {
      case 1:
        // When there is an equal separator, equal keys may end the previous child as well, so the
        // range runs from that child through the last equal separator. Otherwise only the child
        // before the insertion point can hold the key.
        q = found ? (firstEqual > 0 ? firstEqual - 1 : 0) : firstEqual - 1;
        p = found ? lastEqual : q;
        break;
      // Separators of a cut text that compare equal here may still lead to keys below
      // (or above) the search key once the whole values are compared, so with cut
      // columns the children of the equal separators are searched too.
      case 2: p = found && truncated ? lastEqual : firstEqual - 1; break;
      // Keys above the search key may follow equal ones inside the last equal separator's child,
      // so the range starts there.
      case 3: q = found ? (truncated ? firstEqual - 1 : lastEqual) : firstEqual - 1; break;
      case 4: p = found ? lastEqual : firstEqual - 1; break;
      case 5: q = firstEqual - 1; break;
      default: RaiseHDB(Errors::IndexInvalidParams);
    }
    // Keeps q at child 0 or later.
    q = std::max(q, 0);
  }
  const std::int32_t level = path.LevelCount();
  // A child may hold no qualifying entry, for example when only keys below the key lie in the
  // child chosen for equality, so the search goes on to the next child in the range.
  for (std::int32_t n = 0; n <= p - q; ++n) {
    const std::int32_t i = forward ? q + n : p - n;
    path.Push(page_.PageNo(), i, count);
    THDBBTreePage child(page_.Tree(), page_.ChildAt(i));
    if (child.SearchCondition(forward, path, condition, key)) return true;
    TruncatePath(path, level);
  }
  return false;
}

// Descends through the first (or, below, the last) child until it reaches a leaf. Each level pins
// its page only for its own call.
bool THDBBTreeNodeController::SubtreeMinKey(std::uint8_t* key) {
  if (page_.EntryCount() == 0) return false;
  THDBBTreePage child(page_.Tree(), page_.ChildAt(0));
  return child.SubtreeMinKey(key);
}

bool THDBBTreeNodeController::SubtreeMaxKey(std::uint8_t* key) {
  if (page_.EntryCount() == 0) return false;
  THDBBTreePage child(page_.Tree(), page_.ChildAt(page_.EntryCount() - 1));
  return child.SubtreeMaxKey(key);
}

bool THDBBTreeNodeController::SubtreeMinEntry(std::uint8_t* key, std::uint8_t* value) {
  if (page_.EntryCount() == 0) return false;
  THDBBTreePage child(page_.Tree(), page_.ChildAt(0));
  return child.SubtreeMinEntry(key, value);
}

bool THDBBTreeNodeController::SubtreeMaxEntry(std::uint8_t* key, std::uint8_t* value) {
  if (page_.EntryCount() == 0) return false;
  THDBBTreePage child(page_.Tree(), page_.ChildAt(page_.EntryCount() - 1));
  return child.SubtreeMaxEntry(key, value);
}

}  // namespace hdb
