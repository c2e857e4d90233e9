/*
 * Does the arithmetic of series coefficients, exactly on rationals and through the simplifier on
 * the rest. Once an operand is symbolic, sums and nonzero products go through a CoefSum, which
 * keeps a rational total apart from the symbolic terms; finish() hands both to combine(), which
 * simplifies them once. Results of the simplifier pass through from_simplified, so a sum that
 * cancels comes back as the rational 0 that is_zero can see. poll() runs before each
 * simplification, so work on symbolic coefficients may throw BudgetExhausted or SeriesCeilingHit.
 */
#include "calculus/coef.hpp"

#include <cstdint>

#include "budget/budget.hpp"
#include "kernel/node_meter.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

std::optional<mpq_class> number_value(const ExprPool& pool, ExprId e) {
  const ExprData& d = pool.node(e);
  if (auto* i = std::get_if<node::Integer>(&d)) return mpq_class(i->value.inner);
  if (auto* r = std::get_if<node::Rational>(&d)) return r->value.inner;
  return std::nullopt;
}

std::optional<int> coef_sign(ExprPool& pool, const Coef& c) {
  if (c.q) return c.q->sign();
  return decided_sign(c.e, pool);
}

void CoefRing::poll() {
  if (auto r = budget_tick(); !r) throw BudgetExhausted(std::move(r.error()));
  budget_poll();
  if (nodes_requested() > ceiling_) throw SeriesCeilingHit{};
}

Coef CoefRing::from_simplified(ExprId e) {
  if (auto v = number_value(pool_, e)) return Coef::rational(*v);
  return Coef{std::nullopt, e};
}

Coef CoefRing::of_expr(ExprId e) {
  if (auto v = number_value(pool_, e)) return Coef::rational(*v);
  if (auto it = simplified_.find(e); it != simplified_.end()) return it->second;
  poll();
  // The cache is keyed by the expression as given, not by its simplified form, and is filled only
  // after simplify returns, so a throw from poll() leaves no entry behind.
  Coef c = from_simplified(simplify(e, pool_).value);
  simplified_.emplace(e, c);
  return c;
}

// Picks the narrowest constructor that can hold v: 5 becomes integer_i64(5), -3/4 goes through
// rational_i32, and only parts too wide for those take the GMP form.
ExprId expr_of_rational(ExprPool& pool, const Fmpq& v) {
  const fmpz* n = v.num();
  const fmpz* d = v.den();
  if (!fmpz_fits_si(n) || !fmpz_fits_si(d)) return pool.from_rational(v.mpq());
  const slong sn = fmpz_get_si(n), sd = fmpz_get_si(d);
  if (sd == 1) return pool.integer_i64(sn);
  // Small fractions are looked up from their words, without a GMP rational.
  if (sn >= INT32_MIN && sn <= INT32_MAX && sd <= INT32_MAX) return pool.rational_i32(int32_t(sn), int32_t(sd));
  return pool.from_rational(v.mpq());
}

ExprId CoefRing::to_expr(const Coef& a) { return a.q ? expr_of_rational(pool_, *a.q) : a.e; }

Coef CoefRing::combine(std::vector<ExprId> terms, const Fmpq& exact) {
  if (terms.empty()) return Coef::rational(exact);
  // A zero total is left out, so that a lone term reaches simplify without an Add around it.
  if (!exact.is_zero()) terms.push_back(to_expr(Coef::rational(exact)));
  poll();
  const ExprId sum = terms.size() == 1 ? terms[0] : pool_.add(std::move(terms));
  return from_simplified(simplify(sum, pool_).value);
}

Coef CoefRing::add(const Coef& a, const Coef& b) {
  if (a.q && b.q) return Coef::rational(*a.q + *b.q);
  CoefSum s(*this);
  s.add(a);
  s.add(b);
  return s.finish();
}
Coef CoefRing::mul(const Coef& a, const Coef& b) {
  if (a.q && b.q) {
    // A unit factor, as after dividing by a leading coefficient 1, costs nothing.
    if (b.q->is_one()) return a;
    if (a.q->is_one()) return b;
    return Coef::rational(*a.q * *b.q);
  }
  if (is_zero(a) || is_zero(b)) return zero();
  CoefSum s(*this);
  s.add_product(a, b);
  return s.finish();
}
Coef CoefRing::neg(const Coef& a) { return scale(a, -1); }
Coef CoefRing::scale(const Coef& a, const Fmpq& w) {
  if (a.q) return Coef::rational(*a.q * w);
  CoefSum s(*this);
  s.add(a, w);
  return s.finish();
}

