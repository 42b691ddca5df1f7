/*
 * Maintains a record index as a B-tree whose leaf entries are an index key followed by the
 * record's RecordID. AddRecordKey, RemoveRecordKey and the two phases of ChangeRecordKey keep it
 * in step with the table, and it is read through single steps, near-key steps, bounded scans,
 * ranks and range counts. Every tree access goes through TreeFor, which takes the root from the
 * index definition on each call, so Build and Drop only need to update def_. In single-user mode
 * the leaves a walk reaches are copied into a THDBLeafCopy tagged with index, page and change
 * stamp, so later steps and searches inside that leaf need no pin. What has been checked about a
 * copied leaf (its order, whether its keys match their records) is kept per page under knownStamp_
 * and dropped when the stamp changes. The member key buffers are overwritten by most methods, so a
 * key or pointer taken from them is good only until the next call.
 */
#include "dbengine/tables/btree_record_index.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/page_manager.h"
#include "dbengine/tables/btree_page.h"
#include "dbengine/tables/index_defs.h"
#include "dbengine/tables/indexed_table.h"
#include "dbengine/tables/leaf_values.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

namespace {

// Whether an entry satisfies "entry key <condition> search key", given r, the
// comparison of the search key with the entry's key.
bool Satisfies(std::uint8_t condition, int r) {
  // Example: ctGreater with search key 3 and entry key 5 gives r < 0, so the entry qualifies; an
  // unknown condition accepts every entry.
  switch (condition) {
    case ctEqual: return r == 0;
    case ctLess: return r > 0;
    case ctGreater: return r < 0;
    case ctLessOrEqual: return r >= 0;
    case ctGreaterOrEqual: return r <= 0;
    default: return true;
  }
}

// Packs a RecordID into the leaf value layout, for exact searches, inserts and deletes.
struct PackedRecordID {
  std::uint8_t Bytes[RecordIDLayout::Size];
  explicit PackedRecordID(RecordID id) { StoreRecordID(Bytes, id); }
};

}  // namespace

THDBBTreeRecordIndex::THDBBTreeRecordIndex(THDBIndexedTable& table, THDBIndexDef& def)
    : table_(table), keyRef_(&table), tree_(table.IndexPageManager(), keyRef_, true) {
  Attach(def);
}

void THDBBTreeRecordIndex::Attach(THDBIndexDef& def) {
  def_ = &def;
  keyRef_.Prepare(def, &table_.IndexFieldManager());
  // Attach is what sizes the four scratch keys to the index key, so it has to run again when the
  // definition's key layout changes.
  key_.assign(static_cast<std::size_t>(keyRef_.IndexKeySize), 0);
  oldKey_.assign(static_cast<std::size_t>(keyRef_.IndexKeySize), 0);
  stepKey_.assign(static_cast<std::size_t>(keyRef_.IndexKeySize), 0);
  runKey_.assign(static_cast<std::size_t>(keyRef_.IndexKeySize), 0);
  tree_.SetRootPageNo(def.RootPageNo);
}

THDBBTree& THDBBTreeRecordIndex::TreeFor(SessionID session, const THDBErrorDef& noRoot) {
  // The root is read from def_ on every call, so any write to def_->RootPageNo takes effect at
  // once; -1 means no root.
  if (def_->RootPageNo == -1) RaiseHDB(noRoot);
  tree_.SetRootPageNo(def_->RootPageNo);
  tree_.SetSession(session);
  return tree_;
}

void THDBBTreeRecordIndex::Build(SessionID session, bool fromTable) {
  tree_.SetSession(session);
  // The new root is recorded in the definition, where TreeFor reads it from then on; without
  // fromTable the index starts empty.
  def_->RootPageNo = tree_.CreateRoot();
  if (!fromTable) return;
  table_.ForEachIndexedRecord(session, [&](RecordID id, const std::uint8_t* record) {
    AddRecordKey({session, id, record, nullptr});
  });
}

void THDBBTreeRecordIndex::Drop(SessionID session) {
  TreeFor(session, Errors::IndexDropNoRoot).FreePages(false);
  // After Drop, every call raises its no-root error; Clear keeps the root number and leaves the
  // index usable, which Rebuild relies on.
  def_->RootPageNo = -1;
}

void THDBBTreeRecordIndex::Clear(SessionID session) { TreeFor(session, Errors::IndexClearNoRoot).FreePages(true); }

void THDBBTreeRecordIndex::Rebuild(SessionID session) {
  Clear(session);
  table_.ForEachIndexedRecord(session, [&](RecordID id, const std::uint8_t* record) {
    AddRecordKey({session, id, record, nullptr});
  });
}

bool THDBBTreeRecordIndex::ReadRecordAt(SessionID session, const THDBKeyPath& path, RecordID& id,
                                        std::uint8_t* record) {
  std::uint8_t value[RecordIDLayout::Size];
  tree_.ReadLeafEntry(path, nullptr, value);
  id = LoadRecordID(value);
  // A null record asks only for the RecordID and always succeeds; otherwise the result is whether
  // the table still has the record.
  return !record || table_.ReadIndexedRecord(session, id, record);
}

void THDBBTreeRecordIndex::StepDone(SessionID session, THDBNavigationRequest& request, std::int32_t changeStamp,
                                    THDBIndexPositionCache& cache, const THDBKeyPath& path) {
  std::uint8_t value[RecordIDLayout::Size];
  tree_.ReadLeafEntry(path, nullptr, value);
  // No key is passed, so this form never uses the leaf copy: no key-only read and no verification
  // of the entry.
  StepDone(session, request, changeStamp, cache, path, LoadRecordID(value));
}

