// engine_vs_sqlite: the program's own work on its service record table, once on the
// engine through the database and table components (as the program drives them) and
// once on SQLite through its C API with prepared statements, on the same machine in
// one run, the two sides in turn. Prints one Markdown table line per workload and size:
//
//   | workload | records | vehicles | engine µs/op | SQLite µs/op | ratio |
//
// Each cell is the median of --runs runs with their range in brackets; a run times one
// round of at least 100 ms of the workload on each side (after a short warm-up round),
// the engine first in odd runs and SQLite first in even ones, and its ratio is taken
// pair by pair. Both sides get the same page cache (--cache, by default the engine's
// own default: an eighth of the available memory, at most 64 MB; SQLite through
// PRAGMA cache_size).
//
// The table is dsTable: FG (17 characters), DAT (date), MLG (64-bit), THND (16-bit),
// NHND (7 characters), SSTAT (16-bit), every field required, and the index FGDAT on
// FG then DAT. A size of N records has N / 10 vehicles, each with ten services on
// distinct dates; the vehicles come in turn, as they do to a workshop.
//
// Workloads:
//   1 insert one record per commit: new services added to a table that already holds
//     the records, each its own commit (the editor's Save);
//   2 insert every record in one transaction: the table filled from empty;
//   3 one vehicle's history: filter to the VIN, index "FG;DAT", GoLast, then GoPrior
//     to the start reading DAT, MLG and SSTAT (ShowHistory);
//   4 seek by VIN and date with the index "FGDAT" (the editor's duplicate check);
//   5 the program's start-up: the store opened on the file and its VIN list read
//     (TServiceStore::Open and ReloadVinList), closed again; SQLite opens the file and
//     reads SELECT DISTINCT FG ORDER BY FG;
//   6 a filtered record count for one VIN (the filter switched on, RecordCount).
//
// --startup=PATH adds two lines per size: the program's start in a fresh process
// (PATH is startup_probe of the build with the window), from the moment before the
// process starts to the filled VIN list and to the window's first paint, in ms.
//
// SQLite runs with journal_mode WAL and synchronous OFF, and the engine with its commit
// flushes turned off: neither side asks the disk to flush, both still write their
// journal first. --sqlite-default adds a column set for SQLite in its default mode
// (rollback journal, synchronous FULL) against the engine with its commits flushed (the
// journal, then the file), the same durability on both sides. --help lists the options.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <vector>

#include "dbengine/components/hdb_database.h"
#include "dbengine/components/hdb_table.h"
#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/disk_page_manager.h"
#include "dbengine/tables/data_types.h"
#include "dbengine/tables/date_time_codec.h"
#include "dbengine/platform/system_services.h"
#include "dbengine/storage/page_manager.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "store/service_store.h"
#include "store/service_table.h"

