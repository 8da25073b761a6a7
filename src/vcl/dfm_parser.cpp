/*
 * Reads the text of a description into a tree of objects and properties, in two layers. Lexer
 * turns characters into tokens and counts lines; Parser keeps one token of lookahead and works
 * down through objects, properties and values by recursion. Line breaks are not tokens: each token
 * carries its line number, and the parser compares these numbers to hold the one-item-per-line
 * rule. The first error throws and ends the parse, so no partial tree comes back.
 */
#include "vcl/dfm_parser.h"

#include <cctype>
#include <limits>

namespace vcl::dfm {
namespace {

enum class Tok { Ident, Integer, String, Symbol, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, decoded string, or the symbol
  std::int64_t integer = 0;
  int line = 0;
};

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Used for keywords, so END closes an object as end does. Component, class and property names keep
// the case they were written in.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Expects a code point up to 0x10FFFF that is not a surrogate; String sees to that before it
// calls. For example, 0xE9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3
// A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const unsigned char b = s[i];
  std::size_t n;
  char32_t c;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) { n = 2; c = b & 0x1F; }
  else if ((b & 0xF0) == 0xE0) { n = 3; c = b & 0x0F; }
  else if ((b & 0xF8) == 0xF0) { n = 4; c = b & 0x07; }
  else return 0;
  // A sequence cut short by the end of the text is refused before its continuation bytes are read.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char cont = s[i + k];
    if ((cont & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cont & 0x3F);
  }
  // Indexed by sequence length: the smallest code point that needs that many bytes. C0 80 decodes
  // to 0, which is below 0x80, so this overlong form is refused.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  Token Next() {
    SkipSpace();
    Token t;
    t.line = line_;
    if (pos_ >= s_.size()) return t;
    const char c = s_[pos_];
    if (IsIdentStart(c)) {
      t.kind = Tok::Ident;
      while (pos_ < s_.size() && IsIdentChar(s_[pos_])) t.text += s_[pos_++];
      return t;
    }
    // A sign starts a number only when a digit or '$' follows it directly. Otherwise '+' goes on
    // to become a symbol, which is what joins the strings in 'a' + 'b'.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' ||
        ((c == '-' || c == '+') && pos_ + 1 < s_.size() &&
         (std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])) || s_[pos_ + 1] == '$'))) {
      return Number();
    }
    if (c == '\'' || c == '#') return String();
    if (static_cast<unsigned char>(c) >= 0x80 || !std::isprint(static_cast<unsigned char>(c)))
      throw Error(line_, "unexpected character outside a string");
    t.kind = Tok::Symbol;
    t.text = std::string(1, c);
    ++pos_;
    return t;
  }

 private:
  void SkipSpace() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      // The one place where line_ moves: a string may not contain a line break, and the other
      // tokens stop before one.
      if (c == '\n') ++line_;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      ++pos_;
    }
  }

  Token Number() {
    Token t;
    t.kind = Tok::Integer;
    t.line = line_;
    bool negative = false;
    // Reached after a '#' too, which may be the last character of the text.
    if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) negative = s_[pos_++] == '-';
    int base = 10;
    if (pos_ < s_.size() && s_[pos_] == '$') {
      base = 16;
      ++pos_;
    }
    std::uint64_t v = 0;
    std::size_t digits = 0;
    for (; pos_ < s_.size(); ++pos_, ++digits) {
      const char c = s_[pos_];
      int d;
      if (std::isdigit(static_cast<unsigned char>(c))) d = c - '0';
      else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) d = std::tolower(c) - 'a' + 10;
      else break;
      v = v * base + d;
      if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        throw Error(line_, "number out of range");
    }
    if (digits == 0) throw Error(line_, "a number has no digits");
    // Refuses 12abc and 1.5 as a whole instead of splitting them into two tokens.
    if (pos_ < s_.size() && (IsIdentChar(s_[pos_]) || s_[pos_] == '.'))
      throw Error(line_, "malformed number (only whole numbers are supported)");
    t.integer = negative ? -std::int64_t(v) : std::int64_t(v);
    return t;
  }

  // Quoted runs and #codes written together make one string: 'a'#13'b'.
  Token String() {
    Token t;
    t.kind = Tok::String;
    t.line = line_;
    char32_t high = 0;  // a UTF-16 high surrogate waiting for its pair
    auto flush_high = [&] {
      // Called before anything except a low surrogate is added, and once more at the end, so an
      // unpaired high half becomes an error and is not silently dropped.
      if (high) throw Error(line_, "character code #" + std::to_string(high) + " is half of a pair");
    };
    while (pos_ < s_.size() && (s_[pos_] == '\'' || s_[pos_] == '#')) {
      if (s_[pos_] == '#') {
        ++pos_;
        // Number also takes '$' and a sign, so #$41 gives the letter A, while #-5 is read and then
        // fails the range check.
        Token n = Number();
        if (n.integer <= 0 || n.integer > 0x10FFFF)
          throw Error(line_, "character code #" + std::to_string(n.integer) + " is out of range");
        const char32_t c = char32_t(n.integer);
        if (c >= 0xD800 && c <= 0xDBFF) {
          flush_high();
          high = c;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
          if (!high) throw Error(line_, "character code #" + std::to_string(c) + " is half of a pair");
          // A pair makes one character: #55357#56832 is 0xD83D and 0xDE00, so 0x10000 + (0x3D <<
          // 10) + 0x200 gives 0x1F600.
          AppendUtf8(t.text, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
          high = 0;
        } else {
          flush_high();
          AppendUtf8(t.text, c);
        }
        continue;
      }
      flush_high();
      ++pos_;
      for (;;) {
        // Tested before the UTF-8 check, which would accept a line break as an ordinary one-byte
        // character.
        if (pos_ >= s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r')
          throw Error(line_, "string not closed on its line");
        if (s_[pos_] == '\'') {
          // A doubled quote stands for one quote inside the string, so 'it''s' gives it's. A
          // single quote closes the run, and the outer loop then looks for another run or # code
          // written directly after it.
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            t.text += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        const std::size_t n = Utf8Length(s_, pos_);
        if (n == 0) throw Error(line_, "string is not valid UTF-8");
        t.text.append(s_.substr(pos_, n));
        pos_ += n;
      }
    }
    flush_high();
    return t;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

class Parser {
 public:
  // Loads the first token, so that cur_ is the next unread one whenever a parse method starts.
  explicit Parser(std::string_view text) : lex_(text) { Advance(); }

  Object Document() {
    Object root = ParseObject();
    if (cur_.kind != Tok::End) throw Error(cur_.line, "text after the final 'end'");
    return root;
  }

 private:
  void Advance() { cur_ = lex_.Next(); }
  bool IsKeyword(const char* word) const {
    return cur_.kind == Tok::Ident && EqualsNoCase(cur_.text, word);
  }
  bool IsSymbol(char c) const { return cur_.kind == Tok::Symbol && cur_.text[0] == c; }
  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Tok::End: return "end of text";
      case Tok::String: return "a string";
      case Tok::Integer: return "a number";
      default: return "'" + t.text + "'";
    }
  }
  std::string Ident(const char* what) {
    if (cur_.kind != Tok::Ident) throw Error(cur_.line, std::string("expected ") + what + ", found " + Describe(cur_));
    std::string s = cur_.text;
    Advance();
    return s;
  }

  Object ParseObject() {
    if (IsKeyword("inherited") || IsKeyword("inline"))
      throw Error(cur_.line, "'" + cur_.text + "' descriptions are not supported");
    if (!IsKeyword("object")) throw Error(cur_.line, "expected 'object', found " + Describe(cur_));
    Object o;
    o.line = cur_.line;
    Advance();
    o.name = Ident("a component name");
    if (!IsSymbol(':')) throw Error(cur_.line, "expected ':' after the component name, found " + Describe(cur_));
    Advance();
    o.className = Ident("a class name");
    ExpectLineEnd(o.line);
    for (;;) {
      // Keywords are tested first, so a line that begins with end or object is not taken for a
      // property.
      if (IsKeyword("end")) {
        const int line = cur_.line;
        Advance();
        ExpectLineEnd(line);
        return o;
      }
      // inherited and inline go through ParseObject just to reach its error. Properties may also
      // follow children; the tree keeps the order within each list, but not between the two.
      if (IsKeyword("object") || IsKeyword("inherited") || IsKeyword("inline")) {
        o.children.push_back(ParseObject());
        continue;
      }
      // Tested here so that the message names the innermost open object and where it began, not a
      // missing property name.
      if (cur_.kind == Tok::End)
        throw Error(cur_.line, "'" + o.name + "' (line " + std::to_string(o.line) + ") has no 'end'");
      o.properties.push_back(ParseProperty());
    }
  }

  Property ParseProperty() {
    Property p;
    p.line = cur_.line;
    p.name = Ident("a property name");
    // The lexer splits Font.Height into three tokens; they are joined again here into one dotted
    // name.
    while (IsSymbol('.')) {
      Advance();
      p.name += '.' + Ident("a property name after '.'");
    }
    if (!IsSymbol('=')) throw Error(cur_.line, "expected '=' after '" + p.name + "', found " + Describe(cur_));
    Advance();
    // The value has to start on the property's own line. Without this, an empty 'Caption =' would
    // take the first word of the next line as its value.
    if (cur_.kind == Tok::End || cur_.line != p.line)
      throw Error(p.line, "'" + p.name + "' has no value");
    p.value = ParseValue();
    // A joined string or a set may end some lines below its start, so the check uses the line of
    // the value's last token and not p.line.
    ExpectLineEnd(lastLine_);
    return p;
  }

  Value ParseValue() {
    Value v;
    switch (cur_.kind) {
      case Tok::Integer:
        v.kind = Value::Kind::Integer;
        v.integer = cur_.integer;
        lastLine_ = cur_.line;
        Advance();
        return v;
      case Tok::Ident:
        v.kind = Value::Kind::Identifier;
        v.text = cur_.text;
        lastLine_ = cur_.line;
        Advance();
        return v;
      case Tok::String:
        v.kind = Value::Kind::String;
        v.text = cur_.text;
        lastLine_ = cur_.line;
        Advance();
        // 'first part' +
        //   'second part'
        while (IsSymbol('+')) {
          Advance();
          if (cur_.kind != Tok::String) throw Error(cur_.line, "expected a string after '+', found " + Describe(cur_));
          v.text += cur_.text;
          lastLine_ = cur_.line;
          Advance();
        }
        return v;
      case Tok::Symbol:
        if (IsSymbol('[')) return ParseSet();
        if (IsSymbol('(') || IsSymbol('{') || IsSymbol('<'))
          throw Error(cur_.line, "list, binary and collection values are not supported");
        [[fallthrough]];
      default:
        throw Error(cur_.line, "expected a value, found " + Describe(cur_));
    }
  }

  Value ParseSet() {
    Value v;
    v.kind = Value::Kind::Set;
    Advance();  // [
    if (!IsSymbol(']')) {
      for (;;) {
        v.items.push_back(Ident("a set member"));
        if (IsSymbol(']')) break;
        if (!IsSymbol(',')) throw Error(cur_.line, "expected ',' or ']' in a set, found " + Describe(cur_));
        // A name must follow the comma, so [a, b,] is an error, while [] is an empty set.
        Advance();
      }
    }
    // Noted before Advance, while cur_ is still the closing bracket; the token after it is usually
    // on another line.
    lastLine_ = cur_.line;
    Advance();  // ]
    return v;
  }

  // One property, object header or 'end' per line.
  void ExpectLineEnd(int line) {
    // cur_ is already the token after the item, so finding it on the item's line means there is
    // extra text.
    if (cur_.kind != Tok::End && cur_.line == line)
      throw Error(line, "unexpected " + Describe(cur_) + " after the end of the line's item");
  }

  Lexer lex_;
  Token cur_;
  int lastLine_ = 0;
};

}  // namespace

// The lexer only views the text, but the returned tree holds its own strings, so the text need not
// outlive this call.
Object Parse(std::string_view text) { return Parser(text).Document(); }

}  // namespace vcl::dfm
