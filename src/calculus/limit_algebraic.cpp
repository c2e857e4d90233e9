#include "calculus/limit_algebraic.hpp"

#include <absl/container/flat_hash_map.h>

#include <cmath>
#include <numbers>

#include "budget/budget.hpp"
#include "calculus/coef.hpp"
#include "derivative/diff.hpp"
#include "eval/evaluate.hpp"
#include "eval/float_eval.hpp"
#include "kernel/children.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

constexpr unsigned kMaxTreeDepth = 2048;
// L'Hôpital steps nested inside one another before the series take over.
constexpr unsigned kMaxLhopitalNesting = 1;

// Limits call this at every level of a deep expression. Past the deadline
// the simplifier returns at once, but each call still walks its argument
// (thousands of levels, quadratic work), so the stop comes here.
ExprId simp(ExprPool& pool, ExprId e) {
  if (auto spent = budget_spent()) throw BudgetExhausted(std::move(*spent));
  return simplify(e, pool).value;
}

bool depends(const ExprPool& pool, ExprId e, ExprId var) { return !is_free_of(e, var, pool); }

bool is_zero_integer(const ExprPool& pool, ExprId e) {
  auto* i = std::get_if<node::Integer>(&pool.node(e));
  return i && sgn(i->value.inner) == 0;
}

bool is_log_of(const ExprPool& pool, ExprId e, ExprId var) {
  auto* f = std::get_if<node::Func>(&pool.node(e));
  return f && pool.head(e) == Head::log && f->args.size() == 1 && f->args[0] == var;
}

// Functions continuous wherever their real value is finite (the dilogarithm
// is real and continuous on (−∞, 1], its branch point 1 included).
bool continuous_where_finite(Head head) {
  static constexpr Head kHeads[] = {Head::exp,  Head::log,  Head::sin,   Head::cos,   Head::tan,   Head::cot,  Head::sec,
                                    Head::csc,  Head::sqrt, Head::cbrt,  Head::sinh,  Head::cosh,  Head::tanh, Head::asin,
                                    Head::acos, Head::atan, Head::asinh, Head::acosh, Head::atanh, Head::abs,  Head::erf,
                                    Head::erfc, Head::gamma, Head::dilog};
  for (Head h : kHeads)
    if (h == head) return true;
  return false;
}

// Whether an expression is continuous at a point on the real line, decided
// exactly: each node's value there is the node with the point put in, and
// each domain question (a logarithm's argument positive, a divisor nonzero,
// cos ≠ 0 under tan) is asked of that constant by the decider. A double
// would read log(x + sin 10^30) at 0 as the log of a positive number.
struct ContinuityScan {
  ExprPool& pool;
  ExprId var;
  ExprId point;
  absl::flat_hash_map<ExprId, ExprId> values{};
  absl::flat_hash_map<ExprId, bool> judged{};

  // The value at the point of a node whose children were judged.
  ExprId at(ExprId e) {
    if (!depends(pool, e, var)) return e;
    if (e == var) return point;
    if (auto it = values.find(e); it != values.end()) return it->second;
    ChildList kids = children(pool.node(e), Children::Operands);
    for (ExprId& k : kids) k = at(k);
    const ExprId v = with_children(pool, e, kids, Children::Operands);
    values.emplace(e, v);
    return v;
  }
  std::optional<int> sign_at(ExprId e) { return decided_sign(at(e), pool); }
  bool positive_at(ExprId e) { return sign_at(e) == 1; }
  bool nonzero_at(ExprId e) { return sign_at(e).value_or(0) != 0; }
  // sign(1 − u²) and sign(u − 1) at the point.
  std::optional<int> inside_unit_at(ExprId u) {
    const ExprId v = at(u);
    return decided_sign(pool.add({pool.integer_i32(1), pool.mul({pool.integer_i32(-1), pool.pow(v, pool.integer_i32(2))})}), pool);
  }

