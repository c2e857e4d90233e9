/*
 * Does exact arithmetic on integer polynomials in q, X and K through FLINT, and builds reduced
 * fractions on top. Stored polynomials have no negative exponents, so the substitutions split off
 * the lowest power of q as an offset, and the fraction code multiplies it back into the numerator
 * or the denominator. Fractions get their gcd and sign normalised in QFrac::make; from_poly and
 * monomial skip it because their results are already reduced. Exponents past the cap raise
 * QOverflow, and products, gcds, divisions and factorisations poll the budget first.
 */
#include "qholonomic/qpoly3.hpp"

#include <flint/fmpz.h>
#include <flint/fmpz_mpoly_factor.h>

#include <algorithm>
#include <limits>

#include "budget/budget.hpp"

namespace quorvane::qholonomic {

namespace {

// One process-wide context for three variables: read-only after its
// initialisation, so every thread may share it; kept for the process lifetime.
fmpz_mpoly_ctx_struct* ctx() {
  static fmpz_mpoly_ctx_struct* c = [] {
    auto* p = new fmpz_mpoly_ctx_struct;
    // Lexicographic order with q first: term 0 is the one with the highest power of q, which fixes
    // what sign() reads.
    fmpz_mpoly_ctx_init(p, 3, ORD_LEX);
    return p;
  }();
  return c;
}

void check_exp(int64_t e) {
  if (e < 0 || e > kMaxExponent) throw QOverflow();
}

// Checks the degree cap after a product or sum.
void check_degrees(const ZPoly& p) {
  for (int v = 0; v < 3; ++v)
    if (p.degree(v) > kMaxExponent) throw QOverflow();
}

struct TermBuilder {
  ZPoly out;
  void push(const mpz_class& c, const Exp3& e) {
    // Runs before fmpz_init, so a throw leaves nothing to clear. A negative exponent would become
    // a huge value in the cast to ulong.
    for (int64_t x : e) check_exp(x);
    ulong ex[3] = {ulong(e[0]), ulong(e[1]), ulong(e[2])};
    fmpz_t f;
    fmpz_init(f);
    fmpz_set_mpz(f, c.get_mpz_t());
    fmpz_mpoly_push_term_fmpz_ui(out.get(), f, ex, ctx());
    fmpz_clear(f);
  }
  ZPoly finish() {
    // Pushed terms are neither ordered nor merged. Combining only joins neighbours, so the sort
    // has to come first; terms that cancel disappear here.
    fmpz_mpoly_sort_terms(out.get(), ctx());
    fmpz_mpoly_combine_like_terms(out.get(), ctx());
    return std::move(out);
  }
};

bool add_overflows(int64_t a, int64_t b, int64_t& r) { return __builtin_add_overflow(a, b, &r); }
bool mul_overflows(int64_t a, int64_t b, int64_t& r) { return __builtin_mul_overflow(a, b, &r); }

}  // namespace

ZPoly::ZPoly() { fmpz_mpoly_init(p_, ctx()); }
ZPoly::ZPoly(const ZPoly& o) {
  fmpz_mpoly_init(p_, ctx());
  fmpz_mpoly_set(p_, o.p_, ctx());
}
ZPoly::ZPoly(ZPoly&& o) noexcept {
  // Initialising before the swap leaves the source a valid zero polynomial that its destructor can
  // still clear.
  fmpz_mpoly_init(p_, ctx());
  fmpz_mpoly_swap(p_, o.p_, ctx());
}
ZPoly& ZPoly::operator=(const ZPoly& o) {
  if (this != &o) fmpz_mpoly_set(p_, o.p_, ctx());
  return *this;
}
ZPoly& ZPoly::operator=(ZPoly&& o) noexcept {
  // The source receives this object's old value and frees it in its own destructor.
  fmpz_mpoly_swap(p_, o.p_, ctx());
  return *this;
}
ZPoly::~ZPoly() { fmpz_mpoly_clear(p_, ctx()); }

ZPoly ZPoly::constant(const mpz_class& c) { return monomial(c, {0, 0, 0}); }

ZPoly ZPoly::monomial(const mpz_class& c, const Exp3& e) {
  TermBuilder b;
  if (c != 0) b.push(c, e);
  return b.finish();
}

bool ZPoly::is_zero() const { return fmpz_mpoly_is_zero(p_, ctx()) != 0; }
bool ZPoly::is_one() const { return fmpz_mpoly_is_one(p_, ctx()) != 0; }
size_t ZPoly::length() const { return size_t(fmpz_mpoly_length(p_, ctx())); }

mpz_class ZPoly::coeff(size_t i) const {
  fmpz_t f;
  fmpz_init(f);
  fmpz_mpoly_get_term_coeff_fmpz(f, p_, slong(i), ctx());
  mpz_class out;
  fmpz_get_mpz(out.get_mpz_t(), f);
  fmpz_clear(f);
  return out;
}

Exp3 ZPoly::exps(size_t i) const {
  if (!fmpz_mpoly_term_exp_fits_ui(p_, slong(i), ctx())) throw QOverflow();
  ulong e[3];
  fmpz_mpoly_get_term_exp_ui(e, p_, slong(i), ctx());
  for (ulong x : e)
    if (x > ulong(kMaxExponent)) throw QOverflow();
  return {int64_t(e[0]), int64_t(e[1]), int64_t(e[2])};
}

int64_t ZPoly::degree(int var) const {
  if (is_zero()) return -1;
  if (!fmpz_mpoly_degrees_fit_si(p_, ctx())) throw QOverflow();
  return int64_t(fmpz_mpoly_degree_si(p_, var, ctx()));
}

bool ZPoly::equals(const ZPoly& o) const { return fmpz_mpoly_equal(p_, o.p_, ctx()) != 0; }

ZPoly ZPoly::operator+(const ZPoly& o) const {
  ZPoly r;
  fmpz_mpoly_add(r.p_, p_, o.p_, ctx());
  return r;
}
ZPoly ZPoly::operator-(const ZPoly& o) const {
  ZPoly r;
  fmpz_mpoly_sub(r.p_, p_, o.p_, ctx());
  return r;
}
ZPoly ZPoly::operator*(const ZPoly& o) const {
  // Degrees add exactly in a product over the integers, so the cap is tested before the work is
  // done. Zero is skipped because its degree reads as -1.
  for (int v = 0; v < 3; ++v)
    if (!is_zero() && !o.is_zero() && degree(v) + o.degree(v) > kMaxExponent) throw QOverflow();
  budget_poll();
  ZPoly r;
  fmpz_mpoly_mul(r.p_, p_, o.p_, ctx());
  return r;
}
ZPoly ZPoly::neg() const {
  ZPoly r;
  fmpz_mpoly_neg(r.p_, p_, ctx());
  return r;
}

std::optional<ZPoly> ZPoly::divides(const ZPoly& o) const {
  if (o.is_zero()) return std::nullopt;
  budget_poll();
  ZPoly r;
  // Division is over the integers, so coefficients must divide too: 2 does not divide q.
  if (!fmpz_mpoly_divides(r.p_, p_, o.p_, ctx())) return std::nullopt;
  return r;
}

ZPoly ZPoly::gcd(const ZPoly& a, const ZPoly& b) {
  budget_poll();
  ZPoly r;
  // A failed gcd counts as 1: make then keeps the right value but leaves the fraction unreduced.
  if (!fmpz_mpoly_gcd(r.p_, a.p_, b.p_, ctx())) return ZPoly::constant(1);
  return r;
}

ZPoly ZPoly::coeff_k(int64_t r) const {
  TermBuilder b;
  for (size_t i = 0; i < length(); ++i) {
    const Exp3 e = exps(i);
    if (e[kVarK] == r) b.push(coeff(i), {e[0], e[1], 0});
  }
  return b.finish();
}

// Needs two passes, since the lowest q exponent must be known before any term can be built. For
// X^2 + qX with s = -2 the q exponents become -4 and -1, so offset is -4 and the result X^2 +
// q^3·X; the true value is result·q^offset.
ZPoly ZPoly::substitute_shift(int var, int64_t s, int64_t& offset) const {
  std::vector<std::pair<mpz_class, Exp3>> terms;
  int64_t lo = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < length(); ++i) {
    Exp3 e = exps(i);
    int64_t m = 0, qe = 0;
    if (mul_overflows(s, e[var], m) || add_overflows(e[0], m, qe)) throw QOverflow();
    e[0] = qe;
    lo = std::min(lo, qe);
    terms.emplace_back(coeff(i), e);
  }
  offset = terms.empty() ? 0 : lo;
  TermBuilder b;
  for (auto& [c, e] : terms) {
    e[0] -= offset;
    b.push(c, e);
  }
  ZPoly r = b.finish();
  check_degrees(r);
  return r;
}

