#pragma once
// The naming and size state of one Lean certificate file. User symbol names
// never reach the Lean text: every symbol is written under a generated name
// (v0, v1, …) and the file lists the map in a comment whose names are escaped,
// so a name with a newline, a Lean keyword or "sorry" in it cannot change what
// the file says. Every example declares the symbols it uses as binders, with
// the facts their domains state as hypotheses.
#include <cstddef>
#include <string>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane::lean {

// Largest certificate text; beyond it the certificate is withheld.
inline constexpr size_t kMaxLeanText = size_t(1) << 20;

// Marker written for a sub-term that has no Lean form; any text holding it is
// no certificate.
inline constexpr std::string_view kUnprintable = "sorry";

// A tactic chosen for one step: hypotheses (Lean binders placed before the
// colon, without the symbol binders) and the tactic text. `may_fail` marks a
// catch-all tactic that is not known to close the goal.
struct LeanTactic {
  std::string hypotheses;
  std::string tactic;
  bool may_fail = false;
};

class LeanScope {
 public:
  explicit LeanScope(const ExprPool& pool) : pool_(pool) {}
  const ExprPool& pool() const { return pool_; }

  // The generated name of a symbol node ("v3"); marks it used by the current example.
  std::string name_of(ExprId symbol);
  // The generated name of a symbol, or "x" for any other node (callers pass symbols).
  std::string name_or_x(ExprId id);

  // Starts a new example: forgets which symbols are used.
  void begin_example() { used_.clear(); }
  // Drops a symbol from the current example's binders (a variable the
  // statement binds itself, such as the variable of an integral).
  void unuse(ExprId symbol) { std::erase(used_, symbol); }
  // "(v0 v1 : ℝ) (hd_v0 : 0 < v0) " for the symbols used since begin_example,
  // in first-use order; empty when none. A Complex symbol cannot be typed over
  // ℝ and marks the scope failed.
  std::string binders();

  // "-- v0 := \"x\"\n" lines, one per named symbol, names escaped.
  std::string comment_map() const;

  // Counts text against kMaxLeanText; false (and the scope failed) past it.
  bool charge(size_t bytes);
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }

  // A fresh hypothesis name for a side condition ("hsc1", "hsc2", …).
  std::string next_condition_name() { return "hsc" + std::to_string(++conditions_); }

 private:
  const ExprPool& pool_;
  std::vector<ExprId> named_;  // index = generated number
  std::vector<ExprId> used_;
  size_t spent_ = 0;
  int conditions_ = 0;
  bool failed_ = false;
};

// A text counts as a certificate only when it is not empty and holds neither
// "sorry" nor "admit" anywhere.
bool acceptable_certificate(std::string_view text);

}  // namespace quorvane::lean
