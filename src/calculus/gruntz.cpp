#include "calculus/gruntz.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "calculus/at_infinity.hpp"
#include "calculus/expand.hpp"
#include "eval/float_eval.hpp"
#include <cmath>
#include "kernel/children.hpp"
#include "kernel/node_meter.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/cancel.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/log_exp_rules.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// Nesting of limit computations inside one another (arguments, comparisons,
// coefficients); each level is a genuine sub-problem, so this bounds the work.
constexpr unsigned kMaxDepth = 64;

[[noreturn]] void not_computable(std::string why) { throw GruntzFail{GruntzFail::Kind::NotComputable, std::move(why)}; }

bool is_func(const ExprPool& pool, ExprId e, Head head) {
  auto* f = std::get_if<node::Func>(&pool.node(e));
  return f && pool.head(e) == head && f->args.size() == 1;
}

ExprId func_arg(const ExprPool& pool, ExprId e) { return std::get<node::Func>(pool.node(e)).args[0]; }

// Rebuilds e bottom-up, applying `rule` to every rebuilt node.
template <class Rule>
ExprId rebuild(ExprPool& pool, ExprId e, Rule& rule, absl::flat_hash_map<ExprId, ExprId>& memo, unsigned depth = 0) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  if (depth > 4096) not_computable("expression too deep");
  const ExprData d = pool.get(e);
  ExprId out = e;
  if (auto* a = std::get_if<node::Add>(&d)) {
    std::vector<ExprId> c;
    for (ExprId k : a->children) c.push_back(rebuild(pool, k, rule, memo, depth + 1));
    out = pool.add(std::move(c));
  } else if (auto* m = std::get_if<node::Mul>(&d)) {
    std::vector<ExprId> c;
    for (ExprId k : m->children) c.push_back(rebuild(pool, k, rule, memo, depth + 1));
    out = pool.mul(std::move(c));
  } else if (auto* p = std::get_if<node::Pow>(&d)) {
    const ExprId b = rebuild(pool, p->base, rule, memo, depth + 1);
    const ExprId x = rebuild(pool, p->exp, rule, memo, depth + 1);
    out = pool.pow(b, x);
  } else if (auto* f = std::get_if<node::Func>(&d)) {
    std::vector<ExprId> c;
    for (ExprId k : f->args) c.push_back(rebuild(pool, k, rule, memo, depth + 1));
    out = pool.func(f->name, std::move(c));
  }
  out = rule(out);
  memo.emplace(e, out);
  return out;
}

}  // namespace

Gruntz::DepthScope::DepthScope(Gruntz& gr) : g(gr) {
  if (++g.depth_ > kMaxDepth) {
    --g.depth_;
    throw GruntzFail{GruntzFail::Kind::DepthExceeded, {}};
  }
}

Gruntz::ActiveScope::ActiveScope(Gruntz& gr, ExprId expr) : g(gr), e(expr) {
  if (!g.active_.insert(e).second) not_computable("the limit leads back to itself");
}

void Gruntz::poll() {
  budget_poll();
  if (nodes_requested() > ceiling_) throw SeriesCeilingHit{};
}

ExprId Gruntz::simp(ExprId e) {
  if (auto it = simplified_.find(e); it != simplified_.end()) return it->second;
  poll();
  const ExprId v = simplify(e, pool_).value;
  simplified_.emplace(e, v);
  simplified_.emplace(v, v);
  return v;
}

namespace {

// Whether e is small enough, without large integer powers, for cancellation
// (which expands products) to stay cheap.
bool cheap_to_cancel_within(const ExprPool& pool, ExprId e, size_t& budget) {
  if (budget == 0) return false;
  --budget;
  const ExprData& d = pool.node(e);
  if (auto* p = std::get_if<node::Pow>(&d)) {
    if (auto* i = std::get_if<node::Integer>(&pool.node(p->exp)); i && (i->value.inner > 16 || i->value.inner < -16))
      return false;
    return cheap_to_cancel_within(pool, p->base, budget) && cheap_to_cancel_within(pool, p->exp, budget);
  }
  if (auto* a = std::get_if<node::Add>(&d)) {
    for (ExprId c : a->children)
      if (!cheap_to_cancel_within(pool, c, budget)) return false;
  } else if (auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId c : m->children)
      if (!cheap_to_cancel_within(pool, c, budget)) return false;
  } else if (auto* f = std::get_if<node::Func>(&d)) {
    for (ExprId c : f->args)
      if (!cheap_to_cancel_within(pool, c, budget)) return false;
  }
  return true;
}

}  // namespace

bool cheap_to_cancel(const ExprPool& pool, ExprId e) {
  size_t budget = 400;
  return cheap_to_cancel_within(pool, e, budget);
}

// Whether e is 0 once products are expanded (2 - 2 e^x + 2 (e^x - 1)), tested
// only where expanding is cheap.
bool Gruntz::expands_to_zero(ExprId e) {
  if (!cheap_to_cancel(pool_, e)) return false;
  poll();
  const std::optional<mpq_class> z = number_value(pool_, simplify_expanded(e, pool_).value);
  return z && sgn(*z) == 0;
}