Coef CoefRing::inv(const Coef& a) {
  if (a.q) return Coef::rational(1 / *a.q);
  return pow(a, -1);
}

Coef CoefRing::pow(const Coef& a, const mpq_class& p) {
  if (a.q) {
    const mpq_class aq = a.q->mpq();
    if (p.get_den() == 1 && mpz_fits_slong_p(p.get_num_mpz_t())) {
      const long n = p.get_num().get_si();
      // 0^0 is taken as 1 here, while zero to a negative power would put 0 in the denominator and
      // goes on to the symbolic power at the end.
      if (n >= -4096 && n <= 4096 && !(n < 0 && sgn(aq) == 0)) {
        mpz_class num, den;
        mpz_pow_ui(num.get_mpz_t(), aq.get_num_mpz_t(), static_cast<unsigned long>(n < 0 ? -n : n));
        mpz_pow_ui(den.get_mpz_t(), aq.get_den_mpz_t(), static_cast<unsigned long>(n < 0 ? -n : n));
        mpq_class r = n < 0 ? mpq_class(den, num) : mpq_class(num, den);
        // A negative base with a negative odd exponent leaves the sign in the denominator:
        // (-2/3)^(-3) gives 27/(-8), which this turns into -27/8.
        r.canonicalize();
        return Coef::rational(r);
      }
    } else if (sgn(aq) > 0 && mpz_fits_ulong_p(p.get_den_mpz_t()) && mpz_fits_slong_p(p.get_num_mpz_t())) {
      // An exact root of a positive rational, when there is one.
      const unsigned long k = p.get_den().get_ui();
      // mpz_root returns nonzero only for an exact root, and both parts must have one:
      // (8/27)^(2/3) takes the roots 2 and 3, then the integer branch squares 2/3 to 4/9.
      mpz_class rn, rd;
      if (k <= 64 && mpz_root(rn.get_mpz_t(), aq.get_num_mpz_t(), k) != 0 &&
          mpz_root(rd.get_mpz_t(), aq.get_den_mpz_t(), k) != 0)
        return pow(Coef::rational(mpq_class(rn, rd)), mpq_class(p.get_num()));
    }
  }
  // Half-integer powers through sqrt, the form a constant sqrt(c) of the
  // expression keeps, so that sqrt(c) - c^(1/2) cannot stand as a coefficient.
  if (!a.q && p.get_den() == 2 && mpz_fits_slong_p(p.get_num_mpz_t())) {
    // c^(3/2) becomes sqrt(c)^3. The root goes through of_expr first, so one that simplifies to a
    // number is raised as that number.
    const ExprId root = pool_.func("sqrt", {a.e});
    return pow_expr(of_expr(root), pool_.integer_i64(p.get_num().get_si()));
  }
  // Takes the rest, such as 2^(1/2), which has no rational root, or a rational base with an
  // integer exponent beyond 4096 in size, which is not multiplied out above.
  return pow_expr(a, pool_.from_rational(p));
}

Coef CoefRing::pow_expr(const Coef& a, ExprId p) {
  if (a.q && a.q->is_one()) return one();
  poll();
  const ExprId base = to_expr(a);
  return from_simplified(simplify(pool_.pow(base, p), pool_).value);
}

