// Where the bytes of a database file the engine made stand: the header region (file
// header, security block, lock block, object id counter) from the file's first byte,
// then the pages, each a page header followed by its payload. Tests that read or patch
// a file's bytes take their offsets from here, so they follow the engine's layout
// constants; disk_page_manager_test checks them against the page manager's own offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/file_header.h"
#include "dbengine/storage/page.h"
#include "dbengine/storage/page_header.h"
#include "dbengine/storage/page_manager.h"

namespace hdbtest {

// The page size of a file made with the engine's defaults.
inline constexpr std::size_t DefaultPageSize = hdb::DefaultPageSize;

// The first byte of page `page` in a file with its header at the file's start.
constexpr std::size_t PageOffset(std::int64_t page, std::size_t pageSize = DefaultPageSize) {
  return static_cast<std::size_t>(hdb::DefaultPagesOffset) + static_cast<std::size_t>(page) * pageSize;
}

// The first byte of page `page`'s payload, right after its page header.
constexpr std::size_t PayloadOffset(std::int64_t page, std::size_t pageSize = DefaultPageSize) {
  return PageOffset(page, pageSize) + hdb::PageHeaderLayout::Size;
}

// The size of a file whose last page is `pageCount - 1`.
constexpr std::size_t FileSize(std::int64_t pageCount, std::size_t pageSize = DefaultPageSize) {
  return PageOffset(pageCount, pageSize);
}

// Where the page type of page `page` stands in the file.
constexpr std::size_t PageTypeOffset(std::int64_t page, std::size_t pageSize = DefaultPageSize) {
  return PageOffset(page, pageSize) + hdb::PageHeaderLayout::PageType::offset;
}

// A page's payload in memory: what follows the page header in its buffer, as the
// engine's page controllers hand it to a page's owner.
inline std::uint8_t* Payload(hdb::THDBPage* page) { return hdb::THDBPageController(page).Data(); }
inline std::uint8_t* Payload(const hdb::THDBPinnedPage& page) { return Payload(page.Get()); }
// The same as text, for tests that keep a zero-terminated string in a page.
inline char* PayloadText(hdb::THDBPage* page) { return reinterpret_cast<char*>(Payload(page)); }
inline char* PayloadText(const hdb::THDBPinnedPage& page) { return PayloadText(page.Get()); }

}  // namespace hdbtest