ZPoly ZPoly::evaluate(int64_t n0, int64_t k0, int64_t& offset) const {
  std::vector<std::pair<mpz_class, int64_t>> terms;
  int64_t lo = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < length(); ++i) {
    const Exp3 e = exps(i);
    int64_t a = 0, b = 0, t = 0, qe = 0;
    if (mul_overflows(n0, e[1], a) || mul_overflows(k0, e[2], b) || add_overflows(a, b, t) ||
        add_overflows(e[0], t, qe))
      throw QOverflow();
    lo = std::min(lo, qe);
    terms.emplace_back(coeff(i), qe);
  }
  // The lowest exponent is taken before like terms cancel. X - q at n0 = 1 gives offset 1 and
  // terms 1 - 1, so the result is zero and callers must test for that.
  offset = terms.empty() ? 0 : lo;
  TermBuilder b;
  for (auto& [c, qe] : terms) b.push(c, {qe - offset, 0, 0});
  return b.finish();
}

std::optional<std::vector<std::pair<ZPoly, int64_t>>> ZPoly::factor(const ZPoly& p) {
  budget_poll();
  fmpz_mpoly_factor_t f;
  fmpz_mpoly_factor_init(f, ctx());
  std::optional<std::vector<std::pair<ZPoly, int64_t>>> out;
  // Only bases and exponents are copied out; the constant held in f is not, so the product of the
  // factors matches p only up to that constant.
  if (fmpz_mpoly_factor(f, p.get(), ctx())) {
    out.emplace();
    for (slong i = 0; i < fmpz_mpoly_factor_length(f, ctx()); ++i) {
      ZPoly b;
      fmpz_mpoly_factor_get_base(b.get(), f, i, ctx());
      out->emplace_back(std::move(b), int64_t(fmpz_mpoly_factor_get_exp_si(f, i, ctx())));
    }
  }
  fmpz_mpoly_factor_clear(f, ctx());
  return out;
}

