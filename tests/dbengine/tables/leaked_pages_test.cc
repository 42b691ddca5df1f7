// Pages allocated by work that never became a commit: a process killed before its
// commit or half way through it, a commit that failed and was rolled back at once, and
// a power cut anywhere in the work. After the next read-write open the file holds the
// records of its last commit, every page it uses holds a written page, as many pages
// are used as that commit left, and the next work commits.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>

#include "dbengine/storage/free_space_check.h"
#include "dbengine/storage/free_space_mend.h"
#include "file_fault_plan.h"
#include "file_op_recorder.h"
#include "forked_child.h"
#include "table_data_test_support.h"

namespace hdb::test {
namespace {

using hdbtest::FaultPlan;

ServiceRecord Numbered(std::int64_t n) {
  ServiceRecord r;
  r.fg = "WBA" + std::to_string(2000000 + n % 11) + "0000000";
  r.fg.resize(17, '0');
  r.dat = 40000 + static_cast<std::int32_t>(n % 900);
  r.mlg = n;
  return r;
}

class LeakedPagesTest : public ::testing::Test {
 protected:
  hdbtest::TempDir dir_;
  std::string path_ = dir_.File("Data.hdb");
};

TEST_F(LeakedPagesTest, WorkThatNeverCommittedLeavesNoPageUsed) {
  struct Case {
    const char* name;
    // Runs in a child on the open file: 400 records inserted in one transaction, then
    // whatever ends the work.
    std::function<void(ServiceDatabase&)> end;
  };
  const Case cases[] = {
      {"killed before its commit", [](ServiceDatabase&) { ::kill(::getpid(), SIGKILL); }},
      {"killed after its commit's writes, before the flush that ends it",
       [](ServiceDatabase& db) {
         // The journal's flush comes first; the file's flush after every page write.
         int flushes = 0;
         platform::SetFileFaultHook([&](platform::FileOp op, std::size_t) {
           if (op == platform::FileOp::Flush && ++flushes == 2) return FaultPlan::KillBefore();
           return platform::FileFault{};
         });
         db.database().Commit(db.cursor.Session, true);
       }},
      {"allocations that fail with a full disk, then a close that cannot give them back",
       [](ServiceDatabase& db) {
         // From the second write on: the first allocation that writes sets its bit and
         // fails to write the rest.
         // The hook stays for the close, past this function: it owns its count.
         platform::SetFileFaultHook([writes = 0](platform::FileOp op, std::size_t) mutable {
           if (op == platform::FileOp::Write && ++writes >= 2) return FaultPlan::Fail(ENOSPC);
           return platform::FileFault{};
         });
         try {
           for (std::int64_t n = 500; n < 900; ++n) db.Insert(Numbered(n));
         } catch (const EHDBException&) {
         }
       }},
      {"a commit that failed and was rolled back at once",
       [](ServiceDatabase& db) {
         {
           // The first page write fails, and so does its retry.
           int writes = 0;
           platform::SetFileFaultHook([&](platform::FileOp op, std::size_t) {
             if (op == platform::FileOp::Write && ++writes >= 3 && writes <= 4) return FaultPlan::Fail(EIO);
             return platform::FileFault{};
           });
           try {
             db.database().Commit(db.cursor.Session, true);
           } catch (const EHDBException&) {
           }
           platform::SetFileFaultHook({});
         }
         db.database().Rollback(db.cursor.Session);
         db.session().inTransaction = false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t usedBefore = 0;
    {
      ServiceDatabase db(path_, true);
      db.session().inTransaction = true;
      for (std::int64_t n = 0; n < 30; ++n) db.Insert(Numbered(n));
      db.database().Commit(db.cursor.Session, false);
      db.session().inTransaction = false;
      usedBefore = UsedPages(db.pages());
    }
    hdbtest::ForkedChild child([&](hdbtest::ForkedChild&) {
      {
        ServiceDatabase db(path_, false);
        db.session().inTransaction = true;
        for (std::int64_t n = 100; n < 500; ++n) db.Insert(Numbered(n));
        c.end(db);
      }
      ::_exit(0);
      return 0;
    });
    child.Wait();
    ServiceDatabase db(path_, false);
    EXPECT_EQ(db.table().RecordCount(), 30);
    EXPECT_EQ(FindUnwrittenUsedPages(db.pages()), std::vector<std::int32_t>{});
    EXPECT_EQ(UsedPages(db.pages()), usedBefore);
    const auto problems = CheckFreeSpaceMaps(db.pages());
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(db.table().CheckTable(db.cursor.Session).empty());
    // The pages are taken again by the next work.
    db.session().inTransaction = true;
    for (std::int64_t n = 1000; n < 1400; ++n) db.Insert(Numbered(n));
    db.database().Commit(db.cursor.Session, false);
    db.session().inTransaction = false;
    EXPECT_EQ(db.table().RecordCount(), 430);
  }
}

// The work allocates pages in place (map pages, header, the file's length) long before
// its commit, with no flush in between; a power cut keeps any subset of those writes.
TEST_F(LeakedPagesTest, PowerCutAtAnyOperationLeavesAFileTheNextWorkCommits) {
  std::int32_t usedBefore = 0;
  {
    ServiceDatabase db(path_, true);
    db.session().inTransaction = true;
    for (std::int64_t n = 0; n < 30; ++n) db.Insert(Numbered(n));
    db.database().Commit(db.cursor.Session, false);
    usedBefore = UsedPages(db.pages());
  }
  const std::string journal = path_ + "-journal";
  std::vector<hdbtest::RecordedOp> ops;
  std::map<std::string, std::optional<hdbtest::Bytes>> initial;
  std::vector<std::string> files;
  {
    ServiceDatabase db(path_, false);
    hdbtest::FileOpRecorder record({path_, journal});
    db.session().inTransaction = true;
    // Enough records to grow the file more than once.
    for (std::int64_t n = 100; n < 800; ++n) db.Insert(Numbered(n));
    db.database().Commit(db.cursor.Session, true);
    ops = record.Ops();
    initial = record.Initial();
    files = record.Files();
  }
  ASSERT_GT(ops.size(), 20u);

  std::size_t cuts = 0;
  for (std::size_t at = 0; at <= ops.size(); ++at) {
    for (hdbtest::TCutMode mode : {hdbtest::TCutMode::LastFlush, hdbtest::TCutMode::Subset,
                                   hdbtest::TCutMode::SubsetTorn}) {
      SCOPED_TRACE("cut at " + std::to_string(at) + " of " + std::to_string(ops.size()) + ", mode " +
                   std::to_string(static_cast<int>(mode)));
      hdbtest::PowerCutImage(files, initial, ops, at, mode, static_cast<std::uint32_t>(at * 7 + 1)).WriteTo();
      ++cuts;
      ServiceDatabase db(path_, false);
      ASSERT_FALSE(db.session().needsRepair);
      const std::int64_t count = db.table().RecordCount();
      ASSERT_TRUE(count == 30 || count == 730) << count;
      if (count == 30) {
        EXPECT_EQ(FindUnwrittenUsedPages(db.pages()), std::vector<std::int32_t>{});
        EXPECT_EQ(UsedPages(db.pages()), usedBefore);
      }
      const auto problems = CheckFreeSpaceMaps(db.pages());
      ASSERT_TRUE(problems.empty()) << problems.front();
      db.session().inTransaction = true;
      for (std::int64_t n = 2000; n < 2300; ++n) db.Insert(Numbered(n));
      db.database().Commit(db.cursor.Session, false);
      db.session().inTransaction = false;
      ASSERT_EQ(db.table().RecordCount(), count + 300);
      ASSERT_TRUE(db.table().CheckTable(db.cursor.Session).empty());
    }
  }
  EXPECT_GT(cuts, 60u);
}

}  // namespace
}  // namespace hdb::test
