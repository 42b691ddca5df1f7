// The table component on a real file: opening and its messages, navigation at both
// ends in natural and index order, the edit cycle and the errors of its failures
// (required fields, states, read-only tables, records changed or deleted by another
// table), bookmarks and record numbers, calculated fields and old values, and in
// multi-user mode the record and table locks of edits, inserts and deletes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "component_test_support.h"
#include "dbengine/components/engine_error.h"
#include "dbengine/components/hdb_database.h"
#include "dbengine/components/hdb_table.h"
#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/table_lock_manager.h"
#include "forked_child.h"
#include "table_fixture.h"

namespace hdb {
namespace {

using test::MessageOf;
using test::ServiceTable;
using test::TableTest;
using test::Vin;

using Keys = std::vector<std::string>;

TEST_F(TableTest, OpeningRefusesWhatItCannotOpenAndLeavesNothingBehind) {
  THDBTable table;
  EXPECT_EQ(table.RecordCount(), 0) << "a closed table counts nothing";
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "DatabaseName property is blank");
  table.SetDatabaseName("Dataset");
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "Missing TableName property");
  table.SetTableName("  ");
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "Missing TableName property");
  EXPECT_EQ(db_.UseCount(), 0) << "a failed open releases the database";
  table.SetTableName("NoSuchTable");
  EXPECT_NE(MessageOf([&] { table.Open(); }), "");
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(db_.UseCount(), 0);
  EXPECT_TRUE(db_.DataSets().empty());

  ServiceTable program;
  program.table.CreateField<THDBIntegerField>("EXTRA");
  EXPECT_EQ(MessageOf([&] { program.table.Open(); }), "Field 'EXTRA' not found");
  ServiceTable wrongType;
  wrongType.table.CreateField<THDBStringField>("MLG2", 5);
  THDBTable mismatch;
  mismatch.SetDatabaseName("Dataset");
  mismatch.SetTableName("dsTable");
  mismatch.CreateField<THDBStringField>("MLG", 10);
  EXPECT_EQ(MessageOf([&] { mismatch.Open(); }), "Type mismatch for field 'MLG', expecting: String actual: Largeint");
  EXPECT_FALSE(mismatch.Active());
}

TEST_F(TableTest, DefaultFieldsFollowTheTableAndGoWithTheOpen) {
  THDBTable table;
  table.SetDatabaseName("Dataset");
  table.SetTableName(" dsTable ");
  table.Open();
  ASSERT_EQ(table.FieldCount(), 6);
  EXPECT_EQ(table.Fields(0).FieldName(), "FG");
  EXPECT_EQ(table.Fields(0).DataType(), ftString);  // FG is declared STRING(17) (store/service_table.h)
  EXPECT_EQ(table.Fields(0).Size(), 17);
  EXPECT_EQ(table.Fields(2).DataType(), ftLargeint);
  EXPECT_EQ(table.Fields(3).DataType(), ftWord);
  EXPECT_TRUE(table.Fields(4).Required) << "every dsTable field is NOT NULL";
  EXPECT_EQ(table.Fields(5).FieldNo(), 6);
  EXPECT_EQ(&table.FieldByName("sstat"), &table.Fields(5));
  EXPECT_EQ(MessageOf([&] { table.FieldByName("NOPE"); }), "Field 'NOPE' not found");
  EXPECT_EQ(table.RecordCount(), 6);
  table.Close();
  EXPECT_EQ(table.FieldCount(), 0);
  EXPECT_EQ(table.RecordCount(), 0);
}

