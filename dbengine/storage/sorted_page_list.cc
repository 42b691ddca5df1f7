/*
 * Keeps pages in an array of entries with an access stamp, beside an open-addressing hash table
 * from page number to page and a doubly linked access order threaded through the pages' LruPrev
 * and LruNext. Each page stores its index in the array as ListPosition, so Delete and TouchPage
 * reach its entry directly. Insert appends and Delete moves the last entry into the gap, which may
 * clear sorted_. Sort restores page order lazily, only when At, IndexOf or StampAt ask by
 * position.
 */
#include "dbengine/storage/sorted_page_list.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/page.h"

namespace hdb {

namespace {
// Cap on growthStep_ and shrinkStep_, which double on each grow or shrink.
constexpr std::int32_t MaximumStep = 10000;
}

std::int32_t THDBSortedPageList::IndexOf(std::int32_t pageNo) const {
  const THDBPage* page = Find(pageNo);
  if (!page) return -1;
  // Sort rewrites ListPosition, so the position is read only after it.
  Sort();
  return page->ListPosition;
}

THDBPage* THDBSortedPageList::At(std::int32_t index) const {
  Sort();
  return entries_[index].Page;
}

std::uint64_t THDBSortedPageList::StampAt(std::int32_t index) const {
  Sort();
  return entries_[index].AccessStamp;
}

void THDBSortedPageList::Sort() const {
  if (sorted_) return;
  Entry* begin = entries_.get();
  std::sort(begin, begin + count_, [](const Entry& a, const Entry& b) { return a.Page->PageNo() < b.Page->PageNo(); });
  // Sorting moves entries, so each page's ListPosition is refreshed to keep Delete and TouchPage
  // pointing at the right entry.
  for (std::int32_t i = 0; i < count_; ++i) entries_[i].Page->ListPosition = i;
  sorted_ = true;
}

void THDBSortedPageList::LinkLast(THDBPage* page) {
  page->LruPrev = lruLast_;
  page->LruNext = nullptr;
  if (lruLast_) {
    lruLast_->LruNext = page;
  } else {
    lruFirst_ = page;
  }
  lruLast_ = page;
}

void THDBSortedPageList::Unlink(THDBPage* page) {
  if (page->LruPrev) {
    page->LruPrev->LruNext = page->LruNext;
  } else {
    lruFirst_ = page->LruNext;
  }
  if (page->LruNext) {
    page->LruNext->LruPrev = page->LruPrev;
  } else {
    lruLast_ = page->LruPrev;
  }
  page->LruPrev = page->LruNext = nullptr;
}

THDBPage* THDBSortedPageList::Find(std::int32_t pageNo) const {
  if (count_ == 0) return nullptr;
  const std::size_t mask = slotCount_ - 1;
  // The probe always ends because at most half the slots are used. The count_ check covers an
  // empty list whose slots_ may be unallocated after Clear.
  for (std::size_t i = SlotOf(pageNo);; i = (i + 1) & mask) {
    THDBPage* page = slots_[i];
    if (!page) return nullptr;
    if (page->PageNo() == pageNo) return page;
  }
}

void THDBSortedPageList::Rehash(std::size_t slots) {
  assert((slots & (slots - 1)) == 0 && slots >= 2 * static_cast<std::size_t>(count_));
  slots_.reset(new THDBPage*[slots]());
  slotCount_ = slots;
  // SlotOf keeps the top log2(slots) bits of the 32-bit product. For example, 16 slots give a
  // shift of 28 and slots 0..15.
  hashShift_ = 32 - std::countr_zero(slots);
  for (std::int32_t i = 0; i < count_; ++i) HashInsert(entries_[i].Page);
}

void THDBSortedPageList::HashInsert(THDBPage* page) {
  const std::size_t mask = slotCount_ - 1;
  std::size_t i = SlotOf(page->PageNo());
  while (slots_[i]) i = (i + 1) & mask;
  slots_[i] = page;
}

void THDBSortedPageList::HashErase(std::int32_t pageNo) {
  const std::size_t mask = slotCount_ - 1;
  std::size_t i = SlotOf(pageNo);
  while (slots_[i]->PageNo() != pageNo) i = (i + 1) & mask;
  // Backward shift: every page after the gap whose home slot does not lie between the
  // gap and it moves into the gap, so no probe sequence is cut.
  for (std::size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
    THDBPage* next = slots_[j];
    if (!next) break;
    const std::size_t home = SlotOf(next->PageNo());
    // With mask 15, gap i=3 and j=5: a page homed at 4 gives 1 < 2 and stays, while one homed at 2
    // gives 3 >= 2 and moves into the gap.
    if (((j - home) & mask) >= ((j - i) & mask)) {
      slots_[i] = next;
      i = j;
    }
  }
  slots_[i] = nullptr;
}

void THDBSortedPageList::Reserve(std::int32_t n) {
  if (n <= capacity_) return;
  growthStep_ = std::min(growthStep_ * 2, MaximumStep);
  // From an empty list, Reserve(1) doubles the step to 2000 and allocates 2000 entries.
  std::int32_t capacity = std::max(capacity_ + growthStep_, n);
  std::unique_ptr<Entry[]> entries(new Entry[capacity]);
  if (count_ > 0) std::memcpy(entries.get(), entries_.get(), sizeof(Entry) * count_);
  entries_ = std::move(entries);
  capacity_ = capacity;
}

void THDBSortedPageList::Shrink(std::int32_t n) {
  if (n == 0) {
    entries_.reset();
    capacity_ = 0;
    return;
  }
  // Shrinks only when the slack exceeds shrinkStep_. For example, capacity 2000, step 1000 and n
  // 999 shrink to exactly 999 and raise the step to 2000.
  if (capacity_ - n <= shrinkStep_) return;
  shrinkStep_ = std::min(shrinkStep_ * 2, MaximumStep);
  std::unique_ptr<Entry[]> entries(new Entry[n]);
  std::memcpy(entries.get(), entries_.get(), sizeof(Entry) * count_);
  entries_ = std::move(entries);
  capacity_ = n;
}

void THDBSortedPageList::Insert(THDBPage* page) {
  assert(page && page->List == nullptr);
  assert(!Find(page->PageNo()));
  Reserve(count_ + 1);
  // Pages mostly come in ascending order (a walk, a session's new pages): the list
  // then stays in order.
  if (sorted_ && count_ > 0 && entries_[count_ - 1].Page->PageNo() > page->PageNo()) sorted_ = false;
  entries_[count_] = {page, ++stampCounter_};
  page->List = this;
  page->ListPosition = count_;
  ++count_;
  LinkLast(page);
  // Past half full the table grows to bit_ceil(4*count), at least 16. For example, 9 pages in 16
  // slots give 64. Rehash reinserts every entry, the new page included, so HashInsert is not
  // called again.
  if (2 * static_cast<std::size_t>(count_) > slotCount_) {
    Rehash(std::max<std::size_t>(16, std::bit_ceil(4 * static_cast<std::size_t>(count_))));
  } else {
    HashInsert(page);
  }
}

THDBPage* THDBSortedPageList::Delete(std::int32_t pageNo) {
  if (count_ == 0) RaiseHDB(Errors::SortedListEmpty);
  THDBPage* page = Find(pageNo);
  if (!page) RaiseHDB(Errors::SortedListNotFound, pageNo, count_);
  const std::int32_t pos = page->ListPosition;
  assert(pos >= 0 && pos < count_ && entries_[pos].Page == page);
  HashErase(pageNo);
  // Pages taken out by LeaveAccessOrder have no links to undo.
  if (InAccessOrder(page)) Unlink(page);
  // The last entry fills the gap.
  const std::int32_t last = count_ - 1;
  if (pos != last) {
    entries_[pos] = entries_[last];
    entries_[pos].Page->ListPosition = pos;
    sorted_ = false;
  }
  --count_;
  // Zero or one entry is in order by definition.
  if (count_ <= 1) sorted_ = true;
  Shrink(count_);
  page->List = nullptr;
  page->ListPosition = -1;
  return page;
}

void THDBSortedPageList::Touch(std::int32_t pageNo) {
  THDBPage* page = Find(pageNo);
  if (!page) RaiseHDB(Errors::PageNotFound);
  TouchPage(page);
}

void THDBSortedPageList::TouchPage(THDBPage* page) {
  assert(page->List == this && entries_[page->ListPosition].Page == page);
  entries_[page->ListPosition].AccessStamp = ++stampCounter_;
  // Already the most recent, so the links need no change.
  if (page == lruLast_) return;
  if (InAccessOrder(page)) Unlink(page);
  LinkLast(page);
}

bool THDBSortedPageList::InAccessOrder(const THDBPage* page) const {
  // A lone page has null links on both sides, so lruFirst_ tells it apart from a page outside the
  // order.
  return page->LruPrev != nullptr || page->LruNext != nullptr || lruFirst_ == page;
}

void THDBSortedPageList::LeaveAccessOrder(THDBPage* page) {
  assert(page->List == this);
  if (InAccessOrder(page)) Unlink(page);
}

void THDBSortedPageList::Clear() {
  for (std::int32_t i = 0; i < count_; ++i) {
    THDBPage* page = entries_[i].Page;
    page->List = nullptr;
    page->ListPosition = -1;
    page->LruPrev = page->LruNext = nullptr;
  }
  count_ = 0;
  sorted_ = true;
  lruFirst_ = lruLast_ = nullptr;
  Shrink(0);
  slots_.reset();
  slotCount_ = 0;
  // Matches the initial state, so the next Insert rehashes from zero slots.
  hashShift_ = 32;
}

}  // namespace hdb
