#pragma once
// Coefficients of the series engine: an exact rational when the value is one
// (the fast path: FLINT rationals, the small ones held without heap storage),
// otherwise an expression of the pool, kept simplified. Expressions free of
// the expansion variable play the part of constants, which is how limits at
// infinity treat the slower-varying parts of an expression.
#include <absl/container/flat_hash_map.h>
#include <gmpxx.h>

#include <optional>
#include <string_view>
#include <span>
#include <vector>

#include "flint/rational.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct Coef {
  std::optional<Fmpq> q;  // the exact value, when rational
  ExprId e{};             // the simplified expression otherwise

  static Coef rational(Fmpq v) { return Coef{std::move(v), ExprId{}}; }
  bool is_rational() const { return q.has_value(); }
};

// A work ceiling on the pool crossed while expressions were built (the caller
// decides what it means).
struct SeriesCeilingHit {};

class CoefRing {
 public:
  // `node_ceiling`: the count of nodes_requested() (kernel/pool.hpp) at which
  // the engine stops, whatever the pool held before.
  CoefRing(ExprPool& pool, uint64_t node_ceiling) : pool_(pool), ceiling_(node_ceiling) {}

  ExprPool& pool() const { return pool_; }

  Coef of_expr(ExprId e);  // simplified; rational when it simplifies to a number
  Coef zero() const { return Coef::rational(0); }
  Coef one() const { return Coef::rational(1); }
  Coef add(const Coef& a, const Coef& b);
  Coef mul(const Coef& a, const Coef& b);
  Coef neg(const Coef& a);
  Coef scale(const Coef& a, const Fmpq& s);
  // 1/a for a coefficient known to be nonzero.
  Coef inv(const Coef& a);
  bool is_zero(const Coef& a) const { return a.q && a.q->is_zero(); }
  ExprId to_expr(const Coef& a);
  // The named function of a coefficient, simplified ("exp", "log", "sin", ...).
  Coef func(std::string_view name, const Coef& a);
  Coef pow(const Coef& a, const mpq_class& p);
  Coef pow_expr(const Coef& a, ExprId p);

  // Charges one step and tests the node ceiling (throws). Called once per
  // coefficient: a coefficient is a sum of up to `width` products of numbers
  // that grow with the order, far more work than one of budget_poll's
  // 256ths of a step.
  void poll();

 private:
  Coef from_simplified(ExprId e);
  std::optional<Coef> trig_at_pi_multiple(std::string_view name, ExprId arg);
  std::optional<Coef> log_of_real_exp_power(ExprId arg);
  friend class CoefSum;
  Coef combine(std::vector<ExprId> terms, const Fmpq& exact);

  ExprPool& pool_;
  uint64_t ceiling_;
  absl::flat_hash_map<ExprId, Coef> simplified_;
};

// The sign of a coefficient: exact for a rational, otherwise the system's one
// decider (simplify/sign_decision.hpp); 0 only when proven zero, none when
// undecided.
std::optional<int> coef_sign(ExprPool& pool, const Coef& c);

// A sum of products built term by term: exact parts are summed exactly and
// the expression parts are simplified once, at the end.
class CoefSum {
 public:
  explicit CoefSum(CoefRing& ring) : ring_(ring) {}
  void add(const Coef& a, const Fmpq& w = 1);
  void add_product(const Coef& a, const Coef& b, const Fmpq& w = 1);
  Coef finish();

 private:
  CoefRing& ring_;
  Fmpq exact_;
  std::vector<ExprId> terms_;
};

std::optional<mpq_class> number_value(const ExprPool& pool, ExprId e);
// The number node of v.
ExprId expr_of_rational(ExprPool& pool, const Fmpq& v);

// log b for a positive rational b as a sum of the logarithms of its small
// prime factors (log 27 = 3 log 3), so that sums and ratios of such logs
// simplify to numbers; the log of any other b as it is.
ExprId log_of_number(ExprPool& pool, ExprId b);

}  // namespace quorvane
