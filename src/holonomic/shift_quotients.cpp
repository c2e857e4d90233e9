// Shift quotients of hypergeometric terms: F(n, k+1)/F(n, k) and
// F(n+j, k)/F(n, k) as exact elements of Q(n)(k).
#include "budget/budget.hpp"
#include "holonomic/hyper_term.hpp"
#include "holonomic/zn_form.hpp"

namespace quorvane::holonomic {

namespace {

using Err = ZeilbergerError;

// The value goes through its decimal text, so the conversion does not depend on which integer
// widths mpz_class can be built from.
RatUniFrac rat(int64_t v) { return RatUniFrac::from_rational(mpq_class(mpz_class(std::to_string(v)))); }

// q * gamma_shift_ratio(arg, s)^e for every gamma factor, with shifts s(g).
template <class ShiftOf>
std::expected<QnkFrac, Err> times_gamma_ratios(QnkFrac q, const HyperTerm& t, ShiftOf shift_of) {
  for (const auto& g : t.gammas) {
    budget_poll();
    auto s = shift_of(g);
    // The caller's lambda gives the amount by which this factor's argument moves, and its error
    // ends the product.
    if (!s) return std::unexpected(s.error());
    auto ratio = gamma_shift_ratio(gamma_argument(g), *s);
    if (!ratio) return std::unexpected(ratio.error());
    const QnkSize size = qnk_size(*ratio);
    // An exponent of -3 on a ratio of k-degree 2 is checked as degree 6, before the power is
    // computed.
    const int64_t m = g.e < 0 ? -int64_t(g.e) : g.e;
    if (!qnk_size_ok({size.deg_k * m, size.deg_n * m, size.bits * uint64_t(m)}))
      return std::unexpected(Err::exhausted("a gamma factor's shift quotient grows past the supported size"));
    auto p = QnkFrac::pow(*ratio, g.e);
    if (!p) return std::unexpected(Err::not_proper("gamma factor is identically zero"));
    // Degrees and bits are summed as if nothing cancelled, so an oversized product is refused
    // before it is multiplied out.
    const QnkSize a = qnk_size(q), b = qnk_size(*p);
    if (!qnk_size_ok({a.deg_k + b.deg_k, a.deg_n + b.deg_n, a.bits + b.bits}))
      return std::unexpected(Err::exhausted("a shift quotient grows past the supported size"));
    q = QnkFrac::mul(q, *p);
  }
  return q;
}

}  // namespace

// Builds a·n + b·k + c as a polynomial in k: a·n + c is the constant coefficient and b the
// coefficient of k. The trim drops that top coefficient when b = 0.
QnPoly gamma_argument(const GammaFactor& g) {
  const RatUniFrac an = RatUniFrac::mul(rat(g.a), RatUniFrac::from_numerator(ratunipoly_x()));
  QnPoly p({RatUniFrac::add(an, RatUniFrac::from_rational(g.c)), rat(g.b)});
  p.trim();
  return p;
}

// Computes Γ(x + s)/Γ(x) as a finite product. For s = 3 it is x(x+1)(x+2); for s = -2 the loop
// runs over g = -2, -1 and the result is 1/((x-2)(x-1)).
std::expected<QnkFrac, ZeilbergerError> gamma_shift_ratio(const QnPoly& x, int64_t s) {
  if (s == 0) return QnkFrac::one();
  if (s > kMaxGammaShift || s < -kMaxGammaShift)
    return std::unexpected(Err::exhausted("gamma argument shift " + std::to_string(s) +
                                          " exceeds the supported limit of " + std::to_string(kMaxGammaShift)));
  // The rising (s > 0) or falling (s < 0) product of the linear factors x + g,
  // multiplied on integer polynomials in (k, n): each factor is written as a
  // rational constant times a primitive integer polynomial.
  const int64_t lo = s > 0 ? 0 : s, hi = s > 0 ? s - 1 : -1;
  auto acc = std::make_unique<FmpzMpoly>(flint_context(2));
  fmpz_mpoly_one(acc->get(), acc->raw_ctx());
  RatUniFrac scale = RatUniFrac::one();
  for (int64_t g = lo; g <= hi; ++g) {
    budget_poll();
    const QnPoly factor = QnPoly::add(x, QnPoly::constant(rat(g)));
    // A factor vanishes identically only when x is a constant integer. With x = -1 and s = 2 the
    // factor at g = 1 is 0 and so is the quotient; for negative s the zero would land in the
    // denominator.
    if (factor.is_zero()) {
      if (s < 0) return std::unexpected(Err::not_proper("gamma pole"));
      return QnkFrac::zero();
    }
    ZnForm z = zn_form(factor);
    fmpz_mpoly_mul(acc->get(), acc->get(), z.poly->get(), acc->raw_ctx());
    scale = RatUniFrac::mul(scale, z.factor);
  }
  // The constants split off each factor are put back here; without them the quotient would be
  // wrong by a factor.
  QnPoly p = QnPoly::scale(qnpoly_from_zn(*acc), scale);
  if (s > 0) return QnkFrac::from_poly(std::move(p));
  return QnkFrac::reduce(QnPoly::one(), std::move(p));
}

// Going from k to k + 1 moves each gamma argument by b and contributes one factor z. A factor
// Γ(k+1)^-1 thus gives 1/(k+1).
std::expected<QnkFrac, ZeilbergerError> k_shift_quotient(const HyperTerm& t) {
  const QnkFrac& r = t.rational;
  const QnkFrac shifted = QnkFrac::shift(r, 1);
  auto q = QnkFrac::div(shifted, r);
  if (!q) return std::unexpected(Err::not_proper("term vanishes identically"));
  QnkFrac acc = QnkFrac::mul(*q, QnkFrac::from_scalar(RatUniFrac::from_rational(t.z)));
  return times_gamma_ratios(std::move(acc), t, [](const GammaFactor& g) -> std::expected<int64_t, Err> { return g.b; });
}

std::expected<QnkFrac, ZeilbergerError> n_shift_quotient(const HyperTerm& t, int64_t j) {
  if (j == 0) return QnkFrac::one();
  const QnkFrac shifted = QnkFrac::reduce(QnPoly::shift_n(t.rational.num, j), QnPoly::shift_n(t.rational.den, j));
  auto q = QnkFrac::div(shifted, t.rational);
  if (!q) return std::unexpected(Err::not_proper("term vanishes identically"));
  auto wj = exp_factor_pow(t.w, j);
  if (!wj) return std::unexpected(wj.error());
  QnkFrac acc = QnkFrac::mul(*q, QnkFrac::from_scalar(RatUniFrac::from_rational(*wj)));
  return times_gamma_ratios(std::move(acc), t, [j](const GammaFactor& g) -> std::expected<int64_t, Err> {
    int64_t s = 0;
    // The product a·j is formed before gamma_shift_ratio can test it against its limit, so
    // overflow has to be caught here.
    if (__builtin_mul_overflow(g.a, j, &s)) return std::unexpected(Err::exhausted("gamma shift overflow"));
    return s;
  });
}

// Entry j of the result belongs to shift j, starting with 1 at j = 0. Each quotient is computed
// from the term itself, not from its predecessor.
std::expected<std::vector<QnkFrac>, ZeilbergerError> n_shift_quotients(const HyperTerm& t, int64_t J) {
  std::vector<QnkFrac> out;
  for (int64_t j = 0; j <= J; ++j) {
    auto q = n_shift_quotient(t, j);
    if (!q) return std::unexpected(q.error());
    out.push_back(std::move(*q));
  }
  return out;
}

}  // namespace quorvane::holonomic
