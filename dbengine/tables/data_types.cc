/*
 * Converts between the engine's type codes and type words through one constant table of rows, each
 * pairing a word with a declared, a base and a dataset code. BuildMaps turns that table at compile
 * time into three maps, one per code kind, that take a code to the first row carrying it. The
 * conversion and naming functions read these maps, and TypeWordToDeclaredType scans the rows by
 * word. The size functions give the byte size of a value in a memory record and on disk from its
 * base type and declared length.
 */
#include "dbengine/tables/data_types.h"

#include <array>
#include <cassert>
#include <string>

#include "dbengine/platform/ansi_charset.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

namespace {

// Row order matters. Where rows share a code, every code-based lookup returns the earliest of
// them; where a word repeats (FLOAT twice, BLOB six times), a lookup by word reaches only its
// first row.
constexpr THDBTypeRow Rows[TypeRowCount] = {
    {"CHAR", 1, 1, 23},           {"FIXEDCHAR", 1, 1, 23},        {"STRING", 2, 3, 1},
    {"VARCHAR", 2, 3, 1},         {"VARCHAR2", 2, 3, 1},          {"WIDECHAR", 3, 2, 24},
    {"FIXEDWIDECHAR", 3, 2, 24},  {"WIDESTRING", 4, 4, 24},       {"WIDEVARCHAR", 4, 4, 24},
    {"SMALLINT", 6, 6, 2},        {"SIGNEDINT16", 6, 6, 2},       {"SHORTINT", 5, 5, 2},
    {"SIGNEDINT8", 5, 5, 2},      {"INTEGER", 7, 7, 3},           {"SIGNEDINT32", 7, 7, 3},
    {"LARGEINT", 8, 8, 25},       {"INT64", 8, 8, 25},            {"SIGNEDINT64", 8, 8, 25},
    {"WORD", 10, 10, 4},          {"UNSIGNEDINT16", 10, 10, 4},   {"BYTE", 9, 9, 4},
    {"UNSIGNEDINT8", 9, 9, 4},    {"CARDINAL", 11, 11, 25},       {"UNSIGNEDINT32", 11, 11, 25},
    {"AUTOINC", 12, 7, 14},       {"AUTOINCSHORTINT", 13, 5, 14}, {"AUTOINCSMALLINT", 14, 6, 14},
    {"AUTOINCINTEGER", 15, 7, 14}, {"AUTOINCLARGEINT", 16, 8, 25}, {"AUTOINCBYTE", 17, 9, 14},
    {"AUTOINCWORD", 18, 10, 14},  {"AUTOINCCARDINAL", 19, 11, 14}, {"FLOAT", 21, 13, 6},
    {"FLOAT", 21, 13, 8},         {"SINGLE", 20, 12, 6},          {"DOUBLE", 21, 13, 6},
    {"EXTENDED", 22, 14, 6},      {"LOGICAL", 23, 21, 5},         {"BOOLEAN", 23, 21, 5},
    {"BOOL", 23, 21, 5},          {"BIT", 23, 21, 5},             {"CURRENCY", 24, 22, 7},
    {"MONEY", 24, 22, 7},         {"DATE", 25, 15, 9},            {"TIME", 26, 16, 10},
    {"DATETIME", 27, 17, 11},     {"TIMESTAMP", 28, 17, 36},      {"BYTES", 29, 23, 12},
    {"VARBYTES", 30, 24, 13},     {"BLOB", 31, 18, 15},           {"BLOB", 31, 18, 19},
    {"BLOB", 31, 18, 21},         {"BLOB", 31, 18, 20},           {"BLOB", 31, 18, 30},
    {"BLOB", 31, 18, 31},         {"GRAPHIC", 32, 18, 17},        {"MEMO", 33, 19, 16},
    {"CLOB", 33, 19, 16},         {"FORMATTEDMEMO", 34, 19, 18},  {"WIDEMEMO", 35, 20, 15},
    {"WIDECLOB", 35, 20, 15},     {"GUID", 36, 1, 35},
};

// First-match maps, indexed by code; -1 = no row.
struct Maps {
  // Each array holds, for every possible code from 0 to 255, the index into Rows of the first row
  // with that code, so each conversion is one array read.
  std::array<int, 256> firstByDeclared;
  std::array<int, 256> firstByBase;
  std::array<int, 256> firstByDataset;
};

// Runs at compile time. For example, WIDECHAR and FIXEDWIDECHAR carry the same codes, so
// DeclaredTypeWord and BaseTypeWord give WIDECHAR for them and never FIXEDWIDECHAR.
constexpr Maps BuildMaps() {
  Maps m{};
  // -1 marks a code that no row carries; the lookups below turn it into 0, "Unknown" or an error.
  for (auto& v : m.firstByDeclared) v = -1;
  for (auto& v : m.firstByBase) v = -1;
  for (auto& v : m.firstByDataset) v = -1;
  // Walking from the last row to the first lets an earlier row overwrite a later one, so the value
  // left in each map is the first match.
  for (int i = TypeRowCount - 1; i >= 0; --i) {
    m.firstByDeclared[Rows[i].Declared] = i;
    m.firstByBase[Rows[i].Base] = i;
    m.firstByDataset[Rows[i].Dataset] = i;
  }
  return m;
}

constexpr Maps TypeMaps = BuildMaps();

}  // namespace

