// A walk along an index in browse state fills a record's index fields from the index
// entry, once a walk has found the entries of its leaf equal to their records, and reads
// the rest of the record from the table only when something asks for it: any field read,
// in any order, gives the stored values; an edit, a delete or an insert begun after such
// a step works on the whole record; a key that kept another spelling is never read for
// its record; and while another table is open on the table every step reads its record.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "component_test_support.h"
#include "table_fixture.h"

namespace hdb {
namespace {

using test::ServiceTable;
using test::TableTest;
using test::Vin;

struct Stored {
  std::string key;
  std::int64_t mlg;
  std::string nhnd;
  std::int32_t sstat;
  bool operator==(const Stored&) const = default;
};

// The fixture's records in FGDAT order.
std::vector<Stored> InIndexOrder() {
  auto k = [](int vin, const char* date) { return Vin(vin) + "/" + date; };
  return {{k(1, "01.03.2020"), 10000, "AG1", 16385}, {k(1, "01.03.2021"), 20000, "AG1", 16385},
          {k(1, "01.03.2022"), 30000, "AG1", 16385}, {k(2, "01.05.2021"), 30000, "AG2", 16385},
          {k(3, "01.01.2020"), 1000, "X3", 32769},   {k(3, "01.01.2022"), 5000, "X3", 32769}};
}

TEST_F(TableTest, EveryFieldReadAlongAnIndexGivesTheStoredValue) {
  ServiceTable t;
  t.table.SetIndexName("FGDAT");
  t.table.Open();
  const std::vector<Stored> expected = InIndexOrder();
  // The first walk reads every record (and finds the keys equal to them); the ones after
  // it take the index's fields from the keys.
  for (bool forward : {true, false, true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    // Record by record: the key first, the other fields first, or the key alone (the
    // next step then goes on from a record read only in part).
    std::vector<Stored> seen;
    int i = 0;
    for (forward ? t.table.GoFirst() : t.table.GoLast(); !(forward ? t.table.IsAtEnd() : t.table.IsAtStart());
         forward ? t.table.GoNext() : t.table.GoPrior(), ++i) {
      Stored s{};
      switch (i % 3) {
        case 0:
          s.key = t.Key();
          s.mlg = t.MLG->AsLargeInt();
          s.nhnd = t.NHND->AsString();
          s.sstat = t.SSTAT->AsInteger();
          break;
        case 1:
          s.sstat = t.SSTAT->AsInteger();
          t.NHND->GetAsString(s.nhnd);
          s.mlg = t.MLG->AsLargeInt();
          s.key = t.Key();
          break;
        default: {
          std::string fg = "left over from before";
          t.FG->GetAsString(fg);
          s.key = fg + "/" + t.DAT->AsString();
          s.mlg = -1;
          break;
        }
      }
      seen.push_back(s);
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t n = 0; n < seen.size(); ++n) {
      const Stored& want = expected[forward ? n : expected.size() - 1 - n];
      EXPECT_EQ(seen[n].key, want.key) << n;
      if (seen[n].mlg != -1) {
        EXPECT_EQ(seen[n], want) << n;
      }
    }
  }
}

TEST_F(TableTest, AnEditADeleteOrAnInsertAfterAnIndexStepWorksOnTheWholeRecord) {
  ServiceTable t;
  t.table.SetIndexName("FGDAT");
  t.table.Open();
  const std::vector<Stored> expected = InIndexOrder();
  auto stored = [&](const std::string& key) {
    // Read back through a table in natural order, which reads every record whole.
    ServiceTable r;
    r.table.Open();
    for (r.table.GoFirst(); !r.table.IsAtEnd(); r.table.GoNext())
      if (r.Key() == key) return Stored{key, r.MLG->AsLargeInt(), r.NHND->AsString(), r.SSTAT->AsInteger()};
    return Stored{};
  };
  // To the n-th record by steps that take the index's fields from the keys: a walk
  // first, for the keys to be known equal to their records since the last change.
  auto stepTo = [&](int n) {
    t.Walk(true);
    t.table.GoFirst();
    for (int i = 0; i < n; ++i) t.table.GoNext();
  };
  // An edit of one field keeps the others as stored.
  stepTo(1);
  t.table.BeginEdit();
  t.NHND->SetAsString("NEW");
  t.table.PostRecord();
  Stored edited = expected[1];
  edited.nhnd = "NEW";
  EXPECT_EQ(stored(expected[1].key), edited);
  // A delete takes the record stepped to, and the view shows the next one whole.
  stepTo(2);
  t.table.DeleteCurrent();
  EXPECT_EQ(stored(expected[2].key), Stored{}) << "the record is gone";
  EXPECT_EQ(stored(expected[0].key), expected[0]);
  EXPECT_EQ(t.Key(), expected[3].key);
  EXPECT_EQ(t.MLG->AsLargeInt(), expected[3].mlg);
  // A cancelled insert brings the record back as it was.
  stepTo(3);
  t.table.BeginInsert();
  t.table.CancelRecord();
  EXPECT_EQ((Stored{t.Key(), t.MLG->AsLargeInt(), t.NHND->AsString(), t.SSTAT->AsInteger()}), expected[4]);
  EXPECT_EQ(t.table.RecordCount(), 5);
}

TEST_F(TableTest, AKeyThatKeptAnotherSpellingIsNeverReadForItsRecord) {
  // An index that ignores case keeps the key of a record whose text changed only in
  // case: the key is no longer the record's value.
  test::SetupSession s(path_);
  THDBFieldDefs fields;
  fields.AddField("NAME", dtString, 10);
  fields.RecalcOffsets();
  THDBIndexDefs indexes;
  indexes.AddNew().Name = "BYNAME";
  indexes.Get(0).SetColumns({"NAME"}, {""}, {"NO_CASE"});
  s.CreateTable("Names", fields, indexes, THDBConstraintDefs());
  THDBTable table;
  table.SetDatabaseName("Dataset");
  table.SetTableName("Names");
  table.SetIndexName("BYNAME");
  table.Open();
  auto walks = [&](const std::vector<std::string>& expected) {
    // The first walk reads the records; the ones after it may take the names from keys.
    for (int walk = 0; walk < 3; ++walk) {
      std::vector<std::string> names;
      for (table.GoFirst(); !table.IsAtEnd(); table.GoNext()) {
        names.push_back(table.FieldByName("NAME").AsString());
        char bytes[11] = {};
        table.FieldByName("NAME").GetData(bytes);
        const std::string padded = names.back() + std::string(11 - names.back().size(), '\0');
        EXPECT_EQ(std::string(bytes, sizeof bytes), padded) << "walk " << walk << ": nothing after the text's end";
      }
      EXPECT_EQ(names, expected) << "walk " << walk;
    }
  };
  // A key that still holds bytes after the text's end that its record no longer has.
  for (const char* name : {"gamma", "alpha", "beta"}) {
    table.BeginInsert();
    table.FieldByName("NAME").SetAsString(name);
    table.PostRecord();
  }
  const char stale[11] = {'d', 'e', 'l', 't', 'a', 0, 'x', 'y', 'z', 0, 0};
  table.BeginInsert();
  table.FieldByName("NAME").SetData(stale);
  table.PostRecord();
  table.BeginEdit();
  table.FieldByName("NAME").SetAsString("delta");
  table.PostRecord();
  walks({"alpha", "beta", "delta", "gamma"});
  // A key that kept the old case of its record's text.
  for (table.GoFirst(); table.FieldByName("NAME").AsString() != "beta"; table.GoNext()) {
  }
  table.BeginEdit();
  table.FieldByName("NAME").SetAsString("BETA");
  table.PostRecord();
  walks({"alpha", "BETA", "delta", "gamma"});
}

TEST_F(TableTest, WhileAnotherTableIsOpenEveryStepReadsItsRecord) {
  // The other table's change after a's step stays out of a's view, and a's delete of
  // the record it shows reports that change, as it always has.
  ServiceTable a, b;
  a.table.SetIndexName("FGDAT");
  a.table.Open();
  b.table.Open();
  const std::vector<Stored> expected = InIndexOrder();
  a.Walk(true);
  a.table.GoFirst();
  a.table.GoNext();
  ASSERT_EQ(a.Key(), expected[1].key);
  for (b.table.GoFirst(); b.Key() != expected[1].key; b.table.GoNext()) {
  }
  b.table.BeginEdit();
  b.MLG->SetAsLargeInt(777);
  b.table.PostRecord();
  EXPECT_EQ(a.MLG->AsLargeInt(), expected[1].mlg);
  EXPECT_EQ(test::MessageOf([&] { a.table.DeleteCurrent(); }),
            "HDB Engine Error # -5 Error deleting record - record was modified by another process");
}

TEST_F(TableTest, ATableOpenedAfterTheStepChangesWhatTheRestOfTheRecordReads) {
  // a is the table's only cursor when it steps; b opens afterwards. The fields a had not
  // read are read as the table holds them then; a record that took the slot of the one
  // a stepped to is not taken for it, and a's delete meets the difference.
  ServiceTable a;
  a.table.SetIndexName("FGDAT");
  a.table.Open();
  const std::vector<Stored> expected = InIndexOrder();
  auto stepTo = [&](int n) {
    a.Walk(true);
    a.table.GoFirst();
    for (int i = 0; i < n; ++i) a.table.GoNext();
    ASSERT_EQ(a.Key(), expected[static_cast<std::size_t>(n)].key);
  };
  auto withB = [&](const std::string& key, const std::function<void(ServiceTable&)>& change) {
    ServiceTable b;
    b.table.Open();
    for (b.table.GoFirst(); b.Key() != key; b.table.GoNext()) {
    }
    change(b);
    b.table.Close();
  };
  stepTo(1);
  withB(expected[1].key, [](ServiceTable& b) {
    b.table.BeginEdit();
    b.MLG->SetAsLargeInt(777);
    b.table.PostRecord();
  });
  EXPECT_EQ(a.MLG->AsLargeInt(), 777);
  stepTo(2);
  withB(expected[2].key, [](ServiceTable& b) {
    b.table.DeleteCurrent();
    b.table.BeginInsert();
    b.Fill(Vin(9), "01.01.2023", 99);
    b.table.PostRecord();
  });
  EXPECT_EQ(a.Key(), expected[2].key);
  EXPECT_TRUE(a.MLG->IsNull()) << "the record in the slot is another one";
  EXPECT_EQ(test::MessageOf([&] { a.table.DeleteCurrent(); }),
            "HDB Engine Error # -5 Error deleting record - record was modified by another process");
  ServiceTable r;
  r.table.Open();
  EXPECT_EQ(r.table.RecordCount(), 6) << "the record that took the slot is still there";
}

TEST_F(TableTest, ATableOpenedAgainAfterAnotherChangedItWalksTheNewEntries) {
  // a walks, closes, and opens again after b changed the table while it was the table's
  // only cursor: what a kept of the index from its first opening is not taken for the
  // index as it is now.
  ServiceTable a;
  a.table.SetIndexName("FGDAT");
  a.table.Open();
  std::vector<std::string> before = a.Walk(true);
  ASSERT_EQ(a.Walk(true), before);
  a.table.Close();
  {
    ServiceTable b;
    b.table.Open();
    b.table.GoFirst();
    b.table.BeginEdit();
    b.FG->SetAsString(Vin(0));
    b.table.PostRecord();
    b.table.Close();
  }
  a.table.Open();
  std::vector<std::string> after = a.Walk(true);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after, before);
  EXPECT_EQ(a.Walk(false), std::vector<std::string>(after.rbegin(), after.rend()));
  std::vector<std::string> fields;
  for (a.table.GoFirst(); !a.table.IsAtEnd(); a.table.GoNext()) fields.push_back(a.Key() + "/" + a.NHND->AsString());
  EXPECT_EQ(fields.size(), after.size());
  EXPECT_EQ(fields.front().substr(0, 17), Vin(0));
}

TEST_F(TableTest, AStepAfterAnotherTableChangedTheLeafMeetsTheChange) {
  // a stands inside a leaf it knows; b opens the table, deletes the record after a's and
  // puts another one before that place, and closes the table again. a's next steps go
  // through the table as it is now, not through what a kept of the leaf.
  ServiceTable a;
  a.table.SetIndexName("FGDAT");
  a.table.Open();
  const std::vector<Stored> expected = InIndexOrder();
  a.Walk(true);
  a.Walk(true);
  a.table.GoFirst();
  a.table.GoNext();
  ASSERT_EQ(a.Key(), expected[1].key);
  {
    ServiceTable b;
    b.table.SetIndexName("FGDAT");
    b.table.Open();
    for (b.table.GoFirst(); b.Key() != expected[2].key; b.table.GoNext()) {
    }
    b.table.DeleteCurrent();
    b.table.BeginInsert();
    b.Fill(Vin(1), "01.06.2021", 25000);
    b.table.PostRecord();
    b.table.Close();
  }
  std::vector<std::string> rest;
  for (a.table.GoNext(); !a.table.IsAtEnd(); a.table.GoNext()) rest.push_back(a.Key());
  EXPECT_EQ(rest, (std::vector<std::string>{K(1, "01.06.2021"), expected[3].key, expected[4].key, expected[5].key}));
}

}  // namespace
}  // namespace hdb
