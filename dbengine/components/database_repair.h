// Repair (and conversion) of a database file that was not closed correctly: every
// table is copied, definitions and records, into a fresh file named after the database
// file + ".tmp", which then takes the original's place (the indexes of the copy are
// built anew from its records). The original stays untouched until the copy is
// complete, has passed every consistency check and is on the disk; then the copy is
// renamed over it (after the original got its backup name as a second one), so a
// complete file has the database's name at every moment. A repair that fails removes
// the copy and leaves the original as it was. A salvaging repair reads the records page
// by page, by the file's own length, and keeps going past the pages it cannot read,
// reporting them; it leaves out, and names, the records that hold a value without a
// reading (value_reading.h) and those the file ends inside. A table whose table list
// entry's name cannot be asked for (empty, or running into zero bytes) is saved under
// what comes before its first zero byte, or as "Table" and its entry number, and the
// warnings say so.
//
// Runs on the caller's thread with the file opened exclusively; no other session may
// have it open, in this process or another. Owns nothing beyond the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hdb {

struct THDBRepairOptions {
  // The new file's parameters; 0 takes the original's.
  std::int32_t PageSize = 0;
  std::int32_t ExtentPageCount = 0;
  std::int32_t MaxConnections = 0;
  // Progress in percent of the records copied, with the table being copied; called at
  // the start of each table and whenever the percentage grows.
  std::function<void(int percentDone, const std::string& tableName)> Progress;
  // Read the records page by page and save those of every readable page, instead of
  // failing at the first record that cannot be read.
  bool Salvage = false;
  // When set, the original is kept under this name instead of being replaced; a file
  // of that name is replaced.
  std::string BackupName;
};

// What a repair saved of one table.
struct THDBRepairTableReport {
  std::string Name;
  // The records copied, and the count the table's state file held.
  std::int64_t Saved = 0;
  std::int64_t Counted = 0;
  // Record pages that could not be read (salvage), ascending.
  std::vector<std::int32_t> UnreadablePages;
  // Records read but left out of the copy, each with its reason: a damaged record no
  // longer passing the table's checks, a value without a reading, a slot the file ends
  // before.
  std::vector<std::string> Refused;
};

struct THDBRepairReport {
  std::vector<THDBRepairTableReport> Tables;
  // The damage the tables' own checks found in the original, one line each.
  std::string Warnings;
  // What failed after the copy had taken the original's name (the folder's flush, the
  // original's close): the repair is done, and these say what a power loss may still
  // undo. One line each.
  std::string AfterPlace;
};

// Repairs the file. Returns the warnings found on the way (the damage the tables' own
// checks report, one line each), empty when there were none. Raises "There is not
// enough free space on drive..." when the copy cannot fit, and "Cannot repair database
// '%s': %s" for any other failure.
std::string RepairDatabaseFile(const std::string& fileName, const THDBRepairOptions& options);
// The same, with what was saved of each table.
void RepairDatabaseFile(const std::string& fileName, const THDBRepairOptions& options, THDBRepairReport& report);

// The name of the copy a repair makes.
inline std::string RepairCopyName(const std::string& fileName) { return fileName + ".tmp"; }

}  // namespace hdb