namespace {

using namespace hdb;
using Clock = std::chrono::steady_clock;

struct Size {
  int Records;
  int Vehicles;
};

struct Options {
  bool SQLiteDefault = false;
  std::vector<int> Workloads{1, 2, 3, 4, 5, 6};
  std::vector<int> Sizes{10000, 100000};
  int Runs = 5;
  std::uint64_t CacheBytes = 0;  // 0: the engine's default
  std::string Startup;           // the start-up probe, "" for none
  bool Keep = false;             // leave the files of each size in Dir
  bool Reads = false;            // add the read calls per operation of each side
  std::filesystem::path Dir = std::filesystem::temp_directory_path();
};

// The engine's budget of a transaction's changed pages before they spill (--spill): by
// default the page cache of both sides, the memory SQLite may fill with the changed pages
// of a transaction before it spills them; 0 keeps the program's own limit.
std::uint64_t EngineSpillBytes = 0;
bool SpillSetByOption = false;

// A timed round lasts at least this long (--round-ms), a warm-up round a fifth of it.
Clock::duration MinRound = std::chrono::milliseconds(100);
Clock::duration WarmUp = std::chrono::milliseconds(20);

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// ---- the data ----------------------------------------------------------------------------

std::string Vin(int vehicle) {
  char text[18];
  std::snprintf(text, sizeof text, "WBA%014d", vehicle);
  return text;
}

// Service k of a vehicle: about half a year after the one before, spread over the week.
std::int32_t DayNumber(int vehicle, int k) { return EncodeDayNumber(2000, 1, 1) + k * 180 + vehicle % 97; }

struct Service {
  std::string FG;
  std::int32_t Day;  // day number
  std::int64_t MLG;
  int THND;
  std::string NHND;
  int SSTAT;
};

// Record i: vehicle i % vehicles, its (i / vehicles)-th service, so the vehicles come in
// turn, as they do to a workshop.
Service MakeService(const Size& size, int i) {
  const int vehicle = i % size.Vehicles;
  const int k = i / size.Vehicles;
  return {Vin(vehicle), DayNumber(vehicle, k), 10000 + 15000LL * k, i % 2, "AG" + std::to_string(i % 1000),
          16384 * (1 + i % 3) + 1 + (i % 7) * 2};
}

int QueryVehicle(const Size& size, int j) { return static_cast<int>((j * 7919LL) % size.Vehicles); }

std::string FilterFor(const std::string& vin) { return "FG='" + vin + "'"; }


// ---- the engine --------------------------------------------------------------------------

// An empty database file holding dsTable and its index, made through the engine session
// and cursor (the program itself only opens an existing file).
void CreateEngineFile(const std::string& path) {
  std::filesystem::remove(path);
  THDBLocalSession s;
  s.DatabaseName = "BenchCreate";
  store::CreateServiceDatabase(s, path);
}

// HDBDatabase1 and HDBTable1 as the program configures them, with the table open.
// flushing: whether commits flush the journal and the file (the engine's default) or
// only write them, as SQLite with synchronous OFF does.
struct Program : store::TServiceFields {
  explicit Program(const std::string& path, std::uint64_t cacheBytes, bool flushing = false) {
    db.SetDatabaseName("Dataset");
    db.SetDatabaseFileName(path);
    db.MaxConnections = 500;
    db.SilentMode = true;
    db.CacheSize = cacheBytes;
    db.Open();
    THDBDiskDatabaseData* data = db.EngineSession().DatabaseData();
    if (!data) Fail("engine: no open database");
    data->FlushCommits = flushing;
    data->PageManager()->SetFlushing(flushing);
    if (EngineSpillBytes != 0) data->PageManager()->SetSpillBytes(EngineSpillBytes);
    table.SetDatabaseName("Dataset");
    table.SetTableName("dsTable");
    table.StoreDefs = true;
    static_cast<store::TServiceFields&>(*this) = store::CreateServiceFields(table);
    table.Open();
  }
  ~Program() {
    table.Close();
    db.Close();
  }

  void Insert(const Service& s) {
    table.BeginInsert();
    FG->SetAsString(s.FG);
    DAT->SetAsDateTime(s.Day - DateDelta);
    MLG->SetAsLargeInt(s.MLG);
    THND->SetAsInteger(s.THND);
    NHND->SetAsString(s.NHND);
    SSTAT->SetAsInteger(s.SSTAT);
    table.PostRecord();
  }

