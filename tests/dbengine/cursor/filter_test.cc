// The filter language: the lexer's tokens and messages, and filter texts parsed over
// the service table and evaluated on a fixed set of rows (which rows pass), the texts
// that must fail with their exact messages, and field defaults given as expressions.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "dbengine/cursor/default_expression.h"
#include "dbengine/cursor/expression.h"
#include "dbengine/cursor/lexer.h"
#include "dbengine/platform/local_clock.h"
#include "dbengine/tables/field_manager.h"
#include "service_table_support.h"

namespace hdb {
namespace {

using test::Day;
using test::NativeErrorOf;
using test::Row;
using test::ServiceTable;

// ---- Lexer --------------------------------------------------------------------------

struct Tok {
  // Owned copy of one token: its kind, its text and its 1-based line and column. Copying the text
  // into a std::string keeps the expected-token comparisons independent of the lexer that produced
  // it.
  std::uint8_t Kind;
  std::string Text;
  int Line, Column;
};

// Tokenizes the whole text, with optional parameters, and returns copies of the tokens of one
// command (the first by default). The lexer is destroyed on return, so only the copies leave this
// function.
std::vector<Tok> Lex(const std::string& text, const THDBSQLParams* params = nullptr, int command = 0) {
  THDBLexer lexer(text, params);
  lexer.Tokenize();
  std::vector<Tok> out;
  for (const TToken& t : lexer.Command(command).Tokens) out.push_back({t.Kind, std::string(t.Text), t.Line, t.Column});
  return out;
}

// Compares every token's kind, text, line and column in order. The trace names the text and the
// token index, so a failure points at the exact token.
void ExpectTokens(const std::string& text, const std::vector<Tok>& expected) {
  SCOPED_TRACE(text);
  const std::vector<Tok> got = Lex(text);
  // ASSERT stops here on a count mismatch, so the loop below never indexes past the end of either
  // vector.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("token " + std::to_string(i));
    EXPECT_EQ(got[i].Kind, expected[i].Kind);
    EXPECT_EQ(got[i].Text, expected[i].Text);
    EXPECT_EQ(got[i].Line, expected[i].Line);
    EXPECT_EQ(got[i].Column, expected[i].Column);
  }
}

TEST(Lexer, TokenKindsQuotesAndPositions) {
  // Operators such as "=" come back as identifiers. A doubled single quote inside a string yields
  // one quote. A string's column is that of its opening quote, so 'A''B' starts at column 4.
  ExpectTokens("FG='A''B'", {{tkIdentifier, "FG", 1, 1}, {tkIdentifier, "=", 1, 3}, {tkString, "A'B", 1, 4}});
  // Double quotes also make strings. Square brackets and backquotes make bracketed names. "]]"
  // inside brackets is one "]", and a backslash inside backquotes takes the next character. The
  // columns add up: the string spans 1 to 6, the space is 7, "[" is 8, the bracketed name ends at
  // 17, and the backquote is 19.
  ExpectTokens("\"x\"\"y\" [sel]]ect] `a\\`b`",
               {{tkString, "x\"y", 1, 1}, {tkBracketed, "sel]ect", 1, 8}, {tkBracketed, "a`b", 1, 19}});
  // Doubled quotes first, last and side by side; an empty quote; escapes in a row.
  ExpectTokens("'''a''''b''' '' `\\\\x\\`` z", {{tkString, "'a''b'", 1, 1},
                                                {tkString, "", 1, 14},
                                                {tkBracketed, "\\x`", 1, 17},
                                                {tkIdentifier, "z", 1, 25}});
  // Two-character operators (<=, <>, >=, ||) are read as single tokens. A lone "|" stays a token
  // of its own, and each operator takes as many columns as it has characters.
  ExpectTokens("a<=b<>c>=d||e|f", {{tkIdentifier, "a", 1, 1},
                                   {tkIdentifier, "<=", 1, 2},
                                   {tkIdentifier, "b", 1, 4},
                                   {tkIdentifier, "<>", 1, 5},
                                   {tkIdentifier, "c", 1, 7},
                                   {tkIdentifier, ">=", 1, 8},
                                   {tkIdentifier, "d", 1, 10},
                                   {tkIdentifier, "||", 1, 11},
                                   {tkIdentifier, "e", 1, 13},
                                   {tkIdentifier, "|", 1, 14},
                                   {tkIdentifier, "f", 1, 15}});
  // Digits alone make an integer. A point, a leading point or an exponent (with an optional sign
  // after E) makes a float. In "t.f" the point follows a letter, so it becomes a period token
  // between two names.
  ExpectTokens("12 1.5 .5 1E3 2e-4 t.f", {{tkInteger, "12", 1, 1},
                                          {tkFloat, "1.5", 1, 4},
                                          {tkFloat, ".5", 1, 8},
                                          {tkFloat, "1E3", 1, 11},
                                          {tkFloat, "2e-4", 1, 15},
                                          {tkIdentifier, "t", 1, 20},
                                          {tkPeriod, ".", 1, 21},
                                          {tkIdentifier, "f", 1, 22}});
  // Parentheses and the comma have their own kinds, while the arithmetic operators are identifiers
  // like the comparison operators.
  ExpectTokens("(a,b)*c/d+e-f", {{tkOpenParen, "(", 1, 1},
                                 {tkIdentifier, "a", 1, 2},
                                 {tkComma, ",", 1, 3},
                                 {tkIdentifier, "b", 1, 4},
                                 {tkCloseParen, ")", 1, 5},
                                 {tkIdentifier, "*", 1, 6},
                                 {tkIdentifier, "c", 1, 7},
                                 {tkIdentifier, "/", 1, 8},
                                 {tkIdentifier, "d", 1, 9},
                                 {tkIdentifier, "+", 1, 10},
                                 {tkIdentifier, "e", 1, 11},
                                 {tkIdentifier, "-", 1, 12},
                                 {tkIdentifier, "f", 1, 13}});
  // Comments, line feeds, and carriage returns that do not move the column.
  ExpectTokens("FG -- to the end\n = /* over\r\n lines */ 'x'\r\n'a\nb'",
               {{tkIdentifier, "FG", 1, 1}, {tkIdentifier, "=", 2, 2}, {tkString, "x", 3, 11}, {tkString, "a\nb", 4, 1}});
  ExpectTokens("'a\r\n''b' x [\n] y",
               {{tkString, "a\r\n'b", 1, 1}, {tkIdentifier, "x", 2, 6}, {tkBracketed, "\n", 2, 8}, {tkIdentifier, "y", 3, 3}});
  // Quotes and brackets inside a name are ordinary characters.
  ExpectTokens("ab'c[d", {{tkIdentifier, "ab'c[d", 1, 1}});
}

TEST(Lexer, KeywordsAreTheReservedWordsInAnyCase) {
  // The table size and both ends are pinned, so adding, dropping or reordering a reserved word
  // fails here first.
  EXPECT_EQ(ReservedWordCount, 291);
  EXPECT_STREQ(ReservedWord(0), "ACTION");
  EXPECT_STREQ(ReservedWord(290), "RNDUP");
  // Keywords are recognised in any case, and the hyphenated word is read as one keyword. A keyword
  // token keeps its original spelling (t[3].Text). Names in brackets or backquotes are never
  // keywords, and an unknown word gets NoKeyword.
  THDBLexer lexer("and Or NOT end-exec [and] `OR` fg");
  lexer.Tokenize();
  const auto& t = lexer.Command(0).Tokens;
  ASSERT_EQ(t.size(), 7u);
  EXPECT_TRUE(t[0].IsKeyword(KeywordNumber("AND")));
  EXPECT_TRUE(t[1].IsKeyword(KeywordNumber("OR")));
  EXPECT_TRUE(t[2].IsKeyword(KeywordNumber("NOT")));
  EXPECT_TRUE(t[3].IsKeyword(KeywordNumber("END-EXEC")));
  EXPECT_EQ(t[3].Text, "end-exec");
  EXPECT_EQ(t[4].Kind, tkBracketed) << "a bracketed name is never a keyword";
  EXPECT_EQ(t[5].Kind, tkBracketed);
  EXPECT_EQ(t[6].Kind, tkIdentifier);
  EXPECT_EQ(t[6].Keyword, NoKeyword);
  // The longest reserved word in mixed case, and one character more.
  ExpectTokens("blobCompressionAlgorithm blobCompressionAlgorithmX",
               {{tkKeyword, "blobCompressionAlgorithm", 1, 1}, {tkIdentifier, "blobCompressionAlgorithmX", 1, 26}});
  // Every reserved word, and every word next to one, is found under the number of its
  // first place in the list, or none.
  auto firstPlace = [](std::string_view w) {
    // Linear search that returns the first matching index, so a word listed twice resolves to its
    // earlier place. KeywordNumber must agree with this on every probe.
    for (std::uint16_t i = 0; i < ReservedWordCount; ++i)
      if (w == ReservedWord(i)) return i;
    return NoKeyword;
  };
  // For every reserved word, this tries the word itself, the word with a letter or underscore
  // appended, and the word one character short. Each probe must give the same answer as the linear
  // search: the word's first place, or NoKeyword for a non-word.
  for (std::uint16_t i = 0; i < ReservedWordCount; ++i) {
    const std::string word = ReservedWord(i);
    for (const std::string& probe : {word, word + "X", word + "_", word.substr(0, word.size() - 1)})
      EXPECT_EQ(KeywordNumber(probe), firstPlace(probe)) << probe;
  }
  EXPECT_EQ(KeywordNumber(""), NoKeyword);
  EXPECT_EQ(KeywordNumber("and"), NoKeyword) << "the words are looked up in upper case";
}

TEST(Lexer, CommandsAndParameters) {
  // Each ";" ends a command and is not itself a token. The trailing ";" leaves a third command
  // with no tokens, while the first two hold a, =, 1 and b, =, 2.
  THDBLexer lexer("a = 1; b = 2 ;");
  lexer.Tokenize();
  ASSERT_EQ(lexer.CommandCount(), 3);
  EXPECT_EQ(lexer.Command(0).TokenCount, 3);
  EXPECT_EQ(lexer.Command(1).TokenCount, 3);
  EXPECT_EQ(lexer.Command(2).TokenCount, 0);

  // Parameters are looked up by name. ":vin" finds the entry added as "Vin", so the lookup ignores
  // case.
  THDBSQLParams params;
  params.Add("Vin", THDBVariant::FromString("WBA"));
  params.Add("Param1", THDBVariant::FromScalar<std::int32_t>(btInteger, 7));
  // Eleven tokens: FG, =, param, AND, MLG, =, param, AND, X, =, param. ":vin" and ":[vin]" are
  // each one parameter token, and the first "?" is named Param1.
  THDBLexer p("FG = :vin AND MLG = ? AND X = :[vin]", &params);
  p.Tokenize();
  const auto& t = p.Command(0).Tokens;
  ASSERT_EQ(t.size(), 11u);
  EXPECT_EQ(t[2].Kind, tkParameter);
  EXPECT_EQ(t[2].Value->AsString(), "WBA");
  EXPECT_EQ(t[6].Kind, tkParameter);
  // An unnamed "?" gets a generated name. The bracketed form ":[vin]" keeps the bare name without
  // the colon or brackets.
  EXPECT_EQ(t[6].Text, "Param1");
  EXPECT_EQ(t[10].Kind, tkParameter);
  EXPECT_EQ(t[10].Text, "vin");
  // A quoted parameter name is unescaped like a string literal: "a''b" becomes "a'b" and finds the
  // value added under that name.
  THDBSQLParams quoted;
  quoted.Add("a'b", THDBVariant::FromString("x"));
  THDBLexer q("FG = :'a''b'", &quoted);
  q.Tokenize();
  ASSERT_EQ(q.Command(0).TokenCount, 3);
  EXPECT_EQ(q.Command(0).Tokens[2].Text, "a'b");
  EXPECT_EQ(q.Command(0).Tokens[2].Value->AsString(), "x");

  // Without recognition ":" and "?" are operators.
  THDBLexer off("a ? :b");
  // With NoParams set, ":" and "?" are plain operator tokens, giving a, ?, :, b. No parameter
  // values are needed, so no missing-parameter error is raised.
  off.NoParams = true;
  off.Tokenize();
  EXPECT_EQ(off.Command(0).TokenCount, 4);
}

// A lexer leaves its token storage to the next one of the thread: lexers alive at the
// same time, one after a failed text and one after a long text each keep their own
// tokens.
TEST(Lexer, TokenStorageHandedOnKeepsEachLexersTokens) {
  // Copies command 0's token texts. It is called again after other lexers have run, to catch
  // tokens overwritten through shared storage.
  auto texts = [](const THDBLexer& l) {
    std::vector<std::string> out;
    for (const TToken& t : l.Command(0).Tokens) out.emplace_back(t.Text);
    return out;
  };
  using Texts = std::vector<std::string>;
  { THDBLexer warm("a = 'b'"); warm.Tokenize(); }
  // outer is tokenized before inner is created and is still alive while inner runs. inner's tokens
  // must not replace outer's.
  THDBLexer outer("FG = 'A'");
  outer.Tokenize();
  {
    THDBLexer inner("MLG > 5 AND x");
    inner.Tokenize();
    EXPECT_EQ(texts(inner), (Texts{"MLG", ">", "5", "AND", "x"}));
    EXPECT_EQ(texts(outer), (Texts{"FG", "=", "A"}));
  }
  // After inner is destroyed, outer's tokens must still read the same.
  EXPECT_EQ(texts(outer), (Texts{"FG", "=", "A"}));
  {
    // The second command has an unterminated string, so Tokenize raises an error. The failed lexer
    // is then destroyed mid-run, and later lexers must not be disturbed by what it left behind.
    THDBLexer failed("a = b; c = 'unterminated");
    EXPECT_NE(NativeErrorOf([&] { failed.Tokenize(); }), 0);
  }
  // "a" followed by 400 copies of " + a" gives 1 + 400 × 2 = 801 tokens. This is far more than the
  // earlier texts, exercising storage that has to grow.
  std::string longText = "a";
  for (int i = 0; i < 400; ++i) longText += " + a";
  {
    THDBLexer longLexer(longText);
    longLexer.Tokenize();
    EXPECT_EQ(longLexer.Command(0).TokenCount, 801);
  }
  // Each fresh lexer after the failed and long ones must report one command, with a token list as
  // long as its TokenCount.
  for (const char* text : {"x", "y < 'z' OR w"}) {
    THDBLexer next(text);
    next.Tokenize();
    EXPECT_EQ(next.CommandCount(), 1);
    EXPECT_EQ(texts(next).size(), static_cast<std::size_t>(next.Command(0).TokenCount)) << text;
  }
  // A final exact check that the tokens are the ones of this text, with nothing stale carried
  // over.
  THDBLexer last("y < 'z' OR w");
  last.Tokenize();
  EXPECT_EQ(texts(last), (Texts{"y", "<", "z", "OR", "w"}));
}

TEST(Lexer, Messages) {
  // An empty expected message means Tokenize must succeed. "FG = '(' " passes because a
  // parenthesis inside a string is not counted. A missing ")" is reported at the unmatched "(":
  // column 8 in "((a) = (b", since the first pair closes. A bad number is reported at the first
  // character that cannot continue it, such as the second point at column 10 in "1.2.3", or the E
  // of "1E+" at column 8.
  struct Case {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"FG='abc", "Unterminated string at line 1, column 4"},
      {"FG=[abc", "Unterminated string at line 1, column 4"},
      {"a = 1;\n  b = `x", "Unterminated string at line 2, column 7"},
      {"(FG='a'", "Missing symbol ')' at line 1, column 1"},
      {"((a) = (b", "Missing symbol ')' at line 1, column 8"},
      {"FG='a')", "Unexpected symbol ')' found at line 1, column 7"},
      {"(FG='x'", "Missing symbol ')' at line 1, column 1"},
      {"FG = '(' ", ""},
      {"(a = ')", "Missing symbol ')' at line 1, column 1"},
      {"MLG > 12a", "Invalid numeric symbol 'a' at line 1, column 9"},
      {"MLG > 1.2.3", "Invalid numeric symbol '.' at line 1, column 10"},
      {"MLG > 1E+", "Invalid numeric symbol 'E' at line 1, column 8"},
      {"MLG > 5_", "Invalid numeric symbol '_' at line 1, column 8"},
      {"FG = :vin", "Value for parameter 'vin' not found"},
      {"FG = ? OR FG = ?", "Value for parameter 'Param1' not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string message;
    THDBLexer lexer(c.Text);
    const int code = NativeErrorOf([&] { lexer.Tokenize(); }, &message);
    EXPECT_EQ(message, c.Message);
    // Every real lexer error is expected to carry a native code of at least 30700. Succeeding
    // cases have no code to check.
    if (*c.Message) {
      EXPECT_GE(code, 30700);
    }
  }
}

// ---- Parsing and evaluation over rows -------------------------------------------------

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each row gives FG, DAT, MLG, THND, NHND and one more text, in that order. Row 4 is null in
    // every field, and the null and three-valued cases depend on it. Row 0 holds a quote in FG,
    // and row 8 holds "%" and "_" for the LIKE escape cases.
    rows_ = {
        /*0*/ {"A'B", Day(2019, 6, 1), 500, 1, "1", "oil and brakes"},
        /*1*/ {"ABC", Day(2020, 1, 1), 1500, 0, "2", std::nullopt},
        /*2*/ {"WBA00000000000001", Day(2020, 5, 5), 2000, 1, "ab", std::nullopt},
        /*3*/ {"WBA00000000000002", Day(2021, 1, 1), 999, 0, "AB", std::nullopt},
        /*4*/ {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        /*5*/ {"abc", Day(2019, 12, 31), 2001, 1, "3", std::nullopt},
        /*6*/ {"B", Day(2020, 1, 2), 1000, 1, "1", std::nullopt},
        /*7*/ {"A", Day(2018, 3, 3), 7, 0, "9", std::nullopt},
        /*8*/ {"50%OFF", Day(2018, 3, 4), 50, 0, "a_b", std::nullopt},
    };
    // Each row is encoded once into a record buffer at the same index. Passing reports positions
    // in buffers_, so the expected sets are row numbers.
    for (const Row& r : rows_) buffers_.push_back(t_.Buffer(r));
  }

