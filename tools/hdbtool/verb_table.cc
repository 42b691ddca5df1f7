/*
 * Builds the tool's table of verbs once and serves it both to command lookup and to the general
 * usage text. MakeVerbs fills each TVerb entry with a name, its operands, a one-line summary, a
 * longer help text, its options and the function that runs it. Verbs keeps that vector in a
 * function-local static, so every caller sees the same entries in the same order. FindVerb
 * searches that vector by name, and Overview lays the names, operands and summaries out in aligned
 * columns.
 */
#include "verb_table.h"

#include <algorithm>

#include "tool_commands.h"

namespace hdbtool {

namespace {

// Shared closing paragraph of the dump and import help texts, so both describe the same CSV
// layout. It is a plain char array, so those entries wrap their own text in std::string before
// appending it; adding two char arrays directly would not compile.
constexpr char CsvForm[] =
    "CSV form (RFC 4180): UTF-8 text, one record per line, lines ending with CRLF (a\n"
    "lone LF is accepted); the first line names the fields. Cells are separated by\n"
    "commas; a cell holding a comma, a double quote, CR or LF is enclosed in double\n"
    "quotes with its quotes doubled. An empty cell is NULL. Texts stand as they are;\n"
    "integers are decimal; floating values are the shortest text that reads back to\n"
    "the same value; logicals are True or False; dates yyyy-mm-dd; times hh:mm:ss and\n"
    "date-times yyyy-mm-dd hh:mm:ss, with .zzz when there are milliseconds; byte\n"
    "arrays and BLOBs hexadecimal digits. A dump read by import and dumped again gives\n"
    "the same bytes.\n";

// Each entry lists, in order, the name, the operand placeholders, the summary shown by Overview,
// the long help, the options as name, argument placeholder and description, and the run function.
// The order of entries is the order Overview prints them in.
std::vector<TVerb> MakeVerbs() {
  // Shared by create and create-store; its empty argument placeholder marks a switch that takes no
  // value. demo declares its own --force so its description can speak of demo files.
  const TOption force{"--force", "", "replace an existing file"};
  // Names must stay distinct, because FindVerb returns only the first entry whose name matches.
  return {
      {"create",
       {"FILE"},
       "make a new, empty database file",
       "Makes a new database file without tables: 4096-byte pages and 500 connection\n"
       "slots unless told otherwise. An existing file is replaced only with --force.\n",
       {{"--page-size", "N", "bytes per page (default 4096)"},
        {"--slots", "N", "connection slots (default 500)"},
        {"--extent-pages", "N", "pages the file grows by (default 8)"},
        force},
       RunCreate},
      {"create-store",
       {"FILE"},
       "make a new database file with the program's service record table",
       "Makes a new database file holding dsTable, the program's service record table:\n"
       "FG STRING(17), DAT DATE, MLG LARGEINT, THND WORD, NHND STRING(7) and\n"
       "SSTAT WORD, each required, and the index FGDAT over FG;DAT. An existing file is\n"
       "replaced only with --force.\n",
       {force},
       RunCreateStore},
      {"demo",
       {"DIR"},
       "fill a program folder with demo data and a simulated car",
       "Writes into DIR (made when missing) a Data.hdb with a few dozen vehicles and\n"
       "their service history, an App.cfg with a workshop's partner data, and\n"
       "ediabas-sim.ini, a simulated car that is one of the vehicles, its odometer a\n"
       "little beyond its last service (its head-unit memory, ediabas-sim.state, starts\n"
       "empty). Every demo is the same. Existing files are replaced only with --force.\n",
       {{"--force", "", "replace existing demo files"}},
       RunDemo},
      {"info",
       {"FILE"},
       "describe a database file and its tables",
       "Prints the file header, the page count and the page types, the system\n"
       "directory, the table list, the connection slots, and each table with its\n"
       "fields, indexes and record count. Changes nothing.\n",
       {},
       RunInfo},
      {"check",
       {"FILE"},
       "check a database file for consistency",
       "Runs every consistency check there is: the free-space maps and the pages they\n"
       "mark used that hold no written page; the table list's entries; per table its\n"
       "definition and state, its record pages against the page index and the record\n"
       "count, each index's tree, its entries against the records, the order of the\n"
       "records as the index walks them, and every value read as dump reads it, a\n"
       "required one present. Prints one line per problem. Changes nothing.\n"
       "Exit code 0 when the file is consistent, 1 when problems were found.\n",
       {},
       RunCheck},
      {"dump",
       {"FILE", "TABLE"},
       "write a table's records as CSV",
       std::string("Writes the records of TABLE to standard output as CSV, in the order they\n"
                   "are stored or, with --index, in the order of that index. With --filter only\n"
                   "the records that pass the filter text (for example FG='WBA...'), in the\n"
                   "same order; a text that does not parse gives the parser's message and exit\n"
                   "code 2. --explain adds two lines on standard error: the path the search\n"
                   "took (path: index NAME [key range], or path: scan) and records read: N.\n\n") +
           CsvForm,
       {{"--index", "NAME", "the order of this index"},
        {"--filter", "TEXT", "only the records that pass this filter"},
        {"--case-insensitive", "", "compare texts in the filter without regard to case"},
        {"--partial", "", "a text constant ending in * matches the values it begins"},
        {"--explain", "", "say on standard error how the records were found"}},
       RunDump},
      {"import",
       {"FILE", "TABLE", "CSV"},
       "add the records of a CSV file to a table",
       std::string("Adds the records of the CSV file (- reads standard input) to TABLE, in one\n"
                   "transaction. The header may name the fields in any order; a field it\n"
                   "leaves out takes its default. Each value is converted and checked as the\n"
                   "engine checks every record posted to the table (type, size, required\n"
                   "fields, constraints, unique indexes). The first bad line is reported with\n"
                   "its number and the reason, and then nothing is imported.\n\n") +
           CsvForm,
       {},
       RunImport},
      {"delete",
       {"FILE", "TABLE"},
       "delete the records of a table that pass a filter",
       "Deletes the records of TABLE that pass the filter text (for example\n"
       "FG='WBA...'), in one transaction: all of them or, should one fail, none. Prints\n"
       "how many were deleted. The indexes shrink with the records, and the pages freed\n"
       "are used again by later imports. A text that does not parse gives the parser's\n"
       "message and exit code 2.\n",
       {{"--filter", "TEXT", "the records to delete (required)"},
        {"--case-insensitive", "", "compare texts in the filter without regard to case"},
        {"--partial", "", "a text constant ending in * matches the values it begins"}},
       RunDelete},
      {"repair",
       {"FILE"},
       "copy every readable record into a fresh file that takes the original's place",
       "Copies every table of FILE, definitions and records, into a fresh file beside it\n"
       "(FILE.tmp), the copy the program makes of a file that was not closed correctly.\n"
       "The records are read page by page, as far as the file reaches whatever its\n"
       "header says: those on the pages that can be read are saved (a record holding a\n"
       "value dump could not read, or lying past the end of a cut file, is left out),\n"
       "and the indexes are built anew from them. Once the copy is complete, passes\n"
       "every check and is on the disk, the original gets the second name FILE.bak and\n"
       "the copy is renamed over FILE; until then the original is not changed, and a\n"
       "complete FILE exists at every moment. Prints per table how many records were\n"
       "saved, which record pages could not be read and each record left out with the\n"
       "reason. An existing FILE.bak is replaced only with --force, unless it is FILE\n"
       "itself under a second name (a repair stopped half way, which this one does\n"
       "again). A file another process has open is refused. Exit code 0 when every\n"
       "record was saved, 1 when some were lost or the repair was refused, 2 when the\n"
       "file cannot be read.\n",
       {{"--force", "", "replace an existing FILE.bak"}},
       RunRepair},
  };
}

}  // namespace

// The static is initialised on the first call, and C++11 makes that initialisation thread-safe.
// Later calls return the same vector, so pointers and references into it stay valid until the
// program ends.
const std::vector<TVerb>& Verbs() {
  static const std::vector<TVerb> verbs = MakeVerbs();
  return verbs;
}

// Returns nullptr when no verb has this name; otherwise it returns a pointer into the static
// vector that the caller must not free.
const TVerb* FindVerb(const std::string& name) {
  const auto& verbs = Verbs();
  // Linear search with exact, case-sensitive string equality, so "Info" finds nothing. The table
  // is small enough that a map would gain nothing.
  auto it = std::find_if(verbs.begin(), verbs.end(), [&](const TVerb& v) { return v.Name == name; });
  return it == verbs.end() ? nullptr : &*it;
}

// Builds the whole usage screen: a fixed header, one line per verb in table order, and a closing
// note on exit codes.
std::string Overview() {
  std::string text =
      "usage: hdbtool VERB OPERANDS [OPTIONS]\n"
      "       hdbtool VERB --help\n"
      "\n"
      "Works on the program's database files (Data.hdb).\n"
      "\n"
      "Verbs:\n";
  // Length of the longest head, meaning name plus operands, so every summary starts in the same
  // column.
  std::size_t width = 0;
  // Heads are kept so that the second loop can pad each one without building it again.
  std::vector<std::string> heads;
  // For example "import FILE TABLE CSV" is 21 characters, the longest head here, so width becomes
  // 21.
  for (const TVerb& v : Verbs()) {
    std::string head = v.Name;
    // Operands are joined with single spaces after the name, as in "dump FILE TABLE".
    for (const std::string& o : v.Operands) head += " " + o;
    width = std::max(width, head.size());
    heads.push_back(head);
  }
  // heads[i] and Verbs()[i] refer to the same verb because heads was filled from the same vector
  // in the same order. The padding is width minus the head's length, plus two. For "info FILE" (9
  // characters) that gives 21 - 9 + 2 = 14 spaces, so its summary starts at column 25, as every
  // summary does. Because width is the maximum length, the subtraction never goes below zero.
  for (std::size_t i = 0; i < heads.size(); ++i)
    text += "  " + heads[i] + std::string(width - heads[i].size() + 2, ' ') + Verbs()[i].Summary + "\n";
  // The general meaning of each exit code. Individual verbs such as check and repair spell out in
  // their own help what 1 and 2 mean for them.
  text +=
      "\n"
      "Exit codes: 0 done; 1 problems found or refused; 2 a wrong command line or a file\n"
      "that cannot be read. Every error is one line on standard error naming its file.\n";
  return text;
}

}  // namespace hdbtool