  THDBDatabase db;
  THDBTable table;
};

// ---- SQLite ------------------------------------------------------------------------------

class SQLite {
 public:
  SQLite(const std::string& path, bool defaultMode, std::uint64_t cacheBytes) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("sqlite3_open " + path);
    if (!defaultMode) Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
    // A negative size is in KiB: the same bytes as the engine's cache.
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(cacheBytes / 1024) + ";";
    Exec(cache.c_str());
  }
  ~SQLite() {
    for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  SQLite(const SQLite&) = delete;
  SQLite& operator=(const SQLite&) = delete;

  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string text = error ? error : "?";
      sqlite3_free(error);
      Fail(std::string(sql) + ": " + text);
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) Fail(std::string(sql) + ": " + sqlite3_errmsg(db_));
    statements_.push_back(st);
    return st;
  }
  void Done(sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) Fail(std::string("step: ") + sqlite3_errmsg(db_));
    sqlite3_reset(st);
  }

  static void CreateSchema(const std::string& path, bool defaultMode) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
    SQLite s(path, defaultMode, 2 << 20);
    s.Exec(
        "CREATE TABLE dsTable(FG CHAR(17) NOT NULL, DAT INTEGER NOT NULL, MLG INTEGER NOT NULL, "
        "THND INTEGER NOT NULL, NHND CHAR(7) NOT NULL, SSTAT INTEGER NOT NULL);"
        "CREATE INDEX FGDAT ON dsTable(FG, DAT);");
  }

  void Insert(sqlite3_stmt* st, const Service& s) {
    sqlite3_bind_text(st, 1, s.FG.c_str(), static_cast<int>(s.FG.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 2, s.Day);
    sqlite3_bind_int64(st, 3, s.MLG);
    sqlite3_bind_int(st, 4, s.THND);
    sqlite3_bind_text(st, 5, s.NHND.c_str(), static_cast<int>(s.NHND.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 6, s.SSTAT);
    Done(st);
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

constexpr const char* InsertSQL = "INSERT INTO dsTable VALUES(?, ?, ?, ?, ?, ?)";

// ---- the workloads -----------------------------------------------------------------------

std::uint64_t CacheBytes(const Options& o) { return o.CacheBytes; }

// One side of one workload on one size, one run: µs per operation. The files of N
// records that the first run of workload 2 (or the preparation) leaves behind are what
// the others start from.
struct Files {
  std::string Engine;      // N records, closed
  std::string SQLiteFast;  // N records, WAL
  std::string SQLiteSlow;  // N records, default mode
};

std::string Path(const Options& o, const std::string& name) { return (o.Dir / name).string(); }

// The read calls (read, pread, readv...) this process has made so far, from
// /proc/self/io: what both sides ask of the system when a page is not in their cache.
long long ReadCalls() {
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (f == nullptr) return 0;
  char line[128];
  long long calls = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "syscr: %lld", &calls) == 1) break;
  std::fclose(f);
  return calls;
}

// Read calls per operation of the last timed round (--reads).
double LastReadsPerOp = 0;

// Calls op(0), op(1), ... for at least `length` (and at least minOps calls): µs per call.
double Round(Clock::duration length, const std::function<void(int)>& op, int minOps = 1) {
  const long long readsBefore = ReadCalls();
  const Clock::time_point start = Clock::now();
  int n = 0;
  Clock::time_point now;
  do {
    op(n++);
    now = Clock::now();
  } while (n < minOps || now - start < length);
  // The count read here is itself one read call.
  LastReadsPerOp = static_cast<double>(ReadCalls() - readsBefore - 1) / n;
  return Micros(now - start) / n;
}

// The cost of one read call that a page miss costs either side: 4 KB at a random page
// of `path` (already in the system's file cache), µs per call over `count` calls.
double OnePageRead(const std::string& path, int count) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("cannot open " + path);
  const off_t pages = ::lseek(fd, 0, SEEK_END) / 4096;
  std::vector<char> page(4096);
  std::uint64_t seed = 88172645463325252ULL;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    if (::pread(fd, page.data(), page.size(), static_cast<off_t>(seed % pages) * 4096) < 0) Fail("pread failed");
  }
  const double us = Micros(Clock::now() - start) / count;
  ::close(fd);
  return us;
}

// A warm-up round, then the timed one; the operation numbers go on from one to the next.
double Timed(const std::function<void(int)>& op) {
  int next = 0;
  Round(WarmUp, [&](int) { op(next++); });
  return Round(MinRound, [&](int) { op(next++); });
}

// Workload 2 on the engine: an empty table filled in one transaction, as often as it
// takes to fill a round (only the fills are timed).
double EngineBulk(const Options& o, const Size& size, const std::string& path, bool flushing) {
  Clock::duration spent{};
  int fills = 0;
  do {
    CreateEngineFile(path);
    Program p(path, o.CacheBytes, flushing);
    const Clock::time_point start = Clock::now();
    p.db.EngineSession().StartTransaction();
    for (int i = 0; i < size.Records; ++i) p.Insert(MakeService(size, i));
    p.db.EngineSession().CommitTransaction(false);
    spent += Clock::now() - start;
    ++fills;
    if (p.table.RecordCount() != size.Records) Fail("engine bulk: wrong count");
  } while (spent < MinRound);
  return Micros(spent) / (static_cast<double>(fills) * size.Records);
}

double SQLiteBulk(const Options& o, const Size& size, const std::string& path, bool defaultMode) {
  Clock::duration spent{};
  int fills = 0;
  do {
    SQLite::CreateSchema(path, defaultMode);
    SQLite s(path, defaultMode, CacheBytes(o));
    sqlite3_stmt* insert = s.Prepare(InsertSQL);
    const Clock::time_point start = Clock::now();
    s.Exec("BEGIN");
    for (int i = 0; i < size.Records; ++i) s.Insert(insert, MakeService(size, i));
    s.Exec("COMMIT");
    spent += Clock::now() - start;
    ++fills;
  } while (spent < MinRound);
  return Micros(spent) / (static_cast<double>(fills) * size.Records);
}