  // The rows the filter passes.
  std::set<int> Passing(const std::string& text, bool caseInsensitive = false, bool partial = false) {
    // A fresh expression per call, with both options set before ParseFilter, as every test here
    // does. Each row is then checked with Passes, which gives only pass or fail, so unknown rows
    // do not pass.
    THDBExpression e(t_.cursor.get());
    e.CaseInsensitive = caseInsensitive;
    e.PartialCompare = partial;
    e.ParseFilter(text);
    std::set<int> out;
    for (std::size_t i = 0; i < buffers_.size(); ++i)
      if (e.Passes(buffers_[i].data())) out.insert(static_cast<int>(i));
    return out;
  }

  ServiceTable t_;
  std::vector<Row> rows_;
  std::vector<std::vector<std::uint8_t>> buffers_;
};

TEST_F(FilterTest, TextsAgainstRows) {
  // Shorthand for the sets used when a filter passes every row, or every row but the all-null row
  // 4.
  const std::set<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::set<int> notNull = {0, 1, 2, 3, 5, 6, 7, 8};
  // Expected rows per text and options. A null FG behaves like empty text: FG<>'X', FG<'B', LIKE
  // '%' and LENGTH(FG)=0 all take row 4. A null MLG passes only "= NULL". AND binds tighter than
  // OR, so FG='A' OR FG='B' AND THND=1 gives rows 6 and 7. With partial compare, a trailing "*"
  // matches a prefix. Division is not integer: ROUND(MLG / 1000) = 2 takes row 1 because 1500 /
  // 1000 = 1.5 rounds to 2. NHND || MLG on row 0 gives '1' || 500 = '1500'.
  struct Case {
    const char* Text;
    bool CaseInsensitive, Partial;
    std::set<int> Rows;
  } cases[] = {
      {"FG='A''B'", false, false, {0}},
      {"FG=\"ABC\"", false, false, {1}},
      {"FG='WBA*'", false, true, {2, 3}},
      {"FG='WBA*'", false, false, {}},
      {"FG='wba*'", true, true, {2, 3}},
      {"FG='abc'", false, false, {5}},
      {"FG='abc'", true, false, {1, 5}},
      {"FG='ABC '", false, false, {}},
      {"FG='X'", false, false, {}},
      {"FG<>'X'", false, false, all},
      {"FG<'B'", false, false, {0, 1, 4, 5, 7, 8}},
      {"'B'>FG", false, false, {0, 1, 4, 5, 7, 8}},
      {"MLG>1000", false, false, {1, 2, 5}},
      {"MLG<>1000", false, false, {0, 1, 2, 3, 5, 7, 8}},
      {"1000<MLG", false, false, {1, 2, 5}},
      {"MLG>=-5", false, false, notNull},
      {"(FG='A' OR FG='B') AND THND=1", false, false, {6}},
      {"FG='A' OR FG='B' AND THND=1", false, false, {6, 7}},
      {"NOT FG='A' AND THND=1", false, false, {0, 2, 5, 6}},
      {"NOT (MLG > 1000)", false, false, {0, 3, 4, 6, 7, 8}},
      {"FG='X' ZZZ", false, false, {}},
      {"FG='ABC' ZZZ", false, false, {1}},
      {"FG LIKE '%'", false, false, all},
      {"FG LIKE 'W%'", false, false, {2, 3}},
      {"FG LIKE 'w%'", true, false, {2, 3}},
      {"FG NOT LIKE 'W%'", false, false, {0, 1, 4, 5, 6, 7, 8}},
      {"FG LIKE 'W_A%'", false, false, {2, 3}},
      {"FG LIKE '%0002'", false, false, {3}},
      {"FG LIKE '50!%%' ESCAPE '!'", false, false, {8}},
      {"FG LIKE '5%%'", false, false, {8}},
      {"NHND LIKE 'a_b'", false, false, {8}},
      {"NHND LIKE 'a\\_b' ESCAPE '\\'", false, false, {8}},
      {"FG LIKE 'a%c'", true, false, {1, 5}},
      {"DAT >= DATE '2020-01-01'", false, false, {1, 2, 3, 6}},
      {"DAT < DATE '2019/12/31'", false, false, {0, 4, 7, 8}},
      {"DAT = '01.01.2020'", false, false, {1}},
      {"MLG BETWEEN 1000 AND 2000", false, false, {1, 2, 6}},
      {"MLG NOT BETWEEN 1000 AND 2000", false, false, {0, 3, 5, 7, 8}},
      {"FG BETWEEN 'a' AND 'abc'", false, false, {0, 1, 5, 7}},
      {"NHND IN ('1', '2')", false, false, {0, 1, 6}},
      {"NHND NOT IN ('1', '2')", false, false, {2, 3, 5, 7, 8}},
      {"NHND IN ('ab')", false, false, {2, 3}},
      {"MLG IN (500, 999)", false, false, {0, 3}},
      {"UPPER(NHND) = 'AB'", false, false, {2, 3}},
      {"LOWER(FG) = 'abc'", false, false, {1, 5}},
      {"FG IS NULL", false, false, {4}},
      {"FG IS NOT NULL", false, false, notNull},
      {"FG = NULL", false, false, {4}},
      {"MLG = NULL", false, false, {4}},
      {"THND", false, false, {0, 2, 5, 6}},
      {"THND IS TRUE", false, false, {0, 2, 5, 6}},
      {"THND IS FALSE", false, false, {1, 3, 7, 8}},
      {"THND IS NOT TRUE", false, false, {1, 3, 7, 8}},
      {"THND IS UNKNOWN", false, false, {4}},
      {"THND IS NOT UNKNOWN", false, false, notNull},
      {"TRUE", false, false, all},
      {"FALSE OR MLG = 7", false, false, {7}},
      {"MLG + 1 > 2000", false, false, {2, 5}},
      {"MLG - 1 = 999", false, false, {6}},
      {"MLG * 2 = 3000", false, false, {1}},
      {"MLG / 4 = 125", false, false, {0}},
      {"-MLG < -2000", false, false, {5}},
      {"(MLG + 1) * 2 = 1002", false, false, {0}},
      {"FG || '!' = 'ABC!'", false, false, {1}},
      {"FG + '!' = 'ABC!'", false, false, {1}},
      {"NHND || MLG = '1500'", false, false, {0}},
      {"LENGTH(FG) = 1", false, false, {6, 7}},
      {"LENGTH(FG) = 0", false, false, {4}},
      {"SUBSTRING(FG FROM 1 FOR 3) = 'WBA'", false, false, {2, 3}},
      {"SUBSTRING(FG, 15) = '002'", false, false, {3}},
      {"POS('00', FG) = 4", false, false, {2, 3}},
      {"POSITION('B' IN FG) = 3", false, false, {0}},
      {"TRIM('  x ') = 'x' AND LTRIM(' x') = RTRIM('x  ')", false, false, all},
      {"CASE WHEN MLG > 1000 THEN 1 ELSE 0 END = 1", false, false, {1, 2, 5}},
      {"CASE NHND WHEN '1' THEN 'one' WHEN '2' THEN 'two' END = 'one'", false, false, {0, 6}},
      {"CAST(MLG AS VARCHAR) = '500'", false, false, {0}},
      {"CAST(FG AS CHAR(2)) = 'WB'", false, false, {2, 3}},
      {"EXTRACT(YEAR FROM DAT) = 2019", false, false, {0, 5}},
      {"DAT + 1 = DATE '2020-01-02'", false, false, {1}},
      {"DATE '2020-01-03' - 1 = DAT", false, false, {6}},
      {"TOSTRING(DAT, 'yyyymmdd') = '20200101'", false, false, {1}},
      {"TODATE('02.01.2020') = DAT", false, false, {6}},
      {"ABS(MLG - 1000) < 2", false, false, {3, 6}},
      {"ROUND(MLG / 1000) = 2", false, false, {1, 2, 5}},
      {"THND = 1 AND (MLG > 1000 AND NHND = '3')", false, false, {5}},
      {"FG = 'ABC' IS NOT UNKNOWN", false, false, all},
  };
  // The trace names the text and its options, since the same text appears under several option
  // sets.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + (c.CaseInsensitive ? " [case-insensitive]" : "") +
                 (c.Partial ? " [partial]" : ""));
    EXPECT_EQ(Passing(c.Text, c.CaseInsensitive, c.Partial), c.Rows);
  }
}

