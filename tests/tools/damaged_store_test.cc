// check, dump and repair on copies of the demo store damaged in one way each: a header
// that misstates the page count, a record whose date bytes were flipped, a file cut in
// the middle of a record page, a table list entry whose name's length is wrong, a text
// without its terminator. Whatever check calls sound, dump reads in full; repair
// keeps every record dump could read, leaves out and names what does not read, and
// leaves a file that check calls sound and dump reads in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/storage/file_header.h"
#include "dbengine/tables/disk_table_data.h"
#include "file_offsets.h"
#include "store_cursor.h"
#include "tool_run.h"

namespace {

using hdbtest::Patch;
using hdbtest::Slurp;
using hdbtest::ToolRun;
using hdbtest::Write;

// dsTable's record pages: a 12-byte occupancy bitmap at the start of the payload, then
// 43-byte records: the NULL bits, FG in 18 bytes from 1, DAT at 19.
std::size_t FieldOffset(std::int32_t page, int slot, int at) {
  return hdbtest::PayloadOffset(page) + 12 + static_cast<std::size_t>(slot) * 43 + static_cast<std::size_t>(at);
}
std::size_t DateOffset(std::int32_t page, int slot) { return FieldOffset(page, slot, 19); }

// The records of a dump (the whole lines after its header), sorted. A dump that fails
// leaves the cells of its failing record without the line's end.
std::vector<std::string> Records(const std::string& dump) {
  std::vector<std::string> lines;
  std::istringstream in(dump.substr(0, dump.rfind('\n') + 1));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class DamagedStoreTest : public hdbtest::ToolTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Run("demo " + dir_.Path().string()).exitCode, 0);
    sound_ = Slurp(db_);
    hdbtest::StoreCursor view(db_, "Pages");
    hdb::THDBLocalSession& session = view.session;
    hdb::THDBLocalCursor& cursor = view.cursor;
    cursor.Table()->ForEachRecord(session.SessionID(), [&](hdb::RecordID id, const std::uint8_t*) {
      if (std::find(recordPages_.begin(), recordPages_.end(), id.PageNo) == recordPages_.end())
        recordPages_.push_back(id.PageNo);
    });
    std::sort(recordPages_.begin(), recordPages_.end());
  }
  // The length byte of dsTable's name in the table list (page 4).
  std::size_t NameLengthOffset() const {
    const std::size_t at = sound_.find("\x07" "dsTable", hdbtest::PageOffset(4));
    EXPECT_LT(at, hdbtest::PageOffset(5));
    return at;
  }
  std::string sound_;
  std::vector<std::int32_t> recordPages_;
};

void SetTotalPageCount(const std::string& file, std::int32_t count) {
  hdb::THDBFileHeader header;
  const std::string bytes = Slurp(file).substr(0, header.Bytes().size());
  std::memcpy(header.Bytes().data(), bytes.data(), bytes.size());
  header.SetTotalPageCount(count);
  Patch(file, 0, std::string(reinterpret_cast<const char*>(header.Bytes().data()), header.Bytes().size()));
}

