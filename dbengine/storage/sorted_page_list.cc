#include "dbengine/storage/sorted_page_list.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/page.h"

namespace hdb {

namespace {
constexpr std::int32_t MaximumStep = 10000;
}

std::int32_t THDBSortedPageList::PositionOf(const THDBPage* page) const {
  const std::int32_t hint = page->ListPosition;
  if (hint >= 0 && hint < count_ && entries_[hint].Page == page) return hint;
  const std::int32_t* begin = keys_.get();
  const std::int32_t* it = std::lower_bound(begin, begin + count_, page->PageNo());
  assert(it != begin + count_ && *it == page->PageNo());
  const std::int32_t found = static_cast<std::int32_t>(it - begin);
  page->ListPosition = found;
  return found;
}

std::int32_t THDBSortedPageList::IndexOf(std::int32_t pageNo) const {
  const THDBPage* page = Find(pageNo);
  return page ? PositionOf(page) : -1;
}

THDBPage* THDBSortedPageList::Find(std::int32_t pageNo) const {
  if (count_ == 0) return nullptr;
  const std::size_t mask = slotCount_ - 1;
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
  std::int32_t capacity = std::max(capacity_ + growthStep_, n);
  std::unique_ptr<std::int32_t[]> keys(new std::int32_t[capacity]);
  std::unique_ptr<Entry[]> entries(new Entry[capacity]);
  if (count_ > 0) {
    std::memcpy(keys.get(), keys_.get(), sizeof(std::int32_t) * count_);
    std::memcpy(entries.get(), entries_.get(), sizeof(Entry) * count_);
  }
  keys_ = std::move(keys);
  entries_ = std::move(entries);
  capacity_ = capacity;
}

void THDBSortedPageList::Shrink(std::int32_t n) {
  if (n == 0) {
    keys_.reset();
    entries_.reset();
    capacity_ = 0;
    return;
  }
  if (capacity_ - n <= shrinkStep_) return;
  shrinkStep_ = std::min(shrinkStep_ * 2, MaximumStep);
  std::unique_ptr<std::int32_t[]> keys(new std::int32_t[n]);
  std::unique_ptr<Entry[]> entries(new Entry[n]);
  std::memcpy(keys.get(), keys_.get(), sizeof(std::int32_t) * count_);
  std::memcpy(entries.get(), entries_.get(), sizeof(Entry) * count_);
  keys_ = std::move(keys);
  entries_ = std::move(entries);
  capacity_ = n;
}

void THDBSortedPageList::Insert(THDBPage* page) {
  assert(page && page->List == nullptr);
  const std::int32_t pageNo = page->PageNo();
  Reserve(count_ + 1);
  std::int32_t* begin = keys_.get();
  std::int32_t pos = static_cast<std::int32_t>(std::lower_bound(begin, begin + count_, pageNo) - begin);
  assert(pos == count_ || keys_[pos] != pageNo);
  std::memmove(&keys_[pos + 1], &keys_[pos], sizeof(std::int32_t) * (count_ - pos));
  std::memmove(&entries_[pos + 1], &entries_[pos], sizeof(Entry) * (count_ - pos));
  keys_[pos] = pageNo;
  entries_[pos] = {page, ++stampCounter_};
  ++count_;
  page->List = this;
  page->ListPosition = pos;
  if (2 * static_cast<std::size_t>(count_) > slotCount_) {
    Rehash(std::max<std::size_t>(16, std::bit_ceil(4 * static_cast<std::size_t>(count_))));
  } else {
    HashInsert(page);
  }
}

THDBPage* THDBSortedPageList::Delete(std::int32_t pageNo) {
  if (count_ == 0) RaiseHDB(Errors::SortedListEmpty);
  std::int32_t pos = IndexOf(pageNo);
  if (pos < 0) RaiseHDB(Errors::SortedListNotFound, pageNo, count_);
  THDBPage* page = entries_[pos].Page;
  HashErase(pageNo);
  std::memmove(&keys_[pos], &keys_[pos + 1], sizeof(std::int32_t) * (count_ - pos - 1));
  std::memmove(&entries_[pos], &entries_[pos + 1], sizeof(Entry) * (count_ - pos - 1));
  --count_;
  Shrink(count_);
  page->List = nullptr;
  page->ListPosition = -1;
  return page;
}

void THDBSortedPageList::Touch(std::int32_t pageNo) {
  std::int32_t pos = IndexOf(pageNo);
  if (pos < 0) RaiseHDB(Errors::PageNotFound);
  entries_[pos].AccessStamp = ++stampCounter_;
}

void THDBSortedPageList::TouchPage(THDBPage* page) {
  assert(page->List == this);
  entries_[PositionOf(page)].AccessStamp = ++stampCounter_;
}

THDBPage* THDBSortedPageList::LeastRecentlyUsed() const {
  if (count_ == 0) return nullptr;
  std::int32_t best = 0;
  for (std::int32_t i = 0; i < count_; ++i) {
    if (entries_[i].AccessStamp < entries_[best].AccessStamp) best = i;
    if (entries_[best].AccessStamp <= minimumStamp_) break;
  }
  minimumStamp_ = entries_[best].AccessStamp;
  return entries_[best].Page;
}

void THDBSortedPageList::Clear() {
  for (std::int32_t i = 0; i < count_; ++i) {
    entries_[i].Page->List = nullptr;
    entries_[i].Page->ListPosition = -1;
  }
  count_ = 0;
  Shrink(0);
  slots_.reset();
  slotCount_ = 0;
  hashShift_ = 32;
}

}  // namespace hdb