// Workload 1: new services (later dates) for existing vehicles, one commit each, on a
// copy of the full file.
Service NewService(const Size& size, int j) {
  Service s = MakeService(size, j % size.Vehicles);
  s.Day = DayNumber(j % size.Vehicles, size.Records / size.Vehicles + j / size.Vehicles);
  return s;
}

double EngineSingle(const Options& o, const Size& size, const std::string& full, const std::string& path,
                    bool flushing) {
  std::filesystem::copy_file(full, path, std::filesystem::copy_options::overwrite_existing);
  Program p(path, o.CacheBytes, flushing);
  int inserted = 0;
  const double us = Timed([&](int j) {
    p.Insert(NewService(size, j));
    ++inserted;
  });
  if (p.table.RecordCount() != size.Records + inserted) Fail("engine single: wrong count");
  return us;
}

double SQLiteSingle(const Options& o, const Size& size, const std::string& full, const std::string& path,
                    bool defaultMode) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
  // The full file's WAL was checkpointed into it when its last connection closed.
  std::filesystem::copy_file(full, path, std::filesystem::copy_options::overwrite_existing);
  SQLite s(path, defaultMode, CacheBytes(o));
  sqlite3_stmt* insert = s.Prepare(InsertSQL);
  return Timed([&](int j) { s.Insert(insert, NewService(size, j)); });
}

// ShowHistory in the program's order: the key press before switched the filter off.
double EngineHistory(const Options& o, const Size& size, const std::string& path) {
  Program p(path, o.CacheBytes);
  const int perVehicle = size.Records / size.Vehicles;
  std::int64_t sum = 0;
  const double us = Timed([&](int j) {
    p.table.SetFiltered(false);
    p.table.SetFilter(FilterFor(Vin(QueryVehicle(size, j))));
    p.table.SetFiltered(true);
    p.table.SetIndexFieldNames("FG;DAT");
    const std::string root = p.FG->AsString();
    int n = 0;
    for (p.table.GoLast(); !p.table.IsAtStart(); p.table.GoPrior()) {
      sum += static_cast<std::int64_t>(p.DAT->AsDateTime()) + p.MLG->AsLargeInt() + p.SSTAT->AsInteger();
      ++n;
    }
    if (n != perVehicle || root.size() != 17) Fail("engine history: wrong records");
  });
  if (sum == 0) Fail("engine history: nothing read");
  return us;
}

double SQLiteHistory(const Options& o, const Size& size, const std::string& path, bool defaultMode) {
  SQLite s(path, defaultMode, CacheBytes(o));
  sqlite3_stmt* st = s.Prepare("SELECT FG, DAT, MLG, SSTAT FROM dsTable WHERE FG = ? ORDER BY DAT DESC");
  const int perVehicle = size.Records / size.Vehicles;
  std::int64_t sum = 0;
  const double us = Timed([&](int j) {
    const std::string vin = Vin(QueryVehicle(size, j));
    sqlite3_bind_text(st, 1, vin.c_str(), static_cast<int>(vin.size()), SQLITE_STATIC);
    int n = 0;
    std::string root;
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (n == 0) root = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sum += sqlite3_column_int64(st, 1) + sqlite3_column_int64(st, 2) + sqlite3_column_int(st, 3);
      ++n;
    }
    sqlite3_reset(st);
    if (n != perVehicle || root.size() != 17) Fail("SQLite history: wrong records");
  });
  if (sum == 0) Fail("SQLite history: nothing read");
  return us;
}

double EngineSeek(const Options& o, const Size& size, const std::string& path) {
  Program p(path, o.CacheBytes);
  const int perVehicle = size.Records / size.Vehicles;
  std::int64_t sum = 0;
  const double us = Timed([&](int j) {
    const int vehicle = QueryVehicle(size, j);
    p.table.SetIndexName("FGDAT");
    p.table.BeginKeyEntry();
    p.FG->SetAsString(Vin(vehicle));
    p.DAT->SetAsDateTime(DayNumber(vehicle, j % perVehicle) - DateDelta);
    if (!p.table.SeekKey()) Fail("engine seek: not found");
    sum += p.MLG->AsLargeInt();
  });
  if (sum == 0) Fail("engine seek: nothing read");
  return us;
}

