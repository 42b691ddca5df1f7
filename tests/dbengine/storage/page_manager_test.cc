#include "dbengine/storage/page_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "dbengine/platform/system_services.h"
#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/free_space_check.h"
#include "dbengine/storage/hdb_exception.h"
#include "file_fault_plan.h"
#include "file_offsets.h"
#include "forked_child.h"
#include "storage_test_util.h"
#include "temp_dir.h"

namespace hdb {
namespace {

using hdbtest::CatchHDB;
using hdbtest::ReadFileBytes;

constexpr TSessionID S0 = 0;
constexpr TSessionID S1 = 1;

class PageManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { pm_.Create(path_, {}, 8, 4096); }

  // Adds a committed page of the given type whose data starts with text.
  std::int32_t AddCommitted(const char* text, std::uint16_t type = ptTableRecord) {
    THDBPinnedPage page(pm_, pm_.AddPage(S0, type));
    std::strcpy(hdbtest::PayloadText(page), text);
    const std::int32_t no = page->PageNo();
    page.Release();
    pm_.CommitPages(S0);
    return no;
  }
  std::string DataOf(THDBPage* page) const { return hdbtest::PayloadText(page); }
  std::string DiskPage(std::int32_t pageNo) const {
    return ReadFileBytes(path_).substr(hdbtest::PageOffset(pageNo), hdbtest::DefaultPageSize);
  }
  THDBFileHeader DiskHeader() const {
    THDBFileHeader h;
    std::memcpy(h.Bytes().data(), ReadFileBytes(path_).data(), 76);
    return h;
  }
  std::set<std::int32_t> CachedPages() const {
    std::set<std::int32_t> out;
    for (std::int32_t i = 0; i < pm_.SharedCache().Count(); ++i) out.insert(pm_.SharedCache().At(i)->PageNo());
    return out;
  }

  hdbtest::TempDir dir_;
  std::string path_ = dir_.File("Data.hdb");
  THDBDiskPageManager pm_;
};

TEST_F(PageManagerTest, CommitWithNothingChangedLeavesTheFileAlone) {
  AddCommitted("x");
  const std::string before = ReadFileBytes(path_);
  pm_.CommitPages(S1);  // a session never seen
  {
    THDBPinnedPage page(pm_, pm_.GetPage(S0, 2));  // read, not changed
  }
  pm_.CommitPages(S0);
  EXPECT_EQ(ReadFileBytes(path_), before);
}

TEST_F(PageManagerTest, CommitBracketsChangedPagesWithTheHeader) {
  const std::int32_t no = AddCommitted("first");
  const std::int32_t counter = DiskHeader().ChangeCounter();
  const std::int32_t version = le::Load<std::int32_t>(DiskPage(no).data(), 4);
  {
    THDBPinnedPage page(pm_, pm_.GetPage(S0, no, false, ptTableRecord));
    std::strcpy(hdbtest::PayloadText(page), "second");
    page.SetDirty();
  }
  EXPECT_EQ(DiskPage(no).substr(40, 5), "first");  // nothing written before the commit
  pm_.CommitPages(S0);
  EXPECT_EQ(DiskHeader().ChangeCounter(), counter + 1);
  EXPECT_EQ(DiskHeader().DatabaseState(), 2);
  EXPECT_EQ(le::Load<std::int32_t>(DiskPage(no).data(), 4), version + 1);
  EXPECT_EQ(DiskPage(no).substr(40, 6), "second");
}

TEST_F(PageManagerTest, PageVersionSkipsTheReservedValues) {
  // In memory, then on disk after the next write. 0x7FFFFFFF is what a page carries
  // that was read with the freed mark.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0x7FFFFFFB, 0x7FFFFFFC}, {0x7FFFFFFC, 0}, {0x7FFFFFFE, 0}, {0x7FFFFFFF, 0}};
  const std::int32_t no = AddCommitted("v");
  for (const auto& [before, after] : cases) {
    {
      THDBPinnedPage page(pm_, pm_.GetPage(S0, no));
      page->SetPageVersion(before);
      page.SetDirty();
    }
    pm_.CommitPages(S0);
    EXPECT_EQ(le::Load<std::int32_t>(DiskPage(no).data(), 4), after) << before;
  }
}

TEST_F(PageManagerTest, ChangedPageComesBackFromTheSessionsChanges) {
  const std::int32_t no = AddCommitted("old");
  THDBPage* changed = nullptr;
  {
    THDBPinnedPage page(pm_, pm_.GetPage(S0, no));
    std::strcpy(hdbtest::PayloadText(page), "new");
    page.SetDirty();
    changed = page.Get();
  }
  EXPECT_EQ(pm_.FindSession(S0)->ChangedPages.Find(no), changed);
  EXPECT_EQ(pm_.SharedCache().Find(no), nullptr);
  {
    THDBPinnedPage again(pm_, pm_.GetPage(S0, no));
    EXPECT_EQ(again.Get(), changed);
    EXPECT_EQ(DataOf(again.Get()), "new");
    // Another session still sees the committed content.
    THDBPinnedPage other(pm_, pm_.GetPage(S1, no));
    EXPECT_NE(other.Get(), changed);
    EXPECT_EQ(DataOf(other.Get()), "old");
  }
  pm_.RollbackPages(S0);
  THDBPinnedPage after(pm_, pm_.GetPage(S0, no));
  EXPECT_EQ(DataOf(after.Get()), "old");
}

// A transaction bigger than the spill limit: its changed pages beyond the limit wait
// in the spill file, and every read inside it, the commit and the rollback see them as
// if they had stayed in memory.
class SpillTest : public PageManagerTest {
 protected:
  void SetUp() override {
    PageManagerTest::SetUp();
    for (int i = 0; i < 12; ++i) committed_.push_back(AddCommitted(("old " + std::to_string(i)).c_str()));
    base_ = ReadFileBytes(path_);
  }

