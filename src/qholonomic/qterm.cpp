/*
 * Turns a pool expression into a QTerm, the product form the shift quotients work on, or throws a
 * refusal naming the piece that does not fit. parse_q_term first offers the whole expression to
 * parse_q_rational; if that fails it splits products, hands powers and function heads to their own
 * readers, and multiply_into folds the parts together. Readers that return an optional report a
 * misfit as absent, so the caller can try another reading or word the refusal. Linear forms are
 * quadratic exponents whose quadratic part came out zero. Depth, degree and coefficient caps bound
 * the work.
 */
#include "qholonomic/qterm.hpp"

#include <cstdlib>
#include <limits>

#include "budget/budget.hpp"
#include "kernel/display.hpp"

namespace quorvane::qholonomic {

namespace {

// A base raised to an integer power may not grow past this degree in any of
// q, q^n, q^k: nested powers are stopped before they multiply out.
constexpr int64_t kMaxPowerDegree = 4096;
// The exponent of one q-Pochhammer factor after nested powers.
constexpr int64_t kMaxFactorExponent = 1024;

std::optional<int32_t> exponent_literal(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.node(e));
  if (!i || !mpz_fits_sint_p(i->value.inner.get_mpz_t())) return std::nullopt;
  return int32_t(mpz_get_si(i->value.inner.get_mpz_t()));
}

// `out` can be written even when the answer is false, so a caller must discard it on refusal. The
// denominator test turns away values such as 1/2, which a linear form cannot hold.
bool fits_form(const mpq_class& v, int64_t& out) {
  if (v.get_den() != 1 || !mpz_fits_slong_p(v.get_num_mpz_t())) return false;
  out = mpz_get_si(v.get_num_mpz_t());
  return std::llabs(out) <= kMaxFormCoeff;
}

int64_t max_degree(const QFrac& f) {
  int64_t m = 0;
  for (int v = 0; v < 3; ++v) m = std::max({m, f.num.degree(v), f.den.degree(v)});
  return m;
}

// The cap is tested by division before anything is multiplied out: a fraction of degree 100 may be
// raised to 40, since 4096 / 40 = 102, but not to 41, since 4096 / 41 = 99. Only |e| matters
// because max_degree covers numerator and denominator alike.
std::optional<QFrac> capped_pow(const QFrac& f, int64_t e) {
  const int64_t m = std::llabs(e);
  if (m > 0 && max_degree(f) > kMaxPowerDegree / m) return std::nullopt;
  return f.pow(e);
}

bool is_quadratic(const QuadExponent& x) { return x.a != 0 || x.b != 0 || x.c != 0; }
bool is_nonconstant(const QuadExponent& x) { return is_quadratic(x) || x.d != 0 || x.e != 0; }

// Products of degree above 2 are refused up front, so the formulas below need no cubic terms. For
// (k + n)·(-k + n) both inputs have e = 1 and d is 1 and -1, giving a = -1, b = 1 - 1 = 0, c = 1,
// which is n² - k².
std::optional<QuadExponent> quad_mul(const QuadExponent& x, const QuadExponent& y) {
  if ((is_quadratic(x) && is_nonconstant(y)) || (is_quadratic(y) && is_nonconstant(x))) return std::nullopt;
  QuadExponent r;
  r.a = x.a * y.f + x.f * y.a + x.d * y.d;
  r.b = x.b * y.f + x.f * y.b + x.d * y.e + x.e * y.d;
  r.c = x.c * y.f + x.f * y.c + x.e * y.e;
  r.d = x.d * y.f + x.f * y.d;
  r.e = x.e * y.f + x.f * y.e;
  r.f = x.f * y.f;
  return r;
}

QuadExponent quad_constant(const mpq_class& c) {
  QuadExponent r;
  r.f = c;
  return r;
}

// z and w must stay free of q^n and q^k, otherwise z^k would no longer have a quotient z under k
// -> k+1; is_q_only enforces that.
std::optional<QFrac> parse_scalar(const QTermContext& cx, ExprId e, int depth) {
  if (depth > kMaxReadDepth) return std::nullopt;
  auto r = parse_q_rational(cx, e, depth);
  if (!r || !r->is_q_only()) return std::nullopt;
  return r;
}

// Powers of q multiply by adding exponents, hence the sums on quad. Pochhammer factors are
// appended without merging equal ones, so a factor and its inverse can both be present.
void multiply_into(QTerm& acc, QTerm&& t) {
  acc.rational = acc.rational * t.rational;
  acc.z = acc.z * t.z;
  acc.w = acc.w * t.w;
  for (auto& f : t.factors) acc.factors.push_back(f);
  acc.quad.a += t.quad.a;
  acc.quad.b += t.quad.b;
  acc.quad.c += t.quad.c;
  acc.quad.d += t.quad.d;
  acc.quad.e += t.quad.e;
  acc.quad.f += t.quad.f;
}

std::string exponent_range_message(int64_t e) {
  return "exponent " + std::to_string(e) + " is outside the supported range (|e| <= 32)";
}

QTerm raise_term(QTerm t, int32_t e) {
  if (std::abs(int64_t(e)) > 32) not_q_hyper(exponent_range_message(e));
  // A factor to the power 0 is the constant 1, poles included: dropping it
  // keeps the support analysis from reading its poles as zeros.
  if (e == 0) return QTerm();
  for (auto& f : t.factors) {
    // Widened to 64 bits before the cap is applied, so nesting cannot wrap: exponent 32 raised to
    // 32 gives 1024 and passes, and one more square gives 2048 and is refused.
    const int64_t m = int64_t(f.e) * e;
    if (std::llabs(m) > kMaxFactorExponent) not_q_hyper(exponent_range_message(e));
    f.e = int32_t(m);
  }
  auto r = capped_pow(t.rational, e);
  auto z = scalar_pow(t.z, e, 1024), w = scalar_pow(t.w, e, 1024);
  if (!r || !z || !w) not_q_hyper(exponent_range_message(e));
  t.rational = *r;
  t.z = *z;
  t.w = *w;
  // (q^Q)^e = q^(e·Q), so each coefficient of the quadratic form scales by e.
  for (mpq_class* c : {&t.quad.a, &t.quad.b, &t.quad.c, &t.quad.d, &t.quad.e, &t.quad.f}) *c *= e;
  return t;
}

// A literal exponent raises the whole parsed base. With a symbolic exponent the base must be q,
// which goes to `quad`, or an element of Q(q), which is split over z, w and `rational`.
QTerm parse_q_power(const QTermContext& cx, ExprId base, ExprId exp, int depth) {
  const ExprPool& pool = cx.pool;
  if (auto e = exponent_literal(pool, exp)) return raise_term(parse_q_term(cx, base, depth + 1), *e);
  if (base != cx.q) {
    auto c = parse_scalar(cx, base, 0);
    if (!c) not_q_hyper("a power with a symbolic exponent needs a base in Q(q), got " + message_text(pool, base));
    if (c->is_zero()) not_q_hyper("zero raised to a symbolic power");
    auto l = parse_linear_form(cx, exp);
    if (!l) not_q_hyper("the exponent " + message_text(pool, exp) + " is not integer-affine in n and k");
    // c^(l.k·k + l.n·n + l.c) is regrouped as (c^l.k)^k · (c^l.n)^n · c^l.c. For 2^(3k - n + 1)
    // this stores z = 8, w = 1/2 and rational = 2.
    auto zb = scalar_pow(*c, l->k, 1024);
    auto wa = scalar_pow(*c, l->n, 1024);
    auto r0 = scalar_pow(*c, l->c, 1024);
    if (!zb || !wa || !r0) not_q_hyper("exponential base overflow");
    QTerm t;
    t.z = *zb;
    t.w = *wa;
    t.rational = *r0;
    return t;
  }
  auto qe = parse_quadratic_exponent(cx, exp, 0);
  if (!qe)
    not_q_hyper("q^(" + message_text(pool, exp) + ") needs an exponent that is a polynomial of degree <= 2 in n and k");
  QTerm t;
  t.quad = *qe;
  return t;
}

QTerm parse_q_head(const QTermContext& cx, const node::Func& f) {
  if (f.name == "qbinomial" && f.args.size() == 2) {
    auto nn = parse_linear_form(cx, f.args[0]);
    if (!nn) not_q_hyper("qbinomial(N, K): N must be integer-affine in n and k");
    auto kk = parse_linear_form(cx, f.args[1]);
    if (!kk) not_q_hyper("qbinomial(N, K): K must be integer-affine in n and k");
    // Each input is within the form bound, but their difference can reach twice that, so it is
    // checked again before it becomes a factor.
    const LinearForm diff{nn->n - kk->n, nn->k - kk->k, nn->c - kk->c};
    if (std::llabs(diff.n) > kMaxFormCoeff || std::llabs(diff.k) > kMaxFormCoeff || std::llabs(diff.c) > kMaxFormCoeff)
      unsupported("linear form overflow");
    const LinearForm one{0, 0, 1};
    QTerm t;
    // qbinomial(N, K) = (q; q)_N / ((q; q)_K · (q; q)_(N-K)), written as one factor with exponent
    // 1 and two with exponent -1. For N = n, K = k the last length is n - k, that is {1, -1, 0}.
    t.factors = {{one, 1, *nn, 1}, {one, 1, *kk, -1}, {one, 1, diff, -1}};
    return t;
  }
  if (f.name == "qpochhammer" && f.args.size() == 3) {
    auto u = parse_linear_form(cx, f.args[0]);
    if (!u) not_q_hyper("qpochhammer(u, d, v): u must be integer-affine in n and k");
    auto d = exponent_literal(cx.pool, f.args[1]);
    if (!d) not_q_hyper("qpochhammer(u, d, v): d must be a positive integer literal");
    if (*d <= 0) invalid_input("qpochhammer(u, d, v): the base step d must be at least 1");
    auto v = parse_linear_form(cx, f.args[2]);
    if (!v) not_q_hyper("qpochhammer(u, d, v): v must be integer-affine in n and k");
    QTerm t;
    t.factors = {{*u, *d, *v, 1}};
    return t;
  }
  not_q_hyper(f.name + "/" + std::to_string(f.args.size()) +
              " is not a q-hypergeometric factor; supported heads are qpochhammer(u, d, v) and qbinomial(N, K)");
}

}  // namespace

