// delete and repair: pruning a store by filters leaves exactly the rest, with a sound
// file whose freed pages the next import uses; repair saves every record of the
// readable pages of a damaged file into a sound one and keeps the original as .bak,
// leaves alone a file it cannot read, keeps a complete file under the original's name
// when it is killed at any step (a second repair finishes the work), and refuses, as
// every writing verb does, a file another process has open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/components/database_repair.h"
#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/storage/file_header.h"
#include "dbengine/tables/disk_table_data.h"
#include "file_fault_plan.h"
#include "file_offsets.h"
#include "file_op_recorder.h"
#include "forked_child.h"
#include "store_cursor.h"
#include "tool_run.h"

namespace {

using hdbtest::OneLineError;
using hdbtest::Patch;
using hdbtest::Slurp;
using hdbtest::ToolRun;
using hdbtest::Write;

// The lines of a dump after its header, sorted.
std::vector<std::string> SortedRecords(const std::string& dump) {
  // getline keeps a '\r' that ends a line, and "\n" is added back, so Csv's CRLF lines compare
  // equal only to dump lines that end the same way.
  std::vector<std::string> lines;
  std::istringstream in(dump);
  std::string line;
  // The first line is the CSV header and is dropped.
  std::getline(in, line);
  while (std::getline(in, line)) lines.push_back(line + "\n");
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Reads the number after "  label: " in info's output, or 0 when the label is absent; the +4 skips
// the two spaces, the colon and the space, so for "  Free: 8\n" and label "Free" stoll reads "8\n"
// and gives 8.
std::int64_t InfoCount(const std::string& info, const std::string& label) {
  const std::size_t at = info.find("  " + label + ": ");
  if (at == std::string::npos) return 0;
  return std::stoll(info.substr(at + label.size() + 4));
}

// One record of the model that each test keeps beside the file; vin, year, mileage and dealer fill
// FG, DAT, MLG and THND.
struct Row {
  int vin;
  int year;
  int mileage;
  int dealer;
  std::string Line() const {
    char line[96];
    // The VIN is "WBA" and the number in 14 zero-padded digits, 17 characters in all, so vin 900
    // gives "WBA00000000000900", the bound the first delete filter uses; NHND and SSTAT are the
    // same on every line.
    std::snprintf(line, sizeof line, "WBA%014d,%04d-03-01,%d,%d,4711001,16385\r\n", vin, year, mileage, dealer);
    return line;
  }
};

// The header names the six fields in the order Row::Line writes them, with CRLF line ends like
// every record line.
std::string Csv(const std::vector<Row>& rows) {
  std::string csv = "FG,DAT,MLG,THND,NHND,SSTAT\r\n";
  for (const Row& r : rows) csv += r.Line();
  return csv;
}

class MaintenanceTest : public hdbtest::ToolTest {
 protected:
  // The natural order of the records with the page each one is on.
  std::vector<std::int32_t> RecordPages(const std::string& file) {
    // ForEachRecord visits the records in their natural order; entry i of the result is the page
    // of record i, which DumpWithout pairs with dump line i.
    hdbtest::StoreCursor view(file, "Pages");
    hdb::THDBLocalSession& session = view.session;
    hdb::THDBLocalCursor& cursor = view.cursor;
    std::vector<std::int32_t> pages;
    cursor.Table()->ForEachRecord(session.SessionID(),
                                  [&](hdb::RecordID id, const std::uint8_t*) { pages.push_back(id.PageNo); });
    return pages;
  }
  // The root page of the table's first index definition.
  std::int32_t IndexRoot(const std::string& file) {
    hdbtest::StoreCursor view(file, "Root");
    hdb::THDBLocalCursor& cursor = view.cursor;
    return cursor.IndexDefs[0].RootPageNo;
  }
};

TEST_F(MaintenanceTest, DeletingMostRecordsInFilteredStepsLeavesExactlyTheRest) {
  ASSERT_EQ(Run("create-store " + db_).exitCode, 0);
  std::vector<Row> rows;
  // i % 2000 gives 2000 VINs with ten years each, 2000 to 2009; mileage i is unique and dealer is
  // 0 on every third row, so i = 4001 gives vin 1, year 2002, mileage 4001, dealer 1.
  for (int i = 0; i < 20000; ++i) rows.push_back({i % 2000, 2000 + i / 2000, i, i % 3 == 0 ? 0 : 1});
  const std::string csv = dir_.File("all.csv");
  Write(csv, Csv(rows));
  ASSERT_EQ(Run("import " + db_ + " dsTable " + csv).exitCode, 0);
  // The index's page count before any delete, compared against after the steps.
  const std::int64_t indexPagesBefore = InfoCount(Run("info " + db_).out, "TableIndex Page");

  // Each step pairs a filter for the delete verb with a predicate that picks the same rows from
  // the model.
  struct Step {
    std::string filter;
    std::function<bool(const Row&)> goes;
  } steps[] = {
      {"FG < 'WBA00000000000900'", [](const Row& r) { return r.vin < 900; }},
      {"DAT >= DATE '2006-01-01'", [](const Row& r) { return r.year >= 2006; }},
      {"THND = 0 AND MLG < 12000", [](const Row& r) { return r.dealer == 0 && r.mileage < 12000; }},
      {"FG >= 'WBA00000000001500' OR MLG < 2500", [](const Row& r) { return r.vin >= 1500 || r.mileage < 2500; }},
      {"FG = 'WBA99999999999999'", [](const Row&) { return false; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.filter);
    // The count is taken before erasing, since it becomes the number the delete verb must report.
    const auto goes = std::count_if(rows.begin(), rows.end(), step.goes);
    rows.erase(std::remove_if(rows.begin(), rows.end(), step.goes), rows.end());
    // The quotes keep a filter that holds spaces one argument.
    ToolRun r = Run("delete " + db_ + " dsTable \"--filter=" + step.filter + "\"");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The last step's filter matches no VIN, so it must report "Deleted 0 records" with the
    // plural.
    EXPECT_EQ(r.out, "Deleted " + std::to_string(goes) + (goes == 1 ? " record" : " records") + " from dsTable of " +
                         db_ + "\n");
  }
  ASSERT_LT(rows.size(), 3000u) << "most of the records went";
  ASSERT_GT(rows.size(), 500u);
  EXPECT_EQ(SortedRecords(Run("dump " + db_ + " dsTable").out), SortedRecords(Csv(rows)));
  ToolRun check = Run("check " + db_);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const std::string info = Run("info " + db_).out;
  // The index must have fewer than a third of its former pages.
  EXPECT_LT(InfoCount(info, "TableIndex Page") * 3, indexPagesBefore)
      << "the index shrank with the records:\n" << info;
  EXPECT_GT(InfoCount(info, "Free"), 100) << "the pages of the deleted records are free:\n" << info;

  // The next import fills the freed pages: the file does not grow.
  const std::size_t size = Slurp(db_).size();
  std::vector<Row> more;
  // VINs 3000 to 3999 match none of the first import's (0 to 1999), years run 2010 to 2019 and
  // mileages start at 100000, so every new record is distinct from the kept ones.
  for (int i = 0; i < 10000; ++i) more.push_back({3000 + i % 1000, 2010 + i / 1000, 100000 + i, 1});
  Write(csv, Csv(more));
  ASSERT_EQ(Run("import " + db_ + " dsTable " + csv).exitCode, 0);
  // The file's length must not change, so the new records went into pages the deletes freed.
  EXPECT_EQ(Slurp(db_).size(), size) << "the import used the freed pages";
  rows.insert(rows.end(), more.begin(), more.end());
  EXPECT_EQ(SortedRecords(Run("dump " + db_ + " dsTable").out), SortedRecords(Csv(rows)));
  check = Run("check " + db_);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST_F(MaintenanceTest, DeleteRefusesWhatItCannotDoAndChangesNothing) {
  ASSERT_EQ(Run("create-store " + db_).exitCode, 0);
  ASSERT_EQ(Run("import " + db_ + " dsTable -", Csv({{1, 2020, 100, 1}, {2, 2021, 200, 1}})).exitCode, 0);
  const std::string before = Slurp(db_);
  struct {
    std::string args;
    int exitCode;
    const char* says;
  } cases[] = {
      {"delete " + db_ + " dsTable", 2, "delete: needs --filter TEXT"},
      {"delete " + db_ + " dsTable \"--filter=FG=\"", 2, "filter: "},
      {"delete " + db_ + " dsTable --filter=", 2, "filter: Blank SQL command"},
      {"delete " + db_ + " nosuch \"--filter=MLG>0\"", 1, "no table 'nosuch' (tables: dsTable)"},
      {"delete " + dir_.File("missing.hdb") + " dsTable \"--filter=MLG>0\"", 2, "missing.hdb"},
  };
  for (const auto& c : cases) {
    ToolRun r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.err;
    EXPECT_TRUE(OneLineError(r)) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    // After every refusal the file must be byte for byte what it was after the import.
    EXPECT_EQ(Slurp(db_), before) << c.args;
  }
  ToolRun help = Run("delete --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: hdbtool delete FILE TABLE [--filter TEXT] [--case-insensitive] [--partial]\n", 0), 0u)
      << help.out;
  ToolRun overview = Run("--help");
  for (const char* verb : {"delete FILE TABLE", "repair FILE"})
    EXPECT_NE(overview.out.find(verb), std::string::npos) << verb << "\n" << overview.out;
}

class RepairTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Run("create-store " + db_).exitCode, 0);
    std::vector<Row> rows;
    // 40 VINs over eight years, 2010 to 2017, with mileage i * 100.
    for (int i = 0; i < 300; ++i) rows.push_back({i % 40, 2010 + i / 40, i * 100, 1});
    ASSERT_EQ(Run("import " + db_ + " dsTable -", Csv(rows)).exitCode, 0);
    dump_ = Run("dump " + db_ + " dsTable").out;
    // One page number per record; 300 of them confirm that every imported record was visited.
    pages_ = RecordPages(db_);
    ASSERT_EQ(pages_.size(), 300u);
    indexRoot_ = IndexRoot(db_);
  }
  // The lines of the sound dump whose record is not on the page.
  std::string DumpWithout(std::int32_t page) {
    std::istringstream in(dump_);
    std::string line, kept;
    std::getline(in, line);
    kept = line + "\n";
    for (std::size_t i = 0; std::getline(in, line); ++i)
      if (pages_[i] != page) kept += line + "\n";
    return kept;
  }
  // A repair that succeeded leaves the damaged bytes as .bak, no .tmp copy, a file check calls
  // sound, and a report whose first line names both files.
  void ExpectRepaired(const ToolRun& r, const std::string& damaged) {
    EXPECT_EQ(Slurp(db_ + ".bak"), damaged) << "the original is kept as it was";
    EXPECT_FALSE(std::ifstream(db_ + ".tmp").good()) << "no copy is left beside it";
    ToolRun check = Run("check " + db_);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(r.out.rfind("Repaired " + db_ + "; the original is kept as " + db_ + ".bak\n", 0), 0u) << r.out;
  }
  std::string dump_;
  std::vector<std::int32_t> pages_;
  // Holds -1 until SetUp reads the real root.
  std::int32_t indexRoot_ = -1;
};