  static void SetText(THDBPage* page, const std::string& text) {
    std::memset(page->Buffer() + 40, 0, 64);
    std::memcpy(page->Buffer() + 40, text.data(), text.size());
  }
  // Each step of the transaction goes through `step`, which may run it again.
  using Step = std::function<void(const std::function<void()>&)>;
  // Changes eight committed pages, adds twelve, removes three (one of them changed), and
  // changes the first one again after it was read back, expecting (and recording) what
  // every page holds.
  void Transaction(THDBDiskPageManager& pm, const Step& step = [](const std::function<void()>& f) { f(); }) {
    auto change = [&](std::int32_t no, const std::string& text) {
      step([&] {
        THDBPinnedPage page(pm, pm.GetPage(S0, no));
        ASSERT_EQ(DataOf(page.Get()), expected_.count(no) ? expected_[no] : DataOf(page.Get()));
        SetText(page.Get(), text);
        page.SetDirty();
      });
      expected_[no] = text;
    };
    for (int i = 0; i < 12; ++i) expected_[committed_[static_cast<std::size_t>(i)]] = "old " + std::to_string(i);
    for (int i = 0; i < 8; ++i) change(committed_[static_cast<std::size_t>(i)], "changed " + std::to_string(i));
    for (int i = 0; i < 12; ++i) {
      step([&] {
        THDBPinnedPage page(pm, pm.AddPage(S0, ptTableRecord));
        SetText(page.Get(), "added " + std::to_string(i));
        expected_[page->PageNo()] = "added " + std::to_string(i);
      });
    }
    // One page removed was changed first (and spilled since, at a small limit).
    change(committed_[9], "changed, then removed");
    for (int i = 9; i < 12; ++i) {
      pm.RemovePage(S0, committed_[static_cast<std::size_t>(i)]);
      expected_.erase(committed_[static_cast<std::size_t>(i)]);
    }
    // The first page was spilled long ago: read back, changed, spilled again, read again.
    change(committed_[0], "changed twice");
    for (int i = 1; i < 8; ++i) change(committed_[static_cast<std::size_t>(i)], "changed again " + std::to_string(i));
    change(committed_[0], "changed three times");
    for (const auto& [no, text] : expected_) {
      step([&, no = no, text = text] {
        THDBPinnedPage page(pm, pm.GetPage(S0, no));
        EXPECT_EQ(DataOf(page.Get()), text) << "page " << no;
      });
    }
  }
  // The file's bytes without the pages' versions (an added page's is drawn at random).
  std::string WithoutVersions(std::string bytes) const {
    for (std::size_t at = 380 + 4; at + 4 <= bytes.size(); at += 4096) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4, '\0');
    return bytes;
  }
  // The file a transaction that never spilled commits.
  std::string CommittedInMemory() {
    pm_.Close();
    hdbtest::WriteFileBytes(path_, base_);
    THDBDiskPageManager pm;
    pm.SetSpillBytes(std::uint64_t{1} << 30);
    bool mu = false, ro = false;
    pm.Open(path_, {}, mu, false, ro);
    Transaction(pm);
    EXPECT_EQ(pm.SpilledPageCount(), 0);
    pm.CommitPages(S0);
    pm.Close();
    return WithoutVersions(ReadFileBytes(path_));
  }
  void ExpectCommitted(THDBDiskPageManager& pm) {
    for (const auto& [no, text] : expected_) {
      THDBPinnedPage page(pm, pm.GetPage(S0, no));
      EXPECT_EQ(DataOf(page.Get()), text) << "page " << no;
    }
    const auto problems = CheckFreeSpaceMaps(pm);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }

