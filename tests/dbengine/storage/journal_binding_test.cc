// A journal left by a commit that did not finish, as later opens meet it: bound to the
// file and state it belongs to, honoured by opens that only read, kept when other
// processes may have read its commit, never written over before the file is flushed;
// and the error state a failed flush leaves the database object in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/platform/posix_file.h"
#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/engine_crc.h"
#include "dbengine/storage/free_space_check.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/page_header.h"
#include "dbengine/storage/rollback_journal.h"
#include "file_fault_plan.h"
#include "file_offsets.h"
#include "forked_child.h"
#include "storage_test_util.h"
#include "temp_dir.h"

namespace hdb {
namespace {

namespace pf = platform;
using hdbtest::FaultPlan;
using hdbtest::ReadFileBytes;
using hdbtest::WriteFileBytes;

constexpr TSessionID S0 = 0;

class JournalBindingTest : public ::testing::Test {
 protected:
  // Five pages holding "old".
  void SetUp() override {
    THDBDiskPageManager pm;
    pm.Create(path_, {}, 8, 4096);
    for (int i = 0; i < 5; ++i) {
      THDBPinnedPage page(pm, pm.AddPage(S0, ptTableRecord));
      std::strcpy(Text(page.Get()), "old");
      pages_.push_back(page->PageNo());
    }
    pm.CommitPages(S0);
    pm.Close();
    base_ = ReadFileBytes(path_);
  }

  static char* Text(THDBPage* page) { return hdbtest::PayloadText(page); }
  void Open(THDBDiskPageManager& pm, bool multiUser = false, bool readOnly = false) {
    bool mu = multiUser, ro = readOnly;
    pm.Open(path_, {}, mu, false, ro);
  }
  static void SetText(THDBDiskPageManager& pm, std::int32_t no, const char* text) {
    THDBPinnedPage page(pm, pm.GetPage(S0, no));
    std::strcpy(Text(page.Get()), text);
    page.SetDirty();
  }
  // Read as a session does that checks its copy against the file.
  static std::string TextOf(THDBDiskPageManager& pm, std::int32_t no) {
    THDBPinnedPage page(pm, pm.GetPage(S0, no, true));
    return Text(page.Get());
  }
  // The commit under test: the first three pages become `text`.
  void Change(THDBDiskPageManager& pm, const char* text) {
    for (int i = 0; i < 3; ++i) SetText(pm, pages_[static_cast<std::size_t>(i)], text);
  }
  THDBFileHeader HeaderOnDisk() const {
    THDBFileHeader header;
    std::memcpy(header.Bytes().data(), ReadFileBytes(path_).data(), FileHeaderLayout::Size);
    return header;
  }

  // The file operations of the commit from the file as SetUp left it (no journal
  // beside it yet), counted in a process of its own.
  int CommitOps(bool multiUser) {
    WriteFileBytes(path_, base_);
    pf::RemoveFile(journal_);
    hdbtest::ForkedChild child([&](hdbtest::ForkedChild& self) {
      THDBDiskPageManager pm;
      Open(pm, multiUser);
      Change(pm, "new");
      FaultPlan plan(-1, {});
      pm.CommitPages(S0);
      hdbtest::SendInt(self, plan.Seen());
      ::_exit(0);
      return 0;
    });
    const int seen = hdbtest::ReceiveInt(child);
    child.Wait();
    WriteFileBytes(path_, base_);
    pf::RemoveFile(journal_);
    return seen;
  }
  // A process that makes the commit and is killed at operation `at`.
  void KilledCommit(int at, pf::FileFault fault, bool multiUser = false, const char* earlier = nullptr) {
    hdbtest::ForkedChild child([&](hdbtest::ForkedChild&) {
      THDBDiskPageManager pm;
      Open(pm, multiUser);
      if (earlier) {
        Change(pm, earlier);
        pm.CommitPages(S0);
      }
      Change(pm, "new");
      FaultPlan plan(at, fault);
      pm.CommitPages(S0);
      return 0;
    });
    ASSERT_EQ(child.Wait(), -1);  // killed
    ASSERT_EQ(pm_Inspect(), THDBRollbackJournal::TFound::Complete);
  }
  THDBRollbackJournal::TFound pm_Inspect() {
    THDBDatabaseFile file;
    file.OpenFile(path_, THDBDatabaseFile::AccessRead, THDBDatabaseFile::ShareReadWrite);
    THDBRollbackJournal journal(file);
    return journal.Inspect();
  }