// Arguments far outside what the functions meet in a store: nothing overflows, and each
// gives the value the small cases lead one to expect.
TEST_F(FilterTest, NumbersPastTheEdgesOfInt64AndDouble) {
  const std::set<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::set<int> notNull = {0, 1, 2, 3, 5, 6, 7, 8};
  // Text is a std::string because some texts are built by repetition. -9223372036854775807 - 1
  // writes the smallest int64, whose absolute value is no valid int64 literal.
  struct Case {
    std::string Text;
    std::set<int> Rows;
  } cases[] = {
      {"SUBSTRING('abc', -9223372036854775807 - 1, 5) = ''", all},
      {"SUBSTRING('abc', -9223372036854775807, 9223372036854775807) = ''", all},
      {"SUBSTRING('abc', -9223372036854775805, 9223372036854775807) = 'a'", all},
      {"SUBSTRING('abc', 1e300) = ''", all},
      {"SUBSTRING('abc', -1e300, 1e300) = ''", all},
      {"SUBSTRING('abc', 2, 1e300) = 'bc'", all},
      {"ROUND(1.25, 1000) = 1.25", all},
      {"ROUND(1.5, 1e300) = 1.5", all},
      {"ROUND(1234, -2) = 1200", all},
      {"ROUND(1234, -1000) = 0", all},
      {"9223372036854775807 + 1 > 9.2e18", all},
      {"-(-9223372036854775807 - 1) > 9.2e18", all},
      {"9223372036854775807 * 2 > 1.8e19", all},
      // Beyond the doubles a number is the infinity it rounds to, below them zero.
      {"MLG < 1e400", notNull},
      {"MLG > 1e400", {}},
      {"MLG = 1e999", {}},
      {"MLG <> 1e999", notNull},
      {"MLG > -1e999", notNull},
      {"MLG < -1E+999", {}},
      {"1e999 > 1.7e308 AND -1e999 < -1.7e308", all},
      {"0.000000001e-400 = 0 AND 1e-400 = 0 AND 1e-400 < 1e-300", all},
      {"MLG < 1" + std::string(400, '0'), notNull},
      {"MLG < 1" + std::string(400, '0') + "e-50", notNull},
      {"MLG > 0." + std::string(400, '0') + "1e1", notNull},
      {"MLG > 1000e-330", notNull},
      {"SUBSTRING('abc', 2, 1e999) = 'bc' AND SUBSTRING('abc', -1e999, 1e999) = ''", all},
      {"ROUND(1.5, 1e999) = 1.5", all},
  };
  // Expected results: integer sums past the int64 range still exceed 9.2e18, so they do not wrap
  // negative. In SUBSTRING, the length counts from a start far below 1: start -9223372036854775805
  // with length 9223372036854775807 ends at position 2, leaving 'a'. Literals above the double
  // range become infinity, and those below it become 0. For example, 1000e-330 = 1e-327 is 0, so
  // every non-null MLG is greater.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Passing(c.Text), c.Rows);
  }
}

