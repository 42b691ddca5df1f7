/*
 * A fixed-length bit array is stored in bytes and keeps a running count of its set bits (set_).
 * Setting a bit hands its byte to Touch. That, together with the touched_ list and the byte window
 * [lowByte_, highByte_), decides what ClearAll zeroes and where Next and Prior scan. Rank counts
 * the set bits up to a position, and Select finds the position of the n-th set bit. Save and load
 * write the size, the count and the raw bytes; on load the count is recomputed from the bytes.
 */
#include "dbengine/cursor/bits_array.h"

#include <algorithm>
#include <array>
#include <bit>

#include "dbengine/cursor/cursor_error_messages.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/hdb_stream.h"

namespace hdb {

namespace {

// Set bits of every byte value.
constexpr std::array<std::uint8_t, 256> BitCounts = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(i)));
  return t;
}();

// The bits of byte `index` that lie inside an array of `bits` bits.
std::uint8_t InsideMask(std::int64_t bits, std::size_t index) {
  const std::int64_t left = bits - static_cast<std::int64_t>(index) * 8;
  // For 13 bits, byte 0 gets 0xFF and byte 1 gets 0x1F, which keeps bits 8 to 12.
  return left >= 8 ? 0xFF : static_cast<std::uint8_t>((1u << left) - 1);
}

}  // namespace

void THDBBitsArray::Check(std::int64_t bit) const {
  if (bit < 0 || bit >= bits_) RaiseHDB(Errors::InvalidBitNo, bit, bits_);
}

void THDBBitsArray::Recount() {
  set_ = 0;
  for (std::uint8_t b : bytes_) set_ += BitCounts[b];
}

void THDBBitsArray::Resize(std::int64_t bits) {
  if (bits < 0) bits = 0;
  const bool shrinking = bits < bits_;
  // When the array grows, the new bytes are zero.
  bytes_.resize(static_cast<std::size_t>((bits + 7) / 8), 0);
  bits_ = bits;
  if (shrinking) {
    // When it shrinks, the bits past the new end are cleared before the recount. Going from 16 to
    // 10 bits keeps only the low 2 bits of byte 1.
    if (!bytes_.empty()) bytes_.back() &= InsideMask(bits_, bytes_.size() - 1);
    highByte_ = std::min(highByte_, bytes_.size());
    if (lowByte_ >= highByte_) lowByte_ = highByte_ = 0;
    Recount();
  }
}

void THDBBitsArray::ClearAll(std::int64_t bits) {
  if (bits < 0) bits = 0;
  // When few bytes are listed, only those are zeroed; otherwise the whole window is. SetAll and
  // LoadFromStream fill touched_ with TouchedListed + 1 entries to force the window path.
  if (touched_.size() <= TouchedListed) {
    for (std::size_t i : touched_)
      if (i < bytes_.size()) bytes_[i] = 0;
  } else if (highByte_ > lowByte_) {
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(lowByte_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(highByte_), 0);
  }
  touched_.clear();
  lowByte_ = highByte_ = 0;
  set_ = 0;
  bytes_.resize(static_cast<std::size_t>((bits + 7) / 8), 0);
  bits_ = bits;
}

bool THDBBitsArray::Get(std::int64_t bit) const {
  Check(bit);
  // Bit 13 is bit 5 of byte 1.
  return (bytes_[static_cast<std::size_t>(bit >> 3)] >> (bit & 7)) & 1;
}

void THDBBitsArray::Set(std::int64_t bit, bool value) {
  Check(bit);
  std::uint8_t& b = bytes_[static_cast<std::size_t>(bit >> 3)];
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit & 7));
  // Writing the value a bit already has leaves both the byte and set_ untouched.
  if (((b & mask) != 0) == value) return;
  b = static_cast<std::uint8_t>(value ? b | mask : b & ~mask);
  set_ += value ? 1 : -1;
  if (value) Touch(static_cast<std::size_t>(bit >> 3));
}

void THDBBitsArray::SetAll(bool value) {
  // The last byte is masked so that bits past bits_ stay clear, which keeps set_ equal to bits_.
  for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = value ? InsideMask(bits_, i) : 0;
  set_ = value ? bits_ : 0;
  lowByte_ = 0;
  highByte_ = value ? bytes_.size() : 0;
  touched_.assign(value ? TouchedListed + 1 : 0, 0);
}

