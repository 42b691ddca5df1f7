/*
 * Wraps one database component and one dsTable component for the window's reads and writes of
 * service records. The constructor configures both and creates the field objects once; Open
 * connects and activates, and Close reverses that in the opposite order. Reads work through
 * filters and index choices on the one shared table cursor, so each walk moves the current record.
 * Writes assign all six fields from a TServiceRecord and post or cancel within one call. Free
 * helpers parse the mileage text and build the vehicle filter.
 */
#include "store/service_store.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "dbengine/components/component_error_messages.h"
#include "dbengine/components/database_error.h"
#include "dbengine/platform/collation.h"
#include "dbengine/storage/error_messages.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/date_time_codec.h"
#include "store/service_table.h"

namespace store {

namespace {

int CollateIgnoringCase(const std::string& a, const std::string& b) {
  return hdb::platform::CollateAnsi(a.data(), a.size(), b.data(), b.size(), true);
}

}  // namespace

// std::from_chars takes neither blanks nor a leading '+', so both are stripped here first; it does
// take a '-'. '  +1200' gives 1200; '12a' and '1e5' stop at the letter, and a value beyond 32 bits
// sets an error code, so each of those raises.
std::int32_t MileageFromText(const std::string& text) {
  std::string_view digits(text);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A second sign after '+' is no number either.
  const bool signTwice = digits.size() != text.size() && text[text.size() - digits.size() - 1] == '+' &&
                         !digits.empty() && digits.front() == '-';
  // The message quotes the original text, leading blanks and sign included.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || signTwice)
    throw hdb::EDatabaseError(hdb::Format(hdb::DatasetTexts::InvalidIntegerValue, text));
  return value;
}

// A VIN of O'X becomes FG='O''X', so a quote cannot end the filter's literal early.
std::string VehicleFilter(const std::string& vin) {
  std::string filter = "FG='";
  for (char c : vin) {
    filter.push_back(c);
    if (c == '\'') filter.push_back('\'');
  }
  filter.push_back('\'');
  return filter;
}

TServiceFields CreateServiceFields(hdb::THDBTable& table) {
  TServiceFields fields;
  fields.FG = &table.CreateField<hdb::THDBStringField>(ServiceFieldNames[FieldFG], VinLength, hdb::ftString);
  fields.DAT = &table.CreateField<hdb::THDBDateField>(ServiceFieldNames[FieldDAT]);
  fields.MLG = &table.CreateField<hdb::THDBLargeintField>(ServiceFieldNames[FieldMLG]);
  fields.THND = &table.CreateField<hdb::THDBWordField>(ServiceFieldNames[FieldTHND]);
  fields.NHND = &table.CreateField<hdb::THDBStringField>(ServiceFieldNames[FieldNHND], AgentNumberLength, hdb::ftString);
  fields.SSTAT = &table.CreateField<hdb::THDBWordField>(ServiceFieldNames[FieldSSTAT]);
  return fields;
}

// Both components name the alias Dataset, which ties the table to this database component; the
// field objects are made here, on the closed table, before any Open.
TServiceStore::TServiceStore() : HDBDatabase1(this) {
  HDBDatabase1.SetDatabaseName("Dataset");
  HDBDatabase1.Exclusive = false;
  HDBDatabase1.MultiUser = false;
  HDBDatabase1.MaxConnections = 500;
  HDBDatabase1.SetSessionName("Default");

  HDBTable1.Owner = this;
  HDBTable1.SetDatabaseName("Dataset");
  HDBTable1.SetTableName(ServiceTableName);
  HDBTable1.SetInMemory(false);
  HDBTable1.SetReadOnly(false);
  HDBTable1.SetExclusive(false);
  HDBTable1.StoreDefs = true;
  const TServiceFields fields = CreateServiceFields(HDBTable1);
  HDBTable1FG = fields.FG;
  HDBTable1DAT = fields.DAT;
  HDBTable1MLG = fields.MLG;
  HDBTable1THND = fields.THND;
  HDBTable1NHND = fields.NHND;
  HDBTable1SSTAT = fields.SSTAT;
  // Marks every field required, matching the NOT NULL constraints of the table's definitions.
  for (int i = 0; i < HDBTable1.FieldCount(); ++i) HDBTable1.Fields(i).Required = true;
}

TServiceStore::~TServiceStore() { Close(); }

void TServiceStore::Open(const std::string& fileName) {
  HDBDatabase1.SetDatabaseFileName(fileName);
  try {
    HDBDatabase1.SetConnected(true);
    HDBTable1.SetActive(true);
  } catch (...) {
    // Undoes a connect that succeeded before the table failed to open, so the store is left
    // closed, then raises the original error.
    Close();
    throw;
  }
}

void TServiceStore::Close() {
  // The table lets go of its cursor before the database it runs on disconnects.
  if (HDBTable1.Active()) {
    // Discards a pending insert or edit so closing does not post it.
    HDBTable1.CancelRecord();
    HDBTable1.Close();
  }
  if (HDBDatabase1.Connected()) HDBDatabase1.SetConnected(false);
}

std::vector<std::string> TServiceStore::ReloadVinList() {
  HDBTable1.SetFiltered(false);
  // The service index holds the VINs in order: one step per VIN, past the records of
  // the one before, and only neighbours need comparing. Its order is the collation's with
  // case, so VINs that differ only in case come together and the list comes out sorted;
  // should it not (a locale whose rules disagree), it is sorted here.
  const std::string indexName = HDBTable1.IndexName(), indexFields = HDBTable1.IndexFieldNames();
  // Switches to FGDAT only when another index is active; the old name and field list saved just
  // above are restored at the end.
  if (indexName != ServiceIndexName) HDBTable1.SetIndexName(ServiceIndexName);
  std::vector<std::string> vins;
  std::string vin;
  bool sorted = true;
  for (HDBTable1.GoFirst(); !HDBTable1.IsAtEnd(); HDBTable1.GoNextKey(1)) {
    HDBTable1FG->GetAsString(vin);
    if (!vins.empty()) {
      const int order = CollateIgnoringCase(vins.back(), vin);
      // A neighbour equal to the last kept VIN ignoring case is dropped, so of WBA1 and wba1 in
      // that index order, WBA1 stays.
      if (order == 0) continue;
      if (order > 0) sorted = false;
    }
    vins.push_back(vin);
  }
  // stable_sort keeps index order among case-insensitive equals, so unique then keeps the first of
  // each group, as the skip in the loop would.
  if (!sorted) {
    std::stable_sort(vins.begin(), vins.end(),
                     [](const std::string& a, const std::string& b) { return CollateIgnoringCase(a, b) < 0; });
    vins.erase(std::unique(vins.begin(), vins.end(),
                           [](const std::string& a, const std::string& b) { return CollateIgnoringCase(a, b) == 0; }),
               vins.end());
  }
  // An ordering chosen by field list takes precedence; otherwise the old index name is restored
  // only when it differed.
  if (!indexFields.empty()) {
    HDBTable1.SetIndexFieldNames(indexFields);
  } else if (indexName != ServiceIndexName) {
    HDBTable1.SetIndexName(indexName);
  }
  return vins;
}

void TServiceStore::FilterVehicle(const std::string& vin) {
  HDBTable1.SetFilter(VehicleFilter(vin));
  HDBTable1.SetFiltered(true);
  // The FG;DAT order puts the vehicle's records oldest first, which NewestFirst walks backwards.
  HDBTable1.SetIndexFieldNames(ServiceIndexFields);
}

void TServiceStore::ClearFilter() { HDBTable1.SetFiltered(false); }

std::vector<TServiceRecord> TServiceStore::NewestFirst() {
  std::vector<TServiceRecord> records;
  for (HDBTable1.GoLast(); !HDBTable1.IsAtStart(); HDBTable1.GoPrior()) records.push_back(CurrentRecord());
  return records;
}

std::string TServiceStore::ShowVehicle(const std::string& vin, std::vector<TServiceRecord>& records) {
  FilterVehicle(vin);
  // FG is read before NewestFirst moves the cursor; an empty view gives an empty root.
  std::string root = HDBTable1.IsEmpty() ? std::string() : HDBTable1FG->AsString();
  records = NewestFirst();
  return root;
}

bool TServiceStore::LocateRecord(const std::string& vin, std::int32_t day) {
  HDBTable1.SetIndexName(ServiceIndexName);
  HDBTable1.BeginKeyEntry();
  HDBTable1.Fields(FieldFG).SetAsString(vin);
  // The day number becomes the engine's date value by subtracting hdb::DateDelta, the inverse of
  // the addition in CurrentRecord.
  HDBTable1.Fields(FieldDAT).SetAsDateTime(static_cast<double>(day - hdb::DateDelta));
  return HDBTable1.SeekKey();
}

TServiceRecord TServiceStore::CurrentRecord() const {
  TServiceRecord record;
  record.FG = HDBTable1FG->AsString();
  // floor drops any time-of-day fraction toward the earlier day before the offset is added, so
  // 100.75 counts as day 100.
  record.DAT = static_cast<std::int32_t>(std::floor(HDBTable1DAT->AsDateTime())) + hdb::DateDelta;
  record.MLG = HDBTable1MLG->AsLargeInt();
  record.THND = static_cast<std::uint16_t>(HDBTable1THND->AsInteger());
  record.NHND = HDBTable1NHND->AsString();
  record.SSTAT = static_cast<std::uint16_t>(HDBTable1SSTAT->AsInteger());
  return record;
}

TAddScan TServiceStore::ScanVehicle(const std::string& vin, std::int32_t day, const hdb::THDBBookmark* except) {
  FilterVehicle(vin);
  TAddScan scan;
  for (HDBTable1.GoFirst(); !HDBTable1.IsAtEnd(); HDBTable1.GoNext()) {
    // The excluded record neither collides with its own date nor counts toward the highest
    // mileage.
    if (except != nullptr && HDBTable1.GetBookmark() == *except) continue;
    const TServiceRecord record = CurrentRecord();
    if (record.DAT == day) {
      scan.collision = true;
      return scan;
    }
    scan.highest = std::max(scan.highest, record.MLG);
  }
  // After the walk the cursor rests on the newest record. With 52000 on 2019-01-01 and 50000 on
  // 2020-01-01, highest is 52000 and newestMileage is 50000.
  if (!HDBTable1.IsEmpty()) scan.newestMileage = HDBTable1MLG->AsLargeInt();
  return scan;
}

void TServiceStore::AssignFields(const TServiceRecord& record) {
  HDBTable1FG->SetAsString(record.FG);
  HDBTable1DAT->SetAsDateTime(static_cast<double>(record.DAT - hdb::DateDelta));
  HDBTable1MLG->SetAsLargeInt(record.MLG);
  HDBTable1THND->SetAsInteger(record.THND);
  HDBTable1NHND->SetAsString(record.NHND);
  HDBTable1SSTAT->SetAsInteger(record.SSTAT);
}

void TServiceStore::PostOrCancel() {
  try {
    HDBTable1.PostRecord();
  } catch (...) {
    HDBTable1.CancelRecord();
    throw;
  }
  assert(HDBTable1.State() == hdb::dsBrowse);
}

void TServiceStore::Insert(const TServiceRecord& record) {
  HDBTable1.BeginInsert();
  try {
    AssignFields(record);
  } catch (...) {
    HDBTable1.CancelRecord();
    throw;
  }
  PostOrCancel();
}

void TServiceStore::Update(const hdb::THDBBookmark& bookmark, const TServiceRecord& record) {
  // Whatever view was set since the record was loaded, the record itself is edited.
  HDBTable1.SetFiltered(false);
  HDBTable1.GotoBookmark(bookmark);
  HDBTable1.BeginEdit();
  try {
    AssignFields(record);
  } catch (...) {
    HDBTable1.CancelRecord();
    throw;
  }
  PostOrCancel();
}

void TServiceStore::DeleteCurrent() { HDBTable1.DeleteCurrent(); }

void TServiceStore::CancelRecord() {
  // The Active check lets this run on a store that never opened or failed to open.
  if (HDBTable1.Active()) HDBTable1.CancelRecord();
}

}  // namespace store
