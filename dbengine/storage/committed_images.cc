/*
 * Keeps page images in a vector of slots that is searched linearly by page number. Keep fills the
 * first slot it finds in this order: the page's own slot, then a slot freed by Drop, then a new
 * slot up to Limit, and otherwise the next slot in turn through nextReplaced_. Update copies only
 * the given runs into an existing image. Validate and Clear empty the whole vector. A dropped slot
 * keeps its buffer and is marked NoImage.
 */
#include "dbengine/storage/committed_images.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "dbengine/storage/page_header.h"

namespace hdb {

// An inclusive range of page type values, so every type numbered between the two bounds counts as
// keepable.
bool THDBCommittedImages::Keepable(std::uint16_t pageType) {
  return pageType >= ptTableMetaData && pageType <= ptTableIndex;
}

void THDBCommittedImages::Clear() { images_.clear(); }

void THDBCommittedImages::Drop(std::int32_t pageNo) {
  // The slot stays, with its buffer, for the next image kept.
  auto it = std::find_if(images_.begin(), images_.end(), [&](const Image& i) { return i.PageNo == pageNo; });
  if (it != images_.end()) it->PageNo = NoImage;
}

void THDBCommittedImages::Validate(std::int32_t changeCounter) {
  // On a mismatch the vector is emptied, not just marked, so the buffers are freed and Count
  // returns 0.
  if (changeCounter != changeCounter_) images_.clear();
}

const std::uint8_t* THDBCommittedImages::Find(std::int32_t pageNo) const {
  assert(pageNo != NoImage);
  for (const Image& image : images_)
    if (image.PageNo == pageNo) return image.Bytes.data();
  return nullptr;
}

void THDBCommittedImages::Keep(std::int32_t pageNo, const std::uint8_t* bytes, std::size_t pageSize) {
  auto it = std::find_if(images_.begin(), images_.end(), [&](const Image& i) { return i.PageNo == pageNo; });
  // Searching for the page's own slot first means a page never holds two images; only then is a
  // dropped slot reused.
  if (it == images_.end())
    it = std::find_if(images_.begin(), images_.end(), [](const Image& i) { return i.PageNo == NoImage; });
  if (it != images_.end()) {
    it->PageNo = pageNo;
  } else {
    // Slots are appended only while fewer than Limit exist. A reused or replaced slot never grows
    // the vector.
    if (images_.size() < Limit) {
      images_.push_back({pageNo, {}});
      it = images_.end() - 1;
    } else {
      // Full: the images are replaced in turn, so the oldest goes first.
      it = images_.begin() + static_cast<std::ptrdiff_t>(nextReplaced_);
      // With Limit 64, the first full Keep takes slot 0 and sets nextReplaced_ to 1. Slot 63 is
      // followed by slot 0 again.
      nextReplaced_ = (nextReplaced_ + 1) % Limit;
      it->PageNo = pageNo;
    }
  }
  // A reused slot may hold a buffer of another size, so it is always resized to pageSize before
  // the copy.
  it->Bytes.resize(pageSize);
  std::memcpy(it->Bytes.data(), bytes, pageSize);
  assert(images_.size() <= Limit);
}

bool THDBCommittedImages::Update(std::int32_t pageNo, const std::uint8_t* bytes, const TByteRun* runs,
                                 std::size_t runCount) {
  assert(pageNo != NoImage);
  auto it = std::find_if(images_.begin(), images_.end(), [&](const Image& i) { return i.PageNo == pageNo; });
  if (it == images_.end()) return false;
  // Only the runs are copied; the bytes outside them are left as the image already holds them.
  for (std::size_t r = 0; r < runCount; ++r) {
    assert(std::size_t{runs[r].Offset} + runs[r].Count <= it->Bytes.size());
    std::memcpy(it->Bytes.data() + runs[r].Offset, bytes + runs[r].Offset, runs[r].Count);
  }
  return true;
}

}  // namespace hdb