double SQLiteSeek(const Options& o, const Size& size, const std::string& path, bool defaultMode) {
  SQLite s(path, defaultMode, CacheBytes(o));
  sqlite3_stmt* st = s.Prepare("SELECT MLG FROM dsTable WHERE FG = ? AND DAT = ? LIMIT 1");
  const int perVehicle = size.Records / size.Vehicles;
  std::int64_t sum = 0;
  const double us = Timed([&](int j) {
    const int vehicle = QueryVehicle(size, j);
    const std::string vin = Vin(vehicle);
    sqlite3_bind_text(st, 1, vin.c_str(), static_cast<int>(vin.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 2, DayNumber(vehicle, j % perVehicle));
    if (sqlite3_step(st) != SQLITE_ROW) Fail("SQLite seek: not found");
    sum += sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
  });
  if (sum == 0) Fail("SQLite seek: nothing read");
  return us;
}

// The program's start-up on the store: open, the VIN list, close. Every operation starts
// with the engine's cache empty (the file itself is in the system's cache).
double EngineVinList(const Options& o, const Size& size, const std::string& path) {
  return Timed([&](int) {
    store::TServiceStore st;
    st.HDBDatabase1.CacheSize = o.CacheBytes;
    st.Open(path);
    if (static_cast<int>(st.ReloadVinList().size()) != size.Vehicles) Fail("engine VIN list: wrong size");
  });
}

double SQLiteVinList(const Options& o, const Size& size, const std::string& path, bool defaultMode) {
  return Timed([&](int) {
    SQLite s(path, defaultMode, CacheBytes(o));
    sqlite3_stmt* st = s.Prepare("SELECT DISTINCT FG FROM dsTable ORDER BY FG");
    // The list drops VINs that differ from the one before only in case, as the store's does.
    std::vector<std::string> list;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const char* vin = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (list.empty() || strcasecmp(list.back().c_str(), vin) != 0) list.emplace_back(vin);
    }
    sqlite3_reset(st);
    if (static_cast<int>(list.size()) != size.Vehicles) Fail("SQLite VIN list: wrong size");
  });
}

double EngineCount(const Options& o, const Size& size, const std::string& path) {
  Program p(path, o.CacheBytes);
  const int perVehicle = size.Records / size.Vehicles;
  return Timed([&](int j) {
    p.table.SetFiltered(false);
    p.table.SetFilter(FilterFor(Vin(QueryVehicle(size, j))));
    p.table.SetFiltered(true);
    if (p.table.RecordCount() != perVehicle) Fail("engine count: wrong count");
  });
}

double SQLiteCount(const Options& o, const Size& size, const std::string& path, bool defaultMode) {
  SQLite s(path, defaultMode, CacheBytes(o));
  sqlite3_stmt* st = s.Prepare("SELECT COUNT(*) FROM dsTable WHERE FG = ?");
  const int perVehicle = size.Records / size.Vehicles;
  return Timed([&](int j) {
    const std::string vin = Vin(QueryVehicle(size, j));
    sqlite3_bind_text(st, 1, vin.c_str(), static_cast<int>(vin.size()), SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != perVehicle) Fail("SQLite count: wrong count");
    sqlite3_reset(st);
  });
}

// ---- start-up in a fresh process ---------------------------------------------------------

long long MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// One start of the probe on a program folder: ms to the filled VIN list and to the
// window's first paint (-1 when it did not paint).
std::pair<double, double> StartOnce(const std::string& probe, const std::string& folder, int vehicles) {
  int out[2];
  if (::pipe(out) != 0) Fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv{const_cast<char*>(probe.c_str()), const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid;
  const long long start = MonotonicNs();
  const int spawned = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    Fail("cannot start " + probe);
  }
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  long long list = 0, shown = 0;
  int vins = -1;
  std::sscanf(text.c_str(), "list %lld shown %lld vins %d", &list, &shown, &vins);
  if (text.find("shown") == std::string::npos) std::sscanf(text.c_str(), "list %lld vins %d", &list, &vins);
  if (list == 0 || vins != vehicles) Fail("start-up probe: " + text);
  return {static_cast<double>(list - start) / 1e6, shown ? static_cast<double>(shown - start) / 1e6 : -1};
}

// ---- the table ---------------------------------------------------------------------------

const char* WorkloadName(int w) {
  switch (w) {
    case 1: return "1 insert, one commit each";
    case 2: return "2 insert, one transaction";
    case 3: return "3 one vehicle's history";
    case 4: return "4 seek VIN and date";
    case 5: return "5 start-up: open and VIN list";
    case 6: return "6 filtered count";
    default: return "?";
  }
}