int ZPoly::sign() const {
  if (is_zero()) return 0;
  return sgn(coeff(0));
}

// ---- the field ----

QFrac::QFrac() : num(), den(ZPoly::constant(1)) {}

// Brings a fraction to the form that equals() relies on when it compares num and den separately.
// The sign moves to the numerator: q/(1 - q) has leading coefficient -1 below and becomes -q/(q -
// 1).
QFrac QFrac::make(ZPoly n, ZPoly d) {
  QFrac f;
  if (n.is_zero()) return f;
  budget_poll();
  ZPoly g = ZPoly::gcd(n, d);
  if (!g.is_one() && !g.is_zero()) {
    n = *n.divides(g);
    d = *d.divides(g);
  }
  if (d.sign() < 0) {
    n = n.neg();
    d = d.neg();
  }
  f.num = std::move(n);
  f.den = std::move(d);
  return f;
}

QFrac QFrac::from_poly(ZPoly p) {
  QFrac f;
  f.num = std::move(p);
  return f;
}

QFrac QFrac::integer(const mpz_class& c) { return from_poly(ZPoly::constant(c)); }

QFrac QFrac::rational(const mpq_class& c) {
  return make(ZPoly::constant(c.get_num()), ZPoly::constant(c.get_den()));
}

QFrac QFrac::monomial(int64_t a, int64_t b, int64_t p) {
  Exp3 up{0, 0, 0}, down{0, 0, 0};
  // Reorders the arguments to the q, X, K order of Exp3. Each variable lands on one side only, so
  // no gcd is needed: a = -2, b = 0, p = 3 gives q^3/X^2.
  const int64_t e[3] = {p, a, b};
  for (int v = 0; v < 3; ++v) {
    if (e[v] >= 0) up[v] = e[v];
    else if (e[v] < -kMaxExponent) throw QOverflow();
    else down[v] = -e[v];
  }
  QFrac f;
  f.num = ZPoly::monomial(1, up);
  f.den = ZPoly::monomial(1, down);
  return f;
}

