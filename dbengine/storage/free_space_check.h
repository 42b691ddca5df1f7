// A consistency check of a database file's free-space maps: every PFS and EAM page
// is where it belongs and has its type, every map page is marked used, no page beyond
// the end is marked (but map pages of a growth that did not finish), no extent's EAM
// code says full where a page is free, no page that is not a map page is used
// above LastUsedPageNo, and the file holds the TotalPageCount pages (it may be longer).
// Reads under HeaderLock; changes nothing.
#pragma once

#include <string>
#include <vector>

namespace hdb {

class THDBDiskPageManager;

// One line per problem found; empty when the maps are consistent.
std::vector<std::string> CheckFreeSpaceMaps(THDBDiskPageManager& manager);

}  // namespace hdb
