// check on a sound store and on copies damaged in one way each: every damage is named
// in a line of the report, the exit code is 1, and checking changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/tables/disk_table_data.h"
#include "dbengine/tables/navigation_request.h"
#include "file_offsets.h"
#include "store_cursor.h"
#include "tool_run.h"

namespace {

using hdbtest::Patch;
using hdbtest::Slurp;

class CheckTest : public hdbtest::ToolTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Run("create-store " + sound_).exitCode, 0);
    std::ostringstream csv;
    csv << "FG,DAT,MLG,THND,NHND,SSTAT\n";
    for (int i = 0; i < 300; ++i) {
      char line[80];
      std::snprintf(line, sizeof line, "WBA%014d,20%02d-01-01,%d,1,4711001,16385\n", i % 40, i / 40 + 10, i * 100);
      csv << line;
    }
    ASSERT_EQ(Run("import " + sound_ + " dsTable -", csv.str()).exitCode, 0);
  }

  // The engine's view of the table: the FGDAT root and the first record page.
  void Locate(std::int32_t& indexRoot, std::int32_t& recordPage) {
    hdbtest::StoreCursor view(sound_, "Check");
    hdb::THDBLocalSession& session = view.session;
    hdb::THDBLocalCursor& cursor = view.cursor;
    indexRoot = cursor.IndexDefs[0].RootPageNo;
    recordPage = -1;
    cursor.Table()->ForEachRecord(session.SessionID(), [&](hdb::RecordID id, const std::uint8_t*) {
      if (recordPage < 0) recordPage = id.PageNo;
    });
  }

  // The length byte of dsTable's name in the table list (page 4).
  static std::size_t NameLengthOffset(const std::string& f) {
    const std::size_t at = Slurp(f).find("\x07" "dsTable", hdbtest::PageOffset(4));
    EXPECT_LT(at, hdbtest::PageOffset(5));
    return at;
  }

  std::string sound_ = dir_.File("Sound.hdb");
};

