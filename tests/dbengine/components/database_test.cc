// The database and session components on real files: connecting and its messages, the
// session list and its default session, names within a session, the repair of a file
// that was not closed correctly (asked through the handler or the prompts, copied into
// a fresh file that takes the original's place), and a second process that finds the
// file claimed by the first.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "component_test_support.h"
#include "dbengine/components/database_prompts.h"
#include "dbengine/components/hdb_database.h"
#include "dbengine/components/hdb_session.h"
#include "dbengine/components/hdb_table.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/cursor/open_databases.h"
#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/disk_page_manager.h"
#include "forked_child.h"
#include "temp_dir.h"

namespace hdb {
namespace {

using test::MessageOf;
using test::ServiceRow;
using test::Vin;

// Records what the component asks and answers as told.
class ScriptedPrompts final : public THDBDatabasePrompts {
 public:
  // The constructor installs this object through SetDatabasePrompts and keeps what that returns,
  // so the destructor can put the earlier prompts back; nested instances must therefore end in the
  // reverse order of their making.
  ScriptedPrompts() { previous_ = SetDatabasePrompts(this); }
  ~ScriptedPrompts() override { SetDatabasePrompts(previous_); }
  // Each question is logged with a "confirm:" prefix and answered with the public answer field,
  // which a test sets before the component asks.
  bool Confirm(const std::string& text) override {
    log.push_back("confirm:" + text);
    return answer;
  }
  void Inform(const std::string& text) override { log.push_back("inform:" + text); }
  void Warn(const std::string& text) override { log.push_back("warn:" + text); }
  void ShowError(const std::string& text) override { log.push_back("error:" + text); }
  // A password request is logged by name and always refused, and the string argument is left as it
  // was.
  bool AskPassword(const std::string& name, std::string&) override {
    log.push_back("password:" + name);
    return false;
  }
  void BeginWait(const std::string& caption) override { log.push_back("wait:" + caption); }
  // Percentages go to their own list, so the log holds only the order of questions, notices and
  // waits.
  void WaitProgress(int percent) override { percents.push_back(percent); }
  void EndWait() override { log.push_back("endwait"); }

  // With the default false, a script that sets nothing declines every confirmation.
  bool answer = false;
  std::vector<std::string> log;
  std::vector<int> percents;