TEST_F(TableTest, NavigationAtBothEnds) {
  ServiceTable t;
  t.table.SetIndexFieldNames("FG;DAT");
  t.table.Open();
  EXPECT_TRUE(t.table.IsAtStart());
  EXPECT_FALSE(t.table.IsAtEnd());
  EXPECT_EQ(t.Key(), K(1, "01.03.2020"));
  t.table.GoPrior();
  EXPECT_TRUE(t.table.IsAtStart());
  EXPECT_EQ(t.Key(), K(1, "01.03.2020")) << "a step before the first keeps the first";
  t.table.GoLast();
  EXPECT_TRUE(t.table.IsAtEnd());
  EXPECT_FALSE(t.table.IsAtStart());
  EXPECT_EQ(t.Key(), K(3, "01.01.2022"));
  t.table.GoNext();
  EXPECT_TRUE(t.table.IsAtEnd());
  EXPECT_EQ(t.Key(), K(3, "01.01.2022"));
  t.table.GoPrior();
  EXPECT_FALSE(t.table.IsAtEnd());
  EXPECT_EQ(t.Key(), K(3, "01.01.2020")) << "from the end a step back leaves the last record";

  const Keys ordered{K(1, "01.03.2020"), K(1, "01.03.2021"), K(1, "01.03.2022"),
                     K(2, "01.05.2021"), K(3, "01.01.2020"), K(3, "01.01.2022")};
  EXPECT_EQ(t.Walk(true), ordered);
  EXPECT_EQ(t.Walk(false), Keys(ordered.rbegin(), ordered.rend()));

  t.table.SetIndexName("");
  const Keys natural = t.Walk(true);
  EXPECT_EQ(natural.size(), 6u);
  EXPECT_EQ(natural.front(), K(2, "01.05.2021")) << "natural order is the order of storing";
}

// GoNextKey(1) lands on each VIN once, on its first record, also where one VIN's
// entries fill several leaves and where a run of entries ends on a leaf's last entry
// or begins on its first: fifty vehicles in turn, the first, the twentieth and the last
// with 700 records each (the last one's run ends the index: the step past it is the end).
TEST_F(TableTest, GoNextKeyLandsOnEveryDistinctLeadingKeyOnceAcrossLeaves) {
  std::vector<test::ServiceRow> rows;
  std::vector<std::string> expected{Vin(1), Vin(2), Vin(3)};  // the fixture's
  for (int n = 0; n < 50; ++n) expected.push_back(Vin(100 + n));
  for (int k = 0; k < 700; ++k)
    for (int n = 0; n < 50; ++n)
      if (k < (n == 0 || n == 20 || n == 49 ? 700 : 1 + n % 9)) rows.push_back({Vin(100 + n), test::Day(2000, 1, 1) + k, k, 1, "AG1", 16385});
  test::PutServiceRows(path_, rows);
  ServiceTable t;
  t.table.SetIndexFieldNames("FG;DAT");
  t.table.Open();
  std::vector<std::string> landed;
  for (t.table.GoFirst(); !t.table.IsAtEnd(); t.table.GoNextKey(1)) {
    landed.push_back(t.FG->AsString());
    if (landed.back() >= Vin(100))
      EXPECT_EQ(t.DAT->AsDateTime(), static_cast<double>(test::Day(2000, 1, 1) - DateDelta)) << landed.back();
  }
  EXPECT_EQ(landed, expected);
}