TEST_F(CheckTest, EachDamageIsNamedAndExitsOne) {
  hdbtest::ToolRun clean = Run("check " + sound_);
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out, sound_ + ": no problems found\n");
  std::int32_t indexRoot, recordPage;
  Locate(indexRoot, recordPage);
  ASSERT_GT(indexRoot, 0);
  ASSERT_GT(recordPage, 0);

  struct {
    const char* what;
    std::function<void(const std::string&)> damage;
    std::string says;
  } cases[] = {
      {"an index page of another type",
       [&](const std::string& f) { Patch(f, hdbtest::PageTypeOffset(indexRoot), std::string("\x0a\x00", 2)); },
       "table dsTable: index FGDAT: Invalid page type"},
      {"an index entry pointing at a slot that was emptied",
       [&](const std::string& f) {
         // Slot 0 of the record page, cleared in the page's occupancy bitmap.
         std::string page = Slurp(f).substr(hdbtest::PayloadOffset(recordPage), 1);
         Patch(f, hdbtest::PayloadOffset(recordPage), std::string(1, static_cast<char>(page[0] & ~1)));
       },
       "table dsTable: record page " + std::to_string(recordPage) + ": "},
      {"a record whose key is no longer the one its index entry holds",
       [&](const std::string& f) {
         // DAT of the record in slot 0: 94 slots of 43 bytes follow a 12-byte occupancy
         // bitmap, and DAT is at 19 in the record. One day later.
         const std::size_t at = hdbtest::PayloadOffset(recordPage) + 12 + 19;
         std::string day = Slurp(f).substr(at, 4);
         day[0] = static_cast<char>(day[0] + 1);
         Patch(f, at, day);
       },
       "table dsTable: index FGDAT: 1 records have no entry with their key"},
      {"a free-space map that disagrees",
       [&](const std::string& f) {
         // The record page's bit in the first PFS page, cleared.
         const std::size_t at = hdbtest::PayloadOffset(0) + static_cast<std::size_t>(recordPage / 8);
         std::string byte = Slurp(f).substr(at, 1);
         Patch(f, at, std::string(1, static_cast<char>(byte[0] & ~(1 << (recordPage % 8)))));
       },
       "free-space maps: "},
      {"a record whose date has no reading, its index entry agreeing",
       [&](const std::string& f) {
         // Stored through the engine, which takes any day number: the file is consistent
         // in every structure, and dump stops at the record.
         hdbtest::StoreCursor view(f, "Damage");
         hdb::THDBLocalCursor& cursor = view.cursor;
         std::vector<std::uint8_t> record = cursor.AllocRecordBuffer();
         cursor.CurrentRecord = record.data();
         cursor.SetToBegin();
         ASSERT_EQ(cursor.GetRecord(hdb::gmNext), hdb::grOK);
         const std::int32_t day = 0;
         cursor.WriteField(cursor.TableFields.FindByName("DAT"), record.data(), &day);
         cursor.WriteRecord(true);
         ASSERT_EQ(cursor.LastResult, 0) << cursor.LastErrorText;
       },
       "table dsTable: record 301: DAT holds no date (day number 0)"},
      {"a record whose required field's NULL bit was set",
       [&](const std::string& f) {
         // MLG (field 2) of the record in slot 0: its NULL bit is in the record's first
         // byte. No index holds MLG, so only the values show it.
         const std::size_t at = hdbtest::PayloadOffset(recordPage) + 12;
         std::string bits = Slurp(f).substr(at, 1);
         bits[0] = static_cast<char>(bits[0] | 4);
         Patch(f, at, bits);
       },
       "table dsTable: record 1: MLG is required but holds no value"},
      {"a record whose required text was emptied, its NULL bit clear",
       [&](const std::string& f) {
         // NHND (STRING(7), at 33 in the record) of the record in slot 0 without its
         // first character: an empty text, which dump writes as the empty cell import
         // takes as no value.
         Patch(f, hdbtest::PayloadOffset(recordPage) + 12 + 33, std::string(1, '\0'));
       },
       "table dsTable: record 1: NHND is required but holds no value"},
      {"a table list entry whose name length is 0",
       [&](const std::string& f) { Patch(f, NameLengthOffset(f), std::string(1, '\0')); },
       "table list entry 1: its name is empty"},
      {"a table list entry whose name length is 255",
       [&](const std::string& f) { Patch(f, NameLengthOffset(f), std::string(1, '\xff')); },
       "table list entry 1: its name holds a zero byte after 'dsTable'"},
      {"a page marked used that no commit wrote",
       [&](const std::string& f) {
         // The last page of the file (free, never written): its bit set and
         // LastUsedPageNo raised to it, as an allocation whose work never committed
         // leaves them.
         const std::string header = Slurp(f).substr(0, 76);
         std::int32_t total = 0;
         std::memcpy(&total, header.data() + 30, 4);
         const std::int32_t last = total - 1;
         const std::size_t at = hdbtest::PayloadOffset(0) + static_cast<std::size_t>(last / 8);
         std::string byte = Slurp(f).substr(at, 1);
         Patch(f, at, std::string(1, static_cast<char>(byte[0] | (1 << (last % 8)))));
         Patch(f, 34, std::string(reinterpret_cast<const char*>(&last), 4));
       },
       "free-space maps: 1 pages are marked used but hold no written page ("},
      {"a record count that disagrees",
       [&](const std::string& f) {
         hdbtest::StoreCursor view(f, "Damage");
         hdb::THDBLocalSession& session = view.session;
         hdb::THDBLocalCursor& cursor = view.cursor;
         hdb::THDBDiskTableData& table = *cursor.Table();
         table.Records().RecordCount += 1;
         table.WriteState(session.SessionID());
         table.CommitIfIdle(session.SessionID(), false);
       },
       "table dsTable: record count: "},
  };
  for (const auto& c : cases) {
    const std::string damaged = dir_.File("Damaged.hdb");
    hdbtest::Write(damaged, Slurp(sound_));
    c.damage(damaged);
    const std::string bytes = Slurp(damaged);
    ASSERT_NE(bytes, Slurp(sound_)) << c.what << ": the fixture changed the file";
    hdbtest::ToolRun r = Run("check " + damaged);
    EXPECT_EQ(r.exitCode, 1) << c.what << ":\n" << r.out << r.err;
    EXPECT_NE(("\n" + r.out).find("\n" + c.says), std::string::npos) << c.what << ":\n" << r.out;
    EXPECT_TRUE(hdbtest::OneLineError(r)) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(damaged + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("found"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(damaged), bytes) << c.what << ": check changes nothing";
  }
}

}  // namespace
