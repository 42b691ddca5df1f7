#include "dbengine/tables/key_fields.h"

#include <cstring>

namespace hdb {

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