  // Every node real, finite and continuous at the point; each node judged
  // once, as a shared subexpression may stand for exponentially many.
  bool ok(ExprId e, unsigned depth) {
    if (auto it = judged.find(e); it != judged.end()) return it->second;
    const bool r = judge(e, depth);
    judged.emplace(e, r);
    return r;
  }
  bool judge(ExprId e, unsigned depth) {
    if (depth > kMaxTreeDepth) return false;
    budget_poll();
    const ExprData& d = pool.node(e);
    if (auto* p = std::get_if<node::Pow>(&d)) {
      if (!ok(p->base, depth + 1) || !ok(p->exp, depth + 1)) return false;
      const std::optional<mpq_class> k = number_value(pool, p->exp);
      if (k && k->get_den() == 1) return sgn(*k) > 0 || nonzero_at(p->base);   // a polynomial power or a reciprocal
      if (k && sgn(*k) > 0) return sign_at(p->base).value_or(-1) >= 0;         // a root
      return positive_at(p->base);                                             // exp(e log b)
    }
    auto all = [&](const std::vector<ExprId>& a) {
      for (ExprId c : a)
        if (!ok(c, depth + 1)) return false;
      return true;
    };
    if (auto* f = std::get_if<node::Func>(&d)) {
      if (!continuous_where_finite(pool.head(e)) || f->args.size() != 1 || !all(f->args)) return false;
      const ExprId u = f->args[0];
      // At the edge of a real domain only one side has values (asin(1 + x^2) has none).
      switch (pool.head(e)) {
        case Head::log: return positive_at(u);
        case Head::sqrt: return sign_at(u).value_or(-1) >= 0;
        case Head::asin: case Head::acos: case Head::atanh: return inside_unit_at(u) == 1;
        case Head::acosh: return sign_at(pool.add({u, pool.integer_i32(-1)})) == 1;
        case Head::tan: case Head::sec: return nonzero_at(pool.func("cos", {u}));
        case Head::cot: case Head::csc: return nonzero_at(pool.func("sin", {u}));
        case Head::gamma: {
          // Off the poles 0, −1, −2, ...: positive, or strictly between integers.
          if (positive_at(u)) return true;
          const auto range = floor_range(at(u), mpz_class(1) << 62, pool);
          return range && range->first == range->second &&
                 decided_sign(pool.add({at(u), pool.integer(BigInt(mpz_class(-range->first)))}), pool) == 1;
        }
        case Head::dilog: return sign_at(pool.add({pool.integer_i32(1), pool.mul({pool.integer_i32(-1), u})})).value_or(-1) >= 0;
        default: return true;
      }
    }
    if (auto* a = std::get_if<node::Add>(&d)) return all(a->children);
    if (auto* m = std::get_if<node::Mul>(&d)) return all(m->children);
    const NodeKind k = kind_of(d);
    if (k == NodeKind::Symbol) return e == var || e == pi_symbol(pool);
    return k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float;
  }
};

// exp of a limit value, with the infinite cases.
ExprId exp_form(ExprPool& pool, ExprId l) {
  if (is_pos_infinity(pool, l)) return pool.pos_infinity();
  if (is_neg_infinity(pool, l)) return pool.integer_i32(0);
  return simp(pool, pool.func("exp", {l}));
}

// A syntactic sufficient test of positivity.
bool is_positive_expr(const ExprPool& pool, ExprId e) {
  const ExprData& d = pool.node(e);
  if (auto q = number_value(pool, e)) return sgn(*q) > 0;
  if (auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId c : m->children)
      if (!is_positive_expr(pool, c)) return false;
    return true;
  }
  if (auto* p = std::get_if<node::Pow>(&d)) {
    if (auto* i = std::get_if<node::Integer>(&pool.node(p->exp)); i && mpz_even_p(i->value.inner.get_mpz_t())) return true;
    return is_positive_expr(pool, p->base);
  }
  if (std::holds_alternative<node::Func>(d)) return pool.head(e) == Head::exp || pool.head(e) == Head::cosh;
  return false;
}

// f has values that are not real (NaN) right next to the point on the side
// approached; the series strategies tell that exactly, so the cheap ones stand back.
bool not_real_nearby(ExprPool& pool, const LimitProblem& p) {
  auto at = try_eval_f64(p.point, {}, pool);
  if (!at) return false;
  const double s = p.dir == LimitDirection::Minus ? -1.0 : 1.0;
  for (double h : {1e-4, 1e-7}) {
    F64Bindings b;
    b.emplace(p.var, *at + s * h);
    if (auto v = try_eval_f64(p.expr, b, pool); v && std::isnan(*v)) return true;
  }
  return false;
}

}  // namespace

