// Record paths of the tables layer: field access, record comparison and the value order
// as index keys and filters use them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dbengine/storage/byte_layout.h"
#include "dbengine/tables/data_types.h"
#include "dbengine/tables/constraint_defs.h"
#include "dbengine/tables/date_time_codec.h"
#include "dbengine/tables/field_manager.h"
#include "dbengine/tables/index_defs.h"
#include "dbengine/tables/value_compare.h"
#include "store/service_table.h"

namespace hdb {
namespace {

// Builds the field manager from the definitions store::ServiceTableDefinitions fills, then holds
// one record buffer in memory form with fields 0 to 2 set (a VIN, an encoded day number, an
// int64), so the comparing benchmarks start from a filled record.
struct ServiceTable {
  THDBBaseFieldManager fm;
  std::vector<std::uint8_t> rec;
  ServiceTable() {
    THDBFieldDefs defs;
    THDBIndexDefs indexes;
    THDBConstraintDefs constraints;
    store::ServiceTableDefinitions(defs, indexes, constraints);
    fm.SetFieldDefs(defs);
    // The buffer is sized to MemoryRecordSize before InitRecord and SetFieldValue write into it,
    // since both write inside the record's whole memory form.
    rec.resize(static_cast<std::size_t>(fm.MemoryRecordSize()));
    fm.InitRecord(rec.data(), false);
    fm.SetFieldValue(0, "WBA12345678901234", rec.data());
    std::int32_t day = EncodeDayNumber(2020, 5, 17);
    fm.SetFieldValue(1, &day, rec.data());
    std::int64_t mlg = 123456;
    fm.SetFieldValue(2, &mlg, rec.data());
  }
};

// Writes all six service fields and reads each back into out. The pointer types follow the field
// order: 0 and 4 take strings, 1 an int32, 2 an int64, and 3 and 5 the same uint16. out has 18
// bytes, room for the 17-character VIN and its terminator.
void BM_SetAndGetSixFields(benchmark::State& state) {
  ServiceTable t;
  char fg[18] = "WBA12345678901234", nhnd[8] = "1234567", out[18];
  std::int32_t day = 737000;
  std::int64_t mlg = 99999;
  std::uint16_t word = 16513;
  for (auto _ : state) {
    t.fm.SetFieldValue(0, fg, t.rec.data());
    t.fm.SetFieldValue(1, &day, t.rec.data());
    t.fm.SetFieldValue(2, &mlg, t.rec.data());
    t.fm.SetFieldValue(3, &word, t.rec.data());
    t.fm.SetFieldValue(4, nhnd, t.rec.data());
    t.fm.SetFieldValue(5, &word, t.rec.data());
    // DoNotOptimize keeps the reads, whose results nothing else uses, from being dropped.
    for (int f = 0; f < 6; ++f) benchmark::DoNotOptimize(t.fm.GetFieldValue(f, t.rec.data(), out));
  }
}
BENCHMARK(BM_SetAndGetSixFields);

// copy is byte for byte the same as rec, so this times RecordsEqual on the equal case.
void BM_RecordsEqual(benchmark::State& state) {
  ServiceTable t;
  std::vector<std::uint8_t> copy = t.rec;
  for (auto _ : state) benchmark::DoNotOptimize(t.fm.RecordsEqual(t.rec.data(), copy.data()));
}
BENCHMARK(BM_RecordsEqual);

// The two VINs differ only in their last two characters, so the common prefix is compared first.
// Arg(0) and Arg(1) run it with ci false and true.
void BM_CompareVin(benchmark::State& state) {
  const char a[] = "WBA12345678901234", b[] = "WBA12345678901299";
  bool ci = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(CompareValues(a, b, btString, btString, false, false, -1, ci));
}
BENCHMARK(BM_CompareVin)->Arg(0)->Arg(1);

void BM_CompareEqualVin(benchmark::State& state) {
  const char a[] = "WBA12345678901234", b[] = "WBA12345678901234";
  for (auto _ : state) benchmark::DoNotOptimize(CompareValues(a, b, btString, btString, false, false, -1, false));
}
BENCHMARK(BM_CompareEqualVin);

void BM_CompareDates(benchmark::State& state) {
  std::int32_t a = 737000, b = 737001;
  for (auto _ : state) benchmark::DoNotOptimize(CompareValues(&a, &b, btDate, btDate, false, false, -1, false));
}
BENCHMARK(BM_CompareDates);

// Compares across base types: the int32 5 against the double 5.5.
void BM_CompareMixedIntegerDouble(benchmark::State& state) {
  std::int32_t a = 5;
  double b = 5.5;
  for (auto _ : state) benchmark::DoNotOptimize(CompareValues(&a, &b, btInteger, btDouble, false, false, -1, false));
}
BENCHMARK(BM_CompareMixedIntegerDouble);

// Compares a date held as text with a day number (btString against btDate).
void BM_CompareTextWithDate(benchmark::State& state) {
  const char text[] = "17.05.2020";
  std::int32_t day = 737562;
  for (auto _ : state) benchmark::DoNotOptimize(CompareValues(text, &day, btString, btDate, false, false, -1, false));
}
BENCHMARK(BM_CompareTextWithDate);

}  // namespace
}  // namespace hdb

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
