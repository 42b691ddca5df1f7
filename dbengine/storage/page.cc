/*
 * Keeps a page's buffer either owned, where owned_ holds the memory, or foreign, where buffer_
 * points at the caller's memory and owned_ is empty. FreshBuffer and UnfilledBuffer replace the
 * buffer with an owned one. GrowBuffer turns a foreign buffer into an owned copy, and DropBuffer
 * leaves the page without any buffer. Reuse resets the bookkeeping fields, and SetValidity and
 * ValidityFor keep per-session validity indexed from SessionID + 2.
 */
#include "dbengine/storage/page.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/page_manager.h"

namespace hdb {

THDBPage::THDBPage(THDBPageManager* owner, std::int32_t pageNo, std::uint32_t bufferSize, bool withHeader)
    : owner_(owner), pageNo_(pageNo) {
  // With bufferSize 0, buffer_ stays null and HasBuffer is false until a buffer is given.
  if (bufferSize > 0) FreshBuffer(bufferSize, withHeader);
}

THDBPage::THDBPage(THDBPageManager* owner, std::int32_t pageNo, std::uint8_t* foreignBuffer, std::uint32_t bufferSize)
    : owner_(owner), pageNo_(pageNo), buffer_(foreignBuffer), bufferSize_(bufferSize) {}

void THDBPage::FreshBuffer(std::uint32_t size, bool withHeader) {
  // The trailing () zero-fills the bytes; UnfilledBuffer leaves it out.
  owned_.reset(new std::uint8_t[size]());
  buffer_ = owned_.get();
  bufferSize_ = size;
  if (withHeader && size >= PageHeaderLayout::Size) InitPageHeader(buffer_);
}

void THDBPage::UnfilledBuffer(std::uint32_t size) {
  owned_.reset(new std::uint8_t[size]);
  buffer_ = owned_.get();
  bufferSize_ = size;
}

void THDBPage::Reuse(std::int32_t pageNo) {
  // Only an unpinned page that is in no list may be reused.
  assert(List == nullptr && UseCount == 0);
  pageNo_ = pageNo;
  IsDirty = false;
  UseCount = 0;
  SessionID = 0;
  IsRead = false;
  EncryptOnWrite = true;
  SpillSlot = -1;
  ListPosition = -1;
  LruPrev = LruNext = nullptr;
  validity_.clear();
}

void THDBPage::GrowBuffer(std::uint32_t size, std::uint32_t pageSize) {
  if (!buffer_) RaiseHDB(Errors::PageBufferNil);
  if (size < pageSize) RaiseHDB(Errors::InvalidPageModification);
  // Returns early only for an owned buffer that is already large enough.
  if (size <= bufferSize_ && owned_) return;
  // A buffer the page does not own is copied whole, even when it is larger already.
  size = std::max(size, bufferSize_);
  std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[size]());
  std::memcpy(grown.get(), buffer_, bufferSize_);
  owned_ = std::move(grown);
  buffer_ = owned_.get();
  bufferSize_ = size;
}

void THDBPage::DropBuffer() {
  owned_.reset();
  buffer_ = nullptr;
  bufferSize_ = 0;
}

const THDBPage::Validity* THDBPage::ValidityFor(std::int32_t sessionID) const {
  // Session -2 maps to index 0 and session 5 to index 7; an id below -2 wraps to a huge index and
  // gives nullptr.
  std::size_t index = static_cast<std::size_t>(sessionID + 2);
  return index < validity_.size() ? &validity_[index] : nullptr;
}

void THDBPage::SetValidity(std::int32_t sessionID, std::int32_t tableVersion) {
  assert(sessionID >= -2);
  std::size_t index = static_cast<std::size_t>(sessionID + 2);
  // Grows to index + 1; the entries in between default to not valid.
  if (index >= validity_.size()) validity_.resize(index + 1);
  validity_[index] = {tableVersion, true};
}

std::uint32_t THDBPageController::PageSize() const { return page_->Owner()->PageSize(); }

}  // namespace hdb