std::string Number(int n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

std::string Us(double us) {
  char text[32];
  std::snprintf(text, sizeof text, us < 10 ? "%.2f" : us < 1000 ? "%.1f" : "%.0f", us);
  return text;
}

std::string ReadsText(double r) {
  char text[32];
  std::snprintf(text, sizeof text, r < 10 ? "%.2f" : "%.0f", r);
  return text;
}

std::string RatioText(double r) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", r);
  return text;
}

// The median of the figures with their range: "21.4 (20.1–23.0)".
std::string MedianRange(std::vector<double> v, std::string (*format)(double)) {
  if (v.empty()) return "";
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  if (n == 1) return format(median);
  return format(median) + " (" + format(v.front()) + "–" + format(v.back()) + ")";
}

bool Wanted(const Options& o, int w) { return std::find(o.Workloads.begin(), o.Workloads.end(), w) != o.Workloads.end(); }

// The figures of one workload on one size over the runs: per side and, pair by pair, the
// ratios.
struct Figures {
  std::vector<double> Engine, Fast, Ratio, Flushing, Slow, SlowRatio;
  std::vector<double> EngineReads, SQLiteReads;  // read calls per operation (--reads)
};

void RunSize(const Options& o, const Size& size) {
  const std::string tag = std::to_string(size.Records);
  const Files files{Path(o, "evs-" + tag + ".hdb"), Path(o, "evs-" + tag + ".sqlite"),
                    Path(o, "evs-" + tag + "-default.sqlite")};
  const std::string flushingFile = Path(o, "evs-flushing.hdb");
  // The full files, also when workload 2 is not measured.
  EngineBulk(o, size, files.Engine, false);
  SQLiteBulk(o, size, files.SQLiteFast, false);
  if (o.SQLiteDefault) SQLiteBulk(o, size, files.SQLiteSlow, true);
  for (int w : {1, 2, 3, 4, 5, 6}) {
    if (!Wanted(o, w)) continue;
    Figures f;
    for (int run = 0; run < o.Runs; ++run) {
      // One side of the run: the engine (flushing: with flushed commits, the same as the
      // engine where nothing commits) or SQLite (slow: in its default mode).
      auto engine = [&](bool flushing) -> double {
        switch (w) {
          case 1: return EngineSingle(o, size, files.Engine, Path(o, "evs-single.hdb"), flushing);
          case 2: return EngineBulk(o, size, flushing ? flushingFile : Path(o, "evs-bulk.hdb"), flushing);
          case 3: return EngineHistory(o, size, files.Engine);
          case 4: return EngineSeek(o, size, files.Engine);
          case 5: return EngineVinList(o, size, files.Engine);
          default: return EngineCount(o, size, files.Engine);
        }
      };
      auto sqlite = [&](bool slow) -> double {
        const std::string& file = slow ? files.SQLiteSlow : files.SQLiteFast;
        switch (w) {
          case 1:
            return SQLiteSingle(o, size, file, Path(o, slow ? "evs-single-default.sqlite" : "evs-single.sqlite"), slow);
          case 2: return SQLiteBulk(o, size, Path(o, slow ? "evs-bulk-default.sqlite" : "evs-bulk.sqlite"), slow);
          case 3: return SQLiteHistory(o, size, file, slow);
          case 4: return SQLiteSeek(o, size, file, slow);
          case 5: return SQLiteVinList(o, size, file, slow);
          default: return SQLiteCount(o, size, file, slow);
        }
      };
      double e, s, er, sr;
      if (run % 2 == 0) {
        e = engine(false);
        er = LastReadsPerOp;
        s = sqlite(false);
        sr = LastReadsPerOp;
      } else {
        s = sqlite(false);
        sr = LastReadsPerOp;
        e = engine(false);
        er = LastReadsPerOp;
      }
      f.EngineReads.push_back(er);
      f.SQLiteReads.push_back(sr);
      f.Engine.push_back(e);
      f.Fast.push_back(s);
      f.Ratio.push_back(e / s);
      if (o.SQLiteDefault) {
        const bool commits = w == 1 || w == 2;
        const double ef = commits ? engine(true) : e;
        const double sl = sqlite(true);
        f.Flushing.push_back(ef);
        f.Slow.push_back(sl);
        f.SlowRatio.push_back(ef / sl);
      }
    }
    std::printf("| %s | %s | %s | %s | %s | %s |", WorkloadName(w), Number(size.Records).c_str(),
                Number(size.Vehicles).c_str(), MedianRange(f.Engine, Us).c_str(), MedianRange(f.Fast, Us).c_str(),
                MedianRange(f.Ratio, RatioText).c_str());
    if (o.SQLiteDefault)
      std::printf(" %s | %s | %s |", MedianRange(f.Flushing, Us).c_str(), MedianRange(f.Slow, Us).c_str(),
                  MedianRange(f.SlowRatio, RatioText).c_str());
    if (o.Reads)
      std::printf(" %s | %s |", MedianRange(f.EngineReads, ReadsText).c_str(),
                  MedianRange(f.SQLiteReads, ReadsText).c_str());
    std::printf("\n");
    std::fflush(stdout);
  }
  if (o.Reads) {
    std::vector<double> us;
    for (int run = 0; run < o.Runs; ++run) us.push_back(OnePageRead(files.Engine, 20000));
    std::printf("\nOne read call of a 4 KB page from the system's file cache (%s records' file): %s µs\n\n",
                Number(size.Records).c_str(), MedianRange(us, ReadsText).c_str());
    std::fflush(stdout);
  }
  if (!o.Startup.empty()) {
    // A program folder: the engine's file as Data.hdb and the default App.cfg.
    const std::filesystem::path folder = o.Dir / ("evs-startup-" + tag);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(files.Engine, folder / store::DataFileName);
    struct : headunit::TDialogs {
      void ShowMessage(const std::string& text, const std::string&, headunit::TMessageIcon) override {
        Fail("App.cfg: " + text);
      }
      headunit::TDialogAnswer Ask(const std::string&, const std::string&, headunit::TMessageIcon,
                                  headunit::TDialogButtons) override {
        return headunit::TDialogAnswer::Cancel;
      }
    } dialogs;
    settings::WriteSettings((folder / settings::SettingsFileName).string(), settings::TAppSettings(), dialogs);
    StartOnce(o.Startup, folder.string(), size.Vehicles);  // warm-up: the file into the system's cache
    std::vector<double> list, shown;
    for (int run = 0; run < o.Runs; ++run) {
      const auto [l, s] = StartOnce(o.Startup, folder.string(), size.Vehicles);
      list.push_back(l);
      if (s >= 0) shown.push_back(s);
    }
    std::printf("| start-up, fresh process: filled VIN list, ms | %s | %s | %s | | |\n", Number(size.Records).c_str(),
                Number(size.Vehicles).c_str(), MedianRange(list, Us).c_str());
    std::printf("| start-up, fresh process: window shown, ms | %s | %s | %s | | |\n", Number(size.Records).c_str(),
                Number(size.Vehicles).c_str(), MedianRange(shown, Us).c_str());
    std::fflush(stdout);
    if (!o.Keep) std::filesystem::remove_all(folder);
  }
  if (o.Keep) return;
  for (const std::string& f : {files.Engine, files.SQLiteFast, files.SQLiteSlow, flushingFile, Path(o, "evs-bulk.hdb"),
                               Path(o, "evs-bulk.sqlite"), Path(o, "evs-bulk-default.sqlite"), Path(o, "evs-single.hdb"),
                               Path(o, "evs-single.sqlite"), Path(o, "evs-single-default.sqlite")})
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(f + suffix);
}