// The range is only asserted, so a build without assertions does not check i.
const THDBTypeRow& TypeRow(int i) {
  assert(i >= 0 && i < TypeRowCount);
  return Rows[i];
}

// A declared code that no row carries gives 0 rather than an error.
std::uint8_t DeclaredToBaseType(std::uint8_t declaredType) {
  int row = TypeMaps.firstByDeclared[declaredType];
  return row < 0 ? 0 : Rows[row].Base;
}

std::uint8_t BaseToDeclaredType(std::uint8_t baseType) {
  int row = TypeMaps.firstByBase[baseType];
  return row < 0 ? 0 : Rows[row].Declared;
}

std::uint8_t DatasetToDeclaredType(int datasetType) {
  // The code arrives as int, so it is checked against 0..255 before it indexes the map; an
  // unmapped or out-of-range code raises with the number as text.
  int row = datasetType >= 0 && datasetType < 256 ? TypeMaps.firstByDataset[datasetType] : -1;
  if (row < 0) RaiseHDB(Errors::UnknownDatasetType, std::to_string(datasetType));
  return Rows[row].Declared;
}

std::uint8_t DeclaredToDatasetType(std::uint8_t declaredType) {
  int row = TypeMaps.firstByDeclared[declaredType];
  return row < 0 ? 0 : Rows[row].Dataset;
}

// Both word lookups give "Unknown" for an unmapped code, so a caller can print the result without
// checking it.
const char* BaseTypeWord(std::uint8_t baseType) {
  int row = TypeMaps.firstByBase[baseType];
  return row < 0 ? "Unknown" : Rows[row].Word;
}

const char* DeclaredTypeWord(std::uint8_t declaredType) {
  int row = TypeMaps.firstByDeclared[declaredType];
  return row < 0 ? "Unknown" : Rows[row].Word;
}

// Linear scan in row order using platform::AnsiSameText, so the first matching row decides; a word
// that matches no row gives 0.
std::uint8_t TypeWordToDeclaredType(std::string_view word) {
  for (const THDBTypeRow& row : Rows)
    if (platform::AnsiSameText(word, row.Word)) return row.Declared;
  return 0;
}

// n is the declared length and is used only by the character and byte types: n = 20 gives 21 bytes
// for btString and (20 + 1) * 2 = 42 for btWideString. Every other type has a fixed size.
std::int32_t MemoryDataSizeOf(std::uint8_t baseType, std::int32_t n) {
  switch (baseType) {
    case btFixedChar:
    case btString:
    case btBytes:
    case btVarBytes:
      return n + 1;
    case btFixedWideChar:
    case btWideString:
      return (n + 1) * 2;
    case btShortInt:
    case btByte:
      return 1;
    case btSmallInt:
    case btWord:
    case btLogical:
      return 2;
    case btInteger:
    case btCardinal:
    case btSingle:
    case btDate:
    case btTime:
      return 4;
    case btLargeInt:
    case btDouble:
    case btDateTime:
    case btCurrency:
      return 8;
    case btExtended:
      return 10;
    case btBlob:
    case btMemo:
    case btWideMemo:
      // In a memory record a BLOB field takes a fixed slot of BlobSlotSize bytes, whatever its
      // content.
      return BlobSlotSize;
    default:
      // A base type with no size here raises, naming it by its word, or "Unknown" if no row
      // carries it.
      RaiseHDB(Errors::SizeUnknownDataType, BaseTypeWord(baseType));
  }
}

std::int32_t DiskDataSizeOf(std::uint8_t baseType, std::int32_t n) {
  // On disk a BLOB field takes BlobRefSize bytes; every other type takes the same number of bytes
  // as in memory.
  return IsBlobBaseType(baseType) ? BlobRefSize : MemoryDataSizeOf(baseType, n);
}

}  // namespace hdb
