// The file layer's operations as a disk sees them. FileOpRecorder sits on the file
// layer's hook: it records every write, flush, size change, removal and rename made to
// the files it watches, with the bytes written, and may apply one fault at the Nth
// operation (of every kind, or of one kind): fail it with an errno value, once or from
// then on, or end the process before it, after it or half way through a write.
//
// PowerCutImage builds from such a record the files as a disk could hold them after
// a power cut at operation N: for each file what its last flush made durable, then any
// subset of its later writes and size changes (in their order), the last one kept torn
// at a sector boundary, and a file whose creation or removal no folder flush made
// durable present or not, and a rename no folder flush made durable done or not (for
// both names at once). Everything lives in the test process; nothing is installed
// beyond the recorder's lifetime.
//
// Several processes' records can make one: each recorder stamps its operations with a
// number from a counter they share (Sequence), and their operations sorted by it are a
// record PowerCutImage takes like one process's. A file's state there goes by its path,
// as the page cache the processes share does: a flush by any of them makes durable every
// write to that file before it.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/platform/posix_file.h"

namespace hdbtest {

using Bytes = std::vector<std::uint8_t>;

inline std::optional<Bytes> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::optional<Bytes>& bytes) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (!bytes) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}

struct RecordedOp {
  hdb::platform::FileOp Op = hdb::platform::FileOp::Write;
  std::string File;     // the file (a folder for a folder's flush)
  std::string NewName;  // rename
  std::int64_t Position = 0;  // write: start; truncate: new size
  Bytes Data;                 // write: the bytes that reached the file
  std::uint64_t Seq = 0;      // its number from the shared counter (with Sequence)
};

class FileOpRecorder {
 public:
  using Op = hdb::platform::FileOp;
  using Fault = hdb::platform::FileFault;

  // Watches the files of these paths (and the flushes of their folders); their contents
  // now are the start of the record.
  explicit FileOpRecorder(std::vector<std::string> files) : files_(std::move(files)) {
    for (std::string& f : files_) {
      f = Canonical(f);
      initial_[f] = ReadWholeFile(f);
    }
    hdb::platform::SetFileOpHook([this](const hdb::platform::FileOpInfo& op) { return OnOp(op); });
  }
  ~FileOpRecorder() { hdb::platform::SetFileOpHook({}); }
  FileOpRecorder(const FileOpRecorder&) = delete;
  FileOpRecorder& operator=(const FileOpRecorder&) = delete;

  // The fault to apply at the operation numbered `at` (0 = the first watched one),
  // counting only operations of `kind` when given; with `from`, at every one after too.
  void FaultAt(int at, Fault fault, std::optional<Op> kind = std::nullopt, bool from = false) {
    at_ = at;
    fault_ = fault;
    kind_ = kind;
    from_ = from;
  }
  // Stamps each recorded operation with the next number of `counter` (taken in the hook,
  // before the operation is done), a counter other processes' recorders may share.
  void Sequence(std::atomic<std::uint64_t>* counter) { sequence_ = counter; }
  // Stops recording (faults stay as set).
  void Pause(bool paused) { paused_ = paused; }

  const std::vector<RecordedOp>& Ops() const { return ops_; }
  const std::map<std::string, std::optional<Bytes>>& Initial() const { return initial_; }
  const std::vector<std::string>& Files() const { return files_; }
  // How many operations (of the fault's kind, when it has one) were seen.
  int Counted() const { return counted_; }

  static Fault KillBefore() { return {0, true, 0}; }
  static Fault KillAfter() { return {static_cast<std::size_t>(-1), true, 0}; }
  static Fault KillHalfWay(std::size_t bytes = 2000) { return {bytes, true, 0}; }
  static Fault Fail(int err) { return {0, false, err}; }

  static std::string Canonical(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
  }

 private:
  static std::string PathOfHandle(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return {};
    return std::string(target, static_cast<std::size_t>(n));
  }
  bool Watched(const std::string& path) const {
    if (std::find(files_.begin(), files_.end(), path) != files_.end()) return true;
    for (const std::string& f : files_)
      if (std::filesystem::path(f).parent_path().string() == path) return true;
    return false;
  }

