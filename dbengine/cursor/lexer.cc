#include "dbengine/cursor/lexer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "dbengine/cursor/cursor_error_messages.h"
#include "dbengine/cursor/reserved_words.h"
#include "dbengine/platform/ansi_charset.h"
#include "dbengine/storage/hdb_exception.h"

namespace hdb {

namespace {

// What a character is to the scanner, one table look-up per character.
enum : std::uint8_t { ccBlank = 1, ccSymbol = 2, ccDigit = 4 };

constexpr std::array<std::uint8_t, 256> CharClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (char c : {' ', '\t', '\r', '\n'}) classes[static_cast<unsigned char>(c)] = ccBlank;
  // Characters that stand as tokens of their own and so end a name or a number.
  for (char c : {'(', ')', ',', '.', '>', '<', '=', '/', '*', ':', '?', '|', '+', '-', ';'})
    classes[static_cast<unsigned char>(c)] = ccSymbol;
  for (char c = '0'; c <= '9'; ++c) classes[static_cast<unsigned char>(c)] = ccDigit;
  return classes;
}();

std::uint8_t ClassOf(char c) { return CharClasses[static_cast<unsigned char>(c)]; }
bool IsBlank(char c) { return ClassOf(c) & ccBlank; }
bool IsDigit(char c) { return ClassOf(c) & ccDigit; }
bool IsSymbolChar(char c) { return ClassOf(c) & ccSymbol; }
bool EndsName(char c) { return ClassOf(c) & (ccBlank | ccSymbol); }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameAsciiUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (AsciiUpper(text[k]) != upper[k]) return false;
  return true;
}

constexpr std::uint16_t EndExec = Keyword("END-EXEC");

constexpr std::size_t LongestReservedWord = [] {
  std::size_t n = 0;
  for (std::string_view w : ReservedWords) n = std::max(n, w.size());
  return n;
}();

// The keyword number of a name in any case: no reserved word is longer than
// LongestReservedWord, so longer names need no look-up and the upper-case copy fits on
// the stack.
std::uint16_t KeywordOfName(std::string_view name) {
  if (name.size() > LongestReservedWord) return NoKeyword;
  char upper[LongestReservedWord];
  for (std::size_t k = 0; k < name.size(); ++k) upper[k] = AsciiUpper(name[k]);
  return KeywordNumber(std::string_view(upper, name.size()));
}

// What the last lexer of a thread leaves to the next: its command list and its first
// command's token storage, emptied. A thread that sets filter after filter tokenizes
// each without allocating. A lexer that finds the storage taken (two lexers alive at
// once) makes its own, and storage grown by a long text is let go.
struct TSpareStorage {
  std::vector<TSQLCommand> Commands;
  std::vector<TToken> Tokens;
};
thread_local TSpareStorage spareStorage;
constexpr std::size_t MaxSpareCommands = 8;
constexpr std::size_t MaxSpareTokens = 256;

// One pass over the text; the position of the next character in lines and columns.
// Token texts are views into the text; the few that are not a piece of it are kept in
// ownTexts.
class Scanner {
 public:
  Scanner(std::string_view text, const THDBSQLParams* params, bool noParams, std::vector<TSQLCommand>& commands,
          std::forward_list<std::string>& ownTexts)
      : text_(text), params_(params), noParams_(noParams), commands_(commands), ownTexts_(ownTexts) {}

