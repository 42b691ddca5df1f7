// THDBTableSearch, the one search routine behind every filtered step of a cursor (next
// and prior with a filter or range, record count, record number, locate, key search):
// it gathers what the record must satisfy into scan conditions, turns what an index
// can answer into key ranges and intersects them, chooses one index range or a
// sequential scan by its page cost, scans, tests the rest record by record, and either
// returns the first record in the cursor's order after (or before) its position or
// marks every match in the cursor's record bitmap. A valid bitmap answers at once.
//
// Made for one call on the cursor that asks, under the database object's lock; it
// owns its conditions, scan buffers and position cache, and keeps its range estimates
// in the cursor's memo.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/cursor/scan_condition.h"
#include "dbengine/storage/record_id.h"
#include "dbengine/tables/index_position_cache.h"
#include "dbengine/tables/index_requests.h"
#include "dbengine/tables/key_path.h"

namespace hdb {

class THDBLocalCursor;
class THDBRecordBitmap;
class THDBSearchExpression;
class THDBBTreeRecordIndex;

struct THDBSearchRequest {
  THDBSearchExpression* Extra = nullptr;
  bool CollectAll = false;
  THDBRecordBitmap* Bitmap = nullptr;
  RecordID* OutPosition = nullptr;
  bool Forward = true;
  bool FromTheEnd = false;
  const THDBScanSearchCondition* KeyCondition = nullptr;
  // A first-record search from the end may mark its matches here when its scan meets
  // every match anyway (a range walked in another order than the cursor's): the bitmap
  // is then valid, and the count or record number that follows needs no search.
  THDBRecordBitmap* FillBitmap = nullptr;
};

// What the last search did, for diagnostics (hdbtool dump --explain).
struct THDBSearchReport {
  ObjectID IndexNo = -1;  // the index whose range was scanned, -1 for a sequential scan
  std::uint8_t StartType = 0, StopType = 0;
  // The keys of the range's two ends (record layout) over their key field counts.
  std::vector<std::uint8_t> StartKey, StopKey;
  std::int32_t StartKeyFieldCount = 0, StopKeyFieldCount = 0;
  std::int64_t RecordsRead = 0;
};

// The range sizes the last searches of a cursor estimated, by index, bounds and the
// table's change stamp: a filter's searches one after the other (its first record, its
// count, each step) ask the same ranges, and an estimate costs two descents of the
// tree. A stale estimate can only choose a slower path, never a wrong answer.
struct THDBSearchEstimates {
  struct Side {
    std::uint8_t Type = 0;
    std::int32_t KeyFieldCount = 0;
    bool Partial = false;
    std::vector<std::uint8_t> Key;
  };
  struct Entry {
    bool Valid = false;
    ObjectID IndexNo = -1;
    std::int32_t ChangeStamp = 0;
    std::int64_t RecordCount = 0;
    Side A, B;
    std::int64_t Count = 0;
    bool Matches(ObjectID indexNo, std::int32_t changeStamp, std::int64_t recordCount,
                 const THDBScanSearchCondition& a, const THDBScanSearchCondition& b) const;
  };
  static constexpr int Size = 4;
  Entry Entries[Size];
  int Next = 0;
};

// The conditions and the access path a cursor's last filtered search chose, kept for
// the searches that follow: each filtered step of a walk would gather, intersect and
// choose them again. A kept plan serves while the filter (by its generation), the
// cursor's range and index, the table's indexes, change stamp and record count and the
// direction are what they were when it was made; otherwise the search makes a new one.
// The searches of a locate or a key search neither use nor keep it. Owned by the
// cursor, used under the database object's lock.
struct THDBSearchPlan {
  struct Bound {
    bool Present = false;
    bool Exclusive = false;
    std::int32_t KeyFieldCount = 0;
    std::vector<std::uint8_t> Key;
  };
  bool Valid = false;
  // Set while a search works on Conditions; a search nested in it (a record callback
  // that moves the cursor) keeps conditions of its own.
  bool InUse = false;
  std::uint64_t FilterGeneration = 0;
  ObjectID IndexID = -1;
  std::vector<ObjectID> TableIndexes;
  std::int32_t ChangeStamp = 0;
  std::int64_t RecordCount = 0;
  bool Forward = true;
  Bound RangeStart, RangeEnd;
  THDBScanSearchConditionArray Conditions;
  ObjectID ScanIndex = -1;
  int StartCondition = -1, StopCondition = -1;
  // The last record the plan's scan of the cursor's own index returned, with the
  // table's change stamp then: while the cursor stands on it and the table is as it
  // was, the cursor lies inside the range, and the next step needs no look at its
  // key to know where to go on from.
  bool HasMatch = false;
  RecordID MatchID;
  std::int32_t MatchStamp = -1;
  // Scratch of the outermost search, kept from one search to the next so that the
  // steps of a walk allocate nothing: record buffers and the index scan's state.
  std::vector<std::uint8_t> Record, Current;
  THDBIndexScanState Scan;
  std::vector<THDBSearchExpression*> Detached;
  // What a count answered from the plan's range alone found (-1: not counted), and, in
  // storage order, the first of those records: while the plan fits, the count needs no
  // scan and the first filtered record no search. Only for a cursor without a record
  // callback or distinct mode, whose range is its whole answer.
  std::int64_t Count = -1;
  bool HasFirst = false;
  RecordID First;
};

class THDBTableSearch {
 public:
  explicit THDBTableSearch(THDBLocalCursor& cursor);
  ~THDBTableSearch();