  Fault OnOp(const hdb::platform::FileOpInfo& op) {
    RecordedOp r;
    r.Op = op.Op;
    r.File = op.Handle >= 0 ? PathOfHandle(op.Handle) : Canonical(op.Name ? op.Name : "");
    if (op.NewName) r.NewName = Canonical(op.NewName);
    if (!Watched(r.File) && !(op.Op == Op::Rename && Watched(r.NewName))) return {};
    Fault fault;
    if (!kind_ || *kind_ == op.Op) {
      const int k = counted_++;
      if (k == at_ || (from_ && at_ >= 0 && k > at_)) fault = fault_;
    }
    if (paused_) return fault;
    if (sequence_) r.Seq = sequence_->fetch_add(1);
    // What reaches the file: a write its fault cuts stores its first bytes, any other
    // operation a fault stops is not done.
    if (op.Op == Op::Write) {
      std::size_t stored = op.Count;
      if (fault.Error != 0 || fault.Bytes < op.Count) stored = std::min(fault.Bytes, op.Count);
      if (fault.Error != 0 && fault.Bytes >= op.Count) stored = 0;
      if (stored == 0) return fault;
      r.Position = op.Position;
      for (std::size_t i = 0; i < op.PieceCount && r.Data.size() < stored; ++i) {
        const auto* p = static_cast<const std::uint8_t*>(op.Pieces[i].Data);
        const std::size_t take = std::min(op.Pieces[i].Count, stored - r.Data.size());
        r.Data.insert(r.Data.end(), p, p + take);
      }
    } else {
      if (op.Op != Op::Create && (fault.Error != 0 || fault.Bytes == 0)) return fault;
      r.Position = op.Position;
    }
    ops_.push_back(std::move(r));
    return fault;
  }

  std::vector<std::string> files_;
  std::map<std::string, std::optional<Bytes>> initial_;
  std::vector<RecordedOp> ops_;
  int at_ = -1;
  Fault fault_{};
  std::optional<Op> kind_;
  bool from_ = false;
  bool paused_ = false;
  int counted_ = 0;
  std::atomic<std::uint64_t>* sequence_ = nullptr;
};

// How the writes after the last flush come through a power cut.
enum class TCutMode {
  Kill,        // all of them: what a killed process leaves
  LastFlush,   // none of them
  Subset,      // any subset
  SubsetTorn,  // any subset, the last write kept of it torn at a 512-byte boundary
};

class PowerCutImage {
 public:
  // The files as they could be after a cut just before recorded operation `at`.
  PowerCutImage(const FileOpRecorder& record, std::size_t at, TCutMode mode, std::uint32_t seed)
      : PowerCutImage(record.Files(), record.Initial(), record.Ops(), at, mode, seed) {}