 private:
  THDBDatabasePrompts* previous_;
};

class DatabaseTest : public ::testing::Test {
 protected:
  // With the default of zero records, PutServiceRows still runs, with an empty vector. Row i takes
  // FG from Vin(i % 7), so seven vehicles repeat: with 300 records, Vin(0) gets rows 0, 7, 14 and
  // so on. DAT runs day by day from 1 Jan 2020, MLG is 1000 + i, and NHND cycles "AG0" to "AG9".
  void MakeFile(int records = 0) {
    test::CreateServiceFile(path_);
    std::vector<ServiceRow> rows;
    for (int i = 0; i < records; ++i)
      rows.push_back({Vin(i % 7), test::Day(2020, 1, 1) + i, 1000 + i, 1, "AG" + std::to_string(i % 10), 16385});
    test::PutServiceRows(path_, rows);
  }
  // Configure gives the component the name "Dataset" in the default session and points it at the
  // test's file; tables then reach it by that name.
  void Configure(THDBDatabase& db) {
    db.SetDatabaseName("Dataset");
    db.SetDatabaseFileName(path_);
  }
  // CountRecords uses a component named "Counter", so it does not clash with a "Dataset" component
  // still alive in the test. SilentMode keeps it from asking about a repair. The database and the
  // table are locals and end on return.
  std::int64_t CountRecords() {
    THDBDatabase db;
    db.SetDatabaseName("Counter");
    db.SetDatabaseFileName(path_);
    db.SilentMode = true;
    db.Open();
    THDBTable table;
    table.SetDatabaseName("Counter");
    table.SetTableName("dsTable");
    table.Open();
    return table.RecordCount();
  }
  // dir_ is declared before path_, so it is built first, because path_'s initializer calls
  // dir_.File.
  hdbtest::TempDir dir_;
  std::string path_ = dir_.File("Data.hdb");
};

// Each step removes one reason for refusal in turn: no name, then a missing file, then an unknown
// session. An empty session name reads back as "Default", after which the open succeeds.
TEST_F(DatabaseTest, ConnectingRefusesWhatCannotBeConnected) {
  THDBDatabase db;
  EXPECT_EQ(MessageOf([&] { db.Open(); }), "Database name missing");
  db.SetDatabaseName("Dataset");
  db.SetDatabaseFileName(path_);
  EXPECT_EQ(MessageOf([&] { db.Open(); }), "Database file '" + path_ + "' does not exist");
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(std::filesystem::exists(path_)) << "connecting never creates the file";
  MakeFile();
  db.SetSessionName("Nowhere");
  EXPECT_EQ(MessageOf([&] { db.Open(); }), "Invalid session name 'Nowhere'");
  db.SetSessionName("");
  EXPECT_EQ(db.SessionName(), "Default");
  db.Open();
  EXPECT_TRUE(db.Connected());
}

// The database component sets the page cache of the file it connects; the records read
// through it are the same whatever its size.
TEST_F(DatabaseTest, TheCacheSizeSetsTheFilesPageCache) {
  MakeFile(300);
  // The expected cache limit is the byte count divided by the page size; with 4096-byte pages, for
  // example, 1 MiB gives 256 pages and 8192 bytes gives 2.
  for (const std::uint64_t bytes : {std::uint64_t{8192}, std::uint64_t{1} << 20}) {
    THDBDatabase db;
    Configure(db);
    db.CacheSize = bytes;
    db.Open();
    THDBPageManager* pages = db.EngineSession().DatabaseData()->PageManager();
    EXPECT_EQ(pages->CacheLimit(), static_cast<std::int32_t>(bytes / pages->PageSize()));
    THDBTable table;
    table.SetDatabaseName("Dataset");
    table.SetTableName("dsTable");
    // Walking the FG;DAT index visits every page the 300 rows use, so the small cache must evict
    // pages while the count still reaches 300.
    table.SetIndexFieldNames("FG;DAT");
    table.Open();
    std::int64_t n = 0;
    for (table.GoFirst(); !table.IsAtEnd(); table.GoNext()) ++n;
    EXPECT_EQ(n, 300);
    // The cache may exceed its limit by two pages, which the message puts down to pinned pages.
    EXPECT_LE(pages->SharedCache().Count(), pages->CacheLimit() + 2) << "pinned pages aside";
  }
}

TEST_F(DatabaseTest, ConnectingTwiceConnectsOnceAndTheSameFileNameKeepsTheConnection) {
  MakeFile();
  THDBDatabase db;
  Configure(db);
  db.Open();
  THDBLocalSession* first = &db.EngineSession();
  // Asking an already connected component to connect keeps the same engine session. Setting the
  // same file name again also keeps it, while a different name disconnects, after which
  // EngineSession throws instead of returning a session.
  db.SetConnected(true);
  EXPECT_EQ(&db.EngineSession(), first);
  db.SetDatabaseFileName(path_);
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(&db.EngineSession(), first);
  db.SetDatabaseFileName(dir_.File("Other.hdb"));
  EXPECT_FALSE(db.Connected()) << "another file name disconnects";
  EXPECT_EQ(MessageOf([&] { db.EngineSession(); }), "Cannot perform this operation on a closed database");
}

TEST_F(DatabaseTest, NamesAreFixedWhileConnected) {
  MakeFile();
  THDBDatabase db;
  Configure(db);
  db.Open();
  // While connected, the name setters throw and the name stays. In design mode the same call
  // disconnects and takes the new name.
  EXPECT_EQ(MessageOf([&] { db.SetDatabaseName("Other"); }), "Cannot perform this operation on an open database");
  EXPECT_EQ(MessageOf([&] { db.SetSessionName("Default"); }), "Cannot perform this operation on an open database");
  EXPECT_EQ(db.DatabaseName(), "Dataset");
  db.SetDesigning(true);
  db.SetDatabaseName("Other");
  EXPECT_FALSE(db.Connected()) << "a designer disconnects instead";
  EXPECT_EQ(db.DatabaseName(), "Other");
}

TEST_F(DatabaseTest, ConnectionCopiesTheFilesParametersBack) {
  // The file is made by a bare engine session with explicit page size, extent and connection
  // count, and the component must read these back from the file when it connects. The version
  // string has a trailing space.
  THDBLocalSession maker;
  maker.DatabaseFileName = path_;
  maker.PageSize = 8192;
  maker.ExtentPageCount = 16;
  maker.MaxConnections = 40;
  maker.CreateDatabase();
  THDBDatabase db;
  Configure(db);
  db.Open();
  EXPECT_EQ(db.PageSize(), 8192);
  EXPECT_EQ(db.ExtentPageCount(), 16);
  EXPECT_EQ(db.MaxConnections, 40);
  EXPECT_FALSE(db.ReadOnly);
  EXPECT_EQ(THDBDatabase::CurrentVersion(), "7.92 ");
}

TEST_F(DatabaseTest, LoadingRemembersConnectedUntilItEnds) {
  MakeFile();
  THDBDatabase db;
  // Between BeginLoading and EndLoading, SetConnected(true) is only remembered, even though
  // Configure sets the names after it; EndLoading then connects.
  db.BeginLoading();
  db.SetConnected(true);
  Configure(db);
  EXPECT_FALSE(db.Connected());
  db.EndLoading();
  EXPECT_TRUE(db.Connected());
}

// Session and database names compare without case, both for lookup and for the duplicate check. A
// database component with no session name joins the default session, and the same database name is
// allowed again in another session.
TEST_F(DatabaseTest, SessionsAndNamesWithinThem) {
  THDBSessions& sessions = THDBSessions::Instance();
  EXPECT_EQ(sessions.DefaultSession().SessionName(), "Default");
  EXPECT_EQ(&sessions.GetSession(""), &sessions.DefaultSession());
  EXPECT_EQ(&sessions.GetSession("DEFAULT"), &sessions.DefaultSession()) << "names compare without case";
  EXPECT_EQ(MessageOf([] { THDBSession again("default"); }), "Duplicate session name 'default'");

  THDBDatabase a;
  a.SetDatabaseName("Dataset");
  THDBDatabase b;
  EXPECT_EQ(MessageOf([&] { b.SetDatabaseName("DATASET"); }), "Duplicate database name 'DATASET'");

  THDBSession other("Workshop");
  EXPECT_EQ(sessions.FindSession("workshop"), &other);
  b.SetSessionName("Workshop");
  b.SetDatabaseName("Dataset");
  EXPECT_EQ(other.FindDatabase("dataset"), &b);
  EXPECT_EQ(sessions.DefaultSession().FindDatabase("Dataset"), &a);
}

TEST_F(DatabaseTest, ATableFindsItsDatabaseInItsOwnSession) {
  MakeFile(3);
  THDBSession session("Tool");
  THDBTable table;
  table.SetSessionName("Tool");
  table.SetDatabaseName("Dataset");
  // A table looks for its database only in its own session. With no such component there, the open
  // makes one that names no file and discards it when the open fails; a component of the same name
  // in the default session is ignored.
  table.SetTableName("dsTable");
  // No component of that name in the session: the one the open makes names no file.
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "Database file '' does not exist");
  EXPECT_EQ(session.FindDatabase("Dataset"), nullptr) << "a database made for a failed open is not kept";

