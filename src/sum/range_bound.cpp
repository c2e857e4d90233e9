#include "sum/range_bound.hpp"

#include "kernel/structural.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

RangeBound read_range_bound(ExprPool& pool, ExprId bound) {
  const ExprId inf = pool.pos_infinity();
  if (is_free_of(bound, inf, pool)) return RangeBound::Finite;
  // ∞ as the variable of a polynomial with rational coefficients: degree 1 is
  // c·∞ + d. A degree 0 means ∞ cancelled (∞ − ∞), which has no value.
  auto terms = univariate_terms_q(bound, inf, pool);
  if (!terms || terms->empty() || terms->rbegin()->first != 1) return RangeBound::Unreadable;
  return sgn(terms->rbegin()->second) > 0 ? RangeBound::PosInfinity : RangeBound::NegInfinity;
}

}  // namespace quorvane