const char* Usage =
    "usage: engine_vs_sqlite [OPTION]...\n"
    "The program's six workloads on its service record table, on the engine and on SQLite\n"
    "in turn; prints a Markdown table of medians with their range over the runs.\n"
    "\n"
    "  --sizes=N,N,...     record counts, each with a tenth as many vehicles\n"
    "                      (default 10000,100000; at most 1000000)\n"
    "  --quick             --sizes=10000\n"
    "  --runs=N            runs per workload and size, each a round of at least 100 ms per\n"
    "                      side (default 5)\n"
    "  --workloads=1,3     the workloads to run (default all six)\n"
    "  --cache=BYTES       the page cache of both sides (default: the engine's own, an\n"
    "                      eighth of the available memory, at most 64 MB)\n"
    "  --startup=PATH      add the start-up of the program in a fresh process, timed with\n"
    "                      PATH, the startup_probe of the build with the window\n"
    "  --sqlite-default    add the engine with flushed commits against SQLite's default\n"
    "                      mode (rollback journal, synchronous FULL)\n"
    "  --dir=PATH          where the files go (default: the temporary folder)\n"
    "  --round-ms=N        a timed round lasts at least N ms (default 100; longer under a\n"
    "                      profiler, so that the warm state dominates)\n"
    "  --keep              leave the files there (the program folder of --startup too)\n"
    "  --spill=BYTES       the engine's budget of a transaction's changed pages before\n"
    "                      they spill to a file (default: the cache, as SQLite's cache\n"
    "                      holds its changed pages; 0: the program's own, 8 MB)\n"
    "  --reads             add each side's read calls per operation (from /proc/self/io)\n"
    "                      and the time of one read call of a page from the system's cache\n"
    "  --help              this text\n";

