/*
 * Evaluates the filter-expression tree against one record. Each node computes its result into its
 * own Value member and returns a reference to it, so a result holds only until that node is
 * evaluated again. Conditions give a three-valued truth where NULL is Unknown. Field nodes read
 * the record buffer through DataOffset and the null bitmap and fetch memo and BLOB data through
 * their cursor. The other kinds (comparison, boolean, arithmetic, string, date, CAST, CASE,
 * MIMETOBIN) combine their children's results. Prepare walks the tree children first and lets a
 * comparison of a field with a constant read the record slot directly. Clone rebuilds a tree
 * through CloneInto, which copies the fields all nodes share and clones every child.
 */
#include "dbengine/cursor/expr_nodes.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/cursor_error_messages.h"
#include "dbengine/cursor/date_format.h"
#include "dbengine/cursor/expr_compare.h"
#include "dbengine/cursor/reserved_words.h"
#include "dbengine/platform/ansi_charset.h"
#include "dbengine/platform/local_clock.h"
#include "dbengine/platform/system_services.h"
#include "dbengine/platform/wide_case.h"
#include "dbengine/storage/byte_layout.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/date_time_codec.h"
#include "dbengine/tables/null_bitmap.h"
#include "dbengine/tables/table_error_messages.h"
#include "dbengine/tables/value_compare.h"