  // spareTokens: storage for the first command's tokens, empty.
  void Run(std::vector<TToken>& spareTokens) {
    // A filter is the first command: room for as many tokens as it has characters, up
    // to a few dozen, so that a short filter's tokens are placed once.
    std::vector<TToken>& tokens = commands_.emplace_back().Tokens;
    tokens.swap(spareTokens);
    tokens.reserve(std::min<std::size_t>(text_.size(), 32));
    BeginCommand();
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (IsBlank(c)) {
        Advance();
      } else if (c == '-' && Peek(1) == '-') {
        while (i_ < text_.size() && text_[i_] != '\n') Advance();
      } else if (c == '/' && Peek(1) == '*') {
        Advance();
        Advance();
        while (i_ < text_.size() && !(text_[i_] == '*' && Peek(1) == '/')) Advance();
        if (i_ < text_.size()) {
          Advance();
          Advance();
        }
      } else if (c == ';') {
        EndCommand();
        Advance();
        commands_.emplace_back();
        BeginCommand();
      } else if (c == '\'' || c == '"' || c == '[') {
        Quoted(c == '[' ? ']' : c, c == '[' ? tkBracketed : tkString);
      } else if (c == '`') {
        Backquoted();
      } else if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
        Number();
      } else if (!noParams_ && c == ':' && StartsParameterName(Peek(1))) {
        NamedParameter();
      } else if (!noParams_ && c == '?') {
        const Mark at = Here();
        Advance();
        Parameter(Keep("Param" + std::to_string(++positional_)), at);
      } else if (IsSymbolChar(c)) {
        Symbol();
      } else {
        Name();
      }
    }
    EndCommand();
  }

 private:
  struct Mark {
    std::int32_t Line, Column;
  };

  char Peek(std::size_t ahead) const { return i_ + ahead < text_.size() ? text_[i_ + ahead] : '\0'; }
  Mark Here() const { return {line_, column_}; }
  void Advance() {
    const char c = text_[i_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if (c != '\r') {
      ++column_;
    }
  }
  // Past n characters none of which is a line feed or a carriage return (names,
  // numbers, operators).
  void AdvanceInLine(std::size_t n) {
    i_ += n;
    column_ += static_cast<std::int32_t>(n);
  }
  // Past the characters before j, which may hold line breaks.
  void AdvanceTo(std::size_t j) {
    if (j == i_) return;
    const char* run = text_.data() + i_;
    if (!std::memchr(run, '\n', j - i_) && !std::memchr(run, '\r', j - i_)) {
      AdvanceInLine(j - i_);
      return;
    }
    while (i_ < j) Advance();
  }
  TSQLCommand& Current() { return commands_.back(); }

  std::string_view Keep(std::string text) {
    ownTexts_.push_front(std::move(text));
    return ownTexts_.front();
  }

  void BeginCommand() {
    depth_ = 0;
    quoteOpen_ = false;
    Current().EndLine = line_;
    Current().EndColumn = column_;
  }
  // The checks at the end of a command, in their order.
  void EndCommand() {
    TSQLCommand& command = Current();
    command.TokenCount = static_cast<std::int32_t>(command.Tokens.size());
    command.CurrentToken = 0;
    if (depth_ > 0) RaiseHDB(Errors::MissingCloseParen, lastOpen_.Line, lastOpen_.Column);
    if (depth_ < 0) RaiseHDB(Errors::UnexpectedCloseParen, lastClose_.Line, lastClose_.Column);
    if (quoteOpen_) RaiseHDB(Errors::UnterminatedString, quoteStart_.Line, quoteStart_.Column);
  }

  TToken& Emit(std::uint8_t kind, std::string_view text, Mark at) {
    TSQLCommand& command = Current();
    TToken& t = command.Tokens.emplace_back();
    t.Kind = kind;
    t.Text = text;
    t.Line = at.Line;
    t.Column = at.Column;
    command.EndLine = line_;
    command.EndColumn = column_;
    return t;
  }

  // Reads up to the closing character; a doubled one stands for itself. The text is a
  // view into the text unless a doubled closing character had to be reduced. False
  // when the text ends first (the rest of the text is then the unterminated quote).
  bool ReadQuoted(char close, std::string_view& out) {
    Advance();
    std::size_t run = i_;  // the first character not yet in reduced
    std::string* reduced = nullptr;
    for (;;) {
      const std::size_t j = text_.find(close, i_);
      if (j == std::string_view::npos) {
        AdvanceTo(text_.size());
        return false;
      }
      AdvanceTo(j);
      if (Peek(1) == close) {
        if (!reduced) reduced = &ownTexts_.emplace_front();
        reduced->append(text_.substr(run, j + 1 - run));
        Advance();
        Advance();
        run = i_;
        continue;
      }
      if (reduced) {
        reduced->append(text_.substr(run, j - run));
        out = *reduced;
      } else {
        out = text_.substr(run, j - run);
      }
      Advance();
      return true;
    }
  }

  void Quoted(char close, std::uint8_t kind) {
    const Mark at = Here();
    std::string_view text;
    if (!ReadQuoted(close, text)) {
      quoteOpen_ = true;
      quoteStart_ = at;
      return;
    }
    Emit(kind, text, at);
  }

  void Backquoted() {
    const Mark at = Here();
    Advance();
    const std::size_t start = i_;
    // Made only when a backslash escapes the next character.
    std::string* unescaped = nullptr;
    while (i_ < text_.size() && text_[i_] != '`') {
      if (text_[i_] == '\\' && i_ + 1 < text_.size()) {
        if (!unescaped) {
          unescaped = &ownTexts_.emplace_front(text_.substr(start, i_ - start));
        }
        Advance();
      }
      if (unescaped) *unescaped += text_[i_];
      Advance();
    }
    if (i_ >= text_.size()) {
      quoteOpen_ = true;
      quoteStart_ = at;
      return;
    }
    const std::string_view text = unescaped ? std::string_view(*unescaped) : text_.substr(start, i_ - start);
    Advance();
    Emit(tkBracketed, text, at);
  }

  [[noreturn]] void BadNumber(std::size_t at) {
    // The position of the offending character.
    while (i_ < at) Advance();
    RaiseHDB(Errors::InvalidNumericSymbol, std::string(1, text_[at]), line_, column_);
  }

  void Number() {
    const Mark at = Here();
    const std::size_t start = i_;
    bool dot = false, exponent = false;
    std::size_t j = i_;
    while (j < text_.size()) {
      const char c = text_[j];
      if (IsDigit(c)) {
        ++j;
      } else if (c == '.') {
        if (dot || exponent) BadNumber(j);
        dot = true;
        ++j;
      } else if (c == 'E' || c == 'e') {
        if (exponent) BadNumber(j);
        exponent = true;
        const std::size_t e = j++;
        if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
        if (j >= text_.size() || !IsDigit(text_[j])) BadNumber(e);
      } else if (EndsName(c)) {
        break;
      } else {
        BadNumber(j);
      }
    }
    AdvanceInLine(j - i_);
    Emit(dot || exponent ? tkFloat : tkInteger, text_.substr(start, j - start), at);
  }

  bool StartsParameterName(char c) const {
    return c == '\'' || c == '"' || c == '[' || (c != '\0' && !IsDigit(c) && !EndsName(c) && c != '`');
  }

  void NamedParameter() {
    const Mark at = Here();
    Advance();
    std::string_view name;
    const char c = text_[i_];
    if (c == '\'' || c == '"' || c == '[') {
      if (!ReadQuoted(c == '[' ? ']' : c, name)) {
        quoteOpen_ = true;
        quoteStart_ = at;
        return;
      }
    } else {
      const std::size_t start = i_;
      std::size_t j = i_;
      while (j < text_.size() && !EndsName(text_[j])) ++j;
      AdvanceInLine(j - i_);
      name = text_.substr(start, j - start);
    }
    Parameter(name, at);
  }

  void Parameter(std::string_view name, Mark at) {
    const THDBVariant* value = params_ ? params_->Find(name) : nullptr;
    if (!value) RaiseHDB(Errors::ParameterValueNotFound, name);
    Emit(tkParameter, name, at).Value = value;
  }

  void Symbol() {
    const Mark at = Here();
    const char c = text_[i_];
    const char next = Peek(1);
    const std::size_t length =
        (c == '<' && (next == '=' || next == '>')) || (c == '>' && next == '=') || (c == '|' && next == '|') ? 2 : 1;
    const std::string_view text = text_.substr(i_, length);
    AdvanceInLine(length);
    std::uint8_t kind = tkIdentifier;
    if (c == '(') {
      kind = tkOpenParen;
      ++depth_;
      lastOpen_ = at;
    } else if (c == ')') {
      kind = tkCloseParen;
      --depth_;
      lastClose_ = at;
    } else if (c == ',') {
      kind = tkComma;
    } else if (c == '.') {
      kind = tkPeriod;
    }
    Emit(kind, text, at);
  }

  void Name() {
    const Mark at = Here();
    const std::size_t start = i_;
    std::size_t j = i_;
    while (j < text_.size() && !EndsName(text_[j])) ++j;
    AdvanceInLine(j - i_);
    std::string_view text = text_.substr(start, i_ - start);
    std::uint16_t keyword;
    // END-EXEC is the one reserved word with a character that otherwise ends a name.
    if (SameAsciiUpper(text, "END") && i_ + 5 <= text_.size() && SameAsciiUpper(text_.substr(i_, 5), "-EXEC") &&
        (i_ + 5 == text_.size() || EndsName(text_[i_ + 5]))) {
      AdvanceInLine(5);
      text = text_.substr(start, i_ - start);
      keyword = EndExec;
    } else {
      keyword = KeywordOfName(text);
    }
    Emit(keyword == NoKeyword ? tkIdentifier : tkKeyword, text, at).Keyword = keyword;
  }

  std::string_view text_;
  const THDBSQLParams* params_;
  bool noParams_;
  std::vector<TSQLCommand>& commands_;
  std::forward_list<std::string>& ownTexts_;
  std::size_t i_ = 0;
  std::int32_t line_ = 1, column_ = 1;
  int depth_ = 0;
  Mark lastOpen_{1, 1}, lastClose_{1, 1}, quoteStart_{1, 1};
  bool quoteOpen_ = false;
  int positional_ = 0;
};

}  // namespace