// GoNextKey(n) lands exactly where a walk entry by entry meets other bytes in the first
// n key columns, on indexes of several columns, descending and case-insensitive ones,
// with NULL keys and runs of 900 entries (several leaves) at the start, in the middle
// and at the very end of the index.
TEST_F(TableTest, GoNextKeyLandsWhereAFullWalkMeetsOtherLeadingColumns) {
  {
    test::SetupSession s(path_);
    THDBFieldDefs fields;
    fields.AddField("A", dtString, 10);
    fields.AddField("B", dtInteger);
    fields.AddField("C", dtInteger);
    fields.RecalcOffsets();
    THDBIndexDefs indexes;
    auto add = [&](const char* name, std::vector<std::string> orders, std::vector<std::string> cases) {
      THDBIndexDef& d = indexes.AddNew();
      d.Name = name;
      d.SetColumns({"A", "B", "C"}, orders, cases);
    };
    add("UP", {"", "", ""}, {"", "", ""});
    add("DOWN", {"DESC", "DESC", ""}, {"", "", ""});
    add("NOCASE", {"", "", ""}, {"NO_CASE", "", ""});
    s.CreateTable("Runs", fields, indexes, THDBConstraintDefs());
    THDBLocalCursor cursor(s.session);
    cursor.TableName = "Runs";
    cursor.OpenTable();
    std::vector<std::uint8_t> buffer = cursor.AllocRecordBuffer();
    cursor.BeginBatchUpdate();
    // (A, how many records): NULL and "zz" hold the long runs at either end, "mm" in
    // the middle; "ab" and "AB" differ only in case.
    const std::pair<const char*, int> groups[] = {{nullptr, 900}, {"ab", 40}, {"AB", 40}, {"cd", 1},
                                                  {"mm", 900}, {"x", 3}, {"zz", 900}};
    std::int32_t c = 0;
    for (const auto& [a, count] : groups) {
      for (int k = 0; k < count; ++k) {
        cursor.InitRecordBuffer(buffer.data(), true);
        if (a) {
          char text[11] = {};
          std::strncpy(text, a, 10);
          cursor.WriteField(0, buffer.data(), text);
        }
        const std::int32_t b = k % 4 == 3 ? 7 : 1;  // B's runs end inside a leaf and across
        cursor.WriteField(1, buffer.data(), &b);
        cursor.WriteField(2, buffer.data(), &c);
        ++c;
        cursor.CurrentRecord = buffer.data();
        cursor.WriteRecord(true);
        ASSERT_EQ(cursor.LastResult, 0) << cursor.LastErrorText;
      }
    }
    cursor.EndBatchUpdate();
  }
  THDBTable table;
  table.SetDatabaseName("Dataset");
  table.SetTableName("Runs");
  table.Open();
  using Entry = std::tuple<bool, std::string, std::int32_t, std::int32_t>;
  auto here = [&] {
    const THDBField& a = table.FieldByName("A");
    return Entry{a.IsNull(), a.AsString(), table.FieldByName("B").AsInteger(), table.FieldByName("C").AsInteger()};
  };
  for (const char* index : {"UP", "DOWN", "NOCASE"}) {
    table.SetIndexName(index);
    std::vector<Entry> all;
    for (table.GoFirst(); !table.IsAtEnd(); table.GoNext()) all.push_back(here());
    ASSERT_EQ(all.size(), 2784u) << index;
    for (std::int32_t n : {1, 2}) {
      SCOPED_TRACE(std::string(index) + ", " + std::to_string(n) + " columns");
      std::vector<Entry> expected;
      for (std::size_t i = 0; i < all.size(); ++i) {
        const bool sameA = i > 0 && std::get<0>(all[i]) == std::get<0>(all[i - 1]) &&
                           std::get<1>(all[i]) == std::get<1>(all[i - 1]);
        const bool sameB = std::get<2>(all[i]) == std::get<2>(all[i - 1 + (i == 0)]);
        if (!(sameA && (n == 1 || sameB))) expected.push_back(all[i]);
      }
      std::vector<Entry> landed;
      for (table.GoFirst(); !table.IsAtEnd(); table.GoNextKey(n)) {
        landed.push_back(here());
        ASSERT_LE(landed.size(), all.size());
      }
      EXPECT_TRUE(table.IsAtEnd());
      EXPECT_EQ(landed, expected);
    }
  }
}

TEST_F(TableTest, AnEmptyViewIsAtBothEnds) {
  THDBTable table;
  table.SetDatabaseName("Dataset");
  table.SetTableName("dsTable");
  table.Open();
  while (table.RecordCount() > 0) table.DeleteCurrent();
  EXPECT_TRUE(table.IsEmpty());
  for (auto step : {&THDBDataSet::GoFirst, &THDBDataSet::GoLast, &THDBDataSet::GoNext, &THDBDataSet::GoPrior}) {
    (table.*step)();
    EXPECT_TRUE(table.IsAtStart());
    EXPECT_TRUE(table.IsAtEnd());
    EXPECT_TRUE(table.FieldByName("FG").IsNull());
    EXPECT_EQ(table.FieldByName("FG").AsString(), "");
  }
  EXPECT_EQ(table.RecNo(), -1);
}

