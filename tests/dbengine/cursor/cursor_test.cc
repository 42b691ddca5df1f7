// Engine sessions and table cursors on a real file: the registry shares one database
// per file, navigation at both ends, record numbers and bookmarks, the write cycle
// with its result codes, and two cursors (or two processes) on one table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/cursor/blob_stream.h"
#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/cursor/open_databases.h"
#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/storage/free_space.h"
#include "dbengine/storage/free_space_check.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/data_types.h"
#include "dbengine/tables/disk_table_data.h"
#include "dbengine/tables/navigation_request.h"
#include "cursor_test_support.h"
#include "forked_child.h"
#include "temp_dir.h"

namespace hdb {
namespace {

using test::Connection;
using test::OpenCursor;
using test::Raised;
using test::Vin;

// Each test gets its own temporary directory, and SetUp creates Data.hdb in it before the test
// body runs.
class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override { Connection::CreateFile(path_); }
  hdbtest::TempDir dir_;
  std::string path_ = dir_.File("Data.hdb");
};

TEST_F(CursorTest, NavigationAtBothEndsOfTheTable) {
  Connection c(path_);
  OpenCursor t(c.session, "FGDAT");
  // On an empty table every mode, even gmCurrent after SetToBegin, reports grEOF.
  for (std::uint8_t mode : {gmCurrent, gmNext, gmPrior}) {
    t.cursor.SetToBegin();
    EXPECT_EQ(t.Step(mode), grEOF) << "an empty table gives after-last for every mode";
  }
  // The records are inserted out of key order, and the FGDAT index walk returns them by key:
  // Vin(1), Vin(2), Vin(3).
  t.Insert(Vin(2), 20);
  t.Insert(Vin(1), 10);
  t.Insert(Vin(3), 30);
  t.cursor.SetToBegin();
  ASSERT_EQ(t.Step(gmNext), grOK);
  EXPECT_EQ(t.FG(), Vin(1));
  // Record numbers are 1-based; on BOF GetRecNo gives -1.
  EXPECT_EQ(t.cursor.GetRecNo(), 1);
  EXPECT_EQ(t.Step(gmPrior), grBOF);
  EXPECT_TRUE(t.cursor.AtBOF);
  EXPECT_EQ(t.cursor.GetRecNo(), -1);
  t.cursor.SetToEnd();
  ASSERT_EQ(t.Step(gmPrior), grOK);
  EXPECT_EQ(t.FG(), Vin(3));
  EXPECT_EQ(t.Step(gmNext), grEOF);
  EXPECT_TRUE(t.cursor.AtEOF);
  // SetRecNo beyond the count of 3 is clamped, so gmCurrent reads the last record.
  t.cursor.SetRecNo(99);
  ASSERT_EQ(t.Step(gmCurrent), grOK);
  EXPECT_EQ(t.FG(), Vin(3)) << "a record number past the count lands on the last record";
  t.cursor.SetRecNo(2);
  ASSERT_EQ(t.Step(gmCurrent), grOK);
  EXPECT_EQ(t.FG(), Vin(2));
  EXPECT_EQ(t.cursor.GetRecordCount(), 3);
}

TEST_F(CursorTest, EqualKeysAreOrderedByRecordIDInBookmarks) {
  Connection c(path_);
  OpenCursor t(c.session, "FGDAT");
  // a and b have equal keys, and a has the earlier record ID. other has the smaller key but the
  // latest ID.
  const RecordID a = t.Insert(Vin(5), 50), b = t.Insert(Vin(5), 50), other = t.Insert(Vin(1), 50);
  EXPECT_EQ(t.cursor.CompareBookmarks(a, b), -1);
  EXPECT_EQ(t.cursor.CompareBookmarks(b, a), 1);
  // other sorts before a despite its later record ID, because the key is compared before the ID.
  EXPECT_EQ(t.cursor.CompareBookmarks(other, a), -1) << "the key decides first";
  EXPECT_EQ(t.cursor.CompareBookmarks(a, a), 0);
}

TEST_F(CursorTest, AnInsertLeavesItsRecordIDAndFlagInTheBufferAndDeletesMoveTheCursor) {
  Connection c(path_);
  OpenCursor t(c.session, "FGDAT");
  const RecordID first = t.Insert(Vin(1), 10);
  // After an insert the buffer carries the new record ID, and the byte at RecordIDOffset + 6
  // carries BookmarkInserted.
  EXPECT_EQ(t.cursor.BufferRecordID(t.buffer.data()), first);
  EXPECT_EQ(t.buffer[t.cursor.RecordIDOffset + 6], BookmarkInserted);
  EXPECT_EQ(t.cursor.Position, first);
  t.Insert(Vin(1), 20);
  // All three records share the key Vin(1), so they are ordered by record ID and the last inserted
  // is last in the walk.
  const RecordID last = t.Insert(Vin(1), 30);
  t.cursor.SetToEnd();
  ASSERT_EQ(t.Step(gmPrior), grOK);
  ASSERT_EQ(t.cursor.Position, last);
  // Removing the last record in order leaves Position on the one before it, which gmCurrent then
  // reads.
  t.cursor.RemoveRecord();
  ASSERT_EQ(t.cursor.LastResult, 0);
  ASSERT_EQ(t.Step(gmCurrent), grOK);
  EXPECT_EQ(t.DAT(), 20) << "deleting the last in order leaves the cursor on the one before";
  // Single-user: editing takes no lock and always succeeds.
  t.cursor.EditRecord();
  EXPECT_EQ(t.cursor.LastResult, 0);
}

TEST_F(CursorTest, TwoCursorsOnOneTableSeeEachOthersChanges) {
  Connection c(path_);
  OpenCursor a(c.session, "FGDAT"), b(c.session, "FGDAT");
  // Both cursors return the same Table() pointer, so an insert through a is counted through b at
  // once.
  EXPECT_EQ(a.cursor.Table(), b.cursor.Table()) << "one shared table data object";
  for (int i = 0; i < 5; ++i) a.Insert(Vin(i), i);
  EXPECT_EQ(b.cursor.GetRecordCount(), 5);
  b.cursor.SetToBegin();
  ASSERT_EQ(b.Step(gmNext), grOK);
  ASSERT_EQ(b.Step(gmNext), grOK);
  ASSERT_EQ(b.FG(), Vin(1));
  // a deletes the record b stands on; b's next step lands on the following record.
  a.cursor.CurrentRecord = a.buffer.data();
  a.cursor.Position = b.cursor.Position;
  a.cursor.AtBOF = a.cursor.AtEOF = false;
  ASSERT_EQ(a.Step(gmCurrent), grOK);
  a.cursor.RemoveRecord();
  ASSERT_EQ(a.cursor.LastResult, 0);
  ASSERT_EQ(b.Step(gmNext), grOK);
  EXPECT_EQ(b.FG(), Vin(2));
  a.Insert(Vin(9), 9);
  // Five inserts, one removal and one new insert leave the count at 5.
  EXPECT_EQ(b.cursor.GetRecordCount(), 5);
  b.cursor.SetToEnd();
  ASSERT_EQ(b.Step(gmPrior), grOK);
  // Vin(9) has the highest key, so it is the last record from the end.
  EXPECT_EQ(b.FG(), Vin(9));
}

TEST_F(CursorTest, TheRegistrySharesOneDatabasePerFileAndForgetsItWithTheLastSession) {
  // The registry is a process-wide singleton, so the check compares against the entry count before
  // this test.
  const std::size_t before = THDBOpenDatabases::Instance().Count();
  std::string upper = path_;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The file system is case-sensitive here: the second name only has to match.
  Connection first(path_);
  THDBLocalSession second;
  second.DatabaseName = "Other";
  second.DatabaseFileName = upper;
  second.SetConnected(true);
  // Both sessions get the same database object, even with different DatabaseName values and the
  // file name in upper case.
  EXPECT_EQ(first.session.Database(), second.Database());
  EXPECT_EQ(THDBOpenDatabases::Instance().Count(), before + 1);
  {
    OpenCursor t(first.session, "FGDAT");
    t.Insert(Vin(1), 1);
    // The second insert happens inside a transaction that is never committed before the cursor
    // closes and both sessions disconnect.
    first.session.StartTransaction();
    t.Insert(Vin(2), 2);
    EXPECT_EQ(t.cursor.GetRecordCount(), 2);
  }
  second.SetConnected(false);
  first.session.SetConnected(false);
  // The registry entry is dropped only after both sessions have disconnected.
  EXPECT_EQ(THDBOpenDatabases::Instance().Count(), before) << "the last session took its database with it";
  Connection again(path_);
  OpenCursor t(again.session);
  EXPECT_EQ(t.cursor.GetRecordCount(), 1) << "the open transaction was rolled back";
  // CommitTransaction with no transaction open raises 30473.
  EXPECT_EQ(Raised([&] { again.session.CommitTransaction(false); }), 30473);
}

TEST_F(CursorTest, APostOverARecordAnotherProcessChangedIsRefused) {
  hdbtest::TempDir dir;
  const std::string path = dir.File("Multi.hdb");
  // The second argument sets up the file and the connections for multi-user use, which the refused
  // post below relies on.
  Connection::CreateFile(path, true);
  RecordID id;
  {
    Connection c(path, true);
    OpenCursor t(c.session, "FGDAT");
    id = t.Insert(Vin(1), 10, 100);
  }
  Connection c(path, true);
  OpenCursor t(c.session, "FGDAT");
  t.cursor.SetToBegin();
  ASSERT_EQ(t.Step(gmNext), grOK);
  // OldRecord points at a copy of the record as read, and WriteRecord(false) checks it against
  // what is stored.
  std::vector<std::uint8_t> old = t.buffer;
  t.cursor.OldRecord = old.data();
  // Another process changes the mileage meanwhile.
  hdbtest::ForkedChild other([&](hdbtest::ForkedChild&) {
    Connection oc(path, true);
    OpenCursor ot(oc.session, "FGDAT");
    ot.cursor.SetToBegin();
    if (ot.Step(gmNext) != grOK) return 1;
    std::vector<std::uint8_t> before = ot.buffer;
    ot.cursor.OldRecord = before.data();
    std::int64_t mlg = 200;
    ot.cursor.WriteField(2, ot.buffer.data(), &mlg);
    ot.cursor.WriteRecord(false);
    return ot.cursor.LastResult == 0 ? 0 : 2;
  });
  ASSERT_EQ(other.Wait(), 0);
  std::int64_t mlg = 300;
  t.cursor.WriteField(2, t.buffer.data(), &mlg);
  t.cursor.CurrentRecord = t.buffer.data();
  // The stored record no longer matches OldRecord, so the post is refused with
  // wrModifiedBeforeUpdate.
  t.cursor.WriteRecord(false);
  EXPECT_EQ(t.cursor.LastResult, wrModifiedBeforeUpdate);
  std::int64_t kept = 0;
  t.cursor.ReadField(2, t.buffer.data(), &kept);
  EXPECT_EQ(kept, 300) << "the caller's values stay in the buffer";
  // After the refusal the buffer still holds 300 and Position stays on the same record.
  EXPECT_EQ(t.cursor.Position, id);
}


TEST(Sessions, TheReservedDatabasesConnectButHaveNoTablesAndNamedObjectsAreReplaced) {
  // MEMORY and TEMP connect without a file name. Opening any table in them raises 30470.
  for (const char* name : {"MEMORY", "TEMP"}) {
    THDBLocalSession session;
    session.DatabaseName = name;
    session.SetConnected(true);
    EXPECT_TRUE(session.IsConnected());
    THDBLocalCursor cursor(session);
    cursor.TableName = "T";
    EXPECT_EQ(Raised([&] { cursor.OpenTable(); }), 30470) << name;
    session.SetConnected(false);
    EXPECT_FALSE(session.IsConnected());
  }
  THDBLocalSession session;
  auto named = [](std::int32_t id, const char* name) {
    auto o = std::make_unique<THDBSessionNamedObject>();
    o->ID = id;
    o->Name = name;
    return o;
  };
  // The same ID is registered twice for -1 and twice for 7.
  session.RegisterNamedObject(named(-1, "seq"));
  session.RegisterNamedObject(named(-1, "SEQ"));
  session.RegisterNamedObject(named(7, "other"));
  session.RegisterNamedObject(named(7, "again"));
  // A name lookup that ignores case finds the later "SEQ", and the ID lookup for 7 finds the later
  // "again".
  EXPECT_EQ(session.FindNamedObject("Seq")->Name, "SEQ");
  EXPECT_EQ(session.FindNamedObjectByID(7)->Name, "again");
  session.RemoveNamedObject(7);
  EXPECT_EQ(session.FindNamedObjectByID(7), nullptr);
}

// Pages the free-space map marks used.
int UsedPages(THDBLocalSession& session) {
  THDBDiskPageManager& pages = *session.DatabaseData()->PageManager();
  int used = 0;
  // Pages 0 to GetPageCount() - 1 are each counted once when the free-space map marks them used.
  for (std::int32_t p = 0; p < pages.GetPageCount(); ++p) used += pages.FreeSpace()->IsPageUsed(p);
  return used;
}

TEST(CursorBlobs, ValuesWrittenThroughStreamsReadBackAfterAReopenAndClearingFreesTheirPages) {
  hdbtest::TempDir dir;
  const std::string path = dir.File("Docs.hdb");
  {
    // One session creates the database file, and a connection then adds a table with an integer ID
    // and a blob DOC.
    THDBLocalSession maker;
    maker.DatabaseName = "Docs";
    maker.DatabaseFileName = path;
    maker.CreateDatabase();
    Connection c(path);
    THDBLocalCursor cursor(c.session);
    cursor.TableName = "Docs";
    THDBFieldDefs fields;
    fields.AddField("ID", dtInteger);
    fields.AddField("DOC", dtBlob);
    // RecalcOffsets runs after the last AddField and before CreateTable uses the definitions.
    fields.RecalcOffsets();
    cursor.CreateTable(fields, THDBIndexDefs(), THDBConstraintDefs());
  }
  std::vector<std::uint8_t> small(10), large(1 << 20);
  for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<std::uint8_t>(i + 1);
  // The large value is 1 MiB of varied bytes; the small one is the bytes 1 to 10.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  int usedBefore = 0;
  {
    Connection c(path);
    // The baseline is taken after the table exists, so later growth comes only from the two
    // records and their values.
    usedBefore = UsedPages(c.session);
    THDBLocalCursor cursor(c.session);
    cursor.TableName = "Docs";
    cursor.OpenTable();
    std::vector<std::uint8_t> buffer = cursor.AllocRecordBuffer();
    for (std::int32_t id : {1, 2}) {
      // The buffer is initialised and made CurrentRecord before writing the ID and opening the
      // blob stream for that record.
      cursor.InitRecordBuffer(buffer.data(), true);
      cursor.CurrentRecord = buffer.data();
      cursor.WriteField(0, buffer.data(), &id);
      THDBLocalBLOBStream& stream = cursor.OpenBlob(1, true);
      const auto& bytes = id == 1 ? small : large;
      stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      // Opening the same blob field again while its stream is open raises 30484.
      EXPECT_EQ(Raised([&] { cursor.OpenBlob(1, true); }), 30484);
      cursor.WriteRecord(true);
      ASSERT_EQ(cursor.LastResult, 0) << cursor.LastErrorText;
    }
    // The 1 MiB value alone adds more than 256 used pages.
    EXPECT_GT(UsedPages(c.session), usedBefore + 256);
  }
  Connection c(path);
  THDBLocalCursor cursor(c.session);
  cursor.TableName = "Docs";
  cursor.OpenTable();
  std::vector<std::uint8_t> buffer = cursor.AllocRecordBuffer();
  cursor.CurrentRecord = buffer.data();
  cursor.SetToBegin();
  for (const auto* expected : {&small, &large}) {
    ASSERT_EQ(cursor.GetRecord(gmNext), grOK);
    THDBLocalBLOBStream& stream = cursor.OpenBlob(1, false);
    std::vector<std::uint8_t> read(static_cast<std::size_t>(stream.Size()));
    stream.Read(read.data(), stream.Size());
    EXPECT_TRUE(read == *expected) << "a value of " << expected->size() << " bytes";
    // A stream opened for reading refuses writes with 30485.
    EXPECT_EQ(Raised([&] { stream.Write("x", 1); }), 30485);
    cursor.CloseBlob(1);
    // Cleared: the value goes and so do its pages.
    std::vector<std::uint8_t> old = buffer;
    cursor.OldRecord = old.data();
    cursor.OpenBlob(1, true).SetSize(0);
    cursor.WriteRecord(false);
    ASSERT_EQ(cursor.LastResult, 0) << cursor.LastErrorText;
  }
  // After both values are cleared, exactly one page more than the baseline stays used.
  EXPECT_EQ(UsedPages(c.session), usedBefore + 1) << "only the record page of the two records is left";
  // CheckTable and CheckFreeSpaceMaps return lists of problems, and both must be empty.
  EXPECT_TRUE(cursor.Table()->CheckTable(cursor.Session).empty());
  EXPECT_TRUE(CheckFreeSpaceMaps(*c.session.DatabaseData()->PageManager()).empty());
}

TEST_F(CursorTest, AWalkAlongTheIndexMeetsEveryKeyOnceWhileAnotherThreadChangesTheTable) {
  // A walk's steps inside its cursor's own leaf copy take no lock. Another thread's
  // session opens the table, puts a run of keys into one leaf's range (splitting it) and
  // takes them out again (merging), and closes the table, over and over; every walk
  // meets the keys in order and each key the other thread leaves alone once.
  constexpr int Kept = 400;
  {
    Connection c(path_);
    OpenCursor t(c.session);
    // The table starts with only the even key numbers, Vin(0) to Vin(2 * 399).
    for (int i = 0; i < Kept; ++i) t.Insert(Vin(2 * i), i);
  }
  Connection c(path_);
  std::atomic<bool> done{false};
  std::thread other([&] {
    THDBLocalSession s;
    s.DatabaseName = "Other";
    s.DatabaseFileName = path_;
    s.SetConnected(true);
    for (int round = 0; round < 30; ++round) {
      {
        OpenCursor t(s, "FGDAT");
        // from runs over 0 to 299, so each batch of 100 odd keys, Vin(2i + 1), falls between the
        // kept even keys.
        const int from = (round * 97) % (Kept - 100);
        std::vector<RecordID> added;
        s.StartTransaction();
        for (int i = from; i < from + 100; ++i) added.push_back(t.Insert(Vin(2 * i + 1), i));
        s.CommitTransaction(false);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        s.StartTransaction();
        for (const RecordID id : added) {
          // Each added record is reached straight from its ID by setting Position, clearing BOF
          // and EOF, and reading with gmCurrent.
          t.cursor.Position = id;
          t.cursor.AtBOF = t.cursor.AtEOF = false;
          ASSERT_EQ(t.Step(gmCurrent), grOK);
          t.cursor.RemoveRecord();
          ASSERT_EQ(t.cursor.LastResult, 0);
        }
        s.CommitTransaction(false);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    s.SetConnected(false);
    done = true;
  });
  OpenCursor t(c.session, "FGDAT");
  int walks = 0;
  do {
    std::vector<std::string> seen;
    t.cursor.SetToBegin();
    for (;;) {
      t.cursor.CurrentRecord = t.buffer.data();
      // StepInCopy(true) tries the next step inside the cursor's leaf copy. Only when it returns
      // false does a key-only gmNext step run, and grEOF ends the walk.
      if (!t.cursor.StepInCopy(true)) {
        THDBStepMode keyOnly;
        keyOnly.KeyOnly = true;
        const std::uint8_t r = t.cursor.Step(gmNext, keyOnly).Result;
        if (r == grEOF) break;
        ASSERT_EQ(r, grOK);
      }
      seen.push_back(t.FG());
    }
    int kept = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (i > 0) {
        ASSERT_LT(seen[i - 1], seen[i]) << "walk " << walks << ", step " << i;
      }
      // Even last digits mark the kept keys and odd ones the other thread's keys, so each walk
      // must meet all 400 kept keys in strictly rising order.
      if ((seen[i].back() - '0') % 2 == 0) ++kept;
    }
    ASSERT_EQ(kept, Kept) << "walk " << walks;
    ++walks;
  } while (!done);
  other.join();
  EXPECT_GT(walks, 1);
}

TEST_F(CursorTest, ReadersOnTheirOwnThreadsSeeWholeRecordsInOrderWhileAWriterInserts) {
  // Three threads walk the table through their own sessions and cursors while a fourth
  // inserts records one commit at a time, in an order unlike the key order. Whatever the
  // interleaving, a walk meets keys in order, every record whole (its values follow from
  // its key), and a walk never sees fewer records than the one before it; once the
  // writer is done, a last walk sees them all. Runs under ThreadSanitizer in the test
  // command, which judges the interleavings this run happens to take.
  constexpr int Total = 240, Readers = 3;
  // Each record's DAT and mileage follow from its key number, so a reader can spot a record whose
  // fields come from different writes.
  auto datOf = [](int n) { return 1 + 3 * n; };
  auto mlgOf = [](int n) { return std::int64_t{11} * n; };
  std::atomic<bool> writerDone{false};
  auto attach = [&](THDBLocalSession& s, const std::string& name) {
    s.DatabaseName = name;
    s.DatabaseFileName = path_;
    s.SetConnected(true);
  };
  // One list per reader, with the last slot for the writer, so no two threads write to the same
  // vector.
  std::vector<std::string> problems[Readers + 1];
  std::thread writer([&] {
    THDBLocalSession s;
    attach(s, "Writer");
    {
      OpenCursor t(s, "FGDAT");
      for (int i = 0; i < Total; ++i) {
        // Since 97 and 240 share no factor, i = 1, 2, 3 give n = 97, 194, 51, and every n from 0
        // to 239 comes exactly once.
        const int n = (i * 97) % Total;  // 97 is prime to Total: every key once
        t.Insert(Vin(n), datOf(n), mlgOf(n));
        if (t.cursor.LastResult != 0)
          problems[Readers].push_back("insert " + std::to_string(n) + ": " + t.cursor.LastErrorText);
      }
    }
    s.SetConnected(false);
    writerDone = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < Readers; ++r) {
    readers.emplace_back([&, r] {
      std::vector<std::string>& found = problems[r];
      THDBLocalSession s;
      attach(s, "Reader" + std::to_string(r));
      {
        OpenCursor t(s, "FGDAT");
        std::size_t before = 0;
        for (bool last = false; !last && found.empty();) {
          // writerDone is read before the walk starts, so the walk marked last began after every
          // insert was done and must see all Total records.
          last = writerDone;
          std::vector<std::string> seen;
          t.cursor.SetToBegin();
          while (t.Step(gmNext) == grOK) {
            const std::string fg = t.FG();
            // The key number is parsed from the key's characters after the third.
            const int n = std::stoi(fg.substr(3));
            std::int64_t mlg = -1;
            t.cursor.ReadField(2, t.buffer.data(), &mlg);
            if (fg != Vin(n) || t.DAT() != datOf(n) || mlg != mlgOf(n))
              found.push_back("a torn record: " + fg + " " + std::to_string(t.DAT()) + " " + std::to_string(mlg));
            if (!seen.empty() && !(seen.back() < fg)) found.push_back("out of order: " + seen.back() + ", " + fg);
            seen.push_back(fg);
          }
          // Inserts are never undone, so a walk seeing fewer records than the one before is a
          // fault.
          if (seen.size() < before) found.push_back("a walk saw fewer records than the one before it");
          before = seen.size();
          if (last && seen.size() != static_cast<std::size_t>(Total))
            found.push_back("the walk after the writer saw " + std::to_string(seen.size()));
        }
      }
      s.SetConnected(false);
    });
  }
  writer.join();
  for (auto& t : readers) t.join();
  for (int r = 0; r <= Readers; ++r)
    EXPECT_TRUE(problems[r].empty()) << (r < Readers ? "reader " : "writer ") << r << ": " << problems[r].front();
}

TEST_F(CursorTest, ACursorOpenedAgainWalksTheTableAsItIsNow) {
  // A cursor that walked the index, closed the table and opened it again after another
  // cursor changed it (the table was closed in between, so its change stamp started
  // again) steps through the table as it is, not through what it kept from before.
  Connection c(path_);
  {
    OpenCursor w(c.session);
    // Five records are inserted with the even key numbers 2 to 10.
    for (int i = 0; i < 5; ++i) w.Insert(Vin(2 * i + 2), i);
  }
  OpenCursor t(c.session, "FGDAT");
  auto walk = [&] {
    std::vector<std::string> seen;
    t.cursor.SetToBegin();
    while (t.Step(gmNext) == grOK) seen.push_back(t.FG());
    return seen;
  };
  ASSERT_EQ(walk().size(), 5u);
  // The filtered walk keeps a bitmap of the records that pass.
  const std::string filter = "FG < '" + Vin(7) + "'";
  t.cursor.SetFilterText(filter, false, false);
  ASSERT_EQ(walk().size(), 3u);
  t.cursor.ClearFilter();
  ASSERT_EQ(walk().size(), 5u);
  t.cursor.SetFilterText(filter, false, false);
  ASSERT_EQ(walk().size(), 3u);
  // The filter stays set across CloseTable and OpenTable, as the check after reopening shows.
  t.cursor.CloseTable();
  {
    // The leaf keeps its number of entries: the last goes, a first comes.
    OpenCursor w(c.session, "FGDAT");
    // The removed record is the last in key order, and Vin(1) becomes the new first record.
    w.cursor.SetToEnd();
    ASSERT_EQ(w.Step(gmPrior), grOK);
    w.cursor.RemoveRecord();
    ASSERT_EQ(w.cursor.LastResult, 0);
    w.Insert(Vin(1), 9);
  }
  t.cursor.OpenTable();
  // After reopening, the FGDAT index is selected again by name before walking.
  t.cursor.SetIndexByName("FGDAT");
  // Under the filter, the new Vin(1) appears and the removed last key is not in the walk.
  EXPECT_EQ(walk(), (std::vector<std::string>{Vin(1), Vin(2), Vin(4), Vin(6)})) << "under the filter";
  t.cursor.ClearFilter();
  EXPECT_EQ(walk(), (std::vector<std::string>{Vin(1), Vin(2), Vin(4), Vin(6), Vin(8)}));
}

}  // namespace
}  // namespace hdb