// Simplified, then brought over one reduced denominator when that is cheap:
// quotients such as x / (-x) must become numbers for the growth comparisons.
ExprId Gruntz::normal(ExprId e) {
  if (auto it = normals_.find(e); it != normals_.end()) return it->second;
  const ExprId s = simp(e);
  ExprId v = s;
  if (cheap_to_cancel(pool_, s))
    if (auto c = cancel(pool_, s, {x_})) v = simp(*c);
  normals_.emplace(e, v);
  return v;
}

bool Gruntz::depends(ExprId e) { return !is_free_of_rec(e, x_, pool_, free_of_x_); }

bool Gruntz::tends_to_pos_infinity(ExprId e) { return infinity_sign(e) == 1; }

int Gruntz::infinity_sign(ExprId e) {
  try {
    const LimitValue::Kind k = limit_at_infinity(e).kind;
    return k == LimitValue::Kind::PosInf ? 1 : k == LimitValue::Kind::NegInf ? -1 : 0;
  } catch (const GruntzFail& f) {
    if (f.kind == GruntzFail::Kind::DepthExceeded) throw;
    return 0;
  }
}

// erfc(a) for a -> +infinity and Ei(a) for a -> +-infinity as an exponential
// times a power times a tail that tends to 1 (see at_infinity.hpp), so the
// method sees their growth.
ExprId Gruntz::erfc_asymptotic(ExprId a) {
  const ExprId square = pool_.mul({pool_.integer_i32(-1), a, a});
  const ExprId e = pool_.func("exp", {square});
  const ExprId inv_a = pool_.pow(a, pool_.integer_i32(-1));
  const ExprId inv_root_pi = pool_.pow(pi_symbol(pool_), pool_.rational_i32(-1, 2));
  const ExprId tail = pool_.func(kErfcTail, {a});
  return pool_.mul({e, inv_a, inv_root_pi, tail});
}

ExprId Gruntz::ei_asymptotic(ExprId a) {
  const ExprId e = pool_.func("exp", {a});
  const ExprId inv_a = pool_.pow(a, pool_.integer_i32(-1));
  const ExprId tail = pool_.func(kEiTail, {a});
  return pool_.mul({e, inv_a, tail});
}

// log Gamma(a) by Stirling's formula, the remainder kept as its own function.
ExprId Gruntz::stirling_log_gamma(ExprId a) {
  const ExprId la = pool_.func("log", {a});
  const ExprId a_half = pool_.add({a, pool_.rational_i32(-1, 2)});
  const ExprId main = pool_.mul({a_half, la});
  const ExprId minus_a = pool_.mul({pool_.integer_i32(-1), a});
  const ExprId two_pi = pool_.mul({pool_.integer_i32(2), pi_symbol(pool_)});
  const ExprId log_two_pi = pool_.func("log", {two_pi});
  const ExprId constant = pool_.mul({pool_.rational_i32(1, 2), log_two_pi});
  const ExprId tail = pool_.func(kLogGammaTail, {a});
  return pool_.add({main, minus_a, constant, tail});
}

// Powers with a varying exponent become exp(p log b); hyperbolic functions of
// the variable become exponentials, whose growth the method compares; Gamma
// and log Gamma of an argument tending to +infinity follow Stirling.
ExprId Gruntz::prepare(ExprId e) {
  auto rule = [this](ExprId n) -> ExprId {
    const ExprData& d = pool_.node(n);
    if (auto* f = std::get_if<node::Func>(&d);
        f && f->args.size() == 1 && (pool_.head(n) == Head::gamma || pool_.head(n) == Head::loggamma) && depends(f->args[0]) &&
        tends_to_pos_infinity(f->args[0])) {
      const ExprId l = stirling_log_gamma(f->args[0]);
      return pool_.head(n) == Head::gamma ? pool_.func("exp", {l}) : l;
    }
    if (auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1 && depends(f->args[0])) {
      const Head h = pool_.head(n);
      const ExprId a = f->args[0];
      if (h == Head::Ei)
        if (infinity_sign(a) != 0) return ei_asymptotic(a);
      if (h == Head::erfc || h == Head::erf) {
        const int s = infinity_sign(a);
        // erf(a) = 1 - erfc(a); erf(a) = erfc(-a) - 1 and erfc(a) = 2 - erfc(-a) for a -> -infinity.
        if (s == 1) {
          const ExprId c = erfc_asymptotic(a);
          return h == Head::erfc ? c : pool_.add({pool_.integer_i32(1), pool_.mul({pool_.integer_i32(-1), c})});
        }
        if (s == -1) {
          const ExprId c = erfc_asymptotic(pool_.mul({pool_.integer_i32(-1), a}));
          return h == Head::erf ? pool_.add({c, pool_.integer_i32(-1)})
                                : pool_.add({pool_.integer_i32(2), pool_.mul({pool_.integer_i32(-1), c})});
        }
      }
    }
    if (auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1 && pool_.head(n) == Head::log && number_value(pool_, f->args[0]))
      return log_of_number(pool_, f->args[0]);
    // acosh a = log(a + sqrt(a^2 - 1)) for real a >= 1 (elsewhere both have no
    // real value): its square-root branch point at a = 1 becomes one the
    // series see.
    if (auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1 && pool_.head(n) == Head::acosh && depends(f->args[0])) {
      const ExprId a = f->args[0];
      const ExprId radicand = pool_.add({pool_.pow(a, pool_.integer_i32(2)), pool_.integer_i32(-1)});
      const ExprId root = pool_.func("sqrt", {radicand});
      return pool_.func("log", {pool_.add({a, root})});
    }
    if (auto* p = std::get_if<node::Pow>(&d)) {
      if (depends(p->exp)) {
        const ExprId base = p->base, ex = p->exp;
        const ExprId lb = log_of_number(pool_, base);
        const ExprId arg = pool_.mul({ex, lb});
        return pool_.func("exp", {arg});
      }
    } else if (auto* f = std::get_if<node::Func>(&d)) {
      if (f->args.size() == 1 && depends(f->args[0]) &&
          (pool_.head(n) == Head::sinh || pool_.head(n) == Head::cosh || pool_.head(n) == Head::tanh)) {
        const ExprId a = f->args[0];
        const ExprId ep = pool_.func("exp", {a});
        const ExprId na = pool_.mul({pool_.integer_i32(-1), a});
        const ExprId em = pool_.func("exp", {na});
        const ExprId minus_em = pool_.mul({pool_.integer_i32(-1), em});
        if (pool_.head(n) == Head::tanh) {
          const ExprId num = pool_.add({ep, minus_em});
          const ExprId den = pool_.add({ep, em});
          return pool_.mul({num, pool_.pow(den, pool_.integer_i32(-1))});
        }
        const ExprId sum = pool_.head(n) == Head::sinh ? pool_.add({ep, minus_em}) : pool_.add({ep, em});
        return pool_.mul({pool_.rational_i32(1, 2), sum});
      }
    }
    return n;
  };
  absl::flat_hash_map<ExprId, ExprId> memo;
  return rebuild(pool_, e, rule, memo);
}

