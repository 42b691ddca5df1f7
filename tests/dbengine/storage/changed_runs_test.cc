// The changed byte runs a commit's journal keeps of a page: restoring them over the
// page's new bytes must give back the old bytes exactly, whatever changed where.
#include "dbengine/storage/changed_runs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace hdb {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t Leading = 8;

// The old bytes rebuilt from the new ones and the runs; also checks that the runs are
// ascending, disjoint, inside the page and cover the leading bytes.
Bytes Restore(const Bytes& before, const Bytes& after, const std::vector<TByteRun>& runs) {
  Bytes restored = after;
  std::size_t end = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const TByteRun& run = runs[i];
    EXPECT_GT(run.Count, 0u);
    EXPECT_TRUE(i == 0 || run.Offset > end) << "run " << i;
    end = std::size_t{run.Offset} + run.Count;
    EXPECT_LE(end, before.size());
    std::memcpy(restored.data() + run.Offset, before.data() + run.Offset, run.Count);
  }
  if (!before.empty())
    EXPECT_TRUE(!runs.empty() && runs[0].Offset == 0 && runs[0].Count >= std::min(Leading, before.size()));
  return restored;
}

// Both ways of finding the runs: with vector instructions where the processor has
// them, and word by word.
class ChangedRunsTest : public ::testing::TestWithParam<bool> {
 protected:
  static void Find(const Bytes& before, const Bytes& after, std::size_t size, std::vector<TByteRun>& runs) {
    if (GetParam())
      FindChangedRunsByWords(before.data(), after.data(), size, Leading, runs);
    else
      FindChangedRuns(before.data(), after.data(), size, Leading, runs);
  }
};

TEST_P(ChangedRunsTest, RestoringTheRunsOverTheNewBytesGivesBackTheOld) {
  struct Case {
    const char* name;
    std::size_t size;
    std::function<void(Bytes&)> change;
    std::size_t maxRuns;
  };
  auto setBytes = [](std::vector<std::size_t> at) {
    return [at](Bytes& b) {
      for (std::size_t i : at) b[i] ^= 0x5A;
    };
  };
  const Case cases[] = {
      {"nothing", 4096, [](Bytes&) {}, 1},
      {"the first byte after the leading ones", 4096, setBytes({Leading}), 1},
      {"the last byte", 4096, setBytes({4095}), 2},
      {"both sides of a chunk edge", 4096, setBytes({255, 256}), 2},
      {"bytes a few apart, joined", 4096, setBytes({1000, 1020, 1040, 1060}), 2},
      {"bytes far apart", 4096, setBytes({100, 2000, 4000}), 4},
      {"entries moved on by an insert",
       4096, [](Bytes& b) { std::memmove(b.data() + 1035, b.data() + 1000, 2000); }, 2},
      {"a page of an odd size, its last byte", 1001, setBytes({1000}), 2},
      {"a page shorter than the leading bytes", 5, setBytes({3}), 1},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes before(c.size);
    for (std::uint8_t& b : before) b = static_cast<std::uint8_t>(random());
    Bytes after = before;
    c.change(after);
    std::vector<TByteRun> runs;
    Find(before, after, c.size, runs);
    EXPECT_TRUE(Restore(before, after, runs) == before);
    EXPECT_LE(runs.size(), c.maxRuns);
  }
  // Pages with differences scattered at random, few or many, in zeros (where a moved
  // byte may equal the one it replaces) and in random bytes.
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t size = 512 + random() % 4096;
    Bytes before(size, 0);
    if (round % 2) for (std::uint8_t& b : before) b = static_cast<std::uint8_t>(random());
    Bytes after = before;
    const int changes = 1 + static_cast<int>(random() % (round % 3 == 0 ? 4 : 200));
    for (int k = 0; k < changes; ++k) after[random() % size] = static_cast<std::uint8_t>(random());
    std::vector<TByteRun> runs;
    Find(before, after, size, runs);
    ASSERT_TRUE(Restore(before, after, runs) == before);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, ChangedRunsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ByWords" : "Fastest"; });

}  // namespace
}  // namespace hdb