// Works on a copy because canonicalize changes its operand, and callers still use the value.
std::string rational_text(const mpq_class& v) {
  mpq_class c = v;
  c.canonicalize();
  return c.get_str();
}

// The zero exponent is handled first, so x^0 is 1 even for a zero base; a zero base is refused
// only for other exponents.
std::optional<QFrac> scalar_pow(const QFrac& x, int64_t e, int64_t limit) {
  if (e == 0) return QFrac::integer(1);
  if (x.is_zero() || std::llabs(e) > limit) return std::nullopt;
  return capped_pow(x, e);
}

// The zero form would put a factor 0 into a quotient, where it could end up as a divisor, so it is
// refused here for both the top and the bottom products.
QFrac one_minus_q_form(const LinearForm& l) {
  if (l.n == 0 && l.k == 0 && l.c == 0)
    not_q_hyper(
        "a q-Pochhammer factor 1 - q^0 is identically zero, so the term is not a well-defined q-hypergeometric term");
  return QFrac::integer(1) - QFrac::monomial(l.n, l.k, l.c);
}

// Exponents may be fractional in the term as long as the shift quotient is integral: k(k-1)/2 has
// coefficients 1/2 and -1/2, yet its k-shift adds exactly k. The check therefore belongs on the
// quotient, not on the parsed exponent.
LinearForm integral_linear_form(const mpq_class& kc, const mpq_class& nc, const mpq_class& c, const char* shift) {
  auto integral = [](const mpq_class& v) { return v.get_den() == 1 && mpz_fits_slong_p(v.get_num_mpz_t()); };
  if (!integral(kc) || !integral(nc) || !integral(c))
    unsupported(std::string("the quadratic exponent of q leaves Q(q)(q^n)(q^k) under the ") + shift +
                "-shift: its quotient exponent " + rational_text(kc) + "\u00b7k + " + rational_text(nc) + "\u00b7n + " +
                rational_text(c) + " is not integral");
  // The arguments arrive with k first, while LinearForm stores n first, so the order is swapped
  // here.
  LinearForm l{mpz_get_si(nc.get_num_mpz_t()), mpz_get_si(kc.get_num_mpz_t()), mpz_get_si(c.get_num_mpz_t())};
  if (std::llabs(l.n) > kMaxFormCoeff || std::llabs(l.k) > kMaxFormCoeff || std::llabs(l.c) > kMaxFormCoeff)
    unsupported("linear form overflow");
  return l;
}