namespace hdb {

namespace {

constexpr bool IsNarrowType(std::uint8_t t) { return t == btFixedChar || t == btString || t == btMemo; }
constexpr bool IsWideType(std::uint8_t t) { return t == btFixedWideChar || t == btWideString || t == btWideMemo; }
constexpr bool IsTextType(std::uint8_t t) { return IsNarrowType(t) || IsWideType(t); }
// Depends on the date types btDate through btDateTime having consecutive numbers.
constexpr bool IsDateType(std::uint8_t t) { return t >= btDate && t <= btDateTime; }
// btLogical counts as an integer, so booleans take part in integer sums, products and truth tests.
constexpr bool IsIntegral(std::uint8_t t) { return IsIntegerBaseType(t) || t == btLogical; }

// Appends the single-byte text form of a value.
void AppendText(const THDBExprValue& v, std::string& out) {
  if (v.IsNarrowText()) {
    out.append(v.Text());
  } else if (v.IsWideText()) {
    // Each 16-bit unit becomes one single-byte character through UnicodeToAnsi.
    for (std::size_t i = 0; i < v.Length(); ++i)
      out += static_cast<char>(platform::UnicodeToAnsi(le::Load<std::uint16_t>(v.Data(), 2 * i)));
  } else if (v.Type() == btBlob || v.Type() == btBytes || v.Type() == btVarBytes) {
    // Byte values are appended raw, for their stored length.
    out.append(static_cast<const char*>(v.Data()), v.Length());
  } else {
    THDBValueBuffer text;
    ConvertValue(v.Data(), v.Type(), btString, text);
    // The converted string carries a terminator, which Size() counts and the append leaves out.
    out.append(reinterpret_cast<const char*>(text.Data()), text.Size() - 1);
  }
}

void AppendWide(const THDBExprValue& v, std::u16string& out) {
  if (v.IsWideText()) {
    // Wide text is copied unit by unit; any other value goes through its single-byte text form,
    // widened byte by byte with AnsiToUnicode.
    for (std::size_t i = 0; i < v.Length(); ++i) out += static_cast<char16_t>(le::Load<std::uint16_t>(v.Data(), 2 * i));
    return;
  }
  std::string narrow;
  AppendText(v, narrow);
  for (char c : narrow) out += platform::AnsiToUnicode(static_cast<unsigned char>(c));
}

// A number of any numeric or text value, as double.
double NumberOf(const THDBExprValue& v, const char* op) {
  if (IsNumericBaseType(v.Type())) return v.AsDouble();
  if (v.IsText()) {
    THDBValueBuffer number;
    if (v.IsNarrowText()) {
      // Narrow text is handed to the engine's conversion directly; wide text is first narrowed,
      // because the conversion is given a single-byte string.
      ConvertValue(v.Data(), v.Type(), btDouble, number);
    } else {
      std::string text;
      AppendText(v, text);
      ConvertValue(text.c_str(), btString, btDouble, number);
    }
    return le::Load<double>(number.Data(), 0);
  }
  // Any type that is neither numeric nor text raises InvalidArgumentType, naming the type and the
  // operation in op.
  RaiseHDB(Errors::InvalidArgumentType, BaseTypeWord(v.Type()), op);
}

// A whole number of any numeric or text value: integers as they are, everything else
// through double, truncated and held to the range of int64.
std::int64_t WholeNumberOf(const THDBExprValue& v, const char* op) {
  if (IsIntegral(v.Type())) return v.AsInt64();
  return SaturatedInt64(NumberOf(v, op));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // Rounds toward negative infinity, unlike C++ division: -7 / 2 gives -3 with remainder -1, and
  // the signs differ, so the result is -4. b must not be zero.
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Date arithmetic: milliseconds from 1899-12-30, the day count the dataset layer uses.
std::int64_t TotalMs(const THDBExprValue& v) {
  THDBValueBuffer stamp;
  // The conversion is handed a single-byte string, so wide text is narrowed before it is read as a
  // date-time.
  if (v.IsWideText()) {
    std::string text;
    AppendText(v, text);
    ConvertValue(text.c_str(), btString, btDateTime, stamp);
  } else {
    ConvertValue(v.Data(), v.Type(), btDateTime, stamp);
  }
  // The converted date-time holds a 32-bit day number at byte 0 and 32-bit milliseconds of the day
  // at byte 4.
  const std::int64_t date = le::Load<std::int32_t>(stamp.Data(), 0);
  const std::int64_t time = le::Load<std::int32_t>(stamp.Data(), 4);
  // A value on day DateDelta + 1 at 06:00 gives MSecsPerDay + 21600000.
  return (date - DateDelta) * MSecsPerDay + time;
}

void SetTotalMs(THDBExprValue& out, std::uint8_t type, std::int64_t total) {
  // FloorDiv keeps the milliseconds non-negative for negative totals: -1 gives the day before, at
  // MSecsPerDay - 1.
  const std::int64_t days = FloorDiv(total, MSecsPerDay);
  const std::int64_t ms = total - days * MSecsPerDay;
  const std::int64_t day = days + DateDelta;
  // Day numbers below 1, or beyond int32, cannot be stored and raise CannotConvertValue.
  if (day < 1 || day > std::numeric_limits<std::int32_t>::max())
    RaiseHDB(Errors::CannotConvertValue, BaseTypeWord(btLargeInt), BaseTypeWord(type));
  // A date keeps only the day and a time only the milliseconds; every other type gets both.
  if (type == btDate) out.SetDate(static_cast<std::int32_t>(day));
  else if (type == btTime) out.SetTime(static_cast<std::int32_t>(ms));
  else out.SetDateTime(static_cast<std::int32_t>(day), static_cast<std::int32_t>(ms));
}

void SetNumber(THDBExprValue& out, double v) {
  // Infinities and NaN become a NULL double, so overflow, LOG of a non-positive number and the
  // like give NULL rather than an error.
  if (!std::isfinite(v)) out.SetNull(btDouble);
  else out.SetDouble(v);
}

// acc + v by the addition rule: texts concatenate, numbers add, date-time values add
// their days and milliseconds; NULL on either side gives NULL, except that a text on
// the left stays as it is and a NULL text on the left takes the right-hand value.
void AddValue(THDBExprValue& acc, const THDBExprValue& v, THDBExprValue& scratch) {
  if (v.IsNull()) {
    // A NULL on the right turns a non-text accumulator into NULL of its own type but leaves a text
    // unchanged, e.g. 'a' + NULL stays 'a'.
    if (!IsTextType(acc.Type())) acc.SetNull(acc.Type());
    return;
  }
  if (acc.IsNull()) {
    // A NULL text accumulator takes the right-hand value whole; a NULL of any other type stays
    // NULL.
    if (IsTextType(acc.Type())) acc.Assign(v);
    return;
  }
  const std::uint8_t common = CommonType(acc.Type(), v.Type(), false);
  if (IsTextType(common)) {
    // The text is built in scratch's own string, since both operands are read while the result is
    // made.
    if (IsWideType(common)) {
      std::u16string& w = scratch.OwnedWide();
      w.clear();
      AppendWide(acc, w);
      AppendWide(v, w);
      acc.SetWideText(w);
    } else {
      std::string& s = scratch.OwnedText();
      s.clear();
      AppendText(acc, s);
      AppendText(v, s);
      acc.SetText(s);
    }
    return;
  }
  // A common type of 0 means the two types have none; it falls through to InvalidArgumentType.
  if (common != 0 && IsNumericBaseType(common)) {
    if (IsIntegral(acc.Type()) && IsIntegral(v.Type())) {
      // A sum past int64 goes on as a double, as a product does.
      std::int64_t sum;
      // e.g. INT64_MAX + 1 overflows and yields the double 9.223372036854775808e18.
      if (!__builtin_add_overflow(acc.AsInt64(), v.AsInt64(), &sum)) acc.SetInteger(sum);
      else SetNumber(acc, acc.AsDouble() + v.AsDouble());
    } else {
      SetNumber(acc, acc.AsDouble() + v.AsDouble());
    }
    return;
  }
  if (IsDateType(common)) {
    // Both sides are turned into total milliseconds and added; SetTotalMs raises if the day falls
    // outside its range.
    SetTotalMs(acc, common, TotalMs(acc) + TotalMs(v));
    return;
  }
  RaiseHDB(Errors::InvalidArgumentType, BaseTypeWord(v.Type()), "+");
}

void Negate(const THDBExprValue& v, THDBExprValue& out) {
  if (v.IsNull()) {
    out.SetNull(v.Type());
  } else if (IsIntegral(v.Type()) && v.AsInt64() != std::numeric_limits<std::int64_t>::min()) {
    out.SetInteger(-v.AsInt64());
  } else if (IsDateType(v.Type())) {
    // A negated date becomes a day before the epoch, which SetTotalMs rejects unless the day stays
    // at 1 or more.
    SetTotalMs(out, v.Type(), -TotalMs(v));
  } else {
    SetNumber(out, -NumberOf(v, "-"));
  }
}

template <class S>
void TrimText(S& s, bool left, bool right) {
  // Blanks and control characters.
  std::size_t b = 0, e = s.size();
  if (left)
    while (b < e && static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(s[b])) <= ' ')
      ++b;
  if (right)
    while (e > b &&
           static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(s[e - 1])) <= ' ')
      --e;
  // The end is cut first so the index b still counts from the start, e.g. "  ab\t" becomes "ab".
  s.erase(e);
  s.erase(0, b);
}

void MapCase(std::string& s, bool upper) {
  // Each byte is mapped alone through the ANSI case tables, so the length never changes.
  for (char& c : s)
    c = static_cast<char>(upper ? platform::AnsiUpperChar(static_cast<unsigned char>(c))
                                : platform::AnsiLowerChar(static_cast<unsigned char>(c)));
}

void MapCase(std::u16string& s, bool upper) {
  // Each UTF-16 unit is mapped alone.
  for (char16_t& c : s) c = upper ? platform::WideUpperChar(c) : platform::WideLowerChar(c);
}

template <class S>
void Substring(S& s, std::int64_t start, bool hasCount, std::int64_t count) {
  // Positions from 1; a start before 1 uses up part of the count (worked out in 128
  // bits: start and count may be anywhere in int64).
  if (start < 1) {
    if (hasCount) {
      // e.g. start -1 with count 4: rest = 4 - 2 = 2, so "abcdef" gives "ab".
      const __int128 rest = static_cast<__int128>(count) - (1 - static_cast<__int128>(start));
      count = rest <= 0 ? 0 : static_cast<std::int64_t>(rest);
    }
    start = 1;
  }
  // A start past the end, or no characters left to take, gives an empty text.
  if ((hasCount && count <= 0) || start > static_cast<std::int64_t>(s.size())) {
    s.clear();
    return;
  }
  const auto from = static_cast<std::size_t>(start - 1);
  // Without a count, the text runs to its end; a count past the end is cut by substr.
  s = s.substr(from, hasCount ? static_cast<std::size_t>(count) : S::npos);
}

bool LikeCharEqual(char16_t a, char16_t b, bool caseInsensitive) {
  if (a == b) return true;
  if (!caseInsensitive) return false;
  // Both the upper and the lower mappings are tried, so a pair that matches in either case counts
  // as equal.
  return platform::WideUpperChar(a) == platform::WideUpperChar(b) ||
         platform::WideLowerChar(a) == platform::WideLowerChar(b);
}

// "%" any run (none too), "_" one character, the escape character makes the next one
// literal.
bool LikeMatch(const std::u16string& s, const std::u16string& p, bool hasEscape, char16_t escape, bool ci) {
  // starP is the position of the last '%' met and starS the point in s where it began to match. On
  // a mismatch the '%' takes one more character and matching resumes after it. e.g. "abc" LIKE
  // "a%c": 'a' matches, '%' is recorded, 'c' fails on 'b', retry from 'c' matches, and the pattern
  // ends.
  std::size_t i = 0, j = 0, starP = std::u16string::npos, starS = 0;
  while (i < s.size()) {
    if (j < p.size()) {
      const char16_t c = p[j];
      // An escape character at the very end of the pattern has nothing to escape and is matched as
      // an ordinary character.
      if (hasEscape && c == escape && j + 1 < p.size()) {
        // An escaped character that does not match falls through to the backtracking below, like
        // any failed literal.
        if (LikeCharEqual(s[i], p[j + 1], ci)) {
          ++i;
          j += 2;
          continue;
        }
      } else if (c == u'%') {
        starP = j++;
        starS = i;
        continue;
      } else if (c == u'_') {
        ++i;
        ++j;
        continue;
      } else if (LikeCharEqual(s[i], c, ci)) {
        ++i;
        ++j;
        continue;
      }
    }
    // With no '%' to widen, a mismatch, or a pattern used up before the text, fails.
    if (starP == std::u16string::npos) return false;
    j = starP + 1;
    i = ++starS;
  }
  while (j < p.size() && p[j] == u'%') ++j;
  // Only '%' may be left over, since each can match nothing.
  return j == p.size();
}

bool IsCondition(const THDBExprNode& n) {
  // Comparisons and boolean nodes yield truth through Test; other kinds yield values.
  return n.Kind() == THDBExprNodeKind::Comparison || n.Kind() == THDBExprNodeKind::Boolean;
}

// The base64 alphabet; any other character gives -1 and is skipped by the decoder.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

double RoundBy(double v, std::uint16_t mode) {
  // frac is taken from floor, so -2.5 has f = -3 and frac 0.5, like 2.5 has f = 2.
  const double f = std::floor(v), frac = v - f;
  static constexpr std::uint16_t HalfEven = Keyword("HALFEVEN"), HalfPos = Keyword("HALFPOS"),
                                 HalfNeg = Keyword("HALFNEG"), HalfDown = Keyword("HALFDOWN"),
                                 RndNeg = Keyword("RNDNEG"), RndPos = Keyword("RNDPOS"), RndDown = Keyword("RNDDOWN"),
                                 RndUp = Keyword("RNDUP");
  // The RND modes ignore the fraction: toward -inf, toward +inf, toward zero, away from zero.
  if (mode == RndNeg) return std::floor(v);
  if (mode == RndPos) return std::ceil(v);
  if (mode == RndDown) return std::trunc(v);
  if (mode == RndUp) return v < 0 ? std::floor(v) : std::ceil(v);
  // Only an exact half consults the HALF modes; any other fraction goes to the nearest whole
  // number.
  if (frac != 0.5) return std::round(v);
  // HALFEVEN takes the even neighbor: 2.5 gives 2, 3.5 gives 4. HALFPOS goes up, HALFNEG down,
  // HALFDOWN toward zero (-2.5 gives -2).
  if (mode == HalfEven) return std::fmod(f, 2.0) == 0 ? f : f + 1;
  if (mode == HalfPos) return f + 1;
  if (mode == HalfNeg) return f;
  if (mode == HalfDown) return v < 0 ? f + 1 : f;
  return std::round(v);  // HALFUP and the default: half away from zero
}

}  // namespace

