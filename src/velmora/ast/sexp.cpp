/*
 * Turns program text into a list of S-expressions and gives the later parsers checked access to
 * them. read_all_sexps pulls one top-level form after another from a Reader, which sorts bare
 * words into literals and symbols through classify_atom. Errors travel as a thrown ParseFailure:
 * read_all_sexps turns its own into an error result, while those from the as_ accessors go on to
 * their callers. A nesting limit held per thread bounds how deep a form may be, and
 * deepest_nesting lets a caller measure a text before choosing that limit.
 */
#include "velmora/ast/sexp.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace velmora {

// Leaves by exception only. Callers rely on this and read the checked fields straight after the
// call, without an else branch.
void parse_fail(const Span& span, std::string message) { throw ParseFailure{ParseError{span, std::move(message)}}; }

namespace {
// Each thread starts at the default, so an allowance has effect only on the thread that creates
// it, which must be the one that reads.
thread_local size_t t_nesting_limit = kDefaultNesting;
}  // namespace

size_t nesting_limit() { return t_nesting_limit; }

// Sets the limit to exactly this many levels and restores the previous value on destruction, so
// allowances can be nested as long as they end in reverse order on the same thread.
NestingAllowance::NestingAllowance(size_t levels) : saved_(t_nesting_limit) { t_nesting_limit = levels; }
NestingAllowance::~NestingAllowance() { t_nesting_limit = saved_; }

// Follows the reader's lexing closely enough to size a stack; where it errs (exotic
// blanks next to quotes), the reader's own check against the limit still holds.
size_t deepest_nesting(std::string_view t) {
  size_t depth = 0, deepest = 0;
  for (size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == ';') {
      while (i < t.size() && t[i] != '\n') ++i;
    } else if (c == '(') {
      // The depth is raised before the comparison, so "(a (b) (c))" measures 2, the same count the
      // reader checks.
      deepest = std::max(deepest, ++depth);
      ++i;
    } else if (c == ')') {
      // Subtracts 0 or 1, so a stray closing parenthesis leaves the depth at 0 instead of wrapping
      // the unsigned counter.
      depth -= depth > 0;
      ++i;
    } else if (c == '"') {
      // A backslash skips the character after it, so an escaped quote does not end the string.
      // With a missing end quote i may pass the end of the text, which the loop conditions allow
      // for.
      for (++i; i < t.size() && t[i] != '"'; ++i) i += t[i] == '\\';
      ++i;
    } else if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++i;
    } else {
      // A quote inside a word does not start a string, just as in read_one, where a word ends only
      // at a blank, a parenthesis or a semicolon.
      while (i < t.size() && t[i] != '(' && t[i] != ')' && t[i] != ';' && t[i] != ' ' && !(t[i] >= 0x09 && t[i] <= 0x0D))
        ++i;
    }
  }
  return deepest;
}

namespace {

// Decodes the character at i; returns its code point and byte length.
std::pair<uint32_t, size_t> decode(const std::string& t, size_t i) {
  unsigned char c = t[i];
  // Bytes missing at the end of the text count as 0 while the full length is still returned, so a
  // position may step past the end; at_end therefore compares with >=.
  auto cont = [&](size_t k) -> uint32_t { return i + k < t.size() ? (uint32_t(t[i + k]) & 0x3F) : 0; };
  if (c < 0x80) return {c, 1};
  // For the bytes C2 A0 this gives (2 << 6) | 0x20 = 0xA0, the no-break space, with length 2.
  if ((c >> 5) == 0x6) return {((c & 0x1F) << 6) | cont(1), 2};
  if ((c >> 4) == 0xE) return {((c & 0x0F) << 12) | (cont(1) << 6) | cont(2), 3};
  if ((c >> 3) == 0x1E) return {((c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), 4};
  // A byte that starts no sequence stands for itself with length 1, so scanning moves forward on
  // malformed text too.
  return {c, 1};
}

bool is_white(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Digits too large for int64_t are refused here, so classify_atom goes on to read
// 9223372036854775808 as a float.
bool is_int_text(std::string_view t, int64_t& out) {
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i == t.size()) return false;
  for (size_t j = i; j < t.size(); ++j)
    if (t[j] < '0' || t[j] > '9') return false;
  const char* b = t.data() + (t[0] == '+' ? 1 : 0);
  auto r = std::from_chars(b, t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Checks the shape by hand before converting: "1.", ".5" and "1e5" pass, while ".", "1.2.3" and
// "1e" do not and end up as symbols.
bool is_float_text(std::string_view t, double& out) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0, points = 0;
  while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.')) {
    if (t[i] == '.') ++points; else ++digits;
    ++i;
  }
  if (digits == 0 || points > 1) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++exp_digits; }
    if (exp_digits == 0) return false;
  }
  if (i != t.size()) return false;
  std::string s(t[0] == '+' ? t.substr(1) : t);
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars reports overflow and underflow with the same code and leaves out untouched, so
  // strtod tells them apart: 1e999 gives infinity and is refused, 1e-999 gives a value near or at
  // zero.
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is not a float.
    double probe = std::strtod(s.c_str(), nullptr);
    if (std::isinf(probe)) return false;
    out = probe;
    return true;
  }
  return r.ec == std::errc() && !std::isinf(out);
}