  PowerCutImage(const std::vector<std::string>& files, const std::map<std::string, std::optional<Bytes>>& initial,
                const std::vector<RecordedOp>& ops, std::size_t at, TCutMode mode, std::uint32_t seed) {
    std::mt19937 random(seed);
    struct State {
      std::optional<Bytes> durable;   // as the last flush left it
      bool nameDurable = true;        // its presence (or absence) survives the cut
      std::vector<const RecordedOp*> pending;
      bool exists = false;
    };
    std::map<std::string, State> state;
    // A rename that no folder flush made durable may be undone by the cut: both names'
    // states from before it, under the rename's number (both go back, or neither).
    std::map<std::string, std::pair<std::size_t, State>> undone;
    for (const std::string& f : files) {
      State& s = state[f];
      auto it = initial.find(f);
      s.durable = it == initial.end() ? std::nullopt : it->second;
      s.exists = s.durable.has_value();
    }
    auto folderOf = [](const std::string& f) { return std::filesystem::path(f).parent_path().string(); };
    at = std::min(at, ops.size());
    for (std::size_t i = 0; i < at; ++i) {
      const RecordedOp& op = ops[i];
      using Op = hdb::platform::FileOp;
      if (op.Op == Op::Flush && state.count(op.File) == 0) {
        // A folder's flush: the names in it are what they are now.
        for (auto& [name, s] : state)
          if (folderOf(name) == op.File) {
            s.nameDurable = true;
            undone.erase(name);
          }
        continue;
      }
      if (op.Op == Op::Rename && state.count(op.File) && state.count(op.NewName)) {
        State& from = state[op.File];
        State& to = state[op.NewName];
        if (!undone.count(op.File)) undone[op.File] = {i, from};
        if (!undone.count(op.NewName)) undone[op.NewName] = {i, to};
        to = from;
        to.nameDurable = false;
        from = State{};
        from.nameDurable = false;
        continue;
      }
      if (state.count(op.File) == 0) continue;
      State& s = state[op.File];
      switch (op.Op) {
        case Op::Write:
        case Op::Truncate:
          if (!s.exists) {
            // Made by this write: a new file, its name not yet durable.
            s.exists = true;
            s.nameDurable = false;
            s.durable = Bytes{};
          }
          s.pending.push_back(&op);
          break;
        case Op::Flush:
          if (s.durable) Apply(*s.durable, s.pending, s.pending.size(), std::nullopt);
          s.pending.clear();
          break;
        case Op::Remove:
          s.exists = false;
          s.nameDurable = false;
          s.pending.clear();
          break;
        case Op::Create:
          s.exists = true;
          s.nameDurable = false;
          s.durable = Bytes{};
          s.pending.clear();
          break;
        case Op::Rename:
          break;  // of a file not watched
      }
    }
    if (mode != TCutMode::Kill) {
      std::map<std::size_t, bool> undo;
      for (auto& [name, saved] : undone) {
        if (!undo.count(saved.first)) undo[saved.first] = random() % 2 == 0;
        if (undo[saved.first]) {
          state[name] = saved.second;
        } else {
          state[name].nameDurable = true;  // the rename's coin decided the name
        }
      }
    }
    for (auto& [name, s] : state) {
      std::optional<Bytes> result;
      bool present = s.exists;
      if (!s.nameDurable && mode != TCutMode::Kill) present = random() % 2 == 0 ? s.exists : !s.exists;
      if (present) {
        Bytes bytes = s.durable ? *s.durable : Bytes{};
        std::vector<const RecordedOp*> chosen;
        for (const RecordedOp* op : s.pending) {
          const bool take = mode == TCutMode::Kill ||
                            ((mode == TCutMode::Subset || mode == TCutMode::SubsetTorn) && random() % 2 == 0);
          if (take) chosen.push_back(op);
        }
        std::optional<std::size_t> torn;
        if (mode == TCutMode::SubsetTorn && !chosen.empty() &&
            chosen.back()->Op == hdb::platform::FileOp::Write) {
          const std::size_t sectors = (chosen.back()->Data.size() + 511) / 512;
          // Any number of its sectors, all of them included.
          torn = 512 * (random() % (sectors + 1));
        }
        Apply(bytes, chosen, chosen.size(), torn);
        result = std::move(bytes);
      }
      files_[name] = std::move(result);
    }
  }

  // Writes the files (a file absent after the cut is removed).
  void WriteTo() const {
    for (const auto& [name, bytes] : files_) WriteWholeFile(name, bytes);
  }
  const std::map<std::string, std::optional<Bytes>>& Files() const { return files_; }

 private:
  // Applies the first n operations; a torn last write keeps its first `torn` bytes.
  static void Apply(Bytes& bytes, const std::vector<const RecordedOp*>& ops, std::size_t n,
                    std::optional<std::size_t> torn) {
    for (std::size_t i = 0; i < n; ++i) {
      const RecordedOp& op = *ops[i];
      if (op.Op == hdb::platform::FileOp::Truncate) {
        bytes.resize(static_cast<std::size_t>(op.Position), 0);
        continue;
      }
      std::size_t count = op.Data.size();
      if (torn && i + 1 == n) count = std::min(count, *torn);
      const auto end = static_cast<std::size_t>(op.Position) + count;
      if (bytes.size() < end) bytes.resize(end, 0);
      std::copy_n(op.Data.begin(), count, bytes.begin() + op.Position);
    }
  }

  std::map<std::string, std::optional<Bytes>> files_;
};

}  // namespace hdbtest
