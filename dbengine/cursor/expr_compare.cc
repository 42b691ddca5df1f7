/*
 * Compares two expression values and turns the result into the truth of a comparison operator.
 * CompareExprValues sorts out NULLs first, sends two narrow texts to CompareNarrowTexts (ANSI
 * collation with an optional prefix length), and sends everything else to the engine's
 * CompareValues. OutcomeSatisfies then maps the outcome to one of the six relational operators. It
 * either makes any NULL fail, or ranks NULL below every value with two NULLs equal.
 */
#include "dbengine/cursor/expr_compare.h"

#include <algorithm>

#include "dbengine/cursor/cursor_error_messages.h"
#include "dbengine/platform/collation.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/table_error_messages.h"
#include "dbengine/tables/value_compare.h"

namespace hdb {

int CompareNarrowTexts(const char* a, std::size_t la, const char* b, std::size_t lb, bool caseInsensitive,
                       std::int32_t partialLength) {
  // A negative partialLength means full length; otherwise both texts are cut, e.g. 3 turns "ABCD"
  // vs "ABX" into "ABC" vs "ABX".
  if (partialLength >= 0) {
    la = std::min(la, static_cast<std::size_t>(partialLength));
    lb = std::min(lb, static_cast<std::size_t>(partialLength));
  }
  int status = 0;
  const int r = platform::CollateAnsi(a, la, b, lb, caseInsensitive, &status);
  // A collation that reports failure raises UnknownCollationResult with the platform status
  // instead of returning a made-up order.
  if (r == platform::CollationFailed) RaiseHDB(Errors::UnknownCollationResult, status);
  return r;
}

THDBCompareOutcome CompareExprValues(const THDBExprValue& a, const THDBExprValue& b, bool caseInsensitive,
                                     std::int32_t partialLength) {
  // NULLs never reach the typed comparison; the outcome keeps the side that was NULL so
  // OutcomeSatisfies can choose how to rank it.
  if (a.IsNull() || b.IsNull()) {
    if (a.IsNull() && b.IsNull()) return THDBCompareOutcome::BothNull;
    return a.IsNull() ? THDBCompareOutcome::LeftNull : THDBCompareOutcome::RightNull;
  }
  int r;
  if (a.IsNarrowText() && b.IsNarrowText()) {
    r = CompareNarrowTexts(static_cast<const char*>(a.Data()), a.Length(), static_cast<const char*>(b.Data()),
                           b.Length(), caseInsensitive, partialLength);
  } else {
    // Texts here are zero-terminated, so the engine's comparison finds their ends.
    r = CompareValues(a.Data(), b.Data(), a.Type(), b.Type(), false, false, partialLength, caseInsensitive);
  }
  return r < 0 ? THDBCompareOutcome::Less : (r > 0 ? THDBCompareOutcome::Greater : THDBCompareOutcome::Equal);
}

bool OutcomeSatisfies(std::uint8_t op, THDBCompareOutcome outcome, bool nullAware) {
  // When not null-aware, NULL counts as less than any value and two NULLs as equal, e.g. NULL <= 5
  // is true; when null-aware, any NULL fails every operator, <> included.
  switch (outcome) {
    case THDBCompareOutcome::LeftNull:
      if (nullAware) return false;
      outcome = THDBCompareOutcome::Less;
      break;
    case THDBCompareOutcome::RightNull:
      if (nullAware) return false;
      outcome = THDBCompareOutcome::Greater;
      break;
    case THDBCompareOutcome::BothNull:
      if (nullAware) return false;
      outcome = THDBCompareOutcome::Equal;
      break;
    default:
      break;
  }
  switch (op) {
    case opEqual: return outcome == THDBCompareOutcome::Equal;
    case opNotEqual: return outcome != THDBCompareOutcome::Equal;
    case opGreater: return outcome == THDBCompareOutcome::Greater;
    case opLess: return outcome == THDBCompareOutcome::Less;
    case opGreaterOrEqual: return outcome != THDBCompareOutcome::Less;
    case opLessOrEqual: return outcome != THDBCompareOutcome::Greater;
    // Only the six relational operators are valid here; any other raises UnknownOperator with its
    // text.
    default: RaiseHDB(Errors::UnknownOperator, OperatorText(op));
  }
}

}  // namespace hdb