ExprId Gruntz::log_of(ExprId g) {
  if (g == x_) return pool_.func("log", {x_});
  return func_arg(pool_, g);
}

// x -> exp(x), with log(exp(u)) = u for real u; not simplified, so that the images of
// the members of a most-rapidly-varying set are the nodes inside the image
// of the whole expression (the pool shares equal nodes).
ExprId Gruntz::moveup(ExprId e) {
  SubsMap m;
  m.insert_or_assign(x_, pool_.func("exp", {x_}));
  const ExprId s = subs_polled(e, m, pool_);
  auto rule = [this](ExprId n) -> ExprId {
    if (auto u = fold_log_of_exp(n, pool_)) return *u;
    return n;
  };
  absl::flat_hash_map<ExprId, ExprId> memo;
  return rebuild(pool_, s, rule, memo);
}

// The most-rapidly-varying set of e and e itself, moved up while the
// variable belongs to the set: the set is moved with the expression, not
// recomputed, since comparing x with exp(-x) would ask for the same limit again.
std::pair<ExprId, std::vector<ExprId>> Gruntz::rapid_set(ExprId e) {
  std::vector<ExprId> omega = mrv(e);
  if (omega.empty()) return {e, omega};
  for (int guard = 0; std::find(omega.begin(), omega.end(), x_) != omega.end(); ++guard) {
    if (guard > 16) throw GruntzFail{GruntzFail::Kind::DepthExceeded, {}};
    e = moveup(e);
    for (ExprId& m : omega) m = moveup(m);
  }
  return {e, omega};
}

int Gruntz::compare(ExprId a, ExprId b) {
  const ExprId la = log_of(a), lb = log_of(b);
  const ExprId q = normal(pool_.mul({la, pool_.pow(lb, pool_.integer_i32(-1))}));
  LimitValue c;
  try {
    c = limit_at_infinity(q);
  } catch (const GruntzFail& fail) {
    // An infinite ratio of undecided sign: a is the faster (see argument_grows).
    if (constant_times_infinite(q, fail)) return 1;
  }
  if (c.kind != LimitValue::Kind::Finite) return 1;
  const std::optional<mpq_class> v = number_value(pool_, c.value);
  if (v && sgn(*v) == 0) return -1;
  return 0;
}

std::vector<ExprId> Gruntz::mrv_max(std::vector<ExprId> a, std::vector<ExprId> b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  auto union_of = [](std::vector<ExprId> u, const std::vector<ExprId>& v) {
    for (ExprId e : v)
      if (std::find(u.begin(), u.end(), e) == u.end()) u.push_back(e);
    return u;
  };
  for (ExprId e : a)
    if (std::find(b.begin(), b.end(), e) != b.end()) return union_of(std::move(a), b);
  const int c = compare(a[0], b[0]);
  if (c > 0) return a;
  if (c < 0) return b;
  return union_of(std::move(a), b);
}