TEST_F(FilterTest, ThreeValuedLogic) {
  // A NULL THND is an unknown condition: AND / OR / NOT keep it unknown unless the
  // other side decides.
  struct Case {
    const char* Text;
    // The expected truth value on the all-null row 4. Plain comparisons and LIKE on a null field
    // give False. IN, BETWEEN, LIKE NULL and a bare null condition give Unknown. AND and OR become
    // definite only when the other side decides.
    THDBTruth OnNullRow;
  } cases[] = {
      {"THND", THDBTruth::Unknown},
      {"NOT THND", THDBTruth::Unknown},
      {"THND AND TRUE", THDBTruth::Unknown},
      {"THND AND FALSE", THDBTruth::False},
      {"THND OR TRUE", THDBTruth::True},
      {"THND OR FALSE", THDBTruth::Unknown},
      {"MLG > 5", THDBTruth::False},
      {"MLG IN (1, 2)", THDBTruth::Unknown},
      {"MLG BETWEEN 1 AND 2", THDBTruth::Unknown},
      {"FG LIKE 'A%B_'", THDBTruth::False},
      {"FG LIKE NULL", THDBTruth::Unknown},
      {"MLG IS NULL", THDBTruth::True},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    THDBExpression e(t_.cursor.get());
    e.ParseFilter(c.Text);
    // IsTrue returns the full three-valued result, which Passes in the fixture reduces to pass or
    // fail.
    EXPECT_EQ(e.IsTrue(buffers_[4].data()), c.OnNullRow);
  }
}

