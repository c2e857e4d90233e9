/*
 * Isolates the real zeros of a set of polynomials in exact arithmetic and picks rational points
 * around them. The polynomials are multiplied into one, so that a single isolation yields disjoint
 * intervals for all of them; the point pickers then need only the interval ends.
 */
#include "ode/real_zeros.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/expr/predicates.hpp"
#include "poly/unipoly.hpp"

namespace quorvane::ode {

namespace {

constexpr uint32_t kZeroWidthBits = 40;

}  // namespace

bool polynomial_in_x(ExprId u, ExprId x, const ExprPool& pool) {
  return depends_on(u, x, pool) && is_polynomial_in(u, x, pool);
}

std::optional<std::vector<RootInterval>> real_zeros(const std::vector<ExprId>& polys, ExprId x, ExprPool& pool) {
  std::optional<UniPoly> product;
  uint64_t degree = 0;
  for (ExprId u : polys) {
    budget_poll();
    auto p = UniPoly::from_symbolic_cleared(u, x, pool);
    if (!p || p->poly.is_zero()) return std::nullopt;
    degree += uint64_t(p->poly.degree());
    if (degree >= kMaxDenseLength) return std::nullopt;  // the product's length, capped before it is made
    product = product ? UniPoly::mul(*product, *p) : std::move(*p);
  }
  // No polynomials means no zeros, an empty list, which callers can tell from the absent result of
  // a failure.
  if (!product) return std::vector<RootInterval>{};
  // The squarefree part keeps each zero once, whether it is repeated in one factor or shared by
  // several.
  const UniPoly squarefree(squarefree_part(product->poly), x);
  auto intervals = isolate_real_roots(squarefree);
  if (!intervals) return std::nullopt;
  for (RootInterval& iv : *intervals) {
    budget_poll();
    iv = narrow_root(squarefree, iv, kZeroWidthBits);
  }
  std::sort(intervals->begin(), intervals->end(),
            [](const RootInterval& a, const RootInterval& b) { return a.lo < b.lo; });
  return std::move(*intervals);
}

mpq_class simplest_between(const mpq_class& lo, const mpq_class& hi) {
  if (lo <= 0 && hi >= 0) return 0;
  if (hi < 0) return -simplest_between(-hi, -lo);
  // 0 < lo ≤ hi: the continued fraction of both while they agree.
  mpz_class whole;
  mpz_fdiv_q(whole.get_mpz_t(), lo.get_num_mpz_t(), lo.get_den_mpz_t());
  if (whole == lo) return lo;
  if (whole + 1 <= hi) return mpq_class(whole + 1);
  // Both ends now lie strictly between whole and whole + 1. Reciprocals of the fractional parts
  // reverse their order, hence the swapped arguments. For [3/10, 2/5] the inner call gets [5/2,
  // 10/3] and returns 3, so the result is 1/3.
  mpq_class out = whole + 1 / simplest_between(1 / (hi - whole), 1 / (lo - whole));
  out.canonicalize();
  return out;
}

// Relies on the intervals being ascending and disjoint; n of them give n + 1 points, so exact
// zeros 1 and 3 give 0, 2 and 4.
std::vector<mpq_class> points_between(const std::vector<RootInterval>& zeros) {
  if (zeros.empty()) return {mpq_class(0)};
  std::vector<mpq_class> out{zeros.front().lo - 1};
  for (size_t i = 0; i + 1 < zeros.size(); ++i) {
    mpq_class mid = (zeros[i].hi + zeros[i + 1].lo) / 2;
    mid.canonicalize();
    out.push_back(std::move(mid));
  }
  out.push_back(zeros.back().hi + 1);
  return out;
}

}  // namespace quorvane::ode
