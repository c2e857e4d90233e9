/*
 * Instantiates the generic field polynomials over the rationals, so that callers get plain
 * functions on QPoly; only the antiderivative has code of its own.
 */
#include "integrate/field/fpoly.hpp"

namespace quorvane {

namespace {
constexpr RationalField kQ{};
}  // namespace

QPoly fpoly_sub_q(const QPoly& a, const QPoly& b) { return fpoly_sub(kQ, a, b); }
QPoly fpoly_mul_q(const QPoly& a, const QPoly& b) { return fpoly_mul(kQ, a, b); }
QPoly fpoly_scale_q(const QPoly& p, const mpq_class& c) { return fpoly_scale(kQ, p, c); }
std::pair<QPoly, QPoly> fpoly_divrem_q(const QPoly& a, const QPoly& b) { return fpoly_divrem(kQ, a, b); }
std::tuple<QPoly, QPoly, QPoly> fpoly_ext_gcd_q(const QPoly& a, const QPoly& b) { return fpoly_ext_gcd(kQ, a, b); }
std::optional<QPoly> fpoly_inv_mod_q(const QPoly& a, const QPoly& m) { return fpoly_inv_mod(kQ, a, m); }

QPoly fpoly_antiderivative_q(const QPoly& p) {
  QPoly t = qpoly_trimmed(p);
  if (t.empty()) return t;
  // Coefficient i moves to i + 1 and is divided by i + 1: [3, 4] gives [0, 3, 2]. Trimming first
  // keeps the result's last coefficient nonzero.
  QPoly r(t.size() + 1);
  for (size_t i = 0; i < t.size(); ++i) r[i + 1] = t[i] / mpq_class(mpz_class(static_cast<unsigned long>(i + 1)));
  return r;
}

}  // namespace quorvane
