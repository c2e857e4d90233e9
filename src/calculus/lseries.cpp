#include "calculus/lseries.hpp"

#include <algorithm>
#include <numeric>

#include "budget/budget.hpp"
#include "calculus/at_infinity.hpp"
#include "calculus/expand.hpp"
#include "calculus/rational_series.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/children.hpp"
#include "kernel/head.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/cancel.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/realness.hpp"
#include "simplify/sign_decision.hpp"
#include "simplify/vanishing.hpp"

namespace quorvane {

namespace {

[[noreturn]] void fail(SeriesFail::Kind k, std::string text) { throw SeriesFail{k, std::move(text)}; }

mpq_class q_of(int64_t v) { return mpq_class(mpz_class(static_cast<signed long>(v))); }
Fmpq fq_of(int64_t v) { return Fmpq(static_cast<long>(v)); }

}  // namespace

LSeries SeriesArith::constant(const Coef& k) const {
  LSeries s;
  s.c.assign(width_, r_.zero());
  s.c[0] = k;
  return s;
}

LSeries SeriesArith::variable() const {
  LSeries s;
  s.val = 1;
  s.c.assign(width_, r_.zero());
  s.c[0] = r_.one();
  return s;
}

LSeries SeriesArith::ramified(const LSeries& s, uint32_t k) const {
  if (k == 1) return s;
  LSeries out;
  out.val = s.val * k;
  out.ram = s.ram * k;
  out.c.assign(s.c.size() * k, r_.zero());
  for (size_t i = 0; i < s.c.size(); ++i) out.c[i * k] = s.c[i];
  return out;
}

void SeriesArith::align(LSeries& a, LSeries& b) const {
  if (a.ram == b.ram) return;
  const uint64_t l = std::lcm<uint64_t>(a.ram, b.ram);
  if (l > 4096) fail(SeriesFail::Kind::NotExpandable, "ramification index too large");
  a = ramified(a, static_cast<uint32_t>(l / a.ram));
  b = ramified(b, static_cast<uint32_t>(l / b.ram));
}

LSeries SeriesArith::add(const LSeries& a0, const LSeries& b0) {
  if (a0.ram != b0.ram) {
    LSeries a = a0, b = b0;
    align(a, b);
    return add(a, b);
  }
  const LSeries& a = a0;
  const LSeries& b = b0;
  LSeries out;
  out.ram = a.ram;
  out.val = std::min(a.val, b.val);
  int64_t prec = std::min(a.abs_prec(), b.abs_prec());
  prec = std::min<int64_t>(prec, out.val + static_cast<int64_t>(width_));
  if (prec <= out.val) {
    out.val = prec;
    return out;
  }
  out.c.reserve(static_cast<size_t>(prec - out.val));
  for (int64_t e = out.val; e < prec; ++e) {
    const Coef* x = e >= a.val ? &a.c[static_cast<size_t>(e - a.val)] : nullptr;
    const Coef* y = e >= b.val ? &b.c[static_cast<size_t>(e - b.val)] : nullptr;
    if (x && y && x->q && y->q) {
      out.c.push_back(Coef::rational(*x->q + *y->q));
      continue;
    }
    CoefSum sum(r_);
    if (x) sum.add(*x);
    if (y) sum.add(*y);
    out.c.push_back(sum.finish());
  }
  return out;
}

LSeries SeriesArith::neg(const LSeries& a) { return scale(a, Coef::rational(-1)); }

LSeries SeriesArith::scale(const LSeries& a, const Coef& k) {
  LSeries out = a;
  for (Coef& x : out.c) x = r_.mul(x, k);
  return out;
}

LSeries SeriesArith::mul(const LSeries& a0, const LSeries& b0) {
  if (a0.ram != b0.ram) {
    LSeries a = a0, b = b0;
    align(a, b);
    return mul(a, b);
  }
  const LSeries& a = a0;
  const LSeries& b = b0;
  LSeries out;
  out.ram = a.ram;
  out.val = a.val + b.val;
  const size_t n = std::min({a.c.size(), b.c.size(), width_});
  r_.poll();
  if (auto f = rational_series::mullow(a.c, b.c, n)) {
    out.c = std::move(*f);
    return out;
  }
  out.c.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    r_.poll();
    CoefSum sum(r_);
    for (size_t i = 0; i <= k; ++i) sum.add_product(a.c[i], b.c[k - i]);
    out.c.push_back(sum.finish());
  }
  return out;
}