const char* ReservedWord(std::uint16_t i) {
  assert(i < ReservedWordCount);
  return ReservedWords[i].data();
}

namespace {

// The reserved words by hash, made at compile time: every name of every filter is
// looked up here. Open addressing with linear probing; at under a third full a look-up
// compares about one word.
constexpr std::size_t KeywordSlotCount = 1024;
static_assert(KeywordSlotCount >= 3 * ReservedWordCount);

constexpr std::size_t KeywordSlot(std::string_view word) {
  std::uint32_t h = 2166136261u;
  for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return (h ^ (h >> 16)) % KeywordSlotCount;
}

constexpr std::array<std::uint16_t, KeywordSlotCount> KeywordSlots = [] {
  std::array<std::uint16_t, KeywordSlotCount> slots{};
  for (auto& s : slots) s = NoKeyword;
  for (std::uint16_t i = 0; i < ReservedWordCount; ++i) {
    std::size_t k = KeywordSlot(ReservedWords[i]);
    // A word listed twice keeps its first number, as a search from the top would.
    bool listed = false;
    for (; slots[k] != NoKeyword; k = (k + 1) % KeywordSlotCount)
      if (ReservedWords[slots[k]] == ReservedWords[i]) listed = true;
    if (!listed) slots[k] = i;
  }
  return slots;
}();

}  // namespace