const char* OperatorText(std::uint8_t op) {
  switch (op) {
    case opEqual: return "=";
    case opNotEqual: return "<>";
    case opGreater: return ">";
    case opLess: return "<";
    case opGreaterOrEqual: return ">=";
    case opLessOrEqual: return "<=";
    case opNot: return "NOT";
    case opAnd: return "AND";
    case opOr: return "OR";
    case opLike: return "LIKE";
    case opNotLike: return "NOT LIKE";
    case opIsNull: return "IS NULL";
    case opIsNotNull: return "IS NOT NULL";
    case opAdd: return "+";
    case opSubtract: return "-";
    case opMultiply: return "*";
    case opDivide: return "/";
    case opConcat: return "||";
    case opUpper: return "UPPER";
    case opLower: return "LOWER";
    case opTrim: return "TRIM";
    case opLTrim: return "LTRIM";
    case opRTrim: return "RTRIM";
    case opSum: return "SUM";
    case opAvg: return "AVG";
    case opMin: return "MIN";
    case opMax: return "MAX";
    case opCount: return "COUNT";
    case opCountAll: return "COUNT(*)";
    // This word is what error messages show for operators the switch does not list.
    default: return "unknown";
  }
}

THDBTruth TruthOf(const THDBExprValue& v) {
  // NULL is Unknown, a number is true when nonzero, and a text is read through the engine's
  // logical conversion, whose result is a 16-bit value.
  if (v.IsNull()) return THDBTruth::Unknown;
  if (IsIntegral(v.Type())) return v.AsInt64() != 0 ? THDBTruth::True : THDBTruth::False;
  if (IsNumericBaseType(v.Type())) return v.AsDouble() != 0 ? THDBTruth::True : THDBTruth::False;
  if (v.IsText()) {
    std::string text;
    AppendText(v, text);
    THDBValueBuffer logical;
    ConvertValue(text.c_str(), btString, btLogical, logical);
    return le::Load<std::int16_t>(logical.Data(), 0) != 0 ? THDBTruth::True : THDBTruth::False;
  }
  // Any type that is none of these (dates, bytes, BLOBs) cannot stand as a condition and raises
  // InvalidArgumentType.
  RaiseHDB(Errors::InvalidArgumentType, BaseTypeWord(v.Type()), "condition");
}

// ---- THDBExprNode -------------------------------------------------------------------

THDBTruth THDBExprNode::Test() {
  // A detached node passes every record.
  if (Detached) return THDBTruth::True;
  return TruthOf(Evaluate());
}

void THDBExprNode::Prepare() {
  // Children are prepared before their parent, so a parent can rely on their prepared state.
  for (auto& c : Children) c->Prepare();
}

THDBExprNode& THDBExprNode::AddChild(std::unique_ptr<THDBExprNode> child) {
  assert(child);
  // Most nodes with children have two or more: room for two at the first.
  if (Children.empty()) Children.reserve(2);
  Children.push_back(std::move(child));
  // Returns the child now owned by this node, so a caller can keep building below it.
  return *Children.back();
}

// ---- Field --------------------------------------------------------------------------

bool THDBExprNodeField::IsNull() const {
  // A record buffer must be set before any field node is evaluated; the null bit is found by
  // FieldNo.
  if (!Record) RaiseHDB(Errors::CursorNilPointer);
  return NullBitmap::IsNull(Record, FieldNo);
}

const THDBExprValue& THDBExprNodeField::Evaluate() {
  if (IsNull()) {
    Value.SetNull(BaseType);
    return Value;
  }
  const std::uint8_t* slot = Record + DataOffset;
  const auto size = static_cast<std::size_t>(DataSize);
  switch (BaseType) {
    case btFixedChar:
    case btString: {
      const char* text = reinterpret_cast<const char*>(slot);
      // The text ends at the first zero byte or at DataSize, whichever comes first: a 4-byte slot
      // holding "ab", a zero and one more byte gives a view of length 2 into the record, while
      // "abcd" with no zero is copied.
      const std::size_t n = strnlen(text, size);
      // A slot without its terminator is read into the value's own storage.
      if (n < size) Value.SetTextView(BaseType, text, n);
      else Value.SetText(std::string_view(text, n), BaseType);
      break;
    }
    case btFixedWideChar:
    case btWideString: {
      // A wide slot holds DataSize / 2 units, read little-endian up to the first zero unit. The
      // same view-or-copy choice applies: a view only while a terminator lies inside the slot.
      const std::size_t units = size / 2;
      std::size_t n = 0;
      while (n < units && le::Load<std::uint16_t>(slot, 2 * n) != 0) ++n;
      if (n < units) {
        Value.SetWideView(BaseType, slot, n);
      } else {
        std::u16string& w = Value.OwnedWide();
        w.resize(n);
        for (std::size_t i = 0; i < n; ++i) w[i] = le::Load<std::uint16_t>(slot, 2 * i);
        Value.SetWideText(w, BaseType);
      }
      break;
    }
    case btMemo:
    case btWideMemo:
    case btBlob: {
      if (!Cursor) RaiseHDB(Errors::CursorNilPointer);
      // Memo and BLOB data are read again through the cursor into blob_ on every evaluation.
      Cursor->ReadBlobField(FieldNo, Record, blob_);
      if (BaseType == btMemo) {
        Value.SetText(std::string_view(reinterpret_cast<const char*>(blob_.data()), blob_.size()), btMemo);
      } else if (BaseType == btWideMemo) {
        std::u16string& w = Value.OwnedWide();
        // A wide memo holds two bytes per unit; an odd last byte is dropped.
        w.resize(blob_.size() / 2);
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = le::Load<std::uint16_t>(blob_.data(), 2 * i);
        Value.SetWideText(w, btWideMemo);
      } else {
        Value.SetBytes(btBlob, blob_.data(), blob_.size());
      }
      break;
    }
    case btBytes:
    case btVarBytes:
      // Byte fields keep their full DataSize, with no scan for a terminator.
      Value.SetBytes(BaseType, slot, size);
      break;
    default:
      // Every other type is a fixed-size value copied from the slot.
      Value.SetFixed(BaseType, slot, size);
  }
  return Value;
}