namespace {

// e with the limit engine's asymptotic tails (at_infinity.hpp) written out
// through the functions they stand for, which have balls:
// T_Ei(u) = Ei(u)·u·e^(−u), T_erfc(u) = erfc(u)·u·√π·e^(u²),
// T_logΓ(u) = log Γ(u) − (u − 1/2)·log u + u − log(2π)/2.
ExprId tails_written_out(ExprId e, ExprPool& pool) {
  SubsMap tails;
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    budget_poll();
    const ExprId n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second) continue;
    const ExprData& d = pool.node(n);
    for (ExprId k : children(d, Children::Operands)) stack.push_back(k);
    const auto* f = std::get_if<node::Func>(&d);
    if (!f || f->args.size() != 1) continue;
    // Read before any node is made: making one may move the pool's storage.
    const std::string name = f->name;
    const ExprId u = f->args[0];
    if (name != kEiTail && name != kErfcTail && name != kLogGammaTail) continue;
    const ExprId minus_one = pool.integer_i32(-1);
    if (name == kEiTail) {
      const ExprId ei = pool.func("Ei", {u});
      const ExprId decay = pool.func("exp", {pool.mul({minus_one, u})});
      tails.insert_or_assign(n, pool.mul({ei, u, decay}));
    } else if (name == kErfcTail) {
      const ExprId erfc = pool.func("erfc", {u});
      const ExprId pi = pi_symbol(pool);
      const ExprId root_pi = pool.pow(pi, pool.rational_i32(1, 2));
      const ExprId growth = pool.func("exp", {pool.mul({u, u})});
      tails.insert_or_assign(n, pool.mul({erfc, u, root_pi, growth}));
    } else {
      const ExprId log_gamma = pool.func("log", {pool.func("gamma", {u})});
      const ExprId shifted = pool.add({u, pool.rational_i32(-1, 2)});
      const ExprId log_u = pool.func("log", {u});
      const ExprId power = pool.mul({minus_one, shifted, log_u});
      const ExprId pi = pi_symbol(pool);
      const ExprId two_pi = pool.mul({pool.integer_i32(2), pi});
      const ExprId log_two_pi = pool.func("log", {two_pi});
      const ExprId constant = pool.mul({pool.rational_i32(-1, 2), log_two_pi});
      tails.insert_or_assign(n, pool.add({log_gamma, power, u, constant}));
    }
  }
  return tails.empty() ? e : subs(e, tails, pool);
}

// Whether a coefficient with parameters that the simplifier left standing is
// shown to be no zero: at some sample point its value is proved non-zero, by
// its ball (c·x with c = √41 − 6.403124237432848686, about 10^-19, is not 0
// though its doubles are) or, where no ball forms, by the one sign decider at
// the exact point. A double proves nothing: K(a)·(e^(a+40)·e^(−a) − e^40) is
// 0 though its doubles are about 20. Parameters are sampled at both signs
// where their domain allows, so 1 − cos²a − sin²a is caught whatever a
// stands for; pi is π, no parameter. No sample is a point where an
// elementary function takes a special value: at x = e, log log x is 0 and a
// coefficient holding it would look like the zero it is not (growth
// variables are positive, and nested logarithms of them have values only
// well above 1).
bool nonzero_at_a_sample(ExprId e0, ExprPool& pool) {
  const ExprId e = tails_written_out(e0, pool);
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(e, pool, symbols);
  symbols.erase(pi_symbol(pool));
  // Tenths of a billionth: 0.6180339887, −1.4142135624, 3.3166247904, 23.140692633.
  static constexpr long kSamples[] = {6180339887L, -14142135624L, 33166247904L, 231406926330L};
  static constexpr long kStep = 3713000000L;
  static constexpr uint32_t kPrecisions[] = {64, 128, 256};
  for (size_t j = 0; j < (symbols.empty() ? 1 : std::size(kSamples)); ++j) {
    SubsMap exact;
    std::vector<std::pair<ExprId, mpq_class>> at;
    long offset = 0;
    for (ExprId sym : symbols) {
      const Domain d = std::get<node::Symbol>(pool.node(sym)).domain;
      mpq_class v(mpz_class(kSamples[j] + offset), mpz_class(10000000000L));
      v.canonicalize();
      offset += kStep;
      if (d == Domain::Positive || d == Domain::NonNegative) v = abs(v);
      if (d == Domain::Integer) {
        const mpq_class t = 3 * v + mpq_class(1, 2);  // round(3v)
        mpz_class n;
        mpz_fdiv_q(n.get_mpz_t(), t.get_num_mpz_t(), t.get_den_mpz_t());
        v = mpq_class(n);
      }
      exact.insert_or_assign(sym, pool.from_rational(v));
      at.emplace_back(sym, v);
    }
    bool balled = false;
    for (uint32_t prec : kPrecisions) {
      budget_poll();
      IntervalEnv env = constant_env(pool, prec);
      for (const auto& [sym, v] : at) env.bind(sym, ArbBall::from_rational(v, prec));
      const std::optional<ArbBall> b = interval_eval(env, e, pool);
      if (!b || !mpfr_number_p(b->mid.get()) || !mpfr_number_p(b->rad.get())) break;
      balled = true;
      if (strict_ball_sign(*b)) return true;
    }
    if (balled) continue;
    budget_poll();
    const ExprId c = subs(e, exact, pool);
    if (!is_number_constant(c, pool)) continue;
    const std::optional<int> sign = decided_sign(c, pool);
    if (sign && *sign != 0) return true;
  }
  return false;
}

