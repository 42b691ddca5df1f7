/*
 * Wraps the POSIX calls the database file uses: opening and creating descriptors, positioned reads
 * and writes that retry on EINTR, gathered writes through pwritev, truncation, fdatasync,
 * open-file-description range locks, and removal, rename and folder flushing by name. Each call
 * reports success and leaves an errno value in err. Writes, flushes, truncations, removals and
 * renames first ask a process-wide hook for a FileFault, and creations ask it once the file
 * exists. The hook is reached only while g_faultHookSet is true. That fault can store only a
 * prefix of a write, make the call fail with an errno, or kill the process with SIGKILL after
 * whatever part of the operation it lets run. SimulateLockFailure likewise makes every lock call
 * fail with a chosen errno.
 */
#include "dbengine/platform/posix_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hdb::platform {

namespace {

// A function-local static, so the hook is constructed on first use whatever order the globals are
// initialised in.
FileOpHook& FaultHook() {
  static FileOpHook hook;
  return hook;
}
// Read with relaxed order on every operation, so that without a hook no std::function is called at
// all.
std::atomic<bool> g_faultHookSet{false};

// The fault the hook asks for at this call; no hook, no fault.
FileFault FaultAtWrite(int fd, const WritePiece* pieces, std::size_t count, std::size_t total,
                       std::int64_t position) {
  if (!g_faultHookSet.load(std::memory_order_relaxed)) return {};
  FileOpInfo op;
  op.Op = FileOp::Write;
  op.Handle = fd;
  op.Position = position;
  op.Count = total;
  op.Pieces = pieces;
  op.PieceCount = count;
  return FaultHook()(op);
}

// Both Position and Count carry `size`, so a hook reading either sees a truncation's new size; the
// other operations pass 0.
FileFault FaultAtOther(FileOp kind, int fd, std::int64_t size = 0, const char* name = nullptr,
                       const char* newName = nullptr) {
  if (!g_faultHookSet.load(std::memory_order_relaxed)) return {};
  FileOpInfo op;
  op.Op = kind;
  op.Handle = fd;
  op.Position = size;
  op.Count = static_cast<std::size_t>(size);
  op.Name = name;
  op.NewName = newName;
  return FaultHook()(op);
}

// Ends the process the way a crash would: no clean-up, no flush of anything.
[[noreturn]] void DieAtFault() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

// After the operation: a fault that kills does it now.
void DieIfAsked(const FileFault& fault) {
  if (fault.Kill) DieAtFault();
}

// The fault of an operation that is not a write. False when the operation is not to
// be done (err set); a fault that kills before it does so here.
bool ProceedDespite(const FileFault& fault, int& err) {
  // A default FileFault (Bytes at its maximum, no Error) lets the operation run, and any Kill then
  // happens after it. Bytes 0 or a set Error skips it, and a Kill happens here, before. For
  // example, {Bytes 0, Error 0} gives false with err EIO.
  if (fault.Bytes != 0 && fault.Error == 0) return true;
  DieIfAsked(fault);
  err = fault.Error != 0 ? fault.Error : EIO;
  return false;
}

}  // namespace

void SetFileOpHook(FileOpHook hook) {
  // Cleared before the assignment and then set from the stored hook, so an empty hook leaves the
  // flag false and every operation skips the call.
  g_faultHookSet = false;
  FaultHook() = std::move(hook);
  g_faultHookSet = static_cast<bool>(FaultHook());
}

void SetFileFaultHook(FileFaultHook hook) {
  if (!hook) {
    SetFileOpHook({});
    return;
  }
  // Such a hook counts the operations that change a file's bytes; creations pass it by.
  SetFileOpHook([hook = std::move(hook)](const FileOpInfo& op) {
    // A creation gets the default FileFault (all bytes, no kill, no error); every other operation
    // is passed on with its kind and Count.
    return op.Op == FileOp::Create ? FileFault{} : hook(op.Op, op.Count);
  });
}