  std::vector<std::int32_t> committed_;
  std::map<std::int32_t, std::string> expected_;
  std::string base_;
};

TEST_F(SpillTest, SpilledTransactionCommitsTheFileOneKeptInMemoryCommits) {
  pm_.SetSpillBytes(1);
  ASSERT_EQ(pm_.SpillLimit(), 1);
  Transaction(pm_);
  EXPECT_GT(pm_.SpilledPageCount(), 10);
  EXPECT_LE(pm_.ResidentChangedPages(), 1);
  EXPECT_TRUE(THDBPageManager::IsSpilled(pm_.FindSession(S0)->ChangedPages.Find(committed_[9])));
  pm_.CommitPages(S0);
  EXPECT_EQ(pm_.SpilledPageCount(), 0);
  EXPECT_EQ(pm_.ResidentChangedPages(), 0);
  ExpectCommitted(pm_);
  const std::string spilled = WithoutVersions(ReadFileBytes(path_));
  const std::string expectedFile = CommittedInMemory();
  EXPECT_TRUE(spilled == expectedFile);
}

TEST_F(SpillTest, SpilledTransactionRolledBackLeavesTheOldStateAndNothingBehind) {
  pm_.SetSpillBytes(1);
  const std::int32_t lastUsed = pm_.FreeSpace()->LastUsedPageNo();
  Transaction(pm_);
  ASSERT_GT(pm_.SpilledPageCount(), 10);
  pm_.RollbackPages(S0);
  EXPECT_EQ(pm_.SpilledPageCount(), 0);
  EXPECT_EQ(pm_.ResidentChangedPages(), 0);
  EXPECT_EQ(pm_.FreeSpace()->LastUsedPageNo(), lastUsed);
  for (int i = 0; i < 12; ++i) {
    THDBPinnedPage page(pm_, pm_.GetPage(S0, committed_[static_cast<std::size_t>(i)]));
    EXPECT_EQ(DataOf(page.Get()), "old " + std::to_string(i));
  }
  const auto problems = CheckFreeSpaceMaps(pm_);
  EXPECT_TRUE(problems.empty()) << problems.front();
  pm_.Close();
  // Only the database file: the spill file never had a name.
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir_.Path())) names.push_back(item.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Data.hdb"});
}

// Another session of the process reads a page's committed bytes into the shared cache
// while the page waits in the spill file; once the spilled page is committed, that
// session reads the new bytes, and so does a change it commits on top of them.
TEST_F(SpillTest, SpilledCommitReplacesTheCachedOldCopy) {
  pm_.SetSpillBytes(1);
  const std::int32_t no = committed_[0];
  for (int i = 0; i < 4; ++i) {
    THDBPinnedPage page(pm_, pm_.GetPage(S0, committed_[static_cast<std::size_t>(i)]));
    SetText(page.Get(), "changed " + std::to_string(i));
    page.SetDirty();
  }
  ASSERT_TRUE(THDBPageManager::IsSpilled(pm_.FindSession(S0)->ChangedPages.Find(no)));
  {
    THDBPinnedPage other(pm_, pm_.GetPage(S1, no));
    EXPECT_EQ(DataOf(other.Get()), "old 0");
  }
  ASSERT_TRUE(CachedPages().count(no));
  pm_.CommitPages(S0);
  {
    THDBPinnedPage other(pm_, pm_.GetPage(S1, no));
    EXPECT_EQ(DataOf(other.Get()), "changed 0");
    SetText(other.Get(), "changed by the other");
    other.SetDirty();
  }
  pm_.CommitPages(S1);
  pm_.Close();
  EXPECT_EQ(DiskPage(no).substr(40, 20), "changed by the other");
}

