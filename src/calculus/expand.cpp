#include "calculus/expand.hpp"
#include "poly/size_limits.hpp"

#include <numeric>

#include <fmt/format.h>

#include "calculus/at_infinity.hpp"
#include "calculus/branch_cut.hpp"
#include "calculus/gamma_series.hpp"
#include "calculus/special_taylor.hpp"
#include "derivative/diff.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "primitive/registry.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"
#include "validated/taylor/bernoulli.hpp"
#include "kernel/pi.hpp"

namespace quorvane {

namespace {

[[noreturn]] void fail(SeriesFail::Kind k, std::string text) { throw SeriesFail{k, std::move(text)}; }

// Deeper expressions are refused rather than recursed into.
constexpr unsigned kMaxDepth = 2048;

// Why the series of name(·) at `at` stops after `known` terms. A function of
// the module's own without a derivative rule (trigamma) is no unknown
// function: say which derivative is missing and how far the series goes.
std::string missing_derivative_text(const DiffError& e, const std::string& name, ExprId at, size_t known,
                                    const ExprPool& pool) {
  const auto* u = std::get_if<DiffError::UnknownFunction>(&e.kind);
  if (!u || !builtin_registry().is_registered(u->name)) return e.message();
  const std::string series = fmt::format("the series of {} at {}", name, message_text(pool, at));
  if (known < 2) return fmt::format("{} needs the derivative of {}, which is not available", series, u->name);
  return fmt::format("{} is known to {} terms only: the derivative of {}, which the next term needs, is not available",
                     series, known, u->name);
}

std::string singular_text(const std::string& name, ExprId at, const ExprPool& pool) {
  return name + " is singular at " + message_text(pool, at) + ", or its value there was not shown finite";
}

}  // namespace

SeriesExpander::SeriesExpander(SeriesArith& arith, ExprId h, std::optional<ExprId> log_h)
    : a_(arith), h_(h), log_h_(log_h), degrees_(arith.ring().pool(), {h}, true) {
  const auto* symbol = std::get_if<node::Symbol>(&arith.ring().pool().node(h));
  if (symbol && symbol->domain == Domain::Positive) a_.set_approach(Approach::Above);
  if (symbol && symbol->domain == Domain::Complex) a_.set_approach(Approach::Plane);
}

// One memo for every question: a walk below a node asked about before (or
// below one of its parts) stops there.
bool SeriesExpander::depends(ExprId e) { return !is_free_of_rec(e, h_, a_.ring().pool(), free_of_h_); }

LSeries SeriesExpander::expand(ExprId e) {
  auto it = memo_.find(e);
  if (it != memo_.end()) return it->second;
  // A polynomial part of degree past the power cap is refused as that power
  // is, read from the shared structure: nested squarings of 2 + h are a few
  // dozen nodes whose coefficients would double in size at every level. Every
  // node entered is asked (a denominator, a function's argument), the bounds
  // kept between questions, so the graph is read once in all.
  const ExpansionBound& size = degrees_.of(e);
  if (size.degrees[0] > double(kMaxSeriesPower)) fail(SeriesFail::Kind::NotExpandable, "exponent too large");
  // Each coefficient of a truncated series is as large as the expansion's:
  // x·(x + 1) iterated sixty times has coefficients of 2^60 bits at x = 1.
  if (size.bits > double(kMaxPowerBits)) fail(SeriesFail::Kind::NotExpandable, "coefficients too large");
  if (++depth_ > kMaxDepth) {
    --depth_;
    fail(SeriesFail::Kind::NotExpandable, "expression too deep");
  }
  // A guard rather than catch and rethrow: a refusal deep down would otherwise
  // be thrown again at every level on its way up, and refusals are frequent
  // (a limit tries expansions that decline).
  struct Leave {
    unsigned& depth;
    ~Leave() { --depth; }
  };
  LSeries s;
  {
    Leave leave{depth_};
    s = expand_node(e);
  }
  memo_.emplace(e, s);
  return s;
}

LSeries SeriesExpander::expand_node(ExprId e) {
  CoefRing& r = a_.ring();
  ExprPool& pool = r.pool();
  r.poll();
  if (e == h_) return a_.variable();
  if (!depends(e)) return a_.constant(r.of_expr(e));
  const ExprData d = pool.get(e);
  if (auto* s = std::get_if<node::Add>(&d)) {
    LSeries acc = expand(s->children[0]);
    for (size_t i = 1; i < s->children.size(); ++i) acc = a_.add(acc, expand(s->children[i]));
    return acc;
  }
  if (auto* m = std::get_if<node::Mul>(&d)) {
    // Constant factors are collected first; the dependent ones multiply as series.
    // A run of equal factors is one power (a sorted product keeps them together).
    std::vector<ExprId> consts;
    std::optional<LSeries> acc;
    const auto& factors = m->children;
    for (size_t i = 0; i < factors.size();) {
      size_t j = i + 1;
      while (j < factors.size() && factors[j] == factors[i]) ++j;
      const ExprId f = factors[i];
      const int64_t run = int64_t(j - i);
      i = j;
      if (!depends(f)) {
        consts.insert(consts.end(), size_t(run), f);
        continue;
      }
      LSeries fs = run == 1 ? expand(f) : a_.pow_int(expand(f), run);
      acc = acc ? a_.mul(*acc, fs) : fs;
    }
    if (!consts.empty()) {
      const Coef k = r.of_expr(consts.size() == 1 ? consts[0] : pool.mul(consts));
      acc = a_.scale(*acc, k);
    }
    return *acc;
  }
  if (auto* p = std::get_if<node::Pow>(&d)) return expand_pow(p->base, p->exp);
  if (auto* f = std::get_if<node::Func>(&d)) return expand_func(f->name, f->args, e);
  fail(SeriesFail::Kind::NotExpandable, "no series rule for a node of kind " + std::string(node_kind_name(kind_of(d))));
}

LSeries SeriesExpander::expand_pow(ExprId base, ExprId exp) {
  CoefRing& r = a_.ring();
  ExprPool& pool = r.pool();
  if (depends(exp)) {
    // b^e = exp(e log b)
    const ExprId lb = pool.func("log", {base});
    const ExprId arg = pool.mul({exp, lb});
    return a_.exp(expand(arg));
  }
  const LSeries b = expand(base);
  if (auto q = number_value(pool, exp)) {
    if (q->get_den() == 1 && mpz_fits_slong_p(q->get_num_mpz_t())) return a_.pow_int(b, q->get_num().get_si());
    if (auto beside = beside_cut(Head::pow, b, exp)) return *beside;
    return a_.pow_rational(b, *q);
  }
  const Coef k = r.of_expr(exp);
  if (k.q) return a_.pow_rational(b, k.q->mpq());
  return a_.pow_symbolic(b, k.e);
}

LSeries SeriesExpander::expand_func(const std::string& name, const std::vector<ExprId>& args, ExprId whole) {
  const Head head = head_from_name(name);
  CoefRing& r = a_.ring();
  ExprPool& pool = r.pool();
  if (args.size() != 1) fail(SeriesFail::Kind::NotExpandable, "no series rule for " + name);
  const ExprId x = args[0];
  if (head == Head::log || head == Head::ln) {
    if (x == h_) {
      if (!log_h_) fail(SeriesFail::Kind::NotExpandable, "logarithmic term");
      return a_.constant(r.of_expr(*log_h_));
    }
    const LSeries u = expand(x);
    if (auto beside = beside_cut(Head::log, u, ExprId{})) return *beside;
    return a_.log(u, log_h_);
  }
  const LSeries u = expand(x);
  if (head == Head::exp) return a_.exp(u);
  if (head == Head::sin) return a_.sin(u);
  if (head == Head::cos) return a_.cos(u);
  if (head == Head::tan) return a_.tan(u);
  if (head == Head::cot) return a_.mul(a_.cos(u), a_.inverse(a_.sin(u)));
  if (head == Head::sec) return a_.inverse(a_.cos(u));
  if (head == Head::csc) return a_.inverse(a_.sin(u));
  if (head == Head::sqrt) {
    if (auto beside = beside_cut(Head::sqrt, u, ExprId{})) return *beside;
    return a_.pow_rational(u, mpq_class(1, 2));
  }
  if (head == Head::cbrt) return a_.real_cube_root(u);
  if (head == Head::sinh || head == Head::cosh || head == Head::tanh) {
    const LSeries ep = a_.exp(u), em = a_.exp(a_.neg(u));
    const LSeries diff = a_.add(ep, a_.neg(em)), sum = a_.add(ep, em);
    if (head == Head::tanh) return a_.mul(diff, a_.inverse(sum));
    return a_.scale(head == Head::sinh ? diff : sum, Coef::rational(mpq_class(1, 2)));
  }
  if (head == Head::abs) {
    const LSeries n = a_.normalized(u);
    // |c h^e (1 + u)| = |c| h^e (1 + u) needs h^e >= 0 and u real wherever h
    // ranges; |z| is nowhere analytic in a complex z.
    if (a_.approach() == Approach::Plane) fail(SeriesFail::Kind::NotExpandable, "abs of a complex variable");
    const bool line = a_.approach() == Approach::Line;
    if (line && n.val != 0 && (n.val % n.ram != 0 || (n.val / n.ram) % 2 != 0))
      fail(SeriesFail::Kind::NotExpandable, "abs at a sign change of its argument");
    const std::optional<int> s = coef_sign(pool, n.c[0]);
    if (!s || *s == 0) fail(SeriesFail::Kind::NotExpandable, "sign of the argument of abs undecided");
    a_.require_real_terms(n, line, "abs");
    return *s < 0 ? a_.neg(n) : n;
  }
  if (head == Head::atan || head == Head::asin || head == Head::acos || head == Head::asinh || head == Head::atanh || head == Head::acosh) {
    const LSeries n = a_.normalized(u);
    if (n.val < 0) {
      if (head != Head::atan) fail(SeriesFail::Kind::NotExpandable, name + " of an argument with a pole");
      // atan(u) = sign(u) pi/2 - atan(1/u), with the sign of u the same
      // wherever h ranges: an even pole on the line, any pole from above.
      if (a_.approach() == Approach::Plane ||
          (a_.approach() == Approach::Line && (n.val % n.ram != 0 || (n.val / n.ram) % 2 != 0)))
        fail(SeriesFail::Kind::NotExpandable, "atan at a pole where its argument changes sign");
      const std::optional<int> s = coef_sign(pool, n.c[0]);
      if (!s || *s == 0) fail(SeriesFail::Kind::NotExpandable, "sign of the argument of atan undecided");
      const LSeries inner = expand_func("atan", {pool.pow(x, pool.integer_i32(-1))}, whole);
      const Coef c = r.of_expr(pool.mul({pool.rational_i32(*s, 2), pi_symbol(pool)}));
      return a_.add(a_.constant(c), a_.neg(inner));
    }
    // F(u) = F(u0) + integral of F'(u) du/dt dt
    auto [u0, rest] = a_.split_constant(n);
    // atanh at ±1, its logarithmic branch points: (log(1 + u) − log(1 − u))/2,
    // whose logarithms of a vanishing argument the log rule expands in log h.
    if (head == Head::atanh && u0.q && abs(*u0.q) == 1) {
      const LSeries one = a_.constant(r.one());
      const LSeries lp = a_.log(a_.add(one, n), log_h_), lm = a_.log(a_.add(one, a_.neg(n)), log_h_);
      return a_.scale(a_.add(lp, a_.neg(lm)), Coef::rational(mpq_class(1, 2)));
    }
    // asin and acos at ±1, acosh at 1: the ends of their real domains, where
    // the value is F(u0) and the root in F′ is real on the inside only.
    const bool at_end = u0.q && ((head == Head::asin || head == Head::acos) ? abs(*u0.q) == 1
                                                                           : head == Head::acosh && *u0.q == 1);
    if (at_end) enter_from_inside(name, rest, head == Head::acosh ? 1 : -u0.q->sign());
    const LSeries sq = a_.mul(n, n);
    LSeries deriv_factor;
    const LSeries one = a_.constant(r.one());
    // 1/sqrt(w), on the side of sqrt's cut that w comes from.
    auto inv_root = [&](const LSeries& w) {
      const mpq_class q(-1, 2);
      if (auto beside = beside_cut(Head::pow, w, pool.from_rational(q))) return *beside;
      return a_.pow_rational(w, q);
    };
    if (head == Head::atan) deriv_factor = a_.inverse(a_.add(one, sq));
    else if (head == Head::atanh) deriv_factor = a_.inverse(a_.add(one, a_.neg(sq)));
    else if (head == Head::asinh) deriv_factor = inv_root(a_.add(one, sq));
    else if (head == Head::acosh) deriv_factor = inv_root(a_.add(sq, a_.neg(one)));
    else deriv_factor = inv_root(a_.add(one, a_.neg(sq)));
    if (head == Head::acos) deriv_factor = a_.neg(deriv_factor);
    // Both in one variable t before d/dt: at a branch point the root makes
    // deriv_factor a series in a root of h, which u itself need not be.
    const uint64_t ram = std::lcm<uint64_t>(n.ram, deriv_factor.ram);
    if (ram > 4096) fail(SeriesFail::Kind::NotExpandable, "ramification index too large");
    const LSeries nt = a_.ramified(n, static_cast<uint32_t>(ram / n.ram));
    const LSeries ft = a_.ramified(deriv_factor, static_cast<uint32_t>(ram / deriv_factor.ram));
    const LSeries integral = a_.integral_t(a_.mul(a_.derivative_t(nt), ft));
    // On a branch cut the constant is the value on the side the argument
    // comes from; the derivative factor's roots take their side themselves.
    if (at_end) {
      // asin(±1) = ±π/2, acos(1) = acosh(1) = 0, acos(−1) = π.
      const int s = u0.q->sign();
      const mpq_class k = head == Head::asin ? mpq_class(s, 2) : head == Head::acos && s < 0 ? mpq_class(1) : mpq_class(0);
      const Coef c0 = sgn(k) == 0 ? r.zero() : r.scale(r.of_expr(pi_symbol(pool)), k);
      return a_.add(a_.constant(c0), integral);
    }
    const std::optional<int> side = cut_side(head, u0, rest);
    const Coef c0 = side ? r.of_expr(value_beside_cut(head, r.to_expr(u0), *side, pool)) : r.func(name, u0);
    return a_.add(a_.constant(c0), integral);
  }
  if (head == Head::gamma || head == Head::digamma || head == Head::trigamma) return gamma_family(name, u, 0);
  if (head == Head::lambert_w) {
    // W(z) = sum (-n)^(n-1) / n! z^n at 0, where the derivative rule W/(z (1 + W)) is 0/0.
    auto [u0, rest] = a_.split_constant(u);
    if (r.is_zero(u0)) {
      const size_t terms = std::min<size_t>(a_.width(), static_cast<size_t>(std::max<int64_t>(rest.abs_prec(), 1)));
      std::vector<Coef> taylor{r.zero()};
      mpz_class fact = 1;
      for (size_t n = 1; n < terms; ++n) {
        fact *= static_cast<unsigned long>(n);
        mpz_class power;
        mpz_pow_ui(power.get_mpz_t(), mpz_class(static_cast<unsigned long>(n)).get_mpz_t(), static_cast<unsigned long>(n - 1));
        mpq_class c(n % 2 == 0 ? mpz_class(-power) : power, fact);
        c.canonicalize();
        taylor.push_back(Coef::rational(std::move(c)));
      }
      return a_.compose_taylor(taylor, rest);
    }
  }
  if (name == kLogGammaTail) return log_gamma_tail(u);
  if (name == kErfcTail || name == kEiTail) return exponential_tail(name, u);
  if (head == Head::Ei || head == Head::Ci || head == Head::Chi) {
    auto [u0, rest] = a_.split_constant(u);
    if (r.is_zero(u0)) return log_singular(name, u);
  }
  if (head == Head::li) {
    // li(u) = Ei(log u), singular where log u vanishes.
    auto [u0, rest] = a_.split_constant(u);
    if (u0.q && *u0.q == 1) return log_singular("Ei", a_.log(u, log_h_));
  }
  return generic_function(name, u);
}

// Whether the term k of `rest`, the first to move the argument off a line,
// moves it to both sides of it as h ranges: any term in a disc, an odd or
// fractional power of h on the real line, none from above.
bool SeriesExpander::crosses(const LSeries& rest, size_t k) const {
  const int64_t e = rest.val + static_cast<int64_t>(k);
  const int64_t ram = static_cast<int64_t>(rest.ram);
  switch (a_.approach()) {
    case Approach::Above: return false;
    case Approach::Line: return e % ram != 0 || (e / ram) % 2 != 0;
    case Approach::Plane: return true;
  }
  return true;
}

// Fails unless u0 + rest stays on the side `inward` (+1: above u0, −1: below)
// of an end of `name`'s real domain: the first coefficient of `rest` that is
// not zero decides, and where h takes both signs its power must be even.
void SeriesExpander::enter_from_inside(const std::string& name, const LSeries& rest, int inward) {
  CoefRing& r = a_.ring();
  for (size_t k = 0; k < rest.c.size(); ++k) {
    if (r.is_zero(rest.c[k])) continue;
    const std::optional<int> s = coef_sign(r.pool(), rest.c[k]);
    if (!s) fail(SeriesFail::Kind::NotExpandable, "side of the branch point of " + name + " undecided");
    if (*s == 0) continue;  // a zero the simplifier left standing
    if (crosses(rest, k)) fail(SeriesFail::Kind::NotExpandable, "the argument of " + name + " crosses its branch point");
    if (*s != inward) {
      if (a_.real_only()) fail(SeriesFail::Kind::NotExpandable, "not real: " + name + " beyond its real domain");
      fail(SeriesFail::Kind::NotExpandable, "the argument of " + name + " leaves its real domain");
    }
    return;
  }
}

// The side of `name`'s branch cut that u0 + rest approaches u0 from, when u0
// lies on the cut: the first coefficient of `rest` that leaves the cut's line
// decides. None when u0 is off every cut, or (log and powers, whose principal
// values on the cut are those of a path along it) when the path stays on the
// cut. Paths that cross the cut (an odd power of h deciding while h takes
// both signs), that stay on an inverse function's cut, or whose side cannot
// be told are refused.
std::optional<int> SeriesExpander::cut_side(Head head, const Coef& u0, const LSeries& rest) {
  CoefRing& r = a_.ring();
  ExprPool& pool = r.pool();
  if (u0.q && u0.q->is_zero()) return std::nullopt;
  const CutPlace place = cut_place(head, r.to_expr(u0), pool);
  if (place == CutPlace::Off) return std::nullopt;
  const std::string fname(head_name(head));
  if (place == CutPlace::Undecided) fail(SeriesFail::Kind::NotExpandable, "argument of " + fname + " too near a branch cut");
  for (size_t k = 0; k < rest.c.size(); ++k) {
    if (r.is_zero(rest.c[k])) continue;
    // Off the line every term turns the argument off the cut, one way or
    // the other; on its left a fractional power of h does.
    const int64_t e = rest.val + static_cast<int64_t>(k);
    if (a_.approach() == Approach::Plane || (a_.approach() == Approach::Line && e % int64_t(rest.ram) != 0))
      fail(SeriesFail::Kind::NotExpandable, "the argument of " + fname + " crosses its branch cut");
    const std::optional<int> s = departure_side(place, r.to_expr(rest.c[k]), pool);
    if (!s) fail(SeriesFail::Kind::NotExpandable, "side of the branch cut of " + fname + " undecided");
    if (*s == 0) continue;
    if (crosses(rest, k)) fail(SeriesFail::Kind::NotExpandable, "the argument of " + fname + " crosses its branch cut");
    return *s;
  }
  if (head == Head::log || head == Head::sqrt || head == Head::pow) return std::nullopt;
  if (a_.real_only() && place == CutPlace::RealAxis)
    fail(SeriesFail::Kind::NotExpandable, "not real: " + fname + " on its branch cut");
  fail(SeriesFail::Kind::NotExpandable, "the argument of " + fname + " moves along its branch cut");
}

// log, sqrt or a power (exponent p) of a series whose constant term lies on
// the cut: the value beside the cut times (or plus the log of) u/u0, which
// stays near 1.
std::optional<LSeries> SeriesExpander::beside_cut(Head head, const LSeries& u, ExprId p) {
  // The usual case first, without copying the series: a positive rational
  // constant term, clearly away from the branch point, is off the cut of
  // log, sqrt and powers (the negative real axis).
  if (u.val == 0 && !u.c.empty() && u.c[0].q && u.c[0].q->sign() > 0 && u.c[0].q->get_d() > 1e-6) return std::nullopt;
  CoefRing& r = a_.ring();
  ExprPool& pool = r.pool();
  const LSeries n = a_.normalized(u);
  if (n.val != 0) return std::nullopt;
  auto [u0, rest] = a_.split_constant(n);
  const std::optional<int> side = cut_side(head, u0, rest);
  if (!side) return std::nullopt;
  const Coef c0 = r.of_expr(value_beside_cut(head, r.to_expr(u0), *side, pool, p));
  const LSeries unit = a_.scale(n, r.inv(u0));
  if (head == Head::log) return a_.add(a_.constant(c0), a_.log(unit, log_h_));
  const std::optional<mpq_class> q = head == Head::sqrt ? std::optional<mpq_class>(mpq_class(1, 2)) : number_value(pool, p);
  if (!q) return std::nullopt;
  return a_.scale(a_.pow_rational(unit, *q), c0);
}

// The remainder of Stirling's series at u -> +infinity (u with a pole and a
// positive leading coefficient): sum B_2k / (2k (2k - 1)) v^(2k - 1), v = 1/u.
LSeries SeriesExpander::log_gamma_tail(const LSeries& u) {
  ExprPool& pool = a_.ring().pool();
  const LSeries n = a_.normalized(u);
  const std::optional<int> sign = coef_sign(pool, n.c[0]);
  if (n.val >= 0 || !sign || *sign <= 0) fail(SeriesFail::Kind::NotExpandable, "Stirling's series away from +infinity");
  const LSeries v = a_.inverse(n);
  const std::vector<mpq_class>& b = bernoulli_table();
  // The table's last Bernoulli number bounds how far the series is known.
  const size_t terms = std::min<size_t>({a_.width(), static_cast<size_t>(std::max<int64_t>(v.abs_prec(), 1)), b.size() - 1});
  std::vector<Coef> taylor(terms, a_.ring().zero());
  for (size_t k = 1; 2 * k - 1 < terms; ++k) {
    const mpz_class m(static_cast<unsigned long>(2 * k));
    taylor[2 * k - 1] = Coef::rational(mpq_class(b[2 * k] / mpq_class(m * (m - 1))));
  }
  LSeries out = a_.compose_taylor(taylor, v);
  if (out.c.size() > terms) out.c.resize(terms);
  return out;
}

// The asymptotic series of the erfc and Ei tails (see at_infinity.hpp) in
// v = 1/u, for u with a pole (erfc: tending to +infinity only).
LSeries SeriesExpander::exponential_tail(std::string_view name, const LSeries& u) {
  ExprPool& pool = a_.ring().pool();
  const LSeries n = a_.normalized(u);
  const std::optional<int> sign = coef_sign(pool, n.c[0]);
  const bool erfc = name == kErfcTail;
  if (n.val == 0 && !n.c[0].q) {
    // The argument's constant term u0 is itself a slower-varying quantity
    // (x in Ei(x - e^(-e^x))), tending to infinity with the argument. The
    // tail solves T' = A + B T (Ei: A = 1, B = 1/u - 1; erfc: A = -2u,
    // B = 1/u + 2u), integrated from T(u0); each pass fixes one more term.
    CoefRing& r = a_.ring();
    auto [u0, rest] = a_.split_constant(n);
    const LSeries inv = a_.inverse(n);
    const LSeries a = erfc ? a_.scale(n, Coef::rational(mpq_class(-2))) : a_.constant(r.one());
    const LSeries b = a_.add(inv, erfc ? a_.scale(n, Coef::rational(mpq_class(2))) : a_.constant(Coef::rational(mpq_class(-1))));
    const LSeries du = a_.derivative_t(rest);
    const LSeries t0 = a_.constant(r.func(std::string(name), u0));
    const size_t terms = std::min<size_t>(a_.width(), static_cast<size_t>(std::max<int64_t>(rest.abs_prec(), 1)));
    LSeries t = t0;
    for (size_t k = 0; k < terms; ++k) {
      r.poll();
      t = a_.add(t0, a_.integral_t(a_.mul(a_.add(a, a_.mul(b, t)), du)));
    }
    return t;
  }
  if (n.val >= 0 || !sign || *sign == 0 || (erfc && *sign < 0))
    fail(SeriesFail::Kind::NotExpandable, "asymptotic series away from infinity");
  const LSeries v = a_.inverse(n);
  const size_t terms = std::min<size_t>(a_.width(), static_cast<size_t>(std::max<int64_t>(v.abs_prec(), 1)));
  std::vector<Coef> taylor(terms, a_.ring().zero());
  mpq_class c = 1;
  for (size_t k = 0; k < terms; ++k) {
    if (erfc) {
      if (k % 2 != 0) continue;
      taylor[k] = Coef::rational(c);  // (-1)^j (2j-1)!! / 2^j at k = 2j
      c *= mpq_class(-static_cast<long>(k + 1), 2);
    } else {
      taylor[k] = Coef::rational(c);
      c *= static_cast<long>(k + 1);  // k!
    }
  }
  LSeries out = a_.compose_taylor(taylor, v);
  if (out.c.size() > terms) out.c.resize(terms);
  return out;
}

// Ei, Ci and Chi at 0: gamma + log|u| + a power series in u (Ei: u^k/(k k!);
// Ci: (-1)^k u^2k/(2k (2k)!); Chi: u^2k/(2k (2k)!)), with log h standing for
// the logarithm of the expansion variable. |u| needs the sign of u's leading
// term; Ci and Chi of a negative argument are not real.
LSeries SeriesExpander::log_singular(const std::string& name, const LSeries& u) {
  const Head head = head_from_name(name);
  CoefRing& r = a_.ring();
  ExprPool& pool = r.pool();
  if (!log_h_) fail(SeriesFail::Kind::NotExpandable, "logarithmic term");
  const LSeries n = a_.normalized(u);
  const std::optional<int> sign = coef_sign(pool, n.c[0]);
  if (!sign || *sign == 0) fail(SeriesFail::Kind::NotExpandable, "sign of the argument of " + name + " undecided");
  if (*sign < 0 && head != Head::Ei) fail(SeriesFail::Kind::NotExpandable, "not real: " + name + " of a negative quantity");
  if (*sign < 0 && !a_.real_only()) fail(SeriesFail::Kind::NotExpandable, name + " at a sign change of its argument");
  // Ei holds log|u|, which is log u only where u stays positive: Ci and Chi
  // hold the principal log u itself, which the log rule checks.
  if (head == Head::Ei && (a_.approach() == Approach::Plane ||
                           (a_.approach() == Approach::Line && (n.val % n.ram != 0 || (n.val / n.ram) % 2 != 0))))
    fail(SeriesFail::Kind::NotExpandable, name + " at a sign change of its argument");
  const LSeries log_abs = a_.log(*sign < 0 ? a_.neg(n) : n, log_h_);
  const size_t terms = std::min<size_t>(a_.width(), static_cast<size_t>(std::max<int64_t>(n.abs_prec(), 1)));
  std::vector<Coef> taylor{r.neg(r.of_expr(pool.func("digamma", {pool.integer_i64(1)})))};  // Euler's constant
  mpz_class fact = 1;
  for (size_t k = 1; k < terms; ++k) {
    fact *= static_cast<unsigned long>(k);
    const mpq_class term(mpz_class(1), fact * static_cast<unsigned long>(k));
    if (head == Head::Ei) taylor.push_back(Coef::rational(term));
    else if (k % 2 == 1) taylor.push_back(r.zero());
    else taylor.push_back(Coef::rational(head == Head::Ci && k % 4 == 2 ? mpq_class(-term) : term));
  }
  return a_.add(a_.compose_taylor(taylor, n), log_abs);
}

// Γ, ψ and ψ₁ at an integer or half-integer point are moved to 1 or 1/2 by
// their recurrences (Γ(u) = Γ(u + 1)/u, ψ(u) = ψ(u + 1) − 1/u,
// ψ₁(u) = ψ₁(u + 1) + 1/u²), where their series have exact coefficients;
// elsewhere by derivatives, as far as those have names.
LSeries SeriesExpander::gamma_family(const std::string& name, const LSeries& u, int guard) {
  const Head head = head_from_name(name);
  CoefRing& r = a_.ring();
  auto [u0, rest] = a_.split_constant(u);
  if (!u0.q || (!u0.q->is_integer() && !fmpz_equal_si(u0.q->den(), 2))) return generic_function(name, u);
  const bool half = !u0.q->is_integer();
  if (guard > 64) fail(SeriesFail::Kind::NotExpandable, name + " at a point too far from 1 or 1/2");
  const Fmpq anchor = half ? Fmpq(1, 2) : Fmpq(1);
  const int s = *u0.q < anchor ? -1 : *u0.q > anchor ? 1 : 0;
  if (s == 0) {
    const size_t terms = std::min<size_t>(a_.width(), static_cast<size_t>(std::max<int64_t>(rest.abs_prec(), 1)));
    if (terms > kGammaSeriesMaxTerms) fail(SeriesFail::Kind::NotExpandable, name + " series beyond its term limit");
    const GammaFamily f = head == Head::gamma ? GammaFamily::Gamma
                          : head == Head::digamma ? GammaFamily::Digamma
                                              : GammaFamily::Trigamma;
    return a_.compose_taylor(gamma_family_taylor(f, half ? GammaAnchor::Half : GammaAnchor::One, terms, r), rest);
  }
  // v = u + 1 below 1, u - 1 above; w the factor the recurrence brings in.
  const LSeries v = a_.add(u, a_.constant(Coef::rational(s < 0 ? 1 : -1)));
  const LSeries w = s < 0 ? u : v;
  const LSeries inner = gamma_family(name, v, guard + 1);
  if (head == Head::gamma) return s < 0 ? a_.mul(inner, a_.inverse(w)) : a_.mul(inner, w);
  const LSeries step = head == Head::digamma ? a_.inverse(w) : a_.inverse(a_.mul(w, w));
  const bool subtract = (head == Head::digamma) == (s < 0);
  return a_.add(inner, subtract ? a_.neg(step) : step);
}

LSeries SeriesExpander::generic_function(const std::string& name, const LSeries& u) {
  CoefRing& r = a_.ring();
  ExprPool& pool = r.pool();
  auto [u0, rest] = a_.split_constant(u);
  const ExprId z = pool.symbol("__sxp_z", Domain::Real);
  ExprId d = pool.func(name, {z});
  const ExprId at = r.to_expr(u0);
  const size_t terms = std::min<size_t>(a_.width(), static_cast<size_t>(std::max<int64_t>(rest.abs_prec(), 1)));
  if (r.is_zero(u0))
    if (auto taylor = special_taylor_at_zero(head_from_name(name), terms, r)) return a_.compose_taylor(*taylor, rest);
  std::vector<Coef> taylor;
  mpz_class fact = 1;
  ExprId first = d;  // the first derivative, once taken
  for (size_t k = 0; k < terms; ++k) {
    r.poll();
    if (k > 0) {
      fact *= static_cast<unsigned long>(k);
      auto next = diff(d, z, pool);
      if (!next) {
        // No value without a first derivative; past it the series is known
        // as far as the derivatives went (compose_taylor keeps that honest).
        const std::string why = missing_derivative_text(next.error(), name, at, k, pool);
        if (k == 1) fail(SeriesFail::Kind::Diff, why);
        if (!derivative_gap_) derivative_gap_ = why;
        break;
      }
      d = next->value;
      if (k == 1) first = d;
    }
    SubsMap m;
    m.insert_or_assign(z, at);
    // The function's own value through the ring, which knows erf(0) = 0 and the like.
    const Coef value = k == 0 ? r.func(name, u0) : r.of_expr(subs(d, m, pool));
    // A singular point of the function (a pole or a logarithmic branch point
    // of one without its own rule here) has no Taylor series. A constant
    // value is finite only where a ball shows it, refined to the cap (li' =
    // 1/log u is finite at u = 1 + 10^-30, where doubles read log u as 0);
    // a value with parameters is left to the coefficients' own tests.
    if (!value.q && is_number_constant(value.e, pool) && !finite_ball(value.e, pool)) {
      // A derivative written as a quotient with a removable zero (Si' =
      // sin z/z, Li2' = −log(1 − z)/z at 0) reads 0/0 there although the
      // function is analytic: every coefficient past the value then comes
      // from the first derivative's own series at the point.
      if (k == 0) fail(SeriesFail::Kind::NotExpandable, singular_text(name, at, pool));
      taylor.resize(1);
      const std::vector<Coef> tail = taylor_through_derivative(name, first, z, at, terms);
      taylor.insert(taylor.end(), tail.begin(), tail.end());
      break;
    }
    taylor.push_back(r.scale(value, mpq_class(mpz_class(1), fact)));
  }
  return a_.compose_taylor(taylor, rest);
}

// The Taylor coefficients 1, 2, ... of name(·) at `at`, from the series of
// its first derivative f′(at + t) in a fresh variable t, integrated term by
// term: F^(k)(at)/k! is the coefficient of t^(k−1) over k. A pole, a
// logarithm or a fractional power in that series is a genuine singularity of
// the function (li′ = 1/log z at 0 and 1), refused as the direct path refuses.
std::vector<Coef> SeriesExpander::taylor_through_derivative(const std::string& name, ExprId first_derivative,
                                                            ExprId z, ExprId at, size_t terms) {
  CoefRing& r = a_.ring();
  ExprPool& pool = r.pool();
  constexpr unsigned kMaxNesting = 4;
  if (nesting_ >= kMaxNesting) fail(SeriesFail::Kind::NotExpandable, singular_text(name, at, pool));
  // Where h ranges over a disc the function must be analytic in a disc.
  const ExprId t = pool.symbol("__sxp_t", a_.approach() == Approach::Plane ? Domain::Complex : Domain::Real);
  SubsMap m;
  m.insert_or_assign(z, pool.add({at, t}));
  const ExprId shifted = subs(first_derivative, m, pool);
  // A few terms beyond those needed absorb the leading terms that cancel in
  // a removable quotient (cos t/t − sin t/t² loses one).
  SeriesArith arith(r, terms + 3);
  SeriesExpander inner(arith, t, std::nullopt);
  inner.nesting_ = nesting_ + 1;
  LSeries s;
  try {
    s = inner.expand(shifted);
  } catch (const SeriesFail&) {
    fail(SeriesFail::Kind::NotExpandable, singular_text(name, at, pool));
  }
  if (inner.derivative_gap_ && !derivative_gap_) derivative_gap_ = inner.derivative_gap_;
  // Entry i of s is the coefficient of t^((val + i)/ram); every one that is
  // not zero must sit at a whole power t^j, j >= 0.
  const int64_t ram = static_cast<int64_t>(s.ram);
  std::vector<Coef> out;
  for (size_t j = 0; j + 1 < terms; ++j) {
    r.poll();
    if (static_cast<int64_t>(j) * ram >= s.abs_prec()) break;  // known only this far
    out.push_back(r.zero());
  }
  for (size_t i = 0; i < s.c.size(); ++i) {
    if (r.is_zero(s.c[i])) continue;
    const int64_t e = s.val + static_cast<int64_t>(i);
    if (e < 0 || e % ram != 0) fail(SeriesFail::Kind::NotExpandable, singular_text(name, at, pool));
    const size_t j = static_cast<size_t>(e / ram);
    if (j < out.size()) out[j] = r.scale(s.c[i], mpq_class(mpz_class(1), mpz_class(static_cast<unsigned long>(j + 1))));
  }
  return out;
}

}  // namespace quorvane