// ---- Comparison ---------------------------------------------------------------------

void THDBExprNodeComparison::Prepare() {
  THDBExprNode::Prepare();
  // The fast path is cleared on each Prepare, so preparing again after a change works it out
  // afresh.
  fast_ = false;
  field_ = nullptr;
  // Only a plain two-operand comparison with no quantifier can take the fast path.
  if (ChildCount() != 2 || Quantifier != 0) return;
  THDBExprNode& a = Child(0);
  THDBExprNode& b = Child(1);
  THDBExprNode* constant = nullptr;
  if (a.Kind() == THDBExprNodeKind::Field && b.Kind() == THDBExprNodeKind::Const) {
    field_ = static_cast<THDBExprNodeField*>(&a);
    fieldLeft_ = true;
    constant = &b;
  } else if (b.Kind() == THDBExprNodeKind::Field && a.Kind() == THDBExprNodeKind::Const) {
    field_ = static_cast<THDBExprNodeField*>(&b);
    fieldLeft_ = false;
    constant = &a;
  }
  // Fields of an outer cursor and NULL constants stay on the general path.
  if (!field_ || field_->OuterCursor || constant->Value.IsNull()) {
    field_ = nullptr;
    return;
  }
  const std::uint8_t ft = field_->BaseType, ct = constant->Value.Type();
  const std::uint8_t common = fieldLeft_ ? CommonType(ft, ct) : CommonType(ct, ft);
  // Two narrow fixed or string texts are compared straight from the slot against a view of the
  // constant.
  if ((ft == btFixedChar || ft == btString) && (ct == btFixedChar || ct == btString)) {
    // A view of the constant's text: the constant is a child of this node, and nothing
    // changes a constant once the tree is prepared.
    constant_.SetTextView(ct, static_cast<const char*>(constant->Value.Data()), constant->Value.Length());
    fast_ = true;
  } else if (common == ft && !IsTextType(ft) && !IsBlobBaseType(ft) && ft != btBytes && ft != btVarBytes) {
    // The constant in the field's type, once; a constant that does not convert keeps
    // the comparison on the general path, which reports the conversion per record.
    try {
      THDBValueBuffer converted;
      ConvertValue(constant->Value.Data(), ct, ft, converted);
      constant_.SetFixed(ft, converted.Data(), converted.Size());
      fast_ = true;
    } catch (const EHDBException&) {
      fast_ = false;
    }
  }
  // field_ stays set only while fast_ is true; Compare depends on this.
  if (!fast_) field_ = nullptr;
}

THDBCompareOutcome THDBExprNodeComparison::Compare() {
  if (fast_) {
    // The fast path reads the record slot directly and never calls the field's Evaluate.
    if (field_->IsNull()) return fieldLeft_ ? THDBCompareOutcome::LeftNull : THDBCompareOutcome::RightNull;
    const std::uint8_t* slot = field_->Record + field_->DataOffset;
    int r;
    if (field_->BaseType == btFixedChar || field_->BaseType == btString) {
      const char* text = reinterpret_cast<const char*>(slot);
      const std::size_t n = strnlen(text, static_cast<std::size_t>(field_->DataSize));
      const char* c = static_cast<const char*>(constant_.Data());
      std::int32_t partial = -1;
      if (PartialCompare)
        partial = static_cast<std::int32_t>((PartialSide == 1) == fieldLeft_ ? constant_.Length() : n);
      r = fieldLeft_ ? CompareNarrowTexts(text, n, c, constant_.Length(), CaseInsensitive, partial)
                     : CompareNarrowTexts(c, constant_.Length(), text, n, CaseInsensitive, partial);
    } else {
      // The constant was already converted to the field's type, so a same-type comparison of two
      // raw slots is enough.
      r = fieldLeft_ ? CompareSameType(slot, constant_.Data(), field_->BaseType, -1, CaseInsensitive)
                     : CompareSameType(constant_.Data(), slot, field_->BaseType, -1, CaseInsensitive);
    }
    return r < 0 ? THDBCompareOutcome::Less : (r > 0 ? THDBCompareOutcome::Greater : THDBCompareOutcome::Equal);
  }
  // The general path evaluates both children on every call.
  const THDBExprValue& a = Child(0).Evaluate();
  const THDBExprValue& b = Child(1).Evaluate();
  std::int32_t partial = -1;
  if (PartialCompare) {
    const THDBExprValue& cut = PartialSide == 1 ? b : a;
    // A prefix length is taken only when the cut side is a non-NULL text; otherwise the whole
    // value is compared.
    if (cut.IsText() && !cut.IsNull()) partial = static_cast<std::int32_t>(cut.Length());
  }
  return CompareExprValues(a, b, CaseInsensitive, partial);
}

THDBTruth THDBExprNodeComparison::Test() {
  if (Detached) return THDBTruth::True;
  assert(Quantifier == 0 && ChildCount() == 2);
  // A comparison is never Unknown: NULLs are settled by OutcomeSatisfies, so the result is only
  // True or False.
  return OutcomeSatisfies(Operator, Compare(), NullAwareCompare) ? THDBTruth::True : THDBTruth::False;
}

const THDBExprValue& THDBExprNodeComparison::Evaluate() {
  // The value of a comparison is a logical, never NULL.
  Value.SetLogical(Test() == THDBTruth::True);
  return Value;
}

// ---- Boolean ------------------------------------------------------------------------

