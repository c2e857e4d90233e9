/*
 * Builds the elements y^i/d_i and certifies each one before handing the basis out. integral_basis
 * takes the exponents in d_i from the squarefree multiplicities of P and passes each candidate to
 * is_integral, which turns the traces from alg_field_trace into symmetric functions. One failing
 * element ends the whole construction, so a caller gets n certified elements or an error.
 */
#include "integrate/algebraic/curves/integral_basis.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "integrate/algebraic/curves/limits.hpp"
#include "integrate/rational/hermite.hpp"

namespace quorvane {

// Sums the diagonal of the matrix of multiplication by a: its i-th entry is the coefficient of y^i
// in a·y^i, and it is zero when the product is too short to have one.
RatFn alg_field_trace(const AlgField& field, const AlgElem& a) {
  const size_t n = field.q.size() - 1;
  RatFn sum;
  AlgElem power = field.from_int(1);
  for (size_t i = 0; i < n; ++i) {
    budget_poll();
    const AlgElem prod = field.mul(a, power);
    if (prod.size() > i) sum = RatFn::add(sum, prod[i]);
    if (i + 1 < n) power = field.mul(power, AlgField::generator());
  }
  return sum;
}

bool is_integral(const AlgField& field, const AlgElem& w) {
  const size_t n = field.q.size() - 1;
  std::vector<RatFn> p(n + 1), e(n + 1);
  AlgElem power = field.from_int(1);
  for (size_t k = 1; k <= n; ++k) {
    power = field.mul(power, w);
    p[k] = alg_field_trace(field, power);
  }
  e[0] = RatFn::from_int(1);
  for (size_t k = 1; k <= n; ++k) {
    budget_poll();
    RatFn acc;
    for (size_t j = 1; j <= k; ++j) {
      const RatFn t = RatFn::mul(e[k - j], p[j]);
      acc = j % 2 == 1 ? RatFn::add(acc, t) : RatFn::sub(acc, t);
    }
    // Newton's identity reads k·e_k = e_(k−1)·p_1 − e_(k−2)·p_2 + …, hence the division by k.
    e[k] = RatFn::mul(acc, RatFn::from_rational(mpq_class(1, long(k))));
    if (e[k].den.size() != 1) return false;
  }
  return true;
}

std::expected<std::vector<AlgElem>, IntegrationError> integral_basis(uint64_t n, const QPoly& P) {
  if (auto e = curve_refusal(n, P)) return std::unexpected(*e);
  auto field = AlgField::radical(n, P);
  if (!field) return std::unexpected(IntegrationError::not_implemented("y^n − P is not separable"));
  const auto parts = squarefree_decomposition(P);
  if (!parts) return std::unexpected(IntegrationError::not_implemented("no squarefree decomposition of the curve polynomial"));
  std::vector<AlgElem> basis;
  for (uint64_t i = 0; i < n; ++i) {
    QPoly d = poly_one();
    for (const auto& [V, k] : *parts) {
      // With n = 2 and P = x³, k = 3 and i = 1 give 3/2 = 1, so w_1 = y/x, whose square is x.
      const uint64_t times = k * i / n;  // k ≤ deg P and i < n: no overflow under the caps
      if (times > 0) d = qpoly_mul(d, qpoly_pow(V, uint32_t(times)));
    }
    AlgElem w(i, RatFn{});
    w.push_back(RatFn::make(poly_one(), d));
    if (!is_integral(*field, w)) {
      return std::unexpected(IntegrationError::not_implemented("an integral basis element failed its integrality check"));
    }
    basis.push_back(std::move(w));
  }
  return basis;
}

}  // namespace quorvane