// Returns the exact rational coefficients of the exponent, or nothing if it is not a polynomial of
// degree at most 2 in n and k. Add sums coefficients, Mul folds through quad_mul, and n and k are
// recognised by their ids.
std::optional<QuadExponent> parse_quadratic_exponent(const QTermContext& cx, ExprId e, int depth) {
  if (depth > kMaxReadDepth) return std::nullopt;
  budget_poll();
  const ExprData& d = cx.pool.node(e);
  if (e == cx.n) return QuadExponent{0, 0, 0, 0, 1, 0};
  if (e == cx.k) return QuadExponent{0, 0, 0, 1, 0, 0};
  if (const auto* i = std::get_if<node::Integer>(&d)) return quad_constant(mpq_class(i->value.inner));
  if (const auto* r = std::get_if<node::Rational>(&d)) return quad_constant(r->value.inner);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    QuadExponent acc;
    for (ExprId c : a->children) {
      auto x = parse_quadratic_exponent(cx, c, depth + 1);
      if (!x) return std::nullopt;
      acc.a += x->a, acc.b += x->b, acc.c += x->c, acc.d += x->d, acc.e += x->e, acc.f += x->f;
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    // Starting from the constant 1, the product k·(k - 1)·2^-1 goes through d = 1, then a = 1 and
    // d = -1, then a = 1/2 and d = -1/2.
    QuadExponent acc = quad_constant(1);
    for (ExprId c : m->children) {
      auto x = parse_quadratic_exponent(cx, c, depth + 1);
      if (!x) return std::nullopt;
      auto p = quad_mul(acc, *x);
      if (!p) return std::nullopt;
      acc = *p;
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    auto ex = exponent_literal(cx.pool, p->exp);
    if (!ex) return std::nullopt;
    auto b = parse_quadratic_exponent(cx, p->base, depth + 1);
    if (!b) return std::nullopt;
    // A nonzero constant to any small integer power (2**-1 inside k*(k-1)/2).
    if (!is_nonconstant(*b) && b->f != 0 && std::abs(int64_t(*ex)) <= 64) {
      // The power is built from |ex| multiplications and inverted at the end; the branch condition
      // excludes a zero constant, so 1 / v is defined.
      mpq_class v = 1;
      for (int i = 0; i < std::abs(*ex); ++i) v *= b->f;
      return quad_constant(*ex < 0 ? mpq_class(1 / v) : v);
    }
    // Anything with n or k in it can be at most squared. A zero constant also lands here, so its
    // negative powers are refused, not divided out.
    if (*ex < 0 || *ex > 2) return std::nullopt;
    QuadExponent acc = quad_constant(1);
    for (int i = 0; i < *ex; ++i) {
      auto x = quad_mul(acc, *b);
      if (!x) return std::nullopt;
      acc = *x;
    }
    return acc;
  }
  return std::nullopt;
}

// Linearity is judged after expansion, so (k + 1)² - k² is accepted as 2k + 1 because the k² terms
// cancel.
std::optional<LinearForm> parse_linear_form(const QTermContext& cx, ExprId e) {
  auto x = parse_quadratic_exponent(cx, e, 0);
  if (!x || is_quadratic(*x)) return std::nullopt;
  LinearForm l;
  if (!fits_form(x->e, l.n) || !fits_form(x->d, l.k) || !fits_form(x->f, l.c)) return std::nullopt;
  return l;
}

// Reads an element of Q(q, q^n, q^k). A bare n or k is not one, so it is reported as absent; the
// two enter only through the exponent of q.
std::optional<QFrac> parse_q_rational(const QTermContext& cx, ExprId e, int depth) {
  if (depth > kMaxReadDepth) return std::nullopt;
  budget_poll();
  const ExprData& d = cx.pool.node(e);
  if (e == cx.q) return QFrac::monomial(0, 0, 1);
  if (const auto* i = std::get_if<node::Integer>(&d)) return QFrac::integer(i->value.inner);
  if (const auto* r = std::get_if<node::Rational>(&d)) return QFrac::rational(r->value.inner);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    QFrac acc;
    for (ExprId c : a->children) {
      auto x = parse_q_rational(cx, c, depth + 1);
      if (!x) return std::nullopt;
      acc = acc + *x;
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    QFrac acc = QFrac::integer(1);
    for (ExprId c : m->children) {
      auto x = parse_q_rational(cx, c, depth + 1);
      if (!x) return std::nullopt;
      acc = acc * *x;
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    if (auto ex = exponent_literal(cx.pool, p->exp)) {
      if (std::abs(int64_t(*ex)) > 32) return std::nullopt;
      auto b = parse_q_rational(cx, p->base, depth + 1);
      if (!b) return std::nullopt;
      return capped_pow(*b, *ex);
    }
    if (p->base != cx.q) return std::nullopt;
    auto l = parse_linear_form(cx, p->exp);
    if (!l) return std::nullopt;
    return QFrac::monomial(l->n, l->k, l->c);
  }
  return std::nullopt;
}

QTerm parse_q_term(const QTermContext& cx, ExprId e, int depth) {
  if (depth > kMaxReadDepth) not_q_hyper("expression nests deeper than the parser supports");
  // Trying the whole expression first is what lets sums such as 1 - q^k be accepted, as no later
  // branch handles an Add. It also means q^(2k + 1) lands in `rational`, while q^(k²) or q^(k/2)
  // falls through to `quad`.
  if (auto r = parse_q_rational(cx, e, 0)) {
    QTerm t;
    t.rational = *r;
    return t;
  }
  const ExprData& d = cx.pool.node(e);
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    QTerm acc;
    for (ExprId c : m->children) multiply_into(acc, parse_q_term(cx, c, depth + 1));
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&d)) return parse_q_power(cx, p->base, p->exp, depth);
  if (const auto* f = std::get_if<node::Func>(&d)) return parse_q_head(cx, *f);
  not_q_hyper(message_text(cx.pool, e) + " is not a q-hypergeometric factor");
}

}  // namespace quorvane::qholonomic