int OpenExisting(const std::string& name, OpenAccess access, int& err) {
  // O_CLOEXEC keeps the descriptor from passing to programs started by exec.
  int flags = (access == OpenAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd = ::open(name.c_str(), flags);
  err = fd < 0 ? errno : 0;
  return fd < 0 ? InvalidHandle : fd;
}

int CreateAlways(const std::string& name, int& err) {
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  err = fd < 0 ? errno : 0;
  // The hook hears of the creation only after open succeeded, with handle -1 and the name; only
  // its Kill has an effect here.
  if (fd >= 0) DieIfAsked(FaultAtOther(FileOp::Create, -1, 0, name.c_str()));
  return fd < 0 ? InvalidHandle : fd;
}

int CreateUnnamed(const std::string& folder, int& err) {
  // An empty folder means the current directory.
  const std::string dir = folder.empty() ? std::string(".") : folder;
  int fd = InvalidHandle;
#ifdef O_TMPFILE
  // O_TMPFILE makes an inode with no name in dir, and O_EXCL keeps it from ever being linked in.
  // On failure the code falls through to the named route below.
  fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    err = 0;
    return fd;
  }
#endif
  // A file system without unnamed files: a fresh name, removed at once.
  std::string name = dir + "/.hdb-spill-XXXXXX";
  // mkostemp replaces the trailing XXXXXX in `name` in place, and the file is created with mode
  // 0600.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return InvalidHandle;
  }
  ::unlink(name.c_str());
  // The name was unlinked at once, so the file lives only as long as its descriptors; the hook is
  // not told of this creation.
  err = 0;
  return fd;
}

int OpenOrCreate(const std::string& name, bool& created, int& err) {
  created = false;
  // Opens, and on ENOENT creates with O_EXCL. On EEXIST another process created the file between
  // the two calls, so the loop opens again. Any other error ends the loop with that errno.
  for (;;) {
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      err = 0;
      return fd;
    }
    if (errno != ENOENT) break;
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      created = true;
      err = 0;
      DieIfAsked(FaultAtOther(FileOp::Create, -1, 0, name.c_str()));
      return fd;
    }
    if (errno != EEXIST) break;  // made meanwhile by another process: open that one
  }
  err = errno;
  return InvalidHandle;
}

bool CloseHandle(int fd, int& err) {
  if (::close(fd) != 0) {
    err = errno;
    return false;
  }
  err = 0;
  return true;
}