// Whether a is a constant of undecided sign times a part tending to
// +-infinity (k log c, c > 0 a parameter): |a| tends to infinity unless the
// constant is 0. Rethrows the failure of a's own limit otherwise.
bool Gruntz::constant_times_infinite(ExprId a, const GruntzFail& fail) {
  auto* m = std::get_if<node::Mul>(&pool_.node(a));
  if (fail.kind != GruntzFail::Kind::NotComputable || !m) throw fail;
  std::vector<ExprId> varying;
  for (ExprId k : std::vector<ExprId>(m->children))
    if (depends(k)) varying.push_back(k);
  if (varying.size() == m->children.size()) throw fail;
  const ExprId g = varying.size() == 1 ? varying[0] : pool_.mul(std::move(varying));
  if (limit_at_infinity(g).kind == LimitValue::Kind::Finite) throw fail;
  return true;
}

// Whether exp(a) belongs to a most-rapidly-varying set: a tends to +-infinity.
// A constant of undecided sign times a growing part is taken as growing: were
// the constant 0, exp(a) = 1 would still equal its rewrite in w; a set it
// leads needs the constant's sign, which stops the method there, and
// dominated by another member it drops out either way.
bool Gruntz::argument_grows(ExprId a) {
  try {
    return limit_at_infinity(a).kind != LimitValue::Kind::Finite;
  } catch (const GruntzFail& fail) {
    return constant_times_infinite(a, fail);
  }
}

std::vector<ExprId> Gruntz::mrv(ExprId e) {
  if (auto it = mrvs_.find(e); it != mrvs_.end()) return it->second;
  poll();
  std::vector<ExprId> out;
  if (!depends(e)) {
    // nothing varies
  } else if (e == x_) {
    out = {x_};
  } else {
    const ExprData d = pool_.get(e);
    if (auto* a = std::get_if<node::Add>(&d)) {
      for (ExprId k : a->children) out = mrv_max(std::move(out), mrv(k));
    } else if (auto* m = std::get_if<node::Mul>(&d)) {
      for (ExprId k : m->children) out = mrv_max(std::move(out), mrv(k));
    } else if (auto* p = std::get_if<node::Pow>(&d)) {
      if (depends(p->exp)) not_computable("power with a varying exponent");
      out = mrv(p->base);
    } else if (auto* f = std::get_if<node::Func>(&d)) {
      if (pool_.head(e) == Head::exp && f->args.size() == 1) {
        const bool grows = argument_grows(f->args[0]);
        out = mrv(f->args[0]);
        if (grows) out = mrv_max({e}, std::move(out));
      } else {
        // Everything that is not rewritten in w stays a coefficient, which
        // must be dominated by every power of w: a function growing faster
        // than a power of its argument (or one without a known growth) is
        // taken only at an argument with a finite limit.
        const AtInfinityRow* row = f->args.size() == 1 ? at_infinity_row(f->name) : nullptr;
        if (!row || !row->power_bounded)
          for (ExprId k : f->args)
            if (depends(k) && limit_at_infinity(k).kind != LimitValue::Kind::Finite)
              not_computable("growth of " + f->name + " at infinity unknown");
        for (ExprId k : f->args) out = mrv_max(std::move(out), mrv(k));
      }
    } else {
      not_computable("unsupported node in a limit");
    }
  }
  mrvs_.emplace(e, out);
  return out;
}

// Whether e holds a power of a w-dependent base with an exponent that is no number.
bool Gruntz::has_symbolic_power_of(ExprId e, ExprId w) {
  std::vector<ExprId> stack{e};
  absl::flat_hash_map<ExprId, bool> seen;
  while (!stack.empty()) {
    const ExprId n = stack.back();
    stack.pop_back();
    if (!seen.emplace(n, true).second || is_free_of(n, w, pool_)) continue;
    const ExprData& d = pool_.node(n);
    if (auto* p = std::get_if<node::Pow>(&d)) {
      if (!number_value(pool_, p->exp)) return true;
      stack.push_back(p->base);
    } else {
      for (ExprId c : children(d, Children::Tree)) stack.push_back(c);
    }
  }
  return false;
}

