/*
 * Keeps page images in equal slots of an unnamed file that the first Write creates in the folder.
 * TakeSlot and GiveBack recycle slot numbers through a free list, and Write and Read find slot n
 * at byte n times slotSize.
 */
#include "dbengine/storage/spill_file.h"

#include <cassert>
#include <cerrno>

#include "dbengine/platform/posix_file.h"
#include "dbengine/storage/error_messages.h"
#include "dbengine/storage/hdb_exception.h"

namespace hdb {

namespace pf = platform;

THDBSpillFile::~THDBSpillFile() {
  // No Write ever ran, so no file exists to close; a close error is discarded.
  if (handle_ == pf::InvalidHandle) return;
  int err = 0;
  pf::CloseHandle(handle_, err);
}

std::int32_t THDBSpillFile::TakeSlot() {
  // The slot given back last is reused first; the file grows by a slot only when none is free.
  if (!free_.empty()) {
    const std::int32_t slot = free_.back();
    free_.pop_back();
    return slot;
  }
  return slotCount_++;
}

void THDBSpillFile::GiveBack(std::int32_t slot) {
  assert(slot >= 0 && slot < slotCount_);
  free_.push_back(slot);
}

void THDBSpillFile::Write(std::int32_t slot, std::uint32_t slotSize, const std::uint8_t* bytes, std::uint32_t count) {
  assert(count <= slotSize);
  int err = 0;
  if (handle_ == pf::InvalidHandle) {
    handle_ = pf::CreateUnnamed(folder_, err);
    if (handle_ == pf::InvalidHandle) RaiseHDB(Errors::CannotCreateSpillFile, folder_, err, pf::SystemErrorText(err));
  }
  // Widened before multiplying: slot 70000 times 65536 is 4,587,520,000, beyond 32 bits.
  const std::int64_t position = std::int64_t{slot} * slotSize;
  if (!pf::WriteAt(handle_, bytes, count, position, err))
    RaiseHDB(Errors::CannotWriteSpillFile, folder_, position, count, err, pf::SystemErrorText(err));
}

void THDBSpillFile::Read(std::int32_t slot, std::uint32_t slotSize, std::uint8_t* bytes, std::uint32_t count) {
  const std::int64_t position = std::int64_t{slot} * slotSize;
  std::size_t got = 0;
  int err = 0;
  if (handle_ == pf::InvalidHandle || !pf::ReadAt(handle_, bytes, count, position, got, err) || got != count) {
    // A short read or an absent file leaves err at 0, so EIO is reported instead.
    if (err == 0) err = EIO;
    RaiseHDB(Errors::CannotReadSpillFile, folder_, position, count, err, pf::SystemErrorText(err));
  }
}

}  // namespace hdb
