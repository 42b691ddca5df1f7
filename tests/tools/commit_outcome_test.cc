// What import answers when the disk fails under its commit: a failed flush fails the
// command and the next open finds the old records; where the outcome cannot be known
// (the commit's writes are flushed, its journal neither made invalid nor written
// again) the answer says so instead of claiming that nothing was imported.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/platform/posix_file.h"
#include "file_fault_plan.h"
#include "forked_child.h"
#include "tool_run.h"
#include "tools/hdbtool/tool_commands.h"
#include "tools/hdbtool/tool_errors.h"
#include "tools/hdbtool/verb_table.h"

namespace {

namespace pf = hdb::platform;
using hdbtest::FaultPlan;
using hdbtest::Slurp;
using hdbtest::Write;

constexpr char Header[] = "FG,DAT,MLG,THND,NHND,SSTAT\n";
constexpr char First[] = "WBAPH71090A123456,2020-01-05,12000,1,4711001,16513\n";
constexpr char Second[] = "WBAPH71090A123456,2021-02-06,24000,1,4711001,16513\n";

// While it lives, every database opened has a spill limit of one page.
class SpillLimitOfOnePage {
 public:
  explicit SpillLimitOfOnePage(bool on) : on_(on) {
    if (on_) ::setenv("HALVARIN_SPILL_BYTES", "1", 1);
  }
  ~SpillLimitOfOnePage() {
    if (on_) ::unsetenv("HALVARIN_SPILL_BYTES");
  }
  SpillLimitOfOnePage(const SpillLimitOfOnePage&) = delete;
  SpillLimitOfOnePage& operator=(const SpillLimitOfOnePage&) = delete;

 private:
  bool on_;
};

class CommitOutcomeTest : public hdbtest::ToolTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Run("create-store " + db_).exitCode, 0);
    Write(dir_.File("first.csv"), std::string(Header) + First);
    ASSERT_EQ(Run("import " + db_ + " dsTable " + dir_.File("first.csv")).exitCode, 0);
    Write(csv_, std::string(Header) + Second);
    store_ = Slurp(db_);
  }

  // The import of the second record, run in this process under the fault plan; the
  // refusal's text, empty when it succeeded.
  std::string Import(int at, pf::FileFault fault, bool from, std::vector<pf::FileOp>* ops = nullptr) {
    Write(db_, store_);
    pf::RemoveFile(db_ + "-journal");
    const hdbtool::TParsedArgs args = hdbtool::ParseArguments(*hdbtool::FindVerb("import"), {db_, "dsTable", csv_});
    std::istringstream in;
    std::ostringstream out;
    hdbtool::TToolStreams streams{in, out};
    FaultPlan plan(at, fault, from);
    std::string refusal;
    try {
      hdbtool::RunImport(args, streams);
    } catch (const hdbtool::TRefused& e) {
      refusal = e.Text.empty() ? "(empty)" : e.Text;
    } catch (const hdbtool::TUnreadable& e) {
      refusal = e.Text.empty() ? "(empty)" : e.Text;
    } catch (const std::exception& e) {
      refusal = std::string("unexpected: ") + e.what();
    }
    if (ops) *ops = plan.Ops();
    return refusal;
  }
  // The records the next open finds.
  std::string Dump() { return Run("dump " + db_ + " dsTable").out; }

  std::string csv_ = dir_.File("second.csv");
  std::string store_;
};

