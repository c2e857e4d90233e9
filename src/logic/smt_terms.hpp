#pragma once
// SMT-LIB 2 text of formulas and of the expressions in their atoms.
//
// Symbols are written under generated names (v0, v1, …) chosen by the script
// writer, so no user text reaches the script outside its escaped comments.
// Sub-expressions used more than once (and free of quantified variables) are
// written once as a definition and referenced by name, and the total text is
// capped, so a deeply shared expression cannot expand exponentially. A
// division (a negative power) is only meaningful with a non-zero denominator:
// every atom that divides is conjoined with "(not (= d 0))" for each
// denominator d, so an atom whose division is undefined is false.
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "kernel/pool.hpp"
#include "logic/formula.hpp"
#include "logic/smt_error.hpp"

namespace quorvane::logic {

inline constexpr int64_t kMaxPowExpansion = 128;
// Largest script text; past it the export is refused.
inline constexpr size_t kMaxSmtScript = size_t(1) << 22;

enum class SmtSort : uint8_t { Int, Real };

struct SmtFeatures {
  bool ints = false, reals = false, nonlinear = false, quantifiers = false;
};

struct SmtTerm {
  std::string text;
  bool is_real = false;
  std::vector<std::string> denominators;  // texts that must not be zero
};

// Name byte order → generated name, sort and domain.
struct SmtSymbolInfo {
  std::string generated;
  SmtSort sort;
  Domain domain;
};
using SmtSymbolTable = std::map<std::string, SmtSymbolInfo>;

std::string_view sort_name(SmtSort s);
// The guard a domain states: "(> v 0)", "(>= v 0)", "(not (= v 0))"; empty for none.
std::string domain_guard(bool mixed, std::string_view name, Domain domain, SmtSort sort);

class SmtWriter {
 public:
  SmtWriter(const ExprPool& pool, const SmtSymbolTable& symbols, std::set<std::string> bound_names, bool mixed);

  std::expected<std::string, SmtExportError> render_formula(const Formula& f);
  std::expected<SmtTerm, SmtExportError> render_term(ExprId id);

  const SmtFeatures& features() const { return features_; }
  // "(define-fun t0 () Real …)" lines of the shared sub-expressions, children first.
  const std::vector<std::string>& definitions() const { return definitions_; }
  // Counts text against the cap; an error once past it.
  std::expected<void, SmtExportError> charge(size_t bytes);

  // Counts the parent references of every sub-expression of the atoms.
  void count_references(const Formula& f);

 private:
  std::expected<SmtTerm, SmtExportError> render_node(ExprId id);
  std::optional<SmtTerm> folded_constant(ExprId id);
  std::expected<std::string, SmtExportError> render_atom(const Formula& f);
  std::expected<std::string, SmtExportError> render_relation(std::string_view op, ExprId a, ExprId b, bool negate);
  std::expected<std::string, SmtExportError> render_quantifier(const Formula& f);
  std::expected<SmtTerm, SmtExportError> render_pow(const node::Pow& p);
  std::string promote(const SmtTerm& t, bool want_real) const;
  std::string zero(bool real) const;
  bool contains_symbol(ExprId id);
  bool contains_bound(ExprId id);
  const SmtSymbolInfo* symbol_info(const node::Symbol& s) const;

  const ExprPool& pool_;
  const SmtSymbolTable& symbols_;
  std::set<std::string> bound_names_;
  bool mixed_;
  SmtFeatures features_;
  std::vector<std::string> definitions_;
  absl::flat_hash_map<uint32_t, uint32_t> references_;
  absl::flat_hash_map<uint32_t, SmtTerm> shared_;
  absl::flat_hash_map<uint32_t, bool> has_symbol_, has_bound_;
  size_t spent_ = 0;
};

}  // namespace quorvane::logic