std::int64_t THDBBitsArray::Rank(std::int64_t bit) const {
  if (bit < 0) return 0;
  if (bit >= bits_) return set_;
  const std::size_t full = static_cast<std::size_t>(bit >> 3);
  std::int64_t n = 0;
  for (std::size_t i = 0; i < full; ++i) n += BitCounts[bytes_[i]];
  // The count includes `bit` itself: bit 10 masks byte 1 with 0b111, which covers bits 8 to 10.
  return n + BitCounts[bytes_[full] & static_cast<std::uint8_t>((2u << (bit & 7)) - 1)];
}

std::int64_t THDBBitsArray::Select(std::int64_t n) const {
  // n is 1-based. When every bit is set, the n-th set bit is at position n - 1.
  if (n < 1 || n > set_) return None;
  if (set_ == bits_) return n - 1;
  std::int64_t seen = 0;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    const std::uint8_t b = bytes_[i];
    if (seen + BitCounts[b] < n) {
      seen += BitCounts[b];
      continue;
    }
    for (int k = 0; k < 8; ++k)
      if ((b >> k) & 1 && ++seen == n) return static_cast<std::int64_t>(i) * 8 + k;
  }
  return None;
}

std::int64_t THDBBitsArray::Next(std::int64_t bit) const {
  const std::int64_t end = std::min(bits_, static_cast<std::int64_t>(highByte_) * 8);
  // The scan starts after `bit` but never before the window, and it stops at the smaller of the
  // window end and the array end.
  for (std::int64_t at = std::max(bit + 1, static_cast<std::int64_t>(lowByte_) * 8); at < end;) {
    const std::size_t i = static_cast<std::size_t>(at >> 3);
    const std::uint8_t b = static_cast<std::uint8_t>(bytes_[i] >> (at & 7));
    // Shifting drops the bits below `at`, so the count of trailing zeros is the offset from `at`.
    if (b) return at + std::countr_zero(static_cast<unsigned>(b));
    at = static_cast<std::int64_t>(i + 1) * 8;
  }
  return None;
}

std::int64_t THDBBitsArray::Prior(std::int64_t bit) const {
  const std::int64_t low = static_cast<std::int64_t>(lowByte_) * 8;
  for (std::int64_t at = std::min({bit, bits_, static_cast<std::int64_t>(highByte_) * 8}) - 1; at >= low;) {
    const std::size_t i = static_cast<std::size_t>(at >> 3);
    // The mask keeps bits 0 through `at` within the byte. For a 32-bit unsigned value, 31 minus
    // the count of leading zeros is the highest set bit, so 0b0110 gives 2.
    const unsigned b = bytes_[i] & ((2u << (at & 7)) - 1);
    if (b) return static_cast<std::int64_t>(i) * 8 + (31 - std::countl_zero(b));
    at = static_cast<std::int64_t>(i) * 8 - 1;
  }
  return None;
}

void THDBBitsArray::SaveToStream(THDBStream& stream) const {
  stream.WriteValue<std::int64_t>(bits_);
  stream.WriteValue<std::int64_t>(set_);
  if (!bytes_.empty()) stream.WriteBuffer(bytes_.data(), bytes_.size());
}

void THDBBitsArray::LoadFromStream(THDBStream& stream) {
  const std::int64_t bits = stream.ReadValue<std::int64_t>();
  stream.ReadValue<std::int64_t>();  // recounted from the bytes
  // The byte count is checked against what the stream holds before anything is allocated.
  if (bits < 0 || (bits + 7) / 8 > static_cast<std::int64_t>(stream.Remaining())) stream.RaiseDamagedSize(bits);
  bits_ = bits;
  bytes_.assign(static_cast<std::size_t>((bits + 7) / 8), 0);
  if (!bytes_.empty()) stream.ReadBuffer(bytes_.data(), bytes_.size());
  // Stray bits past the end are cleared, so the recount matches bits_.
  if (!bytes_.empty()) bytes_.back() &= InsideMask(bits_, bytes_.size() - 1);
  lowByte_ = 0;
  highByte_ = bytes_.size();
  touched_.assign(TouchedListed + 1, 0);
  Recount();
}

}  // namespace hdb
