#include "solver/transcendental.hpp"

#include <mpfr.h>

#include <algorithm>

#include "simplify/sign_decision.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "poly/size_estimate.hpp"
#include "simplify/realness.hpp"
#include "solver/condition_screen.hpp"
#include "solver/constant_fold.hpp"
#include "solver/constant_place.hpp"
#include "solver/domain_screen.hpp"
#include "solver/exp_log_values.hpp"
#include "solver/transcendental_analysis.hpp"

namespace quorvane::solver {

namespace {

constexpr const char* kInverseTrig[] = {"asin", "acos", "atan"};
constexpr const char* kTrigNames[] = {"sin", "cos", "tan"};

void dedupe(std::vector<HeadOccurrence>& heads) {
  std::vector<HeadOccurrence> out;
  for (const auto& h : heads)
    if (std::none_of(out.begin(), out.end(), [&](const HeadOccurrence& o) { return o.node == h.node; })) out.push_back(h);
  heads = std::move(out);
}

ExprId minus(ExprId e, ExprPool& pool) {
  const ExprId m1 = pool.integer_i32(-1);
  return pool.mul({m1, e});
}

// The u with c·u + d = 0: exact when both are rational constants, else raw.
LinearValue linear_value(ExprId c, ExprId d, ExprPool& pool) {
  auto cq = eval_rational_constant(c, pool);
  auto dq = eval_rational_constant(d, pool);
  if (cq && dq && *cq != 0) return {pool.from_rational(-*dq / *cq), c, d};
  const ExprId neg_d = minus(d, pool);
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId inv = pool.intern(node::Pow{c, m1});
  return {pool.mul({neg_d, inv}), c, d};
}

// x with a·x + b = f, raw: (f + (−1)·b)·a^(−1).
ExprId invert_affine(ExprId a, ExprId b, ExprId f, ExprPool& pool) {
  const ExprId neg_b = minus(b, pool);
  const ExprId num = pool.add({f, neg_b});
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId inv = pool.pow(a, m1);
  return pool.mul({num, inv});
}

// asin, acos or atan of −1, 0 or 1 as a multiple of π: acos(1) is the
// integer 0 and π/2 is positive, which the unknown's domain is decided on.
std::optional<ExprId> exact_inverse(int kind, ExprId value, ExprPool& pool) {
  const std::optional<mpq_class> q = eval_rational_constant(value, pool);
  if (!q || (*q != -1 && *q != 0 && *q != 1)) return std::nullopt;
  const int v = int(q->get_num().get_si());
  // the multiple of π/4: asin v = 2v, acos v = 2 − 2v, atan v = v
  const int quarters = kind == 0 ? 2 * v : kind == 1 ? 2 - 2 * v : v;
  if (quarters == 0) return pool.integer_i32(0);
  const ExprId multiple = pool.rational_i32(quarters, 4);
  return pool.mul({multiple, pi_symbol(pool)});
}

bool mentions(ExprId e, ExprId target, const ExprPool& pool) { return e == target || contains_subterm(e, target, pool, 0); }

std::optional<TranscendentalOutcome> trig_route(ExprPool& pool, ExprId expr, ExprId var) {
  std::vector<HeadOccurrence> heads;
  if (!collect_trig_heads(expr, var, pool, 0, heads)) return std::nullopt;
  dedupe(heads);
  if (heads.size() != 1) return std::nullopt;
  const HeadOccurrence h = heads[0];
  auto g = linear_in_var(h.argument, var, pool);
  if (!g) return std::nullopt;
  const ExprId u = pool.symbol("__u_trig__", Domain::Real);
  auto replaced = replace_subexpr(expr, h.node, u, pool);
  if (!replaced) return std::nullopt;
  auto form = linear_in_placeholder(*replaced, u, pool);
  if (!form) return std::nullopt;
  if (auto cf = linear_in_var(form->coefficient, var, pool)) {
    if (!is_zero_value(cf->coefficient, pool)) return std::nullopt;
  } else if (mentions(form->coefficient, var, pool)) {
    return std::nullopt;
  }
  if (!independent_of_var(form->rest, var, pool)) return std::nullopt;
  if (is_zero_value(form->coefficient, pool)) return std::nullopt;
  const LinearValue v = linear_value(form->coefficient, form->rest, pool);
  switch (trig_value_in_domain(h.tag, v, pool, unknown_domain(var, pool) == Domain::Complex)) {
    case RangeVerdict::Outside: return TranscendentalOutcome{std::vector<ExprId>{}};
    case RangeVerdict::Undecided: return TranscendentalOutcome{UndecidedRange{v.value, kTrigNames[h.tag]}};
    default: break;
  }
  const ExprId f = exact_inverse(h.tag, v.value, pool).value_or(pool.func(kInverseTrig[h.tag], {v.value}));
  return TranscendentalOutcome{std::vector<ExprId>{invert_affine(g->coefficient, g->rest, f, pool)}};
}

// W−1 ≤ −1 wherever it is real, so x = (W−1 − b)/a ≤ (−1 − b)/a for a > 0:
// no value of a positive (non-negative) unknown where b ≥ −1 (b > −1), for
// any value of W's argument, parametric ones too.
bool lower_branch_below_domain(const AffineForm& g, Domain domain, const ExprPool& pool) {
  if (domain != Domain::Positive && domain != Domain::NonNegative) return false;
  const std::optional<mpq_class> a = eval_rational_constant(g.coefficient, pool);
  const std::optional<mpq_class> b = eval_rational_constant(g.rest, pool);
  if (!a || !b || *a <= 0) return false;
  return domain == Domain::Positive ? *b >= -1 : *b > -1;
}

std::optional<TranscendentalOutcome> lambert_route(ExprPool& pool, ExprId expr, ExprId var) {
  std::vector<HeadOccurrence> heads;
  if (!collect_exp_heads(expr, var, pool, 0, heads)) return std::nullopt;
  dedupe(heads);
  if (heads.size() != 1) return std::nullopt;
  const HeadOccurrence h = heads[0];
  auto g = linear_in_var(h.argument, var, pool);
  if (!g || is_zero_value(g->coefficient, pool)) return std::nullopt;
  const ExprId w = pool.symbol("__e_lambert__", Domain::Real);
  auto replaced = replace_subexpr(expr, h.node, w, pool);
  if (!replaced) return std::nullopt;
  auto form = linear_in_placeholder(*replaced, w, pool);
  if (!form) return std::nullopt;
  if (!independent_of_var(form->rest, var, pool) || depends_on(form->coefficient, w, pool, 0)) return std::nullopt;
  auto k = rational_ratio(form->coefficient, h.argument, var, pool);
  if (!k || depends_on(*k, var, pool, 0) || is_zero_value(*k, pool)) return std::nullopt;
  const LinearValue v = linear_value(*k, form->rest, pool);
  const auto solution = [&](ExprId w) { return invert_affine(g->coefficient, g->rest, w, pool); };
  std::vector<ExprId> out;
  switch (lambert_branches(v, pool, unknown_domain(var, pool) == Domain::Complex)) {
    case LambertBranches::None: break;
    case LambertBranches::Undecided: return TranscendentalOutcome{UndecidedRange{v.value, "x·exp(x)"}};
    case LambertBranches::BranchPoint: out.push_back(solution(pool.integer_i32(-1))); break;
    case LambertBranches::Both: {
      out.push_back(solution(pool.func("lambert_w", {v.value})));
      if (lower_branch_below_domain(*g, unknown_domain(var, pool), pool)) break;
      const ExprId lower = pool.integer_i32(-1);
      out.push_back(solution(pool.func("lambert_w", {v.value, lower})));
      break;
    }
    case LambertBranches::Principal: out.push_back(solution(pool.func("lambert_w", {v.value}))); break;
  }
  return TranscendentalOutcome{std::move(out)};
}

std::optional<TranscendentalOutcome> polynomial_route(ExprPool& pool, ExprId expr, ExprId var) {
  std::vector<HeadOccurrence> heads;
  if (!collect_exp_log_heads(expr, var, pool, 0, heads)) return std::nullopt;
  dedupe(heads);
  if (heads.size() != 1) return std::nullopt;
  const HeadOccurrence h = heads[0];
  auto g = linear_in_var(h.argument, var, pool);
  if (!g) return std::nullopt;
  const ExprId u = pool.symbol("__u_kernel__", Domain::Real);
  auto replaced = replace_subexpr(expr, h.node, u, pool);
  if (!replaced || mentions(*replaced, var, pool) || mentions(*replaced, h.node, pool)) return std::nullopt;
  CoefficientMap map;
  if (!accumulate_polynomial(*replaced, u, mpq_class(1), pool, 0, map)) {
    // Constants that are not rational: a linear equation in exp(g) or log(g).
    auto values = exp_log_argument_values(pool, *replaced, u, h.tag == 1, unknown_domain(var, pool));
    auto* arguments = values ? std::get_if<std::vector<ExprId>>(&*values) : nullptr;
    if (!arguments) return values;
    std::vector<ExprId> out;
    for (ExprId f : *arguments) out.push_back(invert_affine(g->coefficient, g->rest, f, pool));
    return TranscendentalOutcome{std::move(out)};
  }
  std::erase_if(map, [](const auto& dc) { return dc.second == 0; });
  const uint32_t D = map.empty() ? 0 : map.rbegin()->first;
  if (D > 2) return std::nullopt;
  std::vector<mpq_class> c(D + 1, mpq_class(0));
  for (const auto& [d, q] : map) c[d] = q;
  size_t r = 0;
  for (size_t i = c.size(); i-- > 0;)
    if (c[i] != 0) {
      r = i;
      break;
    }
  std::vector<mpq_class> roots;
  if (r == 1) {
    roots.push_back(-c[0] / c[1]);
  } else if (r == 2) {
    const mpq_class disc = c[1] * c[1] - (4 * c[2]) * c[0];
    if (disc >= 0) {
      if (!mpz_perfect_square_p(disc.get_num_mpz_t()) || !mpz_perfect_square_p(disc.get_den_mpz_t())) return std::nullopt;
      mpq_class s;
      mpz_sqrt(s.get_num_mpz_t(), disc.get_num_mpz_t());
      mpz_sqrt(s.get_den_mpz_t(), disc.get_den_mpz_t());
      s.canonicalize();
      const mpq_class r1 = (-c[1] + s) / (2 * c[2]), r2 = (-c[1] - s) / (2 * c[2]);
      roots.push_back(r1);
      if (r2 != r1) roots.push_back(r2);
    }
  }
  std::vector<ExprId> out;
  for (const mpq_class& rho : roots) {
    const bool is_log = h.tag == 1;
    // exp never vanishes; a negative value has a complex logarithm, the
    // answer of a complex unknown only.
    if (!is_log && (rho == 0 || (rho < 0 && unknown_domain(var, pool) != Domain::Complex))) continue;
    const ExprId n = pool.from_rational(rho);
    const ExprId f = pool.func(is_log ? "exp" : "log", {n});
    out.push_back(invert_affine(g->coefficient, g->rest, f, pool));
  }
  return TranscendentalOutcome{std::move(out)};
}

}  // namespace

RangeVerdict trig_value_in_domain(int kind, const LinearValue& value, ExprPool& pool, bool complex_unknown) {
  // A complex unknown takes the principal value of every value but the poles
  // of atan, ±i.
  const auto is_pole = [&] {
    const ExprId i = pool.imaginary_unit();
    return simplifies_to_zero(pool.add({value.value, minus(i, pool)}), pool) ||
           simplifies_to_zero(pool.add({value.value, i}), pool);
  };
  if (complex_unknown) return kind == 2 && is_pole() ? RangeVerdict::Outside : RangeVerdict::Inside;
  if (auto q = eval_rational_constant(value.value, pool)) {
    if (kind == 2) return RangeVerdict::Inside;
    // Exact: sin x = 1 + 10^-30 has no real solution.
    return abs(*q) <= 1 ? RangeVerdict::Inside : RangeVerdict::Outside;
  }
  PlacementTests t;
  t.real_side = [&](const ArbBall& v, uint32_t) -> std::optional<bool> {
    if (kind == 2) return true;
    const Mpfr lo = v.lo(), hi = v.hi();
    if (mpfr_cmp_si(lo.get(), -1) >= 0 && mpfr_cmp_si(hi.get(), 1) <= 0) return true;
    if (mpfr_cmp_si(lo.get(), 1) > 0 || mpfr_cmp_si(hi.get(), -1) < 0) return false;
    return std::nullopt;
  };
  // v = ±1 ⇔ d ± c = 0, read from c and d: the quotient hides the
  // cancellation from the simplifier. Otherwise the sign decider places v
  // against ±1, where no enclosure exists (3^(2^60) overflows every ball).
  t.exact = [&]() -> std::optional<bool> {
    if (kind == 2) return std::nullopt;
    if (simplifies_to_zero(pool.add({value.rest, value.coefficient}), pool)) return true;
    if (simplifies_to_zero(pool.add({value.rest, minus(value.coefficient, pool)}), pool)) return true;
    const std::optional<int> above = decided_sign(pool.add({value.value, pool.integer_i32(-1)}), pool);
    const std::optional<int> below = decided_sign(pool.add({value.value, pool.integer_i32(1)}), pool);
    if ((above && *above > 0) || (below && *below < 0)) return false;
    if (above && below && *above <= 0 && *below >= 0) return true;
    return std::nullopt;
  };
  return place_constant(value.value, pool, t);
}

LambertBranches lambert_branches(const LinearValue& value, ExprPool& pool, bool complex_unknown) {
  if (auto q = eval_rational_constant(value.value, pool); q && *q >= 0) return LambertBranches::Principal;
  // Against −1/e: e·v + 1 > 0 above it (two branches or one), < 0 below (none);
  // −1/e is irrational, so a rational v is always told apart from it, and
  // v = −1/e is shown exactly (v + 1/e = 0, or e·d = c).
  bool on_bound = false;
  PlacementTests above;
  above.real_side = [](const ArbBall& v, uint32_t prec) -> std::optional<bool> {
    auto e = ArbBall::small_int(prec, 1).exp();
    if (!e) return std::nullopt;
    const ArbBall w = ArbBall::add(ArbBall::mul(*e, v), ArbBall::small_int(prec, 1));
    if (mpfr_sgn(w.lo().get()) > 0) return true;
    if (mpfr_sgn(w.hi().get()) < 0) return false;
    return std::nullopt;
  };
  // The simplifier cancels exp(−1) against itself but does not join e·exp(−1):
  // both forms are asked.
  above.exact = [&]() -> std::optional<bool> {
    const ExprId inverse_e = pool.func("exp", {pool.integer_i32(-1)});
    const ExprId e = pool.func("exp", {pool.integer_i32(1)});
    const ExprId ed = pool.mul({e, value.rest});
    on_bound = simplifies_to_zero(pool.add({value.value, inverse_e}), pool) ||
               simplifies_to_zero(pool.add({ed, minus(value.coefficient, pool)}), pool);
    if (on_bound) return false;
    // No enclosure decided (a huge value overflows every ball): the sign
    // decider places e·v + 1.
    const ExprId shifted = pool.add({pool.mul({e, value.value}), pool.integer_i32(1)});
    if (const std::optional<int> sign = decided_sign(shifted, pool)) return *sign > 0;
    return std::nullopt;
  };
  // A complex unknown takes W0 of every value off [−1/e, 0) (complex below
  // −1/e), and both real branches on it.
  const LambertBranches off_the_branches = complex_unknown ? LambertBranches::Principal : LambertBranches::None;
  switch (place_constant(value.value, pool, above)) {
    // The lower branch is real where −1/e ≤ v < 0: it is listed unless the
    // parameters' domains show v ≥ 0, and the domain screen records where
    // each branch is real.
    case RangeVerdict::Parametric: {
      if (complex_unknown) return LambertBranches::Principal;
      return is_real_valued(pool, value.value) && nonnegative_by_domains(pool, value.value) ? LambertBranches::Principal
                                                                                             : LambertBranches::Both;
    }
    case RangeVerdict::Undecided: return complex_unknown ? LambertBranches::Principal : LambertBranches::Undecided;
    case RangeVerdict::Outside: return on_bound ? LambertBranches::BranchPoint : off_the_branches;
    case RangeVerdict::Inside: break;
  }
  // Above −1/e: the lower branch too where v < 0. A complex value answers
  // with the principal branch alone.
  PlacementTests negative;
  negative.real_side = [](const ArbBall& v, uint32_t) -> std::optional<bool> {
    if (mpfr_sgn(v.hi().get()) < 0) return true;
    if (mpfr_sgn(v.lo().get()) >= 0) return false;
    return std::nullopt;
  };
  negative.exact = [&]() -> std::optional<bool> {
    if (simplifies_to_zero(value.value, pool)) return false;
    if (const std::optional<int> sign = decided_sign(value.value, pool)) return *sign < 0;
    return std::nullopt;
  };
  switch (place_constant(value.value, pool, negative)) {
    case RangeVerdict::Inside: return LambertBranches::Both;
    case RangeVerdict::Undecided: return LambertBranches::Undecided;
    default: return LambertBranches::Principal;
  }
}

TranscendentalOutcome solve_transcendental(ExprPool& pool, ExprId expr, ExprId var) {
  // The routes expand the arguments of the functions they invert; a constant
  // term is placed against their ranges by balls, never expanded.
  const auto* sum = std::get_if<node::Add>(&pool.node(expr));
  for (ExprId term : sum ? sum->children : std::vector<ExprId>{expr})
    if (!is_free_of(term, var, pool)) require_expandable(pool, term, {var});
  expr = fold_rational_constants(expr, pool);
  std::optional<TranscendentalOutcome> r = trig_route(pool, expr, var);
  const bool periodic = r.has_value();
  if (!r) r = lambert_route(pool, expr, var);
  if (!r) r = polynomial_route(pool, expr, var);
  if (!r) return Declined{};
  auto* roots = std::get_if<std::vector<ExprId>>(&*r);
  if (!roots) return *r;
  std::vector<Tuple> tuples;
  for (ExprId root : *roots) tuples.push_back({root});
  std::vector<ExprId> kept;
  for (const Tuple& t : keep_in_domains(tuples, {var}, pool)) kept.push_back(t[0]);
  // An integer is never another member of the family of an algebraic value
  // (sin n is transcendental for every integer n ≠ 0); a positive, non-zero
  // or non-negative unknown may take one. No member is real where the
  // principal value is real for no value of the parameters (sin x = a + 2
  // for a positive a): the family shares its value.
  if (periodic && kept.size() < roots->size() && unknown_domain(var, pool) != Domain::Integer &&
      membership_over_parameters((*roots)[0], Domain::Real, pool) != ConditionVerdict::Never)
    return PrincipalOutsideDomain{(*roots)[0], var};
  return kept;
}

}  // namespace quorvane::solver
