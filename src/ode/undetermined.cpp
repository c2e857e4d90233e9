/*
 * Finds a particular solution of a constant-coefficient equation when every term of the right-hand
 * side is a constant times a power of x, an exponential and at most one sine or cosine. c[i] is
 * the coefficient of the i-th derivative. undetermined_coefficients has analyse reduce each term
 * to a Term, and one that does not fit makes the whole call return none. exponential_polynomial
 * then solves each term in closed form for a complex rate λ = a + i·b, the real or imaginary part
 * is taken, and the parts are added.
 */
#include <optional>

#include "budget/budget.hpp"
#include "ode/particular.hpp"

namespace quorvane::ode {

namespace {

// Gaussian rationals re + i·im.
struct GQ {
  mpq_class re, im;
};
GQ operator+(const GQ& a, const GQ& b) { return {a.re + b.re, a.im + b.im}; }
GQ operator-(const GQ& a, const GQ& b) { return {a.re - b.re, a.im - b.im}; }
GQ operator*(const GQ& a, const GQ& b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
GQ operator/(const GQ& a, const GQ& b) {
  // Multiplies by the conjugate of b, so b must not be 0. For 1/i, d = 1 and the result is −i.
  const mpq_class d = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}
bool is_zero(const GQ& a) { return a.re == 0 && a.im == 0; }

// One term of the right-hand side: K·x^k·e^(a·x)·trig(b·x).
struct Term {
  ExprId k_factor;
  int64_t power = 0;
  // b is kept non-negative; the sign of a reversed sine goes into k_factor.
  mpq_class a = 0, b = 0;
  enum class Trig { None, Cos, Sin } trig = Trig::None;
};

// The rational c when e is c·x exactly.
std::optional<mpq_class> linear_rate(ExprId e, ExprId x, ExprPool& pool) {
  if (e == x) return mpq_class(1);
  for (ExprId f : factors_of(e, pool)) {
    if (f == x) continue;
    if (!rational_value(f, pool)) return std::nullopt;
  }
  auto d = dsolve_diff(e, x, pool);
  if (!d) return std::nullopt;
  auto c = rational_value(dsolve_simplify(*d, pool), pool);
  // A rational derivative is not enough: the constant 3 has derivative 0, but 3 − 0·x is not 0, so
  // it is refused here.
  if (!c || !dsolve_is_zero(dsolve_sub(e, dsolve_mul({pool.from_rational(*c), x}, pool), pool), pool))
    return std::nullopt;
  return c;
}

std::optional<Term> analyse(ExprId t, ExprId x, ExprPool& pool) {
  Term out;
  std::vector<ExprId> k;
  bool trig_seen = false;
  for (ExprId f : factors_of(t, pool)) {
    if (!depends_on(f, x, pool)) {
      k.push_back(f);
      continue;
    }
    if (f == x) {
      ++out.power;
      continue;
    }
    // The node is copied, so p and fn stay valid whatever the later calls do to the pool.
    const ExprData n = pool.get(f);
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      auto e = rational_value(p->exp, pool);
      if (!e || e->get_den() != 1 || !e->get_num().fits_slong_p()) return std::nullopt;
      const long ev = e->get_num().get_si();
      // A negative or too large power of x fails this test and is then refused below, as its base
      // is not an exp call.
      if (p->base == x && ev >= 0 && ev <= kMaxRhsDegree) {
        out.power += ev;
        continue;
      }
      const ExprData bn = pool.get(p->base);
      const auto* bf = std::get_if<node::Func>(&bn);
      if (!bf || bf->name != "exp" || bf->args.size() != 1) return std::nullopt;
      auto r = linear_rate(bf->args[0], x, pool);
      if (!r) return std::nullopt;
      // An integer power of an exponential multiplies its rate: exp(2·x)^3 adds 6. Negative powers
      // are allowed here.
      out.a += *r * ev;
      continue;
    }
    const auto* fn = std::get_if<node::Func>(&n);
    if (!fn || fn->args.size() != 1) return std::nullopt;
    auto r = linear_rate(fn->args[0], x, pool);
    if (!r) return std::nullopt;
    if (fn->name == "exp") {
      out.a += *r;
    } else if ((fn->name == "cos" || fn->name == "sin") && !trig_seen) {
      trig_seen = true;
      out.trig = fn->name == "cos" ? Term::Trig::Cos : Term::Trig::Sin;
      // Cosine is even and sine is odd, so sin(−3·x) is stored as b = 3 with a factor −1. A second
      // sine or cosine factor lands in the final branch and is refused.
      out.b = abs(*r);
      if (*r < 0 && out.trig == Term::Trig::Sin) k.push_back(pool.integer_i32(-1));
      if (*r == 0) {
        if (out.trig == Term::Trig::Sin) return std::nullopt;  // sin(0·x) does not survive simplification
        out.trig = Term::Trig::None;
      }
    } else {
      return std::nullopt;
    }
  }
  // Checked again on the total, because several factors can each stay within the limit and exceed
  // it together.
  if (out.power > kMaxRhsDegree) return std::nullopt;
  out.k_factor = dsolve_mul(k, pool);
  return out;
}

// Q with p(D)(e^(λx)·Q) = e^(λx)·x^k: Q = m-fold antiderivative of R where
// Σ_j q_(j+m)·D^j R = x^k and q_j = p^(j)(λ)/j!, m the first nonzero q_j.
std::vector<GQ> exponential_polynomial(const std::vector<mpq_class>& c, const GQ& lambda, int64_t k, int64_t& shift) {
  const size_t n = c.size();
  std::vector<GQ> pw{GQ{1, 0}};
  for (size_t i = 1; i < n; ++i) pw.push_back(pw.back() * lambda);
  std::vector<GQ> q(n, GQ{0, 0});
  for (size_t j = 0; j < n; ++j) {
    budget_poll();
    mpz_class binom = 1;  // C(i, j), from i = j upward
    for (size_t i = j; i < n; ++i) {
      // Multiplying before dividing keeps the integer division exact: for j = 2 the values run 1,
      // 1·3/1 = 3, 3·4/2 = 6.
      if (i > j) binom = binom * mpz_class(i) / mpz_class(i - j);
      q[j] = q[j] + GQ{c[i] * binom, 0} * pw[i - j];
    }
  }
  // shift becomes the multiplicity of λ as a root of p, the resonant case. For y'' − y = e^x, λ =
  // 1 gives q = {0, 2, 1}, shift 1 and the result x/2. At least one entry of c must be nonzero, so
  // that s[0] exists.
  shift = 0;
  while (shift < int64_t(n) && is_zero(q[shift])) ++shift;
  std::vector<GQ> s(q.begin() + shift, q.end());
  std::vector<GQ> r(k + 1, GQ{0, 0});
  // Runs downwards because r[t] depends on the higher entries. For y'' + y = x², r[2] = 1, r[1] =
  // 0 and r[0] = −1·2 = −2, which is x² − 2.
  for (int64_t t = k; t >= 0; --t) {
    budget_poll();
    GQ acc{t == k ? mpq_class(1) : mpq_class(0), 0};
    mpq_class fall = 1;  // (t + j)! / t!
    for (size_t j = 1; j < s.size() && t + int64_t(j) <= k; ++j) {
      fall *= t + int64_t(j);
      acc = acc - s[j] * r[t + j] * GQ{fall, 0};
    }
    r[t] = acc / s[0];
  }
  // m-fold antiderivative: x^t → t!/(t+m)!·x^(t+m).
  std::vector<GQ> out(k + 1 + shift, GQ{0, 0});
  // The constants of integration are left at 0, as powers below shift times e^(λx) solve the
  // homogeneous equation anyway.
  for (int64_t t = 0; t <= k; ++t) {
    mpq_class f = 1;
    for (int64_t j = 1; j <= shift; ++j) f /= t + j;
    out[t + shift] = r[t] * GQ{f, 0};
  }
  return out;
}

ExprId poly_expr(const std::vector<mpq_class>& coeffs, ExprId x, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (size_t t = 0; t < coeffs.size(); ++t)
    if (coeffs[t] != 0)
      terms.push_back(pool.mul({pool.from_rational(coeffs[t]), pool.pow(x, pool.integer_i64(int64_t(t)))}));
  return dsolve_add(terms, pool);
}

}  // namespace

std::optional<ExprId> undetermined_coefficients(const std::vector<mpq_class>& c, ExprId rhs, ExprId x,
                                                ExprPool& pool) {
  std::vector<Term> terms;
  for (ExprId t : terms_of(dsolve_simplify(rhs, pool), pool)) {
    budget_poll();
    auto term = analyse(t, x, pool);
    if (!term) return std::nullopt;
    terms.push_back(std::move(*term));
  }
  std::vector<ExprId> parts;
  for (const auto& t : terms) {
    int64_t shift = 0;
    // The coefficients c are real, so the real part of the complex solution answers a cosine and
    // the imaginary part a sine. For y'' + y = cos x, λ = i gives q = {0, 2i, 1}, the polynomial
    // −(i/2)·x, and from it (x/2)·sin x.
    const auto q = exponential_polynomial(c, GQ{t.a, t.trig == Term::Trig::None ? mpq_class(0) : t.b}, t.power, shift);
    std::vector<mpq_class> re, im;
    for (const auto& g : q) {
      re.push_back(g.re);
      im.push_back(g.im);
    }
    const ExprId pr = poly_expr(re, x, pool), pi = poly_expr(im, x, pool);
    ExprId body = pr;
    if (t.trig != Term::Trig::None) {
      const ExprId w = dsolve_mul({pool.from_rational(t.b), x}, pool);
      const ExprId cs = pool.func("cos", {w}), sn = pool.func("sin", {w});
      // Re and Im of (pr + i·pi)·(cos + i·sin).
      body = t.trig == Term::Trig::Cos
                 ? dsolve_sub(dsolve_mul({pr, cs}, pool), dsolve_mul({pi, sn}, pool), pool)
                 : dsolve_add({dsolve_mul({pi, cs}, pool), dsolve_mul({pr, sn}, pool)}, pool);
    }
    const ExprId e = pool.func("exp", {dsolve_mul({pool.from_rational(t.a), x}, pool)});
    // k_factor does not depend on x, so it passes through the derivatives and can be multiplied in
    // last.
    parts.push_back(dsolve_mul({t.k_factor, e, body}, pool));
  }
  return dsolve_add(parts, pool);
}

}  // namespace quorvane::ode
