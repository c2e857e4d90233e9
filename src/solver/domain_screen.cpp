#include "solver/domain_screen.hpp"

#include <mpfr.h>

#include "budget/budget.hpp"
#include "eval/evaluate.hpp"
#include "eval/interval_eval.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"
#include "solver/condition_screen.hpp"
#include "solver/constant_fold.hpp"
#include "solver/constant_place.hpp"
#include "solver/solve_hypotheses.hpp"
#include "solver/transcendental_analysis.hpp"

namespace quorvane::solver {

namespace {

// A ball that holds no integer: the ceiling of its lower end lies above its
// upper end (p + 1 bits hold the ceiling of a p-bit float exactly).
bool holds_no_integer(const ArbBall& v) {
  const Mpfr lo = v.lo(), hi = v.hi();
  if (!mpfr_number_p(lo.get()) || !mpfr_number_p(hi.get())) return false;
  Mpfr up(lo.prec() + 1);
  mpfr_ceil(up.get(), lo.get());
  return mpfr_greater_p(up.get(), hi.get());
}

// The integer nearest a ball's midpoint, when the ball is narrower than 1
// and the integer has at most as many bits as the enclosures are precise
// (a larger one is never singled out, and would only take memory).
std::optional<mpz_class> nearest_integer(const ArbBall& v) {
  if (!mpfr_number_p(v.mid.get()) || mpfr_cmp_d(v.rad.get(), 0.5) >= 0) return std::nullopt;
  if (mpfr_regular_p(v.mid.get()) && mpfr_get_exp(v.mid.get()) > mpfr_exp_t(kLastPlacementPrec)) return std::nullopt;
  Mpfr r(v.mid.prec() + 1);
  mpfr_round(r.get(), v.mid.get());
  mpz_class k;
  mpfr_get_z(k.get_mpz_t(), r.get(), MPFR_RNDN);
  return k;
}

RangeVerdict integer_verdict(ExprId value, ExprPool& pool) {
  if (auto q = eval_rational_constant(value, pool))
    return q->get_den() == 1 ? RangeVerdict::Inside : RangeVerdict::Outside;
  std::optional<mpz_class> candidate;
  PlacementTests t;
  t.real_side = [&](const ArbBall& v, uint32_t) -> std::optional<bool> {
    if (holds_no_integer(v)) return false;
    candidate = nearest_integer(v);
    return std::nullopt;
  };
  // The one integer the enclosures leave: the value is it exactly, or not
  // told.
  t.exact = [&]() -> std::optional<bool> {
    if (!candidate) return std::nullopt;
    const ExprId k = pool.integer(BigInt(*candidate));
    const ExprId m1 = pool.integer_i32(-1);
    const ExprId neg_k = pool.mul({m1, k});
    if (simplifies_to_zero(pool.add({value, neg_k}), pool)) return true;
    return std::nullopt;
  };
  return place_constant(value, pool, t);
}

// Where a real enclosure lies against a domain: inside, outside, or not told
// (a ball with an end that is not a number tells nothing).
std::optional<bool> ball_in_domain(const ArbBall& v, Domain domain) {
  if (!mpfr_number_p(v.lo().get()) || !mpfr_number_p(v.hi().get())) return std::nullopt;
  switch (domain) {
    case Domain::Positive:
      if (mpfr_sgn(v.lo().get()) > 0) return true;
      if (mpfr_sgn(v.hi().get()) <= 0) return false;
      return std::nullopt;
    case Domain::NonNegative:
      if (mpfr_sgn(v.lo().get()) >= 0) return true;
      if (mpfr_sgn(v.hi().get()) < 0) return false;
      return std::nullopt;
    case Domain::NonZero:
      if (!v.contains_zero()) return true;
      if (mpfr_zero_p(v.lo().get()) && mpfr_zero_p(v.hi().get())) return false;  // the point 0 itself
      return std::nullopt;
    case Domain::Integer:
      if (holds_no_integer(v)) return false;
      return std::nullopt;
    default: return true;
  }
}

// A constant placed by its enclosures, with an exact test at 0 where a
// domain has 0 on its edge.
RangeVerdict numeric_verdict(ExprId value, Domain domain, ExprPool& pool) {
  if (is_zero_value(value, pool))
    return domain == Domain::Real || domain == Domain::NonNegative ? RangeVerdict::Inside : RangeVerdict::Outside;
  PlacementTests t;
  t.real_side = [domain](const ArbBall& v, uint32_t) { return ball_in_domain(v, domain); };
  if (domain != Domain::Real)
    t.exact = [&]() -> std::optional<bool> {
      if (simplifies_to_zero(value, pool)) return domain == Domain::NonNegative;
      return std::nullopt;
    };
  return place_constant(value, pool, t);
}

// The radicand of √w (a power 1/2 or a call of sqrt).
std::optional<ExprId> square_root_radicand(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* half = std::get_if<node::Rational>(&pool.node(p->exp));
    if (half && half->value.inner == mpq_class(1, 2)) return p->base;
  }
  if (const auto* f = std::get_if<node::Func>(&n); f && f->name == "sqrt" && f->args.size() == 1) return f->args[0];
  return std::nullopt;
}

// A product of real non-zero factors and one imaginary factor: i, or √w
// with w < 0.
bool imaginary_term(ExprId term, const ExprPool& pool) {
  const auto* product = std::get_if<node::Mul>(&pool.node(term));
  int imaginary = 0;
  for (ExprId f : product ? product->children : std::vector<ExprId>{term}) {
    const std::optional<ExprId> radicand = square_root_radicand(f, pool);
    const std::optional<int> sign = sign_by_domains(pool, radicand.value_or(f));
    if (is_imaginary_unit(pool, f) || (radicand && sign && *sign < 0)) {
      ++imaginary;
      continue;
    }
    if (!is_real_valued(pool, f) || !sign || *sign == 0) return false;
  }
  return imaginary == 1;
}

// Real terms and one imaginary term: off the real line by the parameters'
// declared domains alone (√(−4a) for a positive a).
bool non_real_by_domains(ExprId value, const ExprPool& pool) {
  const auto* sum = std::get_if<node::Add>(&pool.node(value));
  int imaginary = 0;
  for (ExprId t : sum ? sum->children : std::vector<ExprId>{value}) {
    if (is_real_valued(pool, t)) continue;
    if (++imaginary > 1 || !imaginary_term(t, pool)) return false;
  }
  return imaginary == 1;
}

// Where a value stands against a domain, and, when that is open, the domain
// whose membership remains the condition: for a value whose sign the domains
// place but whose realness they do not (−W0(−a) for a positive a), only its
// being real.
struct DomainVerdict {
  RangeVerdict verdict;
  Domain condition;
};

// A value holding parameters, placed by its structure and the parameters'
// declared domains where they decide (b/a is real for real a and b; a is
// positive for a positive a; √(−a) is not real). A sign the domains give
// speaks of the value where it is real, so a value not known real is inside
// a signed domain only under the condition that it is real.
DomainVerdict parametric_verdict(ExprId value, Domain domain, const ExprPool& pool) {
  if (non_real_by_domains(value, pool)) return {RangeVerdict::Outside, domain};
  const bool real = is_real_valued(pool, value);
  if (domain == Domain::Real) return {real ? RangeVerdict::Inside : RangeVerdict::Parametric, domain};
  if (domain == Domain::Integer) return {RangeVerdict::Parametric, domain};
  const std::optional<int> sign = sign_by_domains(pool, value);
  if (!sign) return {RangeVerdict::Parametric, domain};
  const bool inside = domain == Domain::Positive      ? *sign > 0
                      : domain == Domain::NonNegative ? *sign >= 0
                                                      : *sign != 0;
  if (!inside) return {RangeVerdict::Outside, domain};
  return real ? DomainVerdict{RangeVerdict::Inside, domain} : DomainVerdict{RangeVerdict::Parametric, Domain::Real};
}

// The value already simplified. A constant no enclosure placed (one that
// overflows every ball, log 3^(2^30)) is placed by its structure, as a value
// holding parameters is. A membership left open is decided over the
// parameters' domains where it can be: never met drops the value, always met
// needs no condition.
DomainVerdict simplified_in_domain(ExprId value, Domain domain, ExprPool& pool) {
  if (domain == Domain::Complex) return {RangeVerdict::Inside, domain};
  const RangeVerdict v =
      domain == Domain::Integer ? integer_verdict(value, pool) : numeric_verdict(value, domain, pool);
  if (v != RangeVerdict::Parametric && v != RangeVerdict::Undecided) return {v, domain};
  const DomainVerdict open = parametric_verdict(value, domain, pool);
  // The conditions are decided with the simplifier's help: a value too large
  // for it keeps its condition.
  if (open.verdict != RangeVerdict::Parametric || !small_enough_to_simplify(value, pool)) return open;
  switch (membership_over_parameters(value, open.condition, pool)) {
    case ConditionVerdict::Never: return {RangeVerdict::Outside, domain};
    case ConditionVerdict::Always: return {RangeVerdict::Inside, domain};
    case ConditionVerdict::Open: return open;
  }
  return open;
}

// The simplified value: 0 is seen as 0, log(1) and (√2·√8/4 − 1) alike.
ExprId simplified(ExprId value, ExprPool& pool) {
  return small_enough_to_simplify(value, pool) ? simplify(value, pool).value : value;
}

}  // namespace

