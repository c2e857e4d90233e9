/*
 * Derives the leading large-n form, constant · n^(L-1) · growth^n, of the coefficients of a
 * generating function that converts to a quotient of rational polynomials; one that does not
 * convert goes to the algebraic-singularity routine instead. Floating-point roots of the
 * denominator pick the dominant pole and its multiplicity L, and exact arithmetic then tries to
 * confirm that pole as rational or quadratic. The constant comes from the confirmed pole, or else
 * from a fit to exactly computed coefficients. Either way the term must agree with those
 * coefficients before a report is returned. Polynomials are stored with the constant coefficient
 * first.
 */
#include "calculus/singularity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"
#include "calculus/algebraic_singularity.hpp"
#include "calculus/coef.hpp"
#include "poly/qpoly.hpp"
#include "poly/size_estimate.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {


QPoly padd(const QPoly& a, const QPoly& b) {
  QPoly r(std::max(a.size(), b.size()), mpq_class(0));
  for (size_t i = 0; i < a.size(); ++i) r[i] += a[i];
  for (size_t i = 0; i < b.size(); ++i) r[i] += b[i];
  return trim_rational_coeffs(std::move(r));
}
// Schoolbook product: lengths m and n give m + n - 1 slots, so (1 + z)(1 + z) fills 2 + 2 - 1 = 3.
// The budget is polled once per coefficient of a, because the rational arithmetic in a long
// product can be slow.
QPoly pmul(const QPoly& a, const QPoly& b) {
  QPoly r(a.size() + b.size() - 1, mpq_class(0));
  for (size_t i = 0; i < a.size(); ++i) {
    budget_poll();
    if (sgn(a[i]) != 0)
      for (size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
  }
  return trim_rational_coeffs(std::move(r));
}
// Holds for an empty vector too, and does not depend on trailing zeros having been trimmed.
bool pzero(const QPoly& a) {
  return std::all_of(a.begin(), a.end(), [](const mpq_class& c) { return sgn(c) == 0; });
}

// The pair is not reduced to lowest terms: sums and products just multiply denominators, so 1/(1 -
// z) + 1/(1 - z)^2 is held over (1 - z)^3.
struct QFraction {
  QPoly num, den;
};

// Largest degree of a numerator or denominator the dense conversion builds:
// its products are quadratic in the degree.
constexpr size_t kMaxFractionDegree = 1024;

// A polynomial of degree k has k + 1 coefficients, hence the + 1. The test runs after each step,
// so one product of two fitting operands can reach degree 2048 before it is refused.
bool fits(const QFraction& f) { return f.num.size() <= kMaxFractionDegree + 1 && f.den.size() <= kMaxFractionDegree + 1; }

// Returns nothing past the degree cap: the generating function is then not
// taken as a rational function.
std::optional<QFraction> to_fraction(ExprId e, ExprId z, const ExprPool& pool, unsigned depth = 0) {
  // Bounds the recursion, and with it the stack, on deeply nested expressions.
  if (depth > 256) return std::nullopt;
  if (e == z) return QFraction{{0, 1}, {1}};
  if (auto q = number_value(pool, e)) return QFraction{{*q}, {1}};
  const ExprData& d = pool.node(e);
  if (auto* a = std::get_if<node::Add>(&d)) {
    QFraction acc{{0}, {1}};
    for (ExprId c : a->children) {
      auto f = to_fraction(c, z, pool, depth + 1);
      if (!f) return std::nullopt;
      // a/b + c/d = (a·d + c·b)/(b·d); the right side reads the old acc in full before it is
      // assigned.
      acc = {padd(pmul(acc.num, f->den), pmul(f->num, acc.den)), pmul(acc.den, f->den)};
      if (!fits(acc)) return std::nullopt;
    }
    return acc;
  }
  if (auto* m = std::get_if<node::Mul>(&d)) {
    QFraction acc{{1}, {1}};
    for (ExprId c : m->children) {
      auto f = to_fraction(c, z, pool, depth + 1);
      if (!f) return std::nullopt;
      acc = {pmul(acc.num, f->num), pmul(acc.den, f->den)};
      if (!fits(acc)) return std::nullopt;
    }
    return acc;
  }
  if (auto* p = std::get_if<node::Pow>(&d)) {
    auto k = number_value(pool, p->exp);
    // Only integer exponents up to 64 in size keep the result rational and the repeated
    // multiplication short; the bound also makes get_si below exact.
    if (!k || k->get_den() != 1 || abs(*k) > 64) return std::nullopt;
    auto b = to_fraction(p->base, z, pool, depth + 1);
    if (!b) return std::nullopt;
    const long e = k->get_num().get_si();
    // A zero base under a negative exponent would put zero in the denominator after the swap
    // below.
    if (e < 0 && pzero(b->num)) return std::nullopt;
    QFraction r{{1}, {1}};
    for (long i = 0; i < std::labs(e); ++i) {
      r = {pmul(r.num, b->num), pmul(r.den, b->den)};
      if (!fits(r)) return std::nullopt;
    }
    if (e < 0) std::swap(r.num, r.den);
    return r;
  }
  return std::nullopt;
}

// a + b sqrt(d), exactly.
struct QSqrt {
  mpq_class a, b;
};
// Arithmetic on a + b sqrt(d) for one fixed d; elements may be combined only when they belong to
// the same d. A rational pole uses d = 0 with b = 0.
struct QSqrtField {
  mpq_class d;
  QSqrt add(const QSqrt& x, const QSqrt& y) const { return {x.a + y.a, x.b + y.b}; }
  QSqrt mul(const QSqrt& x, const QSqrt& y) const { return {x.a * y.a + d * x.b * y.b, x.a * y.b + x.b * y.a}; }
  // Multiplies by the conjugate and divides by the norm, which must not be zero. With d = 5, the
  // inverse of 1/2 + 1/2 sqrt(5) has norm 1/4 - 5/4 = -1 and is -1/2 + 1/2 sqrt(5).
  QSqrt inv(const QSqrt& x) const {
    const mpq_class nrm = x.a * x.a - d * x.b * x.b;
    return {x.a / nrm, -x.b / nrm};
  }
  QSqrt eval(const QPoly& p, const QSqrt& x) const {
    QSqrt r{0, 0};
    for (size_t i = p.size(); i-- > 0;) r = add(mul(r, x), QSqrt{p[i], 0});
    return r;
  }
  ExprId expr(const QSqrt& x, ExprPool& pool) const {
    const ExprId a = pool.from_rational(x.a);
    if (sgn(x.b) == 0) return a;
    const ExprId s = pool.func("sqrt", {pool.from_rational(d)});
    const ExprId bs = pool.mul({pool.from_rational(x.b), s});
    return simplify(pool.add({a, bs}), pool).value;
  }
};

// The dominant pole as an exact element a + b sqrt(d), when it is rational or
// a root of a rational quadratic dividing the denominator.
std::optional<std::pair<QSqrtField, QSqrt>> exact_pole(const QPoly& den, std::complex<double> r0,
                                                      const std::vector<std::complex<double>>& roots) {
  // The rounded value is just a candidate; the exact evaluation on the next line decides whether
  // it is a root.
  const mpq_class q = nearby_rational(r0.real());
  if (sgn(qpoly_eval(den, q)) == 0) return std::pair{QSqrtField{0}, QSqrt{q, 0}};
  for (const auto& r1 : roots) {
    // The partner root must be real and distinct from r0, which also skips r0 itself in the list.
    if (std::fabs(r1.imag()) > 1e-9 || std::fabs(r1.real() - r0.real()) < 1e-9) continue;
    // r0 and r1 are the roots of x^2 - s x + p. For 1 - z - z^2 the roots 0.618 and -1.618 give s
    // = -1, p = -1 and disc = 5; r0 is the larger, so rho = -1/2 + 1/2 sqrt(5).
    const mpq_class s = nearby_rational(r0.real() + r1.real()), p = nearby_rational(r0.real() * r1.real());
    const mpq_class disc = s * s - 4 * p;
    if (sgn(disc) <= 0) continue;
    const QSqrtField field{disc};
    const int sign = r0.real() > r1.real() ? 1 : -1;
    const QSqrt rho{s / 2, mpq_class(sign, 2)};
    const QSqrt v = field.eval(den, rho);
    if (sgn(v.a) == 0 && sgn(v.b) == 0) return std::pair{field, rho};
  }
  return std::nullopt;
}

double pow_int(double b, long e) {
  double r = 1;
  for (long i = 0; i < e; ++i) r *= b;
  return r;
}

}  // namespace

