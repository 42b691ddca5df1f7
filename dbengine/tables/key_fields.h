// THDBKeyFields, the fields of a record whose whole values every key of an index holds,
// and how such a key fills them into a memory-form record: per column, where its value
// lies in the key and in the record, and its NULL flag in the record. The record key
// reference of an index makes it; a copy of one of the index's leaves carries its own
// copy, so that a step inside the leaf copy fills a record from what the cursor owns.
//
// A plain value, used by whoever holds it; no lock of its own.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

namespace hdb {

struct THDBKeyFields {
  struct Column {
    std::int32_t KeyOffset;
    std::int32_t MemoryOffset;
    std::int32_t Size;
    std::int32_t NullByte;
    std::uint8_t NullMask;
  };
  std::vector<Column> Columns;
  // The fields the columns fill (bit i: field i); 0 when a key cannot fill a record.
  std::uint64_t Mask = 0;

  void Clear() {
    Columns.clear();
    Mask = 0;
  }
  // Fills the fields (value and NULL flag) of a memory-form record from a key (inline:
  // every step of a walk inside a leaf copy makes it).
  void FillRecord(const std::uint8_t* key, std::uint8_t* record) const;
  // Whether the key holds exactly the record's bytes of the fields (a text's bytes after
  // its end too): what FillRecord would write is what the record has.
  bool HeldBy(const std::uint8_t* key, const std::uint8_t* record) const;
};

inline void THDBKeyFields::FillRecord(const std::uint8_t* key, std::uint8_t* record) const {
  assert(Mask != 0);
  for (const Column& s : Columns) {
    const std::uint8_t* slot = key + s.KeyOffset;
    std::uint8_t& flags = record[s.NullByte];
    if (slot[0] != 0) {
      flags = static_cast<std::uint8_t>(flags | s.NullMask);
      continue;
    }
    flags = static_cast<std::uint8_t>(flags & ~s.NullMask);
    // Short values without a call (2% of a walk that reads only the index's fields):
    // integers and dates, and texts of up to 32 bytes as two overlapping blocks.
    std::uint8_t* to = record + s.MemoryOffset;
    const std::uint8_t* from = slot + 1;
    const auto size = static_cast<std::size_t>(s.Size);
    if (size == 4) {
      std::memcpy(to, from, 4);
    } else if (size >= 8 && size <= 16) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + size - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + size - 8, &tail, 8);
    } else if (size > 16 && size <= 32) {
      std::uint8_t head[16], tail[16];
      std::memcpy(head, from, 16);
      std::memcpy(tail, from + size - 16, 16);
      std::memcpy(to, head, 16);
      std::memcpy(to + size - 16, tail, 16);
    } else {
      std::memcpy(to, from, size);
    }
  }
}

}  // namespace hdb