THDBTruth THDBExprNodeBoolean::Test() {
  if (Detached) return THDBTruth::True;
  auto negate = [](THDBTruth t) {
    // NOT leaves Unknown as it is; True and False swap.
    return t == THDBTruth::Unknown ? t : (t == THDBTruth::True ? THDBTruth::False : THDBTruth::True);
  };
  switch (Operator) {
    case opNot:
      return negate(Child(0).Test());
    case opAnd: {
      // AND stops at the first False without testing later children; an Unknown holds unless a
      // False follows, e.g. True, Unknown gives Unknown and True, Unknown, False gives False.
      THDBTruth result = THDBTruth::True;
      for (auto& c : Children) {
        const THDBTruth t = c->Test();
        if (t == THDBTruth::False) return THDBTruth::False;
        if (t == THDBTruth::Unknown) result = THDBTruth::Unknown;
      }
      return result;
    }
    case opOr: {
      // OR mirrors AND: the first True ends it; otherwise an Unknown makes the result Unknown.
      THDBTruth result = THDBTruth::False;
      for (auto& c : Children) {
        const THDBTruth t = c->Test();
        if (t == THDBTruth::True) return THDBTruth::True;
        if (t == THDBTruth::Unknown) result = THDBTruth::Unknown;
      }
      return result;
    }
    case opIn:
      return TestIn();
    case opNotIn:
      return negate(TestIn());
    case opBetween:
      return TestBetween();
    case opNotBetween:
      return negate(TestBetween());
    case opLike:
      return TestLike();
    case opNotLike:
      return negate(TestLike());
    case opIsNull:
    case opIsNotNull: {
      THDBExprNode& c = Child(0);
      // A condition counts as NULL when its truth is Unknown; any other child counts as NULL by
      // its value.
      const bool isNull = IsCondition(c) ? c.Test() == THDBTruth::Unknown : c.Evaluate().IsNull();
      return isNull == (Operator == opIsNull) ? THDBTruth::True : THDBTruth::False;
    }
    default:
      RaiseHDB(Errors::UnknownOperator, OperatorText(Operator));
  }
}

const THDBExprValue& THDBExprNodeBoolean::Evaluate() {
  const THDBTruth t = Test();
  // Unknown becomes a NULL logical, so a condition used as a value keeps its NULL.
  if (t == THDBTruth::Unknown) Value.SetNull(btLogical);
  else Value.SetLogical(t == THDBTruth::True);
  return Value;
}

THDBTruth THDBExprNodeBoolean::TestIn() {
  const THDBExprValue& v = Child(0).Evaluate();
  // A NULL left side is Unknown; NULL list items are skipped, so a list with no match gives False
  // even when it holds NULLs.
  if (v.IsNull()) return THDBTruth::Unknown;
  for (std::size_t i = 1; i < ChildCount(); ++i) {
    const THDBExprValue& e = Child(i).Evaluate();
    // List items are always compared without regard to case, whatever the node's CaseInsensitive
    // is.
    if (!e.IsNull() && CompareExprValues(v, e, true, -1) == THDBCompareOutcome::Equal) return THDBTruth::True;
  }
  return THDBTruth::False;
}

THDBTruth THDBExprNodeBoolean::TestBetween() {
  const THDBExprValue& v = Child(0).Evaluate();
  const THDBExprValue& low = Child(1).Evaluate();
  const THDBExprValue& high = Child(2).Evaluate();
  if (v.IsNull() || low.IsNull() || high.IsNull()) return THDBTruth::Unknown;
  // Both ends are inclusive and compared without regard to case, e.g. 5 BETWEEN 5 AND 7 is True.
  const bool inside = CompareExprValues(low, v, true, -1) != THDBCompareOutcome::Greater &&
                      CompareExprValues(v, high, true, -1) != THDBCompareOutcome::Greater;
  return inside ? THDBTruth::True : THDBTruth::False;
}

THDBTruth THDBExprNodeBoolean::TestLike() {
  const THDBExprValue& pattern = Child(1).Evaluate();
  // The pattern is checked first; a NULL pattern gives Unknown before the value is looked at.
  if (pattern.IsNull()) return THDBTruth::Unknown;
  const THDBExprValue& v = Child(0).Evaluate();
  // The value may be a text or an untyped NULL (type 0); anything else, or a pattern that is not a
  // text, raises NonStringArgument.
  if (!IsTextType(pattern.Type()) || !(IsTextType(v.Type()) || (v.IsNull() && v.Type() == 0)))
    RaiseHDB(Errors::NonStringArgument, OperatorText(opLike));
  text_.clear();
  pattern_.clear();
  // A NULL value is matched as an empty text.
  if (!v.IsNull()) AppendWide(v, text_);
  AppendWide(pattern, pattern_);
  const bool hasEscape = !EscapeChar.empty();
  // Only the first character of EscapeChar is used, widened through the ANSI table.
  const char16_t escape = hasEscape ? platform::AnsiToUnicode(static_cast<unsigned char>(EscapeChar[0])) : u'\0';
  return LikeMatch(text_, pattern_, hasEscape, escape, CaseInsensitive) ? THDBTruth::True : THDBTruth::False;
}

// ---- Arithmetic ---------------------------------------------------------------------

std::uint8_t THDBExprNodeArithmetic::ResultType() const {
  switch (Operator) {
    case opAdd: {
      // The type of a sum folds CommonType over all operands; an operand of unknown type (0) makes
      // the whole result 0.
      std::uint8_t t = Child(0).ResultType();
      for (std::size_t i = 1; i < ChildCount() && t != 0; ++i) {
        const std::uint8_t u = Child(i).ResultType();
        t = u == 0 ? 0 : CommonType(t, u, false);
      }
      return t;
    }
    case opSubtract:
      // Subtract has the type of its first operand, which it negates.
      return Child(0).ResultType();
    case opSign:
      return btInteger;
    default:
      return btDouble;
  }
}

