// Mending the free-space maps after a process or the machine stopped while pages were
// allocated: pages a session had taken but no commit wrote stay marked used in the PFS
// pages (nothing else knows them), and a power cut keeps any subset of the in-place
// map and header writes made after the file's last flush.
//
// A page that any committed structure owns was written by a commit, which flushed it
// before its journal went: it carries the page signature, a version other than the
// freed mark and a structure's page type. A page that was only allocated holds what it
// held while free: zeros (grown, never written) or the freed mark that every free and
// every rollback of an added page leaves. So a used page that holds no written page is
// owned by nothing, and the maps can be mended from the pages themselves.
//
// Both functions take HeaderLock. The mend changes the maps and is sound only while no
// other process can hold pages it allocated and has not yet committed: the caller holds
// the single-user claim, or knows that no other session is connected.
#pragma once

#include <cstdint>
#include <vector>

namespace hdb {

class THDBDiskPageManager;

// Whether a page's first bytes (its header) are those of a page some commit wrote.
bool IsWrittenPage(const std::uint8_t* header);

// The pages below TotalPageCount that are marked used, are not map pages, and hold no
// written page: leaked by a session or a commit that did not finish.
std::vector<std::int32_t> FindUnwrittenUsedPages(THDBDiskPageManager& manager);

// Makes the maps and the header agree with the pages: a file shorter than the header
// counts grows to it; a map page that a growth did not write is written (its bits from
// the pages it covers); every used page that holds no written page, and every page
// beyond the end, is marked free; map pages are marked used; each extent's EAM code
// and LastUsedPageNo follow the bits. The changes are flushed. Returns the number of
// pages freed.
std::int32_t MendFreeSpace(THDBDiskPageManager& manager);

}  // namespace hdb