  THDBDatabase inDefault;
  Configure(inDefault);
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "Database file '' does not exist")
      << "a database of another session is not found";
  THDBDatabase db;
  db.SetSessionName("Tool");
  Configure(db);
  table.Open();
  EXPECT_EQ(table.Database(), &db);
  // UseCount counts the tables open on the database. Closing the table brings it back to zero
  // without disconnecting, because KeepConnection, left unset here, holds the connection.
  EXPECT_EQ(db.UseCount(), 1);
  EXPECT_EQ(table.RecordCount(), 3);
  table.Close();
  EXPECT_EQ(db.UseCount(), 0);
  EXPECT_TRUE(db.Connected()) << "KeepConnection holds it";
}

TEST_F(DatabaseTest, TheLastTableClosingDisconnectsADatabaseThatIsNotKept) {
  MakeFile(3);
  THDBDatabase db;
  Configure(db);
  // With KeepConnection off, the last table to close disconnects the database; an explicit Close
  // likewise closes a table still open on it.
  db.SetKeepConnection(false);
  THDBTable table;
  table.SetDatabaseName("Dataset");
  table.SetTableName("dsTable");
  table.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.UseCount(), 1);
  table.Close();
  EXPECT_FALSE(db.Connected());
  db.Open();
  table.Open();
  db.Close();
  EXPECT_FALSE(table.Active()) << "disconnecting closes the tables on the database";
}