// Whether e is a rational function of its symbols with a numerator that is
// not the zero polynomial: then it is no zero, however small its sampled
// values (x^100/(x + 1)^100 near x = 1). Anything else is left undecided.
bool nonzero_rational_function(ExprId e, const ExprPool& pool) {
  const std::vector<ExprId> vars = sorted_free_symbols(pool, e);
  std::vector<ExprId> gens = vars;
  collect_generators(e, vars, pool, gens);
  if (gens.size() != vars.size()) return false;
  const auto r = expr_to_rational_function(e, gens, pool);
  return r && !r->numer.is_zero();
}

// Whether e cannot vanish wherever it has a value, read from its structure:
// a product of such factors, exp of anything, a power of such a base, a
// non-zero number, a symbol declared positive (pi among them) or non-zero. The
// coefficients of growth expansions are mostly of this shape and hold
// functions no ball is formed for (exp(x·log x − log Γ tail)).
bool never_zero(ExprId e, const ExprPool& pool, unsigned depth = 0) {
  if (depth > 64) return false;
  const ExprData& d = pool.node(e);
  if (auto v = number_value(pool, e)) return sgn(*v) != 0;
  if (const auto* s = std::get_if<node::Symbol>(&d)) return s->domain == Domain::Positive || s->domain == Domain::NonZero;
  if (const auto* m = std::get_if<node::Mul>(&d))
    return std::ranges::all_of(m->children, [&](ExprId f) { return never_zero(f, pool, depth + 1); });
  if (const auto* p = std::get_if<node::Pow>(&d)) return never_zero(p->base, pool, depth + 1);
  if (const auto* f = std::get_if<node::Func>(&d)) {
    if (f->args.size() != 1) return false;
    const Head head = head_from_name(f->name);
    if (head == Head::exp) return true;
    if (head == Head::sqrt) return never_zero(f->args[0], pool, depth + 1);
  }
  return false;
}

// Whether a coefficient is 0: true when proved zero (a rational zero, a
// number the decider proves zero, an expression with parameters proved to
// vanish, as log 46656 − 6 log 6), false when proved non-zero (for the
// parameters' generic values), none when neither is shown.
std::optional<bool> coefficient_is_zero(const Coef& c, ExprPool& pool) {
  if (c.q) return c.q->is_zero();
  if (is_number_constant(c.e, pool)) {
    const std::optional<int> sign = decided_sign(c.e, pool);
    if (!sign) return std::nullopt;
    return *sign == 0;
  }
  if (never_zero(c.e, pool) || nonzero_at_a_sample(c.e, pool) || nonzero_rational_function(c.e, pool)) return false;
  if (vanishes_identically(c.e, pool)) return true;
  return std::nullopt;
}

bool proved_zero(CoefRing& r, const Coef& c) { return coefficient_is_zero(c, r.pool()) == true; }

}  // namespace