TEST_F(DamagedStoreTest, RepairKeepsWhatDumpReadsAndCheckCallsNothingSoundThatDumpCannotRead) {
  const std::vector<std::string> all = Records(Run("dump " + db_ + " dsTable").out);
  ASSERT_EQ(all.size(), 273u);
  ASSERT_GE(recordPages_.size(), 2u);
  const std::int32_t lastRecordPage = recordPages_.back();

  struct {
    std::string what;
    std::function<void()> damage;
    // What the repair's report says of the records it left out; empty when it keeps all.
    std::string leftOut;
    // What dump's error says, when it fails.
    std::string dumpSays = "";
    // The table's name in the repaired file, and what the repair says of it.
    std::string table = "dsTable";
    std::string renamed = "";
  } cases[] = {
      {"TotalPageCount 0", [&] { SetTotalPageCount(db_, 0); }, ""},
      {"TotalPageCount 1", [&] { SetTotalPageCount(db_, 1); }, ""},
      {"TotalPageCount 5", [&] { SetTotalPageCount(db_, 5); }, ""},
      {"TotalPageCount -1", [&] { SetTotalPageCount(db_, -1); }, ""},
      {"TotalPageCount 2^31-1", [&] { SetTotalPageCount(db_, 0x7FFFFFFF); }, ""},
      {"four flipped bytes in a record's date",
       [&] {
         std::string day = Slurp(db_).substr(DateOffset(recordPages_[0], 5), 4);
         for (char& b : day) b = static_cast<char>(b ^ 0xA5);
         Patch(db_, DateOffset(recordPages_[0], 5), day);
       },
       "    not saved: record (" + std::to_string(recordPages_[0]) + ", 5): DAT holds no date (day number "},
      {"a file cut in the middle of a record page",
       [&] { Write(db_, sound_.substr(0, hdbtest::PageOffset(lastRecordPage) + 2048)); },
       "the file ends before it\n",
       // The page's bytes past the file's end read as zero, not as what the page buffer
       // held before.
       ": DAT holds no date (day number 0)\n"},
      // FG's terminator (the byte after its 17 characters) overwritten: the program
      // reads the 17 characters, and so must dump, or its line would not import back.
      {"a VIN whose terminator byte was overwritten",
       [&] { Patch(db_, FieldOffset(recordPages_[0], 5, 1 + 17), "\x81"); }, ""},
      // The name's length byte: no name, and the name with the zero bytes after it.
      {"a table list entry whose name is empty", [&] { Patch(db_, NameLengthOffset(), std::string(1, '\0')); }, "",
       "", "Table1", "  Table list entry 1: its name is empty; the table is saved as 'Table1'\n"},
      {"a table list entry whose name runs into zero bytes",
       [&] { Patch(db_, NameLengthOffset(), std::string(1, '\xff')); }, "", "", "dsTable",
       "  Table list entry 1: its name holds a zero byte after 'dsTable'; the table is saved as 'dsTable'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(db_, sound_);
    std::remove((db_ + ".bak").c_str());
    c.damage();
    const std::string damaged = Slurp(db_);

    const ToolRun dump = Run("dump " + db_ + " dsTable");
    const std::vector<std::string> readable = Records(dump.out);
    if (!c.dumpSays.empty()) EXPECT_NE(dump.err.find(c.dumpSays), std::string::npos) << dump.err;
    ToolRun check = Run("check " + db_);
    if (check.exitCode == 0) {
      EXPECT_EQ(dump.exitCode, 0) << "check called the file sound:\n" << dump.err;
      EXPECT_EQ(Run("dump " + db_ + " dsTable --index FGDAT").exitCode, 0) << "check called the file sound";
    }
    if (dump.exitCode != 0) EXPECT_EQ(check.exitCode, 1) << "dump fails: " << dump.err << check.out;

    const ToolRun repair = Run("repair " + db_);
    EXPECT_EQ(repair.exitCode, c.leftOut.empty() ? 0 : 1) << repair.out << repair.err;
    if (!c.leftOut.empty()) EXPECT_NE(repair.out.find(c.leftOut), std::string::npos) << repair.out;
    if (!c.renamed.empty()) EXPECT_NE(repair.out.find(c.renamed), std::string::npos) << repair.out;
    EXPECT_EQ(Slurp(db_ + ".bak"), damaged) << "the original is kept as it was";
    const ToolRun after = Run("dump " + db_ + " " + c.table);
    EXPECT_EQ(after.exitCode, 0) << after.err;
    const std::vector<std::string> kept = Records(after.out);
    EXPECT_TRUE(std::includes(kept.begin(), kept.end(), readable.begin(), readable.end()))
        << "every record dump could read is kept: " << readable.size() << " read, " << kept.size() << " kept";
    if (c.leftOut.empty()) EXPECT_EQ(kept, all);
    check = Run("check " + db_);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  }
}

}  // namespace