TEST_F(RepairTest, ADamagedIndexPageAndADamagedRecordPageLoseOnlyThatPagesRecords) {
  // The page of record 150 is filled with one byte value; it must differ from the index root so
  // that two separate pages are damaged.
  const std::int32_t lost = pages_[150];
  const auto onLost = std::count(pages_.begin(), pages_.end(), lost);
  ASSERT_GT(onLost, 0);
  ASSERT_NE(lost, indexRoot_);
  // The index root's page type bytes are overwritten, leaving the records readable; only the
  // filled record page loses records.
  Patch(db_, hdbtest::PageTypeOffset(indexRoot_), std::string("\x0a\x00", 2));
  Patch(db_, hdbtest::PageOffset(lost), std::string(hdbtest::DefaultPageSize, '\x5a'));
  const std::string damaged = Slurp(db_);
  ASSERT_EQ(Run("check " + db_).exitCode, 1);

  ToolRun r = Run("repair " + db_);
  // Exit 1 because records were lost, with one line on stderr naming the backup.
  EXPECT_EQ(r.exitCode, 1) << "records were lost: " << r.out << r.err;
  EXPECT_TRUE(OneLineError(r)) << r.err;
  EXPECT_NE(r.err.find(db_ + ": repaired, but the records of 1 page could not be saved; the original is kept as " +
                       db_ + ".bak"),
            std::string::npos)
      << r.err;
  // The saved count is 300 less the records on the lost page, and the lost page is named.
  EXPECT_NE(r.out.find("  dsTable: " + std::to_string(300 - onLost) + " of 300 records saved; record page that "
                       "could not be read: " + std::to_string(lost) + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Damage found in the original:\n  Table 'dsTable': "), std::string::npos) << r.out;
  ExpectRepaired(r, damaged);
  // The plain dump keeps the sound dump's order with the lost page's lines left out.
  EXPECT_EQ(Run("dump " + db_ + " dsTable").out, DumpWithout(lost)) << "every record of the readable pages";
  // The index is compared sorted, since its order is not the natural one.
  EXPECT_EQ(SortedRecords(Run("dump " + db_ + " dsTable --index FGDAT").out), SortedRecords(DumpWithout(lost)))
      << "the index is built anew from the records";
}

TEST_F(RepairTest, FilesWhoseRecordsAreAllReadableKeepEveryRecord) {
  struct {
    const char* what;
    std::function<void(const std::string&)> damage;
  } cases[] = {
      {"an index page of another type",
       [&](const std::string& f) { Patch(f, hdbtest::PageTypeOffset(indexRoot_), std::string("\x0a\x00", 2)); }},
      {"a commit that was interrupted",
       [&](const std::string& f) {
         // The header's bytes are read from the start of the file, its state set to committing and
         // written back.
         hdb::THDBFileHeader header;
         const std::string bytes = Slurp(f).substr(0, header.Bytes().size());
         std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(header.Bytes().data()));
         header.SetDatabaseState(hdb::DatabaseStateCommitting);
         Patch(f, 0, std::string(reinterpret_cast<const char*>(header.Bytes().data()), header.Bytes().size()));
       }},
  };
  const std::string sound = Slurp(db_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(db_, sound);
    // A .bak left by the previous case would make repair refuse without --force.
    std::remove((db_ + ".bak").c_str());
    c.damage(db_);
    const std::string damaged = Slurp(db_);
    // Confirms the damage changed bytes, so the repair had something to do.
    ASSERT_NE(damaged, sound);
    ToolRun r = Run("repair " + db_);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // A repair that loses nothing writes nothing to stderr.
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("  dsTable: 300 records saved\n"), std::string::npos) << r.out;
    ExpectRepaired(r, damaged);
    EXPECT_EQ(Run("dump " + db_ + " dsTable").out, dump_);
    EXPECT_NE(Run("info " + db_).out.find("Needs repair: no\n"), std::string::npos);
  }
}