LSeries SeriesArith::normalized(const LSeries& s) const {
  size_t i = 0;
  for (; i < s.c.size(); ++i) {
    if (r_.is_zero(s.c[i])) continue;
    if (s.c[i].q) break;
    // A coefficient may be an exact zero the simplifier did not see: no
    // division by it is risked. Proved zero, it is skipped; proved nonzero,
    // it leads; otherwise the leading term is undecided.
    const std::optional<bool> zero = coefficient_is_zero(s.c[i], r_.pool());
    if (!zero) throw SeriesFail{SeriesFail::Kind::NotExpandable, std::string(kUndecidedCoefficientText), true};
    if (!*zero) break;
  }
  if (i == s.c.size()) fail(SeriesFail::Kind::Precision, "every known coefficient cancelled");
  LSeries out;
  out.ram = s.ram;
  out.val = s.val + static_cast<int64_t>(i);
  out.c.assign(s.c.begin() + static_cast<std::ptrdiff_t>(i), s.c.end());
  return out;
}

LSeries SeriesArith::inverse(const LSeries& s0) {
  const LSeries s = normalized(s0);
  const size_t n = std::min(s.c.size(), width_);
  LSeries out;
  out.ram = s.ram;
  out.val = -s.val;
  r_.poll();
  if (auto f = rational_series::inverse(s.c, n)) {
    out.c = std::move(*f);
    return out;
  }
  const Coef ia = r_.inv(s.c[0]);
  out.c.reserve(n);
  out.c.push_back(ia);
  for (size_t k = 1; k < n; ++k) {
    r_.poll();
    CoefSum sum(r_);
    for (size_t i = 1; i <= k; ++i) sum.add_product(s.c[i], out.c[k - i]);
    out.c.push_back(r_.mul(r_.neg(sum.finish()), ia));
  }
  return out;
}

LSeries SeriesArith::pow_int(const LSeries& s, int64_t n) {
  if (n == 0) return constant(r_.one());
  if (n < 0) {
    if (n < -kMaxSeriesPower) fail(SeriesFail::Kind::NotExpandable, "exponent too large");
    return pow_int(inverse(s), -n);
  }
  if (n > kMaxSeriesPower) fail(SeriesFail::Kind::NotExpandable, "exponent too large");
  const LSeries base = normalized(s);
  if (base.val != 0 && (base.val > (int64_t(1) << 30) / n || base.val < -(int64_t(1) << 30) / n))
    fail(SeriesFail::Kind::NotExpandable, "exponent too large");
  if (n > 64) {
    // A long power goes through exp(n log(1+U)) of the normalised base: no
    // repeated squaring of truncated series with shrinking precision.
    return pow_rational(base, q_of(n));
  }
  LSeries result = constant(r_.one());
  LSeries b = base;
  int64_t k = n;
  while (true) {
    if (k & 1) result = mul(result, b);
    k >>= 1;
    if (!k) break;
    b = mul(b, b);
  }
  return result;
}

std::vector<Coef> SeriesArith::dense_of(const LSeries& rest) const {
  const int64_t p = std::min<int64_t>(rest.abs_prec(), static_cast<int64_t>(width_));
  std::vector<Coef> u(static_cast<size_t>(std::max<int64_t>(p, 1)), r_.zero());
  for (int64_t e = std::max<int64_t>(rest.val, 1); e < p; ++e) u[static_cast<size_t>(e)] = rest.c[static_cast<size_t>(e - rest.val)];
  return u;
}

std::pair<Coef, LSeries> SeriesArith::split_constant(const LSeries& s) const {
  for (int64_t e = s.val; e < 0 && e < s.abs_prec(); ++e)
    if (!proved_zero(r_, s.c[static_cast<size_t>(e - s.val)]))
      fail(SeriesFail::Kind::NotExpandable, "the argument has a pole: essential singularity");
  if (s.abs_prec() <= 0) fail(SeriesFail::Kind::Precision, "constant term unknown");
  Coef u0 = s.val <= 0 ? s.c[static_cast<size_t>(-s.val)] : r_.zero();
  LSeries rest;
  rest.ram = s.ram;
  rest.val = 1;
  rest.c.reserve(static_cast<size_t>(std::max<int64_t>(s.abs_prec() - 1, 0)));
  for (int64_t e = 1; e < s.abs_prec(); ++e) rest.c.push_back(e >= s.val ? s.c[static_cast<size_t>(e - s.val)] : r_.zero());
  return {std::move(u0), std::move(rest)};
}

