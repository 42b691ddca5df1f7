// The components' part of the engine's message catalog: the database, session and
// table components (native error numbers), and the dataset's own messages, which carry
// no number. Its numbers share one numbering with the other layers' parts (see
// storage/error_messages.h); error_catalog_test checks that none means two errors.
#pragma once

#include "dbengine/storage/error_messages.h"

namespace hdb {
namespace Errors {

// ---- Database, session and table components --------------------------------------
inline constexpr THDBErrorDef DatabaseFileNotFound{30520, "Database file '%s' does not exist"};
// The numbers here run without a gap from 30520 to 30542. A new entry takes a number no other
// layer's part uses. It also needs its CatalogEntry line in ComponentsErrorCatalog, since that
// array is what the cross-layer check reads.
inline constexpr THDBErrorDef DatabaseNameMissing{30521, "Database name missing"};
inline constexpr THDBErrorDef DatabaseOpenError{30522, "Database open error"};
// A %s takes its argument in order, printf style; here it is the session name.
inline constexpr THDBErrorDef InvalidSessionName{30523, "Invalid session name '%s'"};
inline constexpr THDBErrorDef EngineNotInitialized{30524, "Database Engine is not initialized"};
inline constexpr THDBErrorDef DatabaseIsOpen{30525, "Cannot perform this operation on an open database"};
inline constexpr THDBErrorDef DatabaseIsClosed{30526, "Cannot perform this operation on a closed database"};
inline constexpr THDBErrorDef DuplicateDatabaseName{30527, "Duplicate database name '%s'"};
// The repair's space check raises this when the free space of the file's folder is less than the
// file's size. RepairDatabaseFile matches its Code, removes the copy and rethrows it unchanged
// instead of wrapping it in RepairFailed.
inline constexpr THDBErrorDef NotEnoughDiskSpace{
    30528, "There is not enough free space on drive to perform required operation with the database file."};
// Takes two strings: the database name, then the reason the conversion stopped.
inline constexpr THDBErrorDef CannotConvertDatabase{
    30529, "Cannot convert database '%s' to the new format: %s"};
inline constexpr THDBErrorDef DuplicateSessionName{30530, "Duplicate session name '%s'"};
inline constexpr THDBErrorDef DatabaseNameBlank{30531, "DatabaseName property is blank"};
inline constexpr THDBErrorDef MissingTableName{30532, "Missing TableName property"};
inline constexpr THDBErrorDef CannotCreateTableHandle{30533, "Error creating table handle"};
inline constexpr THDBErrorDef CannotRetrieveRecord{30534, "Cannot retrieve record"};
inline constexpr THDBErrorDef DatasetNotInEditMode{30535, "Dataset is not in insert or edit mode"};
inline constexpr THDBErrorDef DatasetReadOnly{30536, "Dataset is in read only mode"};
inline constexpr THDBErrorDef DatasetNotOpened{30537, "Dataset is not opened"};
// Takes the field name unquoted, while most other texts here quote their names.
inline constexpr THDBErrorDef FieldNotInIndex{30538, "Field %s is not in the current index"};
inline constexpr THDBErrorDef NoIndexForFields{30539, "No index for fields '%s'"};
inline constexpr THDBErrorDef CannotFindIndex{30540, "Cannot find index %s"};
// Takes no argument, like the other entries here that have no %s.
inline constexpr THDBErrorDef ComponentNilPointer{30541, "Nil pointer occured"};
// A repair that could not finish: the database file is left as it was.
inline constexpr THDBErrorDef RepairFailed{30542, "Cannot repair database '%s': %s"};

}  // namespace Errors

// Every numbered entry above, for the check that one number means one error across
// the layers (error_catalog_test.cc).
inline constexpr THDBCatalogEntry ComponentsErrorCatalog[] = {
    CatalogEntry("DatabaseFileNotFound", Errors::DatabaseFileNotFound),
    CatalogEntry("DatabaseNameMissing", Errors::DatabaseNameMissing),
    CatalogEntry("DatabaseOpenError", Errors::DatabaseOpenError),
    CatalogEntry("InvalidSessionName", Errors::InvalidSessionName),
    CatalogEntry("EngineNotInitialized", Errors::EngineNotInitialized),
    CatalogEntry("DatabaseIsOpen", Errors::DatabaseIsOpen),
    CatalogEntry("DatabaseIsClosed", Errors::DatabaseIsClosed),
    CatalogEntry("DuplicateDatabaseName", Errors::DuplicateDatabaseName),
    CatalogEntry("NotEnoughDiskSpace", Errors::NotEnoughDiskSpace),
    CatalogEntry("CannotConvertDatabase", Errors::CannotConvertDatabase),
    CatalogEntry("DuplicateSessionName", Errors::DuplicateSessionName),
    CatalogEntry("DatabaseNameBlank", Errors::DatabaseNameBlank),
    CatalogEntry("MissingTableName", Errors::MissingTableName),
    CatalogEntry("CannotCreateTableHandle", Errors::CannotCreateTableHandle),
    CatalogEntry("CannotRetrieveRecord", Errors::CannotRetrieveRecord),
    CatalogEntry("DatasetNotInEditMode", Errors::DatasetNotInEditMode),
    CatalogEntry("DatasetReadOnly", Errors::DatasetReadOnly),
    CatalogEntry("DatasetNotOpened", Errors::DatasetNotOpened),
    CatalogEntry("FieldNotInIndex", Errors::FieldNotInIndex),
    CatalogEntry("NoIndexForFields", Errors::NoIndexForFields),
    CatalogEntry("CannotFindIndex", Errors::CannotFindIndex),
    CatalogEntry("ComponentNilPointer", Errors::ComponentNilPointer),
    CatalogEntry("RepairFailed", Errors::RepairFailed),
};

// Messages of the dataset layer (EDatabaseError): no native error number.
namespace DatasetTexts {
// These texts carry no number, so they are not THDBErrorDef values and stay out of
// ComponentsErrorCatalog. Nothing can match them by Code the way RepairDatabaseFile matches
// NotEnoughDiskSpace.
inline constexpr const char* FieldRequired = "Field '%s' must have a value";
inline constexpr const char* NotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* FieldNotFound = "Field '%s' not found";
// This text and the next two take no argument.
inline constexpr const char* DatasetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* DatasetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* DatasetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* FieldReadOnly = "Field '%s' cannot be modified";
// Three strings, in this order: the field name, the type expected, the type found.
inline constexpr const char* FieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* DuplicateFieldName = "Duplicate field name '%s'";
// This text and the five after it take the text that could not be read as a value, and show it
// quoted.
inline constexpr const char* InvalidIntegerValue = "'%s' is not a valid integer value";
inline constexpr const char* InvalidFloatValue = "'%s' is not a valid floating point value";
inline constexpr const char* InvalidBooleanValue = "'%s' is not a valid boolean value";
inline constexpr const char* InvalidDateValue = "'%s' is not a valid date";
inline constexpr const char* InvalidTimeValue = "'%s' is not a valid time";
inline constexpr const char* InvalidDateTimeValue = "'%s' is not a valid date and time";
// Four strings: the value, the field name, then the lower and the upper bound, all given already
// as text.
inline constexpr const char* FieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* FieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* FieldHasNoDataset = "Field '%s' has no dataset";
// Unlike the texts above, this one uses %d, so its expected and actual sizes are passed as int
// values.
inline constexpr const char* FieldSizeMismatch = "Size mismatch for field '%s', expecting: %d actual: %d";
}  // namespace DatasetTexts

}  // namespace hdb