QFrac QFrac::operator+(const QFrac& o) const {
  if (is_zero()) return o;
  if (o.is_zero()) return *this;
  // Keeping a common denominator avoids squaring it, which could pass the exponent cap before make
  // reduces it.
  if (den.equals(o.den)) return make(num + o.num, den);
  return make(num * o.den + o.num * den, den * o.den);
}
QFrac QFrac::operator-(const QFrac& o) const { return *this + o.neg(); }
QFrac QFrac::operator*(const QFrac& o) const {
  if (is_zero() || o.is_zero()) return QFrac();
  return make(num * o.num, den * o.den);
}
QFrac QFrac::neg() const {
  QFrac f = *this;
  f.num = f.num.neg();
  return f;
}
std::optional<QFrac> QFrac::inv() const {
  if (is_zero()) return std::nullopt;
  // Goes through make because a negative numerator would become a negative denominator: -q inverts
  // to -1/q.
  return make(den, num);
}
std::optional<QFrac> QFrac::div(const QFrac& o) const {
  auto i = o.inv();
  if (!i) return std::nullopt;
  return *this * *i;
}
std::optional<QFrac> QFrac::pow(int64_t e) const {
  if (e == 0) return integer(1);
  QFrac base = *this;
  if (e < 0) {
    auto i = inv();
    if (!i) return std::nullopt;
    base = *i;
  }
  // Adding 1 before negating keeps the smallest int64_t from overflowing.
  const uint64_t m = e < 0 ? uint64_t(-(e + 1)) + 1 : uint64_t(e);
  QFrac r = integer(1);
  for (uint64_t i = 0; i < m; ++i) {
    budget_poll();
    r = r * base;
  }
  return r;
}

namespace {

QFrac shifted(const QFrac& f, int var, int64_t s) {
  if (s == 0 || f.is_zero()) return f;
  int64_t on = 0, od = 0;
  ZPoly n = f.num.substitute_shift(var, s, on);
  ZPoly d = f.den.substitute_shift(var, s, od);
  // value = n·q^on / (d·q^od)
  if (on >= od) n = n * ZPoly::monomial(1, {on - od, 0, 0});
  else d = d * ZPoly::monomial(1, {od - on, 0, 0});
  return QFrac::make(std::move(n), std::move(d));
}

}  // namespace

QFrac QFrac::shift_n(int64_t s) const { return shifted(*this, kVarX, s); }
QFrac QFrac::shift_k(int64_t s) const { return shifted(*this, kVarK, s); }

std::optional<QFrac> QFrac::eval(int64_t n0, int64_t k0) const {
  int64_t on = 0, od = 0;
  ZPoly d = den.evaluate(n0, k0, od);
  // The denominator is tested first, so a point where both parts vanish is absent too, not zero.
  if (d.is_zero()) return std::nullopt;
  ZPoly n = num.evaluate(n0, k0, on);
  if (n.is_zero()) return QFrac();
  if (on >= od) n = n * ZPoly::monomial(1, {on - od, 0, 0});
  else d = d * ZPoly::monomial(1, {od - on, 0, 0});
  return make(std::move(n), std::move(d));
}

bool QFrac::is_q_only() const {
  // Compares with <= 0 because a zero numerator has degree -1.
  return num.degree(kVarX) <= 0 && num.degree(kVarK) <= 0 && den.degree(kVarX) <= 0 && den.degree(kVarK) <= 0;
}

// A negative f works as well: f = -1 gives (q - 1)/q. At f = 0 the result is zero, which has no
// inverse.
QFrac one_minus_q_power(int64_t f) { return QFrac::integer(1) - QFrac::monomial(0, 0, f); }

}  // namespace quorvane::qholonomic
