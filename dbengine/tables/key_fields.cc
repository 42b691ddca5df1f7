#include "dbengine/tables/key_fields.h"

#include <cassert>
#include <cstring>

namespace hdb {

void THDBKeyFields::FillRecord(const std::uint8_t* key, std::uint8_t* record) const {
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

bool THDBKeyFields::HeldBy(const std::uint8_t* key, const std::uint8_t* record) const {
  for (const Column& s : Columns) {
    const std::uint8_t* slot = key + s.KeyOffset;
    const bool null = (record[s.NullByte] & s.NullMask) != 0;
    if ((slot[0] != 0) != null) return false;
    if (null) continue;
    // Every byte of the slot, a text's bytes after its end too: field reads hand out the
    // whole slot.
    if (std::memcmp(slot + 1, record + s.MemoryOffset, static_cast<std::size_t>(s.Size)) != 0) return false;
  }
  return true;
}

}  // namespace hdb