TEST_F(DatabaseTest, AFileNotClosedCorrectlyIsRepairedWhenTheHandlerSaysSo) {
  MakeFile(250);
  // DatabaseStateCommitting in the header marks a commit that never finished, so Open must ask
  // about a repair. The handlers check the order: the question, then "before" while no .tmp copy
  // exists, then progress while the copy exists beside the file, then "after".
  test::SetDatabaseState(path_, DatabaseStateCommitting);
  std::vector<std::string> events;
  std::vector<int> percents;
  THDBDatabase db;
  Configure(db);
  db.OnNeedRepair = [&](THDBDatabase&) {
    events.push_back("ask");
    return true;
  };
  db.BeforeRepair = [&](THDBDatabase&) {
    events.push_back("before");
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  };
  db.OnRepairProgress = [&](THDBDatabase&, int percent, const std::string& table) {
    EXPECT_EQ(table, "dsTable");
    EXPECT_TRUE(std::filesystem::exists(path_ + ".tmp")) << "the copy is made beside the file";
    percents.push_back(percent);
  };
  db.AfterRepair = [&](THDBDatabase&) { events.push_back("after"); };
  db.Open();
  EXPECT_EQ(events, (std::vector<std::string>{"ask", "before", "after"}));
  ASSERT_FALSE(percents.empty());
  // is_sorted accepts equal neighbours, so a percentage may repeat but never go back.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(db.Connected());
  // A NeedsRepair of zero shows the session was opened again on the repaired file. After Close the
  // state byte reads DatabaseStateConsistent, and all 250 rows remain.
  EXPECT_EQ(db.EngineSession().NeedsRepair, 0) << "connected again to the repaired file";
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp")) << "the copy took the original's place";
  db.Close();
  EXPECT_EQ(test::DatabaseState(path_), DatabaseStateConsistent);
  EXPECT_EQ(CountRecords(), 250);
}