TEST_F(CommitOutcomeTest, TheAnswerIsTrueWhenTheDiskFailsAtTheCommitsEnd) {
  std::vector<pf::FileOp> ops;
  ASSERT_EQ(Import(-1, {}, false, &ops), "");
  const std::string withSecond = Dump();
  ASSERT_NE(withSecond.find("2021-02-06"), std::string::npos);
  // The commit ends with the file's flush, the journal's invalidation and its flush.
  int flush = -1;
  for (std::size_t i = 0; i + 2 < ops.size(); ++i)
    if (ops[i] == pf::FileOp::Flush && ops[i + 1] == pf::FileOp::Write && ops[i + 2] == pf::FileOp::Flush)
      flush = static_cast<int>(i);
  ASSERT_GE(flush, 0);

  struct Case {
    const char* name;
    int at;
    pf::FileFault fault;
    bool from;
    bool known;  // the answer says the import failed, and the next open agrees
  };
  const Case cases[] = {
      {"the file's flush fails once", flush, FaultPlan::Fail(EIO), false, true},
      {"the journal's invalidation fails once", flush + 1, FaultPlan::Fail(EIO), false, true},
      {"the invalidation is written, its flush and all after it fail", flush + 2, FaultPlan::Fail(EIO), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = Import(c.at, c.fault, c.from);
    ASSERT_FALSE(refusal.empty());
    if (c.known) {
      EXPECT_NE(refusal.find("could not be committed"), std::string::npos) << refusal;
      const std::string dump = Dump();
      EXPECT_NE(dump.find("2020-01-05"), std::string::npos) << dump;
      EXPECT_EQ(dump.find("2021-02-06"), std::string::npos) << dump;
    } else {
      EXPECT_NE(refusal.find("whether the records were imported is unknown"), std::string::npos) << refusal;
      EXPECT_EQ(refusal.find("nothing was imported"), std::string::npos) << refusal;
      EXPECT_EQ(refusal.find("could not be committed:"), std::string::npos) << refusal;
    }
    EXPECT_EQ(Run("check " + db_).exitCode, 0);
  }
}

// Whatever single operation of the import fails, or every one from some operation on:
// when the answer is sure, the next open agrees with it (the records are there exactly
// when the import said it imported them), and the file is sound. Also with a spill
// limit of one page: a failed spill write refuses the import and keeps the old records.
TEST_F(CommitOutcomeTest, TheAnswerAgreesWithTheNextOpenWhereverTheDiskFails) {
  for (bool spill : {false, true}) {
    SCOPED_TRACE(spill ? "spilling" : "in memory");
    const SpillLimitOfOnePage limit(spill);
    std::vector<pf::FileOp> ops;
    ASSERT_EQ(Import(-1, {}, false, &ops), "");
    for (int k = 0; k < static_cast<int>(ops.size()); ++k) {
      for (bool from : {false, true}) {
        SCOPED_TRACE("operation " + std::to_string(k) + (from ? " and every one after it" : " alone") + " fails");
        const std::string refusal = Import(k, FaultPlan::Fail(EIO), from);
        if (refusal.find("is unknown") != std::string::npos) continue;
        const std::string dump = Dump();
        EXPECT_NE(dump.find("2020-01-05"), std::string::npos) << dump;
        EXPECT_EQ(refusal.empty(), dump.find("2021-02-06") != std::string::npos) << refusal;
        EXPECT_EQ(Run("check " + db_).exitCode, 0);
      }
    }
  }
}

// An import killed in the middle of its commit, or after its last header write before
// its flush: check, run before any writer, finds a sound file, and dump the old records,
// never the interrupted commit's.
TEST_F(CommitOutcomeTest, CheckAndDumpRightAfterAKilledImportFindTheOldRecords) {
  std::vector<pf::FileOp> ops;
  ASSERT_EQ(Import(-1, {}, false, &ops), "");
  int flush = -1;
  for (std::size_t i = 0; i + 2 < ops.size(); ++i)
    if (ops[i] == pf::FileOp::Flush && ops[i + 1] == pf::FileOp::Write && ops[i + 2] == pf::FileOp::Flush)
      flush = static_cast<int>(i);
  // The journal's write and flushes (its folder's too, the journal being new).
  int journal = -1;
  for (int i = 0; i + 2 < flush; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (ops[at] == pf::FileOp::Write && ops[at + 1] == pf::FileOp::Flush && ops[at + 2] == pf::FileOp::Flush)
      journal = i;
  }
  ASSERT_GE(journal, 0);
  ASSERT_LT(journal + 3, flush);
  struct Case {
    const char* name;
    int at;
    pf::FileFault fault;
  };
  const Case cases[] = {
      {"killed after the header marks the commit", journal + 3, FaultPlan::KillAfter()},
      {"killed after the last header write, before the flush", flush, FaultPlan::KillBefore()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      hdbtest::ForkedChild child([&](hdbtest::ForkedChild&) {
        Import(c.at, c.fault, false);
        return 0;
      });
      ASSERT_EQ(child.Wait(), -1);  // killed
    }
    const hdbtest::ToolRun check = Run("check " + db_);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const std::string dump = Dump();
    EXPECT_NE(dump.find("2020-01-05"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("2021-02-06"), std::string::npos) << dump;
  }
}

// A kill at any file operation of an import, before it, after it or half way through a
// write: check, run before any writer, finds a sound file (an open that can write rolls
// an interrupted commit back first), and the records are the old ones or the new ones.
// Also with a spill limit of one page, so that the import's changed pages go through
// the spill file, and its writes are among the operations killed.
TEST_F(CommitOutcomeTest, CheckRightAfterAKillAtAnyOperationFindsASoundFile) {
  std::size_t inMemoryOps = 0;
  for (bool spill : {false, true}) {
    SCOPED_TRACE(spill ? "spilling" : "in memory");
    const SpillLimitOfOnePage limit(spill);
    std::vector<pf::FileOp> ops;
    Write(db_, store_);
    const std::string oldRecords = Dump();
    ASSERT_EQ(Import(-1, {}, false, &ops), "");
    const std::string newRecords = Dump();
    ASSERT_NE(oldRecords, newRecords);
    ASSERT_GT(ops.size(), 8u);
    if (spill) {
      EXPECT_GT(ops.size(), inMemoryOps);  // the spill writes
    } else {
      inMemoryOps = ops.size();
    }
    const pf::FileFault faults[] = {FaultPlan::KillBefore(), FaultPlan::KillAfter(), {100, true, 0}};
    for (int at = 0; at < static_cast<int>(ops.size()); ++at) {
      for (const pf::FileFault& fault : faults) {
        if (fault.Bytes == 100 && ops[static_cast<std::size_t>(at)] != pf::FileOp::Write) continue;
        SCOPED_TRACE("operation " + std::to_string(at) + (fault.Bytes == 0 ? ", before" : fault.Bytes == 100 ? ", half way" : ", after"));
        {
          hdbtest::ForkedChild child([&](hdbtest::ForkedChild&) {
            Import(at, fault, false);
            return 0;
          });
          ASSERT_EQ(child.Wait(), -1);  // killed
        }
        const hdbtest::ToolRun check = Run("check " + db_);
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        const std::string dump = Dump();
        EXPECT_TRUE(dump == oldRecords || dump == newRecords) << dump;
      }
    }
  }
}

}  // namespace