TEST_F(RepairTest, WhatCannotBeRepairedIsLeftAsItWas) {
  // A backup already there is not replaced unless asked.
  Write(db_ + ".bak", "an older backup");
  const std::string sound = Slurp(db_);
  ToolRun refused = Run("repair " + db_);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(OneLineError(refused)) << refused.err;
  EXPECT_NE(refused.err.find(db_ + ".bak exists; give --force to replace it"), std::string::npos) << refused.err;
  EXPECT_EQ(Slurp(db_), sound);
  EXPECT_EQ(Slurp(db_ + ".bak"), "an older backup");
  // With --force the older backup is replaced by the file as it stood before the repair.
  ToolRun forced = Run("repair --force " + db_);
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(Slurp(db_ + ".bak"), sound);
  // Removed so the cases below can check that a refused repair makes no .bak.
  std::remove((db_ + ".bak").c_str());

  struct {
    const char* what;
    std::string content;
    const char* says;
  } cases[] = {
      {"foreign", std::string("SQLite format 3") + std::string(5000, 'x'), "Invalid file format"},
      {"empty", "", "Invalid file format"},
      {"a damaged directory", sound.substr(0, hdbtest::PageTypeOffset(2)) + "\x09" + sound.substr(hdbtest::PageTypeOffset(2) + 1),
       "Invalid page type"},
  };
  // A file repair cannot read exits 2, stays as it was and gets no .bak or .tmp beside it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(db_, c.content);
    ToolRun r = Run("repair " + db_);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(OneLineError(r)) << r.err;
    EXPECT_NE(r.err.find(db_ + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(db_), c.content);
    EXPECT_FALSE(std::ifstream(db_ + ".bak").good());
    EXPECT_FALSE(std::ifstream(db_ + ".tmp").good());
  }
  ToolRun missing = Run("repair " + dir_.File("missing.hdb"));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_FALSE(std::ifstream(dir_.File("missing.hdb")).good()) << "repair makes no file";
}