// pread is repeated from position + got until count bytes arrive, the file ends, or an error other
// than EINTR occurs. For example, a 100-byte read with 40 bytes left in the file gives got 40 and
// true.
bool ReadAt(int fd, void* buffer, std::size_t count, std::int64_t position, std::size_t& got, int& err) {
  got = 0;
  auto* out = static_cast<char*>(buffer);
  while (got < count) {
    ssize_t n = ::pread(fd, out + got, count - got, static_cast<off_t>(position + static_cast<std::int64_t>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) break;  // end of file: the rest of the buffer stays as it was
    got += static_cast<std::size_t>(n);
  }
  err = 0;
  return true;
}

// The hook is not consulted here. A pwrite that stores nothing while bytes remain counts as
// ENOSPC.
static bool WriteAll(int fd, const void* buffer, std::size_t count, std::int64_t position, int& err) {
  std::size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::pwrite(fd, in + done, count - done, static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) {
      err = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  err = 0;
  return true;
}

bool WriteAt(int fd, const void* buffer, std::size_t count, std::int64_t position, int& err) {
  const WritePiece piece{buffer, count};
  const FileFault fault = FaultAtWrite(fd, &piece, 1, count, position);
  // The default Bytes exceeds any count, so only a real fault enters. For example, Bytes 10 on a
  // 100-byte write stores 10 bytes and returns false with err ENOSPC.
  if (fault.Bytes < count || fault.Error != 0) {
    // Stores the part the fault lets through, then fails or dies.
    const std::size_t part = std::min(fault.Bytes, count);
    int ignored = 0;
    // The result of the partial write is dropped; err reports the fault's errno.
    if (part > 0) WriteAll(fd, buffer, part, position, ignored);
    DieIfAsked(fault);
    err = fault.Error != 0 ? fault.Error : ENOSPC;
    return false;
  }
  const bool ok = WriteAll(fd, buffer, count, position, err);
  // A Kill on a full write happens only after all bytes were handed to the system.
  DieIfAsked(fault);
  return ok;
}

namespace {

// The pieces in order, up to `limit` bytes in all.
bool WritePiecesAll(int fd, const WritePiece* pieces, std::size_t count, std::int64_t position, std::size_t limit,
                    int& err) {
  // At most 64 vectors per call; more pieces, or a short write, take further calls.
  constexpr std::size_t MaxVectors = 64;  // well below IOV_MAX
  struct iovec vectors[MaxVectors];
  std::size_t next = 0;      // the first piece not yet (wholly) written
  std::size_t skip = 0;      // bytes of pieces[next] already written
  while (next < count && limit > 0) {
    std::size_t n = 0, bytes = 0;
    // Vectors start inside pieces[next] at `skip` and are clipped so their sum stays within limit.
    // For example, limit 10 with pieces of 6 and 8 bytes gives vectors of 6 and 4.
    for (std::size_t i = next; i < count && n < MaxVectors && bytes < limit; ++i, ++n) {
      const std::size_t from = i == next ? skip : 0;
      const std::size_t take = std::min(pieces[i].Count - from, limit - bytes);
      vectors[n].iov_base = const_cast<char*>(static_cast<const char*>(pieces[i].Data) + from);
      vectors[n].iov_len = take;
      bytes += take;
    }
    const ssize_t written = ::pwritev(fd, vectors, static_cast<int>(n), static_cast<off_t>(position));
    if (written < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    // Nothing stored while bytes were asked for is reported as ENOSPC.
    if (written == 0 && bytes > 0) {
      err = ENOSPC;
      return false;
    }
    position += written;
    limit -= static_cast<std::size_t>(written);
    // Past the pieces (or the part of one) that went.
    std::size_t done = static_cast<std::size_t>(written);
    // Steps over wholly written pieces and keeps the offset into the first unfinished one. For
    // example, pieces of 6 and 8 bytes with 9 written give next 1 and skip 3.
    while (next < count && done >= pieces[next].Count - skip) {
      done -= pieces[next].Count - skip;
      skip = 0;
      ++next;
    }
    skip += done;
  }
  err = 0;
  return true;
}

}  // namespace

bool WriteGatheredAt(int fd, const WritePiece* pieces, std::size_t count, std::int64_t position, int& err) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += pieces[i].Count;
  // The hook sees every piece and the total, as one write at position.
  const FileFault fault = FaultAtWrite(fd, pieces, count, total, position);
  if (fault.Bytes < total || fault.Error != 0) {
    const std::size_t part = std::min(fault.Bytes, total);
    int ignored = 0;
    // A partial fault stores the first `part` bytes of the pieces taken end to end.
    if (part > 0) WritePiecesAll(fd, pieces, count, position, part, ignored);
    DieIfAsked(fault);
    err = fault.Error != 0 ? fault.Error : ENOSPC;
    return false;
  }
  const bool ok = WritePiecesAll(fd, pieces, count, position, total, err);
  DieIfAsked(fault);
  return ok;
}

bool Truncate(int fd, std::int64_t size, int& err) {
  // A negative size is rejected before the hook is asked.
  if (size < 0) {
    err = EINVAL;
    return false;
  }
  const FileFault fault = FaultAtOther(FileOp::Truncate, fd, size);
  if (!ProceedDespite(fault, err)) return false;
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  err = ok ? 0 : errno;
  // A Kill takes effect after ftruncate has run, whatever its result.
  DieIfAsked(fault);
  return ok;
}

bool IsLinked(int fd) {
  struct stat st {};
  // A removed file has no links left; a failed fstat also gives false.
  return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

bool GetSize(int fd, std::int64_t& size, int& err) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    err = errno;
    return false;
  }
  size = static_cast<std::int64_t>(st.st_size);
  err = 0;
  return true;
}

bool Flush(int fd, int& err) {
  const FileFault fault = FaultAtOther(FileOp::Flush, fd);
  // A Bytes 0 or Error fault skips fdatasync with err set.
  if (!ProceedDespite(fault, err)) return false;
  // The data and what is needed to read it back (the size), not the times.
  const bool ok = ::fdatasync(fd) == 0;
  err = ok ? 0 : errno;
  DieIfAsked(fault);
  return ok;
}

bool IsWritableDescriptor(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  // O_WRONLY and O_RDWR both count as writable; a failed fcntl counts as not writable.
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

namespace {
// 0 means real locking; any other value is the errno every lock and unlock call returns.
std::atomic<int> g_simulatedLockError{0};
}

void SimulateLockFailure(int err) { g_simulatedLockError = err; }

static bool OfdLock(int fd, short type, std::int64_t position, std::int64_t count, int& err) {
  // A simulated error returns before any fcntl, so no lock is taken or dropped.
  if (int simulated = g_simulatedLockError.load()) {
    err = simulated;
    return false;
  }
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(position);
  fl.l_len = static_cast<off_t>(count);
  fl.l_pid = 0;  // required for OFD locks
  for (;;) {
    // An OFD lock belongs to the open file description, so two separate opens of the file in one
    // process conflict with each other. F_OFD_SETLK does not wait.
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
      err = 0;
      return true;
    }
    if (errno == EINTR) continue;
    err = errno;
    return false;
  }
}

bool LockRange(int fd, std::int64_t position, std::int64_t count, LockKind kind, int& err) {
  // A count of 0 would mean up to the end of the file for fcntl. ERANGE is not among
  // IsNoLockSupportError's codes, so callers do not take it for a file system without locks.
  if (position < 0 || count <= 0) {
    err = ERANGE;  // a caller's mistake, not a file system without locks
    return false;
  }
  return OfdLock(fd, kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK, position, count, err);
}

bool UnlockRange(int fd, std::int64_t position, std::int64_t count, int& err) {
  if (position < 0 || count <= 0) {
    err = ERANGE;  // a caller's mistake, not a file system without locks
    return false;
  }
  return OfdLock(fd, F_UNLCK, position, count, err);
}

bool IsNoLockSupportError(int err) {
  // EINVAL and EIO are counted here as a lack of locking too.
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL || err == EIO;
}

bool IsLockConflictError(int err) { return err == EAGAIN || err == EACCES; }

bool FileExists(const std::string& name) {
  struct stat st {};
  // Any stat failure, not only a missing file, gives false.
  return ::stat(name.c_str(), &st) == 0;
}

bool HasReadOnlyAttribute(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  // Only the permission bits are looked at, not whether this process could still write.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void RemoveFile(const std::string& name) {
  int err = 0;
  // The hook sees handle -1 and the name. Bytes 0 or an Error skips the unlink, and unlink's own
  // result is not reported.
  const FileFault fault = FaultAtOther(FileOp::Remove, -1, 0, name.c_str());
  if (!ProceedDespite(fault, err)) return;
  ::unlink(name.c_str());
  DieIfAsked(fault);
}

bool RenameFile(const std::string& from, const std::string& to, int& err) {
  const FileFault fault = FaultAtOther(FileOp::Rename, -1, 0, from.c_str(), to.c_str());
  if (!ProceedDespite(fault, err)) return false;
  const bool ok = ::rename(from.c_str(), to.c_str()) == 0;
  err = ok ? 0 : errno;
  DieIfAsked(fault);
  return ok;
}

bool SyncFolderOf(const std::string& name, int& err) {
  const std::size_t slash = name.find_last_of('/');
  // For example, "db/a.hdb" gives "db", "a.hdb" gives "." and "/a.hdb" gives "/".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  // Reported to the hook as a Flush with handle -1 and the folder as its name.
  const FileFault fault = FaultAtOther(FileOp::Flush, -1, 0, folder.c_str());
  if (!ProceedDespite(fault, err)) return false;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  // fsync on the folder's descriptor writes its entries, the new name among them.
  const bool ok = ::fsync(fd) == 0;
  err = ok ? 0 : errno;
  ::close(fd);
  // A Kill comes after the folder is closed, whatever fsync returned.
  DieIfAsked(fault);
  return ok;
}

std::string SystemErrorText(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = ::strerror_r(err, buf, sizeof buf);
  // A null result becomes "Unknown error".
  return text ? std::string(text) : std::string("Unknown error");
}

}  // namespace hdb::platform