Gruntz::Leading Gruntz::leading_term(ExprId e, const std::vector<ExprId>& omega) {
  // Inner members first, so that the arguments of outer ones are rewritten too.
  std::vector<ExprId> members = omega;
  std::stable_sort(members.begin(), members.end(),
                   [this](ExprId a, ExprId b) { return pool_.entry(a).depth < pool_.entry(b).depth; });
  // The reference w = exp(s_w) -> 0: s_w is the argument of a member that
  // tends to -infinity, or the negated argument of one tending to +infinity.
  // That member is an innermost one: an argument holding other members would
  // leave them unrewritten inside every other member's slower factor
  // exp(a - c s_w), where they would pass for constants.
  const ExprId g0 = members[0];
  const ExprId s0 = func_arg(pool_, g0);
  const std::optional<int> s0_sign = sign_at_infinity(s0);
  if (!s0_sign || *s0_sign == 0) not_computable("direction of the fastest growth undecided");
  const ExprId sw = *s0_sign > 0 ? simp(pool_.mul({pool_.integer_i32(-1), s0})) : s0;
  const ExprId w = pool_.symbol("__lt_w", Domain::Positive);
  SubsMap map;
  bool real_exponents = false;
  for (ExprId f : members) {
    const ExprId a = func_arg(pool_, f);
    const LimitValue cl = limit_at_infinity(normal(pool_.mul({a, pool_.pow(sw, pool_.integer_i32(-1))})));
    if (cl.kind != LimitValue::Kind::Finite) not_computable("members of one growth class with an infinite ratio");
    const std::optional<mpq_class> c = number_value(pool_, cl.value);
    ExprId cexpr = cl.value;
    if (!c) {
      // A real growth ratio such as log 3 / log 5: a constant whose sign is decided.
      if (depends(cexpr) || !coef_sign(pool_, Coef{std::nullopt, cexpr})) not_computable("growth ratio undecided");
      real_exponents = true;
    }
    // exp(a) = w^c * exp(a - c s_w): every factor is kept, the second one of
    // slower growth (it becomes a coefficient of the series in w).
    const ExprId shift = pool_.mul({pool_.mul({pool_.integer_i32(-1), cexpr}), sw});
    const ExprId rest = simp(pool_.add({a, shift}));
    const ExprId wc = pool_.pow(w, cexpr);
    ExprId replacement = wc;
    if (!(number_value(pool_, rest) && sgn(*number_value(pool_, rest)) == 0)) {
      const ExprId inner = subs_polled(rest, map, pool_);
      replacement = pool_.mul({wc, pool_.func("exp", {inner})});
    }
    map.insert_or_assign(f, replacement);
  }
  const ExprId ew = subs_polled(e, map, pool_);
  if (real_exponents) {
    const Monomial m = real_leading_term(ew, w, sw);
    const std::optional<int> sign = coef_sign(pool_, Coef{number_value(pool_, m.exponent), m.exponent});
    if (!sign) not_computable("sign of a real exponent undecided");
    return {m.coefficient, mpq_class(*sign)};
  }
  for (size_t width = 4; width <= 64; width *= 2) {
    CoefRing ring(pool_, ceiling_);
    SeriesArith arith(ring, width);
    arith.set_real_only(true);
    SeriesExpander ex(arith, w, sw);
    try {
      LSeries s = arith.normalized(ex.expand(ew));
      // A leading coefficient that is 0 written in a way the simplifier
      // leaves standing is no leading term.
      while (!s.c[0].q && expands_to_zero(s.c[0].e)) {
        s.c[0] = ring.zero();
        s = arith.normalized(s);
      }
      const mpq_class exponent(mpz_class(static_cast<signed long>(s.val)), s.ram);
      return {ring.to_expr(s.c[0]), exponent};
    } catch (const SeriesFail& f) {
      if (f.kind == SeriesFail::Kind::Diff) throw GruntzFail{GruntzFail::Kind::Diff, f.text};
      undecided_.zero |= f.undecided_zero;
      if (f.kind != SeriesFail::Kind::NotExpandable) continue;
      // A power of w with a symbolic exponent (x^n - x^(n-5), n > 0) is no
      // Laurent series, but has a leading term whose exponent is compared exactly.
      if (!has_symbolic_power_of(ew, w)) not_computable(f.text);
      const Monomial m = real_leading_term(ew, w, sw);
      const std::optional<int> sign = coef_sign(pool_, Coef{number_value(pool_, m.exponent), m.exponent});
      if (!sign) not_computable("sign of a symbolic exponent undecided");
      return {m.coefficient, mpq_class(*sign)};
    }
  }
  // Every term cancelling may mean the expression is 0 itself.
  if (expands_to_zero(ew)) return {pool_.integer_i32(0), mpq_class(0)};
  not_computable("no nonvanishing term in the expansion");
}