int NumberArgument(const std::string& arg, const std::string& text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high)
    Fail(arg + ": a number from " + std::to_string(low) + " to " + std::to_string(high) + " expected");
  return static_cast<int>(value);
}

// Returns false after --help.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) { return arg.substr(std::strlen(name)); };
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return false;
    } else if (arg == "--quick") {
      o.Sizes = {10000};
    } else if (arg == "--sqlite-default") {
      o.SQLiteDefault = true;
    } else if (arg.rfind("--sizes=", 0) == 0) {
      o.Sizes.clear();
      std::string list = value("--sizes=");
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        o.Sizes.push_back(NumberArgument("--sizes", list.substr(at, comma - at), 10, 1000000));
        at = comma + 1;
      }
    } else if (arg.rfind("--runs=", 0) == 0) {
      o.Runs = NumberArgument("--runs", value("--runs="), 1, 100);
    } else if (arg.rfind("--cache=", 0) == 0) {
      o.CacheBytes = static_cast<std::uint64_t>(NumberArgument("--cache", value("--cache="), 65536, 1 << 30));
    } else if (arg.rfind("--workloads=", 0) == 0) {
      o.Workloads.clear();
      for (char c : value("--workloads="))
        if (c >= '1' && c <= '6') o.Workloads.push_back(c - '0');
      if (o.Workloads.empty()) Fail("--workloads= wants numbers 1 to 6");
    } else if (arg.rfind("--startup=", 0) == 0) {
      o.Startup = value("--startup=");
    } else if (arg.rfind("--round-ms=", 0) == 0) {
      MinRound = std::chrono::milliseconds(NumberArgument("--round-ms", value("--round-ms="), 100, 600000));
      WarmUp = MinRound / 5;
    } else if (arg.rfind("--spill=", 0) == 0) {
      const std::string text = value("--spill=");
      EngineSpillBytes = text == "0" ? 0 : static_cast<std::uint64_t>(NumberArgument("--spill", text, 4096, 1 << 30));
      SpillSetByOption = true;
    } else if (arg == "--reads") {
      o.Reads = true;
    } else if (arg == "--keep") {
      o.Keep = true;
    } else if (arg.rfind("--dir=", 0) == 0) {
      o.Dir = value("--dir=");
    } else {
      Fail("unknown argument '" + arg + "' (--help lists the options)");
    }
  }
  if (o.CacheBytes == 0) o.CacheBytes = THDBPageManager::DefaultCacheBytes(platform::AvailablePhysicalMemory());
  if (!SpillSetByOption) EngineSpillBytes = o.CacheBytes;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options o;
    if (!ParseOptions(argc, argv, o)) return 0;
    const std::string spill = EngineSpillBytes != 0
                                  ? std::to_string(EngineSpillBytes >> 20) + " MB"
                                  : std::string("the program's own limit");
    std::printf("Page cache of both sides: %.1f MB; the engine's changed pages spill past %s; %d runs per line, "
                "each a round of at least %d ms per side.\n\n",
                static_cast<double>(o.CacheBytes) / (1 << 20), spill.c_str(), o.Runs,
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(MinRound).count()));
    std::printf("| workload | records | vehicles | engine µs/op | SQLite µs/op | ratio |");
    if (o.SQLiteDefault) std::printf(" engine flushing µs/op | SQLite default µs/op | ratio |");
    if (o.Reads) std::printf(" engine reads/op | SQLite reads/op |");
    std::printf("\n|---|---:|---:|---:|---:|---:|%s%s\n", o.SQLiteDefault ? "---:|---:|---:|" : "",
                o.Reads ? "---:|---:|" : "");
    std::fflush(stdout);
    for (int records : o.Sizes) RunSize(o, {records, std::max(1, records / 10)});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_vs_sqlite: %s\n", e.what());
    return 1;
  }
  return 0;
}
