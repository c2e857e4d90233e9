#include "solver/exp_log_values.hpp"

#include <mpfr.h>

#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"
#include "solver/ball_screening.hpp"
#include "solver/constant_fold.hpp"
#include "solver/constant_place.hpp"
#include "solver/transcendental_analysis.hpp"

namespace quorvane::solver {

namespace {

using Values = std::vector<ExprId>;

// e^g = v: a real unknown needs v > 0, a complex one v ≠ 0.
TranscendentalOutcome exp_values(ExprPool& pool, ExprId v, Domain domain) {
  // log(e^w) = w for a real w.
  const auto* exp_of = std::get_if<node::Func>(&pool.node(v));
  const bool real_exp = exp_of && exp_of->name == "exp" && exp_of->args.size() == 1 && is_real_valued(pool, exp_of->args[0]);
  const Values principal{real_exp ? exp_of->args[0] : pool.func("log", {v})};
  if (domain == Domain::Complex) return simplifies_to_zero(v, pool) ? Values{} : principal;
  PlacementTests positive;
  positive.real_side = [](const ArbBall& b, uint32_t) -> std::optional<bool> {
    if (mpfr_sgn(b.lo().get()) > 0) return true;
    if (mpfr_sgn(b.hi().get()) < 0) return false;
    return std::nullopt;
  };
  positive.exact = [&]() -> std::optional<bool> {
    if (simplifies_to_zero(v, pool)) return false;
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

// Where the imaginary part of a constant off the real line lies against the
// strip −π < Im ≤ π of the principal logarithm's values: strictly inside,
// outside, or not told (on or about its edge).
std::optional<bool> imaginary_part_inside_strip(ExprId v, const ExprPool& pool) {
  BallMemo memo;
  const BallOutcome b = complex_ball_eval(memo, v, pool);
  const auto* z = std::get_if<ComplexBall>(&b);
  if (!z) return std::nullopt;
  const ArbBall pi = ArbBall::pi(kComplexBallPrec);
  const Mpfr im_lo = z->im.lo(), im_hi = z->im.hi(), pi_lo = pi.lo(), pi_hi = pi.hi();
  if (!mpfr_number_p(im_lo.get()) || !mpfr_number_p(im_hi.get())) return std::nullopt;
  if (mpfr_sgn(im_lo.get()) * mpfr_sgn(im_hi.get()) <= 0) return std::nullopt;
  if (mpfr_cmpabs(im_lo.get(), pi_lo.get()) < 0 && mpfr_cmpabs(im_hi.get(), pi_lo.get()) < 0) return true;
  if (mpfr_cmpabs(im_lo.get(), pi_hi.get()) > 0 && mpfr_cmpabs(im_hi.get(), pi_hi.get()) > 0) return false;
  return std::nullopt;
}

// log g = v: every real v is a value of the principal logarithm at
// g = e^v > 0. A value off the real line is one for a complex g only, and
// only with −π < Im v ≤ π; one on that edge is left to the caller.
std::optional<TranscendentalOutcome> log_values(ExprPool& pool, ExprId v, Domain domain) {
  // exp(log w) = w for every w ≠ 0.
  const auto* log_of = std::get_if<node::Func>(&pool.node(v));
  const bool is_log = log_of && log_of->name == "log" && log_of->args.size() == 1;
  const Values principal{is_log ? log_of->args[0] : pool.func("exp", {v})};
  PlacementTests real;
  real.real_side = [](const ArbBall&, uint32_t) -> std::optional<bool> { return true; };
  switch (place_constant(v, pool, real)) {
    case RangeVerdict::Inside:
    case RangeVerdict::Parametric: return principal;
    case RangeVerdict::Outside: {
      const std::optional<bool> inside = imaginary_part_inside_strip(v, pool);
      if (!inside) return std::nullopt;
      return *inside && domain == Domain::Complex ? principal : Values{};
    }
    case RangeVerdict::Undecided: return std::nullopt;
  }
  return std::nullopt;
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
