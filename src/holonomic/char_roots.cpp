/*
 * Does exact polynomial arithmetic over Q and finds the roots of a characteristic polynomial,
 * numerically in position but exactly in multiplicity. char_roots splits the polynomial by gcds
 * and divisions into squarefree factors, and only then searches for roots in double precision, so
 * the numeric step works on simple roots. exact_rational_root_near can turn such a root back into
 * a rational, which dominant_exponent prefers over the double. Degrees and leading coefficients
 * are read from a vector's size and last entry, so the arithmetic trims trailing zeros as it goes.
 */
#include "holonomic/char_roots.hpp"

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"

namespace quorvane::holonomic {

namespace {

// Also true for an empty vector.
bool is_zero_poly(const RatCoeffs& c) { return std::all_of(c.begin(), c.end(), [](const mpq_class& x) { return x == 0; }); }

std::complex<double> eval_c(const std::vector<double>& c, std::complex<double> z) {
  std::complex<double> acc = 0;
  for (size_t i = c.size(); i-- > 0;) acc = acc * z + c[i];
  return acc;
}

}  // namespace

RatCoeffs rational_coeffs_derivative(const RatCoeffs& c);

namespace {

RatCoeffs neg_derivative(const RatCoeffs& b) {
  RatCoeffs n = rational_coeffs_derivative(b);
  for (auto& x : n) x = -x;
  return n;
}

}  // namespace

// The result is never empty, so callers may use back() and size() - 1 freely: [1, 0, 0] becomes
// [1], and an empty vector becomes [0].
RatCoeffs trim_rational_coeffs(RatCoeffs c) {
  while (c.size() > 1 && c.back() == 0) c.pop_back();
  if (c.empty()) c.push_back(0);
  return c;
}

// The zero polynomial reports degree 0, like any other constant.
uint64_t rational_coeffs_degree(const RatCoeffs& c) { return trim_rational_coeffs(c).size() - 1; }

mpq_class rational_coeffs_eval(const RatCoeffs& c, const mpq_class& x) {
  mpq_class acc = 0;
  for (size_t i = c.size(); i-- > 0;) acc = acc * x + c[i];
  return acc;
}

RatCoeffs rational_coeffs_derivative(const RatCoeffs& c) {
  if (c.size() <= 1) return {0};
  RatCoeffs d;
  for (size_t i = 1; i < c.size(); ++i) d.push_back(c[i] * int(i));
  return trim_rational_coeffs(std::move(d));
}

// Zero has no leading coefficient to divide by and stays [0].
RatCoeffs rational_coeffs_monic(const RatCoeffs& c) {
  RatCoeffs t = trim_rational_coeffs(c);
  if (t.back() == 0) return {0};
  const mpq_class l = t.back();
  for (auto& x : t) x /= l;
  return t;
}

// Long division giving quotient and remainder, absent only for a zero divisor. Dividing [-1, 0, 1]
// by [-1, 1] takes q[1] = 1, leaves [-1, 1], then takes q[0] = 1 and leaves [0], so x^2 - 1 = (x +
// 1)(x - 1).
std::optional<std::pair<RatCoeffs, RatCoeffs>> rational_coeffs_divrem(const RatCoeffs& a, const RatCoeffs& b) {
  const RatCoeffs d = trim_rational_coeffs(b);
  if (is_zero_poly(d)) return std::nullopt;
  RatCoeffs r = trim_rational_coeffs(a);
  if (r.size() < d.size()) return std::make_pair(RatCoeffs{0}, r);
  RatCoeffs q(r.size() - d.size() + 1, 0);
  // The zero test is needed beside the size test: a zero remainder keeps size 1, so a constant
  // divisor would otherwise loop forever.
  while (!is_zero_poly(r) && r.size() >= d.size()) {
    const size_t s = r.size() - d.size();
    const mpq_class t = r.back() / d.back();
    q[s] = t;
    for (size_t i = 0; i < d.size(); ++i) r[s + i] -= t * d[i];
    r.back() = 0;
    r = trim_rational_coeffs(std::move(r));
  }
  return std::make_pair(trim_rational_coeffs(std::move(q)), r);
}

// Euclid's algorithm. The loop condition keeps the divisor nonzero, so the division result can be
// dereferenced; two zero inputs give [0].
RatCoeffs rational_coeffs_gcd(const RatCoeffs& a0, const RatCoeffs& b0) {
  RatCoeffs a = trim_rational_coeffs(a0), b = trim_rational_coeffs(b0);
  while (!is_zero_poly(b)) {
    budget_poll();
    RatCoeffs r = rational_coeffs_divrem(a, b)->second;
    a = std::move(b);
    b = std::move(r);
  }
  return rational_coeffs_monic(a);
}

RatCoeffs asym_poly_add(const RatCoeffs& a, const RatCoeffs& b) {
  RatCoeffs r(std::max(a.size(), b.size()), 0);
  for (size_t i = 0; i < a.size(); ++i) r[i] += a[i];
  for (size_t i = 0; i < b.size(); ++i) r[i] += b[i];
  return trim_rational_coeffs(std::move(r));
}

// Comparing i with a / i avoids overflow of i * i. Pairs come out interleaved, 12 giving 1, 12, 2,
// 6, 3, 4, hence the sort; zero or a negative value gives an empty list.
std::vector<int64_t> sorted_divisors(int64_t a) {
  std::vector<int64_t> out;
  for (int64_t i = 1; i <= a / i; ++i)
    if (a % i == 0) {
      out.push_back(i);
      if (a / i != i) out.push_back(a / i);
    }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::vector<std::complex<double>>> complex_roots_weierstrass(std::vector<double> c) {
  while (!c.empty() && std::abs(c.back()) < 1e-300) c.pop_back();
  if (c.empty()) return std::nullopt;
  const size_t d = c.size() - 1;
  if (d == 0) return std::vector<std::complex<double>>{};
  const double lead = c.back();
  for (auto& x : c) x /= lead;
  double radius = 0;
  // With a monic polynomial, 1 + max|c_i| bounds the modulus of its roots (Cauchy).
  for (size_t i = 0; i < d; ++i) radius = std::max(radius, std::abs(c[i]));
  radius += 1;
  std::vector<std::complex<double>> z(d);
  const std::complex<double> seed(0.4, 0.9);
  std::complex<double> w = 1;
  for (size_t i = 0; i < d; ++i) {
    w *= seed;
    // Places the start at modulus (radius + |w|)/2. The powers of a non-real seed give distinct
    // points without conjugate symmetry; coinciding points would make the denominator below zero.
    z[i] = w * (radius / std::abs(w) * 0.5 + 0.5);
  }
  for (int iter = 0; iter < 2000; ++iter) {
    double worst = 0;
    for (size_t i = 0; i < d; ++i) {
      std::complex<double> den = 1;
      for (size_t j = 0; j < d; ++j)
        if (j != i) den *= z[i] - z[j];
      if (std::abs(den) < 1e-300) return std::nullopt;
      const std::complex<double> step = eval_c(c, z[i]) / den;
      // Updated in place, so the later roots of the same sweep already use the new value.
      z[i] -= step;
      // The step is measured relative to the root when |z| > 1 and absolutely otherwise, so large
      // roots can meet the limit too.
      worst = std::max(worst, std::abs(step) / std::max(1.0, std::abs(z[i])));
    }
    if (worst < 1e-14) return z;
  }
  return std::nullopt;
}

std::optional<std::vector<CharRoot>> char_roots(const RatCoeffs& chi) {
  const RatCoeffs f = rational_coeffs_monic(chi);
  // A constant has no roots, which is an empty list and not a failure.
  if (f.size() <= 1) return std::vector<CharRoot>{};
  // Yun's squarefree decomposition over Q.
  std::vector<RatCoeffs> factors;
  const RatCoeffs fp = rational_coeffs_derivative(f);
  const RatCoeffs g = rational_coeffs_gcd(f, fp);
  RatCoeffs b = rational_coeffs_divrem(f, g)->first;
  RatCoeffs c = rational_coeffs_divrem(fp, g)->first;
  RatCoeffs d = asym_poly_add(c, neg_derivative(b));
  for (size_t step = 0; step < f.size() - 1; ++step) {
    if (b.size() == 1 && b[0] == 1) break;
    // Round m yields the product of the factors of multiplicity m + 1. For (x-1)^2 (x+2), b =
    // (x-1)(x+2) and d = x + 2, so the first factor is x + 2; then b = x - 1 and d = 0, so the
    // second is x - 1, and b becomes 1.
    const RatCoeffs a = rational_coeffs_gcd(b, d);
    factors.push_back(a);
    b = rational_coeffs_divrem(b, a)->first;
    c = rational_coeffs_divrem(d, a)->first;
    d = asym_poly_add(c, neg_derivative(b));
  }
  std::vector<CharRoot> roots;
  for (size_t m = 0; m < factors.size(); ++m) {
    const RatCoeffs& fac = factors[m];
    // Constant factors stay in the list because the index carries the multiplicity; (x-1)^2 gives
    // the factors 1 and x - 1.
    if (fac.size() <= 1) continue;
    std::vector<double> fc;
    for (const auto& x : fac) fc.push_back(x.get_d());
    auto zs = complex_roots_weierstrass(fc);
    if (!zs) return std::nullopt;
    std::vector<double> dc;
    for (size_t i = 1; i < fc.size(); ++i) dc.push_back(fc[i] * double(i));
    for (auto z : *zs) {
      // Newton steps sharpen the root against its own factor, whose derivative is nonzero at its
      // roots because the factor is squarefree.
      for (int it = 0; it < 8; ++it) {
        const std::complex<double> pd = eval_c(dc, z);
        if (std::abs(pd) < 1e-300) break;
        const std::complex<double> step = eval_c(fc, z) / pd;
        z -= step;
        if (std::abs(step) < (std::abs(z) + 1) * 1e-18) break;
      }
      roots.push_back({z.real(), z.imag(), std::hypot(z.real(), z.imag()), m + 1});
    }
  }
  std::stable_sort(roots.begin(), roots.end(), [](const CharRoot& a, const CharRoot& b) { return a.modulus > b.modulus; });
  return roots;
}

// Applies the rational root theorem: with integer coefficients, a root p/q has p dividing the
// lowest nonzero coefficient and q the leading one. [-3/2, 1] scales to [-3, 2], so 3/2 is among
// the candidates for rho = 1.5. Since p starts at 1, the root 0 is not found.
std::optional<mpq_class> exact_rational_root_near(const RatCoeffs& chi, double rho) {
  RatCoeffs t = trim_rational_coeffs(chi);
  if (t.size() <= 1) return std::nullopt;
  mpz_class l = 1;
  for (const auto& x : t) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), x.get_den_mpz_t());
  std::vector<mpz_class> z;
  for (const auto& x : t) z.push_back(mpz_class(l / x.get_den()) * x.get_num());
  mpz_class low = 0;
  for (const auto& x : z)
    if (x != 0) {
      low = x;
      break;
    }
  const mpz_class top = z.back();
  const mpz_class cap = mpz_class(1) << 34;
  // The cap of 2^34 keeps the values inside int64_t and each divisor search to at most 2^17 trial
  // divisions.
  if (abs(low) < 1 || abs(low) > cap || abs(top) < 1 || abs(top) > cap) return std::nullopt;
  const double tol = std::max(std::abs(rho), 1.0) * 1e-6;
  std::optional<mpq_class> best;
  double best_dist = 0;
  for (int64_t p : sorted_divisors(mpz_class(abs(low)).get_si()))
    for (int64_t q : sorted_divisors(mpz_class(abs(top)).get_si()))
      for (int sign : {1, -1}) {
        mpq_class r(mpz_class(p) * sign, mpz_class(q));
        r.canonicalize();
        const double dist = std::abs(r.get_d() - rho);
        // The distance only preselects; a candidate is accepted when the exact evaluation is zero.
        if (dist > tol || rational_coeffs_eval(t, r) != 0) continue;
        if (!best || dist < best_dist) {
          best = r;
          best_dist = dist;
        }
      }
  return best;
}