TEST_F(TableTest, InsertEditCancelAndDeleteMoveTheViewAsExpected) {
  ServiceTable t;
  t.table.SetIndexFieldNames("FG;DAT");
  t.table.Open();
  t.table.GoLast();
  t.table.BeginInsert();
  EXPECT_EQ(t.table.State(), dsInsert);
  EXPECT_TRUE(t.FG->IsNull()) << "a new record starts with every field NULL";
  t.Fill(Vin(2), "01.06.2022", 40000, "1234567890");
  EXPECT_EQ(t.NHND->AsString(), "1234567") << "text is cut to the field's size";
  t.table.PostRecord();
  EXPECT_EQ(t.table.State(), dsBrowse);
  EXPECT_EQ(t.Key(), K(2, "01.06.2022")) << "the posted record is current";
  EXPECT_EQ(t.table.RecordCount(), 7);
  t.table.GoNext();
  EXPECT_EQ(t.Key(), K(3, "01.01.2020")) << "and stands in the index's order";

  t.table.BeginEdit();
  t.MLG->SetAsLargeInt(1500);
  EXPECT_EQ(t.table.InState(dsOldValue, [&] { return t.MLG->AsLargeInt(); }), 1000);
  t.table.CancelRecord();
  EXPECT_EQ(t.MLG->AsLargeInt(), 1000) << "cancel brings the values back";
  t.table.BeginEdit();
  t.MLG->SetAsLargeInt(1500);
  t.table.PostRecord();
  t.table.GoFirst();
  t.table.SetIndexName("FGDAT");
  t.table.BeginKeyEntry();
  t.FG->SetAsString(Vin(3));
  t.DAT->SetAsString("01.01.2020");
  ASSERT_TRUE(t.table.SeekKey());
  EXPECT_EQ(t.MLG->AsLargeInt(), 1500) << "the edit was stored";

  t.table.BeginInsert();
  t.Fill(Vin(9), "01.01.2023", 1);
  t.table.CancelRecord();
  EXPECT_EQ(t.Key(), K(3, "01.01.2020")) << "cancelling an insert returns to the record before it";
  EXPECT_EQ(t.table.RecordCount(), 7);
  t.table.CancelRecord();  // nothing pending: nothing happens
  EXPECT_EQ(MessageOf([&] { t.table.PostRecord(); }), "Dataset is not in insert or edit mode");

  t.table.DeleteCurrent();
  EXPECT_EQ(t.Key(), K(3, "01.01.2022")) << "the record that followed becomes current";
  t.table.DeleteCurrent();
  EXPECT_EQ(t.Key(), K(2, "01.06.2022")) << "after the last one the one before it";
  EXPECT_EQ(t.table.RecordCount(), 5);
}

TEST_F(TableTest, APostWithARequiredFieldNullFailsAndTheInsertStaysPending) {
  ServiceTable t;
  t.table.Open();
  t.table.BeginInsert();
  t.Fill(Vin(5), "02.02.2022", 7);
  t.NHND->Clear();
  EXPECT_EQ(MessageOf([&] { t.table.PostRecord(); }), "Field 'NHND' must have a value");
  EXPECT_EQ(t.table.State(), dsInsert);
  EXPECT_EQ(t.FG->AsString(), Vin(5)) << "the values entered are kept";
  t.NHND->DisplayLabel = "Agent";
  EXPECT_EQ(MessageOf([&] { t.table.PostRecord(); }), "Field 'Agent' must have a value");
  t.NHND->SetAsString("AG");
  t.table.PostRecord();
  EXPECT_EQ(t.table.RecordCount(), 7);
}

TEST_F(TableTest, WritesNeedTheRightState) {
  ServiceTable t;
  EXPECT_EQ(MessageOf([&] { t.table.DeleteCurrent(); }), "Dataset is not opened");
  EXPECT_EQ(MessageOf([&] { t.table.BeginInsert(); }), "Cannot perform this operation on a closed dataset");
  t.table.Open();
  EXPECT_EQ(MessageOf([&] { t.MLG->SetAsLargeInt(1); }), "Dataset not in edit or insert mode");
  EXPECT_EQ(MessageOf([&] { t.table.SetTableName("x"); }), "Cannot perform this operation on an open dataset");
  t.MLG->ReadOnly = true;
  t.table.BeginEdit();
  EXPECT_EQ(MessageOf([&] { t.MLG->SetAsLargeInt(1); }), "Field 'MLG' cannot be modified");
  t.table.CancelRecord();
  t.table.Close();
  t.table.SetReadOnly(true);
  t.table.Open();
  EXPECT_TRUE(t.table.ReadOnly());
  EXPECT_EQ(MessageOf([&] { t.table.BeginInsert(); }), "Dataset is in read only mode");
  EXPECT_EQ(MessageOf([&] { t.table.BeginEdit(); }), "Dataset is in read only mode");
  EXPECT_EQ(MessageOf([&] { t.table.DeleteCurrent(); }), "Dataset is in read only mode");
  EXPECT_EQ(t.table.RecordCount(), 6);
}

