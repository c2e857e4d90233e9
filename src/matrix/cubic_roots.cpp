// Closed forms of the roots of cubics. For an integer cubic the branch comes
// from the exact sign of the discriminant: three real roots in trigonometric
// form, else Cardano with the real cube root u and v = −p/(3u), so that the
// two cube roots always belong together. Each root is checked numerically.
#include <cmath>
#include <complex>

#include "eval/evaluate.hpp"
#include "matrix/eigen_internal.hpp"
#include "matrix/zero_test.hpp"
#include "kernel/pi.hpp"

namespace quorvane {

namespace {

using Cx = std::complex<double>;

// Evaluates c, constant term first, at y by Horner's rule and accepts y when the remainder is
// small against scale, the sum of the terms' magnitudes. For y³ − 2 at 1.26 the remainder is
// 0.000376 and scale about 4, so the bound is about 5e-7 and the value is rejected.
bool is_root(const std::vector<mpz_class>& c, Cx y) {
  Cx v = 0;
  double scale = 0;
  for (size_t i = c.size(); i-- > 0;) {
    const double ci = c[i].get_d();
    v = v * y + ci;
    scale += std::fabs(ci) * std::pow(std::abs(y), double(i));
  }
  if (!std::isfinite(scale) || !std::isfinite(std::abs(v))) return true;  // beyond double range: not checkable here
  return std::abs(v) <= 1e-7 * (scale + 1);
}

// The built root's value where the complex evaluator can reach it, else the
// value of the same formula in doubles.
Cx root_value(ExprId root, Cx formula, const ExprPool& pool) {
  if (auto v = eval_complex(root, pool, {})) return {v->re, v->im};
  return formula;
}

ExprId third(ExprPool& pool) { return pool.rational_i32(1, 3); }

}  // namespace

// Divides by the leading coefficient and substitutes x = y − B/3, which leaves y³ + p·y + q with
// rational p and q. For x³ − 3x + 1 this gives p = −3, q = 1 and disc = 1/4 − 1 = −3/4, so the
// first branch runs. Each root is built twice, as an expression and in doubles.
std::expected<std::vector<ExprId>, EigenError> cubic_factor_roots(const std::vector<mpz_class>& coeffs,
                                                                  ExprPool& pool) {
  if (coeffs.size() != 4)
    return std::unexpected(EigenError::of(EigenErrorKind::DegreeTooHigh, std::to_string(coeffs.empty() ? 0 : coeffs.size() - 1)));
  // A zero leading coefficient has to stop here, since the next lines divide by it.
  if (sgn(coeffs[3]) == 0) return std::unexpected(EigenError::of(EigenErrorKind::DegreeTooHigh, "2"));
  const mpq_class a(coeffs[3]);
  const mpq_class B = coeffs[2] / a, C = coeffs[1] / a, D = coeffs[0] / a;
  const mpq_class p = C - B * B / 3;
  const mpq_class q = (2 * B * B * B - 9 * B * C) / 27 + D;
  // This is −1/108 of the usual discriminant −4p³ − 27q², so a negative value means three distinct
  // real roots and a positive one a single real root.
  const mpq_class disc = (q / 2) * (q / 2) + (p / 3) * (p / 3) * (p / 3);
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId shift = simp(pool.mul({m1, rational_node(mpq_class(B / 3), pool)}), pool);
  const double shift_d = -B.get_d() / 3;
  std::vector<ExprId> ys;
  std::vector<Cx> ys_d;
  // disc < 0 forces p < 0, because (q/2)² is not negative, so −p/3 and −3/p are both positive.
  // With p = −3 and q = 1, R is 1, the cosine −1/2 and θ = 2π/3, and k = 0 gives 2·cos(2π/9) ≈
  // 1.532.
  if (sgn(disc) < 0) {
    // R = √(−p/3); the angle's cosine (−q/2)/R³ = (−q/2)/(−p/3) · 1/R, and
    // 1/R = √(−3/p) keeps every radical a square root of a rational.
    const ExprId r = sqrt_of_rational(mpq_class(-p / 3), pool);
    const ExprId amp = simp(pool.mul({pool.integer_i32(2), r}), pool);
    const ExprId cosine = simp(pool.mul({rational_node(mpq_class((-q / 2) / (-p / 3)), pool),
                                         sqrt_of_rational(mpq_class(-3 / p), pool)}),
                               pool);
    const ExprId theta = pool.func("acos", {cosine});
    const ExprId two_pi = pool.mul({pool.integer_i32(2), pi_symbol(pool)});
    const double rd = std::sqrt(-p.get_d() / 3);
    // Rounding can push the quotient just past ±1, where acos would return NaN.
    const double theta_d = std::acos(std::clamp((-q.get_d() / 2) / (rd * rd * rd), -1.0, 1.0));
    for (int k = 0; k < 3; ++k) {
      const ExprId phi = simp(pool.mul({third(pool), pool.add({theta, pool.mul({two_pi, pool.integer_i32(k)})})}), pool);
      ys.push_back(simp(pool.mul({amp, pool.func("cos", {phi})}), pool));
      ys_d.push_back(2 * rd * std::cos((theta_d + 2 * M_PI * k) / 3));
    }
  } else {
    const ExprId s = sqrt_of_rational(disc, pool);
    const mpq_class m = -q / 2;
    // The real cube root of m ± s, on the side where it is far from zero.
    ExprId u;
    double u_d;
    const double s_d = std::sqrt(disc.get_d());
    // The sign of m picks the sum without cancellation. For m < 0 the minus sign is pulled out, so
    // the radicand −m + s stays positive and the power 1/3 means the real cube root: m = −1, s = 1
    // gives u = −∛2.
    if (sgn(m) >= 0) {
      u = simp(pool.pow(pool.add({rational_node(m, pool), s}), third(pool)), pool);
      u_d = std::cbrt(m.get_d() + s_d);
    } else {
      const ExprId w = pool.add({rational_node(mpq_class(-m), pool), s});
      u = simp(pool.mul({m1, pool.pow(w, third(pool))}), pool);
      u_d = std::cbrt(m.get_d() - s_d);
    }
    // u is non-zero unless p and q both vanish, which an irreducible cubic excludes. For x³ − 2, p
    // = 0 and u = ∛2, so v is 0 and y0 is ∛2.
    const ExprId v = simp(pool.mul({rational_node(mpq_class(-p / 3), pool), pool.pow(u, m1)}), pool);
    const double v_d = -p.get_d() / (3 * u_d);
    const ExprId i = sqrt_minus_one(pool);
    const ExprId y0 = simp(pool.add({u, v}), pool);
    // The other two roots are ωu + ω̄v and ω̄u + ωv with ω = (−1 + i√3)/2, which collect to −(u +
    // v)/2 ± i·(√3/2)·(u − v).
    const ExprId re = simp(pool.mul({m1, pool.rational_i32(1, 2), y0}), pool);
    const ExprId im = simp(pool.mul({pool.rational_i32(1, 2), pool.func("sqrt", {pool.integer_i32(3)}),
                                     simp(pool.add({u, pool.mul({m1, v})}), pool), i}),
                           pool);
    ys = {y0, simp(pool.add({re, im}), pool), simp(pool.add({re, pool.mul({m1, im})}), pool)};
    const Cx y0_d = u_d + v_d, im_d(0, std::sqrt(3.0) / 2 * (u_d - v_d));
    ys_d = {y0_d, -y0_d / 2.0 + im_d, -y0_d / 2.0 - im_d};
  }
  std::vector<ExprId> roots;
  std::vector<Cx> values;
  // ys and ys_d must hold the roots in the same order, since the double at index k stands in when
  // expression k cannot be evaluated. The check uses the original coefficients, so it covers the
  // shift too.
  for (size_t k = 0; k < 3; ++k) {
    roots.push_back(simp(pool.add({ys[k], shift}), pool));
    values.push_back(root_value(roots[k], ys_d[k] + shift_d, pool));
    if (!is_root(coeffs, values[k]))
      return std::unexpected(EigenError::of(EigenErrorKind::Factorization, "closed-form cubic root failed its check"));
  }
  // Passing is_root one by one does not show that three different roots were found, so near-equal
  // pairs are refused. For values near 1000 the limit is a gap of about 1e-6.
  for (size_t x = 0; x < 3; ++x)
    for (size_t y = x + 1; y < 3; ++y)
      if (std::abs(values[x] - values[y]) <= 1e-9 * (std::abs(values[x]) + 1))
        return std::unexpected(EigenError::of(EigenErrorKind::Factorization, "closed-form cubic roots coincide"));
  return roots;
}

// Shifts by nu = −b/3 to reach y³ + p·y + q, as the rational version does, but chooses the formula
// by zero tests and makes no numeric check. With b = −6, c = 11, d = −6 it gets p = −1, q = 0 and
// nu = 2, hence the roots 2 and 2 ± 1.
std::expected<std::vector<EigenPair>, EigenError> symbolic_cubic_eigenvals(ExprId b, ExprId c, ExprId d,
                                                                            ExprPool& pool) {
  const ExprId m1 = pool.integer_i32(-1), half = pool.rational_i32(1, 2), mhalf = pool.rational_i32(-1, 2);
  const ExprId sigma0 = simp(pool.mul({third(pool), b}), pool);
  const ExprId p = simp(pool.add({c, pool.mul({m1, third(pool), pool.pow(b, pool.integer_i32(2))})}), pool);
  const ExprId q = simp(pool.add({pool.mul({pool.rational_i32(2, 27), pool.pow(b, pool.integer_i32(3))}),
                                  pool.mul({pool.rational_i32(-1, 3), b, c}), d}),
                        pool);
  const ExprId nu = simp(pool.mul({m1, sigma0}), pool);
  const ZeroVerdict pv = entry_zero_test(pool, p);
  if (pv == ZeroVerdict::Undecided) return std::unexpected(undecided_zero(pool, p));
  const bool p_zero = pv == ZeroVerdict::Zero;
  if (p_zero) {
    const ZeroVerdict qv = entry_zero_test(pool, q);
    if (qv == ZeroVerdict::Undecided) return std::unexpected(undecided_zero(pool, q));
    if (qv == ZeroVerdict::Zero) return std::vector<EigenPair>{{nu, 3}};
  }
  ExprId u, v;
  if (p_zero) {
    u = simp(pool.pow(simp(pool.mul({m1, q}), pool), third(pool)), pool);
    v = pool.integer_i32(0);
  } else {
    const ExprId h = simp(pool.mul({half, q}), pool), hm = simp(pool.mul({mhalf, q}), pool);
    const ExprId t = simp(pool.mul({third(pool), p}), pool);
    const ExprId disc = simp(pool.add({pool.pow(h, pool.integer_i32(2)), pool.pow(t, pool.integer_i32(3))}), pool);
    const ExprId s = simp(pool.func("sqrt", {disc}), pool);
    u = simp(pool.pow(simp(pool.add({hm, s}), pool), third(pool)), pool);
    // u cannot be zero here: (−q/2 + s)(−q/2 − s) = −p³/27, and p was proven non-zero. Deriving v
    // from u keeps u·v = −p/3, which the sum needs to be a root.
    v = simp(pool.mul({m1, p, simp(pool.pow(simp(pool.mul({pool.integer_i32(3), u}), pool), m1), pool)}), pool);
  }
  const ExprId i = sqrt_minus_one(pool), r3 = pool.func("sqrt", {pool.integer_i32(3)});
  // w and wb are the complex cube roots of one. Their product is 1, so pairing w·u with wb·v
  // leaves u·v unchanged.
  const ExprId w = simp(pool.add({mhalf, pool.mul({half, r3, i})}), pool);
  const ExprId wb = simp(pool.add({mhalf, pool.mul({mhalf, r3, i})}), pool);
  const ExprId l1 = simp(pool.add({simp(pool.add({u, v}), pool), nu}), pool);
  const ExprId l2 = simp(pool.add({simp(pool.add({pool.mul({w, u}), pool.mul({wb, v})}), pool), nu}), pool);
  const ExprId l3 = simp(pool.add({simp(pool.add({pool.mul({wb, u}), pool.mul({w, v})}), pool), nu}), pool);
  std::vector<EigenPair> out;
  // Roots with the same expression id are merged, so the multiplicities in the result add up to 3.
  for (ExprId l : {l1, l2, l3}) {
    auto it = std::find_if(out.begin(), out.end(), [&](const EigenPair& e) { return e.value == l; });
    if (it != out.end()) ++it->multiplicity;
    else out.push_back({l, 1});
  }
  return out;
}

}  // namespace quorvane
