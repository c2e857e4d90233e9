/*
 * Computes the ratio of a term to its own shift in k or n by multiplying the ratios of its parts:
 * the rational part, the geometric bases, the power of q and each Pochhammer factor. The results
 * are exact elements of Q(q, q^n, q^k), so the symbolic lengths of the Pochhammer symbols must
 * cancel. qpochhammer_shift_quotient does that cancelling and expands the few explicit factors
 * left over. Both quotient functions feed it the shifts of u and v and raise its result to the
 * factor's exponent. Overflow and oversized expansions are refused.
 */
#include "qholonomic/quotients.hpp"

#include <cstdlib>

#include "budget/budget.hpp"

namespace quorvane::qholonomic {

namespace {

int64_t checked_add(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) unsupported("shift overflow");
  return r;
}
int64_t checked_mul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) unsupported("shift overflow");
  return r;
}
// Keeps a form coefficient within the limit that parse_linear_form also applies.
int64_t bounded(int64_t a) {
  if (std::llabs(a) > kMaxFormCoeff) unsupported("linear form overflow");
  return a;
}
// a + b within the form bound, refusing overflow as a form overflow.
int64_t form_add(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) unsupported("linear form overflow");
  return bounded(r);
}
int64_t form_mul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) unsupported("linear form overflow");
  return bounded(r);
}

QFrac zero_factor_inverse(const QFrac& f) {
  auto i = f.inv();
  if (!i) not_q_hyper("q-Pochhammer factor is identically zero");
  return *i;
}

// A negative e inverts the quotient, so a zero quotient has no such power and is refused.
QFrac times_power(const QFrac& acc, const QFrac& q, int32_t e) {
  auto p = q.pow(e);
  if (!p) not_q_hyper("q-Pochhammer factor is identically zero");
  return acc * *p;
}

}  // namespace

// With a = m·d and l = b + m, the quotient is (q^(u + d·v); q^d)_l / (q^u; q^d)_m. For (q^(k+1);
// q)_n under k -> k+1, a = 1 and b = 0 give m = l = 1, so the result is (1 - q^(n+k+1)) / (1 -
// q^(k+1)).
QFrac qpochhammer_shift_quotient(const QPochFactor& f, int64_t a, int64_t b) {
  const int64_t d = f.d;
  if (d < 1) invalid_input("the q-Pochhammer base step must be a positive integer");
  if (a % d != 0)
    unsupported("(q^u; q^" + std::to_string(d) + ")_v shifts its first argument by " + std::to_string(a) +
                ", which q^" + std::to_string(d) +
                " does not divide: the quotient is an infinite product and is outside the class this module supports");
  const int64_t m = a / d;
  const int64_t l = checked_add(b, m);
  // Checked before the loop, since each unit of l costs one polynomial product. The unsigned
  // negation in the message stays defined for the smallest int64 value.
  if (l > kMaxQuotientFactors || l < -kMaxQuotientFactors)
    unsupported("a shift quotient would expand to " + std::to_string(l < 0 ? uint64_t(0) - uint64_t(l) : uint64_t(l)) +
                " explicit factors (limit 64)");
  const int64_t alpha = form_add(f.u.n, form_mul(d, f.v.n));
  const int64_t beta = form_add(f.u.k, form_mul(d, f.v.k));
  const int64_t gamma = form_add(f.u.c, form_mul(d, f.v.c));
  QFrac top = QFrac::integer(1);
  // A negative length means the reciprocal of the factors i = l..-1, so the same loop builds them
  // and the product is inverted afterwards.
  const int64_t from = l >= 0 ? 0 : l, to = l >= 0 ? l : 0;
  for (int64_t i = from; i < to; ++i) {
    budget_poll();
    top = top * one_minus_q_form({alpha, beta, form_add(gamma, form_mul(d, i))});
  }
  if (l < 0) top = zero_factor_inverse(top);
  QFrac bottom = QFrac::integer(1);
  if (m != 0) {
    if (m > kMaxQuotientFactors || m < -kMaxQuotientFactors)
      unsupported("a q-Pochhammer of constant length " + std::to_string(m) + " exceeds the limit of 64 factors");
    bounded(f.u.n);
    bounded(f.u.k);
    if (m > 0) {
      for (int64_t i = 0; i < m; ++i) bottom = bottom * one_minus_q_form({f.u.n, f.u.k, form_add(f.u.c, d * i)});
    } else {
      // For m < 0 the symbol is 1 / Π(1 - q^(u - d·s)) over s = 1..-m, hence the inversion after
      // the loop.
      for (int64_t s = 1; s <= -m; ++s) bottom = bottom * one_minus_q_form({f.u.n, f.u.k, form_add(f.u.c, -d * s)});
      bottom = zero_factor_inverse(bottom);
    }
  }
  auto r = top.div(bottom);
  if (!r) not_q_hyper("q-Pochhammer factor is identically zero");
  return *r;
}

QFrac k_shift_quotient(const QTerm& t) {
  auto r = t.rational.shift_k(1).div(t.rational);
  if (!r) not_q_hyper("term vanishes identically");
  QFrac acc = *r * t.z;
  const QuadExponent& x = t.quad;
  if (x.a != 0 || x.b != 0 || x.c != 0 || x.d != 0 || x.e != 0) {
    // Q(k+1) - Q(k) = 2a·k + b·n + (a + d); e and f cancel. For k(k-1)/2 that is 1·k + 0·n + 0, a
    // factor q^k.
    const LinearForm l = integral_linear_form(2 * x.a, x.b, x.a + x.d, "k");
    acc = acc * QFrac::monomial(l.n, l.k, l.c);
  }
  for (const QPochFactor& f : t.factors) acc = times_power(acc, qpochhammer_shift_quotient(f, f.u.k, f.v.k), f.e);
  return acc;
}

QFrac n_shift_quotient(const QTerm& t, int64_t s) {
  if (s == 0) return QFrac::integer(1);
  auto r = t.rational.shift_n(s).div(t.rational);
  if (!r) not_q_hyper("term vanishes identically");
  auto ws = scalar_pow(t.w, s, 1024);
  if (!ws) not_q_hyper("w^n has a zero base");
  QFrac acc = *r * *ws;
  const QuadExponent& x = t.quad;
  if (x.a != 0 || x.b != 0 || x.c != 0 || x.d != 0 || x.e != 0) {
    const mpq_class sq(s);
    // Q(n+s) - Q(n) = b·s·k + 2c·s·n + c·s² + e·s. For n² and s = 2 this gives 4n + 4.
    const LinearForm l = integral_linear_form(x.b * sq, 2 * x.c * sq, x.c * sq * sq + x.e * sq, "n");
    acc = acc * QFrac::monomial(l.n, l.k, l.c);
  }
  for (const QPochFactor& f : t.factors)
    acc = times_power(acc, qpochhammer_shift_quotient(f, checked_mul(s, f.u.n), checked_mul(s, f.v.n)), f.e);
  return acc;
}

}  // namespace quorvane::qholonomic