  hdbtest::TempDir dir_;
  std::string path_ = dir_.File("Data.hdb");
  std::string journal_ = path_ + "-journal";
  std::vector<std::int32_t> pages_;
  std::string base_;
};

// Operations of a commit from the end: the final header write, the file's flush, the
// journal's invalidation and its flush.
constexpr int FromEndFinalHeader = 4;
constexpr int FromEndFileFlush = 3;
constexpr int FromEndInvalidation = 2;
// From the start: the journal's write, its flush, its folder's flush (a new journal),
// the header's state 1, the first page.
constexpr int JournalFlush = 1;
constexpr int FirstPageWrite = 4;

// A commit killed after its journal was written; then a backup, or a store that only
// looks like the file (same header, other records), is put in the file's place. The
// journal is not rolled into it: it is set aside, and the file stays byte for byte.
TEST_F(JournalBindingTest, AJournalIsNotRolledIntoAnotherFilePutInItsPlace) {
  const int ops = CommitOps(false);
  struct Case {
    const char* name;
    int at;
    bool backup;  // the file as SetUp left it; else the killed file with other records
  };
  const Case cases[] = {
      {"a backup, commit killed half way", FirstPageWrite, true},
      {"a backup, commit killed before its flush", ops - FromEndFileFlush, true},
      {"a look-alike, commit killed before its flush", ops - FromEndFileFlush, false},
      {"a look-alike, commit killed half way", FirstPageWrite, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path_, base_);
    pf::RemoveFile(journal_);
    pf::RemoveFile(journal_ + ".stale");
    // The backup is older than the state the journal belongs to.
    KilledCommit(c.at, FaultPlan::KillBefore(), false, c.backup ? "mid" : nullptr);
    std::string other = c.backup ? base_ : ReadFileBytes(path_);
    if (!c.backup) {
      // Same header, same page versions; other record bytes where the commit wrote.
      for (std::size_t at = other.find("new"); at != std::string::npos; at = other.find("new", at + 1))
        other.replace(at, 3, "NEW");
      for (std::size_t at = other.find("old"); at != std::string::npos; at = other.find("old", at + 1))
        other.replace(at, 3, "OLD");
      THDBFileHeader header;
      std::memcpy(header.Bytes().data(), other.data(), FileHeaderLayout::Size);
      header.SetDatabaseState(DatabaseStateConsistent);
      other.replace(0, FileHeaderLayout::Size, reinterpret_cast<const char*>(header.Bytes().data()),
                    FileHeaderLayout::Size);
    }
    WriteFileBytes(path_, other);
    {
      THDBDiskPageManager pm;
      Open(pm);
      EXPECT_TRUE(pm.LastRecovery().SetAside);
      pm.Close();
    }
    EXPECT_TRUE(ReadFileBytes(path_) == other);
    EXPECT_FALSE(pf::FileExists(journal_));
    EXPECT_TRUE(pf::FileExists(journal_ + ".stale"));
  }
}

// A journal written before journals recorded the new bytes (version 1) is still rolled
// back into its own file, and set aside beside a backup (its header tells).
TEST_F(JournalBindingTest, AnOlderJournalIsStillReadAndBoundByTheHeader) {
  // The version 2 journal of a commit killed half way, made a version 1 journal: the
  // images before the commit only, its checksums drawn again.
  auto killedWithOldJournal = [&](const char* earlier) {
    KilledCommit(FirstPageWrite, FaultPlan::KillAfter(), false, earlier);
    std::string journal = ReadFileBytes(journal_);
    auto* bytes = reinterpret_cast<std::uint8_t*>(journal.data());
    std::size_t end = JournalLayout::Size;
    for (std::int32_t i = 0; i < JournalLayout::ImageCount::Get(bytes); ++i)
      end += JournalImageLayout::Size + JournalImageLayout::Count::Get(bytes + end);
    ASSERT_LT(end, journal.size());  // the new bytes followed
    journal.resize(end);
    bytes = reinterpret_cast<std::uint8_t*>(journal.data());
    const std::uint32_t nonce = JournalLayout::Nonce::Get(bytes);
    JournalLayout::Version::Set(bytes, 1);
    JournalLayout::ContentSize::Set(bytes, static_cast<std::int64_t>(end - JournalLayout::Size));
    JournalLayout::ContentCRC::Set(bytes, EngineCRC(bytes + JournalLayout::Size, end - JournalLayout::Size, nonce));
    JournalLayout::HeaderCRC::Set(bytes, EngineCRC(bytes, JournalLayout::HeaderCRC::offset, nonce));
    WriteFileBytes(journal_, journal);
  };
  killedWithOldJournal(nullptr);
  {
    THDBDiskPageManager pm;
    Open(pm);
    EXPECT_TRUE(pm.LastRecovery().RolledBack);
    for (std::int32_t no : pages_) EXPECT_EQ(TextOf(pm, no), "old") << no;
    pm.Close();
  }
  WriteFileBytes(path_, base_);
  pf::RemoveFile(journal_);
  killedWithOldJournal("mid");
  WriteFileBytes(path_, base_);  // a backup older than the journal's state
  {
    THDBDiskPageManager pm;
    Open(pm);
    EXPECT_TRUE(pm.LastRecovery().SetAside);
    pm.Close();
  }
  EXPECT_TRUE(ReadFileBytes(path_) == base_);
}

// A flush that fails fails its commit, and from then on the object refuses every read
// and write (GetPage and ReadPageRange too) until it is opened again; that open rolls
// the commit back. A rollback that fails itself leaves the same state.
TEST_F(JournalBindingTest, AFailedFlushOrRollbackLeavesTheObjectRefusingUntilReopened) {
  const int ops = CommitOps(false);
  struct Case {
    const char* name;
    int at;
    pf::FileFault fault;
    bool from;
  };
  const Case cases[] = {
      {"the file's flush fails once", ops - FromEndFileFlush, FaultPlan::Fail(EIO), false},
      {"the journal's flush fails once", JournalFlush, FaultPlan::Fail(EIO), false},
      {"the disk is full from the first write in place on", FirstPageWrite - 1, FaultPlan::Fail(ENOSPC), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path_, base_);
    pf::RemoveFile(journal_);
    THDBDiskPageManager pm;
    Open(pm);
    Change(pm, "new");
    {
      FaultPlan plan(c.at, c.fault, c.from);
      EXPECT_THROW(pm.CommitPages(S0), EHDBException);
    }
    EXPECT_TRUE(pm.Failed());
    const int refused = Errors::DatabaseFailed.Code;
    std::uint8_t bytes[16];
    EXPECT_EQ(hdbtest::NativeErrorOf([&] { pm.GetPage(S0, pages_[4], true); }), refused);
    EXPECT_EQ(hdbtest::NativeErrorOf([&] { pm.ReadPageRange(bytes, pages_[4], sizeof bytes, 0); }), refused);
    EXPECT_EQ(hdbtest::NativeErrorOf([&] { pm.WritePageRange(bytes, pages_[4], sizeof bytes, 0); }), refused);
    EXPECT_EQ(hdbtest::NativeErrorOf([&] { pm.CommitPages(S0); }), refused);
    EXPECT_EQ(hdbtest::NativeErrorOf([&] { pm.AddPage(S0, ptTableRecord); }), refused);
    EXPECT_EQ(hdbtest::NativeErrorOf([&] { pm.GetPageCount(); }), refused);
    try {
      pm.Close();
    } catch (const EHDBException&) {
      // 20097: the session's changes were dropped.
    }
    THDBDiskPageManager reopened;
    Open(reopened);
    EXPECT_FALSE(reopened.Failed());
    for (std::int32_t no : pages_) EXPECT_EQ(TextOf(reopened, no), "old") << no;
    EXPECT_EQ(reopened.Header().DatabaseState(), DatabaseStateConsistent);
    reopened.Close();
  }
}

// A commit fails after its final header write (the file's flush fails, or the journal's
// invalidation) and its object stays open in the error state. An open meanwhile finds
// no other process that may have read the commit and rolls it back, as the failure
// said. A reader open all along may have read it, and opens beside it keep it: the
// commit says that its outcome is unknown.
TEST_F(JournalBindingTest, ACommitFailedAfterItsFinalHeaderWriteSaysWhatTheNextOpenFinds) {
  const int ops = CommitOps(true);
  for (int at : {ops - FromEndFileFlush, ops - FromEndInvalidation}) {
    for (bool readerOpen : {false, true}) {
      SCOPED_TRACE("operation " + std::to_string(at) + " fails" + (readerOpen ? ", a reader open" : ""));
      WriteFileBytes(path_, base_);
      pf::RemoveFile(journal_);
      std::unique_ptr<hdbtest::ForkedChild> reader;
      if (readerOpen) {
        reader = std::make_unique<hdbtest::ForkedChild>([&](hdbtest::ForkedChild& self) {
          THDBDiskPageManager pm;
          Open(pm, true, true);
          self.Send(TextOf(pm, pages_[0]) == "old" ? 'r' : 'x');
          self.Receive();
          pm.Close();
          return 0;
        });
        ASSERT_EQ(reader->Receive(), 'r');
      }
      THDBDiskPageManager pm;
      Open(pm, true);
      Change(pm, "new");
      int code = 0;
      {
        FaultPlan plan(at, FaultPlan::Fail(EIO));
        code = hdbtest::NativeErrorOf([&] { pm.CommitPages(S0); });
      }
      ASSERT_TRUE(pm.Failed());
      const bool unknown = code == Errors::CommitOutcomeUnknown.Code;
      EXPECT_EQ(unknown, readerOpen) << code;
      hdbtest::ForkedChild next([&](hdbtest::ForkedChild& self) {
        THDBDiskPageManager other;
        Open(other, true);
        std::string texts;
        for (int i = 0; i < 3; ++i) texts += TextOf(other, pages_[static_cast<std::size_t>(i)]);
        self.Send(texts == "oldoldold" ? 'o' : texts == "newnewnew" ? 'n' : 'x');
        other.Close();
        return 0;
      });
      const char found = next.Receive();
      EXPECT_EQ(next.Wait(), 0);
      if (unknown)
        EXPECT_NE(found, 'x');
      else
        EXPECT_EQ(found, 'o');
      try {
        pm.Close();
      } catch (const EHDBException&) {
        // 20097: the session's changes were dropped.
      }
      if (reader) {
        reader->Send();
        EXPECT_EQ(reader->Wait(), 0);
      }
    }
  }
}

// A writer dies after its journal is written, before anything of its commit is in the
// file; writer B, open all along, then allocates pages and commits them. The journal
// undoes nothing: B's pages stay allocated, and the maps and page counts hold them.
TEST_F(JournalBindingTest, AJournalOfACommitThatWroteNothingDoesNotUndoLaterAllocations) {
  THDBDiskPageManager b;
  Open(b, true);
  KilledCommit(FirstPageWrite - 1, FaultPlan::KillBefore(), true);
  ASSERT_EQ(HeaderOnDisk().DatabaseState(), DatabaseStateConsistent);
  std::vector<std::int32_t> added;
  for (int i = 0; i < 12; ++i) {
    THDBPinnedPage page(b, b.AddPage(S0, ptTableRecord));
    std::strcpy(Text(page.Get()), "b");
    added.push_back(page->PageNo());
  }
  b.CommitPages(S0);
  b.Close();
  THDBDiskPageManager pm;
  Open(pm);
  EXPECT_EQ(CheckFreeSpaceMaps(pm), std::vector<std::string>{});
  for (std::int32_t no : added) EXPECT_EQ(TextOf(pm, no), "b") << no;
  for (std::int32_t no : pages_) EXPECT_EQ(TextOf(pm, no), "old") << no;
  {
    THDBPinnedPage fresh(pm, pm.AddPage(S0, ptTableRecord));
    EXPECT_EQ(std::count(added.begin(), added.end(), fresh->PageNo()), 0);
  }
  pm.CommitPages(S0);
  pm.Close();
}

// An open that only reads (check, dump, info) meets a commit killed half way or before
// its flush: it rolls the journal back first when the file can be written, and refuses
// with a message that says why when it cannot. It never reads the interrupted commit.
TEST_F(JournalBindingTest, AnOpenThatOnlyReadsHonoursAHotJournal) {
  const int ops = CommitOps(false);
  for (int at : {FirstPageWrite, ops - FromEndFileFlush}) {
    SCOPED_TRACE("killed at " + std::to_string(at));
    for (bool writable : {true, false}) {
      SCOPED_TRACE(writable ? "file can be written" : "file has the read-only attribute");
      WriteFileBytes(path_, base_);
      pf::RemoveFile(journal_);
      KilledCommit(at, FaultPlan::KillBefore());
      const std::string killed = ReadFileBytes(path_);
      if (!writable) {
        ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
      }
      THDBDiskPageManager pm;
      if (writable) {
        Open(pm, false, true);
        EXPECT_FALSE(pm.Header().NeedsRepair());
        for (std::int32_t no : pages_) EXPECT_EQ(TextOf(pm, no), "old") << no;
        EXPECT_TRUE(pm.IsReadOnly());
        pm.Close();
        EXPECT_EQ(HeaderOnDisk().DatabaseState(), DatabaseStateConsistent);
      } else {
        EXPECT_EQ(hdbtest::NativeErrorOf([&] { Open(pm, false, true); }), Errors::HotJournalNotRolledBack.Code);
        EXPECT_TRUE(ReadFileBytes(path_) == killed);
        ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
      }
    }
  }
}

// A multi-user reader already open when a writer dies half way through its commit
// rolls the commit back before its session reads, although it only reads the file.
TEST_F(JournalBindingTest, AReaderAlreadyOpenRollsBackADeadWritersCommit) {
  THDBDiskPageManager reader;
  Open(reader, true, true);
  ASSERT_TRUE(reader.MultiUser());
  EXPECT_EQ(TextOf(reader, pages_[0]), "old");
  KilledCommit(FirstPageWrite, FaultPlan::KillAfter(), true);
  ASSERT_EQ(HeaderOnDisk().DatabaseState(), DatabaseStateCommitting);
  reader.RecoverInterruptedCommit();
  EXPECT_EQ(HeaderOnDisk().DatabaseState(), DatabaseStateConsistent);
  for (std::int32_t no : pages_) EXPECT_EQ(TextOf(reader, no), "old") << no;
  reader.Close();
}

// Writer A dies after its final header write, before its flush; writer B, open all
// along, commits next. A's commit is whole (B may have read it) and kept, and the file
// is flushed before A's journal is made invalid and B's written over it.
TEST_F(JournalBindingTest, ADeadWritersJournalIsNotReusedBeforeTheFileIsFlushed) {
  const int ops = CommitOps(true);
  THDBDiskPageManager b;
  Open(b, true);
  KilledCommit(ops - FromEndFileFlush, FaultPlan::KillBefore(), true);
  ASSERT_EQ(HeaderOnDisk().DatabaseState(), DatabaseStateConsistent);
  SetText(b, pages_[4], "b");
  std::vector<pf::FileOp> seen;
  {
    FaultPlan plan(-1, {});
    b.CommitPages(S0);
    seen = plan.Ops();
  }
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], pf::FileOp::Flush);  // the file, with A's writes
  EXPECT_EQ(seen[1], pf::FileOp::Write);  // A's journal made invalid
  EXPECT_EQ(seen[2], pf::FileOp::Flush);
  EXPECT_EQ(TextOf(b, pages_[0]), "new");
  EXPECT_EQ(TextOf(b, pages_[4]), "b");
  b.Close();
}

