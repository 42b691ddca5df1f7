#include "dbengine/storage/changed_runs.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define HDB_RUNS_AVX2 1
#endif

namespace hdb {

namespace {

// Collects the runs in ascending order of their starts, joining one that begins close
// to (or inside) the last.
class TRunCollector {
 public:
  TRunCollector(std::vector<TByteRun>& runs, std::size_t size) : runs_(runs), size_(size) { runs_.clear(); }

  void Note(std::size_t begin, std::size_t end) {
    assert(begin < end && end <= size_);
    if (!runs_.empty()) {
      TByteRun& last = runs_.back();
      const std::size_t lastEnd = std::size_t{last.Offset} + last.Count;
      assert(begin >= last.Offset);
      if (begin <= lastEnd + ChangedRunJoinGap) {
        if (end > lastEnd) last.Count = static_cast<std::uint32_t>(end - last.Offset);
        return;
      }
    }
    runs_.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin)});
  }

 private:
  std::vector<TByteRun>& runs_;
  std::size_t size_;
};

std::uint64_t WordAt(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// [from, size) in chunks: a chunk is passed by one comparison, and in a chunk that
// differs only its equal ends are walked, a word at a step from either side; what lies
// between them is one run.
void FindRunsByWords(const std::uint8_t* before, const std::uint8_t* after, std::size_t from, std::size_t size,
                     TRunCollector& runs) {
  constexpr std::size_t Chunk = 256;
  constexpr std::size_t Word = 8;
  for (std::size_t chunk = from; chunk < size; chunk += Chunk) {
    const std::size_t end = std::min(chunk + Chunk, size);
    std::size_t low = chunk;
    if (std::memcmp(before + low, after + low, end - low) == 0) continue;
    // [low, high) keeps every difference of the chunk: the words passed are equal.
    while (end - low >= Word && WordAt(before + low) == WordAt(after + low)) low += Word;
    std::size_t high = end;
    while (high - low >= Word && WordAt(before + high - Word) == WordAt(after + high - Word)) high -= Word;
    runs.Note(low, high);
  }
}

#ifdef HDB_RUNS_AVX2
__attribute__((target("avx2"), always_inline)) inline __m256i Load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// One bit per byte of the 32 compared into e: set where they differ.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t DifferingBytes(__m256i e) {
  return static_cast<std::uint32_t>(~_mm256_movemask_epi8(e));
}

// 128 bytes are found equal at a step; in a block that differs, each half's byte mask
// gives its first and last differing byte. Returns where the blocks ended.
__attribute__((target("avx2"))) std::size_t FindRunsAvx2(const std::uint8_t* before, const std::uint8_t* after,
                                                         std::size_t from, std::size_t size, TRunCollector& runs) {
  constexpr std::size_t Block = 128;
  std::size_t at = from;
  for (; at + Block <= size; at += Block) {
    const std::uint8_t* a = before + at;
    const std::uint8_t* b = after + at;
    const __m256i e0 = _mm256_cmpeq_epi8(Load32(a), Load32(b));
    const __m256i e1 = _mm256_cmpeq_epi8(Load32(a + 32), Load32(b + 32));
    const __m256i e2 = _mm256_cmpeq_epi8(Load32(a + 64), Load32(b + 64));
    const __m256i e3 = _mm256_cmpeq_epi8(Load32(a + 96), Load32(b + 96));
    const __m256i all = _mm256_and_si256(_mm256_and_si256(e0, e1), _mm256_and_si256(e2, e3));
    if (_mm256_movemask_epi8(all) == -1) continue;
    const std::uint64_t halves[2] = {DifferingBytes(e0) | DifferingBytes(e1) << 32,
                                     DifferingBytes(e2) | DifferingBytes(e3) << 32};
    for (std::size_t h = 0; h < 2; ++h) {
      const std::uint64_t mask = halves[h];
      if (!mask) continue;
      const std::size_t base = at + 64 * h;
      runs.Note(base + static_cast<std::size_t>(__builtin_ctzll(mask)),
                base + 64 - static_cast<std::size_t>(__builtin_clzll(mask)));
    }
  }
  return at;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void FindChangedRunsByWords(const std::uint8_t* before, const std::uint8_t* after, std::size_t size,
                            std::size_t leading, std::vector<TByteRun>& runs) {
  TRunCollector collector(runs, size);
  leading = std::min(leading, size);
  if (leading > 0) collector.Note(0, leading);
  FindRunsByWords(before, after, 0, size, collector);
}

void FindChangedRuns(const std::uint8_t* before, const std::uint8_t* after, std::size_t size, std::size_t leading,
                     std::vector<TByteRun>& runs) {
  TRunCollector collector(runs, size);
  leading = std::min(leading, size);
  if (leading > 0) collector.Note(0, leading);
  // The leading bytes are looked at again: a page's whole blocks are the fast path.
  std::size_t at = 0;
#ifdef HDB_RUNS_AVX2
  if (HasAvx2()) at = FindRunsAvx2(before, after, at, size, collector);
#endif
  FindRunsByWords(before, after, at, size, collector);
}

}  // namespace hdb
