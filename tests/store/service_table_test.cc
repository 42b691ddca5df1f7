// The service record table as the store defines it, made in a real file: the record
// layout the program's buffers rely on, the required fields, the index selected by name
// and by its field list, and the SSTAT packing with the item codes the head unit gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/tables/constraint_defs.h"
#include "dbengine/tables/field_defs.h"
#include "dbengine/tables/index_defs.h"
#include "store/service_items.h"
#include "store/service_status.h"
#include "store/service_store.h"
#include "store/service_table.h"
#include "temp_dir.h"

namespace {

class ServiceTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.DatabaseName = "Dataset";
    store::CreateServiceDatabase(session_, dir_.File(store::DataFileName));
  }

  hdbtest::TempDir dir_;
  hdb::THDBLocalSession session_;
};

TEST_F(ServiceTableTest, TheStoredTableHasTheProgramsLayoutRequiredFieldsAndIndex) {
  hdb::THDBLocalCursor cursor(session_);
  cursor.TableName = "DSTABLE";  // names are matched without regard to case
  cursor.OpenTable();
  ASSERT_EQ(cursor.TableFields.Count(), store::ServiceFieldCount);
  // The record buffer the program reads: NullBitmap, FG at 1, DAT 19, MLG 23, THND 31,
  // NHND 33, SSTAT 41, 43 bytes in all.
  const std::int32_t offsets[] = {1, 19, 23, 31, 33, 41};
  for (int i = 0; i < store::ServiceFieldCount; ++i) {
    EXPECT_EQ(cursor.TableFields[i].Name, store::ServiceFieldNames[i]);
    EXPECT_EQ(cursor.TableFields[i].MemoryOffset, offsets[i]) << cursor.TableFields[i].Name;
  }
  EXPECT_EQ(cursor.DataSize, 43u);

  EXPECT_TRUE(cursor.FindIndexForFields({"FG", "DAT"}, {"", ""}, {"", ""}));
  EXPECT_EQ(cursor.CreateIndexForFields({"FG", "DAT"}, {"", ""}, {"", ""}), store::ServiceIndexName);
  cursor.SetIndexByName("fgdat");
  EXPECT_NE(cursor.IndexID, -1);

  // Every field is required: a record with each value but one is refused naming it.
  std::vector<std::uint8_t> buffer = cursor.AllocRecordBuffer();
  for (int missing = 0; missing < store::ServiceFieldCount; ++missing) {
    cursor.InitRecordBuffer(buffer.data(), true);
    const char vin[18] = "WBAPH71090A123456", agent[8] = "4711001";
    const std::int32_t date = 737790;
    const std::int64_t mileage = 1000;
    const std::uint16_t dealer = 1, sstat = store::PackServiceStatus(store::StatusCarriedOut, 1);
    const void* values[] = {vin, &date, &mileage, &dealer, agent, &sstat};
    for (int i = 0; i < store::ServiceFieldCount; ++i) cursor.WriteField(i, buffer.data(), i == missing ? nullptr : values[i]);
    cursor.CurrentRecord = buffer.data();
    cursor.WriteRecord(true);
    EXPECT_EQ(cursor.LastResult, hdb::wrErrorText) << store::ServiceFieldNames[missing];
    EXPECT_NE(cursor.LastErrorText.find(std::string("Value in field '") + store::ServiceFieldNames[missing] + "' cannot be null"),
              std::string::npos)
        << cursor.LastErrorText;
  }
  EXPECT_EQ(cursor.GetRecordCount(), 0);
}

// The VIN list along the service index, one step per VIN: vehicles with one record and
// with enough records to fill several index leaves, VINs that differ only in case, and
// the list again after the store changed (the steps' copies of leaves are then stale).
TEST_F(ServiceTableTest, TheVinListHasEveryVinOnceInOrderWhateverItsRecords) {
  session_.SetConnected(false);
  store::TServiceStore st;
  st.Open(dir_.File(store::DataFileName));
  auto vin = [](int n) {
    char text[18];
    std::snprintf(text, sizeof text, "WBA%014d", n);
    return std::string(text);
  };
  // Per vehicle n (of 400) 1 + n % 4 records, vehicle 7 with 600 (several leaves); the
  // vehicles in turn, so the records of one are spread over the table.
  std::vector<int> perVehicle(400);
  for (int n = 0; n < 400; ++n) perVehicle[static_cast<std::size_t>(n)] = n == 7 ? 600 : 1 + n % 4;
  st.HDBDatabase1.EngineSession().StartTransaction();
  for (int k = 0; k < 600; ++k)
    for (int n = 0; n < 400; ++n)
      if (k < perVehicle[static_cast<std::size_t>(n)]) st.Insert({vin(n), 730000 + k, 1000 + k, 1, "AG1", 1});
  // The same vehicle spelt in small letters: the list keeps one of the two.
  std::string lower = vin(9);
  lower[0] = 'w';
  lower[1] = 'b';
  lower[2] = 'a';
  st.Insert({lower, 740000, 1, 1, "AG1", 1});
  st.HDBDatabase1.EngineSession().CommitTransaction(false);

  std::vector<std::string> expected;
  for (int n = 0; n < 400; ++n) expected.push_back(vin(n));
  auto sameIgnoringCase = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    for (std::string& v : a)
      for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return a == b;
  };
  st.FilterVehicle(vin(3));
  std::vector<std::string> list = st.ReloadVinList();
  EXPECT_TRUE(sameIgnoringCase(list, expected)) << list.size();
  EXPECT_EQ(st.HDBTable1.IndexFieldNames(), "FG;DAT") << "the table's order is as it was";
  EXPECT_EQ(st.ReloadVinList(), list) << "again, with the leaves copied";

  // A new vehicle between two others, and a vehicle's only record gone.
  st.Insert({vin(4) + "", 750000, 1, 1, "AG1", 1});
  st.Insert({"WBA0000000000000X", 750000, 1, 1, "AG1", 1});
  ASSERT_TRUE(st.LocateRecord(vin(12), 730000));
  st.DeleteCurrent();
  list = st.ReloadVinList();
  expected.insert(expected.begin() + 10, "WBA0000000000000X");  // after ...09, before ...10
  expected.erase(std::find(expected.begin(), expected.end(), vin(12)));
  EXPECT_TRUE(sameIgnoringCase(list, expected)) << list.size();
}