// Two processes' views of the file in multi-user mode: while one holds a spilled
// transaction (pages changed and added), the other changes and adds pages and commits;
// then the first commits. Each reads the other's commit, and the file holds both.
TEST_F(SpillTest, SpilledCommitBesideAnotherWritersCommit) {
  pm_.Close();
  THDBDiskPageManager other;
  for (THDBDiskPageManager* pm : {&pm_, &other}) {
    bool mu = true, ro = false;
    pm->Open(path_, {}, mu, false, ro);
    ASSERT_TRUE(mu);
  }
  pm_.SetSpillBytes(1);
  auto set = [](THDBDiskPageManager& pm, std::int32_t no, const std::string& text) {
    THDBPinnedPage page(pm, pm.GetPage(S0, no));
    SetText(page.Get(), text);
    page.SetDirty();
  };
  auto add = [](THDBDiskPageManager& pm, const std::string& text) {
    THDBPinnedPage page(pm, pm.AddPage(S0, ptTableRecord));
    SetText(page.Get(), text);
    return page->PageNo();
  };
  std::map<std::int32_t, std::string> expected;
  for (int i = 0; i < 12; ++i) expected[committed_[static_cast<std::size_t>(i)]] = "old " + std::to_string(i);
  auto change = [&](THDBDiskPageManager& pm, int i, const std::string& text) {
    const std::int32_t no = committed_[static_cast<std::size_t>(i)];
    set(pm, no, expected[no] = text + " " + std::to_string(i));
  };
  for (int i = 0; i < 6; ++i) change(pm_, i, "big");
  for (int i = 0; i < 6; ++i) {
    const std::string text = "big added " + std::to_string(i);
    expected[add(pm_, text)] = text;
  }
  ASSERT_GT(pm_.SpilledPageCount(), 5);
  for (int i = 8; i < 12; ++i) change(other, i, "other");
  for (int i = 0; i < 3; ++i) {
    const std::string text = "other added " + std::to_string(i);
    expected[add(other, text)] = text;
  }
  other.CommitPages(S0);
  pm_.CommitPages(S0);
  EXPECT_EQ(pm_.SpilledPageCount(), 0);
  for (THDBDiskPageManager* pm : {&pm_, &other}) {
    for (const auto& [no, text] : expected) {
      THDBPinnedPage page(*pm, pm->GetPage(S0, no));
      EXPECT_EQ(DataOf(page.Get()), text) << "page " << no << (pm == &other ? " (other)" : "");
    }
  }
  other.Close();
  pm_.Close();
  bool mu = false, ro = false;
  pm_.Open(path_, {}, mu, false, ro);
  expected_ = expected;
  ExpectCommitted(pm_);
}

// Whichever spill write fails, the step that wanted room raises, the page it would have
// spilled stays in memory whole, and the transaction goes on to the same commit. (The
// other writes of the transaction, the allocations' marks in the maps, are not what
// this is about: a run where one of them fails is rolled back.)
TEST_F(SpillTest, FailedSpillWriteLosesNothing) {
  const std::string inMemory = CommittedInMemory();
  int spillFailures = 0;
  for (int k = 0;; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " fails");
    hdbtest::WriteFileBytes(path_, base_);
    expected_.clear();
    THDBDiskPageManager pm;
    pm.SetSpillBytes(1);
    bool mu = false, ro = false;
    pm.Open(path_, {}, mu, false, ro);
    int failure = 0;
    int seen = 0;
    {
      hdbtest::FaultPlan plan(k, hdbtest::FaultPlan::Fail(EIO));
      Transaction(pm, [&](const std::function<void()>& f) {
        const int code = hdbtest::NativeErrorOf(f);
        if (code == 0) return;
        EXPECT_EQ(failure, 0);
        failure = code;
        if (code == Errors::CannotWriteSpillFile.Code) f();
      });
      seen = plan.Seen();
    }
    if (k >= seen) break;
    if (failure != Errors::CannotWriteSpillFile.Code) {
      pm.RollbackPages(S0);
      continue;
    }
    ++spillFailures;
    pm.CommitPages(S0);
    ExpectCommitted(pm);
    pm.Close();
    EXPECT_TRUE(WithoutVersions(ReadFileBytes(path_)) == inMemory);
  }
  EXPECT_GT(spillFailures, 10);
}

