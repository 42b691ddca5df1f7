// The storage layer's part of the engine's message catalog: the native error numbers of
// file access, the database file, pages, the journal, free space, internal files, the
// table locks and the system files, each with its message pattern. Every layer above
// keeps its own part beside its code (tables/table_error_messages.h,
// cursor/cursor_error_messages.h, components/component_error_messages.h); all parts
// share one numbering, and error_catalog_test checks that no number means two errors.
// Each part keeps its own sections, ordered by number. Entries named ...Read / ...Write
// without a text of their own are raised with the file layer's read or write text
// (FileTexts) and only contribute the number.
#pragma once

namespace hdb {

// An error as it is raised: its native number and its message pattern. Both fields are constants,
// so each definition below can be built into the constexpr catalog at compile time.
// THDBHeaderLockGuard takes one of these as the error it raises when HeaderLock cannot be had.
struct THDBErrorDef {
  // The native number, in the numbering shared by every layer's part of the catalog.
  int Code;
  // The message pattern. Its %s and %d specifiers, read left to right, give the values a message
  // needs and their order; a pattern with no specifiers, like "Invalid page", needs none.
  const char* Text;
};

// One entry of a layer's catalog: its name, its number, and its message pattern
// (nullptr for a number raised with the file layer's texts).
struct THDBCatalogEntry {
  // The identifier of the Errors constant, spelled as text exactly as in its StorageErrorCatalog
  // row.
  const char* Name;
  int Code;
  // Null for entries that only contribute a number; the message of those comes from FileTexts.
  const char* Text;
};
// Copies number and text from a full definition. For example, CatalogEntry("InvalidPageNo",
// Errors::InvalidPageNo) gives {"InvalidPageNo", 10471, "Invalid PageNo = %d"}.
constexpr THDBCatalogEntry CatalogEntry(const char* name, THDBErrorDef def) { return {name, def.Code, def.Text}; }
// Chosen for the plain int constants, since an int does not convert to THDBErrorDef without
// braces. For example, CatalogEntry("PageWrite", Errors::PageWrite) gives {"PageWrite", 10469,
// nullptr}.
constexpr THDBCatalogEntry CatalogEntry(const char* name, int code) { return {name, code, nullptr}; }

namespace FileTexts {
// Seven values in this order: file name, position, count, file position, file size, error code and
// error message. The two adjacent literals are joined into one pattern by the compiler.
inline constexpr const char* CannotRead =
    "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. "
    "ErrorMessage: %s";
// The same seven values as CannotRead, in the same order, so a failed read and a failed write are
// filled from the same set of facts.
inline constexpr const char* CannotWrite =
    "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. "
    "ErrorMessage: %s";
}  // namespace FileTexts

namespace Errors {

// ---- Operating-system file access -------------------------------------------------
inline constexpr THDBErrorDef CannotCreateFile{30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s"};
// Three values: file name, operating-system error code, then its message.
inline constexpr THDBErrorDef CannotOpenFile{30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s"};
inline constexpr THDBErrorDef CannotCloseFile{30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s"};
// The access mode value that was not recognised, as a number.
inline constexpr THDBErrorDef UnknownAccessMode{30366, "Unknown Access mode: '%d'"};
// The share mode value that was not recognised, as a number.
inline constexpr THDBErrorDef UnknownShareMode{30367, "Unknown Share mode: '%d'"};
// File name, the length in bytes the file was to be cut to, then the error code and message.
inline constexpr THDBErrorDef CannotTruncateFile{30370,
                                                 "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s"};
// File name, then the error code and message.
inline constexpr THDBErrorDef CannotGetFileSize{30371,
                                                "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s"};
// The order differs from its neighbours: the target position comes first and the file name second,
// followed by the current position and the file size.
inline constexpr THDBErrorDef CannotSetFilePosition{
    30372, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d"};
// File name, then the error code and message; no position is given, since getting it is what
// failed.
inline constexpr THDBErrorDef CannotGetFilePosition{
    30373, "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s"};
// No values; raised before any file is touched.
inline constexpr THDBErrorDef BlankFileName{30374, "Cannot create file with blank FileName"};
// The %s names the operation that was refused because the file is closed.
inline constexpr THDBErrorDef OperationOnClosedFile{30376, "Cannot perform this operation (%s) on a closed file"};
// The %s names the operation that needs a closed file but found it open.
inline constexpr THDBErrorDef OperationOnOpenedFile{30377, "Cannot perform this operation (%s) on a opened file"};
// File name, then the error code and message of the failed flush.
inline constexpr THDBErrorDef CannotFlushFile{30379,
                                              "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s"};

// ---- Database file: header, regions, object ids ------------------------------------
inline constexpr THDBErrorDef HeaderReadNotOpened{10459, "Error - database file is not opened."};
inline constexpr THDBErrorDef HeaderWriteNotOpened{10460, "Error - database file is not opened."};
// The %s is the file name. This one is for creating a file; OpenFileInUse below is for opening
// one.
inline constexpr THDBErrorDef CreateFileInUse{10461, "Error - database file %s is in use."};
inline constexpr THDBErrorDef OpenFileInUse{10462, "Error - database file %s is in use."};
// Raised with FileTexts::CannotWrite, so the message carries the file name, position, count and
// sizes of the failed header write.
inline constexpr int HeaderWrite = 10462;
// Raised with FileTexts::CannotRead for a failed header read.
inline constexpr int HeaderRead = 10464;
// Number only; its message is FileTexts::CannotWrite.
inline constexpr int PageWrite = 10469;
// The found signature comes first and the expected one second, both as text.
inline constexpr THDBErrorDef InvalidSignature{10470, "Invalid file format. Found signature: '%s', expected: '%s'"};
// The page number that was rejected.
inline constexpr THDBErrorDef InvalidPageNo{10471, "Invalid PageNo = %d"};
// Number only; raised with FileTexts::CannotRead, and DirectPageWrite below with CannotWrite.
inline constexpr int DirectPageRead = 10474;
inline constexpr int DirectPageWrite = 10475;
// The offset first and the page size second. An offset of 600 in 512-byte pages reads "Error -
// invalid page offset = 600, page size = 512".
inline constexpr THDBErrorDef InvalidPageReadOffset{10476, "Error - invalid page offset = %d, page size = %d"};
// Same text as InvalidPageReadOffset; only the number tells that a write was refused.
inline constexpr THDBErrorDef InvalidPageWriteOffset{10477, "Error - invalid page offset = %d, page size = %d"};
inline constexpr THDBErrorDef TablesLocked{20210, "Database tables are locked"};
inline constexpr THDBErrorDef CannotUnlockTables{20211, "Cannot unlock database tables"};
// DatabaseLockedForPageCount below and several later entries repeat this text, so only the number
// tells them apart.
inline constexpr THDBErrorDef DatabaseLockedAtOpen{20230, "Database is locked"};
inline constexpr THDBErrorDef DatabaseLockedForPageCount{20236, "Database is locked"};
inline constexpr THDBErrorDef InvalidDatabaseFormat{20237, "Invalid database format"};
// The same text as the other ...NotOpened entries, with its own number.
inline constexpr THDBErrorDef NextObjectIDNotOpened{30399, "Error - database file is not opened."};
// CounterRead, CounterWrite and CounterInit only contribute numbers; their messages are the
// FileTexts read and write patterns.
inline constexpr int CounterRead = 30400;
// No values; the message does not say which process holds the area.
inline constexpr THDBErrorDef NextObjectIDLocked{30401, "Cannot get NextObjectID. File area is Locked."};
inline constexpr int CounterWrite = 30404;
inline constexpr int CounterInit = 30406;
// Security block read and write share this text; the number tells which one it was.
inline constexpr THDBErrorDef SecurityReadNotOpened{30436, "Error - database file is not opened."};
inline constexpr THDBErrorDef SecurityWriteNotOpened{30437, "Error - database file is not opened."};
// Raised with FileTexts::CannotWrite; SecurityRead below with CannotRead.
inline constexpr int SecurityWrite = 30438;
inline constexpr int SecurityRead = 30439;
// The lock block follows the same scheme as the security block: a not-opened entry and a file-text
// number for each direction.
inline constexpr THDBErrorDef LockBlockReadNotOpened{30441, "Error - database file is not opened."};
inline constexpr int LockBlockRead = 30442;
inline constexpr THDBErrorDef LockBlockWriteNotOpened{30443, "Error - database file is not opened."};
inline constexpr int LockBlockWrite = 30444;
// No values, so the message does not echo the password that was tried.
inline constexpr THDBErrorDef IncorrectPassword{30445, "Cannot open database - incorrect password"};
// This engine stores pages in plain only; the cipher behind encrypted files is not built.
inline constexpr THDBErrorDef EncryptedNotSupported{
    30447, "Cannot open database - encrypted database files are not supported"};
// The create counterpart of EncryptedNotSupported: 30447 refuses an open and 30448 refuses a
// create.
inline constexpr THDBErrorDef EncryptionNotSupported{
    30448, "Cannot create database - encrypted database files are not supported"};
// The requested size first and the minimum second. A size of 256 against a minimum of 512 reads
// "Invalid page size: 256. The page size must be at least 512 bytes".
inline constexpr THDBErrorDef InvalidPageSize{30449, "Invalid page size: %d. The page size must be at least %d bytes"};
// The extent page count that was refused.
inline constexpr THDBErrorDef InvalidExtentPageCount{30450, "Invalid extent page count: %d"};
// Commit and rollback asked of a database object whose file is not open.
inline constexpr THDBErrorDef CommitNotOpened{30454, "Error - database file is not opened."};
// Pairs with CommitNotOpened: the same text, with the number telling commit from rollback.
inline constexpr THDBErrorDef RollbackNotOpened{30455, "Error - database file is not opened."};

// ---- Pages, page cache and session changes -----------------------------------------
inline constexpr THDBErrorDef PageBufferNil{20038, "Invalid page buffer. Buffer is Nil"};
inline constexpr THDBErrorDef InvalidPageModification{20039, "Invalid page modification"};
inline constexpr THDBErrorDef InvalidPageNumber{20064, "Invalid page number"};
inline constexpr THDBErrorDef InvalidPage{20085, "Invalid page"};
// No values. This and CannotRemoveUsedPage below differ only in the operation they name.
inline constexpr THDBErrorDef CannotWriteUsedPage{20086, "Cannot write used page"};
inline constexpr THDBErrorDef InvalidIndexPage{20087, "Invalid index page"};
inline constexpr THDBErrorDef CannotRemoveUsedPage{20088, "Cannot remove used page"};
// No values; the message does not name the other session.
inline constexpr THDBErrorDef PageUsedByOtherSession{20090, "Page is used by other session"};
// Close raises this once the file is closed, after rolling back changes that no commit would
// write.
inline constexpr THDBErrorDef NonCommittedPages{20097, "Cannot free non-committed pages"};
inline constexpr THDBErrorDef SessionPagesNotReleased{20152, "Some session pages not released"};
// The expected type first and the found type second. Expecting 5 and finding 7 reads "Expecting
// type 5, but found 7".
inline constexpr THDBErrorDef InvalidPageType{
    20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d"};
inline constexpr THDBErrorDef SortedListEmpty{20165, "TSortedPageList.Delete - no elements in array!"};
// The key that was looked for, then how many items the list held.
inline constexpr THDBErrorDef SortedListNotFound{
    20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d"};
inline constexpr THDBErrorDef PageNotFound{20167, "Page not found"};
// No values, so the message does not show the session id that was rejected.
inline constexpr THDBErrorDef InvalidSessionID{20186, "Invalid Session ID"};
// Number only; raised with the file layer's write text.
inline constexpr int FreedMarkWrite = 20198;
inline constexpr THDBErrorDef DatabaseLockedAtCommit{20213, "Database is locked"};
// Page number first, then page type.
inline constexpr THDBErrorDef PageReadFailed{20299, "Error reading database file page. Page No: %d, type %d"};
// The type value that was not recognised.
inline constexpr THDBErrorDef UnknownPageType{30382, "Unknown Page Type: (%d)"};
inline constexpr THDBErrorDef DecryptPageFailed{30446, "Decrypt page error. Check CRC failed. PageNo: %d"};
// A page change asked of a session that only reads the file (another process holds
// it, or it cannot be written).
inline constexpr THDBErrorDef ReadOnlyDatabase{
    30456, "Cannot change database file '%s'. The database is open in read-only mode"};

// ---- Rollback journal ------------------------------------------------------------
// The journal beside the database file that makes every commit all or nothing.
// A flush failed (or a failed commit could not be undone): until the file is opened
// again every read and write of the database object is refused.
inline constexpr THDBErrorDef DatabaseFailed{
    30760, "Database file '%s' cannot be used after a failed write or flush; close it and open it again"};
// A complete journal belongs to the file, and this open can neither roll it back nor
// read around it.
inline constexpr THDBErrorDef HotJournalNotRolledBack{
    30761,
    "Database file '%s' holds a commit that did not finish; its journal '%s' must be rolled back by an open "
    "that can write the file before the file can be read"};
// The commit's writes are in the file, but its journal could neither be made invalid
// nor written again: the next open keeps the commit or rolls it back.
inline constexpr THDBErrorDef CommitOutcomeUnknown{
    30762, "The commit to database file '%s' could not be finished (%s); whether it is kept is known only after "
           "the file is opened again"};
// Journal name, then the error code and message of the failed open.
inline constexpr THDBErrorDef CannotOpenJournal{30763,
                                                "Cannot open journal file: '%s' Error code: %d. ErrorMessage: %s"};
// Five values: journal name, position, count, error code and message. Unlike FileTexts, no file
// position or size is given.
inline constexpr THDBErrorDef CannotWriteJournal{
    30764, "Cannot write journal file: '%s' Position = %d, Count = %d, ErrorCode:%d. ErrorMessage: %s"};
// The same five values as CannotWriteJournal, for a read of the journal.
inline constexpr THDBErrorDef CannotReadJournal{
    30765, "Cannot read journal file: '%s' Position = %d, Count = %d, ErrorCode:%d. ErrorMessage: %s"};
// The same five values, for a journal flush.
inline constexpr THDBErrorDef CannotFlushJournal{
    30766, "Cannot flush journal file: '%s' Position = %d, Count = %d, ErrorCode:%d. ErrorMessage: %s"};
// Reading the bytes a commit will overwrite, and writing them back at a rollback, in
// the database file (with the file layer's read and write texts).
inline constexpr int JournalImageRead = 30767;
// Number only; the message is FileTexts::CannotWrite, as restoring writes saved bytes back into
// the database file.
inline constexpr int JournalImageRestore = 30768;

// ---- Spill file ---------------------------------------------------------------------
// The private file beside the database that holds a big transaction's changed pages
// while they are out of memory (see THDBSpillFile). The database file is untouched.
inline constexpr THDBErrorDef CannotCreateSpillFile{
    30770, "Cannot create a spill file in folder '%s' ErrorCode:%d. ErrorMessage: %s"};
// Folder, position, count, error code and message of the failed spill write.
inline constexpr THDBErrorDef CannotWriteSpillFile{
    30771, "Cannot write spill file in folder '%s' Position = %d, Count = %d, ErrorCode:%d. ErrorMessage: %s"};
// The same values as CannotWriteSpillFile, for a read back from the spill file.
inline constexpr THDBErrorDef CannotReadSpillFile{
    30772, "Cannot read spill file in folder '%s' Position = %d, Count = %d, ErrorCode:%d. ErrorMessage: %s"};

// ---- Free-space management ---------------------------------------------------------
inline constexpr THDBErrorDef DatabaseLockedAtAllocate{20231, "Database is locked"};
// The same text as DatabaseLockedAtAllocate; the number tells that a free found the database
// locked.
inline constexpr THDBErrorDef DatabaseLockedAtFree{20232, "Database is locked"};
// A text with no number of its own, so it has no catalog row. It takes the found type first and
// the expected type second, both as text.
inline constexpr const char* WrongPageTypeText = "Wrong page type. Found '%s', but expecting: '%s'";
// Number only; the same holds for the other plain int entries of this section.
inline constexpr int MapPageTypeWhileSearching = 30423;
inline constexpr int PFSPageTypeWhileMarking = 30424;
// The page number found already marked used; PageAlreadyFree below reports the opposite state.
inline constexpr THDBErrorDef PageAlreadyUsed{30425, "Page: %d already used"};
inline constexpr THDBErrorDef PageAlreadyFree{30427, "Page: %d already free"};
inline constexpr int EAMPageTypeWhileMarking = 30428;
// The page number first, then TotalPageCount. Page 5000 in a file of 4096 pages reads "Page: 5000
// cannot be addressed. TotalPageCount=4096".
inline constexpr THDBErrorDef PFSPageNotAddressable{30430, "Page: %d cannot be addressed. TotalPageCount=%d"};
inline constexpr int PFSPageTypeWhileTesting = 30430;
inline constexpr THDBErrorDef EAMPageNotAddressable{30431, "Page: %d cannot be addressed. TotalPageCount=%d"};
inline constexpr int PFSPageTypeWhileFindingLast = 30432;
// The number of the map page whose delete was refused.
inline constexpr THDBErrorDef CannotDeleteMapPage{30434, "Cannot delete PFS or EAM page. PageNo=%d"};
// The free-space map offered one of its own pages: its bit was found clear.
inline constexpr THDBErrorDef MapPageOffered{30453,
                                             "Cannot allocate PFS or EAM page. PageNo=%d. Possible data corruption"};

// ---- Internal files ----------------------------------------------------------------
inline constexpr THDBErrorDef DirectFileWrongPageType{20155, "Invalid PageType found: %d but expecting: %d"};
inline constexpr THDBErrorDef DirectFileClosed{20156, "Cannot perform this operation (%s) on closed internal file"};
// The start page number of the internal file that already exists.
inline constexpr THDBErrorDef DirectFileExists{20157, "Cannot create internal file. File already exists. StartPageNo=%d"};
// Three values: file size, position, count. A size of 100, position 90 and count 20 would end at
// 110, past the end.
inline constexpr THDBErrorDef DirectWriteBeyondSize{20158,
                                                    "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d"};
// File size, then the seek position that was beyond it.
inline constexpr THDBErrorDef DirectSeekBeyondSize{20159, "Seek position bigger than file size. FileSize=%d. Position=%d"};
inline constexpr THDBErrorDef CompressionFailed{20187, "Table file compression error"};
// The %s adds detail about the failed decompression.
inline constexpr THDBErrorDef DecompressionFailed{20189,
                                                  "Table file decompression error. Possible table corruption (%s)"};
// The %d is an index with a fixed "th" after it, so index 1 reads "1-th".
inline constexpr THDBErrorDef TableFilePageMissing{
    20300, "Error getting %d-th table file page. Probably database is corrupted and needs repair."};
inline constexpr THDBErrorDef InvalidInternalFilePageNumber{20301, "Invalid page number"};
// Same text as DirectFileExists; only the number tells which kind of internal file was being
// created.
inline constexpr THDBErrorDef TransactedFileExists{30383,
                                                   "Cannot create internal file. File already exists. StartPageNo=%d"};
// The file size first, then the size that was asked to be read.
inline constexpr THDBErrorDef InternalFileTooShort{30387, "Cannot read internal file. FileSize=%d. ReadSize=%d"};
// Three values in order: size, bytes read so far, and the size that was asked for.
inline constexpr THDBErrorDef InternalFileChainTooShort{
    30388, "Cannot read internal file: its pages end early. Size=%d. Read=%d. ReadSize=%d"};
// The %s names the refused operation, as in DirectFileClosed.
inline constexpr THDBErrorDef TransactedFileClosed{30389,
                                                   "Cannot perform this operation (%s) on closed internal file"};

// ---- Table and record locks --------------------------------------------------------
// The table locks file handed to a lock operation is not open.
inline constexpr THDBErrorDef LocksFileNilAtLockTable{10483, "Nil pointer occured"};
inline constexpr THDBErrorDef LocksFileNilAtUnlockTable{10489, "Nil pointer occured"};
inline constexpr THDBErrorDef LocksFileNilAtLockRecord{10490, "Nil pointer occured"};
inline constexpr THDBErrorDef LocksFileNilAtUnlockRecord{10491, "Nil pointer occured"};
inline constexpr THDBErrorDef LocksFileNilAtRecordTest{10492, "Nil pointer occured"};
inline constexpr THDBErrorDef LocksFileNilAtLockModified{10493, "Nil pointer occured"};
inline constexpr THDBErrorDef LocksFileNilAtRelease{10494, "Nil pointer occured"};
// No values; the message gives two ways out instead of a cause.
inline constexpr THDBErrorDef TableLockNoSessionSlot{
    20200, "Cannot set table lock. Try to repair the database or increase number of allowed connections"};
// No values. ModifiedTableLocksStillExist below has the same text under another number.
inline constexpr THDBErrorDef TableLocksStillExist{20201, "Some table locks still exist"};
inline constexpr THDBErrorDef TableLockNotFound{20202, "Cannot remove table lock. Lock not found"};
inline constexpr THDBErrorDef CannotSetTableLock{20203, "Cannot set table lock"};
inline constexpr THDBErrorDef CannotUnlockTable{20204, "Cannot unlock table"};
inline constexpr THDBErrorDef CannotLockRecord{20205, "Cannot lock record"};
inline constexpr THDBErrorDef CannotUnlockRecord{20206, "Cannot unlock record"};
inline constexpr THDBErrorDef ModifiedTableLocksStillExist{20234, "Some table locks still exist"};

// ---- System directory, table list, active sessions, database object ----------------
inline constexpr THDBErrorDef ConnectUnlockFailed{20093, "Cannot unlock sessions file"};
// No values; the text gives two causes without saying which one applies.
inline constexpr THDBErrorDef NoFreeConnectionSlot{
    20094,
    "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user mode"};
// No values; the session being disconnected is not named.
inline constexpr THDBErrorDef CannotDisconnectSession{20095, "Cannot disconnect session"};
inline constexpr THDBErrorDef DisconnectUnlockFailed{20096, "Cannot unlock sessions file"};
// Find, delete and rename share this text; the number tells which one got a null table list.
inline constexpr THDBErrorDef FindTableListNil{20129, "Pointer is nil"};
inline constexpr THDBErrorDef DeleteTableListNil{20130, "Pointer is nil"};
inline constexpr THDBErrorDef RenameTableListNil{20131, "Pointer is nil"};
// No values; raised at commit when the locks of modified tables fail.
inline constexpr THDBErrorDef CommitLocksFailed{20233, "Cannot commit changes. Locks of modified tables failed"};
// No values; it refuses to mix the multi-user and single-user modes in one open.
inline constexpr THDBErrorDef MixedUserModes{
    20235, "Cannot open database in multi-user and signle-user mode at the same time"};
// The claim and release entries reuse the sessions-file text of 20093 and 20096 with their own
// numbers.
inline constexpr THDBErrorDef ClaimUnlockFailed{20240, "Cannot unlock sessions file"};
inline constexpr THDBErrorDef ReleaseUnlockFailed{20241, "Cannot unlock sessions file"};
// The expected page number first, then the page the system directory really got.
inline constexpr THDBErrorDef SystemDirectoryNotAtPage2{
    30392, "Error creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d."};
inline constexpr THDBErrorDef TableListAlreadyOpened{30393, "Table list file already opened."};
// The %s is the table name. The find, rename and delete entries below take the same single value.
inline constexpr THDBErrorDef TableAlreadyExists{30395, "Cannot create table. Table '%s' already exists"};
inline constexpr THDBErrorDef FindTableMissing{30396, "Table '%s' does not exist."};
inline constexpr THDBErrorDef RenameTableMissing{30397, "Table '%s' does not exist."};
inline constexpr THDBErrorDef DeleteTableMissing{30405, "Table '%s' does not exist."};
inline constexpr THDBErrorDef RenameTableExists{30451, "Cannot rename table. Table '%s' already exists"};
// The connection slot count that was refused.
inline constexpr THDBErrorDef InvalidConnectionSlots{30452, "Invalid number of connection slots: %d"};

}  // namespace Errors

// Every numbered entry above, for the check that one number means one error across
// the layers (error_catalog_test.cc).
inline constexpr THDBCatalogEntry StorageErrorCatalog[] = {
    CatalogEntry("CannotCreateFile", Errors::CannotCreateFile),
    CatalogEntry("CannotOpenFile", Errors::CannotOpenFile),
    CatalogEntry("CannotCloseFile", Errors::CannotCloseFile),
    CatalogEntry("UnknownAccessMode", Errors::UnknownAccessMode),
    CatalogEntry("UnknownShareMode", Errors::UnknownShareMode),
    CatalogEntry("CannotTruncateFile", Errors::CannotTruncateFile),
    CatalogEntry("CannotGetFileSize", Errors::CannotGetFileSize),
    CatalogEntry("CannotSetFilePosition", Errors::CannotSetFilePosition),
    CatalogEntry("CannotGetFilePosition", Errors::CannotGetFilePosition),
    CatalogEntry("BlankFileName", Errors::BlankFileName),
    CatalogEntry("OperationOnClosedFile", Errors::OperationOnClosedFile),
    CatalogEntry("OperationOnOpenedFile", Errors::OperationOnOpenedFile),
    CatalogEntry("CannotFlushFile", Errors::CannotFlushFile),
    CatalogEntry("HeaderReadNotOpened", Errors::HeaderReadNotOpened),
    CatalogEntry("HeaderWriteNotOpened", Errors::HeaderWriteNotOpened),
    CatalogEntry("CreateFileInUse", Errors::CreateFileInUse),
    CatalogEntry("OpenFileInUse", Errors::OpenFileInUse),
    CatalogEntry("HeaderWrite", Errors::HeaderWrite),
    CatalogEntry("HeaderRead", Errors::HeaderRead),
    CatalogEntry("PageWrite", Errors::PageWrite),
    CatalogEntry("InvalidSignature", Errors::InvalidSignature),
    CatalogEntry("InvalidPageNo", Errors::InvalidPageNo),
    CatalogEntry("DirectPageRead", Errors::DirectPageRead),
    CatalogEntry("DirectPageWrite", Errors::DirectPageWrite),
    CatalogEntry("InvalidPageReadOffset", Errors::InvalidPageReadOffset),
    CatalogEntry("InvalidPageWriteOffset", Errors::InvalidPageWriteOffset),
    CatalogEntry("TablesLocked", Errors::TablesLocked),
    CatalogEntry("CannotUnlockTables", Errors::CannotUnlockTables),
    CatalogEntry("DatabaseLockedAtOpen", Errors::DatabaseLockedAtOpen),
    CatalogEntry("DatabaseLockedForPageCount", Errors::DatabaseLockedForPageCount),
    CatalogEntry("InvalidDatabaseFormat", Errors::InvalidDatabaseFormat),
    CatalogEntry("NextObjectIDNotOpened", Errors::NextObjectIDNotOpened),
    CatalogEntry("CounterRead", Errors::CounterRead),
    CatalogEntry("NextObjectIDLocked", Errors::NextObjectIDLocked),
    CatalogEntry("CounterWrite", Errors::CounterWrite),
    CatalogEntry("CounterInit", Errors::CounterInit),
    CatalogEntry("SecurityReadNotOpened", Errors::SecurityReadNotOpened),
    CatalogEntry("SecurityWriteNotOpened", Errors::SecurityWriteNotOpened),
    CatalogEntry("SecurityWrite", Errors::SecurityWrite),
    CatalogEntry("SecurityRead", Errors::SecurityRead),
    CatalogEntry("LockBlockReadNotOpened", Errors::LockBlockReadNotOpened),
    CatalogEntry("LockBlockRead", Errors::LockBlockRead),
    CatalogEntry("LockBlockWriteNotOpened", Errors::LockBlockWriteNotOpened),
    CatalogEntry("LockBlockWrite", Errors::LockBlockWrite),
    CatalogEntry("IncorrectPassword", Errors::IncorrectPassword),
    CatalogEntry("EncryptedNotSupported", Errors::EncryptedNotSupported),
    CatalogEntry("EncryptionNotSupported", Errors::EncryptionNotSupported),
    CatalogEntry("InvalidPageSize", Errors::InvalidPageSize),
    CatalogEntry("InvalidExtentPageCount", Errors::InvalidExtentPageCount),
    CatalogEntry("CommitNotOpened", Errors::CommitNotOpened),
    CatalogEntry("RollbackNotOpened", Errors::RollbackNotOpened),
    CatalogEntry("PageBufferNil", Errors::PageBufferNil),
    CatalogEntry("InvalidPageModification", Errors::InvalidPageModification),
    CatalogEntry("InvalidPageNumber", Errors::InvalidPageNumber),
    CatalogEntry("InvalidPage", Errors::InvalidPage),
    CatalogEntry("CannotWriteUsedPage", Errors::CannotWriteUsedPage),
    CatalogEntry("InvalidIndexPage", Errors::InvalidIndexPage),
    CatalogEntry("CannotRemoveUsedPage", Errors::CannotRemoveUsedPage),
    CatalogEntry("PageUsedByOtherSession", Errors::PageUsedByOtherSession),
    CatalogEntry("NonCommittedPages", Errors::NonCommittedPages),
    CatalogEntry("SessionPagesNotReleased", Errors::SessionPagesNotReleased),
    CatalogEntry("InvalidPageType", Errors::InvalidPageType),
    CatalogEntry("SortedListEmpty", Errors::SortedListEmpty),
    CatalogEntry("SortedListNotFound", Errors::SortedListNotFound),
    CatalogEntry("PageNotFound", Errors::PageNotFound),
    CatalogEntry("InvalidSessionID", Errors::InvalidSessionID),
    CatalogEntry("FreedMarkWrite", Errors::FreedMarkWrite),
    CatalogEntry("DatabaseLockedAtCommit", Errors::DatabaseLockedAtCommit),
    CatalogEntry("PageReadFailed", Errors::PageReadFailed),
    CatalogEntry("UnknownPageType", Errors::UnknownPageType),
    CatalogEntry("DecryptPageFailed", Errors::DecryptPageFailed),
    CatalogEntry("ReadOnlyDatabase", Errors::ReadOnlyDatabase),
    CatalogEntry("DatabaseFailed", Errors::DatabaseFailed),
    CatalogEntry("HotJournalNotRolledBack", Errors::HotJournalNotRolledBack),
    CatalogEntry("CommitOutcomeUnknown", Errors::CommitOutcomeUnknown),
    CatalogEntry("CannotOpenJournal", Errors::CannotOpenJournal),
    CatalogEntry("CannotWriteJournal", Errors::CannotWriteJournal),
    CatalogEntry("CannotReadJournal", Errors::CannotReadJournal),
    CatalogEntry("CannotFlushJournal", Errors::CannotFlushJournal),
    CatalogEntry("JournalImageRead", Errors::JournalImageRead),
    CatalogEntry("JournalImageRestore", Errors::JournalImageRestore),
    CatalogEntry("CannotCreateSpillFile", Errors::CannotCreateSpillFile),
    CatalogEntry("CannotWriteSpillFile", Errors::CannotWriteSpillFile),
    CatalogEntry("CannotReadSpillFile", Errors::CannotReadSpillFile),
    CatalogEntry("DatabaseLockedAtAllocate", Errors::DatabaseLockedAtAllocate),
    CatalogEntry("DatabaseLockedAtFree", Errors::DatabaseLockedAtFree),
    CatalogEntry("MapPageTypeWhileSearching", Errors::MapPageTypeWhileSearching),
    CatalogEntry("PFSPageTypeWhileMarking", Errors::PFSPageTypeWhileMarking),
    CatalogEntry("PageAlreadyUsed", Errors::PageAlreadyUsed),
    CatalogEntry("PageAlreadyFree", Errors::PageAlreadyFree),
    CatalogEntry("EAMPageTypeWhileMarking", Errors::EAMPageTypeWhileMarking),
    CatalogEntry("PFSPageNotAddressable", Errors::PFSPageNotAddressable),
    CatalogEntry("PFSPageTypeWhileTesting", Errors::PFSPageTypeWhileTesting),
    CatalogEntry("EAMPageNotAddressable", Errors::EAMPageNotAddressable),
    CatalogEntry("PFSPageTypeWhileFindingLast", Errors::PFSPageTypeWhileFindingLast),
    CatalogEntry("CannotDeleteMapPage", Errors::CannotDeleteMapPage),
    CatalogEntry("MapPageOffered", Errors::MapPageOffered),
    CatalogEntry("DirectFileWrongPageType", Errors::DirectFileWrongPageType),
    CatalogEntry("DirectFileClosed", Errors::DirectFileClosed),
    CatalogEntry("DirectFileExists", Errors::DirectFileExists),
    CatalogEntry("DirectWriteBeyondSize", Errors::DirectWriteBeyondSize),
    CatalogEntry("DirectSeekBeyondSize", Errors::DirectSeekBeyondSize),
    CatalogEntry("CompressionFailed", Errors::CompressionFailed),
    CatalogEntry("DecompressionFailed", Errors::DecompressionFailed),
    CatalogEntry("TableFilePageMissing", Errors::TableFilePageMissing),
    CatalogEntry("InvalidInternalFilePageNumber", Errors::InvalidInternalFilePageNumber),
    CatalogEntry("TransactedFileExists", Errors::TransactedFileExists),
    CatalogEntry("InternalFileTooShort", Errors::InternalFileTooShort),
    CatalogEntry("InternalFileChainTooShort", Errors::InternalFileChainTooShort),
    CatalogEntry("TransactedFileClosed", Errors::TransactedFileClosed),
    CatalogEntry("LocksFileNilAtLockTable", Errors::LocksFileNilAtLockTable),
    CatalogEntry("LocksFileNilAtUnlockTable", Errors::LocksFileNilAtUnlockTable),
    CatalogEntry("LocksFileNilAtLockRecord", Errors::LocksFileNilAtLockRecord),
    CatalogEntry("LocksFileNilAtUnlockRecord", Errors::LocksFileNilAtUnlockRecord),
    CatalogEntry("LocksFileNilAtRecordTest", Errors::LocksFileNilAtRecordTest),
    CatalogEntry("LocksFileNilAtLockModified", Errors::LocksFileNilAtLockModified),
    CatalogEntry("LocksFileNilAtRelease", Errors::LocksFileNilAtRelease),
    CatalogEntry("TableLockNoSessionSlot", Errors::TableLockNoSessionSlot),
    CatalogEntry("TableLocksStillExist", Errors::TableLocksStillExist),
    CatalogEntry("TableLockNotFound", Errors::TableLockNotFound),
    CatalogEntry("CannotSetTableLock", Errors::CannotSetTableLock),
    CatalogEntry("CannotUnlockTable", Errors::CannotUnlockTable),
    CatalogEntry("CannotLockRecord", Errors::CannotLockRecord),
    CatalogEntry("CannotUnlockRecord", Errors::CannotUnlockRecord),
    CatalogEntry("ModifiedTableLocksStillExist", Errors::ModifiedTableLocksStillExist),
    CatalogEntry("ConnectUnlockFailed", Errors::ConnectUnlockFailed),
    CatalogEntry("NoFreeConnectionSlot", Errors::NoFreeConnectionSlot),
    CatalogEntry("CannotDisconnectSession", Errors::CannotDisconnectSession),
    CatalogEntry("DisconnectUnlockFailed", Errors::DisconnectUnlockFailed),
    CatalogEntry("FindTableListNil", Errors::FindTableListNil),
    CatalogEntry("DeleteTableListNil", Errors::DeleteTableListNil),
    CatalogEntry("RenameTableListNil", Errors::RenameTableListNil),
    CatalogEntry("CommitLocksFailed", Errors::CommitLocksFailed),
    CatalogEntry("MixedUserModes", Errors::MixedUserModes),
    CatalogEntry("ClaimUnlockFailed", Errors::ClaimUnlockFailed),
    CatalogEntry("ReleaseUnlockFailed", Errors::ReleaseUnlockFailed),
    CatalogEntry("SystemDirectoryNotAtPage2", Errors::SystemDirectoryNotAtPage2),
    CatalogEntry("TableListAlreadyOpened", Errors::TableListAlreadyOpened),
    CatalogEntry("TableAlreadyExists", Errors::TableAlreadyExists),
    CatalogEntry("FindTableMissing", Errors::FindTableMissing),
    CatalogEntry("RenameTableMissing", Errors::RenameTableMissing),
    CatalogEntry("DeleteTableMissing", Errors::DeleteTableMissing),
    CatalogEntry("RenameTableExists", Errors::RenameTableExists),
    CatalogEntry("InvalidConnectionSlots", Errors::InvalidConnectionSlots),
};

}  // namespace hdb