Domain unknown_domain(ExprId var, const ExprPool& pool) {
  if (const auto* s = std::get_if<node::Symbol>(&pool.node(var))) return s->domain;
  return Domain::Complex;
}

std::vector<Tuple> keep_in_domains(const std::vector<Tuple>& tuples, const std::vector<ExprId>& vars, ExprPool& pool) {
  std::vector<Tuple> kept;
  for (const Tuple& t : tuples) {
    bool inside = true;
    std::vector<SolveHypothesis> conditions;
    for (size_t i = 0; inside && i < t.size() && i < vars.size(); ++i) {
      const Domain d = unknown_domain(vars[i], pool);
      if (d == Domain::Complex) continue;
      const ExprId v = simplified(t[i], pool);
      const DomainVerdict verdict = simplified_in_domain(v, d, pool);
      switch (verdict.verdict) {
        case RangeVerdict::Outside: inside = false; break;
        case RangeVerdict::Inside: break;
        default: conditions.push_back({v, false, verdict.condition}); break;
      }
    }
    if (!inside) continue;
    for (const SolveHypothesis& h : conditions) record_solve_hypothesis(h);
    kept.push_back(t);
  }
  return kept;
}

bool box_outside_domains(const std::vector<ArbBall>& box, const std::vector<ExprId>& vars, const ExprPool& pool) {
  for (size_t i = 0; i < box.size() && i < vars.size(); ++i)
    if (ball_in_domain(box[i], unknown_domain(vars[i], pool)) == false) return true;
  return false;
}