// A commit whose process died after its final header write is in the file as the
// processes still open see it. One that opens the file meanwhile keeps it: rolled
// back, its pages' versions would come again with the next commit, and a process that
// had read the commit would take its copies for current.
TEST_F(JournalBindingTest, AnOpenBesideOtherProcessesKeepsACommitTheyMayHaveRead) {
  const int ops = CommitOps(true);
  THDBDiskPageManager reader;
  Open(reader, true);
  EXPECT_EQ(TextOf(reader, pages_[0]), "old");
  KilledCommit(ops - FromEndFileFlush, FaultPlan::KillBefore(), true);
  EXPECT_EQ(TextOf(reader, pages_[0]), "new");  // read and kept in the reader's cache
  auto inChild = [&](const char* text) {
    hdbtest::ForkedChild child([&](hdbtest::ForkedChild&) {
      THDBDiskPageManager pm;
      Open(pm, true);
      if (text) {
        SetText(pm, pages_[0], text);
        pm.CommitPages(S0);
      }
      pm.Close();
      return 0;
    });
    ASSERT_EQ(child.Wait(), 0);
  };
  inChild(nullptr);  // an open, and its recovery
  EXPECT_NE(pm_Inspect(), THDBRollbackJournal::TFound::Complete);
  inChild("next");  // the next commit of the page
  EXPECT_EQ(TextOf(reader, pages_[0]), "next");
  reader.Close();
}

}  // namespace
}  // namespace hdb