void THDBBTreeRecordIndex::StepDone(SessionID session, THDBNavigationRequest& request, std::int32_t changeStamp,
                                    THDBIndexPositionCache& cache, const THDBKeyPath& path, RecordID id,
                                    const std::uint8_t* key) {
  if (!request.Record) RaiseHDB(Errors::IndexInvalidParams);
  // The copy of the entry's leaf, when the step has one.
  THDBLeafCopy* copy = key && !path.IsEmpty() && cache.Leaf.Holds(def_->ObjectID, path.Leaf().PageNo, changeStamp)
                           ? &cache.Leaf
                           : nullptr;
  // The key-only read needs a copy marked Accurate, meaning every entry of the leaf was seen to
  // match its record, and a non-zero WholeValueFields.
  if (request.KeyOnly && copy && copy->Accurate && keyRef_.WholeValueFields() != 0) {
    // The caller reads only this index's fields: the entry's key holds them.
    keyRef_.KeyToRecord(key, request.Record);
    request.KeyOnlyDone = true;
    request.KeyOnlyFields = keyRef_.WholeValueFields();
  } else if (!table_.ReadIndexedRecord(session, id, request.Record)) {
    // The entry's record is read under the same lock as the entry itself: a record that
    // is not there is a damaged index, not a record another cursor took away (that one
    // is the record stepped from, which FindEntry misses).
    RaiseHDB(Errors::CannotRetrieveRecordForIndex);
  } else if (copy && !copy->Accurate && keyRef_.WholeValueFields() != 0 &&
             keyRef_.KeyHoldsRecord(key, request.Record)) {
    // A copy not yet Accurate learns one entry at a time; once the verified run covers the whole
    // leaf, the copy and the leaf's known facts become Accurate.
    NoteVerifiedEntry(*copy, path.Leaf().EntryNo);
  }
  request.ID = id;
  request.BeforeFirst = request.AfterLast = false;
  request.Result = grOK;
  // The cache is stored only here, after the entry is read, so a step that raises earlier leaves
  // it as IndexStep emptied it.
  cache.Store(def_->ObjectID, id, changeStamp, path);
}

bool THDBBTreeRecordIndex::StepEntry(SessionID session, bool forward, THDBKeyPath& path, std::uint8_t* toKey,
                                     std::uint8_t* toValue) {
  return StepEntry(session, forward, path, toKey, toValue, nullptr, -1, nullptr);
}

bool THDBBTreeRecordIndex::StepEntry(SessionID session, bool forward, THDBKeyPath& path, std::uint8_t* toKey,
                                     std::uint8_t* toValue, THDBLeafCopy* copy, std::int32_t changeStamp,
                                     const std::uint8_t** reached) {
  // reached starts on toKey; only a step inside the copy points it into the copy, and then toKey
  // is not written, so a caller passing reached must read the key through it.
  if (reached) *reached = toKey;
  THDBKeyPath::Level& at = path.Leaf();
  const std::size_t keySize = static_cast<std::size_t>(tree_.KeySize());
  // Used only by the assert below.
  [[maybe_unused]] const std::size_t valueSize = static_cast<std::size_t>(tree_.LeafRefSize());
  // Inside a copied leaf: no pin, and the entries are where the copy has them.
  if (copy && copy->HoldsLevel(def_->ObjectID, at, changeStamp) && copy->KeySize == tree_.KeySize()) {
    // Example: forward from entry 3 of a 10-entry copy reaches 4; from entry 9 it leaves the copy
    // and falls through to the pinned step below.
    const std::int32_t next = forward ? at.EntryNo + 1 : at.EntryNo - 1;
    if (next >= 0 && next < at.EntryCount) {
      const std::uint8_t* from = copy->Entry(at.EntryNo);
      const std::uint8_t* to = copy->Entry(next);
      at.EntryNo = next;
      // The key is read where the copy has it when the caller takes it from there.
      if (reached) {
        *reached = to;
      } else {
        std::memcpy(toKey, to, keySize);
      }
      // A record index's entries end in a RecordID.
      assert(valueSize == RecordIDLayout::Size);
      std::memcpy(toValue, to + keySize, RecordIDLayout::Size);
      // Until every adjacent pair has been checked, each step checks its own; pair i lies between
      // entries i and i+1, so a forward step from 3 to 4 and a backward step from 4 to 3 both note
      // pair 3.
      if (!copy->Ordered) {
        CheckStepOrder(session, forward, from, from + keySize, path, to, to + keySize);
        NoteCheckedPair(*copy, forward ? next - 1 : next);
      }
      return true;
    }
  }
  // One pin of the leaf serves the entry stepped from and, while the step stays on
  // that leaf (nearly always), the entry stepped to.
  std::optional<THDBBTreePage> leaf;
  leaf.emplace(tree_, at.PageNo);
  std::uint8_t fromValue[RecordIDLayout::Size];
  // The entry stepped from is read before the path moves, so the order check has both entries.
  THDBBTree::ReadLeafEntry(*leaf, at.EntryNo, stepKey_.data(), fromValue);
  const std::int32_t fromPage = at.PageNo;
  if (!(forward ? tree_.Next(path) : tree_.Prior(path))) return false;
  if (path.Leaf().PageNo != fromPage) {
    // The old pin is released before the next leaf is pinned, so at most one leaf is pinned at a
    // time.
    leaf.reset();
    leaf.emplace(tree_, path.Leaf().PageNo);
  }
  THDBBTree::ReadLeafEntry(*leaf, path.Leaf().EntryNo, toKey, toValue);
  // Every pinned step checks that the two entries are strictly ordered; a damaged leaf raises
  // IndexIntegrityOrder instead of being walked.
  CheckStepOrder(session, forward, stepKey_.data(), fromValue, path, toKey, toValue);
  // A copy is made only in single-user mode, and only when the copy holds another leaf or stamp; a
  // copy reused as it is keeps what has been checked about it.
  if (copy && !tree_.Pages().MultiUser() && !copy->Holds(def_->ObjectID, leaf->PageNo(), changeStamp)) {
    CopyLeaf(*leaf, path, *copy, changeStamp);
    // A step inside the leaf copied checked one of its pairs.
    if (path.Leaf().PageNo == fromPage && copy->PageNo == fromPage)
      NoteCheckedPair(*copy, forward ? path.Leaf().EntryNo - 1 : path.Leaf().EntryNo);
  }
  return true;
}