TEST_F(FilterTest, RewritesMadeWhileParsing) {
  // A LIKE whose pattern is a prefix followed by a single "%" becomes a comparison with
  // PartialCompare set. The pattern loses its "%", so the constant child reads "W".
  THDBExpression like(t_.cursor.get());
  like.ParseFilter("FG LIKE 'W%'");
  ASSERT_EQ(like.Root()->Kind(), THDBExprNodeKind::Comparison);
  EXPECT_TRUE(like.Root()->PartialCompare);
  EXPECT_EQ(like.Root()->Child(1).Value.Text(), "W");

  // An "_" before the "%" prevents that rewrite, and the LIKE stays a general boolean node.
  THDBExpression underscore(t_.cursor.get());
  underscore.ParseFilter("FG LIKE 'W_%'");
  EXPECT_EQ(underscore.Root()->Kind(), THDBExprNodeKind::Boolean);

  // Parses one text, requires a comparison root, and returns its null-aware flag. The flag is
  // expected on the numeric comparisons below. It is not expected for text, date, comparisons with
  // NULL, or a function applied to text.
  auto nullAware = [&](const char* text) {
    THDBExpression e(t_.cursor.get());
    e.ParseFilter(text);
    EXPECT_EQ(e.Root()->Kind(), THDBExprNodeKind::Comparison) << text;
    return static_cast<THDBExprNodeComparison*>(e.Root())->NullAwareCompare;
  };
  EXPECT_FALSE(nullAware("FG = 'X'"));
  EXPECT_FALSE(nullAware("'X' = FG"));
  EXPECT_FALSE(nullAware("DAT = DATE '2020-01-01'"));
  EXPECT_FALSE(nullAware("MLG = NULL"));
  EXPECT_FALSE(nullAware("UPPER(FG) = 'X'"));
  EXPECT_TRUE(nullAware("MLG = 5"));
  EXPECT_TRUE(nullAware("MLG = THND"));
  EXPECT_TRUE(nullAware("MLG + 1 = 5"));

  // AND chains under the root AND become one AND.
  THDBExpression chain(t_.cursor.get());
  // Both parenthesised ANDs are merged into the root AND, so it holds four children instead of two
  // nested pairs.
  chain.ParseFilter("(FG = 'A' AND MLG = 1) AND (THND = 1 AND NHND = 'x')");
  ASSERT_EQ(chain.Root()->Kind(), THDBExprNodeKind::Boolean);
  EXPECT_EQ(chain.Root()->Operator, opAnd);
  EXPECT_EQ(chain.Root()->ChildCount(), 4u);
}