// A spilled transaction's commit failing at each of its file operations in turn: the
// commit tried again (where the object still takes one) writes the file a commit kept
// in memory writes; otherwise the close and the next open find the old state or the
// new, never a mix.
TEST_F(SpillTest, FailedCommitOfSpilledPagesIsRetriedOrLeavesOldOrNew) {
  const std::string inMemory = CommittedInMemory();
  std::set<std::string> outcomes;
  for (int k = 0;; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + " fails");
    hdbtest::WriteFileBytes(path_, base_);
    std::remove((path_ + "-journal").c_str());
    expected_.clear();
    int seen = 0;
    int failure = 0;
    {
      THDBDiskPageManager pm;
      pm.SetSpillBytes(1);
      bool mu = false, ro = false;
      pm.Open(path_, {}, mu, false, ro);
      Transaction(pm);
      ASSERT_GT(pm.SpilledPageCount(), 10);
      {
        hdbtest::FaultPlan plan(k, hdbtest::FaultPlan::Fail(EIO));
        failure = hdbtest::NativeErrorOf([&] { pm.CommitPages(S0); });
        seen = plan.Seen();
      }
      if (failure != 0 && hdbtest::NativeErrorOf([&] { pm.CommitPages(S0); }) == 0) {
        outcomes.insert("retried");
        ExpectCommitted(pm);
        pm.Close();
        EXPECT_TRUE(WithoutVersions(ReadFileBytes(path_)) == inMemory);
        continue;
      }
      hdbtest::NativeErrorOf([&] { pm.Close(); });
    }
    if (k >= seen) break;
    THDBDiskPageManager pm;
    bool mu = false, ro = false;
    pm.Open(path_, {}, mu, false, ro);
    std::string first;
    {
      THDBPinnedPage page(pm, pm.GetPage(S0, committed_[0]));
      first = DataOf(page.Get());
    }
    if (first == "old 0") {
      outcomes.insert("old");
      for (int i = 0; i < 12; ++i) {
        THDBPinnedPage page(pm, pm.GetPage(S0, committed_[static_cast<std::size_t>(i)]));
        EXPECT_EQ(DataOf(page.Get()), "old " + std::to_string(i));
      }
      const auto problems = CheckFreeSpaceMaps(pm);
      EXPECT_TRUE(problems.empty()) << problems.front();
    } else {
      outcomes.insert("new");
      ExpectCommitted(pm);
    }
  }
  EXPECT_TRUE(outcomes.count("retried"));
  EXPECT_TRUE(outcomes.count("old"));
}

TEST_F(PageManagerTest, PinsBelongToOneSession) {
  const std::int32_t no = AddCommitted("p");
  THDBPinnedPage first(pm_, pm_.GetPage(S0, no));
  THDBPinnedPage second(pm_, pm_.GetPage(S0, no));
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(first->UseCount, 2);
  EXPECT_EQ(CatchHDB([&] { pm_.GetPage(S1, no); }).NativeError(), 20090);
  EXPECT_EQ(CatchHDB([&] { pm_.GetPage(-1, no); }).NativeError(), 20186);
  {
    // A pinned page of the committing session stops the commit.
    THDBPinnedPage added(pm_, pm_.AddPage(S0, ptTableRecord));
  }
  EXPECT_EQ(CatchHDB([&] { pm_.CommitPages(S0); }).NativeError(), 20152);
  first.Release();
  second.Release();
  pm_.CommitPages(S0);
  EXPECT_FALSE(pm_.HasPendingChanges(S0));
}