TEST_F(RepairTest, AKilledRepairLeavesACompleteFileAndASecondOneFinishesIt) {
  const std::string original = Slurp(db_);
  const std::string backup = db_ + ".bak", copy = db_ + ".tmp";
  // Repair called in-process with salvage on; the report is not looked at.
  auto repair = [&](const std::string& file) {
    hdb::THDBRepairOptions options;
    options.Salvage = true;
    options.BackupName = file + ".bak";
    hdb::THDBRepairReport report;
    hdb::RepairDatabaseFile(file, options, report);
  };
  // The file operations of the whole repair (writes, flushes of the file and of its
  // folder, removals), counted on a twin of the file.
  int operations = 0;
  {
    // The count is taken on a twin so Data.hdb stays the original for the kills.
    const std::string twin = dir_.File("Twin.hdb");
    Write(twin, original);
    // A FaultPlan made with no point is used here only for its count, read by Seen.
    hdbtest::FaultPlan count;
    repair(twin);
    operations = count.Seen();
  }
  ASSERT_GT(operations, 12);
  // Every operation from the copy's last commit on, where the names change, and every
  // eighth one before, which all leave the original alone beside a partial copy.
  bool killedWithTwoNames = false, killedAfterTheRename = false;
  for (int at = 0; at <= operations; ++at) {
    // Runs each multiple of 8 and each of the last 13 operations; with 40 operations, at is 0, 8,
    // 16, 24 and 28 to 40.
    if (at % 8 != 0 && at < operations - 12) continue;
    // Each run starts from the original with no backup and no copy.
    Write(db_, original);
    std::remove(backup.c_str());
    std::remove(copy.c_str());
    // The repair in a process of its own, ended by SIGKILL before operation `at`.
    hdbtest::ForkedChild child([&](hdbtest::ForkedChild&) {
      // The plan lives in the child, so the kill ends only that process.
      hdbtest::FaultPlan plan(at, hdbtest::FaultPlan::KillBefore());
      repair(db_);
      return 0;
    });
    const int exitCode = child.Wait();
    // With no operation left to kill before, the child must end on its own with 0; this is the
    // last pass.
    if (at == operations) {
      EXPECT_EQ(exitCode, 0) << "the repair ends before a kill past its last operation";
      break;
    }
    // -1 is what Wait gives here for a child ended by the kill.
    ASSERT_EQ(exitCode, -1) << "operation " << at;
    SCOPED_TRACE("killed before operation " + std::to_string(at));

    ToolRun dump = Run("dump " + db_ + " dsTable");
    // After every kill the name holds a file that dumps exactly like the sound one.
    ASSERT_EQ(dump.exitCode, 0) << "a complete Data.hdb stands: " << dump.err;
    EXPECT_EQ(dump.out, dump_);
    std::error_code ec;
    // Both names on the same file means the kill fell between giving the original its backup name
    // and the copy taking the original's name.
    if (std::filesystem::exists(backup) && std::filesystem::equivalent(backup, db_, ec)) killedWithTwoNames = true;
    // No copy, a backup and changed bytes under the name mean the copy already took the name; the
    // test then checks the result instead of repairing again.
    if (!std::filesystem::exists(copy) && std::filesystem::exists(backup) && Slurp(db_) != original) {
      // The copy has taken the name; only the folder's flush was left.
      killedAfterTheRename = true;
      EXPECT_EQ(Slurp(backup), original);
      EXPECT_EQ(Run("check " + db_).exitCode, 0);
      continue;
    }
    ToolRun again = Run("repair " + db_);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    // The second repair must finish with .bak holding the original and no .tmp left.
    ExpectRepaired(again, original);
    EXPECT_EQ(Run("dump " + db_ + " dsTable").out, dump_);
  }
  // Both states must be met by some kill, or the loop did not reach the steps around the rename.
  EXPECT_TRUE(killedWithTwoNames) << "a kill met the original under both names";
  EXPECT_TRUE(killedAfterTheRename) << "a kill met the copy in place before the folder's flush";
}

