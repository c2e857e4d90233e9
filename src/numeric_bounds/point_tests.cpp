/*
 * Tests an expression at a single point, given as a box with equal ends. The exact test
 * substitutes rationals and simplifies, so its false means only that zero was not shown; the
 * enclosure test asks whether a ball reaches 0.
 */
#include "numeric_bounds/point_tests.hpp"

#include <gmpxx.h>

#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

std::string_view verdict_text(ValidatedVerdict v) {
  switch (v) {
    case ValidatedVerdict::True: return "true";
    case ValidatedVerdict::False: return "false";
    case ValidatedVerdict::Undecided: break;
  }
  return "undecided";
}

// The copy takes p's own precision, so it is exact and both ends equal p.
std::vector<BoxInterval> point_box(ExprId var, mpfr_srcptr p) {
  Mpfr v(mpfr_get_prec(p));
  mpfr_set(v.get(), p, MPFR_RNDN);
  return {BoxInterval{var, v, v}};
}

bool exact_zero_at_point(ExprId expr, ExprPool& pool, const std::vector<BoxInterval>& box) {
  SubsMap map;
  for (const BoxInterval& b : box) {
    // NaN and infinities have no rational value, and unequal ends are not a point. The conversion
    // below is exact: 0.75 becomes 3/4.
    if (!mpfr_number_p(b.lo.get()) || !mpfr_equal_p(b.lo.get(), b.hi.get())) return false;
    mpq_class q;
    mpfr_get_q(q.get_mpq_t(), b.lo.get());
    map.insert_or_assign(b.var, pool.from_rational(q));
  }
  const ExprId s = simplify(subs(expr, map, pool), pool).value;
  const ExprData& d = pool.node(s);
  if (const auto* i = std::get_if<node::Integer>(&d)) return i->value.inner == 0;
  if (const auto* r = std::get_if<node::Rational>(&d)) return r->value.inner == 0;
  return false;
}

bool vanishes_exactly_at(ExprId expr, ExprPool& pool, ExprId var, mpfr_srcptr p) {
  return exact_zero_at_point(expr, pool, point_box(var, p));
}

bool enclosure_at_point_contains_zero(ExprId expr, ExprPool& pool, ExprId var, mpfr_srcptr p, uint64_t order,
                                      uint32_t prec) {
  auto e = tm_enclosure(expr, pool, point_box(var, p), order, prec);
  // A failed enclosure counts as false.
  return e && e->contains_zero();
}

}  // namespace quorvane
