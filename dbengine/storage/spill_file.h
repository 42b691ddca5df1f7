// THDBSpillFile: the private, unnamed file beside a database file that holds the
// images of a transaction's changed pages while they are out of memory. It has no name
// and no other process can open it, so nothing of it is ever read but by this process,
// and nothing of it stays once the process ends, however it ends. The database file
// and its journal are untouched by it: a spilled page reaches the database file only
// through the commit, which reads it back from here.
//
// Pages are kept in slots of one page size each; the page manager hands the slots out
// and takes them back. The file is made at the first write; the page manager drops the
// object (and so the file, with its space) once no slot is in use. Only writes reach
// the fault hooks of the file layer: the file's making and closing are no operations
// there, so a commit's operations are the same whether its pages were spilled or not.
//
// Owned by the page manager; used under the database object's in-process lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hdb {

class THDBSpillFile {
 public:
  explicit THDBSpillFile(std::string folder) : folder_(std::move(folder)) {}
  THDBSpillFile(const THDBSpillFile&) = delete;
  THDBSpillFile& operator=(const THDBSpillFile&) = delete;
  ~THDBSpillFile();

  // A free slot (one given back earlier, or a new one at the end).
  std::int32_t TakeSlot();
  void GiveBack(std::int32_t slot);
  // Writes `count` bytes into the slot (slots are `slotSize` bytes apart); raises
  // CannotWriteSpillFile (or CannotCreateSpillFile) on failure, the slot then holding
  // nothing to be read.
  void Write(std::int32_t slot, std::uint32_t slotSize, const std::uint8_t* bytes, std::uint32_t count);
  // Reads the slot's bytes back; raises CannotReadSpillFile.
  void Read(std::int32_t slot, std::uint32_t slotSize, std::uint8_t* bytes, std::uint32_t count);
  std::int32_t SlotsInUse() const { return slotCount_ - static_cast<std::int32_t>(free_.size()); }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  int handle_ = -1;
  std::int32_t slotCount_ = 0;
  std::vector<std::int32_t> free_;
};

}  // namespace hdb
