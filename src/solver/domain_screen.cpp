#include "solver/domain_screen.hpp"

#include <absl/container/flat_hash_map.h>
#include <mpfr.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "eval/evaluate.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/structural.hpp"
#include "poly/puiseux.hpp"
#include "poly/qpoly_convert.hpp"
#include "kernel/subs.hpp"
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

namespace {

// Whether a coordinate's enclosure lies outside its unknown's domain.
bool box_outside_domains(const std::vector<ArbBall>& box, const std::vector<ExprId>& vars, const ExprPool& pool) {
  for (size_t i = 0; i < box.size() && i < vars.size(); ++i)
    if (ball_in_domain(box[i], unknown_domain(vars[i], pool)) == false) return true;
  return false;
}

// Whether the box holds no root whose integer unknowns are integers: with
// those unknowns at the one integer their boxes may hold, an equation is
// shown not to vanish (exactly when every unknown is an integer, else on the
// others' boxes). A root at 2 + 10^-40 is not taken for 2.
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

// The integer an enclosure narrower than 1 holds, when it holds one: the one
// nearest its midpoint.
std::optional<mpz_class> integer_held(const ArbBall& v) {
  const std::optional<mpz_class> k = nearest_integer(v);
  if (!k) return std::nullopt;
  const Mpfr lo = v.lo(), hi = v.hi();
  if (mpfr_cmp_z(lo.get(), k->get_mpz_t()) > 0 || mpfr_cmp_z(hi.get(), k->get_mpz_t()) < 0) return std::nullopt;
  return k;
}

bool ball_holds(const ArbBall& v, const mpq_class& r) {
  const Mpfr lo = v.lo(), hi = v.hi();
  return mpfr_cmp_q(lo.get(), r.get_mpq_t()) <= 0 && mpfr_cmp_q(hi.get(), r.get_mpq_t()) >= 0;
}

// The root's coordinate i exactly, read from an equation in that unknown
// alone, p(x) = 0: a rational root r of p on the enclosure such that
// p/(x − r)^m (m its multiplicity) has no zero there, so r is the only root
// of p the enclosure holds, and the coordinate, a root of p, is r.
std::optional<mpq_class> exact_coordinate(size_t i, const ArbBall& ball, const std::vector<ExprId>& vars,
                                          const std::vector<ExprId>& equations, ExprPool& pool) {
  constexpr uint32_t kPrec = 1024;
  for (ExprId e : equations) {
    budget_poll();
    bool alone = true;
    for (size_t j = 0; alone && j < vars.size(); ++j) alone = j == i || is_free_of(e, vars[j], pool);
    if (!alone || dense_read_refusal(e, vars[i], pool)) continue;
    const std::optional<std::pair<QPoly, QPoly>> quotient = expr_to_qpoly_pair(e, vars[i], pool);
    if (!quotient || qpoly_degree(quotient->second) != 0) continue;
    const QPoly p = qpoly_trimmed(quotient->first);
    if (qpoly_degree(p) < 1) continue;
    for (const mpq_class& r : qpoly_rational_roots(p)) {
      if (!ball_holds(ball, r)) continue;
      const QPoly root_factor{mpq_class(-r), mpq_class(1)};
      QPoly rest = p;
      while (qpoly_degree(rest) >= 1 && sgn(qpoly_eval(rest, r)) == 0) rest = qpoly_quo(rest, root_factor);
      IntervalEnv env(kPrec);
      env.bind(vars[i], ball);
      const std::optional<ArbBall> v = interval_eval(env, qpoly_to_expr(rest, vars[i], pool), pool);
      if (v && certainly_nonzero(*v)) return r;
    }
  }
  return std::nullopt;
}

// Whether the root in the box has the values `guessed` at those coordinates,
// given the coordinates `exact` it is known to have: every equation holding
// a guessed one vanishes identically once all of them are put in. Then the
// point made of these values and the root's other coordinates is a root (the
// equations without a guessed unknown hold there as at the root), it lies in
// the box, and the box holds one distinct root: it is that root.
bool root_at(const absl::flat_hash_map<size_t, mpq_class>& guessed, const absl::flat_hash_map<size_t, mpq_class>& exact,
             const std::vector<ExprId>& vars, const std::vector<ExprId>& equations, ExprPool& pool) {
  SubsMap map;
  for (const auto* values : {&exact, &guessed})
    for (const auto& [i, r] : *values) map.insert_or_assign(vars[i], pool.from_rational(r));
  for (ExprId e : equations) {
    budget_poll();
    const bool holds_guess = std::ranges::any_of(guessed, [&](const auto& g) { return !is_free_of(e, vars[g.first], pool); });
    if (!holds_guess) continue;
    const ExprId put = subs_polled(e, map, pool);
    if (!small_enough_to_simplify(put, pool) || !is_zero_value(simplify_expanded(put, pool).value, pool)) return false;
  }
  return true;
}

// Whether an integer guessed for an integer unknown is shown wrong: an
// equation whose other unknowns are all known exactly does not vanish with
// the guess put in. The coordinate is then not that integer, the only one its
// enclosure (narrower than 1) holds, so it is no integer.
bool integer_guess_refuted(const absl::flat_hash_map<size_t, mpq_class>& guessed,
                           const absl::flat_hash_map<size_t, mpq_class>& exact, const std::vector<ExprId>& vars,
                           const std::vector<ExprId>& equations, ExprPool& pool) {
  for (const auto& [i, k] : guessed) {
    if (unknown_domain(vars[i], pool) != Domain::Integer) continue;
    ExactBindings point;
    point.emplace(vars[i], k);
    for (const auto& [j, r] : exact) point.emplace(vars[j], r);
    for (ExprId e : equations) {
      budget_poll();
      bool known = true;
      for (size_t j = 0; known && j < vars.size(); ++j) known = point.contains(vars[j]) || is_free_of(e, vars[j], pool);
      if (!known || is_free_of(e, vars[i], pool)) continue;
      if (const auto value = eval_exact(e, pool, point); value && *value != 0) return true;
    }
  }
  return false;
}

bool value_in_domain(const mpq_class& r, Domain d) {
  switch (d) {
    case Domain::Positive: return sgn(r) > 0;
    case Domain::NonNegative: return sgn(r) >= 0;
    case Domain::NonZero: return sgn(r) != 0;
    case Domain::Integer: return r.get_den() == 1;
    default: return true;
  }
}

}  // namespace

