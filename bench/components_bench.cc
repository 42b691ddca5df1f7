// The program's own work through the database and table components, against SQLite on
// the same table (fg, dat, mlg, thnd, nhnd, sstat with an index on fg, dat): opening
// the database and walking all 100 000 records, finding one record by VIN and date,
// walking one vehicle's records newest first through a record filter, and storing one
// new record. SQLite runs with synchronous=OFF, as the engine does not flush the file
// after a commit either.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/components/hdb_database.h"
#include "dbengine/components/hdb_table.h"
#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/tables/data_types.h"
#include "dbengine/tables/date_time_codec.h"
#include "service_bench_data.h"
#include "store/service_store.h"
#include "store/service_table.h"

namespace hdb {
namespace {

using benchdata::RecordCount;
using benchdata::Vin;
using benchdata::VinCount;

// Every file of these benchmarks sits in the system's temporary folder. The name passed in tells
// the engine files, the SQLite files and the insert copies apart.
std::string BenchFile(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

// Gives the day number of record i. Each pass over all VINs adds 200 days, and i % 97 spreads the
// records of one pass over 0 to 96 days. For example, i = 10 003 gives base + 1*200 + 12. Because
// a step of 200 outweighs the 0 to 96 spread, one vehicle never gets the same date twice. So a
// seek by VIN and date finds exactly one record.
std::int32_t DayOf(int i) { return EncodeDayNumber(2000, 1, 1) + (i / VinCount) * 200 + i % 97; }

// dsTable with 100 000 records over 10 000 VINs, made once through the cursor layer.
const std::string& EngineFile() {
  // A function-local static is built once, on the first call. Later benchmarks reuse the same
  // filled file and do not rebuild it.
  static const std::string path = [] {
    const std::string p = BenchFile("hdb-components-bench.hdb");
    // Removes a file left by an earlier run, so the database is created on an empty path.
    std::filesystem::remove(p);
    THDBLocalSession s;
    s.DatabaseName = "Bench";
    store::CreateServiceDatabase(s, p);
    THDBLocalCursor cursor(s);
    cursor.TableName = "dsTable";
    cursor.OpenTable();
    std::vector<std::uint8_t> buffer = cursor.AllocRecordBuffer();
    cursor.BeginBatchUpdate();
    for (int i = 0; i < RecordCount; ++i) {
      // The one buffer is reused for every record, so it is initialised again before each record's
      // fields are written.
      cursor.InitRecordBuffer(buffer.data(), true);
      // Both arrays are zero-filled. Copying 17 characters into the 18 bytes of fg therefore
      // leaves a terminating zero.
      char fg[18] = {}, nhnd[8] = "AG1";
      // Copies exactly 17 bytes, so it relies on Vin returning at least 17 characters.
      std::memcpy(fg, Vin(i % VinCount).c_str(), 17);
      const std::int32_t dat = DayOf(i);
      const std::int64_t mlg = 1000 + i;
      const std::uint16_t thnd = 1, sstat = 16385;
      // The field indexes 0 to 5 follow the column order fg, dat, mlg, thnd, nhnd, sstat.
      cursor.WriteField(0, buffer.data(), fg);
      cursor.WriteField(1, buffer.data(), &dat);
      cursor.WriteField(2, buffer.data(), &mlg);
      cursor.WriteField(3, buffer.data(), &thnd);
      cursor.WriteField(4, buffer.data(), nhnd);
      cursor.WriteField(5, buffer.data(), &sstat);
      // WriteRecord is given the record through CurrentRecord, so the pointer is set just before
      // each write.
      cursor.CurrentRecord = buffer.data();
      cursor.WriteRecord(true);
    }
    cursor.EndBatchUpdate();
    return p;
  }();
  return path;
}

const std::string& SQLiteFile() {
  static const std::string path = [] {
    const std::string p = BenchFile("hdb-components-bench.sqlite");
    std::filesystem::remove(p);
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    // The trailing BEGIN opens one transaction for all 100 000 inserts, which is committed at once
    // by the COMMIT below.
    sqlite3_exec(db,
                 "PRAGMA synchronous=OFF; CREATE TABLE dsTable(fg TEXT NOT NULL, dat INTEGER NOT NULL, mlg INTEGER "
                 "NOT NULL, thnd INTEGER NOT NULL, nhnd TEXT NOT NULL, sstat INTEGER NOT NULL);"
                 "CREATE INDEX fgdat ON dsTable(fg, dat); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // thnd, nhnd and sstat are written as literals in the SQL, so only fg, dat and mlg are bound
    // per row.
    sqlite3_prepare_v2(db, "INSERT INTO dsTable VALUES(?, ?, ?, 1, 'AG1', 16385)", -1, &st, nullptr);
    for (int i = 0; i < RecordCount; ++i) {
      const std::string vin = Vin(i % VinCount);
      // SQLITE_TRANSIENT makes SQLite copy the text, because vin is destroyed at the end of each
      // loop pass.
      sqlite3_bind_text(st, 1, vin.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 2, DayOf(i));
      sqlite3_bind_int64(st, 3, 1000 + i);
      sqlite3_step(st);
      // The statement must be reset before it can be stepped again for the next row.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return p;
  }();
  return path;
}

// The field pointers FG, DAT, MLG and the rest come from the TServiceFields base. The constructor
// leaves the table closed, so each benchmark can choose an index before it calls Open.
struct Program : store::TServiceFields {
  explicit Program(const std::string& path) {
    db.SetDatabaseName("Dataset");
    db.SetDatabaseFileName(path);
    db.SilentMode = true;
    db.Open();
    // The table reaches the database through the name "Dataset", which must match the name set on
    // db above.
    table.SetDatabaseName("Dataset");
    table.SetTableName("dsTable");
    // Assigns only the base part, filling the field pointers with the fields that
    // CreateServiceFields made for this table.
    static_cast<store::TServiceFields&>(*this) = store::CreateServiceFields(table);
  }
  THDBDatabase db;
  THDBTable table;
};

// ---- open and walk everything --------------------------------------------------------

void BM_OpenWalk_Components(benchmark::State& state) {
  const std::string& path = EngineFile();
  // Argument 0 walks the table in its plain order. Argument 1 walks it in "FG;DAT" order, as the
  // SQLite side does with ORDER BY fg, dat.
  const bool indexed = state.range(0) != 0;
  for (auto _ : state) {
    // Program is built inside the timed loop, so each iteration times opening the database as well
    // as the walk.
    Program p(path);
    if (indexed) p.table.SetIndexFieldNames("FG;DAT");
    p.table.Open();
    std::int64_t sum = 0, n = 0;
    for (p.table.GoFirst(); !p.table.IsAtEnd(); p.table.GoNext()) {
      sum += p.MLG->AsLargeInt();
      ++n;
    }
    if (n != RecordCount) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(sum);
  }
  // Counts one item per record, so the reported rate is records per second.
  state.SetItemsProcessed(state.iterations() * RecordCount);
}
BENCHMARK(BM_OpenWalk_Components)->Arg(0)->Arg(1)->ArgName("indexed")->Unit(benchmark::kMillisecond);

void BM_OpenWalk_SQLite(benchmark::State& state) {
  const std::string& path = SQLiteFile();
  const bool indexed = state.range(0) != 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       indexed ? "SELECT fg, dat, mlg, thnd, nhnd, sstat FROM dsTable ORDER BY fg, dat"
                               : "SELECT fg, dat, mlg, thnd, nhnd, sstat FROM dsTable",
                       -1, &st, nullptr);
    std::int64_t sum = 0, n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int64(st, 2);
      ++n;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (n != RecordCount) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * RecordCount);
}
BENCHMARK(BM_OpenWalk_SQLite)->Arg(0)->Arg(1)->ArgName("indexed")->Unit(benchmark::kMillisecond);

// ---- one record by VIN and date ------------------------------------------------------

void BM_SeekKey_Components(benchmark::State& state) {
  // Here the database and table are opened outside the timed loop, so only the key seek is
  // measured.
  Program p(EngineFile());
  p.table.SetIndexName("FGDAT");
  p.table.Open();
  int i = 0;
  for (auto _ : state) {
    // Steps through the records 7919 at a time, modulo RecordCount. For example, i = 1 gives 7919
    // and i = 13 gives 102 947 % 100 000 = 2947.
    const int r = (i++ * 7919) % RecordCount;
    p.table.BeginKeyEntry();
    p.FG->SetAsString(Vin(r % VinCount));
    // The engine takes the day number less DateDelta, while the SQLite side binds DayOf(r)
    // unchanged.
    p.DAT->SetAsDateTime(DayOf(r) - DateDelta);
    if (!p.table.SeekKey()) state.SkipWithError("not found");
    benchmark::DoNotOptimize(p.MLG->AsLargeInt());
  }
}
BENCHMARK(BM_SeekKey_Components);

void BM_SeekKey_SQLite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(SQLiteFile().c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT mlg FROM dsTable WHERE fg = ? AND dat = ? LIMIT 1", -1, &st, nullptr);
  int i = 0;
  for (auto _ : state) {
    const int r = (i++ * 7919) % RecordCount;
    const std::string vin = Vin(r % VinCount);
    sqlite3_bind_text(st, 1, vin.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, DayOf(r));
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("not found");
    benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_SeekKey_SQLite);

// ---- one vehicle newest first ---------------------------------------------------------

// Through a record filter the cursor tests every record (no index can serve a
// handler), so this is a walk of the whole table per vehicle.
void BM_FilterWalkOneVin_Components(benchmark::State& state) {
  Program p(EngineFile());
  p.table.SetIndexFieldNames("FG;DAT");
  p.table.Open();
  std::string vin;
  // The handler captures vin by reference, so assigning vin in the loop changes which records it
  // accepts.
  p.table.SetOnFilterRecord([&](THDBDataSet&, bool& accept) { accept = p.FG->AsString() == vin; });
  int i = 0;
  for (auto _ : state) {
    vin = Vin((i++ * 7919) % VinCount);
    // The filter is switched off and then on again after vin has changed, and both calls are part
    // of the timed work.
    p.table.SetFiltered(false);
    p.table.SetFiltered(true);
    int n = 0;
    // Walks from the last record back until IsAtStart, which gives the newest-first order of the
    // SQLite query.
    for (p.table.GoLast(); !p.table.IsAtStart(); p.table.GoPrior()) ++n;
    // Record i belongs to vehicle i % VinCount, so each vehicle holds RecordCount / VinCount
    // records. That is 10 with these sizes.
    if (n != RecordCount / VinCount) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_FilterWalkOneVin_Components)->Unit(benchmark::kMillisecond);

void BM_WalkOneVin_SQLite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(SQLiteFile().c_str(), &db);
  sqlite3_stmt* st = nullptr;
  // The FG equality plus ORDER BY dat DESC can be served by the fgdat index.
  sqlite3_prepare_v2(db, "SELECT dat, mlg FROM dsTable WHERE fg = ? ORDER BY dat DESC", -1, &st, nullptr);
  int i = 0;
  for (auto _ : state) {
    const std::string vin = Vin((i++ * 7919) % VinCount);
    sqlite3_bind_text(st, 1, vin.c_str(), -1, SQLITE_TRANSIENT);
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) ++n;
    sqlite3_reset(st);
    if (n != RecordCount / VinCount) state.SkipWithError("wrong count");
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_WalkOneVin_SQLite)->Unit(benchmark::kMicrosecond);

// ---- one new record -------------------------------------------------------------------

void BM_InsertPost_Components(benchmark::State& state) {
  const std::string path = BenchFile("hdb-components-bench-insert.hdb");
  // Inserts go into a copy, so the shared file that the other benchmarks read keeps exactly
  // RecordCount records.
  std::filesystem::copy_file(EngineFile(), path, std::filesystem::copy_options::overwrite_existing);
  {
    // The inner block destroys Program, closing the table and the database, before the copy is
    // removed below.
    Program p(path);
    p.table.Open();
    int i = 0;
    for (auto _ : state) {
      p.table.BeginInsert();
      // The vehicle numbers from RecordCount up lie past those of the existing records, so every
      // insert uses a new VIN.
      p.FG->SetAsString(Vin(RecordCount + i));
      p.DAT->SetAsDateTime(DayOf(i) - DateDelta);
      p.MLG->SetAsLargeInt(i);
      p.THND->SetAsInteger(1);
      p.NHND->SetAsString("AG1");
      p.SSTAT->SetAsInteger(16385);
      // Each PostRecord stores its record on its own, with no surrounding batch or transaction.
      p.table.PostRecord();
      ++i;
    }
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_InsertPost_Components)->Unit(benchmark::kMicrosecond);

void BM_Insert_SQLite(benchmark::State& state) {
  const std::string path = BenchFile("hdb-components-bench-insert.sqlite");
  std::filesystem::copy_file(SQLiteFile(), path, std::filesystem::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // synchronous is a per-connection setting in SQLite. The copied file does not carry it, so it is
  // set again on this connection.
  sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO dsTable VALUES(?, ?, ?, 1, 'AG1', 16385)", -1, &st, nullptr);
  int i = 0;
  for (auto _ : state) {
    const std::string vin = Vin(RecordCount + i);
    sqlite3_bind_text(st, 1, vin.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, DayOf(i));
    sqlite3_bind_int64(st, 3, i);
    // With no BEGIN, each step runs in SQLite's autocommit mode, making one commit per record as
    // on the engine side.
    sqlite3_step(st);
    sqlite3_reset(st);
    ++i;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::filesystem::remove(path);
}
BENCHMARK(BM_Insert_SQLite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hdb

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
