// THDBKeyFields, the fields of a record whose whole values every key of an index holds,
// and how such a key fills them into a memory-form record: per column, where its value
// lies in the key and in the record, and its NULL flag in the record. The record key
// reference of an index makes it; a copy of one of the index's leaves carries its own
// copy, so that a step inside the leaf copy fills a record from what the cursor owns.
//
// A plain value, used by whoever holds it; no lock of its own.
#pragma once

#include <cstdint>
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
  // Fills the fields (value and NULL flag) of a memory-form record from a key.
  void FillRecord(const std::uint8_t* key, std::uint8_t* record) const;
  // Whether the key holds exactly the record's bytes of the fields (a text's bytes after
  // its end too): what FillRecord would write is what the record has.
  bool HeldBy(const std::uint8_t* key, const std::uint8_t* record) const;
};

}  // namespace hdb
