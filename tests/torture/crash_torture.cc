// crash_torture: attacks on the program's kinds of work, round after round, each
// round from the same start file (300 service records), and what the file holds after
// the next read-write open.
//
// Attacks:
//   kill      the working process dies (SIGKILL) at a random file operation: before
//             it, after it, or half way through a write;
//   powercut  the work runs to its end under the recorder; the files are then built
//             as a disk could hold them after a power cut at a random operation (the
//             flushed writes, any subset of the later ones, the last one torn); with
//             multi-user writers, at a random operation of all of theirs, in the
//             order they were done;
//   eio       a random write, flush or truncate fails with EIO, once or from then on;
//   enospc    a random write fails with ENOSPC, once or from then on.
// Kinds of work: one-record commits (five), a big import (600 records in one commit),
// deletes (every other record in one commit), repair (the file copied afresh), two and
// four multi-user writers (five one-record commits each; the attack hits one of them,
// a power cut all).
//
// Each round ends in one of:
//   old      the records of the commits the work reported done, and nothing else;
//   new      those and the one commit under way when the attack came;
//   refused  the next open refuses the file with a message (it needs repair, say);
//   corrupt  the file opens, but the table's or the free-space maps' checks find
//            problems, or it holds records of neither state;
//   lost     a commit the work reported done is missing, or the file is gone.
// Pages leaked: after the next read-write open, pages marked used that hold no written
// page, and (single-process work) pages used beyond what a clean run of the same commits
// uses. "said failed" counts rounds whose work reported a failure but whose commit is in
// the file (an untrue answer, not a loss); "unknown" counts rounds whose work was told
// that the outcome of its commit is known only after the next open (a true answer,
// whichever state that open finds).
//
//   crash_torture [--rounds N] [--attack NAME] [--work NAME] [--seed S] [--strict]
// --strict: exit 1 when any round ended corrupt or lost, leaked a page, or said failed
// of a commit the file kept.
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/components/database_repair.h"
#include "dbengine/storage/free_space_check.h"
#include "dbengine/storage/error_messages.h"
#include "dbengine/storage/free_space_mend.h"
#include "dbengine/storage/hdb_exception.h"
#include "file_op_recorder.h"
#include "forked_child.h"
#include "table_data_test_support.h"
#include "temp_dir.h"