// Leading term c w^e of an expression in w -> 0+ whose exponents may be real
// constants (w^(log 3/log 5)): sums keep their smallest exponent, products add
// exponents, and functions act on the leading term. A leading coefficient
// that cancels, or a function at a point where its value vanishes, stops the
// computation rather than guessing the next term.
Gruntz::Monomial Gruntz::real_leading_term(ExprId e, ExprId w, ExprId sw) {
  poll();
  ExprPool& P = pool_;
  auto zero = [&] { return P.integer_i32(0); };
  auto is_zero = [&](ExprId v) {
    auto q = number_value(P, v);
    return q && sgn(*q) == 0;
  };
  if (is_free_of(e, w, P)) return {e, zero()};
  if (e == w) return {P.integer_i32(1), P.integer_i32(1)};
  const ExprData d = P.get(e);
  if (auto* p = std::get_if<node::Pow>(&d)) {
    if (!is_free_of(p->exp, w, P)) not_computable("power with a varying exponent in w");
    const Monomial b = real_leading_term(p->base, w, sw);
    const std::optional<mpq_class> unit = number_value(P, b.coefficient);
    const ExprId c = unit && *unit == 1 ? b.coefficient : simp(P.pow(b.coefficient, p->exp));
    return {c, simp(P.mul({b.exponent, p->exp}))};
  }
  if (auto* m = std::get_if<node::Mul>(&d)) {
    std::vector<ExprId> cs, es;
    for (ExprId k : m->children) {
      const Monomial t = real_leading_term(k, w, sw);
      cs.push_back(t.coefficient);
      es.push_back(t.exponent);
    }
    return {simp(P.mul(cs)), normal(P.add(es))};
  }
  if (auto* a = std::get_if<node::Add>(&d)) {
    std::vector<Monomial> ts;
    for (ExprId k : a->children) ts.push_back(real_leading_term(k, w, sw));
    ExprId best = ts[0].exponent;
    for (const Monomial& t : ts) {
      const ExprId diff = simp(P.add({t.exponent, P.mul({P.integer_i32(-1), best})}));
      if (is_zero(diff)) continue;
      const std::optional<int> sgn_diff = coef_sign(P, Coef{number_value(P, diff), diff});
      if (!sgn_diff || *sgn_diff == 0) not_computable("exponents of w not comparable");
      if (*sgn_diff < 0) best = t.exponent;
    }
    std::vector<ExprId> cs;
    for (const Monomial& t : ts)
      if (is_zero(simp(P.add({t.exponent, P.mul({P.integer_i32(-1), best})})))) cs.push_back(t.coefficient);
    const ExprId c = normal(P.add(cs));
    if (is_zero(c)) not_computable("leading terms cancel");
    return {c, best};
  }
  if (auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1) {
    const Monomial u = real_leading_term(f->args[0], w, sw);
    const std::optional<int> es = is_zero(u.exponent) ? std::optional<int>(0)
                                                       : coef_sign(P, Coef{number_value(P, u.exponent), u.exponent});
    if (!es) not_computable("sign of a real exponent undecided");
    if (P.head(e) == Head::exp) {
      if (*es < 0) not_computable("exponential of a growing argument");
      return {*es > 0 ? P.integer_i32(1) : simp(P.func("exp", {u.coefficient})), zero()};
    }
    if (P.head(e) == Head::log) {
      // log(c w^e (1 + o(1))) = log c + e s_w + o(1)
      const ExprId v = normal(P.add({P.func("log", {u.coefficient}), P.mul({u.exponent, sw})}));
      if (!is_zero(v)) return {v, zero()};
      // log(1 + d) = d (1 + o(1)) for d = u - 1 -> 0.
      const Monomial d = real_leading_term(simp(P.add({f->args[0], P.integer_i32(-1)})), w, sw);
      if (is_zero(d.coefficient) || coef_sign(P, Coef{number_value(P, d.exponent), d.exponent}) != 1)
        not_computable("logarithm of a quantity tending to 1");
      return d;
    }
    if (*es > 0 && (P.head(e) == Head::sin || P.head(e) == Head::tan || P.head(e) == Head::atan || P.head(e) == Head::asin ||
                    P.head(e) == Head::sinh || P.head(e) == Head::tanh))
      return u;
    if (*es == 0) {
      const ExprId v = simp(P.func(f->name, {u.coefficient}));
      if (is_zero(v)) not_computable("function vanishing at the limit of its argument");
      return {v, zero()};
    }
  }
  not_computable("no leading term");
}

// f(a) with a tending to +-infinity and f's classical limit there.
std::optional<LimitValue> Gruntz::classical_limit(ExprId e) {
  auto* f = std::get_if<node::Func>(&pool_.node(e));
  if (!f || f->args.size() != 1 || pool_.head(e) == Head::exp || pool_.head(e) == Head::log || !at_infinity_row(f->name))
    return std::nullopt;
  const std::string name = f->name;
  const LimitValue a = limit_at_infinity(f->args[0]);
  if (a.kind == LimitValue::Kind::Finite) return std::nullopt;
  const InfinityLimit l = function_limit_at_infinity(name, a.kind == LimitValue::Kind::PosInf, pool_);
  switch (l.kind) {
    case InfinityLimit::Kind::None: not_computable("no limit of " + name + " at infinity");
    case InfinityLimit::Kind::Finite: return LimitValue{LimitValue::Kind::Finite, l.value};
    case InfinityLimit::Kind::PosInf: return LimitValue{LimitValue::Kind::PosInf, ExprId{}};
    case InfinityLimit::Kind::NegInf: return LimitValue{LimitValue::Kind::NegInf, ExprId{}};
  }
  return std::nullopt;
}

// A sum or product whose terms have limits that combine without an
// indeterminate form. The rewrite in the most rapidly varying set cannot expand
// a function whose argument grows (erf(x)), though the function's own limit is
// classical; so c*erf(x) and erf(x) + 1/x are taken term by term, and only
// where the rewrite gave up.
std::optional<LimitValue> Gruntz::limit_of_parts(ExprId e) {
  const ExprData d = pool_.get(e);
  const auto* a = std::get_if<node::Add>(&d);
  const auto* m = std::get_if<node::Mul>(&d);
  if (!a && !m) return std::nullopt;
  const std::vector<ExprId>& terms = a ? a->children : m->children;
  std::vector<ExprId> finite;
  int infinite_sign = 0;  // +1 / -1 once an infinite term is seen
  bool any_infinite = false;
  for (ExprId k : terms) {
    LimitValue l;
    try {
      l = limit_at_infinity(k);
    } catch (const GruntzFail& fail) {
      if (fail.kind != GruntzFail::Kind::NotComputable) throw;
      return std::nullopt;
    }
    if (l.kind == LimitValue::Kind::Finite) {
      finite.push_back(l.value);
      continue;
    }
    const int s = l.kind == LimitValue::Kind::PosInf ? 1 : -1;
    if (a) {
      if (any_infinite && s != infinite_sign) return std::nullopt;  // inf - inf
      infinite_sign = s;
    } else {
      infinite_sign = any_infinite ? infinite_sign * s : s;
    }
    any_infinite = true;
  }
  if (!any_infinite) {
    const ExprId v = simp(a ? pool_.add(std::move(finite)) : pool_.mul(std::move(finite)));
    return LimitValue{LimitValue::Kind::Finite, v};
  }
  if (m) {
    // Infinity times finite factors: each must have a decided, non-zero sign.
    for (ExprId v : finite) {
      const std::optional<int> s = coef_sign(pool_, CoefRing(pool_, ceiling_).of_expr(v));
      if (!s || *s == 0) return std::nullopt;
      infinite_sign *= *s;
    }
  }
  return LimitValue{infinite_sign > 0 ? LimitValue::Kind::PosInf : LimitValue::Kind::NegInf, ExprId{}};
}