// The order matters: "12" would also pass as a float, so integers are tried first. What matches no
// literal form becomes a symbol, including "+inf".
SExpr classify_atom(std::string_view text, Span span) {
  SExpr e;
  e.span = std::move(span);
  int64_t iv;
  double fv;
  if (text == "true" || text == "false") {
    e.kind = SExpr::Kind::Literal;
    e.lit = Literal::of_bool(text == "true");
  } else if (is_int_text(text, iv)) {
    e.kind = SExpr::Kind::Literal;
    e.lit = Literal::of_int(iv);
  } else if (text == "NaN" || text == "inf" || text == "-inf") {
    e.kind = SExpr::Kind::Literal;
    e.lit = Literal::of_float(text == "NaN" ? std::numeric_limits<double>::quiet_NaN()
                                            : (text == "inf" ? INFINITY : -INFINITY));
  } else if (is_float_text(text, fv)) {
    e.kind = SExpr::Kind::Literal;
    e.lit = Literal::of_float(fv);
  } else {
    e.kind = SExpr::Kind::Atom;
    e.atom = Symbol(text);
  }
  return e;
}

// Holds a position in one file's text. Each read_one call consumes a form and the blanks after it.
class Reader {
 public:
  explicit Reader(std::shared_ptr<const SourceFile> f) : file_(std::move(f)), text_(file_->contents) {}

  void skip_blank() {
    bool in_comment = false;
    while (pos_ < text_.size()) {
      auto [c, len] = decode(text_, pos_);
      if (c == '\n') in_comment = false;
      else if (c == ';') in_comment = true;
      else if (!is_white(c) && !in_comment) return;
      pos_ += len;
    }
  }
  bool at_end() const { return pos_ >= text_.size(); }

  // Keeps open lists on its own stack instead of recursing, so nesting does not use up the call
  // stack. For "(a (b))" the inner list is closed first and appended to the outer one, whose
  // closing parenthesis then empties the stack and returns it.
  SExpr read_one() {
    struct Open {
      size_t start;
      std::vector<SExpr> items;
    };
    std::vector<Open> stack;
    for (;;) {
      skip_blank();
      if (at_end()) parse_fail(span(pos_, pos_), "unexpected end of file");
      size_t i = pos_;
      auto [c, len] = decode(text_, pos_);
      pos_ += len;
      SExpr form;
      if (c == '(') {
        // Tested before the push, so a limit of 1000 admits 1000 open lists and refuses the next.
        if (stack.size() >= nesting_limit())
          parse_fail(span(i, pos_), fmt::format("forms nested deeper than {} levels", nesting_limit()));
        skip_blank();
        stack.push_back(Open{i, {}});
        continue;
      }
      if (c == ')') {
        if (stack.empty()) parse_fail(span(i, pos_), "unexpected `)`");
        Open top = std::move(stack.back());
        stack.pop_back();
        form.kind = SExpr::Kind::List;
        form.items = std::move(top.items);
        form.span = span(top.start, pos_);
      } else if (c == '"') {
        form = read_string(i);
      } else {
        while (pos_ < text_.size()) {
          auto [d, dl] = decode(text_, pos_);
          if (is_white(d) || d == '(' || d == ')' || d == ';') break;
          pos_ += dl;
        }
        form = classify_atom(std::string_view(text_).substr(i, pos_ - i), span(i, pos_));
      }
      // Skipping blanks and comments after a finished form lets at_end tell the caller whether
      // another one follows.
      skip_blank();
      if (stack.empty()) return form;
      stack.back().items.push_back(std::move(form));
    }
  }

