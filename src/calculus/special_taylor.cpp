#include "calculus/special_taylor.hpp"

#include "kernel/pi.hpp"

namespace quorvane {

namespace {

// Coefficients of z^k, k < n, for the Bessel functions: only every second
// power is present, starting at `order`.
std::vector<Coef> bessel(unsigned order, size_t n, CoefRing& r) {
  std::vector<Coef> out(n, r.zero());
  // c_k = (−1)^k / (2^(2k+order) k! (k+order)!), stepped from c_0 = 1/2^order.
  mpq_class c(1, order == 0 ? 1 : 2);
  for (size_t k = 0; 2 * k + order < n; ++k) {
    r.poll();
    out[2 * k + order] = Coef::rational(c);
    const unsigned long next = static_cast<unsigned long>(k + 1);
    c /= -4 * mpq_class(mpz_class(next) * mpz_class(next + order));
  }
  return out;
}

// π/2 Σ (a)_m (1/2)_m / m!² z^m, a = 1/2 for K and −1/2 for E.
std::vector<Coef> elliptic(const mpq_class& a, size_t n, CoefRing& r) {
  ExprPool& pool = r.pool();
  const Coef half_pi = r.scale(r.of_expr(pi_symbol(pool)), mpq_class(1, 2));
  std::vector<Coef> out;
  out.reserve(n);
  mpq_class c = 1;
  for (size_t m = 0; m < n; ++m) {
    r.poll();
    out.push_back(r.scale(half_pi, c));
    const mpq_class mm(mpz_class(static_cast<unsigned long>(m)));
    c *= (a + mm) * (mpq_class(1, 2) + mm) / ((mm + 1) * (mm + 1));
  }
  return out;
}

}  // namespace

std::optional<std::vector<Coef>> special_taylor_at_zero(Head head, size_t n, CoefRing& ring) {
  switch (head) {
    case Head::bessel_j0: return bessel(0, n, ring);
    case Head::bessel_j1: return bessel(1, n, ring);
    case Head::EllipticK: return elliptic(mpq_class(1, 2), n, ring);
    case Head::EllipticE: return elliptic(mpq_class(-1, 2), n, ring);
    default: return std::nullopt;
  }
}

}  // namespace quorvane
