// The cursor layer's part of the engine's message catalog: sessions, the open-database
// registry, cursors and the filter language. Its numbers share one numbering with the
// other layers' parts (see storage/error_messages.h); error_catalog_test checks that
// none means two errors.
#pragma once

#include "dbengine/storage/error_messages.h"

namespace hdb {
namespace Errors {

// ---- Sessions, the open-database registry and cursors ---------------------------------
inline constexpr THDBErrorDef TableNotFoundAtOpen{30470, "Table not found, table name = %s"};
// No placeholders, so the text is shown as it stands.
inline constexpr THDBErrorDef InvalidDatabasePassword{30471, "Database password is invalid."};
// No placeholders; the whole reason is in the text.
inline constexpr THDBErrorDef CreateDatabaseOpen{30472, "Cannot create database. Database is already open"};
// This entry and the next have the same text, so only the number tells a commit without a
// transaction from a rollback without one.
inline constexpr THDBErrorDef NotInTransactionCommit{
    30473, "Database is not within a transaction. Cannot perform operation"};
// Kept as its own number so the two operations stay apart in the catalog even though the wording
// matches.
inline constexpr THDBErrorDef NotInTransactionRollback{
    30474, "Database is not within a transaction. Cannot perform operation"};
// %s takes the table name; this text quotes it, while CursorTableExists below does not.
inline constexpr THDBErrorDef CursorTableNotFound{30475, "Table '%s' not found"};
// %s takes the table name, unquoted.
inline constexpr THDBErrorDef CursorTableExists{30476, "Table %s already exists"};
// %s takes the table name once; it stands for both the old and the new name.
inline constexpr THDBErrorDef RenameTableIntoItself{30477, "Cannot rename table '%s' into itself"};
// %s takes the name of the index that is being created.
inline constexpr THDBErrorDef CursorIndexExists{30478, "Cannot create index '%s'. Index already exists"};
// %s takes the name of the index that is being deleted.
inline constexpr THDBErrorDef CursorIndexNotFound{30479, "Cannot delete index '%s'. Index not found"};
// The expression nodes raise this when a field node is evaluated with no record buffer, or when a
// memo or BLOB field has no cursor to read it through.
inline constexpr THDBErrorDef CursorNilPointer{30480, "Nil pointer occured"};
// A cursor used without a connected session or an open table.
inline constexpr THDBErrorDef CursorNotConnected{30481, "Pointer is nil"};
// Has the same text as CursorNotConnected; the two differ only by number.
inline constexpr THDBErrorDef CursorNotOpen{30482, "Pointer is nil"};
// Two integers: the bit number asked for, then how many bits there are.
inline constexpr THDBErrorDef InvalidBitNo{30483, "Invalid bit no = %d, number of bits = %d"};
// The field number comes before the field name, in the order of %d and %s.
inline constexpr THDBErrorDef BlobFieldAlreadyOpened{30484, "BLOB field already opened. FieldNo = %d, FieldName = %s"};
// No placeholders.
inline constexpr THDBErrorDef ReadOnlyBlobStream{30485, "Cannot write to read only stream"};
// The field number, then the field name in parentheses.
inline constexpr THDBErrorDef NotABlobField{30486, "Field #%d (%s) is not a BLOB field"};
// No placeholders; the text itself says how to set an index.
inline constexpr THDBErrorDef NoActiveIndexForKeySearch{
    30487, "No active index is set for Key search. Set Table.IndexName to the index on search fields."};
// Two integers in this order: the index identifier, then the count.
inline constexpr THDBErrorDef InvalidScanCondition{30488, "Invalid scan condition - indexID = %d, count = %d"};
// The item number asked for, then how many items there are.
inline constexpr THDBErrorDef InvalidScanItem{30489, "Invalid item number - ItemNo = %d, ItemCount = %d"};

// ---- Filter expressions: lexer, parser, evaluation, locate ---------------------------
inline constexpr THDBErrorDef BlankSQLCommand{30700, "Blank SQL command"};
// Every message of this range that ends in a line and a column takes them as its last two
// integers, after any text argument.
inline constexpr THDBErrorDef UnexpectedEndOfCommand{30701,
                                                     "Unexpected end of SQL command found at line %d, column %d"};
// %s is the text found where a boolean expression should stand.
inline constexpr THDBErrorDef BooleanExpected{30702,
                                              "Boolean expression expected, but '%s' found at line %d, column %d"};
// %s is the token that was found.
inline constexpr THDBErrorDef UnexpectedToken{30703, "Unexpected token '%s' found at line %d, column %d"};
// Two texts, the expected token and then the one found, before the line and column.
inline constexpr THDBErrorDef TokenExpected{30704, "Token '%s' expected, but '%s' found at line %d, column %d"};
// Only the line and column.
inline constexpr THDBErrorDef MissingCloseParen{30705, "Missing symbol ')' at line %d, column %d"};
inline constexpr THDBErrorDef UnexpectedCloseParen{30706, "Unexpected symbol ')' found at line %d, column %d"};
// Only the line and column of the string.
inline constexpr THDBErrorDef UnterminatedString{30707, "Unterminated string at line %d, column %d"};
// %s is the symbol that could not be read as part of a number.
inline constexpr THDBErrorDef InvalidNumericSymbol{30708, "Invalid numeric symbol '%s' at line %d, column %d"};
// Only the line and column; the rule is in the text.
inline constexpr THDBErrorDef InvalidEscapeLength{
    30709, "Invalid escape character length (should be a single character) at line %d, column %d"};
// The quoted %s is the value found; the pattern shown is fixed text with no argument of its own.
inline constexpr THDBErrorDef DateStringExpected{
    30710, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d"};
// The same order of arguments as DateStringExpected: the found text, then the line and column.
inline constexpr THDBErrorDef TimeStringExpected{
    30711, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d"};
// %s is the function name.
inline constexpr THDBErrorDef ArgumentExpected{30712, "Argument expected for function '%s' at line %d, column %d"};
// %s is the parameter name.
inline constexpr THDBErrorDef ParameterValueNotFound{30713, "Value for parameter '%s' not found"};
// %s is the field name as written in the expression.
inline constexpr THDBErrorDef FilterFieldNotFound{30714, "Field '%s' not found"};
// The expression nodes raise this from LIKE, with the operator text as the function name, when the
// pattern or the value is not a text.
inline constexpr THDBErrorDef NonStringArgument{30715, "Non-string argument in function '%s'"};
// The %s comes from OperatorText, which gives the word unknown for any operator it does not list.
inline constexpr THDBErrorDef UnknownOperator{30716, "Unknown operator: '%s'"};
// Subqueries, aggregates and the system values of statements have no meaning for one
// record of one table.
inline constexpr THDBErrorDef StatementOnlyConstruct{
    30717, "%s is not allowed in a filter expression (line %d, column %d)"};
// The count of field names comes first, then the count of key values.
inline constexpr THDBErrorDef LocateCountMismatch{
    30718, "Count of FieldNames (%d) does not equal counts of KeyValues (%d)"};
// The same order as the date and time entries: the found text, then the line and column.
inline constexpr THDBErrorDef TimestampStringExpected{
    30719, "Timestamp string expected \"YYYY-MM-DD HH:MM:SS\", but found \"%s\" at line %d, column %d"};
// Raised by division when the divisor, as a double, is zero; there are no arguments.
inline constexpr THDBErrorDef DivisionByZero{30720, "Division by zero"};
// A value of a type the operation cannot take (a text in a product, a number where a
// date function needs a date).
inline constexpr THDBErrorDef InvalidArgumentType{30721, "Invalid argument of type '%s' in '%s'"};
// Parentheses and function calls beyond the parser's limit, at the token where it was met.
inline constexpr THDBErrorDef NestedTooDeeply{30722, "Expression is nested too deeply at line %d, column %d"};

}  // namespace Errors

// Every numbered entry above, for the check that one number means one error across
// the layers (error_catalog_test.cc).
inline constexpr THDBCatalogEntry CursorErrorCatalog[] = {
    CatalogEntry("TableNotFoundAtOpen", Errors::TableNotFoundAtOpen),
    CatalogEntry("InvalidDatabasePassword", Errors::InvalidDatabasePassword),
    CatalogEntry("CreateDatabaseOpen", Errors::CreateDatabaseOpen),
    CatalogEntry("NotInTransactionCommit", Errors::NotInTransactionCommit),
    CatalogEntry("NotInTransactionRollback", Errors::NotInTransactionRollback),
    CatalogEntry("CursorTableNotFound", Errors::CursorTableNotFound),
    CatalogEntry("CursorTableExists", Errors::CursorTableExists),
    CatalogEntry("RenameTableIntoItself", Errors::RenameTableIntoItself),
    CatalogEntry("CursorIndexExists", Errors::CursorIndexExists),
    CatalogEntry("CursorIndexNotFound", Errors::CursorIndexNotFound),
    CatalogEntry("CursorNilPointer", Errors::CursorNilPointer),
    CatalogEntry("CursorNotConnected", Errors::CursorNotConnected),
    CatalogEntry("CursorNotOpen", Errors::CursorNotOpen),
    CatalogEntry("InvalidBitNo", Errors::InvalidBitNo),
    CatalogEntry("BlobFieldAlreadyOpened", Errors::BlobFieldAlreadyOpened),
    CatalogEntry("ReadOnlyBlobStream", Errors::ReadOnlyBlobStream),
    CatalogEntry("NotABlobField", Errors::NotABlobField),
    CatalogEntry("NoActiveIndexForKeySearch", Errors::NoActiveIndexForKeySearch),
    CatalogEntry("InvalidScanCondition", Errors::InvalidScanCondition),
    CatalogEntry("InvalidScanItem", Errors::InvalidScanItem),
    CatalogEntry("BlankSQLCommand", Errors::BlankSQLCommand),
    CatalogEntry("UnexpectedEndOfCommand", Errors::UnexpectedEndOfCommand),
    CatalogEntry("BooleanExpected", Errors::BooleanExpected),
    CatalogEntry("UnexpectedToken", Errors::UnexpectedToken),
    CatalogEntry("TokenExpected", Errors::TokenExpected),
    CatalogEntry("MissingCloseParen", Errors::MissingCloseParen),
    CatalogEntry("UnexpectedCloseParen", Errors::UnexpectedCloseParen),
    CatalogEntry("UnterminatedString", Errors::UnterminatedString),
    CatalogEntry("InvalidNumericSymbol", Errors::InvalidNumericSymbol),
    CatalogEntry("InvalidEscapeLength", Errors::InvalidEscapeLength),
    CatalogEntry("DateStringExpected", Errors::DateStringExpected),
    CatalogEntry("TimeStringExpected", Errors::TimeStringExpected),
    CatalogEntry("ArgumentExpected", Errors::ArgumentExpected),
    CatalogEntry("ParameterValueNotFound", Errors::ParameterValueNotFound),
    CatalogEntry("FilterFieldNotFound", Errors::FilterFieldNotFound),
    CatalogEntry("NonStringArgument", Errors::NonStringArgument),
    CatalogEntry("UnknownOperator", Errors::UnknownOperator),
    CatalogEntry("StatementOnlyConstruct", Errors::StatementOnlyConstruct),
    CatalogEntry("LocateCountMismatch", Errors::LocateCountMismatch),
    CatalogEntry("TimestampStringExpected", Errors::TimestampStringExpected),
    CatalogEntry("DivisionByZero", Errors::DivisionByZero),
    CatalogEntry("InvalidArgumentType", Errors::InvalidArgumentType),
    CatalogEntry("NestedTooDeeply", Errors::NestedTooDeeply),
};

}  // namespace hdb