TEST_F(TableTest, ChangesByAnotherTableBecomeEngineErrors) {
  ServiceTable a, b;
  a.table.Open();
  b.table.Open();
  // a edits the first record; b changes it meanwhile.
  a.table.BeginEdit();
  a.MLG->SetAsLargeInt(111);
  b.table.BeginEdit();
  b.MLG->SetAsLargeInt(222);
  b.table.PostRecord();
  try {
    a.table.PostRecord();
    FAIL() << "the post must fail";
  } catch (const EHDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), -4);
    EXPECT_STREQ(e.what(), "HDB Engine Error # -4 Error updating record - record was modified by another process");
    EXPECT_STREQ(ExceptionClassName(e), "EHDBEngineError");
  }
  EXPECT_EQ(a.table.State(), dsEdit);
  EXPECT_EQ(a.MLG->AsLargeInt(), 111) << "the values entered stay for the caller to correct or cancel";
  a.table.CancelRecord();
  EXPECT_EQ(MessageOf([&] { a.table.DeleteCurrent(); }),
            "HDB Engine Error # -5 Error deleting record - record was modified by another process");
  a.table.GoFirst();
  EXPECT_EQ(a.MLG->AsLargeInt(), 222);
  b.table.DeleteCurrent();
  EXPECT_EQ(MessageOf([&] { a.table.DeleteCurrent(); }),
            "HDB Engine Error # -7 Error deleting record - record was deleted by another process");
  a.table.GoFirst();
  EXPECT_EQ(a.table.RecordCount(), 5);
}

TEST_F(TableTest, ConstraintFailuresCarryTheirOwnText) {
  test::SetupSession s(path_);
  THDBFieldDefs fields;
  fields.AddField("CODE", dtInteger);
  fields.RecalcOffsets();
  THDBIndexDefs indexes;
  THDBIndexDef& index = indexes.AddNew();
  index.Name = "UCODE";
  index.IsUnique = true;
  index.SetColumns({"CODE"}, {""}, {""});
  s.CreateTable("Codes", fields, indexes, THDBConstraintDefs());
  THDBTable table;
  table.SetDatabaseName("Dataset");
  table.SetTableName("Codes");
  table.Open();
  for (int i = 0; i < 2; ++i) {
    table.BeginInsert();
    table.FieldByName("CODE").SetAsInteger(7);
    if (i == 0) table.PostRecord();
  }
  const std::string message = MessageOf([&] { table.PostRecord(); });
  EXPECT_EQ(message.rfind("HDB Engine Error # -8 Constraint unique", 0), 0u) << message;
  EXPECT_EQ(table.State(), dsInsert);
}

TEST_F(TableTest, BookmarksAndRecordNumbers) {
  ServiceTable t;
  t.table.SetIndexName("FGDAT");
  t.table.Open();
  t.table.GoNext();
  const THDBBookmark second = t.table.GetBookmark();
  EXPECT_EQ(t.table.RecNo(), 2);
  t.table.GoLast();
  const THDBBookmark last = t.table.GetBookmark();
  EXPECT_EQ(t.table.RecNo(), 6);
  EXPECT_EQ(t.table.CompareBookmarks(second, last), -1);
  EXPECT_EQ(t.table.CompareBookmarks(last, second), 1);
  t.table.GotoBookmark(second);
  EXPECT_EQ(t.Key(), K(1, "01.03.2021"));
  EXPECT_FALSE(t.table.IsAtStart());
  EXPECT_TRUE(t.table.BookmarkValid(last));
  t.table.SetRecNo(4);
  EXPECT_EQ(t.Key(), K(2, "01.05.2021"));
  t.table.SetRecNo(100);
  EXPECT_EQ(t.Key(), K(3, "01.01.2022")) << "a number beyond the count lands on the last record";
  t.table.DeleteCurrent();
  EXPECT_FALSE(t.table.BookmarkValid(last));
  EXPECT_EQ(MessageOf([&] { t.table.GotoBookmark(last); }), "Record not found");
  EXPECT_EQ(t.Key(), K(3, "01.01.2020")) << "a failed jump leaves the view where it was";
}