namespace {

LSeries dense_series(std::vector<Coef> c, uint32_t ram) {
  LSeries s;
  s.ram = ram;
  s.c = std::move(c);
  return s;
}

}  // namespace

std::vector<Coef> SeriesArith::exp_dense(const std::vector<Coef>& u) {
  r_.poll();
  if (auto f = rational_series::exp(u)) return std::move(*f);
  std::vector<Coef> e{r_.one()};
  for (size_t n = 1; n < u.size(); ++n) {
    r_.poll();
    CoefSum sum(r_);
    for (size_t k = 1; k <= n; ++k) sum.add_product(u[k], e[n - k], Fmpq(long(k), long(n)));
    e.push_back(sum.finish());
  }
  return e;
}

void SeriesArith::sincos_dense(const std::vector<Coef>& u, std::vector<Coef>& s, std::vector<Coef>& c) {
  r_.poll();
  if (auto f = rational_series::sin_cos(u)) {
    s = std::move(f->first);
    c = std::move(f->second);
    return;
  }
  s.assign(1, r_.zero());
  c.assign(1, r_.one());
  for (size_t n = 1; n < u.size(); ++n) {
    r_.poll();
    CoefSum ss(r_), cs(r_);
    for (size_t k = 1; k <= n; ++k) {
      ss.add_product(u[k], c[n - k], Fmpq(long(k), long(n)));
      cs.add_product(u[k], s[n - k], Fmpq(-long(k), long(n)));
    }
    s.push_back(ss.finish());
    c.push_back(cs.finish());
  }
}

std::vector<Coef> SeriesArith::log1p_dense(const std::vector<Coef>& u) {
  r_.poll();
  if (auto f = rational_series::log1p(u)) return std::move(*f);
  std::vector<Coef> l{r_.zero()};
  for (size_t n = 1; n < u.size(); ++n) {
    r_.poll();
    CoefSum sum(r_);
    sum.add(u[n]);
    for (size_t k = 1; k < n; ++k) sum.add_product(l[k], u[n - k], Fmpq(-long(k), long(n)));
    l.push_back(sum.finish());
  }
  return l;
}

std::vector<Coef> SeriesArith::pow1p_dense(const std::vector<Coef>& u, const Coef& p) {
  r_.poll();
  if (p.q)
    if (auto f = rational_series::pow1p(u, *p.q)) return std::move(*f);
  std::vector<Coef> y{r_.one()};
  for (size_t n = 1; n < u.size(); ++n) {
    r_.poll();
    CoefSum sum(r_);
    for (size_t k = 1; k <= n; ++k) {
      if (r_.is_zero(u[k])) continue;
      // n y_n = sum ((p + 1) k - n) u_k y_{n-k}
      if (p.q) {
        sum.add_product(u[k], y[n - k], ((*p.q + 1) * fq_of(int64_t(k)) - fq_of(int64_t(n))) / fq_of(int64_t(n)));
      } else {
        const Coef t = r_.mul(u[k], y[n - k]);
        sum.add_product(p, t, Fmpq(long(k), long(n)));
        sum.add(t, Fmpq(static_cast<long>(k) - static_cast<long>(n), static_cast<long>(n)));
      }
    }
    y.push_back(sum.finish());
  }
  return y;
}

void SeriesArith::require_real(const Coef& leading, const char* what) const {
  if (!real_only_) return;
  const std::optional<int> s = coef_sign(r_.pool(), leading);
  if (s && *s < 0) fail(SeriesFail::Kind::NotExpandable, std::string("not real: ") + what + " of a negative quantity");
  // A number whose sign is undecided is not assumed real (a parameter's is:
  // the answer then holds where it is).
  if (!s && !leading.q && is_number_constant(leading.e, r_.pool()))
    fail(SeriesFail::Kind::NotExpandable, std::string("sign undecided: ") + what + " of a number of unknown sign");
}