TEST_F(PageManagerTest, PinnedChangedPagesStopCommitAndRollback) {
  const std::int32_t no = AddCommitted("p");
  {
    THDBPinnedPage page(pm_, pm_.GetPage(S0, no));
    page.SetDirty();
  }
  THDBPinnedPage pinned(pm_, pm_.GetPage(S0, no));
  EXPECT_EQ(CatchHDB([&] { pm_.CommitPages(S0); }).NativeError(), 20086);
  EXPECT_EQ(CatchHDB([&] { pm_.RollbackPages(S0); }).NativeError(), 20088);
  EXPECT_EQ(CatchHDB([&] { pm_.CheckNoPendingChanges(); }).NativeError(), 20097);
  pinned.Release();
  pm_.RollbackPages(S0);
  pm_.CheckNoPendingChanges();
}

// A commit that its own checks refuse must not have started: no freed page, no page
// written, and no state byte left at 1 (which would ask for a repair at the next open).
TEST_F(PageManagerTest, RefusedCommitLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    int code;
    // Changes `changed`, removes `removed`, and returns the page left pinned.
    std::function<THDBPage*(std::int32_t changed, std::int32_t removed)> prepare;
  };
  auto change = [&](std::int32_t no) {
    THDBPinnedPage page(pm_, pm_.GetPage(S0, no));
    std::strcpy(hdbtest::PayloadText(page), "changed");
    page.SetDirty();
  };
  const Case cases[] = {
      {"a changed page still pinned", 20086,
       [&](std::int32_t changed, std::int32_t removed) {
         change(changed);
         pm_.RemovePage(S0, removed);
         return pm_.GetPage(S0, changed);
       }},
      {"the removed page itself still pinned", 20086,
       [&](std::int32_t changed, std::int32_t removed) {
         change(changed);
         change(removed);
         pm_.RemovePage(S0, removed);
         return pm_.GetPage(S0, removed);
       }},
      {"a cached page still pinned", 20152,
       [&](std::int32_t changed, std::int32_t removed) {
         const std::int32_t other = AddCommitted("other");
         change(changed);
         pm_.RemovePage(S0, removed);
         return pm_.GetPage(S0, other);
       }},
  };
  for (const Case& c : cases) {
    const std::int32_t changed = AddCommitted("before");
    const std::int32_t removed = AddCommitted("removed");
    THDBPage* pinned = c.prepare(changed, removed);
    const std::string before = ReadFileBytes(path_);
    EXPECT_EQ(CatchHDB([&] { pm_.CommitPages(S0); }).NativeError(), c.code) << c.what;
    EXPECT_TRUE(ReadFileBytes(path_) == before) << c.what;
    EXPECT_EQ(pm_.HeaderLockDepth(), 0) << c.what;
    // The session goes on: once the pin is gone the same commit succeeds.
    pm_.ReleasePage(pinned);
    pm_.CommitPages(S0);
    EXPECT_EQ(DiskHeader().DatabaseState(), 2) << c.what;
    EXPECT_EQ(DiskPage(changed).substr(40, 7), "changed") << c.what;
    EXPECT_EQ(le::Load<std::int32_t>(DiskPage(removed).data(), 4), 0x7FFFFFFF) << c.what;
  }
}

TEST_F(PageManagerTest, AddedPageRolledBackIsFreeAndUnwritten) {
  THDBPage* page = pm_.AddPage(S0, ptTableRecord);
  const std::int32_t no = page->PageNo();
  EXPECT_EQ(no, 2);
  std::memset(hdbtest::Payload(page), 0xAB, 100);
  pm_.ReleasePage(page);
  pm_.RollbackPages(S0);

  std::string disk = DiskPage(no);
  EXPECT_EQ(le::Load<std::int32_t>(disk.data(), 4), 0x7FFFFFFF);  // only the freed mark
  disk.replace(4, 4, 4, '\0');
  EXPECT_EQ(disk, std::string(hdbtest::DefaultPageSize, '\0'));
  EXPECT_EQ(pm_.FreeSpace()->LastUsedPageNo(), -1);

  THDBPinnedPage again(pm_, pm_.AddPage(S0, ptTableRecord));
  EXPECT_EQ(again->PageNo(), no);
}