namespace hdb::test {
namespace {

namespace pf = platform;
using hdbtest::FileOpRecorder;

constexpr int StartRecords = 300;

ServiceRecord Numbered(std::int64_t n) {
  ServiceRecord r;
  r.fg = "WBA" + std::to_string(3000000 + n % 13) + "0000000";
  r.fg.resize(17, '0');
  r.dat = 40000 + static_cast<std::int32_t>(n % 997);
  r.mlg = n;
  return r;
}

// Inserts one record the cursor's way; false when the table refused it.
bool InsertOne(ServiceDatabase& db, std::int64_t n) {
  std::vector<std::uint8_t> buffer = db.Record(Numbered(n));
  THDBDiskTableData& t = db.table();
  const bool multi = db.pages().MultiUser();
  if (multi && !t.LockTable(db.cursor.Session, tlCommit, 2250, 40)) return false;
  t.RefreshForSession(db.cursor.Session);
  db.cursor.CurrentRecord = buffer.data();
  t.AssignAutoincValues(db.cursor.Session, buffer.data());
  t.CheckConstraints(db.cursor.Session, buffer.data(), true, true, {}, true, nullptr);
  const bool ok = t.InsertTableRecord(db.cursor);
  if (multi) t.UnlockTable(db.cursor.Session, tlCommit, true);
  return ok;
}

std::int64_t MLGOf(ServiceDatabase& db, const std::vector<std::uint8_t>& record) {
  std::int64_t mlg = 0;
  std::memcpy(&mlg, record.data() + db.table().Fields().Field(2).MemoryOffset, 8);
  return mlg;
}

// ---- Kinds of work ----------------------------------------------------------------

// One run of a kind of work. `ack` is called after each commit the work was told is
// done; the work raises or returns false when it was told of a failure.
struct TWork {
  const char* Name;
  int Writers;  // 0: one process; otherwise multi-user writers
  // The records after `commits` of its commits (from the start file's records).
  std::function<std::set<std::int64_t>(const std::set<std::int64_t>& start, int commits, int writer)> After;
  std::function<bool(const std::string& path, int writer, const std::function<void()>& ack)> Run;
  int Commits;
};

std::set<std::int64_t> Range(std::int64_t from, std::int64_t to) {
  std::set<std::int64_t> s;
  for (std::int64_t n = from; n < to; ++n) s.insert(n);
  return s;
}

std::vector<TWork> Works() {
  std::vector<TWork> works;
  works.push_back(
      {"one-record commits", 0,
       [](const std::set<std::int64_t>& start, int commits, int) {
         std::set<std::int64_t> s = start;
         for (int i = 0; i < commits; ++i) s.insert(1000 + i);
         return s;
       },
       [](const std::string& path, int, const std::function<void()>& ack) {
         ServiceDatabase db(path, false);
         for (int i = 0; i < 5; ++i) {
           if (!InsertOne(db, 1000 + i)) return false;
           ack();
         }
         return true;
       },
       5});
  works.push_back({"big import", 0,
                   [](const std::set<std::int64_t>& start, int commits, int) {
                     std::set<std::int64_t> s = start;
                     if (commits > 0)
                       for (std::int64_t n = 2000; n < 2600; ++n) s.insert(n);
                     return s;
                   },
                   [](const std::string& path, int, const std::function<void()>& ack) {
                     ServiceDatabase db(path, false);
                     db.session().inTransaction = true;
                     for (std::int64_t n = 2000; n < 2600; ++n)
                       if (!InsertOne(db, n)) return false;
                     db.database().Commit(db.cursor.Session, true);
                     db.session().inTransaction = false;
                     ack();
                     return true;
                   },
                   1});
  works.push_back({"deletes", 0,
                   [](const std::set<std::int64_t>& start, int commits, int) {
                     std::set<std::int64_t> s = start;
                     if (commits > 0)
                       for (std::int64_t n = 0; n < StartRecords; n += 2) s.erase(n);
                     return s;
                   },
                   [](const std::string& path, int, const std::function<void()>& ack) {
                     ServiceDatabase db(path, false);
                     std::vector<std::uint8_t> buffer(
                         static_cast<std::size_t>(db.table().Fields().MemoryRecordSize()));
                     std::vector<RecordID> doomed;
                     for (RecordID id : db.Walk()) {
                       db.table().ReadIndexedRecord(db.cursor.Session, id, buffer.data());
                       if (MLGOf(db, buffer) % 2 == 0) doomed.push_back(id);
                     }
                     db.session().inTransaction = true;
                     for (RecordID id : doomed)
                       if (!db.Delete(id)) return false;
                     db.database().Commit(db.cursor.Session, true);
                     db.session().inTransaction = false;
                     ack();
                     return true;
                   },
                   1});
  works.push_back({"repair", 0, [](const std::set<std::int64_t>& start, int, int) { return start; },
                   [](const std::string& path, int, const std::function<void()>& ack) {
                     RepairDatabaseFile(path, THDBRepairOptions{});
                     ack();
                     return true;
                   },
                   1});
  for (int writers : {2, 4}) {
    works.push_back(
        {writers == 2 ? "2 multi-user writers" : "4 multi-user writers", writers,
         [](const std::set<std::int64_t>& start, int commits, int writer) {
           std::set<std::int64_t> s;
           (void)start;
           for (int i = 0; i < commits; ++i) s.insert(100000 * (writer + 1) + i);
           return s;
         },
         [](const std::string& path, int writer, const std::function<void()>& ack) {
           ServiceDatabase db(path, false, true);
           for (int i = 0; i < 5; ++i) {
             if (!InsertOne(db, 100000 * (writer + 1) + i)) return false;
             ack();
           }
           return true;
         },
         5});
  }
  return works;
}

// ---- Outcome of a round -------------------------------------------------------------

enum TOutcome { oOld, oNew, oRefused, oCorrupt, oLost, OutcomeCount };
const char* const OutcomeNames[] = {"old", "new", "refused", "corrupt", "lost"};

struct TTally {
  int Rounds = 0;
  int Count[OutcomeCount] = {};
  std::int64_t Leaked = 0;
  int SaidFailed = 0;
  int SaidUnknown = 0;  // rounds whose work said the outcome of its commit is unknown
  std::string FirstProblem;
};

// What the next read-write open finds: its records (or the reason it refused), the
// problems of the checks, the pages leaked.
struct TFound {
  bool Refused = false;
  std::string Problem;
  std::set<std::int64_t> Records;
  std::vector<std::string> Problems;
  std::int64_t Unwritten = 0;
  std::int32_t Used = 0;
};

TFound Inspect(const std::string& path) {
  TFound found;
  if (!pf::FileExists(path)) {
    found.Refused = true;
    found.Problem = "the file is gone";
    return found;
  }
  try {
    ServiceDatabase db(path, false);
    if (db.session().needsRepair) {
      found.Refused = true;
      found.Problem = "needs repair";
      return found;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(db.table().Fields().MemoryRecordSize()));
    std::int64_t walked = 0;
    for (RecordID id : db.Walk(db.IndexID("FGDAT"))) {
      db.table().ReadIndexedRecord(db.cursor.Session, id, buffer.data());
      found.Records.insert(MLGOf(db, buffer));
      ++walked;
    }
    if (walked != db.table().RecordCount() || walked != static_cast<std::int64_t>(found.Records.size()))
      found.Problems.push_back("the index walk and the record count disagree");
    for (const std::string& p : db.table().CheckTable(db.cursor.Session)) found.Problems.push_back(p);
    for (const std::string& p : CheckFreeSpaceMaps(db.pages())) found.Problems.push_back("maps: " + p);
    found.Unwritten = static_cast<std::int64_t>(FindUnwrittenUsedPages(db.pages()).size());
    found.Used = UsedPages(db.pages());
  } catch (const std::exception& e) {
    found.Refused = true;
    found.Problem = e.what();
  }
  return found;
}

// ---- Rounds -------------------------------------------------------------------------

// A writer process's record, handed to the parent in a file: the numbers at which its
// commits were reported done, then its operations.
void SaveRecord(const std::string& file, const std::vector<hdbtest::RecordedOp>& ops,
                const std::vector<std::uint64_t>& acks) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  auto put = [&](const void* p, std::size_t n) { out.write(static_cast<const char*>(p), static_cast<std::streamsize>(n)); };
  auto number = [&](std::uint64_t v) { put(&v, sizeof v); };
  auto bytes = [&](const void* p, std::size_t n) {
    number(n);
    put(p, n);
  };
  number(acks.size());
  for (std::uint64_t a : acks) number(a);
  number(ops.size());
  for (const hdbtest::RecordedOp& op : ops) {
    number(static_cast<std::uint64_t>(op.Op));
    bytes(op.File.data(), op.File.size());
    bytes(op.NewName.data(), op.NewName.size());
    number(static_cast<std::uint64_t>(op.Position));
    bytes(op.Data.data(), op.Data.size());
    number(op.Seq);
  }
}

// Adds a record SaveRecord wrote to `ops` and `acks`; false when it is missing or cut short.
bool LoadRecord(const std::string& file, std::vector<hdbtest::RecordedOp>& ops, std::vector<std::uint64_t>& acks) {
  std::ifstream in(file, std::ios::binary);
  auto number = [&]() {
    std::uint64_t v = 0;
    in.read(reinterpret_cast<char*>(&v), sizeof v);
    return v;
  };
  auto text = [&]() {
    std::string s(static_cast<std::size_t>(number()), '\0');
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    return s;
  };
  if (!in) return false;
  for (std::uint64_t n = number(); in && n > 0; --n) acks.push_back(number());
  for (std::uint64_t n = number(); in && n > 0; --n) {
    hdbtest::RecordedOp op;
    op.Op = static_cast<pf::FileOp>(number());
    op.File = text();
    op.NewName = text();
    op.Position = static_cast<std::int64_t>(number());
    const std::string data = text();
    op.Data.assign(data.begin(), data.end());
    op.Seq = number();
    if (in) ops.push_back(std::move(op));
  }
  return static_cast<bool>(in);
}

struct TRoundSpec {
  std::string Attack;
  std::mt19937* Random;
};

// The fault a round's attack sets on its recorder (the kill or the failure), at an
// operation below `ops`.
void ArmAttack(FileOpRecorder& recorder, const std::string& attack, std::mt19937& random, int ops) {
  const int at = static_cast<int>(random() % static_cast<unsigned>(std::max(ops, 1)));
  if (attack == "kill") {
    const int how = static_cast<int>(random() % 3);
    recorder.FaultAt(at, how == 0   ? FileOpRecorder::KillBefore()
                         : how == 1 ? FileOpRecorder::KillAfter()
                                    : FileOpRecorder::KillHalfWay(512 * (1 + random() % 8)));
  } else if (attack == "eio") {
    const pf::FileOp kinds[] = {pf::FileOp::Write, pf::FileOp::Flush, pf::FileOp::Truncate};
    recorder.FaultAt(at / 3, FileOpRecorder::Fail(EIO), kinds[random() % 3], random() % 2 == 0);
  } else if (attack == "enospc") {
    recorder.FaultAt(at / 2, FileOpRecorder::Fail(ENOSPC), pf::FileOp::Write, random() % 2 == 0);
  }
}

class TTorture {
 public:
  TTorture(std::uint32_t seed) : random_(seed) {
    // The counter the writer processes stamp their operations from, in memory they share.
    void* page = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) throw std::runtime_error("no shared page for the operations' counter");
    sequence_ = new (page) std::atomic<std::uint64_t>(0);
  }
  ~TTorture() { ::munmap(sequence_, sizeof(std::atomic<std::uint64_t>)); }
  TTorture(const TTorture&) = delete;
  TTorture& operator=(const TTorture&) = delete;