void THDBBTreeRecordIndex::CopyLeaf(const THDBBTreePage& leaf, const THDBKeyPath& path, THDBLeafCopy& copy,
                                    std::int32_t changeStamp) {
  assert(path.Leaf().PageNo == leaf.PageNo());
  const std::int32_t count = leaf.EntryCount();
  const std::int32_t size = leaf.EntrySize();
  // Set first, so a leaf rejected below leaves the copy holding nothing.
  copy.PageNo = -1;
  // Only a leaf whose entries hold a key and a RecordID each is read from a copy.
  if (!leaf.IsLeaf() || leaf.KeySize() != tree_.KeySize() ||
      size < static_cast<std::int32_t>(leaf.KeySize()) + static_cast<std::int32_t>(RecordIDLayout::Size))
    return;
  copy.Entries.assign(leaf.EntryAt(0), leaf.EntryAt(0) + static_cast<std::size_t>(count) * size);
  copy.Path.Assign(path);
  copy.IndexNo = def_->ObjectID;
  copy.PageNo = leaf.PageNo();
  copy.ChangeStamp = changeStamp;
  copy.EntryCount = count;
  copy.EntrySize = size;
  copy.KeySize = leaf.KeySize();
  copy.KeyFields = keyRef_.KeyFields();
  copy.CheckedLow = copy.VerifiedLow = 0;
  // Runs start empty (low 0, high -1), which ExtendRun treats as a run to restart.
  copy.CheckedHigh = copy.VerifiedHigh = -1;
  std::uint8_t known = 0;
  // Facts learned about this page under the same change stamp survive a recopy, so an Ordered or
  // Accurate leaf is not checked again.
  if (knownStamp_ == changeStamp) {
    const auto it = knownLeaves_.find(copy.PageNo);
    if (it != knownLeaves_.end()) known = it->second;
  }
  copy.Ordered = (known & KnownOrdered) != 0;
  copy.Accurate = (known & KnownAccurate) != 0;
}

void THDBBTreeRecordIndex::NoteKnown(const THDBLeafCopy& copy, std::uint8_t fact) {
  // A new change stamp makes the facts about every leaf out of date, so all are dropped before
  // this one is recorded.
  if (knownStamp_ != copy.ChangeStamp) {
    knownLeaves_.clear();
    knownStamp_ = copy.ChangeStamp;
  }
  knownLeaves_[copy.PageNo] |= fact;
}

namespace {
// Extends the run [low, high] by i when i lies in it or next to it, else starts a new
// run at i; true when the run then covers 0 .. last.
bool ExtendRun(std::int32_t& low, std::int32_t& high, std::int32_t i, std::int32_t last) {
  // Example: with run [2, 4], i = 5 gives [2, 5], i = 1 gives [1, 4], i = 3 leaves it, and i = 7
  // starts [7, 7]; an empty run, high below low, always restarts.
  if (high < low || i < low - 1 || i > high + 1) {
    low = high = i;
  } else if (i == high + 1) {
    ++high;
  } else if (i == low - 1) {
    --low;
  }
  return low <= 0 && high >= last;
}
}  // namespace

void THDBBTreeRecordIndex::NoteVerifiedEntry(THDBLeafCopy& copy, std::int32_t entry) {
  // last is EntryCount - 1: every entry of the leaf must be verified.
  if (!ExtendRun(copy.VerifiedLow, copy.VerifiedHigh, entry, copy.EntryCount - 1)) return;
  copy.Accurate = true;
  NoteKnown(copy, KnownAccurate);
}

void THDBBTreeRecordIndex::NoteCheckedPair(THDBLeafCopy& copy, std::int32_t pair) {
  // n entries have n - 1 adjacent pairs, numbered 0 .. EntryCount - 2, so a two-entry leaf is
  // Ordered after its one pair.
  if (!ExtendRun(copy.CheckedLow, copy.CheckedHigh, pair, copy.EntryCount - 2)) return;
  copy.Ordered = true;
  NoteKnown(copy, KnownOrdered);
}