std::optional<ExprId> continuous_value(ExprId expr, ExprId var, ExprId point, ExprPool& pool) {
  if (!is_number_constant(point, pool)) return std::nullopt;
  ContinuityScan scan{pool, var, point};
  if (!scan.ok(expr, 0)) return std::nullopt;
  SubsMap m;
  m.insert_or_assign(var, point);
  const ExprId v = tidy_limit_value(simp(pool, subs_polled(expr, m, pool)), pool);
  if (depends(pool, v, var) || has_zero_division(pool, v)) return std::nullopt;
  // The simplified value checked against the value as written, in doubles.
  const F64Bindings pi{{pi_symbol(pool), std::numbers::pi}};
  const std::optional<double> a = try_eval_f64(scan.at(expr), pi, pool), b = try_eval_f64(v, pi, pool);
  if (!a || !b || !std::isfinite(*a) || std::fabs(*a - *b) > 1e-9 * (std::fabs(*a) + 1)) return std::nullopt;
  return v;
}

LimitOutcome power_limit(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  auto* pw = std::get_if<node::Pow>(&pool.node(p.expr));
  // A constant exponent is a determinate form the later rows settle.
  if (!pw || !depends(pool, pw->base, p.var) || !depends(pool, pw->exp, p.var)) return LimitOutcome::declined();
  const ExprId b = pw->base, e = pw->exp;
  const LimitOutcome lb = limit_core(p.with(b, p.depth + 1), ctx);
  if (!lb.is_value()) return LimitOutcome::declined();
  std::optional<LimitOutcome> lx;
  auto exponential_form = [&]() -> LimitOutcome {
    if (!lx) {
      const ExprId x = simp(pool, pool.mul({e, pool.func("log", {b})}));
      lx = limit_core(p.with(x, p.depth + 1), ctx);
    }
    return lx->is_value() ? LimitOutcome::of(exp_form(pool, lx->value)) : LimitOutcome::declined();
  };
  const bool base_one = simplifies_to_one(pool, lb.value);
  if (base_one)
    if (LimitOutcome o = exponential_form(); o.is_value()) return o;
  // Only 1^(+-inf), (+inf)^0 and 0^0 with a base positive on its face are
  // indeterminate; other bases need no limit of the exponent.
  const bool base_zero = !is_infinite_value(pool, lb.value) && vanishes_after_simplify(pool, lb.value);
  const bool base_pos_infinite = is_pos_infinity(pool, lb.value);
  if (!base_one && !base_pos_infinite && !(base_zero && is_positive_expr(pool, b))) return LimitOutcome::declined();
  const LimitOutcome le = limit_core(p.with(e, p.depth + 1), ctx);
  if (!le.is_value()) return LimitOutcome::declined();
  const bool indeterminate = base_one ? is_infinite_value(pool, le.value) : vanishes_after_simplify(pool, le.value);
  if (!indeterminate) return LimitOutcome::declined();
  return exponential_form();
}

namespace {

// An upper bound on log2 of the numerator and the denominator of a value, and
// whether it is an integer (a sum of integers grows by log2 of its length, not
// by the sum of its terms' heights).
struct Height {
  double bits = 0;
  bool integral = true;
};

// An upper bound on log2 |z|, 0 for 0 and ±1.
double bits_of(const mpz_class& z) { return mpz_cmpabs_ui(z.get_mpz_t(), 1) <= 0 ? 0 : double(mpz_sizeinbase(z.get_mpz_t(), 2)); }

// The height of e's value at `at`, or none when e is not built from rationals
// and var by sums, products and integer powers.
std::optional<Height> height_at(ExprId e, ExprId var, const mpq_class& at, const ExprPool& pool,
                                absl::flat_hash_map<ExprId, Height>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  budget_poll();
  const ExprData& d = pool.node(e);
  Height h;
  switch (kind_of(d)) {
    case NodeKind::Integer: h = {bits_of(std::get<node::Integer>(d).value.inner), true}; break;
    case NodeKind::Rational: {
      const mpq_class& r = std::get<node::Rational>(d).value.inner;
      h = {std::max(bits_of(r.get_num()), bits_of(r.get_den())), false};
      break;
    }
    case NodeKind::Symbol:
      if (e != var) return std::nullopt;
      h = {std::max(bits_of(at.get_num()), bits_of(at.get_den())), at.get_den() == 1};
      break;
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool add = kind_of(d) == NodeKind::Add;
      const auto& kids = add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
      double sum = 0, top = 0;
      for (ExprId c : kids) {
        const std::optional<Height> k = height_at(c, var, at, pool, memo);
        if (!k) return std::nullopt;
        sum += k->bits;
        top = std::max(top, k->bits);
        h.integral = h.integral && k->integral;
      }
      // |Σ a_i| ≤ n·max |a_i|; over a common denominator the numerator of a
      // sum of n fractions is at most n times the product of their heights.
      const double spread = std::log2(double(kids.size()));
      h.bits = !add ? sum : h.integral ? top + spread : sum + spread;
      break;
    }
    case NodeKind::Pow: {
      const auto& w = std::get<node::Pow>(d);
      const auto* k = std::get_if<node::Integer>(&pool.node(w.exp));
      if (!k) return std::nullopt;
      const std::optional<Height> b = height_at(w.base, var, at, pool, memo);
      if (!b) return std::nullopt;
      const double n = std::fabs(k->value.inner.get_d());
      h = {b->bits * n, b->integral && sgn(k->value.inner) >= 0};
      break;
    }
    default: return std::nullopt;
  }
  memo.emplace(e, h);
  return h;
}

}  // namespace

