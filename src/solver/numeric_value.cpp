#include "solver/numeric_value.hpp"

#include <mpfr.h>

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "solver/constant_place.hpp"

namespace quorvane::solver {

namespace {

// The radius at most 2^-60 of `size` (exact balls always): the midpoint's
// double is then the value's, give or take its last bit.
bool pins(const ArbBall& b, mpfr_srcptr size) {
  if (!mpfr_number_p(b.mid.get()) || !mpfr_number_p(b.rad.get())) return false;
  if (b.is_exact()) return true;
  Mpfr bound(64);
  mpfr_abs(bound.get(), size, MPFR_RNDD);
  mpfr_div_2ui(bound.get(), bound.get(), 60, MPFR_RNDD);
  return mpfr_lessequal_p(b.rad.get(), bound.get());
}

// The midpoint as a double, when a double holds it: a value past the
// doubles' range, or one that rounds to 0 without being 0, has none.
std::optional<double> as_double(const ArbBall& b) {
  const double d = b.mid_f64();
  if (!std::isfinite(d) || (d == 0 && !mpfr_zero_p(b.mid.get()))) return std::nullopt;
  return d;
}

bool exactly_real(const ComplexBall& z) { return z.im.is_exact() && mpfr_zero_p(z.im.mid.get()); }

std::optional<std::complex<double>> real_value(const ArbBall& b) {
  const std::optional<double> d = as_double(b);
  if (!d) return std::nullopt;
  return std::complex<double>(*d, 0);
}

// Free of every symbol but pi: a number real balls may pin.
bool constant(ExprId value, ExprPool& pool) {
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(value, pool, symbols);
  const ExprId pi = pi_symbol(pool);
  return std::all_of(symbols.begin(), symbols.end(), [&](ExprId s) { return s == pi; });
}

}  // namespace

std::optional<std::complex<double>> pinned_value(BallMemo& memo, ExprId value, ExprPool& pool) {
  const BallOutcome b = complex_ball_eval(memo, value, pool);
  const auto* z = std::get_if<ComplexBall>(&b);
  if (z && !exactly_real(*z)) {
    // Both parts against the larger of them.
    Mpfr size(64), other(64);
    mpfr_abs(size.get(), z->re.mid.get(), MPFR_RNDD);
    mpfr_abs(other.get(), z->im.mid.get(), MPFR_RNDD);
    mpfr_max(size.get(), size.get(), other.get(), MPFR_RNDD);
    if (!pins(z->re, size.get()) || !pins(z->im, size.get())) return std::nullopt;
    const double re = z->re.mid_f64(), im = z->im.mid_f64();
    if (!std::isfinite(re) || !std::isfinite(im)) return std::nullopt;
    return std::complex<double>(re, im);
  }
  if (z && pins(z->re, z->re.mid.get())) return real_value(z->re);
  // A real value (or one with functions the complex balls lack: log 2,
  // W(3)) is narrowed by real balls at growing precision.
  if (!constant(value, pool)) return std::nullopt;
  bool straddles = z && z->re.contains_zero();
  for (uint32_t prec = 2 * kComplexBallPrec; prec <= kLastPlacementPrec; prec *= 2) {
    budget_poll();
    IntervalEnv env(prec);
    env.bind(pi_symbol(pool), ArbBall::pi(prec));
    const std::optional<ArbBall> v = interval_eval(env, value, pool);
    if (!v) continue;
    if (pins(*v, v->mid.get())) return real_value(*v);
    straddles = straddles || v->contains_zero();
  }
  // No ball shows a value 0: (√1 − 1)/2 is, by simplification.
  if (straddles && simplifies_to_zero(value, pool)) return std::complex<double>(0, 0);
  return std::nullopt;
}

}  // namespace quorvane::solver
