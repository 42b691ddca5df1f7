// THDBBitsArray, a growable array of bits (least significant bit first in each byte)
// that keeps its number of set bits current through every change, and answers rank
// (set bits up to a position), select (the position of the n-th set bit) and the
// nearest set bit in either direction. The record bitmap of a cursor is one. It knows
// the bytes its set bits may lie in, so clearing it and finding the bits it holds
// costs what those bytes cost, not what the whole array would (a filter that leaves a
// few records of a large table).
//
// A plain value; not thread-safe (it belongs to one cursor).
#pragma once

#include <cstdint>
#include <vector>

namespace hdb {

class THDBStream;

class THDBBitsArray {
 public:
  static constexpr std::int64_t None = -1;

  std::int64_t Size() const { return bits_; }
  std::int64_t Count() const { return set_; }
  // Growing keeps every bit and adds clear ones; shrinking drops the bits past the end.
  void Resize(std::int64_t bits);
  // "Invalid bit no = %d, number of bits = %d" outside the array.
  bool Get(std::int64_t bit) const;
  void Set(std::int64_t bit, bool value);
  void SetAll(bool value);
  // Every bit clear, and `bits` of them.
  void ClearAll(std::int64_t bits);
  // Set bits at or before `bit`.
  std::int64_t Rank(std::int64_t bit) const;
  // The position of the n-th set bit (1-based), None when there are fewer.
  std::int64_t Select(std::int64_t n) const;
  std::int64_t First() const { return Next(-1); }
  std::int64_t Last() const { return Prior(bits_); }
  // The first set bit after / before `bit`; None when there is none.
  std::int64_t Next(std::int64_t bit) const;
  std::int64_t Prior(std::int64_t bit) const;

  // Number of bits (int64), number of set bits (int64), then ceil(bits / 8) bytes.
  void SaveToStream(THDBStream& stream) const;
  void LoadFromStream(THDBStream& stream);

 private:
  void Check(std::int64_t bit) const;
  void Recount();
  // Every set bit lies in bytes [lowByte_, highByte_); the others are all clear. While
  // few bytes hold set bits, touched_ lists each of them (a byte may come twice).
  static constexpr std::size_t TouchedListed = 256;
  void Touch(std::size_t byte) {
    if (touched_.size() <= TouchedListed) touched_.push_back(byte);
    if (lowByte_ == highByte_) {
      lowByte_ = byte;
      highByte_ = byte + 1;
      return;
    }
    if (byte < lowByte_) lowByte_ = byte;
    if (byte >= highByte_) highByte_ = byte + 1;
  }
  std::vector<std::uint8_t> bytes_;
  std::int64_t bits_ = 0;
  std::int64_t set_ = 0;
  std::size_t lowByte_ = 0, highByte_ = 0;
  std::vector<std::size_t> touched_;
};

}  // namespace hdb