  void Prepare() {
    {
      ServiceDatabase db(path_, true);
      db.session().inTransaction = true;
      for (std::int64_t n = 0; n < StartRecords; ++n) InsertOne(db, n);
      db.database().Commit(db.cursor.Session, true);
    }
    start_ = *hdbtest::ReadWholeFile(path_);
    startRecords_ = Range(0, StartRecords);
  }

  void Restore() {
    hdbtest::WriteWholeFile(path_, start_);
    pf::RemoveFile(journal_);
    pf::RemoveFile(path_ + ".tmp");
  }

  // A clean run of the work under the recorder: its operations, and the operation
  // count and used pages after each of its commits.
  struct TCleanRun {
    std::vector<hdbtest::RecordedOp> Ops;
    std::map<std::string, std::optional<hdbtest::Bytes>> Initial;
    std::vector<std::string> Files;
    std::vector<std::size_t> CommitEnds;
    std::vector<std::int32_t> UsedAfter;  // [0] before any commit
  };
  TCleanRun CleanRun(const TWork& work) {
    Restore();
    TCleanRun run;
    {
      ServiceDatabase db(path_, false);
      run.UsedAfter.push_back(UsedPages(db.pages()));
    }
    {
      FileOpRecorder recorder({path_, journal_, path_ + ".tmp"});
      work.Run(path_, 0, [&] { run.CommitEnds.push_back(recorder.Ops().size()); });
      run.Ops = recorder.Ops();
      run.Initial = recorder.Initial();
      run.Files = recorder.Files();
    }
    // The used pages after each commit, from clean runs that stop there.
    for (std::size_t c = 1; c <= run.CommitEnds.size(); ++c) {
      if (c == run.CommitEnds.size()) {
        ServiceDatabase db(path_, false);
        run.UsedAfter.push_back(UsedPages(db.pages()));
        break;
      }
      Restore();
      hdbtest::ForkedChild child([&](hdbtest::ForkedChild&) {
        int done = 0;
        try {
          work.Run(path_, 0, [&] {
            if (++done == static_cast<int>(c)) {
              ::kill(::getpid(), SIGKILL);
            }
          });
        } catch (...) {
        }
        ::_exit(0);
        return 0;
      });
      child.Wait();
      ServiceDatabase db(path_, false);
      run.UsedAfter.push_back(UsedPages(db.pages()));
    }
    return run;
  }