TEST_F(DatabaseTest, AnsweringNoLeavesTheFileAsItWas) {
  MakeFile(20);
  test::SetDatabaseState(path_, DatabaseStateCommitting);
  const std::vector<char> before = test::FileBytes(path_);
  ScriptedPrompts prompts;
  prompts.answer = false;
  {
    THDBDatabase db;
    Configure(db);
    db.Open();
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(prompts.log, (std::vector<std::string>{
                               "confirm:Database file was not correctly closed last time. Do you want to repair it?"}));
  }
  EXPECT_EQ(test::FileBytes(path_), before);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

TEST_F(DatabaseTest, TheRepairQuestionGoesToThePromptsAndTheWaitWindowShowsTheProgress) {
  MakeFile(40);
  test::SetDatabaseState(path_, DatabaseStateCommitting);
  ScriptedPrompts prompts;
  prompts.answer = true;
  {
    THDBDatabase db;
    Configure(db);
    db.Open();
  }
  // After a "yes" the log starts with the question, then the wait window captioned "Repairing
  // Database...", and ends with "endwait"; the entries between are not fixed, so only a minimum
  // size is asserted.
  ASSERT_GE(prompts.log.size(), 3u);
  EXPECT_EQ(prompts.log[0], "confirm:Database file was not correctly closed last time. Do you want to repair it?");
  EXPECT_EQ(prompts.log[1], "wait:Repairing Database...");
  EXPECT_EQ(prompts.log.back(), "endwait");
  EXPECT_FALSE(prompts.percents.empty());
  EXPECT_EQ(test::DatabaseState(path_), DatabaseStateConsistent);
  EXPECT_EQ(CountRecords(), 40);
}

TEST_F(DatabaseTest, ARepairThatCannotFinishLeavesTheOriginalAsItWas) {
  MakeFile(10);
  test::SetDatabaseState(path_, DatabaseStateCommitting);
  const std::vector<char> before = test::FileBytes(path_);
  // Something in the copy's place that cannot be replaced by a file.
  std::filesystem::create_directories(path_ + ".tmp/inside");
  THDBDatabase db;
  Configure(db);
  db.OnNeedRepair = [](THDBDatabase&) { return true; };
  const std::string message = MessageOf([&] { db.Open(); });
  // rfind from position 0 checks only the prefix, so any text of the cause may follow it.
  EXPECT_EQ(message.rfind("Cannot repair database '" + path_ + "': ", 0), 0u) << message;
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(test::FileBytes(path_), before);
  EXPECT_TRUE(std::filesystem::is_directory(path_ + ".tmp/inside")) << "what was there is not removed";
}

// SilentMode skips both the handler and the prompts, and connects with NeedsRepair still at 1.
TEST_F(DatabaseTest, SilentModeAsksNothingAndConnectsAsTheFileIs) {
  MakeFile(5);
  test::SetDatabaseState(path_, DatabaseStateCommitting);
  ScriptedPrompts prompts;
  prompts.answer = true;
  THDBDatabase db;
  Configure(db);
  db.SilentMode = true;
  bool asked = false;
  // The lambda assigns and returns true, so it would agree to a repair if it were ever called.
  db.OnNeedRepair = [&](THDBDatabase&) { return asked = true; };
  db.Open();
  EXPECT_FALSE(asked);
  EXPECT_TRUE(prompts.log.empty());
  EXPECT_EQ(db.EngineSession().NeedsRepair, 1);
}

TEST_F(DatabaseTest, AnOldFormatFileIsConvertedAfterANotice) {
  MakeFile(12);
  {
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    THDBFileHeader header;
    f.read(reinterpret_cast<char*>(header.Bytes().data()), static_cast<std::streamsize>(header.Bytes().size()));
    // The header's format version is lowered to 2.5 in place. Open must then notify through the
    // prompts that the file is of old format, convert it without asking, and leave the header at
    // CurrentFormatVersion with all 12 rows kept.
    header.SetFormatVersion(2.5);
    f.seekp(0);
    f.write(reinterpret_cast<const char*>(header.Bytes().data()), static_cast<std::streamsize>(header.Bytes().size()));
  }
  ScriptedPrompts prompts;
  // Conversion happens even though the answer is false, which shows the notice is not a
  // confirmation.
  prompts.answer = false;  // the notice asks nothing
  THDBDatabase db;
  Configure(db);
  db.Open();
  ASSERT_FALSE(prompts.log.empty());
  EXPECT_EQ(prompts.log[0].rfind("inform:Database file '" + path_ + "' is of old format", 0), 0u) << prompts.log[0];
  EXPECT_EQ(db.EngineSession().NeedsRepair, 0);
  db.Close();
  std::ifstream f(path_, std::ios::binary);
  THDBFileHeader header;
  f.read(reinterpret_cast<char*>(header.Bytes().data()), static_cast<std::streamsize>(header.Bytes().size()));
  EXPECT_DOUBLE_EQ(header.FormatVersion(), CurrentFormatVersion);
  EXPECT_EQ(CountRecords(), 12);
}

TEST_F(DatabaseTest, RepairCopiesBlobValuesAndKeepsDefinitions) {
  test::MakeDatabase(path_);
  test::CreateKindsTable(path_);
  {
    THDBDatabase db;
    Configure(db);
    db.Open();
    THDBTable table;
    table.SetDatabaseName("Dataset");
    table.SetTableName("Kinds");
    table.Open();
    // Row i gets a memo of 100 * i bytes (0 to 2900), and every third row gets a three-byte blob
    // with a zero byte inside. After the repair each value must read back, the blob stays null on
    // the other rows, and AUTO keeps i + 1 in I32 order.
    for (int i = 0; i < 30; ++i) {
      table.BeginInsert();
      table.FieldByName("I32").SetAsInteger(i);
      table.FieldByName("MEMO").SetAsString(std::string(static_cast<std::size_t>(100 * i), 'm'));
      // The std::string constructor that takes a length keeps the zero byte, where a plain literal
      // would end the text before it.
      if (i % 3 == 0) table.FieldByName("BIN").SetAsString(std::string("\x01\x00\x02", 3));
      table.PostRecord();
    }
  }
  test::SetDatabaseState(path_, DatabaseStateCommitting);
  THDBDatabase db;
  Configure(db);
  db.OnNeedRepair = [](THDBDatabase&) { return true; };
  db.Open();
  THDBTable table;
  table.SetDatabaseName("Dataset");
  table.SetTableName("Kinds");
  table.SetIndexName("ByI32");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 30);
  for (table.GoFirst(); !table.IsAtEnd(); table.GoNext()) {
    const int i = table.FieldByName("I32").AsInteger();
    EXPECT_EQ(table.FieldByName("MEMO").AsString(), std::string(static_cast<std::size_t>(100 * i), 'm'));
    EXPECT_EQ(table.FieldByName("BIN").IsNull(), i % 3 != 0);
    if (i % 3 == 0) EXPECT_EQ(table.FieldByName("BIN").AsString(), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(table.FieldByName("AUTO").AsInteger(), i + 1) << "automatic values keep their numbers";
  }
  // The next insert gets 31, so the repaired file continues its automatic counter after the copied
  // values.
  table.BeginInsert();
  table.FieldByName("I32").SetAsInteger(99);
  table.PostRecord();
  EXPECT_EQ(table.FieldByName("AUTO").AsInteger(), 31) << "and the counter goes on from them";
}

TEST_F(DatabaseTest, ASecondProcessFindsTheFileClaimedAndWorksReadOnly) {
  MakeFile(4);
  // The child is made before the parent connects, so it shares nothing open with it.
  hdbtest::ForkedChild child([&](hdbtest::ForkedChild& self) {
   try {
    if (self.Receive() != 'x') return 5;
    THDBDatabase other;
    other.SetDatabaseName("Dataset");
    other.SetDatabaseFileName(path_);
    other.Open();
    if (!other.ReadOnly) return 1;
    THDBTable table;
    table.SetDatabaseName("Dataset");
    table.SetTableName("dsTable");
    table.Open();
    if (table.RecordCount() != 4 || !table.ReadOnly()) return 2;
    if (MessageOf([&] { table.DeleteCurrent(); }) != "Dataset is in read only mode") return 3;
    return 0;
   } catch (const std::exception& e) {
    std::fprintf(stderr, "child: %s\n", e.what());
    return 4;
   }
  });
  THDBDatabase db;
  Configure(db);
  db.Open();
  // The parent connects first and gets write access; Wait returns the child's exit code, which
  // must be 0.
  EXPECT_FALSE(db.ReadOnly);
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace hdb
