#include "solver/exp_log_values.hpp"

#include <absl/container/flat_hash_set.h>
#include <mpfr.h>

#include <utility>

#include "simplify/sign_decision.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"
#include "solver/constant_fold.hpp"
#include "solver/constant_place.hpp"
#include "solver/solve_hypotheses.hpp"
#include "solver/transcendental_analysis.hpp"

namespace quorvane::solver {

namespace {

using Values = std::vector<ExprId>;

// A symbol other than π and i: the value stands for a family.
bool holds_parameter(ExprId e, ExprPool& pool) {
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(e, pool, symbols);
  const ExprId pi = pi_symbol(pool);
  for (ExprId s : symbols)
    if (s != pi && !is_imaginary_unit(pool, s)) return true;
  return false;
}

// e^g = v: a real unknown needs v > 0, a complex one v ≠ 0.
TranscendentalOutcome exp_values(ExprPool& pool, ExprId v, Domain domain) {
  // log(e^w) = w for a real w.
  const auto* exp_of = std::get_if<node::Func>(&pool.node(v));
  const bool real_exp =
      exp_of && exp_of->name == "exp" && exp_of->args.size() == 1 && is_real_valued(pool, exp_of->args[0]);
  const Values principal{real_exp ? exp_of->args[0] : pool.func("log", {v})};
  if (domain == Domain::Complex) {
    if (simplifies_to_zero(v, pool)) return Values{};
    // log(v) stands for the values of the parameters where v ≠ 0.
    const std::optional<int> sign = sign_by_domains(pool, v);
    if (sign && *sign == 0) return Values{};
    if (!sign && holds_parameter(v, pool)) record_solve_hypothesis({v, false});
    return principal;
  }
  PlacementTests positive;
  positive.real_side = [](const ArbBall& b, uint32_t) -> std::optional<bool> {
    if (mpfr_sgn(b.lo().get()) > 0) return true;
    if (mpfr_sgn(b.hi().get()) < 0) return false;
    return std::nullopt;
  };
  // No enclosure decided (3^(2^30) has none: it overflows every ball): the
  // sign decider, which reads a power of a positive base as positive.
  positive.exact = [&]() -> std::optional<bool> {
    if (simplifies_to_zero(v, pool)) return false;
    if (const std::optional<int> sign = decided_sign(v, pool)) return *sign > 0;
    return std::nullopt;
  };
  switch (place_constant(v, pool, positive)) {
    case RangeVerdict::Inside: return principal;
    case RangeVerdict::Outside: return Values{};
    case RangeVerdict::Undecided: return UndecidedRange{v, "exp"};
    case RangeVerdict::Parametric: break;
  }
  // A parameter's sign, where its declared domain tells it; else log(v)
  // stands for the values where it is real (the domain screen records it).
  const std::optional<int> sign = sign_by_domains(pool, v);
  return sign && *sign <= 0 ? Values{} : principal;
}

// A test that holds of every real enclosure: the value is real when one
// exists.
PlacementTests real_enclosure() {
  PlacementTests real;
  real.real_side = [](const ArbBall&, uint32_t) -> std::optional<bool> { return true; };
  return real;
}

// v = a + i·b read from its terms, with a and b free of i (absent when i
// sits elsewhere: in a power or a call).
std::optional<std::pair<ExprId, ExprId>> real_and_imaginary_terms(ExprPool& pool, ExprId v) {
  const auto* sum = std::get_if<node::Add>(&pool.node(v));
  std::vector<ExprId> re, im;
  for (ExprId t : sum ? sum->children : std::vector<ExprId>{v}) {
    if (!mentions_imaginary_unit(t, pool)) {
      re.push_back(t);
      continue;
    }
    const auto* product = std::get_if<node::Mul>(&pool.node(t));
    std::vector<ExprId> rest;
    int units = 0;
    for (ExprId f : product ? product->children : std::vector<ExprId>{t}) {
      if (is_imaginary_unit(pool, f)) ++units;
      else if (mentions_imaginary_unit(f, pool)) return std::nullopt;
      else rest.push_back(f);
    }
    if (units != 1) return std::nullopt;
    im.push_back(rest.empty() ? pool.integer_i32(1) : rest.size() == 1 ? rest[0] : pool.mul(std::move(rest)));
  }
  return std::pair{sum_of_terms(std::move(re), pool), sum_of_terms(std::move(im), pool)};
}

enum class Strip : uint8_t { Zero, Inside, UpperEdge, Outside, Undecided };

// Where a real b lies against the strip −π < b ≤ π of the imaginary parts of
// the principal logarithm: at 0, strictly inside and away from 0, on its
// upper edge, or outside.
Strip place_in_strip(ExprPool& pool, ExprId b) {
  bool upper_edge = false, zero = false;
  PlacementTests strip;
  strip.real_side = [](const ArbBall& v, uint32_t prec) -> std::optional<bool> {
    const ArbBall pi = ArbBall::pi(prec);
    const Mpfr lo = v.lo(), hi = v.hi(), pi_lo = pi.lo(), pi_hi = pi.hi();
    if (mpfr_sgn(lo.get()) * mpfr_sgn(hi.get()) > 0 && mpfr_cmpabs(lo.get(), pi_lo.get()) < 0 &&
        mpfr_cmpabs(hi.get(), pi_lo.get()) < 0)
      return true;
    if (mpfr_cmp(lo.get(), pi_hi.get()) > 0) return false;
    if (mpfr_sgn(hi.get()) < 0 && mpfr_cmpabs(hi.get(), pi_hi.get()) > 0) return false;
    return std::nullopt;
  };
  strip.exact = [&]() -> std::optional<bool> {
    const ExprId pi = pi_symbol(pool);
    const ExprId minus_pi = pool.mul({pool.integer_i32(-1), pi});
    if (simplifies_to_zero(b, pool)) return zero = true;
    if (simplifies_to_zero(pool.add({b, minus_pi}), pool)) return upper_edge = true;
    if (simplifies_to_zero(pool.add({b, pi}), pool)) return false;
    return std::nullopt;
  };
  switch (place_constant(b, pool, strip)) {
    case RangeVerdict::Inside: return zero ? Strip::Zero : upper_edge ? Strip::UpperEdge : Strip::Inside;
    case RangeVerdict::Outside: return Strip::Outside;
    default: return Strip::Undecided;
  }
}

// log g = v: every real v is a value of the principal logarithm, at
// g = e^v > 0; a value a + i·b off the real line is one only with
// −π < b ≤ π, at a complex g but on the edge b = π (g = −e^a).
TranscendentalOutcome log_values(ExprPool& pool, ExprId v, Domain domain) {
  // exp(log w) = w for every w ≠ 0.
  const auto* log_of = std::get_if<node::Func>(&pool.node(v));
  const bool is_log = log_of && log_of->name == "log" && log_of->args.size() == 1;
  const Values principal{is_log ? log_of->args[0] : pool.func("exp", {v})};
  const RangeVerdict real = place_constant(v, pool, real_enclosure());
  if (real == RangeVerdict::Inside || real == RangeVerdict::Parametric) return principal;
  // No enclosure at all (an overflow), but real by its structure.
  if (real == RangeVerdict::Undecided && is_real_valued(pool, v)) return principal;
  // Off the real line, or not told (i·e has no complex enclosure here): its
  // parts are placed apart.
  const auto parts = real_and_imaginary_terms(pool, v);
  if (!parts || place_constant(parts->first, pool, real_enclosure()) != RangeVerdict::Inside ||
      place_constant(parts->second, pool, real_enclosure()) != RangeVerdict::Inside)
    return UndecidedRange{v, "log"};
  switch (place_in_strip(pool, parts->second)) {
    case Strip::Zero: return principal;
    case Strip::Inside: return domain == Domain::Complex ? principal : Values{};
    case Strip::UpperEdge: return Values{pool.mul({pool.integer_i32(-1), pool.func("exp", {parts->first})})};
    case Strip::Outside: return Values{};
    case Strip::Undecided: break;
  }
  return UndecidedRange{v, "log"};
}

}  // namespace

std::optional<TranscendentalOutcome> exp_log_argument_values(ExprPool& pool, ExprId linear, ExprId u, bool is_log,
                                                             Domain domain) {
  auto form = linear_in_placeholder(linear, u, pool);
  if (!form || depends_on(form->coefficient, u, pool) || depends_on(form->rest, u, pool)) return std::nullopt;
  if (is_zero_value(form->coefficient, pool) || simplifies_to_zero(form->coefficient, pool)) return std::nullopt;
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId neg_rest = pool.mul({m1, form->rest});
  ExprId v = pool.mul({neg_rest, pool.pow(form->coefficient, m1)});
  // −(−log 4)/1 is read as log 4.
  if (small_enough_to_simplify(v, pool)) v = simplify(v, pool).value;
  if (is_log) return log_values(pool, v, domain);
  return exp_values(pool, v, domain);
}

}  // namespace quorvane::solver