std::optional<std::pair<double, std::optional<mpq_class>>> dominant_exponent(const RatCoeffs& chi, const RatCoeffs& chi1,
                                                                             const std::optional<mpq_class>& rho_exact,
                                                                             double rho) {
  const RatCoeffs dchi = rational_coeffs_derivative(chi);
  if (rho_exact) {
    const mpq_class delta = *rho_exact * rational_coeffs_eval(dchi, *rho_exact);
    // delta is zero when rho is 0 or a multiple root; the numeric path below then decides.
    if (delta != 0) {
      const mpq_class alpha = -(chi1.empty() ? mpq_class(0) : rational_coeffs_eval(chi1, *rho_exact)) / delta;
      return std::make_pair(alpha.get_d(), std::optional<mpq_class>(alpha));
    }
  }
  double dv = 0;
  for (size_t i = dchi.size(); i-- > 0;) dv = dv * rho + dchi[i].get_d();
  const double a = rho * dv;
  if (a == 0 || !std::isfinite(a)) return std::nullopt;
  double c = 0;
  for (size_t i = chi1.size(); i-- > 0;) c = c * rho + chi1[i].get_d();
  const double alpha = -c / a;
  if (!std::isfinite(alpha)) return std::nullopt;
  // The empty second member tells the caller that alpha is known only as a double.
  return std::make_pair(alpha, std::optional<mpq_class>());
}

}  // namespace quorvane::holonomic