  // A power cut on multi-user writers: every writer runs its work to the end, recording
  // its operations on the shared files, each stamped with a number from the counter the
  // processes share, and the number at which each of its commits was reported done. The
  // files are then built as a disk could hold them after a cut at a random operation of
  // the writers' records merged in the order of their numbers; a writer's commits
  // reported done are those numbered before the cut.
  //
  // The stamp is taken in the hook, before the operation is done, and that is enough to
  // order the operations that matter: on a file open to several users the engine
  // writes, cuts, flushes, removes and renames the database file and its journal (and
  // flushes their folder) only while the process holds the file's header lock or a
  // table's commit lock, so between two processes' operations on them one process gave
  // up a lock the other then took, and the operation stamped first was done first. One
  // process's own operations are stamped in the order it does them.
  void PowerCutWriters(const TWork& work, std::vector<int>& acked) {
    const std::vector<std::string> files = {path_, journal_, path_ + ".tmp"};
    std::map<std::string, std::optional<hdbtest::Bytes>> initial;
    for (const std::string& f : files) initial[f] = hdbtest::ReadWholeFile(f);
    auto recordFile = [&](std::size_t w) { return dir_.File("writer" + std::to_string(w) + ".record"); };
    sequence_->store(0);
    std::vector<std::unique_ptr<hdbtest::ForkedChild>> children;
    for (std::size_t w = 0; w < acked.size(); ++w) {
      children.push_back(std::make_unique<hdbtest::ForkedChild>([&, w](hdbtest::ForkedChild&) {
        std::vector<std::uint64_t> acks;
        std::vector<hdbtest::RecordedOp> ops;
        {
          FileOpRecorder recorder(files);
          recorder.Sequence(sequence_);
          try {
            work.Run(path_, static_cast<int>(w), [&] { acks.push_back(sequence_->fetch_add(1)); });
          } catch (...) {
          }
          ops = recorder.Ops();
        }
        SaveRecord(recordFile(w), ops, acks);
        ::_exit(0);
        return 0;
      }));
    }
    std::vector<hdbtest::RecordedOp> ops;
    std::vector<std::vector<std::uint64_t>> acks(children.size());
    for (std::size_t w = 0; w < children.size(); ++w) {
      children[w]->Wait();
      if (!LoadRecord(recordFile(w), ops, acks[w]))
        throw std::runtime_error("writer " + std::to_string(w) + " left no record of its operations");
      pf::RemoveFile(recordFile(w));
    }
    std::sort(ops.begin(), ops.end(),
              [](const hdbtest::RecordedOp& a, const hdbtest::RecordedOp& b) { return a.Seq < b.Seq; });
    const std::size_t at = random_() % (ops.size() + 1);
    const hdbtest::TCutMode modes[] = {hdbtest::TCutMode::LastFlush, hdbtest::TCutMode::Subset,
                                       hdbtest::TCutMode::SubsetTorn};
    const hdbtest::TCutMode mode = modes[random_() % 3];
    hdbtest::PowerCutImage(files, initial, ops, at, mode, random_()).WriteTo();
    const std::uint64_t cut = at < ops.size() ? ops[at].Seq : UINT64_MAX;
    for (std::size_t w = 0; w < acks.size(); ++w)
      for (std::uint64_t a : acks[w])
        if (a < cut) ++acked[w];
  }