namespace {

mpz_class floor_q(const mpq_class& v) {
  mpz_class r;
  mpz_fdiv_q(r.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
  return r;
}

mpz_class ceil_q(const mpq_class& v) {
  mpz_class r;
  mpz_cdiv_q(r.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
  return r;
}

// The whole turns taken off an argument of x·π to bring it into (−π, π].
mpz_class turns(const mpq_class& x) { return ceil_q(mpq_class((x - 1) / 2)); }

bool odd_integer(const mpq_class& x) { return x.get_den() == 1 && mpz_odd_p(x.get_num_mpz_t()); }

}  // namespace

void SeriesArith::require_real_terms(const LSeries& s, bool left, const std::string& what) const {
  for (size_t i = 1; i < s.c.size(); ++i) {
    if (r_.is_zero(s.c[i])) continue;
    const int64_t e = s.val + static_cast<int64_t>(i);
    if (left && e % static_cast<int64_t>(s.ram) != 0)
      fail(SeriesFail::Kind::NotExpandable, what + " of an argument that is not real on the left of the point");
    if (!s.c[i].q && !is_real_valued(r_.pool(), s.c[i].e))
      fail(SeriesFail::Kind::NotExpandable, what + " of an argument that may cross its branch cut");
  }
}

// With s = c·h^e·(1 + u), arg s = arg c + e·arg h + arg(1 + u), and the
// principal value takes whole turns N off it to land in (−π, π]. The factors'
// principal values take none, so the split holds where p·N is an integer
// (N = 0 for the logarithm). arg c is 0 or π (the sign of c decides it; a
// leading term whose sign is undecided is refused where arg h plays a part),
// arg h is 0 above the point, π on its left and anything in (−π, π] in a
// disc. Where c·h^e lies on the cut itself, 1 + u must not take it across:
// u is then real there.
void SeriesArith::require_principal(const LSeries& s, const mpq_class* p, const char* what) const {
  const std::string name(what);
  auto fits = [&](const mpz_class& n) { return p ? mpq_class(*p * mpq_class(n)).get_den() == 1 : n == 0; };
  const Approach ap = approach();
  const std::optional<int> sign = coef_sign(r_.pool(), s.c[0]);
  if (ap == Approach::Above) {
    if (sign && *sign < 0) require_real_terms(s, false, name);
    return;
  }
  mpq_class e(mpz_class(static_cast<signed long>(s.val)), mpz_class(static_cast<unsigned long>(s.ram)));
  e.canonicalize();
  const bool positive = sign && *sign > 0;
  if (sgn(e) == 0) {
    if (positive) return;
    if (ap == Approach::Line) return require_real_terms(s, true, name);
    for (size_t i = 1; i < s.c.size(); ++i)
      if (!r_.is_zero(s.c[i])) fail(SeriesFail::Kind::NotExpandable, name + " of an argument that circles a point of its branch cut");
    return;
  }
  if (!sign || *sign == 0) fail(SeriesFail::Kind::NotExpandable, name + " at a zero of its argument whose sign is undecided");
  const mpq_class phi(*sign > 0 ? 0 : 1);
  if (ap == Approach::Line) {
    const mpq_class left = phi + e;
    if (!fits(turns(left))) fail(SeriesFail::Kind::NotExpandable, name + " takes another branch on the left of the point");
    if (odd_integer(left) || *sign < 0) require_real_terms(s, odd_integer(left), name);
    return;
  }
  const mpq_class low = phi - abs(e), high = phi + abs(e);
  // e > 0: arg c + e·arg h runs over (low, high]; e < 0: over [low, high).
  const mpz_class first = sgn(e) > 0 ? mpz_class(floor_q(mpq_class((low - 1) / 2)) + 1) : turns(low);
  const mpz_class last = sgn(e) > 0 ? turns(high) : ceil_q(mpq_class((high - 1) / 2));
  if (first != last || !fits(first)) fail(SeriesFail::Kind::NotExpandable, name + " takes another branch around the point");
  if (odd_integer(low) || odd_integer(high)) require_real_terms(s, true, name);
}

LSeries SeriesArith::pow_rational(const LSeries& s0, const mpq_class& p) {
  if (p.get_den() == 1 && mpz_fits_slong_p(p.get_num_mpz_t()) && abs(p) <= 64) return pow_int(s0, p.get_num().get_si());
  const LSeries s = normalized(s0);
  if (p.get_den() != 1) {
    require_real(s.c[0], "a fractional power");
    require_principal(s, &p, "a fractional power");
  }
  return power_of_parts(s, p);
}

LSeries SeriesArith::real_cube_root(const LSeries& s0) {
  const LSeries n = normalized(s0);
  const Approach ap = approach();
  if (ap == Approach::Plane) fail(SeriesFail::Kind::NotExpandable, "the real cube root has no value off the real line");
  const std::optional<int> sign = coef_sign(r_.pool(), n.c[0]);
  if (!sign || *sign == 0) fail(SeriesFail::Kind::NotExpandable, "sign of the argument of cbrt undecided");
  // On the left cbrt(h^k) = sign(h)^k·|h|^(k/3), which is the principal h^(k/3)
  // only for k a multiple of 3; h^(k/ram) is not even real for other k.
  if (ap == Approach::Line) {
    if (n.val % static_cast<int64_t>(n.ram) != 0 || (n.val / static_cast<int64_t>(n.ram)) % 3 != 0)
      fail(SeriesFail::Kind::NotExpandable, "cbrt at a zero of its argument of an order that is no multiple of 3");
    require_real_terms(n, true, "cbrt");
  }
  // −(−u)^(1/3) where u is negative: the principal power of a negative
  // leading term would be complex.
  if (*sign < 0) return neg(power_of_parts(neg(n), mpq_class(1, 3)));
  return power_of_parts(n, mpq_class(1, 3));
}

LSeries SeriesArith::power_of_parts(const LSeries& s0, const mpq_class& p) {
  LSeries s = s0;
  const mpq_class vp = q_of(s.val) * p;
  if (vp.get_den() != 1) {
    if (!mpz_fits_ulong_p(vp.get_den_mpz_t()) || vp.get_den() > 64)
      fail(SeriesFail::Kind::NotExpandable, "ramification index too large");
    s = ramified(s, static_cast<uint32_t>(vp.get_den().get_ui()));
  }
  const mpq_class nv = q_of(s.val) * p;
  if (!mpz_fits_slong_p(nv.get_num_mpz_t()) || abs(nv) > mpq_class(int64_t(1) << 30))
    fail(SeriesFail::Kind::NotExpandable, "exponent too large");
  const Coef lc = s.c[0];
  const Coef ilc = r_.inv(lc);
  std::vector<Coef> u(std::min(s.c.size(), width_), r_.zero());
  for (size_t i = 1; i < u.size(); ++i) u[i] = r_.mul(s.c[i], ilc);
  std::vector<Coef> y = pow1p_dense(u, Coef::rational(p));
  const Coef k = r_.pow(lc, p);
  for (Coef& x : y) x = r_.mul(x, k);
  LSeries out = dense_series(std::move(y), s.ram);
  out.val = nv.get_num().get_si();
  return out;
}

LSeries SeriesArith::pow_symbolic(const LSeries& s0, ExprId p) {
  const LSeries s = normalized(s0);
  if (s.val != 0) fail(SeriesFail::Kind::NotExpandable, "power with a symbolic exponent at a zero or a pole");
  require_real(s.c[0], "a symbolic power");
  require_principal(s, nullptr, "a symbolic power");
  const Coef lc = s.c[0];
  const Coef ilc = r_.inv(lc);
  std::vector<Coef> u(std::min(s.c.size(), width_), r_.zero());
  for (size_t i = 1; i < u.size(); ++i) u[i] = r_.mul(s.c[i], ilc);
  std::vector<Coef> y = pow1p_dense(u, r_.of_expr(p));
  const Coef k = r_.pow_expr(lc, p);
  for (Coef& x : y) x = r_.mul(x, k);
  return dense_series(std::move(y), s.ram);
}

LSeries SeriesArith::exp(const LSeries& s) {
  auto [u0, rest] = split_constant(s);
  std::vector<Coef> e = exp_dense(dense_of(rest));
  const Coef k = r_.func("exp", u0);
  for (Coef& x : e) x = r_.mul(x, k);
  return dense_series(std::move(e), s.ram);
}

LSeries SeriesArith::log(const LSeries& s0, std::optional<ExprId> log_h) {
  const LSeries s = normalized(s0);
  require_real(s.c[0], "the logarithm");
  require_principal(s, nullptr, "the logarithm");
  const Coef lc = s.c[0];
  const Coef ilc = r_.inv(lc);
  std::vector<Coef> u(std::min(s.c.size(), width_), r_.zero());
  for (size_t i = 1; i < u.size(); ++i) u[i] = r_.mul(s.c[i], ilc);
  std::vector<Coef> l = log1p_dense(u);
  CoefSum k(r_);
  k.add(r_.func("log", lc));
  if (s.val != 0) {
    if (!log_h) fail(SeriesFail::Kind::NotExpandable, "logarithmic term");
    k.add(r_.of_expr(*log_h), Fmpq(long(s.val), long(s.ram)));
  }
  l[0] = k.finish();
  return dense_series(std::move(l), s.ram);
}

LSeries SeriesArith::sin(const LSeries& s) {
  auto [u0, rest] = split_constant(s);
  std::vector<Coef> sn, cs;
  sincos_dense(dense_of(rest), sn, cs);
  if (r_.is_zero(u0)) return dense_series(std::move(sn), s.ram);
  const Coef a = r_.func("sin", u0), b = r_.func("cos", u0);
  std::vector<Coef> out;
  for (size_t i = 0; i < sn.size(); ++i) {
    CoefSum sum(r_);
    sum.add_product(a, cs[i]);
    sum.add_product(b, sn[i]);
    out.push_back(sum.finish());
  }
  return dense_series(std::move(out), s.ram);
}

LSeries SeriesArith::cos(const LSeries& s) {
  auto [u0, rest] = split_constant(s);
  std::vector<Coef> sn, cs;
  sincos_dense(dense_of(rest), sn, cs);
  if (r_.is_zero(u0)) return dense_series(std::move(cs), s.ram);
  const Coef a = r_.func("sin", u0), b = r_.func("cos", u0);
  std::vector<Coef> out;
  for (size_t i = 0; i < sn.size(); ++i) {
    CoefSum sum(r_);
    sum.add_product(b, cs[i]);
    sum.add_product(a, sn[i], -1);
    out.push_back(sum.finish());
  }
  return dense_series(std::move(out), s.ram);
}

LSeries SeriesArith::tan(const LSeries& s) {
  {
    auto [u0, rest] = split_constant(s);
    if (r_.is_zero(u0)) {
      r_.poll();
      if (auto f = rational_series::tan(dense_of(rest))) return dense_series(std::move(*f), s.ram);
    }
  }
  return mul(sin(s), inverse(cos(s)));
}

LSeries SeriesArith::derivative_t(const LSeries& s) {
  LSeries out;
  out.ram = s.ram;
  out.val = s.val - 1;
  for (size_t i = 0; i < s.c.size(); ++i) out.c.push_back(r_.scale(s.c[i], fq_of(s.val + static_cast<int64_t>(i))));
  return out;
}

LSeries SeriesArith::integral_t(const LSeries& s) {
  LSeries out;
  out.ram = s.ram;
  out.val = s.val + 1;
  for (size_t i = 0; i < s.c.size(); ++i) {
    const int64_t e = s.val + static_cast<int64_t>(i);
    if (e == -1) {
      if (!r_.is_zero(s.c[i])) fail(SeriesFail::Kind::NotExpandable, "logarithmic term");
      out.c.push_back(r_.zero());
      continue;
    }
    out.c.push_back(r_.scale(s.c[i], Fmpq(1, long(e + 1))));
  }
  return out;
}

LSeries SeriesArith::compose_taylor(const std::vector<Coef>& taylor, const LSeries& rest) {
  const std::vector<Coef> u = dense_of(rest);
  r_.poll();
  if (auto f = rational_series::compose(taylor, u)) return dense_series(std::move(*f), rest.ram);
  const size_t p = u.size();
  std::vector<Coef> acc(p, r_.zero()), pw(p, r_.zero());
  pw[0] = r_.one();
  acc[0] = taylor.empty() ? r_.zero() : taylor[0];
  for (size_t k = 1; k < p && k < taylor.size(); ++k) {
    std::vector<Coef> next(p, r_.zero());
    for (size_t n = k; n < p; ++n) {
      r_.poll();
      CoefSum sum(r_);
      for (size_t i = 1; i <= n; ++i) sum.add_product(u[i], pw[n - i]);
      next[n] = sum.finish();
    }
    pw = std::move(next);
    for (size_t n = k; n < p; ++n) acc[n] = r_.add(acc[n], r_.mul(taylor[k], pw[n]));
  }
  // Fewer Taylor coefficients than powers of U: the first one missing, times
  // U^K, is of order t^(K·v) at the least, and nothing from there on is known.
  const size_t v = static_cast<size_t>(std::max<int64_t>(rest.val, 1));
  if (taylor.size() < p && taylor.size() * v < acc.size()) acc.resize(taylor.size() * v);
  return dense_series(std::move(acc), rest.ram);
}

}  // namespace quorvane