// e = x^D G with D a symbolic constant and G free of powers of x-dependent
// bases with symbolic exponents: a base b ~ c x^v with rational v gives
// b^(S + r) = x^(v S) (b/x^v)^S b^r (S the symbolic part of the exponent),
// and the terms of every sum must carry the same D, so that x^D is a common
// factor; otherwise none.
std::optional<std::pair<ExprId, ExprId>> Gruntz::split_symbolic_degree(ExprId e, unsigned depth) {
  if (depth > 256) return std::nullopt;
  poll();
  const ExprId zero = pool_.integer_i32(0);
  if (!depends(e) || e == x_) return std::pair{zero, e};
  const ExprData d = pool_.get(e);
  if (auto* p = std::get_if<node::Pow>(&d)) {
    if (depends(p->exp)) return std::nullopt;
    const ExprId base = p->base, ex = p->exp;
    if (number_value(pool_, ex)) {
      const auto b = split_symbolic_degree(base, depth + 1);
      if (!b) return std::nullopt;
      const ExprId degree = simp(pool_.mul({ex, b->first}));
      return std::pair{degree, pool_.pow(b->second, ex)};
    }
    if (has_symbolic_power_of(base, x_)) return std::nullopt;
    // v = lim log b / log x, a rational growth exponent.
    const LimitValue v = limit_at_infinity(normal(pool_.mul({pool_.func("log", {base}), pool_.pow(pool_.func("log", {x_}), pool_.integer_i32(-1))})));
    if (v.kind != LimitValue::Kind::Finite || !number_value(pool_, v.value)) return std::nullopt;
    std::vector<ExprId> symbolic, numeric;
    const std::vector<ExprId> parts = std::holds_alternative<node::Add>(pool_.node(ex)) ? std::get<node::Add>(pool_.node(ex)).children
                                                                                        : std::vector<ExprId>{ex};
    for (ExprId t : parts) (number_value(pool_, t) ? numeric : symbolic).push_back(t);
    const ExprId sym = symbolic.size() == 1 ? symbolic[0] : pool_.add(symbolic);
    const ExprId scaled = pool_.mul({base, pool_.pow(x_, pool_.mul({pool_.integer_i32(-1), v.value}))});
    const ExprId unit = simp(scaled);  // tends to a constant; exactly 1 for b = x^v
    const std::optional<mpq_class> one = number_value(pool_, unit);
    std::vector<ExprId> g{one && *one == 1 ? unit : pool_.pow(unit, sym)};
    if (!numeric.empty()) g.push_back(pool_.pow(base, numeric.size() == 1 ? numeric[0] : pool_.add(numeric)));
    return std::pair{simp(pool_.mul({v.value, sym})), pool_.mul(g)};
  }
  const auto* a = std::get_if<node::Add>(&d);
  const auto* m = std::get_if<node::Mul>(&d);
  if (a || m) {
    std::optional<ExprId> degree;
    std::vector<ExprId> degrees, gs;
    for (ExprId k : a ? a->children : m->children) {
      const auto t = split_symbolic_degree(k, depth + 1);
      if (!t) return std::nullopt;
      if (a && degree && !expands_to_zero(pool_.add({t->first, pool_.mul({pool_.integer_i32(-1), *degree})})))
        return std::nullopt;  // terms of different symbolic degrees
      degree = t->first;
      degrees.push_back(t->first);
      gs.push_back(t->second);
    }
    return std::pair{a ? *degree : simp(pool_.add(degrees)), a ? pool_.add(gs) : pool_.mul(gs)};
  }
  if (auto* f = std::get_if<node::Func>(&d)) {
    std::vector<ExprId> args;
    for (ExprId k : f->args) {
      const auto t = split_symbolic_degree(k, depth + 1);
      if (!t || !expands_to_zero(t->first)) return std::nullopt;
      args.push_back(t->second);
    }
    return std::pair{zero, pool_.func(f->name, std::move(args))};
  }
  return std::nullopt;
}