// Once the copy has taken the original's name the repair is done: a failure after it
// (the folder's flush) is said beside the report, never as "nothing was changed".
TEST_F(RepairTest, AFailureAfterTheCopyTookTheNameLeavesTheRepairDoneAndSaysSo) {
  const std::string original = Slurp(db_);
  auto repair = [](const std::string& file, hdb::THDBRepairReport& report) {
    hdb::THDBRepairOptions options;
    options.Salvage = true;
    options.BackupName = file + ".bak";
    hdb::RepairDatabaseFile(file, options, report);
  };
  // The flushes of a whole repair, counted on a twin: the last is the folder's, after
  // the rename.
  int flushes = 0;
  {
    const std::string twin = dir_.File("Twin.hdb");
    Write(twin, original);
    // FaultAt with -1 and no fault only counts the twin's flushes.
    hdbtest::FileOpRecorder count({twin});
    count.FaultAt(-1, {}, hdb::platform::FileOp::Flush);
    hdb::THDBRepairReport report;
    repair(twin, report);
    flushes = count.Counted();
  }
  ASSERT_GT(flushes, 2);
  hdb::THDBRepairReport report;
  {
    hdbtest::FileOpRecorder fail({db_});
    // The last flush, after the rename, fails with EIO.
    fail.FaultAt(flushes - 1, hdbtest::FileOpRecorder::Fail(EIO), hdb::platform::FileOp::Flush);
    // The failure must not throw; the repair stands and the failure goes into the report.
    ASSERT_NO_THROW(repair(db_, report));
    // The failing flush is the last, so every flush was still tried.
    EXPECT_EQ(fail.Counted(), flushes);
  }
  // AfterPlace carries what went wrong after the copy took the name.
  EXPECT_NE(report.AfterPlace.find("cannot be flushed"), std::string::npos) << report.AfterPlace;
  EXPECT_EQ(Slurp(db_ + ".bak"), original);
  EXPECT_NE(Slurp(db_), original) << "the copy stands under the name";
  EXPECT_EQ(Run("check " + db_).exitCode, 0);
  EXPECT_EQ(Run("dump " + db_ + " dsTable").out, dump_);
}

