// A walk along an index in browse state fills a record's index fields from the index
// entry and reads the rest of the record from the table only when something asks for
// it: any field read, in any order, gives the stored values; an edit, a delete or an
// insert begun after such a step works on the whole record; a record another table
// changed or took away after the step is read as the table holds it then.
#include <gtest/gtest.h>

#include <cstdint>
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
  for (bool forward : {true, false}) {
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
          s.nhnd = t.NHND->AsString();
          s.mlg = t.MLG->AsLargeInt();
          s.key = t.Key();
          break;
        default:
          s.key = t.Key();
          s.mlg = -1;
          break;
      }
      seen.push_back(s);
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t n = 0; n < seen.size(); ++n) {
      const Stored& want = expected[forward ? n : expected.size() - 1 - n];
      EXPECT_EQ(seen[n].key, want.key) << n;
      if (seen[n].mlg != -1) EXPECT_EQ(seen[n], want) << n;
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
  // An edit of one field keeps the others as stored.
  t.table.GoFirst();
  t.table.GoNext();
  t.table.BeginEdit();
  t.NHND->SetAsString("NEW");
  t.table.PostRecord();
  Stored edited = expected[1];
  edited.nhnd = "NEW";
  EXPECT_EQ(stored(expected[1].key), edited);
  // A delete takes the record stepped to, and the view shows the next one whole.
  t.table.GoNext();
  t.table.DeleteCurrent();
  EXPECT_EQ(stored(expected[2].key), Stored{}) << "the record is gone";
  EXPECT_EQ(stored(expected[0].key), expected[0]);
  EXPECT_EQ(t.Key(), expected[3].key);
  EXPECT_EQ(t.MLG->AsLargeInt(), expected[3].mlg);
  // A cancelled insert brings the record back as it was.
  t.table.GoNext();
  t.table.BeginInsert();
  t.table.CancelRecord();
  EXPECT_EQ((Stored{t.Key(), t.MLG->AsLargeInt(), t.NHND->AsString(), t.SSTAT->AsInteger()}), expected[4]);
  EXPECT_EQ(t.table.RecordCount(), 5);
}

TEST_F(TableTest, ARecordAnotherTableChangesOrTakesAwayAfterTheStepIsReadAsItIsThen) {
  ServiceTable a, b;
  a.table.SetIndexName("FGDAT");
  a.table.Open();
  b.table.Open();
  const std::vector<Stored> expected = InIndexOrder();
  auto find = [&](const std::string& key) {
    for (b.table.GoFirst(); !b.table.IsAtEnd(); b.table.GoNext())
      if (b.Key() == key) return true;
    return false;
  };
  a.table.GoFirst();
  a.table.GoNext();
  ASSERT_EQ(a.Key(), expected[1].key);
  ASSERT_TRUE(find(expected[1].key));
  b.table.BeginEdit();
  b.MLG->SetAsLargeInt(777);
  b.table.PostRecord();
  EXPECT_EQ(a.MLG->AsLargeInt(), 777);
  a.table.GoNext();
  ASSERT_EQ(a.Key(), expected[2].key);
  ASSERT_TRUE(find(expected[2].key));
  b.table.DeleteCurrent();
  EXPECT_EQ(a.Key(), expected[2].key) << "the index's fields stay";
  EXPECT_TRUE(a.MLG->IsNull()) << "the rest of a record that is gone is not there";
  a.table.GoNext();
  EXPECT_EQ(a.Key(), expected[3].key) << "the walk goes on from where the record's key stood";
  EXPECT_EQ(a.MLG->AsLargeInt(), expected[3].mlg);
}

}  // namespace
}  // namespace hdb