TEST_F(PageManagerTest, RemovedPageIsFreedAtCommit) {
  const std::int32_t a = AddCommitted("a");
  const std::int32_t b = AddCommitted("b");
  pm_.RemovePage(S0, a);
  EXPECT_EQ(pm_.FreeSpace()->LastUsedPageNo(), b);
  pm_.CommitPages(S0);
  EXPECT_EQ(le::Load<std::int32_t>(DiskPage(a).data(), 4), 0x7FFFFFFF);
  THDBPinnedPage reused(pm_, pm_.AddPage(S0, ptTableRecord));
  EXPECT_EQ(reused->PageNo(), a);
  EXPECT_EQ(reused->PageType(), ptTableRecord);
}

TEST_F(PageManagerTest, TypeCheckOnGetPage) {
  const std::int32_t no = AddCommitted("i", ptTableIndex);
  pm_.Close();
  bool mu = false, ro = false;
  pm_.Open(path_, {}, mu, false, ro);
  auto e = CatchHDB([&] { pm_.GetPage(S0, no, false, ptTableRecord); });
  EXPECT_EQ(e.NativeError(), 20153);
  EXPECT_EQ(e.Message(), "Invalid page type. Possible data corruption. Expecting type 10, but found 12");
  { THDBPinnedPage any(pm_, pm_.GetPage(S0, no, false, AnyPageType)); }
  pm_.SuppressChecks = true;
  { THDBPinnedPage unchecked(pm_, pm_.GetPage(S0, no, false, ptTableRecord)); }
  EXPECT_EQ(CatchHDB([&] { pm_.GetPage(S0, 0); }).Message(), "Cannot delete PFS or EAM page. PageNo=0");
  EXPECT_EQ(CatchHDB([&] { pm_.RemovePage(S0, 1); }).NativeError(), 30434);
}

// A page number that cannot be read (a damaged chain's -1, for one) fails every time
// it is asked for, and leaves nothing behind in the cache.
TEST_F(PageManagerTest, UnreadablePageNumberLeavesNothingCached) {
  AddCommitted("x");
  const std::set<std::int32_t> before = CachedPages();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(CatchHDB([&] { pm_.GetPage(S0, -1, false, AnyPageType); }).NativeError(), 10471) << attempt;
    EXPECT_EQ(CachedPages(), before) << attempt;
  }
}

TEST_F(PageManagerTest, ReleaseEvictsExactlyTheLeastRecentlyUsedPage) {
  std::vector<std::int32_t> pages;
  for (int i = 0; i < 6; ++i) pages.push_back(AddCommitted("c"));  // pages 2..7
  pm_.Close();
  bool mu = false, ro = false;
  pm_.Open(path_, {}, mu, false, ro);
  pm_.SetCacheLimit(3);
  auto touch = [&](std::int32_t no) { THDBPinnedPage p(pm_, pm_.GetPage(S0, no)); };
  touch(2);
  touch(3);
  touch(4);
  EXPECT_EQ(CachedPages(), (std::set<std::int32_t>{2, 3, 4}));
  touch(5);
  EXPECT_EQ(CachedPages(), (std::set<std::int32_t>{3, 4, 5}));
  touch(3);
  touch(6);
  EXPECT_EQ(CachedPages(), (std::set<std::int32_t>{3, 5, 6}));
  {
    // A pinned least recently used page stops the eviction.
    THDBPinnedPage held(pm_, pm_.GetPage(S1, 5));
    touch(7);
    EXPECT_EQ(CachedPages(), (std::set<std::int32_t>{3, 5, 6, 7}));
  }
  // Its own release then evicts the oldest unpinned one.
  EXPECT_EQ(CachedPages(), (std::set<std::int32_t>{5, 6, 7}));
}

