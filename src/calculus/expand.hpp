#pragma once
// Expansion of an expression in one symbol h about h = 0 into a truncated
// Laurent–Puiseux series (lseries.hpp). Subexpressions free of h are
// coefficients; log h itself, when it appears, is the expression `log_h`
// (the caller's stand-in for it), also a coefficient.
#include <absl/container/flat_hash_map.h>

#include <optional>

#include "calculus/lseries.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane {

class SeriesExpander {
 public:
  // The expansion symbol's declared domain says where it ranges: a positive
  // h approaches 0 from above, a complex one from every direction.
  SeriesExpander(SeriesArith& arith, ExprId h, std::optional<ExprId> log_h);

  // Throws SeriesFail, SeriesCeilingHit or BudgetExhausted.
  LSeries expand(ExprId e);
  // Why a function's series stopped short: the first derivative that could
  // not be taken (ψ₁′ has no name). The series is known only that far; a
  // caller that needs more reports this as the differentiation error.
  const std::optional<std::string>& derivative_gap() const { return derivative_gap_; }

 private:
  LSeries expand_node(ExprId e);
  LSeries expand_func(const std::string& name, const std::vector<ExprId>& args, ExprId whole);
  LSeries expand_pow(ExprId base, ExprId exp);
  LSeries generic_function(const std::string& name, const LSeries& arg);
  std::vector<Coef> taylor_through_derivative(const std::string& name, ExprId first_derivative, ExprId z, ExprId at,
                                              size_t terms);
  LSeries gamma_family(const std::string& name, const LSeries& arg, int guard);
  LSeries log_singular(const std::string& name, const LSeries& arg);
  LSeries log_gamma_tail(const LSeries& arg);
  LSeries exponential_tail(std::string_view name, const LSeries& arg);
  std::optional<int> cut_side(Head head, const Coef& u0, const LSeries& rest);
  bool crosses(const LSeries& rest, size_t k) const;
  void enter_from_inside(const std::string& name, const LSeries& rest, int inward);
  std::optional<LSeries> beside_cut(Head head, const LSeries& u, ExprId p);
  bool depends(ExprId e);

  SeriesArith& a_;
  ExprId h_;
  std::optional<ExprId> log_h_;
  absl::flat_hash_map<ExprId, LSeries> memo_;
  absl::flat_hash_map<ExprId, bool> free_of_h_;  // is_free_of_rec's memo for h_
  ExpansionEstimator degrees_;  // polynomial degrees in h_, denominators included
  unsigned depth_ = 0;
  // How many expansions of a first derivative enclose this one (a function
  // whose derivative holds itself would otherwise expand without end).
  unsigned nesting_ = 0;
  std::optional<std::string> derivative_gap_;
};

}  // namespace quorvane