// The limit of x^D G, D symbolic and nonzero only with a decided sign, G
// tending to a finite nonzero constant of decided sign, or D zero.
std::optional<LimitValue> Gruntz::limit_of_homogeneous(ExprId e) {
  const auto split = split_symbolic_degree(e, 0);
  if (!split) return std::nullopt;
  const auto [degree, g] = *split;
  const ExprId gn = normal(g);
  // G's own symbolic powers have bases tending to constants; splitting them
  // again would only recurse.
  LimitValue l;
  splitting_degrees_ = true;
  try {
    l = limit_at_infinity(gn);
  } catch (const GruntzFail& fail) {
    splitting_degrees_ = false;
    if (fail.kind != GruntzFail::Kind::NotComputable) throw;
    return std::nullopt;
  } catch (...) {
    splitting_degrees_ = false;
    throw;
  }
  splitting_degrees_ = false;
  if (expands_to_zero(degree)) return l;
  const std::optional<int> sd = coef_sign(pool_, Coef{number_value(pool_, degree), degree});
  if (!sd || *sd == 0 || l.kind != LimitValue::Kind::Finite) return std::nullopt;
  const std::optional<int> sg = coef_sign(pool_, CoefRing(pool_, ceiling_).of_expr(l.value));
  if (!sg || *sg == 0) return std::nullopt;
  if (*sd < 0) return LimitValue{LimitValue::Kind::Finite, pool_.integer_i32(0)};
  return LimitValue{*sg > 0 ? LimitValue::Kind::PosInf : LimitValue::Kind::NegInf, ExprId{}};
}

LimitValue Gruntz::limit_at_infinity(ExprId e0) {
  if (auto it = limits_.find(e0); it != limits_.end()) return it->second;
  DepthScope scope(*this);
  ActiveScope active(*this, e0);
  poll();
  LimitValue out;
  const ExprId prepared = prepare(e0);
  const ExprId e = normal(prepared);
  if (!depends(e)) {
    // A constant without a real value (log of a negative number, say) is no
    // limit. Where its domains are undecided the double only screens: one
    // that only overflowed (c/c for c = 3^(2^60), not cancelled) is real when
    // the decider gives it a sign.
    const std::optional<bool> real = constant_is_real(e, pool_);
    if (real == false) not_computable("not real: the value is not a real number");
    if (!real && is_number_constant(e, pool_)) {
      undecided_.realness = true;
      not_computable("realness of a constant undecided");
    }
    if (auto v = try_eval_f64(e, {}, pool_); !real && v && std::isnan(*v) && !decided_sign(e, pool_))
      not_computable("not real: the value is not a real number");
    out = {LimitValue::Kind::Finite, e};
  } else if (e == x_) {
    out = {LimitValue::Kind::PosInf, ExprId{}};
  } else if (auto c = classical_limit(e)) {
    out = *c;
  } else {
    try {
      const auto [moved, omega] = rapid_set(e);
      if (omega.empty()) not_computable("no varying subexpression found");
      const Leading lt = leading_term(moved, omega);
      if (sgn(lt.exponent) > 0) {
        out = {LimitValue::Kind::Finite, pool_.integer_i32(0)};
      } else if (sgn(lt.exponent) == 0) {
        out = limit_at_infinity(lt.coefficient);
      } else {
        const std::optional<int> s = sign_at_infinity(lt.coefficient);
        if (!s || *s == 0) not_computable("sign of the leading coefficient undecided");
        out = {*s > 0 ? LimitValue::Kind::PosInf : LimitValue::Kind::NegInf, ExprId{}};
      }
    } catch (const GruntzFail& fail) {
      if (fail.kind != GruntzFail::Kind::NotComputable) throw;
      // Term by term as written first: the normal form may have put the
      // terms over one denominator, which turns erf(x) + 1/x into inf/inf.
      std::optional<LimitValue> parts = limit_of_parts(prepared);
      if (!parts && e != prepared) parts = limit_of_parts(e);
      if (!parts && !splitting_degrees_ && has_symbolic_power_of(e, x_)) parts = limit_of_homogeneous(e);
      if (!parts) throw;
      out = *parts;
    }
  }
  limits_.emplace(e0, out);
  return out;
}

std::optional<int> Gruntz::sign_at_infinity(ExprId e0) {
  DepthScope scope(*this);
  poll();
  const ExprId e = simp(prepare(e0));
  if (!depends(e)) {
    Coef c = CoefRing(pool_, ceiling_).of_expr(e);
    return coef_sign(pool_, c);
  }
  if (e == x_) return 1;
  const ExprData d = pool_.get(e);
  if (auto* m = std::get_if<node::Mul>(&d)) {
    int s = 1;
    for (ExprId k : m->children) {
      const std::optional<int> f = sign_at_infinity(k);
      if (!f) return std::nullopt;
      s *= *f;
    }
    return s;
  }
  if (is_func(pool_, e, Head::exp)) return 1;
  if (auto* p = std::get_if<node::Pow>(&d)) {
    const std::optional<mpq_class> q = number_value(pool_, p->exp);
    const std::optional<int> b = sign_at_infinity(p->base);
    if (b && *b > 0) return 1;
    if (b && q && q->get_den() == 1) return mpz_odd_p(q->get_num_mpz_t()) ? *b : (*b == 0 ? 0 : 1);
    return std::nullopt;
  }
  const auto [moved, omega] = rapid_set(e);
  if (omega.empty()) return std::nullopt;
  return sign_at_infinity(leading_term(moved, omega).coefficient);
}

}  // namespace quorvane