  void Round(const TWork& work, const std::string& attack, const TCleanRun* clean, TTally& tally) {
    Restore();
    ++tally.Rounds;
    const bool repair = std::string(work.Name) == "repair";
    // Per writer: commits reported done, and whether it reported a failure.
    std::vector<int> acked(static_cast<std::size_t>(std::max(work.Writers, 1)), 0);
    std::vector<bool> saidFailed(acked.size(), false);
    if (attack == "powercut" && work.Writers > 0) {
      PowerCutWriters(work, acked);
    } else if (attack == "powercut") {
      const std::size_t at = random_() % (clean->Ops.size() + 1);
      const hdbtest::TCutMode modes[] = {hdbtest::TCutMode::LastFlush, hdbtest::TCutMode::Subset,
                                         hdbtest::TCutMode::SubsetTorn};
      hdbtest::PowerCutImage(clean->Files, clean->Initial, clean->Ops, at, modes[random_() % 3], random_())
          .WriteTo();
      for (std::size_t end : clean->CommitEnds)
        if (end <= at) ++acked[0];
    } else {
      const int ops = clean ? static_cast<int>(clean->Ops.size()) : 60;
      const int victim = static_cast<int>(random_() % acked.size());
      std::vector<std::unique_ptr<hdbtest::ForkedChild>> children;
      for (std::size_t w = 0; w < acked.size(); ++w) {
        const bool attacked = static_cast<int>(w) == victim;
        const std::uint32_t seed = random_();
        children.push_back(std::make_unique<hdbtest::ForkedChild>([&, w, attacked, seed](hdbtest::ForkedChild& self) {
          std::mt19937 random(seed);
          bool ok = false;
          bool unknown = false;
          {
            std::optional<FileOpRecorder> recorder;
            if (attacked) {
              recorder.emplace(std::vector<std::string>{path_, journal_, path_ + ".tmp"});
              recorder->Pause(true);
              ArmAttack(*recorder, attack, random, ops);
            }
            try {
              ok = work.Run(path_, static_cast<int>(w), [&] { self.Send('c'); });
            } catch (const EHDBException& e) {
              // "Whether it is kept is known only after the next open" is a true answer
              // whatever that open finds.
              unknown = e.NativeError() == Errors::CommitOutcomeUnknown.Code;
            } catch (...) {
              ok = false;
            }
          }
          self.Send(ok ? 'k' : unknown ? 'u' : 'f');
          ::_exit(0);
          return 0;
        }));
      }
      for (std::size_t w = 0; w < children.size(); ++w) {
        for (char c = children[w]->Receive(); c != 0; c = children[w]->Receive()) {
          if (c == 'c') ++acked[w];
          if (c == 'f') saidFailed[w] = true;
          if (c == 'u') ++tally.SaidUnknown;
        }
        children[w]->Wait();
      }
    }
    const bool replaced = repair && hdbtest::ReadWholeFile(path_) != std::optional<hdbtest::Bytes>(start_);
    TFound found = Inspect(path_);
    TOutcome outcome = oOld;
    std::string why;
    if (found.Refused) {
      outcome = found.Problem == "the file is gone" ? oLost : oRefused;
      why = found.Problem;
    } else if (!found.Problems.empty()) {
      outcome = oCorrupt;
      why = found.Problems.front();
    } else {
      bool anyNew = false, lost = false, neither = false;
      std::set<std::int64_t> rest = found.Records;
      for (std::size_t w = 0; w < acked.size(); ++w) {
        const int a = acked[w];
        const std::set<std::int64_t> base = work.Writers ? Range(0, StartRecords) : startRecords_;
        const std::set<std::int64_t> old = work.After(base, a, static_cast<int>(w));
        const std::set<std::int64_t> next = work.After(base, std::min(a + 1, work.Commits), static_cast<int>(w));
        std::set<std::int64_t> mine;
        for (std::int64_t n : found.Records) {
          const bool ofWriter = work.Writers ? n >= 100000 * static_cast<std::int64_t>(w + 1) &&
                                                   n < 100000 * static_cast<std::int64_t>(w + 2)
                                             : true;
          if (ofWriter) mine.insert(n);
        }
        if (work.Writers) {
          for (std::int64_t n : mine) rest.erase(n);
        }
        if (mine == old) continue;
        if (mine == next && a < work.Commits) {
          anyNew = true;
          if (saidFailed[w]) ++tally.SaidFailed;
          continue;
        }
        // A reported commit missing: lost; anything else is neither state.
        bool missing = false;
        for (std::int64_t n : old)
          if (!mine.count(n)) missing = true;
        (missing ? lost : neither) = true;
        why = "writer " + std::to_string(w) + ": " + std::to_string(mine.size()) + " records, " +
              std::to_string(a) + " commits reported";
      }
      if (work.Writers && rest != Range(0, StartRecords)) neither = true;
      if (lost) outcome = oLost;
      else if (neither) outcome = oCorrupt;
      else if (anyNew || (repair && replaced)) outcome = oNew;
      if (repair && replaced && saidFailed[0]) ++tally.SaidFailed;
    }
    ++tally.Count[outcome];
    // Pages leaked: unwritten pages marked used, and pages used beyond a clean run of
    // the commits the file holds.
    std::int64_t leaked = found.Unwritten;
    if (!found.Refused && clean && !repair && work.Writers == 0) {
      const std::size_t kept = static_cast<std::size_t>(acked[0] + (outcome == oNew ? 1 : 0));
      if (kept < clean->UsedAfter.size() && found.Used > clean->UsedAfter[kept])
        leaked = std::max<std::int64_t>(leaked, found.Used - clean->UsedAfter[kept]);
    }
    tally.Leaked += leaked;
    if ((outcome == oCorrupt || outcome == oLost || leaked > 0) && tally.FirstProblem.empty())
      tally.FirstProblem = std::string(OutcomeNames[outcome]) + (leaked ? " (leaked " + std::to_string(leaked) + ")" : "") +
                           ": " + why;
  }