// The cache keeps an eighth of the available memory, at most 64 MB, in pages of the
// file's size; a limit in bytes set later replaces it, and 0 brings the default back.
TEST_F(PageManagerTest, CacheLimitIsAShareOfAvailableMemoryWithACap) {
  const std::uint64_t MB = 1 << 20;
  const struct {
    std::uint64_t available, bytes;
  } cases[] = {{0, 0}, {8 * MB, 1 * MB}, {100 * MB, 12 * MB + MB / 2}, {512 * MB, 64 * MB}, {64 * 1024 * MB, 64 * MB}};
  for (const auto& c : cases) EXPECT_EQ(THDBPageManager::DefaultCacheBytes(c.available), c.bytes) << c.available;

  const std::uint64_t byDefault = THDBPageManager::DefaultCacheBytes(platform::AvailablePhysicalMemory());
  EXPECT_GE(pm_.CacheLimit(), 1);
  EXPECT_LE(pm_.CacheLimit(), static_cast<std::int32_t>(THDBPageManager::MaxDefaultCacheBytes / pm_.PageSize()));
  EXPECT_NEAR(pm_.CacheLimit(), static_cast<double>(byDefault / pm_.PageSize()), 64.0 * MB / pm_.PageSize() / 8)
      << "the available memory moves a little between the two readings";
  pm_.SetCacheBytes(2 * MB);
  EXPECT_EQ(pm_.CacheLimit(), static_cast<std::int32_t>(2 * MB / pm_.PageSize()));
  pm_.SetCacheBytes(1);
  EXPECT_EQ(pm_.CacheLimit(), 1) << "never below one page";
  pm_.SetCacheLimit(3);
  EXPECT_EQ(pm_.CacheLimit(), 3);
}

// Kills itself as soon as the commit writes a table page: between the header writes.
class DyingPageManager : public THDBDiskPageManager {
 public:
  void WritePage(THDBPage* page) override {
    if (page->PageType() == ptTableRecord) ::_exit(7);
    THDBDiskPageManager::WritePage(page);
  }
};

TEST_F(PageManagerTest, ProcessKilledInsideCommitIsRolledBackAtOpen) {
  const std::int32_t no = AddCommitted("before");
  pm_.Close();
  hdbtest::ForkedChild child([&](hdbtest::ForkedChild&) {
    DyingPageManager pm;
    bool mu = false, ro = false;
    pm.Open(path_, {}, mu, false, ro);
    THDBPinnedPage page(pm, pm.GetPage(S0, no));
    std::strcpy(hdbtest::PayloadText(page), "after");
    page.SetDirty();
    page.Release();
    pm.CommitPages(S0);
    return 0;
  });
  ASSERT_EQ(child.Wait(), 7);
  // A reader that knows nothing of the journal finds the commit unfinished.
  EXPECT_EQ(DiskHeader().DatabaseState(), 1);
  THDBDiskPageManager pm;
  bool mu = false, ro = false;
  EXPECT_FALSE(pm.Open(path_, {}, mu, false, ro));
  EXPECT_EQ(pm.Header().DatabaseState(), 2);
  THDBPinnedPage page(pm, pm.GetPage(S0, no));
  EXPECT_EQ(DataOf(page.Get()), "before");
}

TEST_F(PageManagerTest, MultiUserCachedPagesAreRevalidated) {
  const std::int32_t no = AddCommitted("v1");
  pm_.Close();
  bool mu = true, ro = false;
  THDBDiskPageManager writer, reader;
  writer.Open(path_, {}, mu, false, ro);
  mu = true;
  reader.Open(path_, {}, mu, false, ro);
  ASSERT_TRUE(reader.MultiUser());
  auto read = [&](bool revalidate) {
    THDBPinnedPage p(reader, reader.GetPage(S0, no, revalidate));
    return DataOf(p.Get());
  };
  auto write = [&](const char* text) {
    {
      THDBPinnedPage p(writer, writer.GetPage(S0, no));
      std::strcpy(hdbtest::PayloadText(p), text);
      p.SetDirty();
    }
    writer.CommitPages(S0);
  };
  EXPECT_EQ(read(false), "v1");
  write("v2");
  EXPECT_EQ(read(false), "v1");  // the cache is used as it is
  EXPECT_EQ(read(true), "v2");   // no table version: the page's version on disk decides

  // With a table version captured and the page marked, the cached copy is current.
  auto& cache = reader.TablePagesCache();
  cache.TableLocked(S0, 77, false);
  cache.PushTable(S0, 77);
  cache.CaptureTableVersion(S0, 77, 5);
  EXPECT_EQ(read(true), "v2");
  write("v3");
  EXPECT_EQ(read(true), "v2");
  cache.CaptureTableVersion(S0, 77, 6);  // the table has changed since
  EXPECT_EQ(read(true), "v3");
  // The last unlock forgets the version.
  cache.TableUnlocked(S0, 77, false);
  EXPECT_FALSE(cache.CurrentVersion(S0).has_value());
}

}  // namespace
}  // namespace hdb