ExactValueAt exact_value_at(ExprId expr, ExprId var, ExprId point, const ExprPool& pool) {
  const std::optional<mpq_class> at = number_value(pool, point);
  if (!at) return {};
  absl::flat_hash_map<ExprId, Height> memo;
  const std::optional<Height> h = height_at(expr, var, *at, pool, memo);
  if (!h) return {};
  if (h->bits > double(kMaxExactPowerBits)) return {std::nullopt, true};
  ExactBindings b;
  b.emplace(var, *at);
  auto v = eval_exact(expr, pool, b);
  if (v) return {std::move(*v), false};
  return {std::nullopt, std::holds_alternative<EvalError::NonFinite>(v.error().kind)};
}

LimitOutcome direct_substitution_limit(const LimitProblem& p, LimitContext& ctx) {
  limit_poll(ctx);
  ExprPool& pool = ctx.pool;
  if (auto v = continuous_value(p.expr, p.var, p.point, pool)) return LimitOutcome::of(*v);
  // Its exact value at a rational point, where it has one, is the limit of a
  // rational function, also where doubles overflow on the way:
  // 2^(2^20)/(2^(2^20) + 1) from twenty nested squarings of x + 1.
  if (ExactValueAt v = exact_value_at(p.expr, p.var, p.point, pool); v.value)
    return LimitOutcome::of(pool.from_rational(*v.value));
  return LimitOutcome::declined();
}

LimitOutcome limit_x_log_x(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  auto* m = std::get_if<node::Mul>(&pool.node(p.expr));
  if (p.dir == LimitDirection::Minus || !is_zero_integer(pool, p.point) || !m || m->children.size() != 2)
    return LimitOutcome::declined();
  const ExprId f0 = m->children[0], f1 = m->children[1];
  if (!((f0 == p.var && is_log_of(pool, f1, p.var)) || (f1 == p.var && is_log_of(pool, f0, p.var))))
    return LimitOutcome::declined();
  // log x / (1/x): L'Hôpital gives (1/x) / (-1/x^2).
  auto a = diff(pool.func("log", {p.var}), p.var, pool);
  auto b = diff(pool.pow(p.var, pool.integer_i32(-1)), p.var, pool);
  if (!a || !b) return LimitOutcome::declined();
  LimitProblem q = p.with(simplified_quotient(pool, a->value, b->value), p.depth + 1);
  q.dir = LimitDirection::Plus;
  return limit_core(q, ctx);
}

LimitOutcome lhopital_limit(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (p.dir == LimitDirection::TwoSided || ctx.lhopital_nesting >= kMaxLhopitalNesting) return LimitOutcome::declined();
  const auto [n, d] = split_numer_denom(pool, p.expr);
  if (simp(pool, n) == simp(pool, d)) return LimitOutcome::declined();
  // 0/0 with both parts continuous at the point, on a side where f is real.
  auto vanishes = [&](ExprId e) {
    auto v = continuous_value(e, p.var, p.point, pool);
    return v && vanishes_after_simplify(pool, *v);
  };
  if (!vanishes(n) || !vanishes(d) || not_real_nearby(pool, p)) return LimitOutcome::declined();
  limit_poll(ctx);
  auto dn = diff(n, p.var, pool);
  auto dd = diff(d, p.var, pool);
  if (!dn || !dd) return LimitOutcome::declined();
  if (dn->value == n && dd->value == d) return LimitOutcome::declined();
  ++ctx.lhopital_nesting;
  LimitOutcome o;
  try {
    o = limit_core(p.with(simplified_quotient(pool, dn->value, dd->value), p.depth + 1), ctx);
  } catch (...) {
    --ctx.lhopital_nesting;
    throw;
  }
  --ctx.lhopital_nesting;
  // No limit of the quotient of derivatives says nothing about the limit.
  return o.is_value() ? o : LimitOutcome::declined();
}

}  // namespace quorvane
