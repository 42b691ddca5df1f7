/*
 * Turns the comparisons of an expression's top AND chain into index search conditions for one
 * cursor. CandidateNodes collects the comparison and IS [NOT] NULL nodes of that chain, Describe
 * rewrites each so the field reads on the left, and Drives tests whether one can serve a given
 * index column, writing its value into a key buffer. ExtractIndexConditions pairs each candidate
 * with each index it can start, lengthens equality keys with further equalities, and lists in
 * SourceNodes the nodes the condition answers. Key buffers start with their null-bitmap bytes all
 * set.
 */
#include "dbengine/cursor/index_conditions.h"

#include <algorithm>
#include <cstring>

#include "dbengine/cursor/expr_nodes.h"
#include "dbengine/platform/ansi_charset.h"
#include "dbengine/storage/byte_layout.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/field_defs.h"
#include "dbengine/tables/index_defs.h"
#include "dbengine/tables/index_requests.h"
#include "dbengine/tables/null_bitmap.h"
#include "dbengine/tables/value_compare.h"

namespace hdb {

namespace {

bool IsNarrow(std::uint8_t t) { return t == btFixedChar || t == btString; }
bool IsWide(std::uint8_t t) { return t == btFixedWideChar || t == btWideString; }

// One candidate as it reads with the field on the left.
struct Candidate {
  THDBExprNode* Node = nullptr;
  const THDBExprNodeField* Field = nullptr;
  const THDBExprNode* Constant = nullptr;  // nullptr: IS [NOT] NULL
  std::uint8_t Op = 0;                     // opEqual .. opLessOrEqual, opIsNull, opIsNotNull
  bool FieldLeft = true;
  bool CaseInsensitive = false;
  std::uint8_t CaseFunction = 0;  // opUpper, opLower or 0
  bool NullAware = false;
};

// Looks through one UPPER or LOWER of a single argument and reports it in caseFunction; a field of
// an outer cursor or of another cursor yields nullptr, so only this cursor's own fields can drive
// an index.
const THDBExprNodeField* FieldOf(const THDBExprNode& n, const THDBLocalCursor* cursor, std::uint8_t& caseFunction) {
  caseFunction = 0;
  const THDBExprNode* f = &n;
  if (n.Kind() == THDBExprNodeKind::StringFunction && (n.Operator == opUpper || n.Operator == opLower) &&
      n.ChildCount() == 1) {
    caseFunction = n.Operator;
    f = &n.Child(0);
  }
  if (f->Kind() != THDBExprNodeKind::Field) return nullptr;
  const auto* field = static_cast<const THDBExprNodeField*>(f);
  if (field->OuterCursor || field->Cursor != cursor) return nullptr;
  return field;
}

// Mirrors the operator for a constant on the left: 5 < X becomes X > 5; = stays as it is.
std::uint8_t TurnAround(std::uint8_t op) {
  switch (op) {
    case opLess: return opGreater;
    case opGreater: return opLess;
    case opLessOrEqual: return opGreaterOrEqual;
    case opGreaterOrEqual: return opLessOrEqual;
    default: return op;
  }
}

// False for anything an index range cannot express: quantified or partial comparisons, <>,
// operators outside opEqual .. opLessOrEqual, and IS [NOT] NULL over UPPER or LOWER.
bool Describe(THDBExprNode& n, const THDBLocalCursor* cursor, Candidate& c) {
  c = Candidate{};
  c.Node = &n;
  if (n.Kind() == THDBExprNodeKind::Boolean && (n.Operator == opIsNull || n.Operator == opIsNotNull)) {
    std::uint8_t fn;
    c.Field = FieldOf(n.Child(0), cursor, fn);
    c.Op = n.Operator;
    return c.Field && fn == 0;
  }
  if (n.Kind() != THDBExprNodeKind::Comparison || n.ChildCount() != 2) return false;
  const auto& cmp = static_cast<const THDBExprNodeComparison&>(n);
  if (cmp.Quantifier != 0 || cmp.PartialCompare || n.Operator == opNotEqual) return false;
  if (n.Operator < opEqual || n.Operator > opLessOrEqual) return false;
  std::uint8_t fn = 0;
  if ((c.Field = FieldOf(n.Child(0), cursor, fn)) && n.Child(1).Kind() == THDBExprNodeKind::Const) {
    c.Constant = &n.Child(1);
    c.Op = n.Operator;
  } else if ((c.Field = FieldOf(n.Child(1), cursor, fn)) && n.Child(0).Kind() == THDBExprNodeKind::Const) {
    c.Constant = &n.Child(0);
    c.Op = TurnAround(n.Operator);
    c.FieldLeft = false;
  } else {
    return false;
  }
  c.CaseFunction = fn;
  c.CaseInsensitive = n.CaseInsensitive || fn != 0;
  c.NullAware = cmp.NullAwareCompare;
  // A null-aware comparison against NULL is never true, so only a plain "=" without a case
  // function is kept, rewritten as IS NULL.
  if (c.Constant->Value.IsNull()) {
    // Not null-aware, "=" against NULL finds the NULL fields: IS NULL.
    if (c.Op != opEqual || cmp.NullAwareCompare || fn != 0) return false;
    c.Constant = nullptr;
    c.Op = opIsNull;
  }
  return true;
}

// A descending column reverses the direction of a range. IS NOT NULL becomes "after the NULL key"
// in index order. The default case is opLessOrEqual.
std::uint8_t ConditionTypeOf(std::uint8_t op, bool descending) {
  switch (op) {
    case opEqual:
    case opIsNull: return ctEqual;
    case opGreater:
    case opIsNotNull: return descending ? ctLess : ctGreater;
    case opLess: return descending ? ctGreater : ctLess;
    case opGreaterOrEqual: return descending ? ctLessOrEqual : ctGreaterOrEqual;
    default: return descending ? ctGreaterOrEqual : ctLessOrEqual;
  }
}

// Whether the candidate can drive column k of the index; when it can, its value goes
// into the key buffer.
bool Drives(const Candidate& c, const THDBIndexDef& def, int k, const THDBFieldDefs& fields, std::int32_t session,
            std::vector<std::uint8_t>& key) {
  // Column names match without regard to case; a temporary index can be started only by the
  // session that owns it.
  if (k >= def.ColumnCount()) return false;
  const THDBIndexColumn& column = def.Columns[static_cast<std::size_t>(k)];
  if (!platform::AnsiSameText(column.Name, c.Field->FieldName)) return false;
  if (k == 0 && def.IsTemporary && def.SessionID != session) return false;
  if (c.Field->FieldNo < 0 || c.Field->FieldNo >= fields.Count()) return false;
  const THDBFieldDef& f = fields[c.Field->FieldNo];
  if (IsBlobBaseType(f.BaseType)) return false;
  const bool text = IsStringBaseType(f.BaseType);
  if (c.CaseFunction != 0 && !text) return false;
  // IS [NOT] NULL has no constant; the field's null bit is the whole key.
  if (!c.Constant) {
    NullBitmap::SetNull(key.data(), c.Field->FieldNo);
    return true;
  }
  // A text column's case sensitivity must match the comparison's, or the index would order the
  // values differently from the test.
  if (text && column.CaseInsensitive != c.CaseInsensitive) return false;
  const THDBExprValue& v = c.Constant->Value;
  // UPPER(X) = 'ABC' can use a case-insensitive index only when the constant is already in that
  // case; with 'abc' the candidate does not drive the column.
  if (c.CaseFunction != 0) {
    if (!v.IsNarrowText()) return false;
    const std::string cased =
        c.CaseFunction == opUpper ? platform::AnsiUpperCase(v.Text()) : platform::AnsiLowerCase(v.Text());
    if (cased != v.Text()) return false;
  }
  // The comparison must order values as the index does.
  const std::uint8_t common = c.FieldLeft ? CommonType(f.BaseType, v.Type()) : CommonType(v.Type(), f.BaseType);
  const bool sameOrder = (IsNarrow(f.BaseType) && (v.Type() == btFixedChar || v.Type() == btString)) ||
                         (IsWide(f.BaseType) && v.IsText() && !v.IsNarrowText()) ||
                         (IsWide(f.BaseType) && v.IsNarrowText() && IsWide(common)) ||
                         (IsNumericBaseType(f.BaseType) && IsNumericBaseType(v.Type())) || common == f.BaseType;
  if (!sameOrder) return false;
  try {
    THDBValueBuffer converted;
    ConvertValue(v.Data(), v.Type(), f.BaseType, converted);
    // A constant the field's type cannot hold as it is (5.5 in an integer field, a
    // number beyond its range) would move the bound.
    if (CompareValues(converted.Data(), v.Data(), f.BaseType, v.Type(), false, false, -1, false) != 0) return false;
    // A text too long for the field cannot be stored in the key without cutting it.
    if (text && converted.Size() > static_cast<std::size_t>(f.MemoryDataSize)) return false;
    std::memcpy(key.data() + f.MemoryOffset, converted.Data(),
                std::min(converted.Size(), static_cast<std::size_t>(f.MemoryDataSize)));
  } catch (const EHDBException&) {
    return false;
  }
  NullBitmap::ClearNull(key.data(), c.Field->FieldNo);
  return true;
}

}  // namespace

// Only AND nodes are descended; under OR or NOT a comparison alone does not decide the record, so
// it is not collected.
void CandidateNodes(THDBExprNode& root, std::vector<THDBExprNode*>& out) {
  if (root.Kind() == THDBExprNodeKind::Boolean && root.Operator == opAnd) {
    for (auto& c : root.Children) CandidateNodes(*c, out);
    return;
  }
  if (root.Kind() == THDBExprNodeKind::Comparison ||
      (root.Kind() == THDBExprNodeKind::Boolean && (root.Operator == opIsNull || root.Operator == opIsNotNull)))
    out.push_back(&root);
}

// One condition per pair of candidate and index whose first column it drives, so the same node may
// be the source of several conditions.
void ExtractIndexConditions(THDBExprNode& root, const THDBLocalCursor* cursor, const THDBIndexDefs& indexes,
                            const THDBFieldDefs& fields, std::int32_t session, std::size_t keySize,
                            std::vector<THDBScanSearchCondition>& out) {
  std::vector<THDBExprNode*> nodes;
  CandidateNodes(root, nodes);
  std::vector<Candidate> candidates;
  for (THDBExprNode* n : nodes) {
    Candidate c;
    if (Describe(*n, cursor, c)) candidates.push_back(c);
  }
  if (candidates.empty()) return;
  // The 0xFF bytes over the null bitmap mark every field NULL until Drives clears the bit of a
  // field it fills.
  auto freshKey = [&] {
    std::vector<std::uint8_t> key(keySize, 0);
    std::memset(key.data(), 0xFF, std::min<std::size_t>(keySize, static_cast<std::size_t>(fields.NullBitmapSize())));
    return key;
  };
  for (const Candidate& c : candidates) {
    for (int i = 0; i < indexes.Count(); ++i) {
      const THDBIndexDef& def = indexes[i];
      THDBScanSearchCondition condition;
      condition.KeyBuffer = freshKey();
      if (!Drives(c, def, 0, fields, session, condition.KeyBuffer)) continue;
      condition.Type = ConditionTypeOf(c.Op, def.Columns[0].Descending);
      condition.KeyFieldCount = 1;
      condition.IndexNo = def.ObjectID;
      condition.FromExpression = true;
      condition.SourceNodes.push_back(c.Node);
      // Equalities of the same AND chain extend the key column by column.
      while (condition.Type == ctEqual && condition.KeyFieldCount < def.ColumnCount()) {
        bool extended = false;
        for (const Candidate& other : candidates) {
          if (other.Op != opEqual && other.Op != opIsNull) continue;
          if (std::find(condition.SourceNodes.begin(), condition.SourceNodes.end(), other.Node) !=
              condition.SourceNodes.end())
            continue;
          // Drives works on a copy, so a candidate that fails part-way leaves the key already
          // built unchanged.
          std::vector<std::uint8_t> key = condition.KeyBuffer;
          if (!Drives(other, def, condition.KeyFieldCount, fields, session, key)) continue;
          condition.KeyBuffer = std::move(key);
          ++condition.KeyFieldCount;
          condition.SourceNodes.push_back(other.Node);
          extended = true;
          break;
        }
        if (!extended) break;
      }
      // NULL keys sort first in an ascending column and last in a descending one, so a
      // range open towards that end holds them: a null-aware comparison, which NULL
      // fails, stays in the per-record test.
      const bool towardsNulls = def.Columns[0].Descending
                                    ? condition.Type == ctGreater || condition.Type == ctGreaterOrEqual
                                    : condition.Type == ctLess || condition.Type == ctLessOrEqual;
      // For example, an ascending X < 5 that is null-aware: the range runs from the start of the
      // index and so holds the NULLs. The condition is still used for the scan but answers no
      // node.
      if (c.NullAware && towardsNulls && condition.KeyFieldCount == 1) condition.SourceNodes.clear();
      out.push_back(std::move(condition));
    }
  }
}

}  // namespace hdb
