/*
 * Implements the stream's transfers. Read and Write move only what fits and report the count.
 * ReadBuffer and WriteGrowing wrap them and raise the stream error with the start position, the
 * stream size, the bytes asked and the bytes moved whenever any byte is missing. The damage
 * reporters reuse that read error, and ReadCount and the short-string methods are built on the
 * checked ReadValue and WriteValue.
 */
#include "dbengine/tables/hdb_stream.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

THDBStream::THDBStream(const void* bytes, std::size_t size)
    : data_(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size) {}

std::size_t THDBStream::Read(void* buffer, std::size_t count) {
  // SetPosition may leave the position past the end; nothing is then available, n is 0 and the
  // position stays where it is.
  std::size_t available = position_ < data_.size() ? data_.size() - position_ : 0;
  std::size_t n = std::min(count, available);
  if (n) std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

std::size_t THDBStream::Write(const void* buffer, std::size_t count) {
  // Room is bounded by the capacity limit, not by the size: a write may start past the end, and
  // resize then zero-fills the gap (size 4, position 10, a 2-byte write leaves size 12 with bytes
  // 4 to 9 zero).
  std::size_t room = position_ < limit_ ? limit_ - position_ : 0;
  std::size_t n = std::min(count, room);
  if (n == 0) return 0;
  if (position_ + n > data_.size()) data_.resize(position_ + n);
  std::memcpy(data_.data() + position_, buffer, n);
  position_ += n;
  return n;
}

void THDBStream::ReadBuffer(void* buffer, std::size_t count) {
  std::size_t start = position_;
  std::size_t n = Read(buffer, count);
  // The position is taken before Read moves it, so the error names where the transfer began.
  if (n != count)
    RaiseHDB(Errors::StreamReadFailed, static_cast<std::int64_t>(start), static_cast<std::int64_t>(data_.size()),
             static_cast<std::int64_t>(count), static_cast<std::int64_t>(n));
}

void THDBStream::WriteGrowing(const void* buffer, std::size_t count) {
  std::size_t start = position_;
  std::size_t n = Write(buffer, count);
  if (n != count)
    RaiseHDB(Errors::StreamWriteFailed, static_cast<std::int64_t>(start), static_cast<std::int64_t>(data_.size()),
             static_cast<std::int64_t>(count), static_cast<std::int64_t>(n));
}

void THDBStream::RaiseDamagedSize(std::int64_t size) const {
  // A negative size reports 0 bytes available instead of the real remainder.
  RaiseHDB(Errors::StreamReadFailed, static_cast<std::int64_t>(position_), static_cast<std::int64_t>(data_.size()),
           size, static_cast<std::int64_t>(size < 0 ? 0 : Remaining()));
}

void THDBStream::RaiseDamagedItem(std::size_t at, std::size_t width) const {
  RaiseHDB(Errors::StreamReadFailed, static_cast<std::int64_t>(at), static_cast<std::int64_t>(data_.size()),
           static_cast<std::int64_t>(width), std::int64_t{0});
}

std::int32_t THDBStream::ReadCount(std::size_t minItemSize) {
  assert(minItemSize > 0);
  std::int32_t count = ReadValue<std::int32_t>();
  // Dividing instead of multiplying cannot overflow: 20 bytes left with 7-byte items allow at most
  // 2.
  if (count < 0 || static_cast<std::size_t>(count) > Remaining() / minItemSize)
    RaiseDamagedSize(static_cast<std::int64_t>(count) * static_cast<std::int64_t>(minItemSize));
  return count;
}

std::string THDBStream::ReadShortString() {
  std::uint8_t length = ReadValue<std::uint8_t>();
  // A zero length gives an empty string and reads nothing more.
  std::string text(length, '\0');
  if (length) ReadBuffer(text.data(), length);
  return text;
}

void THDBStream::WriteShortString(std::string_view text) {
  // Characters past the 255th are dropped without an error.
  std::size_t length = std::min<std::size_t>(text.size(), 255);
  WriteValue<std::uint8_t>(static_cast<std::uint8_t>(length));
  if (length) WriteBuffer(text.data(), length);
}

}  // namespace hdb