  std::mt19937& Random() { return random_; }

 private:
  hdbtest::TempDir dir_;
  std::string path_ = FileOpRecorder::Canonical(dir_.File("Data.hdb"));
  std::string journal_ = path_ + "-journal";
  hdbtest::Bytes start_;
  std::set<std::int64_t> startRecords_;
  std::mt19937 random_;
  std::atomic<std::uint64_t>* sequence_ = nullptr;
};

int Main(int argc, char** argv) {
  int rounds = 20;
  std::uint32_t seed = 20261213;
  std::string onlyAttack, onlyWork;
  bool strict = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--rounds") rounds = std::max(1, std::atoi(value().c_str()));
    else if (a == "--seed") seed = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
    else if (a == "--attack") onlyAttack = value();
    else if (a == "--work") onlyWork = value();
    else if (a == "--strict") strict = true;
    else {
      std::fprintf(stderr,
                   "usage: crash_torture [--rounds N] [--attack kill|powercut|eio|enospc] [--work NAME] [--seed S] "
                   "[--strict]\n");
      return 2;
    }
  }
  const std::vector<std::string> attacks = {"kill", "powercut", "eio", "enospc"};
  TTorture torture(seed);
  torture.Prepare();
  std::printf("%-9s %-22s %7s %6s %6s %8s %8s %6s %7s %11s %8s\n", "attack", "work", "rounds", "old", "new",
              "refused", "corrupt", "lost", "leaked", "said failed", "unknown");
  bool bad = false;
  for (const TWork& work : Works()) {
    if (!onlyWork.empty() && onlyWork != work.Name) continue;
    std::optional<TTorture::TCleanRun> clean;
    if (work.Writers == 0) clean = torture.CleanRun(work);
    for (const std::string& attack : attacks) {
      if (!onlyAttack.empty() && onlyAttack != attack) continue;
      TTally tally;
      for (int r = 0; r < rounds; ++r) torture.Round(work, attack, clean ? &*clean : nullptr, tally);
      std::printf("%-9s %-22s %7d %6d %6d %8d %8d %6d %7lld %11d %8d\n", attack.c_str(), work.Name, tally.Rounds,
                  tally.Count[oOld], tally.Count[oNew], tally.Count[oRefused], tally.Count[oCorrupt],
                  tally.Count[oLost], static_cast<long long>(tally.Leaked), tally.SaidFailed, tally.SaidUnknown);
      if (!tally.FirstProblem.empty()) std::printf("          first: %s\n", tally.FirstProblem.c_str());
      std::fflush(stdout);
      if (tally.Count[oCorrupt] || tally.Count[oLost] || tally.Leaked || tally.SaidFailed) bad = true;
    }
  }
  return strict && bad ? 1 : 0;
}

}  // namespace
}  // namespace hdb::test

int main(int argc, char** argv) { return hdb::test::Main(argc, argv); }