 private:
  Span span(size_t a, size_t b) const { return Span::source(file_, a, b); }

  // Starts just behind the opening quote; open is the quote's own position, kept for the spans.
  // Line breaks inside the string are taken as they are.
  SExpr read_string(size_t open) {
    std::string out;
    bool escaped = false;
    for (;;) {
      if (at_end()) parse_fail(span(open, text_.size()), "string is missing end quote");
      auto [c, len] = decode(text_, pos_);
      if (escaped) {
        if (c == '"') out += '"';
        else if (c == '\\') out += '\\';
        else if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else parse_fail(span(open, pos_), fmt::format("unrecognized escape character {}", text_.substr(pos_, len)));
        escaped = false;
        pos_ += len;
        continue;
      }
      if (c == '"') {
        pos_ += len;
        break;
      }
      if (c == '\\') escaped = true;
      else out.append(text_, pos_, len);
      pos_ += len;
    }
    SExpr e;
    e.kind = SExpr::Kind::Literal;
    e.lit = Literal::of_string(Symbol(out));
    e.span = span(open, pos_);
    return e;
  }

  // text_ refers into the file owned here, so this member must be declared first and keep the file
  // alive.
  std::shared_ptr<const SourceFile> file_;
  const std::string& text_;
  size_t pos_ = 0;
};

}  // namespace

// The first failure discards the forms read so far. A text of only blanks and comments gives an
// empty list, and exceptions other than ParseFailure pass through.
std::expected<std::vector<SExpr>, ParseError> read_all_sexps(std::shared_ptr<const SourceFile> file) {
  try {
    Reader r(file);
    std::vector<SExpr> out;
    r.skip_blank();
    while (!r.at_end()) out.push_back(r.read_one());
    return out;
  } catch (ParseFailure& f) {
    return std::unexpected(std::move(f.error));
  }
}

Symbol as_atom(const SExpr& e, const char* what) {
  if (e.kind != SExpr::Kind::Atom) parse_fail(e.span, fmt::format("expected {}", what));
  return e.atom;
}

// The result's rest points into e.items, so e must outlive it. An empty list is refused before its
// first item is looked at.
CallView as_call(const SExpr& e, const char* what) {
  if (e.kind != SExpr::Kind::List || e.items.empty() || e.items[0].kind != SExpr::Kind::Atom)
    parse_fail(e.span, fmt::format("expected {}", what));
  return CallView{e.items[0].atom, std::span<const SExpr>(e.items).subspan(1), e.span};
}

const std::vector<SExpr>& as_list(const SExpr& e, const char* what) {
  if (e.kind != SExpr::Kind::List) parse_fail(e.span, fmt::format("expected {}", what));
  return e.items;
}

// The upper bound is that of int64_t, since larger digit strings were already read as floats.
uint64_t as_uint(const SExpr& e, const char* what) {
  if (e.kind != SExpr::Kind::Literal || e.lit.kind != Literal::Kind::Int || e.lit.i < 0)
    parse_fail(e.span, fmt::format("expected {} to be a nonnegative integer literal", what));
  return uint64_t(e.lit.i);
}

std::string as_string(const SExpr& e, const char* what) {
  if (e.kind != SExpr::Kind::Literal || e.lit.kind != Literal::Kind::String)
    parse_fail(e.span, fmt::format("expected {} to be a string literal", what));
  return e.lit.s.str();
}

}  // namespace velmora