// Parse errors with exact messages. Empty text or only comments is a blank command. A leading ";"
// leaves an empty first command, reported at column 1. Field names are echoed as typed. A DATE
// literal needs two-digit parts, a real day (February 30 is refused) and nothing after it, and it
// is reported at the literal's column, 12. Subqueries, EXISTS, aggregates, ANY and ROWNUM parse as
// SQL but are refused inside a filter.
TEST_F(FilterTest, MalformedTextsGiveTheirMessages) {
  struct Case {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"", "Blank SQL command"},
      {"   -- only a remark", "Blank SQL command"},
      {"/* x */", "Blank SQL command"},
      {";FG='A'", "Unexpected end of SQL command found at line 1, column 1"},
      {"FG='abc", "Unterminated string at line 1, column 4"},
      {"(FG='A'", "Missing symbol ')' at line 1, column 1"},
      {"FG='A')", "Unexpected symbol ')' found at line 1, column 7"},
      {"MLG > 12a", "Invalid numeric symbol 'a' at line 1, column 9"},
      {"XX = 1", "Field 'XX' not found"},
      {"FG = 'A' AND xx = 1", "Field 'xx' not found"},
      {"FG = :vin", "Value for parameter 'vin' not found"},
      {"FG = ?", "Value for parameter 'Param1' not found"},
      {"DAT = DATE '2020-1-01'", "Token 'YYYY-MM-DD' expected, but '2020-1-01' found at line 1, column 12"},
      {"DAT = DATE '2020-02-30'", "Token 'YYYY-MM-DD' expected, but '2020-02-30' found at line 1, column 12"},
      {"DAT = DATE '2020-01-01xx'", "Token 'YYYY-MM-DD' expected, but '2020-01-01xx' found at line 1, column 12"},
      {"DAT = DATE 5", "Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 12"},
      {"DAT = TIME 5", "Time string expected \"HH:MM:SS\", but found \"5\" at line 1, column 12"},
      {"DAT = TIME '25:00:00'", "Token 'HH:MM:SS' expected, but '25:00:00' found at line 1, column 12"},
      {"FG LIKE 'a' ESCAPE 'xy'",
       "Invalid escape character length (should be a single character) at line 1, column 20"},
      {"FG LIKE 'a' ESCAPE ''", "Invalid escape character length (should be a single character) at line 1, column 20"},
      {"FG = 'A' AND", "Unexpected end of SQL command found at line 1, column 13"},
      {"FG = 'A' OR\n  'x'", "Boolean expression expected, but 'x' found at line 2, column 3"},
      {"NOT", "Unexpected end of SQL command found at line 1, column 4"},
      {"FG", "Boolean expression expected, but 'FG' found at line 1, column 1"},
      {"= 'A'", "Boolean expression expected, but '=' found at line 1, column 1"},
      {"UPPER() = 'A'", "Argument expected for function 'UPPER' at line 1, column 7"},
      {"UPPER FG = 'A'", "Token '(' expected, but 'FG' found at line 1, column 7"},
      {"SUBSTRING(FG 1) = 'A'", "Token ',' expected, but '1' found at line 1, column 14"},
      {"MLG IN (1 2)", "Token ')' expected, but '2' found at line 1, column 11"},
      {"MLG IN ()", "Unexpected token ')' found at line 1, column 9"},
      {"MLG BETWEEN 1 OR 2", "Token 'AND' expected, but 'OR' found at line 1, column 15"},
      {"THND IS NOT XYZ", "Token 'TRUE, FALSE or UNKNOWN' expected, but 'XYZ' found at line 1, column 13"},
      {"MLG IN (SELECT MLG FROM T)", "A subquery is not allowed in a filter expression (line 1, column 9)"},
      {"EXISTS (SELECT 1)", "EXISTS with a subquery is not allowed in a filter expression (line 1, column 1)"},
      {"SUM(MLG) > 5", "The aggregate function 'SUM' is not allowed in a filter expression (line 1, column 1)"},
      {"MLG > ANY (SELECT 1)", "A comparison with ANY is not allowed in a filter expression (line 1, column 7)"},
      {"ROWNUM < 5", "The system value 'ROWNUM' is not allowed in a filter expression (line 1, column 1)"},
      {"CAST(MLG AS WIBBLE) = 1", "Token 'data type' expected, but 'WIBBLE' found at line 1, column 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    THDBExpression e(t_.cursor.get());
    std::string message;
    const int code = NativeErrorOf([&] { e.ParseFilter(c.Text); }, &message);
    EXPECT_EQ(message, c.Message);
    // Every failing parse must also carry a nonzero native code.
    EXPECT_NE(code, 0);
  }
}

// These texts parse, and each error appears only when the expression is evaluated on row 0. There
// THND is 1, so THND - THND is 0 and the division fails. LIKE on the number MLG fails for want of
// a text argument.
TEST_F(FilterTest, EvaluationErrors) {
  struct Case {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"MLG LIKE '5%0'", "Non-string argument in function 'LIKE'"},
      {"MLG / (THND - THND) = 1", "Division by zero"},
      {"DAT = 'tomorrow'", "'tomorrow' is not a valid date"},
      {"MIMETOBIN('AAEC') = 1", "Cannot compare Incompatible DataTypes: 'BLOB' and 'INTEGER'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    THDBExpression e(t_.cursor.get());
    e.ParseFilter(c.Text);
    std::string message;
    EXPECT_NE(NativeErrorOf([&] { e.IsTrue(buffers_[0].data()); }, &message), 0);
    EXPECT_EQ(message, c.Message);
  }
  // An expression that was never parsed fails on evaluation with code 30140 and "Value is Null".
  THDBExpression empty(t_.cursor.get());
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { empty.IsTrue(buffers_[0].data()); }, &message), 30140);
  EXPECT_EQ(message, "Value is Null");
}