const THDBExprValue& THDBExprNodeArithmetic::Evaluate() {
  switch (Operator) {
    case opAdd:
      // The first operand is taken as it is and the rest are added to it in order by AddValue.
      Value.Assign(Child(0).Evaluate());
      for (std::size_t i = 1; i < ChildCount(); ++i) AddValue(Value, Child(i).Evaluate(), scratch_);
      return Value;
    case opSubtract:
      // Subtract evaluates only its first child and negates it.
      Negate(Child(0).Evaluate(), Value);
      return Value;
    case opMultiply:
    case opDivide: {
      const THDBExprValue& a = Child(0).Evaluate();
      const THDBExprValue& b = Child(1).Evaluate();
      const char* op = OperatorText(Operator);
      // NULL on either side gives a NULL double.
      if (a.IsNull() || b.IsNull()) {
        Value.SetNull(btDouble);
        return Value;
      }
      // An integer product is kept only if it fits int64; on overflow it is computed again as a
      // double.
      if (Operator == opMultiply && IsIntegral(a.Type()) && IsIntegral(b.Type())) {
        std::int64_t product;
        if (!__builtin_mul_overflow(a.AsInt64(), b.AsInt64(), &product)) {
          Value.SetInteger(product);
          return Value;
        }
      }
      const double x = NumberOf(a, op), y = NumberOf(b, op);
      // A zero divisor raises even for 0 / 0. Division always gives a double: 7 / 2 is 3.5.
      if (Operator == opDivide && y == 0) RaiseHDB(Errors::DivisionByZero);
      SetNumber(Value, Operator == opMultiply ? x * y : x / y);
      return Value;
    }
    case opRand: {
      if (ChildCount() == 0) {
        // With no argument, a double in 2^30 steps taken from RandomBelow(2^30) divided by 2^30.
        Value.SetDouble(platform::RandomBelow(1u << 30) / static_cast<double>(1u << 30));
        return Value;
      }
      const THDBExprValue& n = Child(0).Evaluate();
      if (n.IsNull()) {
        Value.SetNull(btInteger);
        return Value;
      }
      const double bound = NumberOf(n, "RAND");
      // The bound is truncated to unsigned, e.g. 5.9 becomes 5; a bound below 1 or above the
      // 32-bit range gives 0.
      Value.SetInteger(bound >= 1 && bound <= 4294967295.0 ? platform::RandomBelow(static_cast<std::uint32_t>(bound)) : 0);
      return Value;
    }
    default:
      break;
  }
  // The numeric functions: NULL in, NULL out; results outside the numbers are NULL.
  const THDBExprValue& a = Child(0).Evaluate();
  // Every function from here takes NULL in to a NULL double out.
  if (a.IsNull()) {
    Value.SetNull(btDouble);
    return Value;
  }
  if (Operator == opAbs && IsIntegral(a.Type())) {
    const std::int64_t v = a.AsInt64();
    // The negation is done in unsigned arithmetic so int64 overflow is not undefined.
    Value.SetInteger(v < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)) : v);
    return Value;
  }
  const double x = NumberOf(a, "function");
  switch (Operator) {
    case opAbs: SetNumber(Value, std::fabs(x)); break;
    case opAcos: SetNumber(Value, std::acos(x)); break;
    case opAsin: SetNumber(Value, std::asin(x)); break;
    case opAtan: SetNumber(Value, std::atan(x)); break;
    case opCos: SetNumber(Value, std::cos(x)); break;
    case opExp: SetNumber(Value, std::exp(x)); break;
    // LOG of a non-positive number and SQRT of a negative become NaN, which SetNumber turns into
    // NULL.
    case opLog: SetNumber(Value, x > 0 ? std::log(x) : std::nan("")); break;
    case opSin: SetNumber(Value, std::sin(x)); break;
    case opSqr: SetNumber(Value, x * x); break;
    case opSqrt: SetNumber(Value, x >= 0 ? std::sqrt(x) : std::nan("")); break;
    case opSign: Value.SetInteger(x > 0 ? 1 : (x < 0 ? -1 : 0)); break;
    case opCeil:
    case opFloor: {
      const double r = Operator == opCeil ? std::ceil(x) : std::floor(x);
      // Results within about ±9.2e18 become integers; larger ones stay doubles, since int64 cannot
      // hold them.
      if (std::fabs(r) < 9.2e18) Value.SetInteger(static_cast<std::int64_t>(r));
      else SetNumber(Value, r);
      break;
    }
    case opPower: {
      const THDBExprValue& b = Child(1).Evaluate();
      // A NULL exponent gives NULL.
      if (b.IsNull()) Value.SetNull(btDouble);
      else SetNumber(Value, std::pow(x, NumberOf(b, "POWER")));
      break;
    }
    case opRound: {
      std::int64_t digits = 0;
      if (ChildCount() > 1) {
        const THDBExprValue& d = Child(1).Evaluate();
        if (d.IsNull()) {
          Value.SetNull(btDouble);
          break;
        }
        // Beyond 400 places either way a double has nothing left to round.
        digits = std::clamp<std::int64_t>(WholeNumberOf(d, "ROUND"), -400, 400);
      }
      // With no places, the result is an integer when it fits, like CEIL and FLOOR.
      if (digits == 0) {
        const double r = RoundBy(x, Mode);
        if (std::fabs(r) < 9.2e18) Value.SetInteger(static_cast<std::int64_t>(r));
        else SetNumber(Value, r);
      } else if (digits > 0) {
        // Scaled up past the doubles, the value has fewer places than asked: it stays.
        const double scale = std::pow(10.0, static_cast<double>(digits));
        const double scaled = x * scale;
        // e.g. ROUND(1.25, 1): 12.5 is an exact half, so HALFEVEN gives 12, that is 1.2, and the
        // default gives 13, that is 1.3.
        SetNumber(Value, std::isfinite(scaled) ? RoundBy(scaled, Mode) / scale : x);
      } else {
        // Rounding to tens, hundreds, ...: divide first so a large scale cannot overflow.
        const double scale = std::pow(10.0, static_cast<double>(-digits));
        // e.g. ROUND(1250, -2): 12.5 rounds to 13 by default and gives 1300. A scale past the
        // doubles gives zero for any finite x.
        SetNumber(Value, std::isfinite(scale) ? RoundBy(x / scale, Mode) * scale : RoundBy(0.0 * x, Mode));
      }
      break;
    }
    default:
      RaiseHDB(Errors::UnknownOperator, OperatorText(Operator));
  }
  return Value;
}

// ---- String functions ---------------------------------------------------------------

std::uint8_t THDBExprNodeStringFunction::ResultType() const {
  switch (Operator) {
    case opLength:
    case opPos:
      return btInteger;
    default: {
      // Text functions give a wide string only when their first operand is wide.
      const std::uint8_t t = ChildCount() ? Child(0).ResultType() : 0;
      return IsWideType(t) ? btWideString : btString;
    }
  }
}

