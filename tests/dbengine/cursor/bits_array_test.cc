// The bits of a record bitmap: counts kept through every change, rank and select,
// the nearest set bit either way, resizing and the stream form.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dbengine/cursor/bits_array.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/hdb_stream.h"

namespace hdb {
namespace {

// Random writes, about two thirds of them sets and the rest clears, are checked against a
// std::vector<bool> model. The sizes sit on both sides of byte and word edges, and size 0
// exercises the empty array.
TEST(BitsArray, AgreesWithAVectorOfBools) {
  std::mt19937 random(5);
  for (std::int64_t size : {0, 1, 7, 8, 9, 64, 1000}) {
    SCOPED_TRACE(size);
    THDBBitsArray bits;
    bits.Resize(size);
    std::vector<bool> model(static_cast<std::size_t>(size));
    for (int i = 0; i < 3 * size; ++i) {
      // The modulo by size runs only when size > 0, because the loop bound 3 * size is zero
      // otherwise.
      const std::int64_t at = static_cast<std::int64_t>(random() % static_cast<unsigned>(size));
      const bool v = random() % 3 != 0;
      bits.Set(at, v);
      model[static_cast<std::size_t>(at)] = v;
    }
    std::int64_t count = 0;
    std::vector<std::int64_t> positions;
    for (std::int64_t i = 0; i < size; ++i) {
      if (model[static_cast<std::size_t>(i)]) {
        ++count;
        positions.push_back(i);
      }
      // Rank(i) counts bit i itself, since count is bumped before the check. With bits 0 and 3
      // set, Rank(0) = 1, Rank(2) = 1 and Rank(3) = 2.
      ASSERT_EQ(bits.Rank(i), count);
    }
    ASSERT_EQ(bits.Count(), count);
    // Select is 1-based: Select(1) is the lowest set position, and one past Count gives None.
    for (std::size_t n = 0; n < positions.size(); ++n) ASSERT_EQ(bits.Select(static_cast<std::int64_t>(n + 1)), positions[n]);
    EXPECT_EQ(bits.Select(count + 1), THDBBitsArray::None);
    // Next(i) is the first set bit strictly after i (upper_bound), and Prior(i) the last strictly
    // before it. Running i from -1 to size makes Next(-1) the first bit and Prior(size) the last.
    for (std::int64_t i = -1; i <= size; ++i) {
      auto next = std::upper_bound(positions.begin(), positions.end(), i);
      ASSERT_EQ(bits.Next(i), next == positions.end() ? THDBBitsArray::None : *next);
      auto prior = std::lower_bound(positions.begin(), positions.end(), i);
      ASSERT_EQ(bits.Prior(i), prior == positions.begin() ? THDBBitsArray::None : *(prior - 1));
    }
    THDBStream stream;
    bits.SaveToStream(stream);
    // The stream is rewound before loading, and only Count and Size are compared after the reload.
    stream.SetPosition(0);
    THDBBitsArray loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Count(), count);
    EXPECT_EQ(loaded.Size(), size);
  }
}

// One array cleared and filled again, as a cursor's bitmap is by every search: a few
// bits far apart, then many; nothing of an earlier filling is left behind, and the
// nearest bit either way is found from anywhere.
TEST(BitsArray, ClearedAndFilledAgainHoldsOnlyTheNewBits) {
  std::mt19937 random(11);
  THDBBitsArray bits;
  for (std::int64_t size : {5000, 300, 4096, 0, 70000, 64}) {
    SCOPED_TRACE(size);
    // ClearAll(size) both resizes and clears one reused array, through shrinks, growth and size 0.
    bits.ClearAll(size);
    ASSERT_EQ(bits.Size(), size);
    ASSERT_EQ(bits.Count(), 0);
    std::vector<std::int64_t> positions;
    // Between 1 and 12 positions are drawn, or none for size 0 so no modulo by zero runs.
    const int sets = size == 0 ? 0 : 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < sets; ++i) positions.push_back(static_cast<std::int64_t>(random() % static_cast<unsigned>(size)));
    std::sort(positions.begin(), positions.end());
    // Duplicates are removed so that Count must equal the number of distinct positions.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (std::int64_t p : positions) bits.Set(p, true);
    ASSERT_EQ(bits.Count(), static_cast<std::int64_t>(positions.size()));
    ASSERT_EQ(bits.First(), positions.empty() ? THDBBitsArray::None : positions.front());
    ASSERT_EQ(bits.Last(), positions.empty() ? THDBBitsArray::None : positions.back());
    for (std::int64_t i = -1; i <= size; i += 1 + static_cast<std::int64_t>(random() % 97)) {
      auto next = std::upper_bound(positions.begin(), positions.end(), i);
      ASSERT_EQ(bits.Next(i), next == positions.end() ? THDBBitsArray::None : *next) << i;
      auto prior = std::lower_bound(positions.begin(), positions.end(), i);
      ASSERT_EQ(bits.Prior(i), prior == positions.begin() ? THDBBitsArray::None : *(prior - 1)) << i;
    }
    for (std::int64_t i = 0; i < size; i += 1 + static_cast<std::int64_t>(random() % 50))
      ASSERT_EQ(bits.Get(i), std::binary_search(positions.begin(), positions.end(), i)) << i;
    // Cleared bits no longer count, and a shrink drops those past the end.
    if (!positions.empty()) {
      // Clearing the lowest bit makes First move on to positions[1], or to None when it was the
      // only one.
      bits.Set(positions.front(), false);
      EXPECT_EQ(bits.First(), positions.size() > 1 ? positions[1] : THDBBitsArray::None);
      // Resize(back) drops index back itself. With two positions nothing is left after the earlier
      // clear, so Last is None.
      bits.Resize(positions.back());
      EXPECT_EQ(bits.Last(), positions.size() > 2 ? positions[positions.size() - 2] : THDBBitsArray::None);
    }
  }
}

TEST(BitsArray, SetAllResizeAndBounds) {
  THDBBitsArray bits;
  bits.Resize(13);
  bits.SetAll(true);
  EXPECT_EQ(bits.Count(), 13);
  // With all 13 bits set, Select(5) names the fifth bit, index 4.
  EXPECT_EQ(bits.Select(5), 4) << "every bit set: the n-th is n - 1";
  bits.Resize(20);
  EXPECT_EQ(bits.Count(), 13) << "growing adds clear bits";
  bits.Resize(4);
  EXPECT_EQ(bits.Count(), 4) << "shrinking recounts";
  // Growing back to 13 adds nine clear bits; the ones dropped by Resize(4) do not return.
  bits.Resize(13);
  EXPECT_EQ(bits.Count(), 4) << "the dropped bits stay dropped";
  try {
    // Index 13 is one past the end of 13 bits and throws EHDBException with native error 30483.
    bits.Get(13);
    FAIL();
  } catch (const EHDBException& e) {
    EXPECT_STREQ(e.what(), "Invalid bit no = 13, number of bits = 13 - Native error: 30483");
  }
}

}  // namespace
}  // namespace hdb