bool THDBBTreeRecordIndex::PositionInCopy(bool forward, const THDBKeyCondition& condition, const THDBLeafCopy& copy,
                                          std::uint8_t* key, THDBKeyPath& path) {
  const std::int32_t count = copy.EntryCount;
  // Only equality searches are served from a copy, and only while the copy's path still ends on
  // the copied leaf with the same entry count and key size; false sends the caller to a tree
  // search.
  if (condition.Type != ctEqual || !condition.KeyRecord || count < 2 || copy.Path.IsEmpty() ||
      copy.Path.Leaf().PageNo != copy.PageNo || copy.Path.Leaf().EntryCount != count ||
      copy.KeySize != tree_.KeySize())
    return false;
  THDBCompareScope scope(keyRef_, condition.KeyFieldCount, condition.KeyRecord, condition.Partial);
  keyRef_.BuildIndexKey(condition.KeyRecord, key);
  const SessionID session = tree_.Session();
  // compare(i) is positive when the search key is above entry i, zero when equal and negative when
  // below, the order Satisfies reads.
  auto compare = [&](std::int32_t i) {
    const std::uint8_t* entry = copy.Entry(i);
    const RecordID id = LoadRecordID(entry + copy.KeySize);
    return keyRef_.CompareKeys(key, entry, &id, nullptr, session, true);
  };
  // Forward, the first equal entry is here when an entry below the key comes before it
  // in this leaf; backward, the last one when an entry above the key follows it. The
  // leaf's ends tell at once whether that can be.
  const std::int32_t last = count - 1;
  if (forward ? !(compare(0) > 0 && compare(last) <= 0) : !(compare(last) < 0 && compare(0) >= 0)) return false;
  // The first entry not below the key (forward) or above it (backward), as the leaf's
  // own search finds it.
  std::int32_t low = 0, high = count;
  while (low < high) {
    const std::int32_t middle = (low + high) / 2;
    const int r = compare(middle);
    // Example: compare values [+, +, 0, 0, -] end forward with low 2, the first equal entry;
    // backward, low ends at 4, so at is 3, the last equal entry.
    if (forward ? r > 0 : r >= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const std::int32_t at = forward ? low : low - 1;
  // An entry found that does not compare equal means the leaf holds no match.
  if (at < 0 || at >= count || compare(at) != 0) return false;
  // The result is the copy's own path, upper levels included, with only the leaf entry number
  // changed.
  path.Assign(copy.Path);
  path.Leaf().EntryNo = at;
  return true;
}

void THDBBTreeRecordIndex::StepFailed(THDBNavigationRequest& request) {
  // Only gmNext fails past the end; every other mode fails before the start.
  if (request.Mode == gmNext) {
    request.Result = grEOF;
    request.AfterLast = true;
  } else {
    request.Result = grBOF;
    request.BeforeFirst = true;
  }
}

void THDBBTreeRecordIndex::IndexStep(SessionID session, THDBNavigationRequest& request, std::int32_t changeStamp,
                                     THDBIndexPositionCache& cache) {
  if (request.Mode == gmCurrent) RaiseHDB(Errors::IndexStepCurrentMode);
  THDBBTree& tree = TreeFor(session, Errors::IndexStepNoRoot);
  // BeforeFirst lands on the first entry and AfterLast on the last; an empty tree reports grError,
  // not EOF or BOF.
  if (request.BeforeFirst || request.AfterLast) {
    THDBKeyPath path;
    if (!(request.BeforeFirst ? tree.First(path) : tree.Last(path))) {
      request.Result = grError;
      return;
    }
    // The walk's first leaf is copied as the leaves its steps reach are.
    const THDBBTreePage leaf(tree, path.Leaf().PageNo);
    std::uint8_t value[RecordIDLayout::Size];
    THDBBTree::ReadLeafEntry(leaf, path.Leaf().EntryNo, key_.data(), value);
    if (!tree.Pages().MultiUser() && !cache.Leaf.Holds(def_->ObjectID, leaf.PageNo(), changeStamp))
      CopyLeaf(leaf, path, cache.Leaf, changeStamp);
    StepDone(session, request, changeStamp, cache, path, LoadRecordID(value), key_.data());
    return;
  }
  // The step moves the cache's own path: it holds nothing until the step has found its
  // entry (a step that fails or raises leaves it empty).
  const bool cached = cache.Holds(def_->ObjectID, request.ID, changeStamp);
  cache.Invalidate();
  THDBKeyPath& path = cache.Path;
  // Without a cached position the entry is found again from request.Record and request.ID, so
  // Record must hold the current record's values.
  if (!cached && (!request.Record || !FindEntry(session, request.ID, path, request.Record))) {
    request.Result = grError;
    return;
  }
  const bool forward = request.Mode == gmNext;
  // PastColumns applies to forward steps only: the step skips every following entry whose leading
  // past columns match the current entry's, landing on the next distinct value.
  const std::int32_t past = forward ? request.PastColumns : 0;
  if (past > 0) {
    tree.ReadLeafEntry(path, runKey_.data(), nullptr);
    PassEqualEntries(path, past);
  }
  std::uint8_t toValue[RecordIDLayout::Size];
  const std::uint8_t* reached = nullptr;
  bool stepped = StepEntry(session, forward, path, key_.data(), toValue, &cache.Leaf, changeStamp, &reached);
  // A run that goes on in the next leaf is passed there too: the step lands on the first
  // entry past the run, and only that entry's record is read.
  while (stepped && past > 0 && SameLeadingColumns(runKey_.data(), reached, past)) {
    PassEqualEntries(path, past);
    stepped = StepEntry(session, forward, path, key_.data(), toValue, &cache.Leaf, changeStamp, &reached);
  }
  if (stepped) {
    StepDone(session, request, changeStamp, cache, path, LoadRecordID(toValue), reached);
  } else {
    StepFailed(request);
  }
}

bool THDBBTreeRecordIndex::SameLeadingColumns(const std::uint8_t* a, const std::uint8_t* b,
                                              std::int32_t columns) const {
  const THDBKeyFields& fields = keyRef_.KeyFields();
  // Asking for more columns than the key has compares as different.
  if (static_cast<std::size_t>(columns) > fields.Columns.size()) return false;
  for (std::int32_t c = 0; c < columns; ++c) {
    const THDBKeyFields::Column& k = fields.Columns[static_cast<std::size_t>(c)];
    // Each column is compared as Size + 1 bytes from its KeyOffset, byte for byte, so only
    // identical bytes match; zero columns always match.
    if (std::memcmp(a + k.KeyOffset, b + k.KeyOffset, static_cast<std::size_t>(k.Size) + 1) != 0) return false;
  }
  return true;
}

void THDBBTreeRecordIndex::PassEqualEntries(THDBKeyPath& path, std::int32_t columns) {
  const THDBKeyFields& fields = keyRef_.KeyFields();
  // Too many columns, or a path that no longer matches its leaf, leaves the path where it is; the
  // step that follows still moves one entry.
  if (static_cast<std::size_t>(columns) > fields.Columns.size()) return;
  THDBKeyPath::Level& at = path.Leaf();
  const THDBBTreePage leaf(tree_, at.PageNo);
  if (!leaf.IsLeaf() || leaf.EntryCount() != at.EntryCount || at.EntryNo < 0 || at.EntryNo >= at.EntryCount) return;
  // Entries with the same bytes in the leading columns compare equal there, so in an
  // ordered leaf they follow one another; the step that follows checks the order of
  // the last of them against the entry it reaches.
  const std::uint8_t* from = leaf.EntryAt(at.EntryNo);
  // Stops at the leaf's last entry; a run that goes on in the next leaf is handled by IndexStep's
  // loop.
  while (at.EntryNo + 1 < at.EntryCount && SameLeadingColumns(from, leaf.EntryAt(at.EntryNo + 1), columns))
    ++at.EntryNo;
}

void THDBBTreeRecordIndex::CheckStepOrder(SessionID session, bool forward, const std::uint8_t* fromKey,
                                          const std::uint8_t* fromValue, const THDBKeyPath& path,
                                          const std::uint8_t* toKey, const std::uint8_t* toValue) {
  const RecordID fromID = LoadRecordID(fromValue), toID = LoadRecordID(toValue);
  // r is the sign of from minus to, and equal keys are ordered by their RecordID bytes; forward,
  // from must be strictly below to, so a repeated key and RecordID raises too.
  int r = keyRef_.CompareKeys(fromKey, toKey, &toID, &fromID, session, true);
  if (r == 0) r = CompareLeafValues(fromValue, toValue, RecordIDLayout::Size);
  if (forward ? r >= 0 : r <= 0) RaiseHDB(Errors::IndexIntegrityOrder, path.Leaf().PageNo, path.Leaf().EntryNo);
}

void THDBBTreeRecordIndex::IndexStepNear(SessionID session, THDBNavigationRequest& request,
                                         std::int32_t changeStamp, THDBIndexPositionCache& cache) {
  THDBBTree& tree = TreeFor(session, Errors::IndexStepNoRoot);
  if (!request.Record) RaiseHDB(Errors::IndexInvalidParams);
  // Every mode but gmPrior searches forward for the first entry greater than the record's key;
  // gmPrior searches back for the last smaller one.
  const bool forward = request.Mode != gmPrior;
  keyRef_.BuildIndexKey(request.Record, key_.data());
  THDBKeyPath path;
  const std::uint8_t condition = forward ? ctGreater : ctLess;
  if (tree.SearchCondition(forward, path, condition, key_.data())) {
    // In a damaged tree the search may end anywhere; a step that did not move past the
    // key could come back here for ever.
    std::uint8_t value[RecordIDLayout::Size];
    tree.ReadLeafEntry(path, stepKey_.data(), value);
    const RecordID id = LoadRecordID(value);
    if (!Satisfies(condition, keyRef_.CompareKeys(key_.data(), stepKey_.data(), &id, nullptr, session, true)))
      RaiseHDB(Errors::IndexIntegrityOrder, path.Leaf().PageNo, path.Leaf().EntryNo);
    // Without a key, StepDone reads the record from the table.
    StepDone(session, request, changeStamp, cache, path);
  } else {
    StepFailed(request);
  }
}

bool THDBBTreeRecordIndex::FindEntry(SessionID session, RecordID id, THDBKeyPath& path, const std::uint8_t* record) {
  THDBBTree& tree = TreeFor(session, Errors::IndexFindNoRoot);
  keyRef_.BuildIndexKey(record, key_.data());
  const PackedRecordID value(id);
  // The RecordID takes part in the match, so among entries with equal keys only this record's is
  // found.
  return tree.FindExact(key_.data(), value.Bytes, path);
}

int THDBBTreeRecordIndex::ComparePaths(const THDBKeyPath& a, const THDBKeyPath& b) { return hdb::ComparePaths(a, b); }

std::int64_t THDBBTreeRecordIndex::RankOf(SessionID session, RecordID id, const std::uint8_t* record) {
  THDBKeyPath path;
  if (!FindEntry(session, id, path, record)) return -1;
  // A 1-based rank: the entries in leaves before the path's leaf plus this entry's place; -1 when
  // the record has no entry.
  return tree_.EntriesBefore(path) + path.Leaf().EntryNo + 1;
}

RecordID THDBBTreeRecordIndex::RecordAtRank(SessionID session, std::int64_t n) {
  THDBBTree& tree = TreeFor(session, Errors::IndexRankNoRoot);
  THDBKeyPath path;
  // An empty index raises before the rank is checked.
  if (!tree.First(path)) RaiseHDB(Errors::EmptyIndexRecord);
  if (n < 1) RaiseHDB(Errors::IndexRecNoBeyondCount);
  std::int64_t before = 0;
  std::int32_t pageNo = path.Leaf().PageNo;
  THDBLinkWalkGuard guard(tree.Pages());
  while (pageNo != -1) {
    guard.Step(pageNo);
    THDBBTreePage page(tree, pageNo);
    // Example: leaves of 3 and 5 entries with n = 5 skip the first (before becomes 3) and read
    // entry 5 - 3 - 1 = 1 of the second.
    if (before + page.EntryCount() >= n) return LoadRecordID(page.RefAt(static_cast<std::int32_t>(n - before - 1)));
    before += page.EntryCount();
    pageNo = page.NextPageNo();
  }
  RaiseHDB(Errors::IndexRecNoBeyondCount);
}

void THDBBTreeRecordIndex::MarkDuplicates(SessionID session, THDBPositionBits& bits, std::int32_t columnCount) {
  THDBBTree& tree = TreeFor(session, Errors::IndexRankNoRoot);
  // Bits are indexed by 0-based entry position; only set entries take part, so unset entries
  // between two equal ones do not break a run.
  THDBCompareScope scope(keyRef_, columnCount, nullptr, false);
  THDBKeyPath path;
  std::vector<std::uint8_t> kept(key_.size()), entry(key_.size());
  std::uint8_t value[RecordIDLayout::Size];
  RecordID keptID;
  bool haveKept = false;
  std::int64_t position = 0;
  // position advances for every entry, skipped ones included, since the for-increment also runs
  // after continue.
  for (bool more = tree.First(path); more; more = tree.Next(path), ++position) {
    if (!bits.TestBit(position)) continue;
    tree.ReadLeafEntry(path, entry.data(), value);
    const RecordID id = LoadRecordID(value);
    // A set entry whose first columnCount columns equal the last kept set entry's is unmarked.
    if (haveKept && keyRef_.CompareKeys(kept.data(), entry.data(), &id, &keptID, session, true) == 0) {
      bits.ClearBit(position);
      continue;
    }
    // Swapping makes the entry just read the kept one without copying; the old kept buffer is
    // overwritten next.
    kept.swap(entry);
    keptID = id;
    haveKept = true;
  }
}

std::unique_ptr<THDBIndexScanState> THDBBTreeRecordIndex::NewScanState() {
  auto state = std::make_unique<THDBIndexScanState>();
  state->Key.assign(key_.size(), 0);
  return state;
}

bool THDBBTreeRecordIndex::PositionOnBound(bool forward, THDBKeyPath& path, const THDBKeyCondition& condition,
                                           std::uint8_t* key) {
  if (!condition.KeyRecord) RaiseHDB(Errors::IndexInvalidParams);
  THDBCompareScope scope(keyRef_, condition.KeyFieldCount, condition.KeyRecord, condition.Partial);
  // The bound's key is built under the condition's compare scope, so a partial condition or one
  // with fewer fields compares only its fields.
  keyRef_.BuildIndexKey(condition.KeyRecord, key);
  return tree_.SearchCondition(forward, path, condition.Type, key);
}

bool THDBBTreeRecordIndex::WithinBound(const THDBKeyCondition& condition, std::uint8_t* key,
                                       const std::uint8_t* entryKey, RecordID entryID) {
  if (!condition.KeyRecord) RaiseHDB(Errors::IndexInvalidParams);
  keyRef_.BuildIndexKey(condition.KeyRecord, key);
  return WithinBuiltBound(condition, key, entryKey, entryID);
}

bool THDBBTreeRecordIndex::WithinBuiltBound(const THDBKeyCondition& condition, const std::uint8_t* key,
                                            const std::uint8_t* entryKey, RecordID entryID) {
  if (!condition.KeyRecord) RaiseHDB(Errors::IndexInvalidParams);
  THDBCompareScope scope(keyRef_, condition.KeyFieldCount, condition.KeyRecord, condition.Partial);
  // The source of the whole values, should a cut text need them.
  keyRef_.SetLastRecord(condition.KeyRecord);
  return Satisfies(condition.Type, keyRef_.CompareKeys(key, entryKey, &entryID, nullptr, tree_.Session(), true));
}

const std::uint8_t* THDBBTreeRecordIndex::StopKey(THDBIndexScanState& state, const THDBKeyCondition& stop) {
  // The stop key is built once per scan state and reused for every later step of the scan.
  if (!state.StopKeyReady) {
    if (!stop.KeyRecord) RaiseHDB(Errors::IndexInvalidParams);
    state.StopKey.resize(key_.size());
    keyRef_.BuildIndexKey(stop.KeyRecord, state.StopKey.data());
    state.StopKeyReady = true;
  }
  return state.StopKey.data();
}

bool THDBBTreeRecordIndex::ScanNext(SessionID session, bool firstStep, THDBIndexScanState& state, RecordID& id,
                                    std::uint8_t* record, const THDBKeyCondition* lower,
                                    const THDBKeyCondition* upper, bool forward) {
  // Ids already taken by TakeCounted are served first, one record read each, without touching the
  // tree.
  if (!firstStep && state.TakenNext < state.Taken.size()) return TakeNext(session, state, id, record);
  THDBBTree& tree = TreeFor(session, Errors::IndexScanNoRoot);
  state.Key.resize(key_.size());
  bool found;
  if (firstStep) {
    state.AtEnd = false;
    const THDBKeyCondition* start = forward ? lower : upper;
    // A state marked Positioned keeps its path, an empty one meaning no entry was found; the mark
    // is used once.
    if (state.Positioned) {
      found = !state.Path.IsEmpty();
      state.Positioned = false;
    } else if (start && state.Leaf && state.Leaf->IndexNo == def_->ObjectID && state.Leaf->PageNo != -1 &&
               state.Leaf->ChangeStamp == state.LeafStamp && !tree.Pages().MultiUser() &&
               PositionInCopy(forward, *start, *state.Leaf, state.Key.data(), state.Path)) {
      // The leaf a step of the same walk copied holds the bound and shows it is the one.
      found = true;
    } else {
      // Otherwise the tree is searched for the bound, or the walk starts at the first or last
      // entry when there is none.
      found = start ? PositionOnBound(forward, state.Path, *start, state.Key.data())
                    : (forward ? tree.First(state.Path) : tree.Last(state.Path));
      // The walk's next searches and steps are likely to stay on the leaf found.
      if (found && start && state.Leaf && !tree.Pages().MultiUser() &&
          !state.Leaf->Holds(def_->ObjectID, state.Path.Leaf().PageNo, state.LeafStamp)) {
        THDBBTreePage leaf(tree, state.Path.Leaf().PageNo);
        CopyLeaf(leaf, state.Path, *state.Leaf, state.LeafStamp);
      }
    }
  } else {
    // With TakeWhole, a counted range that ends inside the current leaf is read under one pin into
    // Taken, then served by TakeNext.
    if (state.TakeWhole && state.Remaining > 0 && state.TakenNext == state.Taken.size())
      TakeCounted(session, forward, state);
    if (state.TakenNext < state.Taken.size()) return TakeNext(session, state, id, record);
    // AtEnd stays set until a new first step clears it.
    if (state.AtEnd || state.Path.IsEmpty()) return false;
    // The range counted by its estimate is taken whole.
    if (state.Remaining == 0) {
      state.AtEnd = true;
      return false;
    }
    std::uint8_t toValue[RecordIDLayout::Size];
    const std::uint8_t* reached = nullptr;
    // The key stepped to lands in oldKey_ or, inside a copied leaf, is reached only through
    // reached.
    found = StepEntry(session, forward, state.Path, oldKey_.data(), toValue, state.Leaf, state.LeafStamp, &reached);
    if (found) {
      // The entry stepped to is already read: the stop bound and the record go from it.
      const THDBKeyCondition* stop = forward ? upper : lower;
      // Remaining counts the entries still in the range when the estimate was exact; a negative
      // value means no count, and the stop bound is checked instead.
      if (state.Remaining > 0) {
        --state.Remaining;
      } else if (stop) {
        found = WithinBuiltBound(*stop, StopKey(state, *stop), reached, LoadRecordID(toValue));
      }
      if (!found) {
        state.AtEnd = true;
        return false;
      }
      id = LoadRecordID(toValue);
      if (record && !table_.ReadIndexedRecord(session, id, record)) RaiseHDB(Errors::CannotRetrieveRecordForIndex);
      return true;
    }
  }
  const THDBKeyCondition* stop = forward ? upper : lower;
  // Example: with an exact count of 3, the first step leaves 2, the next two leave 1 and 0, and
  // the call after that ends the scan: three entries in all.
  if (found && state.Remaining >= 0) {
    // Counted by the estimate: inside the range while any is left.
    found = state.Remaining > 0;
    if (found) --state.Remaining;
  } else if (found && stop) {
    std::uint8_t value[RecordIDLayout::Size];
    tree_.ReadLeafEntry(state.Path, oldKey_.data(), value);
    // The stop bound is checked against the entry the first step found.
    found = WithinBuiltBound(*stop, StopKey(state, *stop), oldKey_.data(), LoadRecordID(value));
  }
  if (!found) {
    state.AtEnd = true;
    return false;
  }
  // An entry whose record cannot be read is a damaged index.
  if (!ReadRecordAt(session, state.Path, id, record)) RaiseHDB(Errors::CannotRetrieveRecordForIndex);
  return true;
}

bool THDBBTreeRecordIndex::TakeNext(SessionID session, THDBIndexScanState& state, RecordID& id, std::uint8_t* record) {
  // Callers reach this only while TakenNext is below Taken's size.
  id = state.Taken[state.TakenNext++];
  if (record && !table_.ReadIndexedRecord(session, id, record)) RaiseHDB(Errors::CannotRetrieveRecordForIndex);
  return true;
}

void THDBBTreeRecordIndex::TakeCounted(SessionID session, bool forward, THDBIndexScanState& state) {
  THDBKeyPath::Level& at = state.Path.Leaf();
  // Example: forward from entry 4 with Remaining 3 gives last 7, and entries 5, 6 and 7 are taken;
  // a range running past the leaf leaves the state untouched, for ScanNext to step normally.
  const std::int64_t last = forward ? at.EntryNo + state.Remaining : at.EntryNo - state.Remaining;
  if (at.EntryNo < 0 || last < 0 || last >= at.EntryCount) return;
  const THDBBTreePage leaf(tree_, at.PageNo);
  const std::size_t keySize = static_cast<std::size_t>(tree_.KeySize());
  // A path that no longer matches its leaf, or a leaf not shaped as key plus RecordID, also leaves
  // the state as it is.
  if (!leaf.IsLeaf() || leaf.EntryCount() != at.EntryCount || leaf.KeySize() != tree_.KeySize() ||
      leaf.EntrySize() < static_cast<std::int32_t>(keySize + RecordIDLayout::Size))
    return;
  state.Taken.clear();
  state.TakenNext = 0;
  const std::uint8_t* from = leaf.EntryAt(at.EntryNo);
  while (at.EntryNo != last) {
    at.EntryNo += forward ? 1 : -1;
    const std::uint8_t* to = leaf.EntryAt(at.EntryNo);
    // Each pair is still order-checked, as a pinned step would check it.
    CheckStepOrder(session, forward, from, from + keySize, state.Path, to, to + keySize);
    state.Taken.push_back(LoadRecordID(to + keySize));
    from = to;
  }
  // The path ends on the last entry taken, and Remaining 0 makes ScanNext end the scan once Taken
  // runs out.
  state.Remaining = 0;
}

bool THDBBTreeRecordIndex::ScanFrom(SessionID session, THDBIndexScanState& state, RecordID id,
                                    const std::uint8_t* record) {
  // The scan resumes at the record's exact entry; a record without one sets AtEnd.
  state.AtEnd = !FindEntry(session, id, state.Path, record);
  return !state.AtEnd;
}

std::int64_t THDBBTreeRecordIndex::ScanPosition(SessionID session, const THDBIndexScanState& state) {
  tree_.SetSession(session);
  // A 0-based position, one less than RankOf's rank for the same entry.
  return tree_.EntriesBefore(state.Path) + state.Path.Leaf().EntryNo;
}

int THDBBTreeRecordIndex::CompareRecordKeys(const std::uint8_t* record1, const std::uint8_t* record2,
                                            std::int32_t columnCount) {
  // Full keys never fetch records, so the two scratch keys cannot be reused underneath.
  compareKey1_.resize(static_cast<std::size_t>(keyRef_.FullKeySize));
  compareKey2_.resize(static_cast<std::size_t>(keyRef_.FullKeySize));
  keyRef_.BuildFullKey(record1, compareKey1_.data());
  keyRef_.BuildFullKey(record2, compareKey2_.data());
  THDBCompareScope scope(keyRef_, columnCount, nullptr, false);
  return keyRef_.CompareFullKeys(compareKey1_.data(), compareKey2_.data());
}

int THDBBTreeRecordIndex::ConditionDirection(std::uint8_t condition) {
  if (condition == ctGreater || condition == ctGreaterOrEqual) return -1;
  // Greater kinds are lower bounds (-1), less kinds upper bounds (1), and equality or anything
  // else 0.
  if (condition == ctLess || condition == ctLessOrEqual) return 1;
  return 0;
}

std::int64_t THDBBTreeRecordIndex::EstimateCount(SessionID session, const THDBKeyCondition& a,
                                                 const THDBKeyCondition& b, std::int64_t recordCount) {
  THDBKeyPath low;
  bool lowIsA;
  std::int64_t exact;
  return EstimateCount(session, a, b, recordCount, low, lowIsA, exact);
}

std::int64_t THDBBTreeRecordIndex::EstimateCount(SessionID session, const THDBKeyCondition& a,
                                                 const THDBKeyCondition& b, std::int64_t recordCount,
                                                 THDBKeyPath& low, bool& lowIsA, std::int64_t& exact) {
  exact = -1;
  TreeFor(session, Errors::IndexEstimateNoRoot);
  const THDBKeyCondition* lower = &a;
  const THDBKeyCondition* upper = &b;
  // The bounds swap only when a is not a lower bound and b is one: a = ctLess with b = ctGreater
  // swaps, two equality bounds keep their order; lowIsA tells the caller which one ended low.
  if (ConditionDirection(a.Type) >= 0 && ConditionDirection(b.Type) < 0) std::swap(lower, upper);
  lowIsA = lower == &a;
  low.Clear();
  THDBKeyPath high;
  // No entry at or past the lower bound: the range is empty and low is left empty.
  if (!PositionOnBound(true, low, *lower, key_.data())) {
    low.Clear();
    return 0;
  }
  {
    // A range that ends on the leaf it starts on (one vehicle's records, say) is counted
    // there, without a second descent for its other end.
    THDBBTreePage leaf(tree_, low.Leaf().PageNo);
    std::uint8_t value[RecordIDLayout::Size];
    std::int64_t n = 0;
    if (!upper->KeyRecord) RaiseHDB(Errors::IndexInvalidParams);
    keyRef_.BuildIndexKey(upper->KeyRecord, key_.data());
    // One compare scope for the whole leaf; the entries are compared where they lie.
    THDBCompareScope scope(keyRef_, upper->KeyFieldCount, upper->KeyRecord, upper->Partial);
    keyRef_.SetLastRecord(upper->KeyRecord);
    const std::int32_t count = leaf.EntryCount();
    if (!leaf.IsLeaf() || low.Leaf().EntryNo < 0) RaiseHDB(Errors::IndexInvalidPosition);
    // Counts from the low entry to the leaf's end; the first entry beyond the upper bound gives an
    // exact count, capped at recordCount.
    for (std::int32_t entry = low.Leaf().EntryNo; entry < count; ++entry, ++n) {
      const std::uint8_t* at = leaf.EntryAt(entry);
      std::memcpy(value, at + leaf.KeySize(), RecordIDLayout::Size);
      const RecordID id = LoadRecordID(value);
      if (!Satisfies(upper->Type, keyRef_.CompareKeys(key_.data(), at, &id, nullptr, tree_.Session(), true))) {
        exact = n;
        return std::min(n, recordCount);
      }
    }
  }
  // The whole rest of the leaf lies in the range, so the other end is found by its own descent and
  // exact stays -1.
  if (!PositionOnBound(false, high, *upper, key_.data())) return 0;
  // Example: should ApproximatePosition give 0.25 and 0.40 with 1000 records, the estimate is
  // round(0.15 * 1000) = 150; results are held between 0 and recordCount.
  const double estimate = std::round((ApproximatePosition(high) - ApproximatePosition(low)) * recordCount);
  if (estimate <= 0) return 0;
  return estimate >= static_cast<double>(recordCount) ? recordCount : static_cast<std::int64_t>(estimate);
}

std::int64_t THDBBTreeRecordIndex::CountRange(SessionID session, const THDBKeyCondition& lower,
                                              const THDBKeyCondition& upper, RecordID* lowest) {
  THDBBTree& tree = TreeFor(session, Errors::IndexScanNoRoot);
  THDBKeyPath path;
  // No entry at or past the lower bound counts 0 and leaves lowest untouched.
  if (!PositionOnBound(true, path, lower, key_.data())) return 0;
  if (!upper.KeyRecord) RaiseHDB(Errors::IndexInvalidParams);
  keyRef_.BuildIndexKey(upper.KeyRecord, key_.data());
  // One compare scope for every leaf; the entries are compared where they lie.
  THDBCompareScope scope(keyRef_, upper.KeyFieldCount, upper.KeyRecord, upper.Partial);
  keyRef_.SetLastRecord(upper.KeyRecord);
  std::int64_t n = 0;
  std::int32_t pageNo = path.Leaf().PageNo;
  std::int32_t entry = path.Leaf().EntryNo;
  THDBLinkWalkGuard guard(tree.Pages());
  // Follows NextPageNo links leaf by leaf, from entry 0 of each after the first, until an entry
  // fails the upper bound or the chain ends.
  while (pageNo != -1) {
    guard.Step(pageNo);
    const THDBBTreePage leaf(tree, pageNo);
    if (!leaf.IsLeaf() || entry < 0) RaiseHDB(Errors::IndexInvalidPosition);
    const std::int32_t count = leaf.EntryCount();
    for (; entry < count; ++entry) {
      const std::uint8_t* at = leaf.EntryAt(entry);
      const RecordID id = LoadRecordID(at + leaf.KeySize());
      if (!Satisfies(upper.Type, keyRef_.CompareKeys(key_.data(), at, &id, nullptr, tree_.Session(), true))) return n;
      // lowest becomes the smallest RecordID counted, by page then slot; the first entry counted
      // sets it whatever it held.
      if (lowest && (n == 0 || id.PageNo < lowest->PageNo ||
                     (id.PageNo == lowest->PageNo && id.SlotNo < lowest->SlotNo)))
        *lowest = id;
      ++n;
    }
    pageNo = leaf.NextPageNo();
    entry = 0;
  }
  return n;
}

bool THDBBTreeRecordIndex::KeyIsFree(SessionID session, const std::uint8_t* record) {
  // Only unique and primary indexes can refuse a key.
  if (!def_->IsUnique && !def_->IsPrimary) return true;
  THDBBTree& tree = TreeFor(session, Errors::IndexKeyCheckNoRoot);
  keyRef_.BuildIndexKey(record, key_.data());
  THDBKeyPath path;
  // No RecordID is passed, so any existing entry with an equal key makes the key taken.
  return !tree.SearchCondition(true, path, ctEqual, key_.data());
}

bool THDBBTreeRecordIndex::KeyChangeIsFree(SessionID session, const std::uint8_t* oldRecord,
                                           const std::uint8_t* newRecord) {
  // An unchanged key is free even though the record's own entry holds it; only a new key is
  // searched for.
  if (CompareRecordKeys(oldRecord, newRecord, keyRef_.ColumnCount()) == 0) return true;
  return KeyIsFree(session, newRecord);
}

void THDBBTreeRecordIndex::AddRecordKey(const THDBIndexRecord& record) {
  THDBBTree& tree = TreeFor(record.Session, Errors::IndexAddNoRoot);
  keyRef_.BuildIndexKey(record.Record, key_.data());
  const PackedRecordID value(record.ID);
  tree.Insert(key_.data(), value.Bytes);
}

void THDBBTreeRecordIndex::RemoveRecordKey(const THDBIndexRecord& record) {
  THDBBTree& tree = TreeFor(record.Session, Errors::IndexRemoveNoRoot);
  keyRef_.BuildIndexKey(record.Record, key_.data());
  const PackedRecordID value(record.ID);
  THDBKeyPath path;
  // The entry must match both key and RecordID; a missing one raises IndexEntryNotFound.
  if (!tree.Delete(key_.data(), value.Bytes, path)) RaiseHDB(Errors::IndexEntryNotFound);
}

void THDBBTreeRecordIndex::ChangeRecordKey(const THDBIndexRecord& record, bool deletePhase) {
  THDBBTree& tree = TreeFor(record.Session, Errors::IndexChangeNoRoot);
  // Both phases skip a change that leaves every key column equal, so they skip together; the
  // delete phase builds the old record's key, the insert phase the new one's.
  if (CompareRecordKeys(record.OldRecord, record.Record, keyRef_.ColumnCount()) == 0) return;
  const PackedRecordID value(record.ID);
  if (deletePhase) {
    keyRef_.BuildIndexKey(record.OldRecord, key_.data());
    THDBKeyPath path;
    if (!tree.Delete(key_.data(), value.Bytes, path)) RaiseHDB(Errors::IndexChangedEntryNotFound);
  } else {
    keyRef_.BuildIndexKey(record.Record, key_.data());
    tree.Insert(key_.data(), value.Bytes);
  }
}

THDBIndexCapacity THDBBTreeRecordIndex::CapacityEstimate() {
  const std::int32_t data = table_.IndexPageManager().PageDataSize();
  // Example: a data size of 4000 and a key of 36 bytes give entries of 40 bytes: 100 per page and
  // 0 left over.
  const std::int32_t entry = keyRef_.IndexKeySize + 4;
  return {data / entry, data % entry};
}

RecordID THDBBTreeRecordIndex::RecordIDAtPath(SessionID session, const THDBKeyPath& path) {
  THDBBTree& tree = TreeFor(session, Errors::IndexFindNoRoot);
  if (path.IsEmpty()) RaiseHDB(Errors::IndexInvalidPosition);
  // The path's page numbers are not used: the walk starts again at the root and follows the path's
  // entry numbers, checking each against its page.
  std::int32_t pageNo = tree.RootPageNo();
  for (std::int32_t level = 0; level < path.LevelCount(); ++level) {
    THDBBTreePage page(tree, pageNo);
    const std::int32_t entry = path.At(level).EntryNo;
    if (entry < 0 || entry >= page.EntryCount()) RaiseHDB(Errors::IndexInvalidPosition);
    if (page.IsLeaf()) {
      // A leaf before the path's last level, or a path that ends above the leaves, is an invalid
      // position.
      if (level != path.LevelCount() - 1) RaiseHDB(Errors::IndexInvalidPosition);
      return LoadRecordID(page.RefAt(entry));
    }
    pageNo = page.ChildAt(entry);
  }
  RaiseHDB(Errors::IndexInvalidPosition);
}

void THDBBTreeRecordIndex::CheckIntegrity(SessionID session) {
  TreeFor(session, Errors::IndexCheckNoRoot).CheckIntegrity();
}

std::int64_t THDBBTreeRecordIndex::EntryCount(SessionID session) {
  return TreeFor(session, Errors::IndexCheckNoRoot).EntryCount();
}

}  // namespace hdb
