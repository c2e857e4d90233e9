/*
 * Tracks the symbols, hypotheses and text budget of one certificate. Printing calls name_of, which
 * gives a symbol a number for the whole file and marks it used in the current example; binders()
 * then declares the used ones, so it has to run after the example's text is printed. The failed
 * flag is never cleared.
 */
#include "lean/lean_scope.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quorvane::lean {

namespace {

// The name as a quoted literal that cannot end the comment line or spell an
// admission: every byte outside printable ASCII letters, digits and a few
// punctuation marks is written as \xNN, and so are the letters of "sorry" and
// "admit" wherever those words occur.
std::string escaped_name(std::string_view name) {
  std::string out = "\"";
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '\'' || c == '.' || c == ' ';
    // True only where the word begins, so just its first letter is escaped, which is enough to
    // break it: sorry comes out as \x73orry.
    const bool word = name.substr(i, 5) == "sorry" || name.substr(i, 5) == "admit";
    if (plain && !word) {
      out += char(c);
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string LeanScope::name_of(ExprId symbol) {
  auto it = std::find(named_.begin(), named_.end(), symbol);
  // Taken before push_back, which may invalidate the iterator; for a new symbol it equals the old
  // size, which is the slot the symbol then fills.
  const size_t index = size_t(it - named_.begin());
  if (it == named_.end()) named_.push_back(symbol);
  if (std::find(used_.begin(), used_.end(), symbol) == used_.end()) used_.push_back(symbol);
  return "v" + std::to_string(index);
}

std::string LeanScope::name_or_x(ExprId id) {
  if (pool_.kind(id) == NodeKind::Symbol) return name_of(id);
  return "x";
}

std::string LeanScope::binders() {
  if (used_.empty()) return "";
  std::string names, facts;
  for (ExprId s : used_) {
    // The symbol is already in both lists, so this call adds nothing to used_ while the loop walks
    // it.
    const std::string v = name_of(s);
    names += (names.empty() ? "" : " ") + v;
    switch (std::get<node::Symbol>(pool_.node(s)).domain) {
      case Domain::Complex: failed_ = true; break;
      case Domain::Positive: facts += fmt::format(" (hd_{0} : 0 < {0})", v); break;
      case Domain::NonNegative: facts += fmt::format(" (hd_{0} : 0 ≤ {0})", v); break;
      case Domain::NonZero: facts += fmt::format(" (hd_{0} : {0} ≠ 0)", v); break;
      case Domain::Integer: facts += fmt::format(" (hd_{0} : ∃ n : ℤ, (n : ℝ) = {0})", v); break;
      case Domain::Real: break;
    }
  }
  return "(" + names + " : ℝ)" + facts + " ";
}

std::string LeanScope::comment_map() const {
  std::string out;
  // Covers the symbols of all examples so far, hence to be called once the body is finished.
  for (size_t i = 0; i < named_.size(); ++i)
    out += fmt::format("-- v{} := {}\n", i, escaped_name(std::get<node::Symbol>(pool_.node(named_[i])).name));
  return out;
}

// The budget is shared by the whole file; begin_example does not reset it.
bool LeanScope::charge(size_t bytes) {
  spent_ += bytes;
  if (spent_ > kMaxLeanText) failed_ = true;
  return !failed_;
}

bool acceptable_certificate(std::string_view text) {
  return !text.empty() && text.find("sorry") == std::string_view::npos &&
         text.find("admit") == std::string_view::npos;
}

}  // namespace quorvane::lean