const THDBExprValue& THDBExprNodeStringFunction::Evaluate() {
  switch (Operator) {
    case opConcat: {
      // The first operand as a text; the others are added to it.
      const THDBExprValue& first = Child(0).Evaluate();
      // A NULL first operand gives a NULL text; AddValue then lets the next value replace it. e.g.
      // NULL || 'x' gives 'x', and 'a' || NULL || 'b' gives 'ab', since a NULL on the right leaves
      // a text unchanged.
      if (first.IsNull()) {
        Value.SetNull(IsWideType(first.Type()) ? btWideString : btString);
      } else if (first.IsText()) {
        Value.Assign(first);
      } else {
        std::string& s = scratch_.OwnedText();
        s.clear();
        AppendText(first, s);
        Value.SetText(s);
      }
      for (std::size_t i = 1; i < ChildCount(); ++i) AddValue(Value, Child(i).Evaluate(), scratch_);
      return Value;
    }
    case opLength: {
      const THDBExprValue& a = Child(0).Evaluate();
      if (a.IsNull()) {
        // LENGTH of NULL is 0, not NULL.
        Value.SetInteger(0);
      } else if (a.IsText()) {
        // A wide text counts UTF-16 units; a value that is not a text counts the bytes of its text
        // form.
        Value.SetInteger(static_cast<std::int64_t>(a.Length()));
      } else {
        std::string& s = scratch_.OwnedText();
        s.clear();
        AppendText(a, s);
        Value.SetInteger(static_cast<std::int64_t>(s.size()));
      }
      return Value;
    }
    case opPos: {
      const THDBExprValue& needle = Child(0).Evaluate();
      const THDBExprValue& hay = Child(1).Evaluate();
      // A NULL on either side gives a NULL integer.
      if (needle.IsNull() || hay.IsNull()) {
        Value.SetNull(btInteger);
        return Value;
      }
      std::u16string n, h;
      AppendWide(needle, n);
      AppendWide(hay, h);
      const std::size_t at = h.find(n);
      // The position counts from 1, and 0 means not found; the search is case-sensitive and an
      // empty needle gives 1.
      Value.SetInteger(at == std::u16string::npos ? 0 : static_cast<std::int64_t>(at) + 1);
      return Value;
    }
    default:
      break;
  }
  const THDBExprValue& a = Child(0).Evaluate();
  if (a.IsNull()) {
    // NULL in gives NULL of the matching text width.
    Value.SetNull(IsWideType(a.Type()) ? btWideString : btString);
    return Value;
  }
  std::int64_t start = 1, count = 0;
  bool hasCount = false;
  if (Operator == opSubstring) {
    const THDBExprValue& s = Child(1).Evaluate();
    // A NULL start or count gives a NULL string.
    if (s.IsNull()) {
      Value.SetNull(btString);
      return Value;
    }
    start = WholeNumberOf(s, "SUBSTRING");
    if (ChildCount() > 2) {
      const THDBExprValue& c = Child(2).Evaluate();
      if (c.IsNull()) {
        Value.SetNull(btString);
        return Value;
      }
      hasCount = true;
      count = WholeNumberOf(c, "SUBSTRING");
    }
  }
  // The same operation serves both the narrow and the wide text.
  auto apply = [&](auto& s) {
    switch (Operator) {
      case opUpper: MapCase(s, true); break;
      case opLower: MapCase(s, false); break;
      case opTrim: TrimText(s, true, true); break;
      case opLTrim: TrimText(s, true, false); break;
      case opRTrim: TrimText(s, false, true); break;
      case opSubstring: Substring(s, start, hasCount, count); break;
      default: RaiseHDB(Errors::UnknownOperator, OperatorText(Operator));
    }
  };
  // Wide texts are worked on wide; every other value goes through its single-byte text form, so
  // UPPER(123) gives '123'.
  if (a.IsWideText()) {
    std::u16string& w = scratch_.OwnedWide();
    w.clear();
    AppendWide(a, w);
    apply(w);
    Value.SetWideText(w);
  } else {
    std::string& s = scratch_.OwnedText();
    s.clear();
    AppendText(a, s);
    apply(s);
    Value.SetText(s);
  }
  return Value;
}

// ---- Date functions -----------------------------------------------------------------

std::uint8_t THDBExprNodeDateFunction::ResultType() const {
  switch (Operator) {
    case opCurrentDate: return btDate;
    case opCurrentTime: return btTime;
    case opToString: return btString;
    case opExtract: return btInteger;
    default: return btDateTime;
  }
}

const THDBExprValue& THDBExprNodeDateFunction::Evaluate() {
  switch (Operator) {
    case opCurrentTimestamp:
    case opCurrentDate:
    case opCurrentTime: {
      // The local clock is read on every evaluation, so each record sees the time it was tested.
      const platform::LocalDateTime now = platform::NowLocal();
      const std::int32_t day = EncodeDayNumber(now.Year, now.Month, now.Day);
      const std::int32_t ms = EncodeTimeMs(now.Hour, now.Minute, now.Second, now.Millisecond);
      if (Operator == opCurrentDate) Value.SetDate(day);
      else if (Operator == opCurrentTime) Value.SetTime(ms);
      else Value.SetDateTime(day, ms);
      return Value;
    }
    default:
      break;
  }
  const THDBExprValue& v = Child(0).Evaluate();
  const THDBExprValue* format = nullptr;
  if (ChildCount() > 1) format = &Child(1).Evaluate();
  // A NULL value or a NULL format gives NULL of the function's result type.
  if (v.IsNull() || (format && format->IsNull())) {
    Value.SetNull(ResultType());
    return Value;
  }
  std::string formatText;
  if (format) AppendText(*format, formatText);
  switch (Operator) {
    case opToDate: {
      if (format && v.IsText()) {
        std::string text;
        AppendText(v, text);
        THDBTimeStamp stamp;
        // With a format, a text is parsed by that format, and text that does not fit raises
        // InvalidDateTimeText.
        if (!ParseDateTimeBy(formatText, text, stamp)) RaiseHDB(Errors::InvalidDateTimeText, text);
        Value.SetDateTime(stamp.Date, stamp.Time);
      } else {
        // Without a format, or for a value that is not a text, the value goes through the
        // total-milliseconds conversion, so the day range is checked again.
        SetTotalMs(Value, btDateTime, TotalMs(v));
      }
      return Value;
    }
    case opToString: {
      std::string& s = Value.OwnedText();
      s.clear();
      if (format && IsDateType(v.Type())) {
        const std::int64_t total = TotalMs(v);
        const std::int64_t days = FloorDiv(total, MSecsPerDay);
        // The day and milliseconds are split as in SetTotalMs before formatting.
        s = FormatDateTimeBy(formatText,
                             {static_cast<std::int32_t>(days + DateDelta), static_cast<std::int32_t>(total - days * MSecsPerDay)});
      } else if (format && IsNumericBaseType(v.Type())) {
        // The digits after the format's decimal point give the decimals.
        const std::size_t dot = formatText.find('.');
        // Only the count of characters after the first '.' is used: "0.00" gives 2 places, so
        // 3.14159 becomes "3.14".
        const int decimals = dot == std::string::npos ? 0 : static_cast<int>(formatText.size() - dot - 1);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v.AsDouble());
        s = buf;
      } else {
        AppendText(v, s);
      }
      // The text was built in the value's own string; this fixes the value as a string of that
      // length.
      Value.SetOwnedLength(btString, s.size());
      return Value;
    }
    case opExtract: {
      const std::int64_t total = TotalMs(v);
      const std::int64_t days = FloorDiv(total, MSecsPerDay);
      const std::int64_t ms = total - days * MSecsPerDay;
      int year, month, day;
      DecodeDayNumber(static_cast<std::int32_t>(days + DateDelta), year, month, day);
      static constexpr std::uint16_t Year = Keyword("YEAR"), Month = Keyword("MONTH"), Day = Keyword("DAY"),
                                     Hour = Keyword("HOUR"), Minute = Keyword("MINUTE");
      std::int64_t part;
      // e.g. 45296789 ms is 12:34:56.789, giving HOUR 12, MINUTE 34, and 56 for any other Part.
      if (Part == Year) part = year;
      else if (Part == Month) part = month;
      else if (Part == Day) part = day;
      else if (Part == Hour) part = ms / 3600000;
      else if (Part == Minute) part = ms / 60000 % 60;
      else part = ms / 1000 % 60;
      Value.SetInteger(part);
      return Value;
    }
    default:
      RaiseHDB(Errors::UnknownOperator, OperatorText(Operator));
  }
}

// ---- CAST, CASE, MIMETOBIN ----------------------------------------------------------