TEST_F(TableTest, CalculatedFieldsAreComputedForEachRecord) {
  ServiceTable t;
  auto& thousands = t.table.CreateField<THDBIntegerField>("KKM");
  thousands.FieldKind = fkCalculated;
  t.table.OnCalcFields = [&](THDBDataSet& ds) {
    EXPECT_EQ(ds.State(), dsCalcFields);
    thousands.SetAsLargeInt(t.MLG->AsLargeInt() / 1000);
  };
  t.table.SetIndexFieldNames("FG;DAT");
  t.table.Open();
  std::vector<std::int32_t> values;
  for (t.table.GoFirst(); !t.table.IsAtEnd(); t.table.GoNext()) values.push_back(thousands.AsInteger());
  EXPECT_EQ(values, (std::vector<std::int32_t>{10, 20, 30, 30, 1, 5}));
  EXPECT_EQ(t.table.State(), dsBrowse);
}

// Two processes on one file in multi-user mode: the record one of them edits is locked
// for the other, whose edit fails as an engine error and leaves it browsing.
TEST_F(TableTest, ARecordEditedInAnotherProcessIsLocked) {
  db_.Close();
  hdbtest::ForkedChild child([&](hdbtest::ForkedChild& self) {
    if (self.Receive() != 'x') return 5;
    THDBDatabase db;
    db.SetDatabaseName("Child");
    db.SetDatabaseFileName(path_);
    db.MultiUser = true;
    db.Open();
    ServiceTable t("Child");
    t.table.SetIndexName("FGDAT");
    t.table.Open();
    const std::string message = MessageOf([&] { t.table.BeginEdit(); });
    if (message != "HDB Engine Error # -12 Record is locked") {
      std::fprintf(stderr, "child: %s\n", message.c_str());
      return 1;
    }
    if (t.table.State() != dsBrowse) return 2;
    t.table.GoNext();
    t.table.BeginEdit();  // another record is free
    t.MLG->SetAsLargeInt(5);
    t.table.PostRecord();
    return 0;
  });
  THDBDatabase db;
  db.SetDatabaseName("Multi");
  db.SetDatabaseFileName(path_);
  db.MultiUser = true;
  db.Open();
  ServiceTable t("Multi");
  t.table.SetIndexName("FGDAT");
  t.table.Open();
  t.table.BeginEdit();
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
  t.MLG->SetAsLargeInt(9);
  t.table.PostRecord();
  t.table.GoNext();
  EXPECT_EQ(t.MLG->AsLargeInt(), 5) << "the other process's post is seen";
}

// The locks the database component's session holds beyond its tables' opens, as
// "kind:count" words ("" when none).
std::string HeldLocks(THDBDatabase& db) {
  THDBLocalSession& session = db.EngineSession();
  std::string held;
  for (const THDBTableLockEntry& e : session.DatabaseData()->LockManager()->LockList(session.SessionID()).Entries())
    if (e.Type != tlShared)
      held += (held.empty() ? "" : " ") + std::to_string(e.Type) + ":" + std::to_string(e.NestingCount);
  return held;
}