std::expected<AsymptoticReport, AsymptoticError> coefficient_asymptotics(ExprId gf, ExprId z, ExprId n, ExprPool& pool) {
  using K = AsymptoticError::Kind;
  if (z == n) return std::unexpected(AsymptoticError{K::TermsZero, {}});
  // Shared subexpressions can spell a function of astronomic degree in a few
  // nodes ((1 + z) squared sixty times): it is refused for its size at once,
  // not walked and then taken for an unsupported scale.
  if (expansion_refusal(pool, gf, {z}, true)) return std::unexpected(AsymptoticError{K::TooLarge, {}});
  auto fr = to_fraction(gf, z, pool);
  if (!fr) {
    if (auto alg = algebraic_coefficient_asymptotics(gf, z, n, pool)) return *alg;
    return std::unexpected(AsymptoticError{K::ScaleUnsupported, {}});
  }
  const QPoly num = trim_rational_coeffs(fr->num), den = trim_rational_coeffs(fr->den);
  // A zero constant term leaves no power series at the origin to read off this fraction, and the
  // recurrence below divides by den[0].
  if (pzero(den) || sgn(den[0]) == 0) return std::unexpected(AsymptoticError{K::ScaleUnsupported, {}});
  if (pzero(num)) return std::unexpected(AsymptoticError{K::GateRejected, {}});
  // A constant denominator means a polynomial, which has no pole to analyse.
  if (rational_coeffs_degree(den) == 0) return std::unexpected(AsymptoticError{K::ScaleUnsupported, {}});
  std::vector<double> dc;
  for (const mpq_class& c : den) dc.push_back(c.get_d());
  auto roots = complex_roots_weierstrass(dc);
  if (!roots || roots->empty()) return std::unexpected(AsymptoticError{K::ScaleUnsupported, {}});
  std::vector<std::complex<double>> sorted = *roots;
  std::stable_sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return std::abs(a) < std::abs(b); });
  const double rho = std::abs(sorted[0]);
  if (!(rho > 0) || !std::isfinite(rho)) return std::unexpected(AsymptoticError{K::ScaleUnsupported, {}});
  const std::complex<double> r0 = sorted[0];
  const double tol = std::max(rho, 1.0) * 1e-6;
  // A non-real dominant root would make the coefficients oscillate, which a single real power term
  // cannot express.
  if (std::fabs(r0.imag()) > tol) return std::unexpected(AsymptoticError{K::ScaleUnsupported, {}});
  // Roots on the smallest circle are counted apart from those that coincide with r0. For 1/(1 -
  // z)^2 both counts are 2, so L = 2; for 1/(1 - z^2) the roots 1 and -1 give 2 on the circle but
  // 1 coincident, and the request is refused.
  size_t on_circle = 0, coincident = 0;
  for (const auto& r : sorted) {
    if (std::fabs(std::abs(r) - rho) > tol) continue;
    ++on_circle;
    if (std::fabs(r.real() - r0.real()) <= tol && std::fabs(r.imag() - r0.imag()) <= tol) ++coincident;
  }
  const long L = static_cast<long>(coincident);
  if (L < 1 || L > 8 || coincident != on_circle) return std::unexpected(AsymptoticError{K::ScaleUnsupported, {}});

  AsymptoticReport rep;
  rep.method = "singularity-analysis";
  rep.var = n;
  rep.derivation.push_back(fmt::format("dominant pole at z \u2248 {:.12f} with multiplicity {}", r0.real(), L));

  // Exact series a_0 .. a_48.
  std::vector<mpq_class> a;
  // Comparing coefficients in den · a = num gives each a_k from earlier ones. For 1/(1 - z - z^2)
  // this yields 1, 1, 2, 3, 5.
  for (size_t k = 0; k <= 48; ++k) {
    mpq_class s = k < num.size() ? num[k] : mpq_class(0);
    for (size_t i = 1; i <= k && i < den.size(); ++i)
      if (sgn(den[i]) != 0) s -= den[i] * a[k - i];
    a.push_back(s / den[0]);
  }
  // Keeps the sign of the pole, so a negative pole gives terms that alternate.
  const double g = 1.0 / r0.real();
  auto shape = [&](long k) { return pow_int(double(k), L - 1) * pow_int(g, k); };

  // The constant: exact from the pole when it is rational or quadratic,
  // C = L num(rho) / (den^(L)(rho) (-rho)^L); else fitted from the series.
  ExprId growth, constant;
  double c_num;
  bool exact = false;
  if (auto ex = exact_pole(den, r0, sorted)) {
    const auto& [field, p] = *ex;
    QPoly dl = den;
    // At a root of multiplicity L the L-th derivative is the first that does not vanish, so it can
    // be inverted below. For 1/(1 - z)^2: den'' = 2, (-1)^2 = 1 and num = 1, so C = 2 · 1 / (2 ·
    // 1) = 1.
    for (long i = 0; i < L; ++i) dl = qpoly_derivative(dl);
    QSqrt minus_rho_l{1, 0};
    for (long i = 0; i < L; ++i) minus_rho_l = field.mul(minus_rho_l, QSqrt{-p.a, -p.b});
    QSqrt c = field.mul(field.eval(num, p), field.inv(field.mul(field.eval(dl, p), minus_rho_l)));
    c = field.mul(c, QSqrt{mpq_class(L), 0});
    growth = field.expr(field.inv(p), pool);
    constant = field.expr(c, pool);
    c_num = c.a.get_d() + c.b.get_d() * std::sqrt(field.d.get_d());
    exact = true;
    rep.derivation.push_back("growth constant and leading constant computed exactly from the pole" +
                             std::string(sgn(p.b) == 0 ? " (rational)" : " (a quadratic irrationality)"));
  } else {
    const double c48 = a[48].get_d() / shape(48), c40 = a[40].get_d() / shape(40);
    if (!std::isfinite(c48) || !std::isfinite(c40)) return std::unexpected(AsymptoticError{K::GateRejected, {}});
    // Cancels a 1/k error: if the ratio at k is C + e/k, then 48·c48 - 40·c40 = 8C, with e gone.
    c_num = (48 * c48 - 40 * c40) / 8;
    if (!std::isfinite(c_num) || c_num == 0) return std::unexpected(AsymptoticError{K::GateRejected, {}});
    rep.derivation.push_back(fmt::format(
        "leading constant by Richardson extrapolation of a_k/shape(k) at k = {}, {}: {} , {} -> {}", 40, 48,
        shortest_decimal(c40), shortest_decimal(c48), shortest_decimal(c_num)));
    // The pole is a root of an irreducible factor of degree 3 or more: its
    // value is given to 12 decimals, and says so in the hypotheses.
    auto decimal = [&](double x) {
      mpq_class r(mpz_class(static_cast<signed long>(std::llround(x * 1e12))), mpz_class("1000000000000"));
      r.canonicalize();
      return pool.from_rational(r);
    };
    growth = decimal(g);
    constant = decimal(c_num);
  }

  // These indices must not exceed 48, the last coefficient computed in a.
  const std::vector<double> pts{24, 32, 40, 48};
  std::vector<double> refs, column;
  for (double k : pts) {
    refs.push_back(a[size_t(k)].get_d());
    column.push_back(c_num * shape(long(k)));
    if (!std::isfinite(refs.back())) return std::unexpected(AsymptoticError{K::GateRejected, {}});
  }
  // The single candidate term is held against the exact coefficients, whether its constant was
  // exact or fitted; if it is not consistent with them, nothing is reported.
  const size_t count = count_consistent_terms(refs, {column}, 4.0);
  if (count == 0) return std::unexpected(AsymptoticError{K::GateRejected, {}});
  rep.verification = verification_rows(pts, refs, {column}, count);

  std::vector<ExprId> factors{constant};
  // A simple pole has no power of n, so the factor n^0 is left out.
  if (L > 1) factors.push_back(pool.pow(n, pool.integer_i64(L - 1)));
  factors.push_back(pool.pow(growth, n));
  rep.terms.push_back(simplify(pool.mul(factors), pool).value);
  rep.hypotheses = {
      hypothesis_checked("the generating function is rational and regular at the origin, so the coefficient sequence exists"),
      hypothesis_checked("the singularity of smallest modulus is unique and real, so the transfer theorem yields a single power-law term"),
      hypothesis_assumed("the poles were located numerically, so uniqueness is decided against a relative separation tolerance rather than proved"),
  };
  if (exact)
    rep.hypotheses.push_back(hypothesis_checked("the dominant pole and the leading constant are exact algebraic numbers"));
  else
    rep.hypotheses.push_back(hypothesis_assumed(
        "the leading constant was fitted from the exact series and the growth constant rounded to 12 decimals"));
  return rep;
}

}  // namespace quorvane