namespace {

// r with e = r * pi (r rational), when e has that shape.
std::optional<mpq_class> pi_multiple(const ExprPool& pool, ExprId e) {
  auto is_pi = [&](ExprId id) {
    auto* s = std::get_if<node::Symbol>(&pool.node(id));
    return s && s->name == "pi";
  };
  if (is_pi(e)) return mpq_class(1);
  auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m) return std::nullopt;
  // Multiplies up the rational factors, where a division shows as a number to the power -1: 3 * pi
  // * 4^(-1) gives r = 3/4.
  mpq_class r = 1;
  int pis = 0;
  for (ExprId f : m->children) {
    if (is_pi(f)) {
      ++pis;
    } else if (auto q = number_value(pool, f)) {
      r *= *q;
    } else if (auto* p = std::get_if<node::Pow>(&pool.node(f))) {
      auto b = number_value(pool, p->base), k = number_value(pool, p->exp);
      if (!b || !k || *k != -1 || sgn(*b) == 0) return std::nullopt;
      r /= *b;
    } else {
      return std::nullopt;
    }
  }
  if (pis != 1) return std::nullopt;
  return r;
}

}  // namespace

ExprId log_of_number(ExprPool& pool, ExprId b) {
  const std::optional<mpq_class> q = number_value(pool, b);
  // Letting 1 through would leave terms empty at the end, since neither part of 1/1 has a factor
  // to record.
  if (!q || sgn(*q) <= 0 || *q == 1) return pool.func("log", {b});
  std::vector<ExprId> terms;
  auto split = [&](mpz_class n, int sign) {
    // p also runs over composites, but their prime factors have been divided out by then, so they
    // find nothing to divide. For 12/5 the terms are 2 log 2, log 3 and -log 5.
    for (unsigned long p = 2; p < 1000 && n > 1; ++p) {
      // All of p's multiplicity at once: 2^(2^20) divided one 2 at a time
      // costs the square of its size.
      long e = 0;
      if (mpz_divisible_ui_p(n.get_mpz_t(), p)) {
        const mpz_class factor(p);
        e = long(mpz_remove(n.get_mpz_t(), n.get_mpz_t(), factor.get_mpz_t()));
      }
      if (e == 0) continue;
      const ExprId log_p = pool.func("log", {pool.integer_i64(long(p))});
      terms.push_back(sign * e == 1 ? log_p : pool.mul({pool.integer_i64(sign * e), log_p}));
    }
    // What is left has no prime factor below 1000 but may be composite; it stays as one log and is
    // not factored further.
    if (n > 1) {
      const ExprId log_n = pool.func("log", {pool.from_rational(mpq_class(n))});
      terms.push_back(sign == 1 ? log_n : pool.mul({pool.integer_i32(-1), log_n}));
    }
  };
  split(q->get_num(), 1);
  split(q->get_den(), -1);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// log(exp(c)^k) = k c for a real constant c and a rational k (exp(c)^k is
// then positive), which the simplifier leaves standing; (n/e)^n brings it.
std::optional<Coef> CoefRing::log_of_real_exp_power(ExprId arg) {
  ExprId base = arg;
  mpq_class k = 1;
  if (auto* p = std::get_if<node::Pow>(&pool_.node(arg))) {
    auto e = number_value(pool_, p->exp);
    if (!e) return std::nullopt;
    base = p->base;
    k = *e;
  }
  auto* f = std::get_if<node::Func>(&pool_.node(base));
  if (!f || pool_.head(base) != Head::exp || f->args.size() != 1) return std::nullopt;
  const ExprId c = f->args[0];
  // An undecided answer is refused like a false one. For complex c the log could differ from k c
  // by a multiple of 2 pi i: exp(3 pi i) is -1, whose log is pi i.
  if (constant_is_real(c, pool_) != true) return std::nullopt;
  return scale(of_expr(c), k);
}

// sin and cos of r pi for r a multiple of 1/12 (whole table: 0, +-1/2,
// +-sqrt(2)/2, +-sqrt(3)/2, +-1), so that cos(pi/2) is the zero it is.
std::optional<Coef> CoefRing::trig_at_pi_multiple(std::string_view name, ExprId arg) {
  const Head head = head_from_name(name);
  if (head != Head::sin && head != Head::cos && head != Head::tan) return std::nullopt;
  const std::optional<mpq_class> r = pi_multiple(pool_, arg);
  if (!r) return std::nullopt;
  // Works in steps of pi/12: r = -1/6 gives t = -2, whose negative remainder is lifted to k = 22,
  // so 330 degrees, which sin_deg folds to a = 30 with sign -1 and returns as -1/2.
  const mpq_class t = *r * 12;
  if (t.get_den() != 1) return std::nullopt;
  mpz_class k = t.get_num() % 24;
  if (k < 0) k += 24;
  const long deg = k.get_si() * 15;  // the angle in degrees, 0 .. 345
  auto sin_deg = [&](long d) -> std::optional<Coef> {
    d = ((d % 360) + 360) % 360;
    const int sign = d >= 180 ? -1 : 1;
    const long a = d % 180 > 90 ? 180 - d % 180 : d % 180;
    switch (a) {
      case 0: return zero();
      case 30: return Coef::rational(mpq_class(sign, 2));
      case 90: return Coef::rational(sign);
      case 45:
      case 60: {
        const ExprId root = pool_.func("sqrt", {pool_.integer_i32(a == 45 ? 2 : 3)});
        return of_expr(pool_.mul({pool_.rational_i32(sign, 2), root}));
      }
      // Odd multiples of pi/12 fold to 15 or 75 degrees and end here, left to the simplifier.
      default: return std::nullopt;
    }
  };
  auto s = sin_deg(deg), c = sin_deg(deg + 90);
  if (!s || !c) return std::nullopt;
  if (head == Head::sin) return s;
  if (head == Head::cos) return c;
  if (is_zero(*c)) return std::nullopt;  // a pole of tan: left symbolic, and caught as a zero divisor
  return mul(*s, inv(*c));
}

Coef CoefRing::func(std::string_view name, const Coef& a) {
  const Head head = head_from_name(name);
  if (a.q && a.q->is_zero()) {
    if (head == Head::exp || head == Head::cos || head == Head::cosh) return one();
    if (head == Head::sin || head == Head::tan || head == Head::sinh || head == Head::tanh || head == Head::atan || head == Head::asin ||
        head == Head::asinh || head == Head::atanh || head == Head::erf || head == Head::Si || head == Head::Shi ||
        head == Head::fresnels || head == Head::fresnelc)
      return zero();
    if (head == Head::erfc) return one();
  }
  if (a.q && a.q->is_one() && head == Head::log) return zero();
  poll();
  const ExprId arg = to_expr(a);
  if (head == Head::log) {
    if (auto l = log_of_real_exp_power(arg)) return *l;
    if (a.q) return from_simplified(simplify(log_of_number(pool_, arg), pool_).value);
  }
  if (!a.q)
    if (auto t = trig_at_pi_multiple(name, arg)) return *t;
  return from_simplified(simplify(pool_.func(name, {arg}), pool_).value);
}

// Rational parts go into exact_ at once; symbolic ones wait in terms_, unsimplified, for finish().
void CoefSum::add(const Coef& a, const Fmpq& w) {
  if (w.is_zero()) return;
  if (a.q) {
    exact_.add_product(*a.q, w);
    return;
  }
  if (w.is_one()) {
    terms_.push_back(a.e);
    return;
  }
  const ExprId k = ring_.to_expr(Coef::rational(w));
  terms_.push_back(ring_.pool().mul({k, a.e}));
}

void CoefSum::add_product(const Coef& a, const Coef& b, const Fmpq& w) {
  if ((a.q && a.q->is_zero()) || (b.q && b.q->is_zero()) || w.is_zero()) return;
  if (a.q && b.q) {
    exact_.add_product(*a.q * *b.q, w);
    return;
  }
  // A rational factor folds into the weight, so 2/3 times b with w = 3 is recorded as b with
  // weight 2.
  if (a.q) return add(b, *a.q * w);
  if (b.q) return add(a, *b.q * w);
  ExprPool& pool = ring_.pool();
  std::vector<ExprId> factors{a.e, b.e};
  if (!w.is_one()) factors.push_back(ring_.to_expr(Coef::rational(w)));
  terms_.push_back(pool.mul(std::move(factors)));
}

// Moves terms_ out, so a CoefSum is finished once, as the last call on it.
Coef CoefSum::finish() { return ring_.combine(std::move(terms_), exact_); }

}  // namespace quorvane