TEST(ServiceStatus, PackingAndTheItemCodesOfItsBits) {
  struct {
    std::uint16_t status, items, sstat;
    std::vector<std::string> codes;
  } cases[] = {
      {store::StatusCarriedOut, 1 | 128, 16513, {"1", "3"}},  // engine oil, brake fluid
      {store::StatusOverdue, store::ServiceItemMask, 65535,
       {"1", "4", "11", "12", "10", "2", "6", "3", "5", "100", "32", "33", "20", "21"}},
      {store::StatusCarriedOutLate, 1 << 9, 32768 + 512, {"100"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store::PackServiceStatus(c.status, c.items), c.sstat);
    EXPECT_EQ(store::StatusOf(c.sstat), c.status);
    EXPECT_EQ(store::ItemsOf(c.sstat), c.items);
    std::vector<std::string> codes;
    for (int bit = 0; bit < store::ServiceItemBits; ++bit)
      if (store::HasItem(c.sstat, bit)) codes.push_back(store::ServiceItems[static_cast<std::size_t>(bit)].code);
    EXPECT_EQ(codes, c.codes) << c.sstat;
    EXPECT_TRUE(store::IsStorableStatus(c.sstat));
  }
  EXPECT_FALSE(store::IsStorableStatus(store::PackServiceStatus(store::StatusNone, 1)));
  EXPECT_FALSE(store::IsStorableStatus(store::PackServiceStatus(store::StatusCarriedOut, 0)));
}

TEST(ServiceStoreTest, TheVinListHasARecordWithoutVinWhereverItStands) {
  // A file the program did not make may hold a record without a VIN (its table lacks the
  // required-field checks); the list shows its empty text once, first in the walk or not.
  for (bool withoutVinFirst : {true, false}) {
    SCOPED_TRACE(withoutVinFirst ? "first" : "second");
    hdbtest::TempDir dir;
    const std::string file = dir.File(store::DataFileName);
    {
      hdb::THDBLocalSession s;
      s.DatabaseName = "Maker";
      s.DatabaseFileName = file;
      s.CreateDatabase();
      s.SetConnected(true);
      hdb::THDBFieldDefs fields;
      hdb::THDBIndexDefs indexes;
      hdb::THDBConstraintDefs constraints;
      store::ServiceTableDefinitions(fields, indexes, constraints);
      constraints.Clear();
      hdb::THDBLocalCursor c(s);
      c.TableName = store::ServiceTableName;
      c.CreateTable(fields, indexes, constraints);
      c.OpenTable();
      std::vector<std::uint8_t> buffer = c.AllocRecordBuffer();
      auto put = [&](const char* vin) {
        c.InitRecordBuffer(buffer.data(), true);
        const std::int32_t date = 737790;
        const std::int64_t mileage = 1000;
        const std::uint16_t dealer = 1, sstat = 1;
        char v[18] = {};
        if (vin) std::strncpy(v, vin, 17);
        const void* values[] = {vin ? v : nullptr, &date, &mileage, &dealer, "4711001", &sstat};
        for (int i = 0; i < store::ServiceFieldCount; ++i) c.WriteField(i, buffer.data(), values[i]);
        c.CurrentRecord = buffer.data();
        c.WriteRecord(true);
        ASSERT_EQ(c.LastResult, 0) << c.LastErrorText;
      };
      if (withoutVinFirst) put(nullptr);
      put("WBAPH71090A123456");
      if (!withoutVinFirst) put(nullptr);
      put("WBAPH71090A999999");
      put("WBAPH71090A123456");
      c.CloseTable();
      s.SetConnected(false);
    }
    store::TServiceStore st;
    st.Open(file);
    EXPECT_EQ(st.ReloadVinList(), (std::vector<std::string>{"", "WBAPH71090A123456", "WBAPH71090A999999"}));
  }
}

}  // namespace