// One turn of a process on the shared file: two new records of its own vehicle, the
// first of them deleted, and an edit of the counter (the first record) after the
// inserts and again after the delete; inside a transaction when asked. Every step
// must succeed and, once the turn is over, the session holds no lock but its open.
// "" or what went wrong.
std::string Turn(THDBDatabase& db, ServiceTable& t, int vehicle, int round, bool inTransaction) {
  try {
    auto day = [&](int n) { return (n < 9 ? "0" : "") + std::to_string(n + 1) + ".01.2023"; };
    auto increment = [&](const char* after) {
      t.table.GoFirst();
      if (t.FG->AsString() != Vin(1)) throw std::runtime_error(std::string("no counter ") + after);
      t.table.BeginEdit();
      t.MLG->SetAsLargeInt(t.MLG->AsLargeInt() + 1);
      t.table.PostRecord();
    };
    if (inTransaction) db.EngineSession().StartTransaction();
    for (int k : {2 * round, 2 * round + 1}) {
      t.table.BeginInsert();
      t.Fill(Vin(vehicle), day(k), k);
      t.table.PostRecord();
    }
    increment("after the inserts");
    if (!inTransaction && !HeldLocks(db).empty()) return "after an edit: " + HeldLocks(db);
    t.table.GoLast();
    while (!t.table.IsAtStart() && (t.FG->AsString() != Vin(vehicle) || t.MLG->AsLargeInt() != 2 * round))
      t.table.GoPrior();
    if (t.table.IsAtStart()) return "the first new record is not there";
    t.table.DeleteCurrent();
    if (!inTransaction && !HeldLocks(db).empty()) return "after the delete: " + HeldLocks(db);
    increment("after the delete");
    if (inTransaction) db.EngineSession().CommitTransaction(false);
    if (!HeldLocks(db).empty()) return "after the turn: " + HeldLocks(db);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Two processes in multi-user mode take turns on one table: each inserts, edits,
// deletes and edits again, in and out of a transaction. No edit after a delete or an
// insert is refused, every lock goes with the operation (or the commit) that took it,
// and the table holds every change of both.
TEST_F(TableTest, InMultiUserModeEditsGoOnAfterDeletesAndInsertsAndNoLockIsLeft) {
  db_.Close();
  const int rounds = 12;
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in transactions" : "without a transaction");
    const int parentVehicle = inTransaction ? 12 : 10, childVehicle = parentVehicle + 1;
    auto open = [&](THDBDatabase& db, ServiceTable& t, const char* name) {
      db.SetDatabaseName(name);
      db.SetDatabaseFileName(path_);
      db.MultiUser = true;
      db.Open();
      t.table.SetIndexName("FGDAT");
      t.table.Open();
    };
    hdbtest::ForkedChild child([&](hdbtest::ForkedChild& self) {
      THDBDatabase db;
      ServiceTable t("Child");
      open(db, t, "Child");
      for (int round = 0; round < rounds; ++round) {
        if (self.Receive() != 'x') return 2;
        const std::string failure = Turn(db, t, childVehicle, round, inTransaction);
        if (!failure.empty()) {
          std::fprintf(stderr, "child, round %d: %s\n", round, failure.c_str());
          return 1;
        }
        self.Send('x');
      }
      return 0;
    });
    THDBDatabase db;
    ServiceTable t("Parent");
    open(db, t, "Parent");
    t.table.GoFirst();
    const std::int64_t counter = t.MLG->AsLargeInt();
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(round);
      ASSERT_EQ(Turn(db, t, parentVehicle, round, inTransaction), "");
      child.Send('x');
      ASSERT_EQ(child.Receive(), 'x') << "the child's turn failed";
    }
    EXPECT_EQ(child.Wait(), 0);
    // Both processes' changes, none lost: the counter went up four times a round, and
    // each vehicle keeps the second record of every round.
    t.table.GoFirst();
    EXPECT_EQ(t.MLG->AsLargeInt(), counter + 4 * rounds);
    for (const int vehicle : {parentVehicle, childVehicle}) {
      std::vector<std::int64_t> kept, expected;
      for (t.table.GoFirst(); !t.table.IsAtEnd(); t.table.GoNext())
        if (t.FG->AsString() == Vin(vehicle)) kept.push_back(t.MLG->AsLargeInt());
      for (int round = 0; round < rounds; ++round) expected.push_back(2 * round + 1);
      EXPECT_EQ(kept, expected) << Vin(vehicle);
    }
    EXPECT_EQ(HeldLocks(db), "");
  }
}

// An edit begun inside a transaction that is committed before the edit ends: the
// commit keeps the table from changing as a whole while the record stays locked, and
// that lock goes with the record, whether the edit is posted or cancelled.
TEST_F(TableTest, AnEditThatOutlivesItsTransactionLeavesNoLock) {
  db_.Close();
  THDBDatabase db;
  db.SetDatabaseName("Multi");
  db.SetDatabaseFileName(path_);
  db.MultiUser = true;
  db.Open();
  ServiceTable t("Multi");
  t.table.SetIndexName("FGDAT");
  t.table.Open();
  for (const bool post : {true, false}) {
    SCOPED_TRACE(post ? "posted" : "cancelled");
    t.table.GoFirst();
    const std::int64_t before = t.MLG->AsLargeInt();
    db.EngineSession().StartTransaction();
    t.table.BeginEdit();
    t.MLG->SetAsLargeInt(before + 1);
    db.EngineSession().CommitTransaction(false);
    if (post) {
      t.table.PostRecord();
    } else {
      t.table.CancelRecord();
    }
    EXPECT_EQ(HeldLocks(db), "");
    EXPECT_EQ(MessageOf([&] { t.table.BeginEdit(); }), "") << "the session edits on";
    t.table.CancelRecord();
    t.table.GoFirst();
    EXPECT_EQ(t.MLG->AsLargeInt(), before + (post ? 1 : 0));
  }
}

}  // namespace
}  // namespace hdb