// The tree as text: kind and operator, a field's name, a constant's value, the options
// of a comparison, then the children.
std::string Shape(const THDBExprNode& n) {
  // Kind and operator as numbers open each node, so two texts match only if every node agrees on
  // both.
  std::string s = "(" + std::to_string(static_cast<int>(n.Kind())) + "/" + std::to_string(n.Operator);
  if (n.Kind() == THDBExprNodeKind::Field) s += " " + static_cast<const THDBExprNodeField&>(n).FieldName;
  if (n.Kind() == THDBExprNodeKind::Const) {
    THDBVariant v;
    // The constant is read through a variant to get its type, null state and raw bytes. A negated
    // or shortened constant would therefore differ in the bytes printed between the quotes.
    n.Value.ToVariant(v);
    s += " " + std::to_string(v.ValueType()) + (v.IsNull() ? " NULL" : "") + " '";
    s.append(reinterpret_cast<const char*>(v.Data()), v.Size());
    s += "'";
  }
  // The comparison options are part of the shape, so a pattern left in partial mode after a
  // backtrack changes the text.
  if (n.PartialCompare) s += " partial";
  if (n.Kind() == THDBExprNodeKind::Comparison && static_cast<const THDBExprNodeComparison&>(n).NullAwareCompare)
    s += " null-aware";
  // Children in order, recursively, so the whole tree down to every leaf is compared.
  for (const auto& c : n.Children) s += " " + Shape(*c);
  return s + ")";
}

// Texts the parser reads more than once at the same place: parentheses that may open a
// condition or a value, a value that turns out to start no predicate, and texts and
// dates that the number alternatives give up. Each gives the tree of the same text
// without the parentheses and passes the same rows; a result taken up again after a
// backtrack that had been changed meanwhile (a negated number, a shortened pattern or
// partial text) or built into another tree would show here.
TEST_F(FilterTest, TextsReadAgainAfterABacktrackGiveTheSameTree) {
  struct Case {
    const char* Text;
    // Texts with a null Plain still check the rows.
    const char* Plain;  // nullptr: compare the rows only
    bool Partial;
    std::set<int> Rows;
  } cases[] = {
      {"(THND) AND MLG > 1000", "THND AND MLG > 1000", false, {2, 5}},
      {"((THND)) OR ((MLG > 2000))", "THND OR MLG > 2000", false, {0, 2, 5, 6}},
      {"NOT (THND) AND (FG) LIKE 'W%'", "NOT THND AND FG LIKE 'W%'", false, {3}},
      {"(MLG IS NULL) OR (THND)", "MLG IS NULL OR THND", false, {0, 2, 4, 5, 6}},
      {"((THND) IS TRUE) AND (THND)", "THND IS TRUE AND THND", false, {0, 2, 5, 6}},
      {"(MLG) * 2 = 3000", "MLG * 2 = 3000", false, {1}},
      {"-(MLG) < -2000", "-MLG < -2000", false, {5}},
      {"MLG + (-(500)) = 0", "MLG - 500 = 0", false, {0}},
      {"(-(500)) = MLG OR (-(500)) = -MLG", "-500 = MLG OR -500 = -MLG", false, {0}},
      {"(FG) = ('WBA*')", "FG = 'WBA*'", true, {2, 3}},
      {"('WBA*') = (FG) AND ('WBA*') <> FG", "'WBA*' = FG AND 'WBA*' <> FG", true, {}},
      {"(FG) LIKE ('W%') OR (FG) LIKE ('W%')", "FG LIKE 'W%' OR FG LIKE 'W%'", false, {2, 3}},
      {"(DAT) >= (DATE '2020-01-01')", "DAT >= DATE '2020-01-01'", false, {1, 2, 3, 6}},
      {"DATE '2020-01-03' - (1) = (DAT)", "DATE '2020-01-03' - 1 = DAT", false, {6}},
      {"(FG || '!') = 'ABC!' OR ((FG) + ('!')) = 'B!'", nullptr, false, {1, 6}},
      {"(('A')) || FG = 'AA'", nullptr, false, {7}},
      {"((FG || 'x' IS NULL)) OR FG = 'A'", nullptr, false, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + (c.Partial ? " [partial]" : ""));
    // Rows first. Then, when a plain text is given, the whole tree must print the same as that
    // text's tree.
    EXPECT_EQ(Passing(c.Text, false, c.Partial), c.Rows);
    if (!c.Plain) continue;
    // Parses with this case's partial option set before parsing, matching how Passing parses.
    auto shape = [&](const char* text) {
      THDBExpression e(t_.cursor.get());
      e.PartialCompare = c.Partial;
      e.ParseFilter(text);
      return Shape(*e.Root());
    };
    EXPECT_EQ(shape(c.Text), shape(c.Plain));
  }
}