RangeVerdict box_in_domains(const std::vector<ArbBall>& box, const std::vector<ExprId>& vars,
                            const std::vector<ExprId>& equations, ExprPool& pool) {
  if (box.size() != vars.size()) return RangeVerdict::Undecided;
  if (box_outside_domains(box, vars, pool) || box_misses_integer_point(box, vars, equations, pool))
    return RangeVerdict::Outside;
  // The coordinates whose enclosure does not settle their domain.
  std::vector<size_t> open;
  for (size_t i = 0; i < vars.size(); ++i) {
    const Domain d = unknown_domain(vars[i], pool);
    if (d != Domain::Complex && d != Domain::Real && ball_in_domain(box[i], d) != true) open.push_back(i);
  }
  if (open.empty()) return RangeVerdict::Inside;
  // Each is known exactly from an equation in its unknown alone, or taken to
  // be the integer its enclosure holds (0 where a signed domain's edge runs
  // through it) and shown to be it with the coordinates known exactly, then
  // also with every other one at the integer its enclosure holds ((2, 2) of
  // n − y = 0 and (y − 2)(y − 5) = 0).
  absl::flat_hash_map<size_t, mpq_class> exact, guessed;
  for (size_t i = 0; i < vars.size(); ++i)
    if (auto r = exact_coordinate(i, box[i], vars, equations, pool)) exact.emplace(i, *r);
  for (size_t i : open) {
    if (exact.contains(i)) continue;
    const std::optional<mpz_class> k = integer_held(box[i]);
    if (!k) return RangeVerdict::Undecided;
    guessed.emplace(i, mpq_class(*k));
  }
  if (!guessed.empty() && !root_at(guessed, exact, vars, equations, pool)) {
    if (integer_guess_refuted(guessed, exact, vars, equations, pool)) return RangeVerdict::Outside;
    const size_t alone = guessed.size();
    for (size_t i = 0; i < vars.size(); ++i)
      if (!exact.contains(i) && !guessed.contains(i))
        if (auto k = integer_held(box[i])) guessed.emplace(i, mpq_class(*k));
    if (guessed.size() == alone || !root_at(guessed, exact, vars, equations, pool)) return RangeVerdict::Undecided;
  }
  for (size_t i : open) {
    const mpq_class& r = exact.contains(i) ? exact.at(i) : guessed.at(i);
    if (!value_in_domain(r, unknown_domain(vars[i], pool))) return RangeVerdict::Outside;
  }
  return RangeVerdict::Inside;
}

}  // namespace quorvane::solver