  // The outermost search of a cursor reports into the cursor's LastSearch; a search
  // nested in it (a record callback that moves the cursor) into a report of its own.
  bool Run(const THDBSearchRequest& request);
  // The number of records that pass when one index range is the whole answer (no
  // record to test, no callback, no distinct mode): one descent to the range's start
  // and its entries counted, without a range estimate, a record read or a bitmap.
  // False when the filter needs more than a range; nothing is counted then.
  bool CountRange(std::int64_t& count);
  const THDBSearchReport& Report() const { return report_; }

 private:
  struct Scan;
  void BuildConditions(const THDBSearchRequest& request);
  bool ChooseAccessPath(const THDBSearchRequest& request);
  // Takes the key condition `chosen` (and `partner`, -1 for none, on the same index) as
  // the scan's range and drops the extracted conditions not taken.
  void TakeRange(const THDBSearchRequest& request, int chosen, int partner);
  // The conditions, intersected and without duplicates; false when they exclude every
  // record.
  bool GatherConditions(const THDBSearchRequest& request);
  // Whether a record must be read for a test beyond the chosen range.
  bool NeedsRecord() const;
  // The kept plan against the cursor and the table as they are now.
  bool PlanFits(const THDBSearchRequest& request) const;
  void KeepPlan(const THDBSearchRequest& request);
  // The scan's bounds need no per-record test; nor do the comparisons behind them,
  // which the expressions leave out until the search is done.
  void DetachChosen();
  void FillReport();
  bool AnswerFromBitmap(const THDBSearchRequest& request);
  bool ScanSequential(const THDBSearchRequest& request);
  bool ScanIndex(const THDBSearchRequest& request);
  // ScanIndex's parts (see the definitions): where the walk starts, the walk through the
  // range's leaves, and what becomes of each match.
  struct Matches;
  enum class Collected { GoOn, Found, Done };
  inline void PositionScan(Scan& scan);
  inline bool WalkScan(Scan& scan);
  inline Collected CollectMatch(Scan& scan, Matches& matches, RecordID id, std::int64_t positionInIndex);
  // Whether the record passes every condition the scan does not answer.
  bool Test(const std::uint8_t* record, RecordID id);
  bool KeyConditionHolds(const THDBScanSearchCondition& c, const std::uint8_t* record);
  int CompareConditions(const THDBScanSearchCondition& a, const THDBScanSearchCondition& b, std::int32_t n);
  // The 0-based position of a record in the cursor's index, or its storage ordinal.
  std::int64_t CursorOrder(RecordID id, const std::uint8_t* record);
  void Mark(THDBRecordBitmap& bitmap, std::int64_t bit);
  bool ReadCurrent(std::vector<std::uint8_t>& record);
  // The index's estimate of the range between two bounds, from the cursor's memo when
  // it holds one for the table as it is.
  std::int64_t Estimate(THDBBTreeRecordIndex& index, const THDBScanSearchCondition& a,
                        const THDBScanSearchCondition& b, std::int64_t recordCount);

  THDBLocalCursor& cursor_;
  THDBScanSearchConditionArray own_;
  // Whether the search works on the cursor's plan (else on own_).
  bool usesPlan_;
  // Whether its conditions and access path are the plan's (kept or just made), and
  // whether they were kept from a search before.
  bool planned_ = false;
  bool planKept_ = false;
  THDBScanSearchConditionArray& conditions_;
  // The chosen range: its index (-1: sequential) and the two bound conditions.
  ObjectID scanIndex_ = -1;
  int startCondition_ = -1, stopCondition_ = -1;
  THDBSearchReport ownReport_;
  THDBSearchReport& report_;
  std::vector<THDBSearchExpression*> ownDetached_;
  std::vector<THDBSearchExpression*>& detached_;
  // Where the last estimate of this search found its lower bound, and that bound: a
  // forward scan from the same bound starts there (same search, same lock, same table).
  struct FoundBound {
    bool Valid = false;
    THDBScanSearchCondition Bound;
    THDBKeyPath Path;
    // The range's size when the estimate counted it on its first leaf, else -1; with
    // the other bound it was counted against.
    std::int64_t Exact = -1;
    THDBScanSearchCondition Other;
  };
  FoundBound estimatedStart_;
};


}  // namespace hdb
