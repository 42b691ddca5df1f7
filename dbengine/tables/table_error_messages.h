// The tables layer's part of the engine's message catalog: definitions, record layout
// and value order, record storage, the table data object and its constraints, B-trees
// and BLOBs. Its numbers share one numbering with the other layers' parts (see
// storage/error_messages.h); error_catalog_test checks that none means two errors.
#pragma once

#include "dbengine/storage/error_messages.h"

namespace hdb {
namespace Errors {

// ---- Tables: definitions, record layout, value order --------------------------------
inline constexpr THDBErrorDef InvalidFieldNumberGet{10000, "Invalid field number - FieldNo = %d, FieldCount = %d"};
// Carries the same text and placeholders as InvalidFieldNumberGet (10000), so only the number
// 10004 tells a failed set from a failed get. The two %d are filled in order: the field number
// asked for, then the table's field count.
inline constexpr THDBErrorDef InvalidFieldNumberSet{10004, "Invalid field number - FieldNo = %d, FieldCount = %d"};
// The four list-length errors, 10276 to 10279, share one text, and only the number tells which
// pair of lists differed. L1 and L2 are the two list lengths, in that order; for example, lists of
// 3 and 2 items print "L1 = 3, L2 = 2".
inline constexpr THDBErrorDef ListLengthsFindIndexOrder{10276, "Error - different list lengths. L1 = %d, L2 = %d"};
// Same text as the order-list error above; 10277 is the case-list variant of the find-index check.
inline constexpr THDBErrorDef ListLengthsFindIndexCase{10277, "Error - different list lengths. L1 = %d, L2 = %d"};
// Same text again; 10278 marks the order lists of a set-columns call rather than a find-index
// call.
inline constexpr THDBErrorDef ListLengthsSetColumnsOrder{10278, "Error - different list lengths. L1 = %d, L2 = %d"};
// Same text; 10279 is the case-list variant of the set-columns check, which closes the run of four
// consecutive numbers.
inline constexpr THDBErrorDef ListLengthsSetColumnsCase{10279, "Error - different list lengths. L1 = %d, L2 = %d"};
// The text states the rule that a BLOB field's block size must be above zero; %s takes the field
// name, so a zero size on field "Photo" prints "BLOB block size should be > 0 for field Photo".
inline constexpr THDBErrorDef BlobBlockSizeZero{10421, "BLOB block size should be > 0 for field %s"};
// Despite the name, the text speaks of a field name; %s takes the repeated name.
inline constexpr THDBErrorDef DuplicateDefinitionName{10424, "Duplicate field name %s"};
// Numbers here are not grouped by section: this tables-definitions block holds 10000s, this 20160,
// and 30000s, so a number's range does not show which section it was declared in. %s is the field
// name.
inline constexpr THDBErrorDef AutoincMaxExceeded{20160, "Autoinc max value exceeded for field '%s'"};
// %s takes the name of the data type that was refused.
inline constexpr THDBErrorDef UnsupportedDataType{30007, "Unsupported data type '%s'"};
// The message also names what the caller must do first; %s is the sequence name.
inline constexpr THDBErrorDef NoSequenceLastValue{
    30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first"};
// The text is the same as PrimaryFieldNotFound and UniqueFieldNotFound; 30027 alone marks the
// constraint-definition case. %s is the field name.
inline constexpr THDBErrorDef ConstraintFieldNotFound{30027, "Field '%s' not found"};
// Three constraint entries, 30035, 30037 and 30038, print "Not implemented yet" with no
// placeholder, so the number is the only clue to which operation stopped; the fourth, 30036, sits
// in the constraints section.
inline constexpr THDBErrorDef ConstraintAssignNotImplemented{30035, "Not implemented yet"};
// Same bare text as the entry above; 30037 identifies the resolve path.
inline constexpr THDBErrorDef ConstraintResolveNotImplemented{30037, "Not implemented yet"};
// Same bare text; 30038 identifies the name path.
inline constexpr THDBErrorDef ConstraintNameNotImplemented{30038, "Not implemented yet"};
// The two %s are the two data type names being compared, in the order the comparison received
// them.
inline constexpr THDBErrorDef IncompatibleDataTypes{30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'"};
// %d carries the unrecognised return code itself, so the printed value is what the collation
// produced.
inline constexpr THDBErrorDef UnknownCollationResult{30045, "Unknown return code: %d"};
// The wide-string collation failed (ICU could not compare); the ICU error code follows.
inline constexpr THDBErrorDef WideCollationFailed{30046, "Cannot compare Unicode strings. Collation error code: %d"};
// Three entries share "Unknown DataType: '%s'": 30047 here, 30050 for size and 30289 below; the
// number tells whether comparing, sizing or the dataset path met the type.
inline constexpr THDBErrorDef CompareUnknownDataType{30047, "Unknown DataType: '%s'"};
// 30050 is the sizing case of the shared "Unknown DataType" text; %s is the type name.
inline constexpr THDBErrorDef SizeUnknownDataType{30050, "Unknown DataType: '%s'"};
// No placeholder, so the message does not say which value or field was null.
inline constexpr THDBErrorDef ValueIsNull{30140, "Value is Null"};
// The name says dataset type but the text prints DataType like its two siblings; 30289 is what
// tells them apart.
inline constexpr THDBErrorDef UnknownDatasetType{30289, "Unknown DataType: '%s'"};
// %d is the numeric constraint type, printed inside quotes in the text.
inline constexpr THDBErrorDef UnknownConstraintType{30316, "Unknown Constraint Type: '%d'"};
// PrimaryIndexNotFound and UniqueIndexNotFound share "Index '%s' not found"; 30325 and 30326 tell
// the primary-key case from the unique case, and %s is the index name.
inline constexpr THDBErrorDef PrimaryIndexNotFound{30325, "Index '%s' not found"};
// The unique-constraint variant of the index lookup error above.
inline constexpr THDBErrorDef UniqueIndexNotFound{30326, "Index '%s' not found"};
// The primary-key and unique field errors, 30331 and 30332, repeat the "Field '%s' not found" text
// of 30027 and 30343; %s is the field name.
inline constexpr THDBErrorDef PrimaryFieldNotFound{30331, "Field '%s' not found"};
// The unique-constraint variant of the field lookup error above.
inline constexpr THDBErrorDef UniqueFieldNotFound{30332, "Field '%s' not found"};
// Takes a field number, not a name: %d fills "Field #%d". The same text is used by 30403, 30024
// and 30028, so the number is what tells these apart.
inline constexpr THDBErrorDef AutoincFieldNotFound{30402, "Field #%d not found"};
// Same "Field #%d" text as the line above; 30403 marks the counter lookup rather than the field
// lookup.
inline constexpr THDBErrorDef AutoincCounterNotFound{30403, "Field #%d not found"};
// The four %d are filled in order: stream position, stream size, block size, then bytes actually
// read. For example, a read at 4096 of a 4100-byte stream with 512-byte blocks that got 4 bytes
// prints those four numbers in that order.
inline constexpr THDBErrorDef StreamReadFailed{
    30601, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"};
// Mirrors StreamReadFailed, with the same four values in the same order, the last being the bytes
// written.
inline constexpr THDBErrorDef StreamWriteFailed{
    30602, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"};
// The first %s is the method name, the second the class name.
inline constexpr THDBErrorDef MethodNotOverridden{30603, "The method '%s' is not overrided in class '%s'"};
// Value conversions of mixed-type comparisons and expressions.
inline constexpr THDBErrorDef InvalidDateText{30604, "'%s' is not a valid date"};
inline constexpr THDBErrorDef InvalidTimeText{30605, "'%s' is not a valid time"};
inline constexpr THDBErrorDef InvalidDateTimeText{30606, "'%s' is not a valid date and time"};
// The first %s is the source type name, the second the target type name.
inline constexpr THDBErrorDef CannotConvertValue{30607, "Cannot convert a value of type '%s' to type '%s'"};
// %s is the text that did not parse as a number.
inline constexpr THDBErrorDef InvalidNumberText{30608, "'%s' is not a valid number"};

// ---- Record storage ----------------------------------------------------------------
inline constexpr THDBErrorDef NoNextRecordPage{20104, "Invalid page number"};
inline constexpr THDBErrorDef NoPriorRecordPage{20105, "Invalid page number"};
// The same text is used by IndexRecNoBeyondCount (20075); 20113 marks the natural-order record
// store rather than an index.
inline constexpr THDBErrorDef RecNoBeyondRecordCount{20113, "Cannot set RecNo greater than RecordCount"};
inline constexpr THDBErrorDef RecordPageNotListed{20114, "Invalid page number"};
// No placeholder, so the count that was found is not printed.
inline constexpr THDBErrorDef InvalidRecordsOnPage{20140, "Invalid number of records on page"};
// Shares its wording, apart from "record" against "data item", with PageIndexPageFull (20106).
inline constexpr THDBErrorDef RecordPageFull{20141, "Cannot add record to page. Page is full"};
// The six RecordNotFound errors, 20143 to 20148, differ only by number: first, last, next, by
// number, prior, current. Each prints the page number, then that page's record count.
inline constexpr THDBErrorDef RecordNotFoundFirst{20143, "Record not found. PageNo=%d, PageRecordCount=%d"};
// 20144 is the last-record case; same two %d as the line above.
inline constexpr THDBErrorDef RecordNotFoundLast{20144, "Record not found. PageNo=%d, PageRecordCount=%d"};
// 20145 is the next-record case.
inline constexpr THDBErrorDef RecordNotFoundNext{20145, "Record not found. PageNo=%d, PageRecordCount=%d"};
// 20146 is the by-number case; it sits between next and prior in the numbering.
inline constexpr THDBErrorDef RecordNotFoundByNumber{20146, "Record not found. PageNo=%d, PageRecordCount=%d"};
// 20147 is the prior-record case.
inline constexpr THDBErrorDef RecordNotFoundPrior{20147, "Record not found. PageNo=%d, PageRecordCount=%d"};
// 20148 is the current-record case and ends the run.
inline constexpr THDBErrorDef RecordNotFoundCurrent{20148, "Record not found. PageNo=%d, PageRecordCount=%d"};
// The text has no placeholder; the two literals join at compile time, and the trailing space in
// "page size of " keeps "of" and "database" apart in the joined message.
inline constexpr THDBErrorDef RecordTooLarge{
    20174,
    "Cannot create table. Record is too large to fit in current database page. Please increase page size of "
    "database file or decrease record size"};
// The first %d is the record page index's record count and the second the MostUpdated record
// count, the two totals that disagreed.
inline constexpr THDBErrorDef RecordCountMismatch{
    20292,
    "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, MostUpdated.RecordCount=%d"};

// ---- Table data object and constraints ------------------------------------------------
inline constexpr THDBErrorDef DeleteTableOpen{20017, "Cannot delete table '%s'. Table is open by another dataset"};
// No placeholder, so the missing index is not named; compare IndexFieldNotFound, which names the
// field.
inline constexpr THDBErrorDef IndexNotFound{20018, "Index not found"};
// Same text as CreateTableNoFieldsInManager (20142); 20128 is the earlier of the two.
inline constexpr THDBErrorDef CreateTableNoFields{20128, "Error creating table - no fields were specified"};
// The five "Nil pointer occured" entries, 20135 to 20139, differ only by number: insert manager,
// insert buffer, delete manager, update manager, update buffer. Delete has only the record-manager
// variant.
inline constexpr THDBErrorDef InsertNoRecordManager{20135, "Nil pointer occured"};
inline constexpr THDBErrorDef InsertNoRecordBuffer{20136, "Nil pointer occured"};
inline constexpr THDBErrorDef DeleteNoRecordManager{20137, "Nil pointer occured"};
inline constexpr THDBErrorDef UpdateNoRecordManager{20138, "Nil pointer occured"};
inline constexpr THDBErrorDef UpdateNoRecordBuffer{20139, "Nil pointer occured"};
// Same text as CreateTableNoFields; 20142 identifies the record-manager path.
inline constexpr THDBErrorDef CreateTableNoFieldsInManager{20142, "Error creating table - no fields were specified"};
// No placeholder; the message does not say which header field was rejected.
inline constexpr THDBErrorDef InvalidTableHeader{20164, "Invalid table header data"};
// No placeholder; same text as KeyPrepareNoFieldManager (20045).
inline constexpr THDBErrorDef StateFileNil{20176, "Pointer is nil"};
// %s is the table name. The "another user" wording separates 20208 from TableOpenByOtherCursors
// (20242), which says other cursors instead.
inline constexpr THDBErrorDef TableOpenByAnotherUser{
    20208, "Cannot access table '%s' in exclusive mode. Table is open by another user"};
// %s is the table name; unlike the later "Table is locked" entries this one names the table.
inline constexpr THDBErrorDef TableLockedAtOpen{20209, "Cannot open table '%s'. Table is locked"};
// The operations' lock errors, 20214 to 20220, share "Table is locked" with no placeholder, in
// this order: locate, go-to-key, set RecNo, get RecNo, count, set natural RecNo, get natural
// RecNo.
inline constexpr THDBErrorDef TableLockedAtLocate{20214, "Table is locked"};
// 20215 is the go-to-key case.
inline constexpr THDBErrorDef TableLockedAtGotoKey{20215, "Table is locked"};
// 20216 is the set-RecNo case.
inline constexpr THDBErrorDef TableLockedAtSetRecNo{20216, "Table is locked"};
// 20217 is the get-RecNo case.
inline constexpr THDBErrorDef TableLockedAtGetRecNo{20217, "Table is locked"};
// 20218 is the record-count case.
inline constexpr THDBErrorDef TableLockedAtCount{20218, "Table is locked"};
// 20219 is the set-natural-RecNo case.
inline constexpr THDBErrorDef TableLockedAtSetNaturalRecNo{20219, "Table is locked"};
// 20220 is the get-natural-RecNo case; TableLockedAtRead (20221) follows.
inline constexpr THDBErrorDef TableLockedAtGetNaturalRecNo{20220, "Table is locked"};
// The read lock of a step: the step fails with result 3, nothing is raised.
inline constexpr THDBErrorDef TableLockedAtRead{20221, "Table is locked"};
// %s is the table name.
inline constexpr THDBErrorDef TableOpenByOtherCursors{
    20242, "Cannot access table '%s' in exclusive mode. Table is open by other cursors"};
// A 10000-range number in this 20000 section; %s is the table name.
inline constexpr THDBErrorDef CannotRepairLargeTable{10512, "Cannot repair page index for large table. Table name: %s"};
// NotNullFieldNotFound (30024) and CheckFieldNotFound (30028) take a field number, like the
// autoinc pair.
inline constexpr THDBErrorDef NotNullFieldNotFound{30024, "Field #%d not found"};
// The first %s is the constraint name, the second the field name; PrimaryKeyNull (30330) prints
// the same text.
inline constexpr THDBErrorDef NotNullViolated{30026, "Constraint '%s' violated. Value in field '%s' cannot be null"};
inline constexpr THDBErrorDef CheckFieldNotFound{30028, "Field #%d not found"};
// The three %s are the constraint name, the field name and the bound, in that order, with the
// bound printed as text.
inline constexpr THDBErrorDef CheckBelowMinimum{
    30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'"};
// Same three %s as CheckBelowMinimum, the bound here being the maximum.
inline constexpr THDBErrorDef CheckAboveMaximum{
    30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'"};
// 30036 fills the gap between the constraint stubs 30035 and 30037 in the definitions section.
inline constexpr THDBErrorDef ConstraintCheckNotImplemented{30036, "Not implemented yet"};
// Neither duplicate message prints the key values; %s is the constraint name only.
inline constexpr THDBErrorDef PrimaryViolated{30319, "Primary Key constraint '%s' violated. Duplicate found."};
inline constexpr THDBErrorDef UniqueViolated{30320, "Constraint unique '%s' violated. Duplicate found."};
// Identical in text to NotNullViolated; the number 30330 tells the primary-key case apart.
inline constexpr THDBErrorDef PrimaryKeyNull{30330, "Constraint '%s' violated. Value in field '%s' cannot be null"};
// %s is the field name that was looked up.
inline constexpr THDBErrorDef FieldToRenameNotFound{30343, "Field '%s' not found"};
// The first %s is the field being renamed, the second the name that already exists.
inline constexpr THDBErrorDef FieldRenameExists{30344, "Cannot rename field '%s'. Field '%s' already exists"};
// Indexes of one session need the temporary page store, which this engine does not build.
inline constexpr THDBErrorDef TemporaryIndexNotSupported{
    30457, "Cannot create index '%s'. Temporary indexes are not supported"};

// ---- B-trees: index pages, keys, tree operations, page indexes ---------------------
inline constexpr THDBErrorDef IndexPageEmpty{20025, "Index error: page is empty"};
// Same text as IndexChangedEntryNotFound (20250).
inline constexpr THDBErrorDef IndexEntryNotFound{20027, "Index error: cannot delete entry. Entry not found"};
// IndexIntegrity and the variants 20029 to 20031, and IndexIntegrityOrder (20194), share one text;
// both %d are page number then entry number.
inline constexpr THDBErrorDef IndexIntegrity{20028, "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr THDBErrorDef IndexIntegritySeparators{20029, "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr THDBErrorDef IndexIntegrityBelowLeft{20030, "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr THDBErrorDef IndexIntegrityAboveChild{20031, "Index integrity error. PageNo=%d EntryNo=%d"};
// The circular-link and the two leaf-link entries keep the page and entry %d pair but add a word
// on the kind of damage.
inline constexpr THDBErrorDef IndexIntegrityCircular{
    20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d"};
inline constexpr THDBErrorDef IndexIntegrityPrevLink{
    20033, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d"};
// Same text as the entry above; 20034 marks the next-link side and 20033 the previous-link side.
inline constexpr THDBErrorDef IndexIntegrityNextLink{
    20034, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d"};
// %s is the index field name as given.
inline constexpr THDBErrorDef IndexFieldNotFound{20043, "Cannot find index field '%s'"};
// No placeholder; same "Pointer is nil" text as StateFileNil.
inline constexpr THDBErrorDef KeyPrepareNoFieldManager{20045, "Pointer is nil"};
// Also for a path deeper than any tree can be: only a damaged tree leads there.
inline constexpr THDBErrorDef InvalidKeyPathLevels{20051, "Invalid index key path"};
// Carries the same number and text as InvalidKeyPathLevels, so a caught error cannot show which of
// the two checks raised it.
inline constexpr THDBErrorDef InvalidKeyPathDepth{20051, "Invalid index key path"};
// Same text, but its own number, 20052.
inline constexpr THDBErrorDef InvalidKeyPathPages{20052, "Invalid index key path"};
// The text names the mode, so the message says that a current-record step is not accepted on an
// index.
inline constexpr THDBErrorDef IndexStepCurrentMode{20053, "Invalid 'get record' mode for index: grmCurrent"};
inline constexpr THDBErrorDef IndexInvalidPosition{20069, "Index error: invalid position"};
inline constexpr THDBErrorDef IndexNoNextPage{20070, "Index error: invalid page number"};
inline constexpr THDBErrorDef IndexNoPriorPage{20071, "Index error: invalid page number"};
// No placeholder; raised where a record is wanted from an index with no entries.
inline constexpr THDBErrorDef EmptyIndexRecord{20074, "Cannot retrieve record from empty index"};
// Same text as RecNoBeyondRecordCount (20113); 20075 marks the index path.
inline constexpr THDBErrorDef IndexRecNoBeyondCount{20075, "Cannot set RecNo greater than RecordCount"};
inline constexpr THDBErrorDef IndexInvalidParams{20078, "Index error: invalid params"};
// A 20100-range number placed with the B-trees; it lies between NoPriorRecordPage (20105) and
// RecNoBeyondRecordCount (20113).
inline constexpr THDBErrorDef PageIndexPageFull{20106, "Cannot add data item to page. Page is full"};
// PageIndexSetMissing and PageIndexRemoveMissing print "Invalid page number" with no placeholder;
// the number says set or remove.
inline constexpr THDBErrorDef PageIndexSetMissing{20110, "Invalid page number"};
inline constexpr THDBErrorDef PageIndexRemoveMissing{20111, "Invalid page number"};
// A page index without root, by operation.
inline constexpr THDBErrorDef PageIndexDropNoRoot{20115, "Index error: invalid page number"};
// 20116 is the clear case of the no-root page-index errors.
inline constexpr THDBErrorDef PageIndexClearNoRoot{20116, "Index error: invalid page number"};
// 20117 is the step case.
inline constexpr THDBErrorDef PageIndexStepNoRoot{20117, "Index error: invalid page number"};
// Find, add and set all use 20118, so these three cannot be told apart by number or text.
inline constexpr THDBErrorDef PageIndexFindNoRoot{20118, "Index error: invalid page number"};
// Shares 20118 and its text with the find case above.
inline constexpr THDBErrorDef PageIndexAddNoRoot{20118, "Index error: invalid page number"};
// The third entry on 20118.
inline constexpr THDBErrorDef PageIndexSetNoRoot{20118, "Index error: invalid page number"};
// A record index without root, by operation.
inline constexpr THDBErrorDef IndexDropNoRoot{20119, "Invalid page number"};
inline constexpr THDBErrorDef IndexClearNoRoot{20120, "Invalid page number"};
inline constexpr THDBErrorDef IndexAddNoRoot{20121, "Invalid page number"};
inline constexpr THDBErrorDef IndexRemoveNoRoot{20122, "Invalid page number"};
inline constexpr THDBErrorDef IndexStepNoRoot{20123, "Invalid page number"};
inline constexpr THDBErrorDef IndexFindNoRoot{20124, "Invalid page number"};
inline constexpr THDBErrorDef IndexScanNoRoot{20125, "Invalid page number"};
inline constexpr THDBErrorDef IndexRankNoRoot{20126, "Invalid page number"};
// Estimate and key-check share 20127.
inline constexpr THDBErrorDef IndexEstimateNoRoot{20127, "Invalid page number"};
// Shares 20127 with IndexEstimateNoRoot, so its message and number match that one.
inline constexpr THDBErrorDef IndexKeyCheckNoRoot{20127, "Invalid page number"};
// Change and check share 20293, a number outside the 20119 to 20127 run.
inline constexpr THDBErrorDef IndexChangeNoRoot{20293, "Invalid page number"};
// Shares 20293 with IndexChangeNoRoot.
inline constexpr THDBErrorDef IndexCheckNoRoot{20293, "Invalid page number"};
// No placeholder, so neither the index nor the record is named.
inline constexpr THDBErrorDef CannotRetrieveRecordForIndex{20170, "Cannot retrieve record for index"};
// Same text and page and entry %d pair as the IndexIntegrity group, under number 20194.
inline constexpr THDBErrorDef IndexIntegrityOrder{20194, "Index integrity error. PageNo=%d EntryNo=%d"};
// Same text as IndexEntryNotFound (20027); 20250 identifies the changed-entry path.
inline constexpr THDBErrorDef IndexChangedEntryNotFound{20250, "Index error: cannot delete entry. Entry not found"};
// %s is the BLOB field's name. The joined literal also tells the user how to index such a field
// instead: through a CAST to a string expression.
inline constexpr THDBErrorDef IndexBlobField{
    20295,
    "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please use "
    "CAST(blob_field, string) function to convert BLOB field to a string expression before indexing."};

// ---- BLOB storage ------------------------------------------------------------------
inline constexpr THDBErrorDef BlobPageFull{
    20290,
    "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
    "SizeInBlobPageIndex=%d"};
// A page a BLOB ref leads to that is no BLOB page of the table, or whose sizes or numbers
// do not fit its data area.
inline constexpr THDBErrorDef InvalidBlobPage{
    20291, "Invalid blob page. Possible data corruption. PageNo=%d, BlobNo=%d"};
// Same page number then BLOB number pair as InvalidBlobPage, but raised when the BLOB is absent
// rather than when the page is malformed.
inline constexpr THDBErrorDef BlobNotFound{20294, "Blob not found. PageNo=%d, BlobNo=%d"};
// A large BLOB's page list that ends early, loops, or names a page twice.
inline constexpr THDBErrorDef InvalidBlobPageList{
    20296, "Invalid blob page list. Possible data corruption. PageNo=%d, ListPageNo=%d"};
// A memory value asked for by a handle the BLOB manager did not hand out.
inline constexpr THDBErrorDef InvalidBlobHandle{20297, "Invalid blob handle: %d"};
// %d is the size that was refused.
inline constexpr THDBErrorDef InvalidBlobSize{20298, "Invalid blob size: %d"};

}  // namespace Errors

// Every numbered entry above, for the check that one number means one error across
// the layers (error_catalog_test.cc).
inline constexpr THDBCatalogEntry TablesErrorCatalog[] = {
    CatalogEntry("InvalidFieldNumberGet", Errors::InvalidFieldNumberGet),
    CatalogEntry("InvalidFieldNumberSet", Errors::InvalidFieldNumberSet),
    CatalogEntry("ListLengthsFindIndexOrder", Errors::ListLengthsFindIndexOrder),
    CatalogEntry("ListLengthsFindIndexCase", Errors::ListLengthsFindIndexCase),
    CatalogEntry("ListLengthsSetColumnsOrder", Errors::ListLengthsSetColumnsOrder),
    CatalogEntry("ListLengthsSetColumnsCase", Errors::ListLengthsSetColumnsCase),
    CatalogEntry("BlobBlockSizeZero", Errors::BlobBlockSizeZero),
    CatalogEntry("DuplicateDefinitionName", Errors::DuplicateDefinitionName),
    CatalogEntry("AutoincMaxExceeded", Errors::AutoincMaxExceeded),
    CatalogEntry("UnsupportedDataType", Errors::UnsupportedDataType),
    CatalogEntry("NoSequenceLastValue", Errors::NoSequenceLastValue),
    CatalogEntry("ConstraintFieldNotFound", Errors::ConstraintFieldNotFound),
    CatalogEntry("ConstraintAssignNotImplemented", Errors::ConstraintAssignNotImplemented),
    CatalogEntry("ConstraintResolveNotImplemented", Errors::ConstraintResolveNotImplemented),
    CatalogEntry("ConstraintNameNotImplemented", Errors::ConstraintNameNotImplemented),
    CatalogEntry("IncompatibleDataTypes", Errors::IncompatibleDataTypes),
    CatalogEntry("UnknownCollationResult", Errors::UnknownCollationResult),
    CatalogEntry("WideCollationFailed", Errors::WideCollationFailed),
    CatalogEntry("CompareUnknownDataType", Errors::CompareUnknownDataType),
    CatalogEntry("SizeUnknownDataType", Errors::SizeUnknownDataType),
    CatalogEntry("ValueIsNull", Errors::ValueIsNull),
    CatalogEntry("UnknownDatasetType", Errors::UnknownDatasetType),
    CatalogEntry("UnknownConstraintType", Errors::UnknownConstraintType),
    CatalogEntry("PrimaryIndexNotFound", Errors::PrimaryIndexNotFound),
    CatalogEntry("UniqueIndexNotFound", Errors::UniqueIndexNotFound),
    CatalogEntry("PrimaryFieldNotFound", Errors::PrimaryFieldNotFound),
    CatalogEntry("UniqueFieldNotFound", Errors::UniqueFieldNotFound),
    CatalogEntry("AutoincFieldNotFound", Errors::AutoincFieldNotFound),
    CatalogEntry("AutoincCounterNotFound", Errors::AutoincCounterNotFound),
    CatalogEntry("StreamReadFailed", Errors::StreamReadFailed),
    CatalogEntry("StreamWriteFailed", Errors::StreamWriteFailed),
    CatalogEntry("MethodNotOverridden", Errors::MethodNotOverridden),
    CatalogEntry("InvalidDateText", Errors::InvalidDateText),
    CatalogEntry("InvalidTimeText", Errors::InvalidTimeText),
    CatalogEntry("InvalidDateTimeText", Errors::InvalidDateTimeText),
    CatalogEntry("CannotConvertValue", Errors::CannotConvertValue),
    CatalogEntry("InvalidNumberText", Errors::InvalidNumberText),
    CatalogEntry("NoNextRecordPage", Errors::NoNextRecordPage),
    CatalogEntry("NoPriorRecordPage", Errors::NoPriorRecordPage),
    CatalogEntry("RecNoBeyondRecordCount", Errors::RecNoBeyondRecordCount),
    CatalogEntry("RecordPageNotListed", Errors::RecordPageNotListed),
    CatalogEntry("InvalidRecordsOnPage", Errors::InvalidRecordsOnPage),
    CatalogEntry("RecordPageFull", Errors::RecordPageFull),
    CatalogEntry("RecordNotFoundFirst", Errors::RecordNotFoundFirst),
    CatalogEntry("RecordNotFoundLast", Errors::RecordNotFoundLast),
    CatalogEntry("RecordNotFoundNext", Errors::RecordNotFoundNext),
    CatalogEntry("RecordNotFoundByNumber", Errors::RecordNotFoundByNumber),
    CatalogEntry("RecordNotFoundPrior", Errors::RecordNotFoundPrior),
    CatalogEntry("RecordNotFoundCurrent", Errors::RecordNotFoundCurrent),
    CatalogEntry("RecordTooLarge", Errors::RecordTooLarge),
    CatalogEntry("RecordCountMismatch", Errors::RecordCountMismatch),
    CatalogEntry("DeleteTableOpen", Errors::DeleteTableOpen),
    CatalogEntry("IndexNotFound", Errors::IndexNotFound),
    CatalogEntry("CreateTableNoFields", Errors::CreateTableNoFields),
    CatalogEntry("InsertNoRecordManager", Errors::InsertNoRecordManager),
    CatalogEntry("InsertNoRecordBuffer", Errors::InsertNoRecordBuffer),
    CatalogEntry("DeleteNoRecordManager", Errors::DeleteNoRecordManager),
    CatalogEntry("UpdateNoRecordManager", Errors::UpdateNoRecordManager),
    CatalogEntry("UpdateNoRecordBuffer", Errors::UpdateNoRecordBuffer),
    CatalogEntry("CreateTableNoFieldsInManager", Errors::CreateTableNoFieldsInManager),
    CatalogEntry("InvalidTableHeader", Errors::InvalidTableHeader),
    CatalogEntry("StateFileNil", Errors::StateFileNil),
    CatalogEntry("TableOpenByAnotherUser", Errors::TableOpenByAnotherUser),
    CatalogEntry("TableLockedAtOpen", Errors::TableLockedAtOpen),
    CatalogEntry("TableLockedAtLocate", Errors::TableLockedAtLocate),
    CatalogEntry("TableLockedAtGotoKey", Errors::TableLockedAtGotoKey),
    CatalogEntry("TableLockedAtSetRecNo", Errors::TableLockedAtSetRecNo),
    CatalogEntry("TableLockedAtGetRecNo", Errors::TableLockedAtGetRecNo),
    CatalogEntry("TableLockedAtCount", Errors::TableLockedAtCount),
    CatalogEntry("TableLockedAtSetNaturalRecNo", Errors::TableLockedAtSetNaturalRecNo),
    CatalogEntry("TableLockedAtGetNaturalRecNo", Errors::TableLockedAtGetNaturalRecNo),
    CatalogEntry("TableLockedAtRead", Errors::TableLockedAtRead),
    CatalogEntry("TableOpenByOtherCursors", Errors::TableOpenByOtherCursors),
    CatalogEntry("CannotRepairLargeTable", Errors::CannotRepairLargeTable),
    CatalogEntry("NotNullFieldNotFound", Errors::NotNullFieldNotFound),
    CatalogEntry("NotNullViolated", Errors::NotNullViolated),
    CatalogEntry("CheckFieldNotFound", Errors::CheckFieldNotFound),
    CatalogEntry("CheckBelowMinimum", Errors::CheckBelowMinimum),
    CatalogEntry("CheckAboveMaximum", Errors::CheckAboveMaximum),
    CatalogEntry("ConstraintCheckNotImplemented", Errors::ConstraintCheckNotImplemented),
    CatalogEntry("PrimaryViolated", Errors::PrimaryViolated),
    CatalogEntry("UniqueViolated", Errors::UniqueViolated),
    CatalogEntry("PrimaryKeyNull", Errors::PrimaryKeyNull),
    CatalogEntry("FieldToRenameNotFound", Errors::FieldToRenameNotFound),
    CatalogEntry("FieldRenameExists", Errors::FieldRenameExists),
    CatalogEntry("TemporaryIndexNotSupported", Errors::TemporaryIndexNotSupported),
    CatalogEntry("IndexPageEmpty", Errors::IndexPageEmpty),
    CatalogEntry("IndexEntryNotFound", Errors::IndexEntryNotFound),
    CatalogEntry("IndexIntegrity", Errors::IndexIntegrity),
    CatalogEntry("IndexIntegritySeparators", Errors::IndexIntegritySeparators),
    CatalogEntry("IndexIntegrityBelowLeft", Errors::IndexIntegrityBelowLeft),
    CatalogEntry("IndexIntegrityAboveChild", Errors::IndexIntegrityAboveChild),
    CatalogEntry("IndexIntegrityCircular", Errors::IndexIntegrityCircular),
    CatalogEntry("IndexIntegrityPrevLink", Errors::IndexIntegrityPrevLink),
    CatalogEntry("IndexIntegrityNextLink", Errors::IndexIntegrityNextLink),
    CatalogEntry("IndexFieldNotFound", Errors::IndexFieldNotFound),
    CatalogEntry("KeyPrepareNoFieldManager", Errors::KeyPrepareNoFieldManager),
    CatalogEntry("InvalidKeyPathLevels", Errors::InvalidKeyPathLevels),
    CatalogEntry("InvalidKeyPathDepth", Errors::InvalidKeyPathDepth),
    CatalogEntry("InvalidKeyPathPages", Errors::InvalidKeyPathPages),
    CatalogEntry("IndexStepCurrentMode", Errors::IndexStepCurrentMode),
    CatalogEntry("IndexInvalidPosition", Errors::IndexInvalidPosition),
    CatalogEntry("IndexNoNextPage", Errors::IndexNoNextPage),
    CatalogEntry("IndexNoPriorPage", Errors::IndexNoPriorPage),
    CatalogEntry("EmptyIndexRecord", Errors::EmptyIndexRecord),
    CatalogEntry("IndexRecNoBeyondCount", Errors::IndexRecNoBeyondCount),
    CatalogEntry("IndexInvalidParams", Errors::IndexInvalidParams),
    CatalogEntry("PageIndexPageFull", Errors::PageIndexPageFull),
    CatalogEntry("PageIndexSetMissing", Errors::PageIndexSetMissing),
    CatalogEntry("PageIndexRemoveMissing", Errors::PageIndexRemoveMissing),
    CatalogEntry("PageIndexDropNoRoot", Errors::PageIndexDropNoRoot),
    CatalogEntry("PageIndexClearNoRoot", Errors::PageIndexClearNoRoot),
    CatalogEntry("PageIndexStepNoRoot", Errors::PageIndexStepNoRoot),
    CatalogEntry("PageIndexFindNoRoot", Errors::PageIndexFindNoRoot),
    CatalogEntry("PageIndexAddNoRoot", Errors::PageIndexAddNoRoot),
    CatalogEntry("PageIndexSetNoRoot", Errors::PageIndexSetNoRoot),
    CatalogEntry("IndexDropNoRoot", Errors::IndexDropNoRoot),
    CatalogEntry("IndexClearNoRoot", Errors::IndexClearNoRoot),
    CatalogEntry("IndexAddNoRoot", Errors::IndexAddNoRoot),
    CatalogEntry("IndexRemoveNoRoot", Errors::IndexRemoveNoRoot),
    CatalogEntry("IndexStepNoRoot", Errors::IndexStepNoRoot),
    CatalogEntry("IndexFindNoRoot", Errors::IndexFindNoRoot),
    CatalogEntry("IndexScanNoRoot", Errors::IndexScanNoRoot),
    CatalogEntry("IndexRankNoRoot", Errors::IndexRankNoRoot),
    CatalogEntry("IndexEstimateNoRoot", Errors::IndexEstimateNoRoot),
    CatalogEntry("IndexKeyCheckNoRoot", Errors::IndexKeyCheckNoRoot),
    CatalogEntry("IndexChangeNoRoot", Errors::IndexChangeNoRoot),
    CatalogEntry("IndexCheckNoRoot", Errors::IndexCheckNoRoot),
    CatalogEntry("CannotRetrieveRecordForIndex", Errors::CannotRetrieveRecordForIndex),
    CatalogEntry("IndexIntegrityOrder", Errors::IndexIntegrityOrder),
    CatalogEntry("IndexChangedEntryNotFound", Errors::IndexChangedEntryNotFound),
    CatalogEntry("IndexBlobField", Errors::IndexBlobField),
    CatalogEntry("BlobPageFull", Errors::BlobPageFull),
    CatalogEntry("InvalidBlobPage", Errors::InvalidBlobPage),
    CatalogEntry("BlobNotFound", Errors::BlobNotFound),
    CatalogEntry("InvalidBlobPageList", Errors::InvalidBlobPageList),
    CatalogEntry("InvalidBlobHandle", Errors::InvalidBlobHandle),
    CatalogEntry("InvalidBlobSize", Errors::InvalidBlobSize),
};

}  // namespace hdb