bool box_misses_integer_point(const std::vector<ArbBall>& box, const std::vector<ExprId>& vars,
                              const std::vector<ExprId>& equations, const ExprPool& pool) {
  if (box.size() != vars.size()) return false;
  constexpr uint32_t kPrec = 1024;
  ExactBindings point;
  IntervalEnv env(kPrec);
  bool all_integer = true;
  for (size_t i = 0; i < vars.size(); ++i) {
    if (unknown_domain(vars[i], pool) != Domain::Integer) {
      all_integer = false;
      env.bind(vars[i], box[i]);
      continue;
    }
    // The one integer a box narrower than 1 may hold is the one nearest its
    // midpoint.
    const std::optional<mpz_class> k = nearest_integer(box[i]);
    if (!k) return false;
    const Mpfr lo = box[i].lo(), hi = box[i].hi();
    if (mpfr_cmp_z(lo.get(), k->get_mpz_t()) > 0 || mpfr_cmp_z(hi.get(), k->get_mpz_t()) < 0) return false;
    point.emplace(vars[i], mpq_class(*k));
    env.bind(vars[i], ArbBall::from_integer(*k, kPrec));
  }
  for (ExprId e : equations) {
    budget_poll();
    if (all_integer) {
      if (const auto value = eval_exact(e, pool, point); value && *value != 0) return true;
      continue;
    }
    if (const auto value = interval_eval(env, e, pool); value && certainly_nonzero(*value)) return true;
  }
  return false;
}

}  // namespace quorvane::solver