const THDBExprValue& THDBExprNodeCast::Evaluate() {
  const THDBExprValue& v = Child(0).Evaluate();
  if (v.IsNull()) {
    Value.SetNull(TargetBase);
    return Value;
  }
  if (IsWideType(TargetBase)) {
    std::u16string& w = Value.OwnedWide();
    w.clear();
    AppendWide(v, w);
    // A wide or narrow target keeps at most TargetSize characters when TargetSize is positive; 0
    // or less means no limit.
    if (TargetSize > 0 && w.size() > static_cast<std::size_t>(TargetSize)) w.resize(static_cast<std::size_t>(TargetSize));
    Value.SetWideText(w, TargetBase);
  } else if (IsNarrowType(TargetBase)) {
    std::string& s = Value.OwnedText();
    s.clear();
    AppendText(v, s);
    if (TargetSize > 0 && s.size() > static_cast<std::size_t>(TargetSize)) s.resize(static_cast<std::size_t>(TargetSize));
    Value.SetOwnedLength(TargetBase, s.size());
  } else if (TargetBase == btBlob) {
    // A BLOB target takes the bytes of the value's text form.
    std::string s;
    AppendText(v, s);
    Value.SetBytes(btBlob, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  } else if (v.IsWideText()) {
    std::string s;
    AppendText(v, s);
    // A wide source is narrowed first, because the conversion is given a single-byte string.
    ConvertValue(s.c_str(), btString, TargetBase, converted_);
    Value.SetMemoryForm(TargetBase, converted_.Data(), converted_.Size());
  } else {
    // The converted bytes are kept in converted_, so the value stays valid until the next
    // evaluation.
    ConvertValue(v.Data(), v.Type(), TargetBase, converted_);
    Value.SetMemoryForm(TargetBase, converted_.Data(), converted_.Size());
  }
  return Value;
}

const THDBExprValue& THDBExprNodeCase::Evaluate() {
  // Children are laid out as the optional operand, then WHEN/THEN pairs, then the optional ELSE.
  std::size_t i = 0;
  const THDBExprValue* operand = nullptr;
  if (HasOperand) {
    operand = &Child(0).Evaluate();
    i = 1;
  }
  const std::size_t pairsEnd = ChildCount() - (HasElse ? 1 : 0);
  // e.g. six children with operand and ELSE: pairs at 1-2 and 3-4, pairsEnd 5, ELSE at 5.
  for (; i + 1 < pairsEnd; i += 2) {
    // A NULL operand never matches; in the searched form only True counts, so an Unknown WHEN is
    // passed over.
    const bool hit = HasOperand ? !operand->IsNull() && CompareExprValues(*operand, Child(i).Evaluate(), CaseInsensitive,
                                                                          -1) == THDBCompareOutcome::Equal
                                : Child(i).Test() == THDBTruth::True;
    if (hit) {
      Value.Assign(Child(i + 1).Evaluate());
      return Value;
    }
  }
  if (HasElse) Value.Assign(Child(ChildCount() - 1).Evaluate());
  else Value.SetNull(0);
  return Value;
}

const THDBExprValue& THDBExprNodeBlob::Evaluate() {
  const THDBExprValue& v = Child(0).Evaluate();
  if (v.IsNull()) {
    Value.SetNull(btBlob);
    return Value;
  }
  std::string text;
  AppendText(v, text);
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    // Decoding stops at the first '=' padding.
    if (c == '=') break;
    const int d = Base64Digit(c);
    if (d < 0) continue;  // line breaks and blanks of MIME text
    bits = (bits << 6) | static_cast<std::uint32_t>(d);
    count += 6;
    // Each base64 digit adds 6 bits; a byte is emitted once 8 have built up. Four digits give
    // three bytes, and two digits before '=' give one byte with 4 bits dropped.
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
      // Only the bits not yet emitted are kept.
      bits &= (1u << count) - 1;
    }
  }
  Value.SetBytes(btBlob, bytes.data(), bytes.size());
  return Value;
}

}  // namespace hdb

namespace hdb {

// ---- Copies -------------------------------------------------------------------------

std::unique_ptr<THDBExprNode> THDBExprNode::CloneInto(std::unique_ptr<THDBExprNode> copy) const {
  // Only these shared fields and the children are copied; prepared state such as a comparison's
  // fast path is not, so a clone is prepared on its own.
  copy->Operator = Operator;
  copy->Value.Assign(Value);
  copy->CaseInsensitive = CaseInsensitive;
  copy->PartialCompare = PartialCompare;
  for (const auto& c : Children) copy->AddChild(c->Clone());
  return copy;
}

std::unique_ptr<THDBExprNode> THDBExprNodeConst::Clone() const {
  return CloneInto(std::make_unique<THDBExprNodeConst>());
}

std::unique_ptr<THDBExprNode> THDBExprNodeField::Clone() const {
  // Record is not copied; the copy needs a record buffer before it is evaluated.
  auto copy = std::make_unique<THDBExprNodeField>();
  copy->Cursor = Cursor;
  copy->TableQualifier = TableQualifier;
  copy->FieldName = FieldName;
  copy->Alias = Alias;
  copy->FieldNo = FieldNo;
  copy->DataOffset = DataOffset;
  copy->DeclaredType = DeclaredType;
  copy->BaseType = BaseType;
  copy->DataSize = DataSize;
  copy->OuterCursor = OuterCursor;
  return CloneInto(std::move(copy));
}

std::unique_ptr<THDBExprNode> THDBExprNodeComparison::Clone() const {
  // The copy's own fields are set here; CloneInto then adds the shared ones and the children.
  auto copy = std::make_unique<THDBExprNodeComparison>(Operator);
  copy->NullAwareCompare = NullAwareCompare;
  copy->Quantifier = Quantifier;
  copy->PartialSide = PartialSide;
  return CloneInto(std::move(copy));
}

std::unique_ptr<THDBExprNode> THDBExprNodeBoolean::Clone() const {
  auto copy = std::make_unique<THDBExprNodeBoolean>(Operator);
  copy->EscapeChar = EscapeChar;
  return CloneInto(std::move(copy));
}

std::unique_ptr<THDBExprNode> THDBExprNodeArithmetic::Clone() const {
  auto copy = std::make_unique<THDBExprNodeArithmetic>(Operator);
  copy->Mode = Mode;
  return CloneInto(std::move(copy));
}

std::unique_ptr<THDBExprNode> THDBExprNodeStringFunction::Clone() const {
  return CloneInto(std::make_unique<THDBExprNodeStringFunction>(Operator));
}

std::unique_ptr<THDBExprNode> THDBExprNodeDateFunction::Clone() const {
  auto copy = std::make_unique<THDBExprNodeDateFunction>(Operator);
  copy->Part = Part;
  return CloneInto(std::move(copy));
}

std::unique_ptr<THDBExprNode> THDBExprNodeCast::Clone() const {
  auto copy = std::make_unique<THDBExprNodeCast>();
  copy->TargetDeclared = TargetDeclared;
  copy->TargetBase = TargetBase;
  copy->TargetSize = TargetSize;
  return CloneInto(std::move(copy));
}

std::unique_ptr<THDBExprNode> THDBExprNodeCase::Clone() const {
  auto copy = std::make_unique<THDBExprNodeCase>();
  copy->HasOperand = HasOperand;
  copy->HasElse = HasElse;
  return CloneInto(std::move(copy));
}

std::unique_ptr<THDBExprNode> THDBExprNodeBlob::Clone() const {
  return CloneInto(std::make_unique<THDBExprNodeBlob>());
}

}  // namespace hdb