std::uint16_t KeywordNumber(std::string_view upperWord) {
  for (std::size_t k = KeywordSlot(upperWord); KeywordSlots[k] != NoKeyword; k = (k + 1) % KeywordSlotCount)
    if (ReservedWords[KeywordSlots[k]] == upperWord) return KeywordSlots[k];
  return NoKeyword;
}

void THDBSQLParams::Add(std::string name, THDBVariant value) { items_.emplace_back(std::move(name), std::move(value)); }

const THDBVariant* THDBSQLParams::Find(std::string_view name) const {
  for (const auto& [n, v] : items_)
    if (platform::AnsiSameText(n, name)) return &v;
  return nullptr;
}

THDBLexer::THDBLexer(std::string_view text, const THDBSQLParams* params) : text_(text), params_(params) {}

THDBLexer::~THDBLexer() {
  TSpareStorage& spare = spareStorage;
  if (!commands_.empty() && spare.Tokens.capacity() == 0) {
    std::vector<TToken>& tokens = commands_.front().Tokens;
    if (tokens.capacity() <= MaxSpareTokens) {
      tokens.clear();
      spare.Tokens.swap(tokens);
    }
  }
  if (spare.Commands.capacity() == 0 && commands_.capacity() <= MaxSpareCommands) {
    commands_.clear();
    spare.Commands.swap(commands_);
  }
}

void THDBLexer::Tokenize() {
  TSpareStorage& spare = spareStorage;
  commands_.clear();
  ownTexts_.clear();
  CurrentCommand = 0;
  if (commands_.capacity() == 0) commands_.swap(spare.Commands);
  Scanner(text_, params_, NoParams, commands_, ownTexts_).Run(spare.Tokens);
}

std::int32_t THDBLexer::TotalTokenCount() const {
  std::int32_t n = 0;
  for (const auto& c : commands_) n += c.TokenCount;
  return n;
}

}  // namespace hdb