// A field compared with one text or number and nothing more is built without the full
// grammar; parentheses around either side send the same comparison through it. Both
// give the same tree and rows, and the same errors.
TEST_F(FilterTest, OneComparisonOfAFieldWithAConstantGivesTheFullGrammarsTree) {
  // Each short text is paired with a parenthesised form that takes the full grammar. Both must
  // pass the same rows and print the same tree. NHND = 1 compares the text field with a number and
  // takes rows 0 and 6, whose NHND is '1'. 99999999999999999999 exceeds int64, yet every non-null
  // MLG is still below it.
  struct Case {
    const char* Text;
    const char* Full;
    bool CaseInsensitive, Partial;
    std::set<int> Rows;
  } cases[] = {
      {"FG = 'WBA00000000000001'", "(FG) = 'WBA00000000000001'", false, false, {2}},
      {"fg='wba00000000000001'", "fg=('wba00000000000001')", true, false, {2}},
      {"[FG] >= 'WBA*'", "([FG]) >= 'WBA*'", false, true, {2, 3}},
      {"FG <> ''", "(FG) <> ''", false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"MLG >= 1E3", "(MLG) >= 1E3", false, false, {1, 2, 5, 6}},
      {"MLG < 99999999999999999999", "MLG < (99999999999999999999)", false, false, {0, 1, 2, 3, 5, 6, 7, 8}},
      {"NHND = 1", "(NHND) = 1", false, false, {0, 6}},
      {"DAT <= '01.01.2020'", "(DAT) <= '01.01.2020'", false, false, {0, 1, 4, 5, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Passing(c.Text, c.CaseInsensitive, c.Partial), c.Rows);
    EXPECT_EQ(Passing(c.Full, c.CaseInsensitive, c.Partial), c.Rows);
    // Case-insensitivity and partial compare are both set before parsing, since either can change
    // the tree the two paths build.
    auto shape = [&](const char* text) {
      THDBExpression e(t_.cursor.get());
      e.CaseInsensitive = c.CaseInsensitive;
      e.PartialCompare = c.Partial;
      e.ParseFilter(text);
      return Shape(*e.Root());
    };
    EXPECT_EQ(shape(c.Text), shape(c.Full));
  }
  // The short path must fail the same way. An empty bracketed name is a field named ''. A second
  // command with an unterminated string is still tokenized and reported at column 11. A ")" after
  // the comparison is reported at column 10.
  const struct {
    const char* Text;
    const char* Message;
  } errors[] = {
      {"XX = 'A'", "Field 'XX' not found"},
      {"[] = 1", "Field '' not found"},
      {"FG = 'A'; 'x", "Unterminated string at line 1, column 11"},
      {"FG = 'A' )", "Unexpected symbol ')' found at line 1, column 10"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.Text);
    THDBExpression e(t_.cursor.get());
    std::string message;
    EXPECT_NE(NativeErrorOf([&] { e.ParseFilter(c.Text); }, &message), 0);
    EXPECT_EQ(message, c.Message);
  }
}

TEST_F(FilterTest, DeepNestingIsRefusedAndRepeatedAlternativesStayLinear) {
  // Each level would double the work of a parser that reads every alternative afresh.
  std::string nested = std::string(40, '(') + "'A'" + std::string(40, ')') + " = FG";
  EXPECT_EQ(Passing(nested), std::set<int>{7});
  // 500 parentheses are refused with code 30722 at column 100, the hundredth "(".
  std::string deep = std::string(500, '(') + "1" + std::string(500, ')');
  THDBExpression e(t_.cursor.get());
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { e.ParseFilter(deep); }, &message), 30722);
  EXPECT_EQ(message, "Expression is nested too deeply at line 1, column 100");

  // The limit falls at the same depth however the parser reaches the innermost value
  // (read at once, given up and read again, or recalled): 98 parentheses around a text
  // or a field on either side of a comparison parse, 99 stop at the value inside, and
  // the message names the token where the parser went beyond the limit.
  auto nest = [](int n, const std::string& inner) { return std::string(n, '(') + inner + std::string(n, ')'); };
  const struct {
    std::string Text;
    const char* Message;
  } limits[] = {
      {nest(98, "'A'") + " = FG", ""},
      {"FG = " + nest(98, "FG"), ""},
      {nest(99, "'A'") + " = FG", "Expression is nested too deeply at line 1, column 100"},
      {nest(99, "FG") + " = FG", "Expression is nested too deeply at line 1, column 100"},
      {"FG = " + nest(99, "'A'"), "Expression is nested too deeply at line 1, column 105"},
      {"FG = " + nest(100, "FG"), "Expression is nested too deeply at line 1, column 105"},
      {"FG = 'A' AND\n  " + nest(99, "UPPER(FG)") + " = 'A'", "Expression is nested too deeply at line 2, column 102"},
  };
  for (const auto& c : limits) {
    SCOPED_TRACE(c.Text);
    THDBExpression limited(t_.cursor.get());
    // The same string is reused across cases, so it is cleared before each one.
    message.clear();
    // The return code is not checked. The message alone tells a successful parse from the failing
    // depth.
    NativeErrorOf([&] { limited.ParseFilter(c.Text); }, &message);
    EXPECT_EQ(message, c.Message);
  }
}

// ---- Defaults given as expressions --------------------------------------------------

TEST(DefaultExpressions, ComputedEachTimeTheyAreApplied) {
  // Expression defaults must be registered before SetFieldDefs, because that call decides which
  // defaults are expressions, as checked right after.
  RegisterDefaultExpressions();
  THDBBaseFieldManager fields;
  THDBFieldDefs defs;
  defs.AddField("D", dtDate).DefaultValue = THDBVariant::FromString("CURRENT_DATE");
  defs.AddField("N", dtInteger).DefaultValue = THDBVariant::FromString("2 * 8 + 1");
  defs.AddField("S", dtString, 20).DefaultValue = THDBVariant::FromString("'A' || 'B'");
  // "ABC" is no field and no expression, so it stays literal text. "2020-01-01" in a text field
  // and "5" in an integer field are also read as constants.
  defs.AddField("C", dtString, 20).DefaultValue = THDBVariant::FromString("ABC");
  defs.AddField("K", dtString, 20).DefaultValue = THDBVariant::FromString("2020-01-01");
  defs.AddField("V", dtInteger).DefaultValue = THDBVariant::FromString("5");
  fields.SetFieldDefs(defs);
  EXPECT_TRUE(fields.Field(0).DefaultExpression);
  EXPECT_TRUE(fields.Field(1).DefaultExpression);
  EXPECT_TRUE(fields.Field(2).DefaultExpression);
  EXPECT_FALSE(fields.Field(3).DefaultExpression) << "a name that is no field stays text";
  EXPECT_FALSE(fields.Field(4).DefaultExpression) << "numbers and dashes in a text field are its text";
  EXPECT_FALSE(fields.Field(5).DefaultExpression) << "a value that reads as its own text is a constant";

  std::vector<std::uint8_t> record(static_cast<std::size_t>(fields.MemoryRecordSize()));
  // Initialising the record applies the defaults, so the values read below are the ones computed
  // now. The date comes from the clock at this call.
  fields.InitRecord(record.data(), true);
  std::int32_t day = 0, n = 0;
  // Twenty-character text fields are read into zeroed 21-byte buffers, leaving room for the
  // terminator.
  char s[21] = {}, c[21] = {}, k[21] = {};
  ASSERT_TRUE(fields.GetFieldValue(0, record.data(), &day));
  ASSERT_TRUE(fields.GetFieldValue(1, record.data(), &n));
  ASSERT_TRUE(fields.GetFieldValue(2, record.data(), s));
  ASSERT_TRUE(fields.GetFieldValue(3, record.data(), c));
  ASSERT_TRUE(fields.GetFieldValue(4, record.data(), k));
  // 2 * 8 + 1 evaluated as an expression gives 17, and 'A' || 'B' gives "AB".
  EXPECT_EQ(n, 17);
  EXPECT_STREQ(s, "AB");
  EXPECT_STREQ(c, "ABC");
  EXPECT_STREQ(k, "2020-01-01");
  const platform::LocalDateTime now = platform::NowLocal();
  // A tolerance of one day covers a date change between InitRecord and this read of the clock.
  EXPECT_NEAR(day, EncodeDayNumber(now.Year, now.Month, now.Day), 1);
}

}  // namespace
}  // namespace hdb