TEST_F(RepairTest, AFileAnotherProcessHasOpenIsNotWrittenByAnyVerb) {
  const std::string before = Slurp(db_);
  {
    // This process holds the file as the program does (single-user); the tool is another.
    hdb::THDBLocalSession program;
    program.DatabaseName = "Program";
    program.DatabaseFileName = db_;
    program.SetConnected(true);
    const std::string csv = dir_.File("one.csv");
    Write(csv, Csv({{999, 2024, 5000, 1}}));
    // Each writing verb must exit 1, leave the bytes unchanged and make no .bak or .tmp.
    for (const std::string& verb : {"import " + db_ + " dsTable " + csv, "delete " + db_ + " dsTable \"--filter=MLG>0\"",
                                    "repair " + db_}) {
      SCOPED_TRACE(verb);
      ToolRun r = Run(verb);
      EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
      EXPECT_TRUE(OneLineError(r)) << r.err;
      EXPECT_NE(r.err.find("the file is in use by another process"), std::string::npos) << r.err;
      EXPECT_EQ(Slurp(db_), before);
      EXPECT_FALSE(std::filesystem::exists(db_ + ".bak"));
      EXPECT_FALSE(std::filesystem::exists(db_ + ".tmp"));
    }
    // Reading is fine.
    EXPECT_EQ(Run("dump " + db_ + " dsTable").out, dump_);
  }
  // The session's block has ended, so a repair now goes ahead.
  EXPECT_EQ(Run("repair " + db_).exitCode, 0) << "once the other process has closed the file";
}

}  // namespace
