// The engine's message catalog, kept as one part per layer beside its code, under one
// numbering: a number stands for one error. The few numbers the established catalog
// gives to one failure met in several operations are named here, and repeat only
// inside their own layer's part. Every entry a part declares is in the list the part
// exposes, so a new entry cannot slip past the check.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dbengine/components/component_error_messages.h"
#include "dbengine/cursor/cursor_error_messages.h"
#include "dbengine/storage/error_messages.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {
namespace {

struct TCatalogPart {
  const char* Layer;
  const char* Header;
  std::span<const THDBCatalogEntry> Entries;
};

const TCatalogPart Parts[] = {
    {"storage", "dbengine/storage/error_messages.h", StorageErrorCatalog},
    {"tables", "dbengine/tables/table_error_messages.h", TablesErrorCatalog},
    {"cursor", "dbengine/cursor/cursor_error_messages.h", CursorErrorCatalog},
    {"components", "dbengine/components/component_error_messages.h", ComponentsErrorCatalog},
};

// One failure raised from several operations under one number, as the established
// catalog has it: opening a file already open and the header's write (10462), a key
// path that is too long (20051), an index without its root (20118, 20127, 20293), and
// the free-space map's page check (30430).
const std::set<int> SharedByDesign = {10462, 20051, 20118, 20127, 20293, 30430};

TEST(ErrorCatalog, NoNumberStandsForTwoErrors) {
  struct TUse {
    std::string Layer, Name;
  };
  std::map<int, std::vector<TUse>> uses;
  for (const TCatalogPart& part : Parts)
    for (const THDBCatalogEntry& e : part.Entries) uses[e.Code].push_back({part.Layer, e.Name});
  std::set<int> shared;
  for (const auto& [code, users] : uses) {
    if (users.size() < 2) continue;
    shared.insert(code);
    std::string names;
    std::set<std::string> layers;
    for (const TUse& u : users) {
      names += " " + u.Layer + ":" + u.Name;
      layers.insert(u.Layer);
    }
    EXPECT_EQ(layers.size(), 1u) << code << " stands in several layers:" << names;
    EXPECT_TRUE(SharedByDesign.count(code)) << code << " stands for several errors:" << names;
  }
  // The list above names no number that is no longer shared.
  EXPECT_EQ(shared, SharedByDesign);
}

TEST(ErrorCatalog, EveryEntryOfAPartIsInItsList) {
  const std::regex declaration(R"(inline constexpr (?:THDBErrorDef|int) (\w+))");
  for (const TCatalogPart& part : Parts) {
    SCOPED_TRACE(part.Header);
    std::ifstream in(std::string(HALVARIN_SOURCE_DIR) + "/" + part.Header);
    ASSERT_TRUE(in.good());
    std::set<std::string> declared, listed;
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, declaration)) declared.insert(m[1]);
    }
    for (const THDBCatalogEntry& e : part.Entries) {
      EXPECT_TRUE(listed.insert(e.Name).second) << e.Name << " is listed twice";
      EXPECT_GT(e.Code, 0) << e.Name;
    }
    EXPECT_EQ(listed, declared);
  }
}

}  // namespace
}  // namespace hdb
