// FindChangedRuns: the byte ranges in which two images of one page differ. A commit's
// journal needs only the bytes its writes will change, not whole pages: restoring those
// ranges over the new image gives back the old one, bit for bit, since every byte
// outside them is the same in both. Runs closer together than a journal image's own
// head costs are joined, so the journal holds few images.
//
// Owns nothing; the caller's vector receives the runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hdb {

struct TByteRun {
  std::uint32_t Offset;
  std::uint32_t Count;
};

// Runs less than this many bytes apart are joined.
inline constexpr std::uint32_t ChangedRunJoinGap = 32;

// The runs of [0, size) where `before` and `after` differ, ascending and disjoint; the
// first `leading` bytes count as changed whatever they hold (a field the write itself
// will change, such as the page version). Every differing byte lies in a run.
void FindChangedRuns(const std::uint8_t* before, const std::uint8_t* after, std::size_t size, std::size_t leading,
                     std::vector<TByteRun>& runs);
// The same without vector instructions: what FindChangedRuns does on a processor
// without them (and with them, for the bytes after the last whole block).
void FindChangedRunsByWords(const std::uint8_t* before, const std::uint8_t* after, std::size_t size,
                            std::size_t leading, std::vector<TByteRun>& runs);

}  // namespace hdb
