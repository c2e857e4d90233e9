/*
 * Turns Integer, Rational and Float nodes into doubles and decides predicates as true, false or
 * undecided. The decisions do not use those doubles: compare_numbers works on the GMP and MPFR
 * values themselves. decide and decide_node call each other down through And, Or and Not, carrying
 * a depth count, and an empty optional passes up as "undecided".
 */
#include "kernel/eval_const.hpp"

#include <cmath>

#include "base/depth_guard.hpp"

namespace quorvane {

// mpz_get_d truncates, so it serves only up to 53 bits, where nothing is lost. Wider values are
// rounded to nearest by MPFR: 2^53 + 3 lies halfway between two doubles and becomes 2^53 + 4,
// where truncation would give 2^53 + 2.
double integer_to_f64(const mpz_class& z) {
  if (mpz_sizeinbase(z.get_mpz_t(), 2) <= 53) return mpz_get_d(z.get_mpz_t());  // exact
  Mpfr m(53);
  mpfr_set_z(m.get(), z.get_mpz_t(), MPFR_RNDN);
  return mpfr_get_d(m.get(), MPFR_RNDN);
}

double rational_to_f64(const mpq_class& q) {
  // Both parts exact in a double: one IEEE division rounds the quotient once,
  // and its size (at least 2^-53) keeps it out of the subnormal range.
  if (mpz_sizeinbase(q.get_num_mpz_t(), 2) <= 53 && mpz_sizeinbase(q.get_den_mpz_t(), 2) <= 53)
    return mpz_get_d(q.get_num_mpz_t()) / mpz_get_d(q.get_den_mpz_t());
  // This 53-bit value is the result in the normal range and also tells the size of q. MPFR
  // exponents belong to a significand in [1/2, 1), so the least normal double, 2^-1022, has
  // exponent -1021.
  Mpfr m(53);
  mpfr_set_q(m.get(), q.get_mpq_t(), MPFR_RNDN);
  // Below the normal range a double holds fewer than 53 bits: round once to
  // the bits it holds there, so the value is not rounded twice.
  if (mpfr_regular_p(m.get()) && mpfr_get_exp(m.get()) < -1021) {
    // The lowest bit of a subnormal is 2^-1074. A value in [2^-1023, 2^-1022) has exponent -1022
    // and keeps 52 bits; 2^-1074 itself has exponent -1073 and keeps 1.
    const long bits = long(mpfr_get_exp(m.get())) + 1074;
    if (bits >= 1) {
      Mpfr s(bits);
      mpfr_set_q(s.get(), q.get_mpq_t(), MPFR_RNDN);
      return mpfr_get_d(s.get(), MPFR_RNDN);
    }
  }
  return mpfr_get_d(m.get(), MPFR_RNDN);
}

std::optional<double> number_to_f64(const ExprData& d) {
  if (const auto* i = std::get_if<node::Integer>(&d)) return integer_to_f64(i->value.inner);
  if (const auto* r = std::get_if<node::Rational>(&d)) return rational_to_f64(r->value.inner);
  if (const auto* f = std::get_if<node::Float>(&d)) return mpfr_get_d(f->value.inner.get(), MPFR_RNDN);
  return std::nullopt;
}

std::optional<double> number_to_f64(ExprId id, const ExprPool& pool) { return number_to_f64(pool.node(id)); }

namespace {

// Exact three-way comparison of two number nodes: -1, 0 or 1; none when
// either is not a number or a float is NaN (NaN is unordered).
struct NumberOrder {
  // Test this before sign: with a NaN operand sign is 0, which would otherwise read as equal.
  bool unordered = false;
  int sign = 0;
};

std::optional<NumberOrder> compare_numbers(ExprId a, ExprId b, const ExprPool& pool) {
  const ExprData& da = pool.node(a);
  const ExprData& db = pool.node(b);
  auto as_rational = [](const ExprData& d) -> std::optional<mpq_class> {
    if (const auto* i = std::get_if<node::Integer>(&d)) return mpq_class(i->value.inner);
    if (const auto* r = std::get_if<node::Rational>(&d)) return r->value.inner;
    return std::nullopt;
  };
  const auto* fa = std::get_if<node::Float>(&da);
  const auto* fb = std::get_if<node::Float>(&db);
  if (fa && fb) {
    if (mpfr_nan_p(fa->value.inner.get()) || mpfr_nan_p(fb->value.inner.get())) return NumberOrder{true, 0};
    // mpfr_cmp promises only a sign, not ±1; decide compares it with 0 and needs no more.
    return NumberOrder{false, mpfr_cmp(fa->value.inner.get(), fb->value.inner.get())};
  }
  if (fa || fb) {
    auto q = as_rational(fa ? db : da);
    // Checked before the NaN test, so NaN against a symbol is undecided, not unordered.
    if (!q) return std::nullopt;
    const mpfr_srcptr f = (fa ? fa : fb)->value.inner.get();
    if (mpfr_nan_p(f)) return NumberOrder{true, 0};
    int c = mpfr_cmp_q(f, q->get_mpq_t());
    c = (c > 0) - (c < 0);
    // c orders the float against the rational, so it is negated when the float is b: for a = 1 and
    // b = 2.5, c is 1 and the result -1, a < b.
    return NumberOrder{false, fa ? c : -c};
  }
  auto qa = as_rational(da), qb = as_rational(db);
  if (!qa || !qb) return std::nullopt;
  int c = cmp(*qa, *qb);
  return NumberOrder{false, (c > 0) - (c < 0)};
}

// Nesting of And/Or/Not is followed to the depth guard; deeper stays undecided.
std::optional<bool> decide(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool, uint32_t depth);

std::optional<bool> decide_node(ExprId id, const ExprPool& pool, uint32_t depth) {
  const auto* p = std::get_if<node::Predicate>(&pool.node(id));
  if (!p || depth > kDepthLimit) return std::nullopt;
  return decide(p->kind, p->args, pool, depth + 1);
}

std::optional<bool> decide(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool, uint32_t depth) {
  switch (kind) {
    case PredicateKind::And:
      // The first operand that is not true ends the walk and is the answer, so operand order
      // matters: (false, undecided) gives false, (undecided, false) gives none. An empty And is
      // true; Or mirrors this with false.
      for (ExprId a : args)
        if (auto r = decide_node(a, pool, depth); r != std::optional<bool>(true)) return r;
      return true;
    case PredicateKind::Or:
      for (ExprId a : args)
        if (auto r = decide_node(a, pool, depth); r != std::optional<bool>(false)) return r;
      return false;
    case PredicateKind::Not: {
      if (args.empty()) return std::nullopt;
      auto r = decide_node(args[0], pool, depth);
      if (!r) return std::nullopt;
      return !*r;
    }
    case PredicateKind::True: return true;
    case PredicateKind::False: return false;
    default: break;
  }
  if (args.size() < 2) return std::nullopt;
  // Compared exactly: 2^70 and 2^70 + 1 differ although their doubles agree.
  auto order = compare_numbers(args[0], args[1], pool);
  if (!order) return std::nullopt;
  // With NaN only Ne holds. Not(Lt(NaN, 1)) is therefore true while Ge(NaN, 1) is false, so one
  // must not be rewritten as the other.
  if (order->unordered) {
    if (kind == PredicateKind::Ne) return true;
    if (kind == PredicateKind::Lt || kind == PredicateKind::Le || kind == PredicateKind::Gt ||
        kind == PredicateKind::Ge || kind == PredicateKind::Eq)
      return false;
    return std::nullopt;
  }
  const int c = order->sign;
  switch (kind) {
    case PredicateKind::Lt: return c < 0;
    case PredicateKind::Le: return c <= 0;
    case PredicateKind::Gt: return c > 0;
    case PredicateKind::Ge: return c >= 0;
    case PredicateKind::Eq: return c == 0;
    case PredicateKind::Ne: return c != 0;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<bool> eval_const_relation(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool) {
  return decide(kind, args, pool, 0);
}

std::optional<bool> decide_const_predicate(ExprId id, const ExprPool& pool) { return decide_node(id, pool, 0); }

}  // namespace quorvane
