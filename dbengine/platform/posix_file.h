// Thin wrappers over the POSIX calls the database file needs: descriptors, positioned
// I/O, sizes, flushing and open-file-description byte locks. Nothing here interprets
// the file or raises: every call reports success and leaves the errno value in `err`,
// so the storage layer can build its messages and apply its retry rules.
// Owns nothing; callers own the descriptors they get.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace hdb::platform {

inline constexpr int InvalidHandle = -1;

enum class OpenAccess { Read, ReadWrite };

// Opens an existing file. Returns a descriptor or InvalidHandle with err set.
int OpenExisting(const std::string& name, OpenAccess access, int& err);
// Creates (or truncates) a file for read/write. Returns a descriptor or InvalidHandle.
int CreateAlways(const std::string& name, int& err);
// Opens a file for read/write, creating it empty when it does not exist; `created`
// tells which. Returns a descriptor or InvalidHandle.
int OpenOrCreate(const std::string& name, bool& created, int& err);
// Creates a file without a name in the folder, for read/write: nothing of it stays
// once its descriptor is closed, whatever ends the process. Returns a descriptor or
// InvalidHandle with err set.
int CreateUnnamed(const std::string& folder, int& err);
bool CloseHandle(int fd, int& err);

// Reads up to count bytes at position; stops early only at the end of the file.
// `got` receives the bytes read. False on an I/O error.
bool ReadAt(int fd, void* buffer, std::size_t count, std::int64_t position, std::size_t& got, int& err);
// Writes all count bytes at position; a short write is a failure (err = ENOSPC when the
// system gave no reason).
bool WriteAt(int fd, const void* buffer, std::size_t count, std::int64_t position, int& err);
// One piece of a gathered write.
struct WritePiece {
  const void* Data;
  std::size_t Count;
};
// Writes the pieces one after the other from position on, as few calls as the system
// allows; like WriteAt, all of it or a failure (the fault hook sees one write of the
// pieces' total).
bool WriteGatheredAt(int fd, const WritePiece* pieces, std::size_t count, std::int64_t position, int& err);
bool Truncate(int fd, std::int64_t size, int& err);
bool GetSize(int fd, std::int64_t& size, int& err);
// Whether the file open as fd still has a name (false when it was removed meanwhile, or
// when that cannot be told).
bool IsLinked(int fd);
bool Flush(int fd, int& err);
bool IsWritableDescriptor(int fd);

enum class LockKind { Shared, Exclusive };
// Non-waiting OFD lock of [position, position + count). A conflict gives false with
// err EAGAIN or EACCES.
bool LockRange(int fd, std::int64_t position, std::int64_t count, LockKind kind, int& err);
bool UnlockRange(int fd, std::int64_t position, std::int64_t count, int& err);
// Makes every following lock and unlock call fail with `err` (0 restores real
// locking): stands in for a file system that cannot lock, for tests.
void SimulateLockFailure(int err);

// True for the errors that mean the file system cannot lock at all (as opposed to a
// lock held by someone else).
bool IsNoLockSupportError(int err);
bool IsLockConflictError(int err);

bool FileExists(const std::string& name);
// True when no write permission bit is set: the file's read-only attribute.
bool HasReadOnlyAttribute(const std::string& name);
// Deletes a file, ignoring failures.
void RemoveFile(const std::string& name);
// Flushes the folder that holds `name`, so that a file just created there survives a
// power loss under its name.
bool SyncFolderOf(const std::string& name, int& err);

// Renames a file, replacing one of the new name. False with err set on failure.
bool RenameFile(const std::string& from, const std::string& to, int& err);

// ---- Fault injection and recording, for tests ----------------------------------------
// A process-wide hook consulted before every write, flush, size change, removal and
// rename made through this layer, so a test can stop an operation at a chosen point:
// fail it, store a write only in part, or end the process there as a crash would. It
// sees what the operation is about to do, so a test can also record every operation
// and build the file as a disk could hold it after a power cut at any of them.
enum class FileOp { Write, Flush, Truncate, Remove, Rename, Create };
struct FileOpInfo {
  FileOp Op = FileOp::Write;
  // The descriptor written, flushed or cut; -1 for a removal, a rename and the flush
  // of a folder (Name is then the folder).
  int Handle = -1;
  // Write: where it starts; truncate: the new size.
  std::int64_t Position = 0;
  // Write: its bytes in all; truncate: the new size.
  std::size_t Count = 0;
  // Write: its bytes, in pieces.
  const WritePiece* Pieces = nullptr;
  std::size_t PieceCount = 0;
  // Removal, rename and creation: the file (and its new name); folder flush: the
  // folder. A creation is reported once the file is made (a fault cannot stop it).
  const char* Name = nullptr;
  const char* NewName = nullptr;
};
struct FileFault {
  // A write stores only its first Bytes bytes (all when larger than the write); the
  // other operations are skipped when Bytes is 0 and done otherwise.
  std::size_t Bytes = static_cast<std::size_t>(-1);
  // Then the process is killed (SIGKILL)...
  bool Kill = false;
  // ...or, when not 0, the call fails with this errno value.
  int Error = 0;
};
using FileOpHook = std::function<FileFault(const FileOpInfo& op)>;
// Installs the hook (an empty one removes it). Not for use while other threads do I/O.
void SetFileOpHook(FileOpHook hook);
// The same with a hook that needs only the kind of operation and its byte count (it is
// not told of creations).
using FileFaultHook = std::function<FileFault(FileOp op, std::size_t count)>;
void SetFileFaultHook(FileFaultHook hook);

std::string SystemErrorText(int err);

}  // namespace hdb::platform
