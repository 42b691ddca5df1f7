// THDBSortedPageList: pages by ascending page number, each entry stamped with an access
// stamp so the least recently used one can be found. Serves as the shared cache of
// clean pages and as each session's list of changed pages.
//
// A page is found by its number through a hash table beside the list (every step of a
// walk looks up its index leaf and its record page), and its entry through the exact
// position it keeps. Pages that come and go do not move the others: an insert puts the
// entry at the end and a delete moves the last entry into the gap, and the list is put
// in page order again only when someone asks for it by position (At, IndexOf): a commit
// writing a session's pages, a walk over the list. The access order is a doubly linked
// list through the pages themselves, so a touch and the eviction of the least recently
// used page take constant time in a full cache.
//
// The list does not own its pages; the page manager creates and destroys them.
// Not locked: used under the owning database object's lock.
#pragma once

#include <cstdint>
#include <memory>

namespace hdb {

class THDBPage;

class THDBSortedPageList {
 public:
  struct Entry {
    THDBPage* Page;
    std::uint64_t AccessStamp;
  };

  THDBSortedPageList() = default;
  THDBSortedPageList(const THDBSortedPageList&) = delete;
  THDBSortedPageList& operator=(const THDBSortedPageList&) = delete;

  std::int32_t Count() const { return count_; }
  std::int32_t Capacity() const { return capacity_; }
  std::int32_t GrowthStep() const { return growthStep_; }
  std::int32_t ShrinkStep() const { return shrinkStep_; }

  // Index of the page number in page order, or -1.
  std::int32_t IndexOf(std::int32_t pageNo) const;
  THDBPage* Find(std::int32_t pageNo) const;
  // The index-th page in page order.
  THDBPage* At(std::int32_t index) const;
  // The index-th page in no particular order (a walk over every page that does not
  // care for their order; the list must not change during it).
  THDBPage* UnorderedAt(std::int32_t index) const { return entries_[index].Page; }
  std::uint64_t StampAt(std::int32_t index) const;

  // Inserts a page whose number is not in the list yet, with a new stamp, and makes
  // the list its holder.
  void Insert(THDBPage* page);
  // Removes the page number; 20165 on an empty list, 20166 when it is not there.
  THDBPage* Delete(std::int32_t pageNo);
  // Gives the page a new stamp; 20167 when it is not there.
  void Touch(std::int32_t pageNo);
  // Gives the page, which the list holds, a new stamp (and puts it back into the access
  // order when it had left it).
  void TouchPage(THDBPage* page);
  // Takes the page, which the list holds, out of the access order: LeastRecentlyUsed
  // and the walk along LruNext no longer meet it until it is touched again. (A
  // session's spilled pages, which hold no buffer to spill again.)
  void LeaveAccessOrder(THDBPage* page);
  bool InAccessOrder(const THDBPage* page) const;
  // The page with the smallest stamp, or nullptr when empty.
  THDBPage* LeastRecentlyUsed() const { return lruFirst_; }
  // Empties the list (the pages are not destroyed).
  void Clear();

 private:
  void Reserve(std::int32_t n);
  void Shrink(std::int32_t n);
  // Puts the entries in page order when they are not.
  void Sort() const;
  void LinkLast(THDBPage* page);
  void Unlink(THDBPage* page);
  // The hash table: open addressing with linear probing, a power of two of slots, at
  // most half of them used.
  std::size_t SlotOf(std::int32_t pageNo) const {
    return (static_cast<std::uint32_t>(pageNo) * 0x9E3779B1u) >> hashShift_;
  }
  void HashInsert(THDBPage* page);
  void HashErase(std::int32_t pageNo);
  void Rehash(std::size_t slots);

  std::unique_ptr<Entry[]> entries_;
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
  std::int32_t growthStep_ = 1000;
  std::int32_t shrinkStep_ = 1000;
  std::uint64_t stampCounter_ = 0;
  // Whether entries_ is in page order.
  mutable bool sorted_ = true;
  // Least recently used first.
  THDBPage* lruFirst_ = nullptr;
  THDBPage* lruLast_ = nullptr;
  std::unique_ptr<THDBPage*[]> slots_;
  std::size_t slotCount_ = 0;
  int hashShift_ = 32;
};

}  // namespace hdb
