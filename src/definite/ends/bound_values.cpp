#include "definite/ends/bound_values.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "definite/base/parameter_samples.hpp"
#include "eval/evaluate.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// k when e is k·π/2 for an integer k of moderate size.
std::optional<long> half_pi_multiple(ExprId e, ExprPool& pool) {
  const ExprId over = simplify(pool.mul({pool.integer_i64(2), e, pool.pow(pi_symbol(pool), pool.integer_i64(-1))}), pool).value;
  const auto* z = std::get_if<node::Integer>(&pool.node(over));
  if (!z || !z->value.inner.fits_slong_p()) return std::nullopt;
  return z->value.inner.get_si();
}

}  // namespace

ExprId fold_exact_calls(ExprId e, ExprPool& pool, absl::flat_hash_map<ExprId, ExprId>& memo, uint32_t depth) {
  if (depth > 512) return e;
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  ExprId out = with_children_mapped(e, pool, [&](ExprId c, size_t) { return fold_exact_calls(c, pool, memo, depth + 1); });
  // 1^e = 1 for every e: x^(1 − a) at x = 1; 0^e = 0 for e decided positive:
  // x^(1 + √2) at x = 0.
  if (const auto* p = std::get_if<node::Pow>(&pool.node(out))) {
    const bool one = is_integer_value(pool, p->base, 1);
    if (one || (is_integer_value(pool, p->base, 0) && decided_sign(p->exp, pool) == 1)) {
      memo.emplace(e, pool.integer_i64(one ? 1 : 0));
      return pool.integer_i64(one ? 1 : 0);
    }
  }
  if (const auto* fn = std::get_if<node::Func>(&pool.node(out)); fn && fn->args.size() == 1) {
    ExactBindings none;
    const auto v = eval_exact(fn->args[0], pool, none);
    switch (pool.head(out)) {
      case Head::abs:
        if (v) out = pool.from_rational(abs(*v));
        break;
      case Head::erf: case Head::erfi: case Head::Si: case Head::Shi: case Head::fresnels: case Head::fresnelc:
        if (v && sgn(*v) == 0) out = pool.integer_i64(0);
        break;
      case Head::erfc:
        if (v && sgn(*v) == 0) out = pool.integer_i64(1);
        break;
      case Head::exp:
        // exp(log u) = u for every u ≠ 0, the negative ones included.
        if (const auto* inner = std::get_if<node::Func>(&pool.node(fn->args[0]));
            inner && inner->args.size() == 1 && pool.head(fn->args[0]) == Head::log) {
          const std::optional<int> s = decided_sign(inner->args[0], pool);
          if (s && *s != 0) out = inner->args[0];
        }
        break;
      case Head::dilog:
        // dilog(0) = 0, dilog(1) = π²/6, dilog(−1) = −π²/12.
        if (v && (*v == 0 || *v == 1 || *v == -1)) {
          const ExprId pi_squared = pool.pow(pi_symbol(pool), pool.integer_i64(2));
          out = *v == 0 ? pool.integer_i64(0)
                        : pool.mul({pool.rational_i32(*v == 1 ? 1 : -1, *v == 1 ? 6 : 12), pi_squared});
        }
        break;
      case Head::asin: case Head::acos: case Head::atan:
        // At 0 and ±1 multiples of π/4 (atan) and π/2; asin and acos at ±1/2 of π/6.
        if (v && (*v == 0 || *v == 1 || *v == -1 || (pool.head(out) != Head::atan && abs(*v) == mpq_class(1, 2)))) {
          const int s = sgn(*v);
          const bool half = abs(*v) == mpq_class(1, 2);
          const mpq_class asin_pis = half ? mpq_class(s, 6) : mpq_class(s, 2);
          const Head h = pool.head(out);
          const mpq_class pis = h == Head::asin ? asin_pis : h == Head::atan ? mpq_class(s, 4) : mpq_class(1, 2) - asin_pis;
          out = pool.mul({pool.from_rational(pis), pi_symbol(pool)});
        }
        break;
      case Head::sin: case Head::cos: case Head::tan:
        if (auto k = half_pi_multiple(fn->args[0], pool)) {
          // sin, cos and tan at k·π/2 are −1, 0 or 1 (tan only at even k).
          const long r = ((*k % 4) + 4) % 4;
          const Head h = pool.head(out);
          if (h == Head::sin) out = pool.integer_i64(r == 1 ? 1 : r == 3 ? -1 : 0);
          else if (h == Head::cos) out = pool.integer_i64(r == 0 ? 1 : r == 2 ? -1 : 0);
          else if (r % 2 == 0) out = pool.integer_i64(0);
        }
        break;
      default:
        break;
    }
  }
  memo.emplace(e, out);
  return out;
}

ExprId arguments_expanded(ExprId e, ExprId x, ExprPool& pool, absl::flat_hash_map<ExprId, ExprId>& memo, uint32_t depth) {
  // Arguments larger than this are left alone: their expansion could be far
  // larger than they are.
  constexpr uint64_t kMaxExpandedTree = 256;
  if (depth > 512) return e;
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  budget_poll();
  const auto expanded = [&](ExprId arg) {
    if (pool.kind(arg) != NodeKind::Add && pool.kind(arg) != NodeKind::Mul && pool.kind(arg) != NodeKind::Pow)
      return arg;
    if (expr_tree_size(arg, pool) > kMaxExpandedTree || parameters_of({arg}, x, pool).empty()) return arg;
    const ExprId out = simplify_expanded(arg, pool).value;
    return parameters_of({out}, x, pool).empty() ? out : arg;
  };
  const auto* p = std::get_if<node::Pow>(&pool.node(e));
  const bool call = kind_of(pool.node(e)) == NodeKind::Func, radical = p && pool.kind(p->exp) != NodeKind::Integer;
  const ExprId out = with_children_mapped(e, pool, [&](ExprId c, size_t i) {
    const ExprId mapped = arguments_expanded(c, x, pool, memo, depth + 1);
    return call || (radical && i == 0) ? expanded(mapped) : mapped;
  });
  memo.emplace(e, out);
  return out;
}

namespace {

// Calls continuous wherever they are finite, along the real line (complex
// values off it included: √u and log u for u < 0 vary continuously with u).
bool continuous_where_finite(Head h) {
  switch (h) {
    case Head::sin: case Head::cos: case Head::tan: case Head::cot: case Head::sec: case Head::csc:
    case Head::exp: case Head::log: case Head::ln: case Head::sqrt: case Head::cbrt: case Head::abs:
    case Head::sinh: case Head::cosh: case Head::tanh: case Head::coth: case Head::sech: case Head::csch:
    case Head::asin: case Head::acos: case Head::atan: case Head::acot: case Head::asinh: case Head::acosh:
    case Head::atanh: case Head::acoth: case Head::erf: case Head::erfc: case Head::erfi: case Head::min:
    case Head::max:
      return true;
    default:
      return false;
  }
}

// e with its sums, products and powers of exact numbers replaced by their
// value (3 − 3 by 0), so that a ball sees an exact zero where there is one;
// a division by zero is left in place.
ExprId numbers_folded(ExprId e, ExprPool& pool, absl::flat_hash_map<ExprId, ExprId>& memo, uint32_t depth = 0) {
  if (depth > 512) return e;
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  ChildList kids;
  for_each_child(pool.node(e), Children::All, [&](ExprId c) { kids.push_back(c); });
  if (kids.empty()) return e;
  ChildList mapped;
  for (ExprId c : kids) mapped.push_back(numbers_folded(c, pool, memo, depth + 1));
  ExprId out = std::ranges::equal(kids, mapped) ? e : with_children(pool, e, mapped);
  const NodeKind kind = pool.kind(out);
  if (kind == NodeKind::Add || kind == NodeKind::Mul || kind == NodeKind::Pow) {
    const bool numbers = std::ranges::all_of(mapped, [&](ExprId c) {
      return pool.kind(c) == NodeKind::Integer || pool.kind(c) == NodeKind::Rational;
    });
    if (numbers)
      if (auto v = eval_exact(out, pool, ExactBindings{})) out = pool.from_rational(*v);
  }
  memo.emplace(e, out);
  return out;
}

}  // namespace

std::optional<ExprId> continuous_value_at(ExprId big_f, ExprId x, ExprId c, ExprPool& pool) {
  if (!parameters_of({big_f, c}, x, pool).empty() || !is_free_of(c, x, pool)) return std::nullopt;
  absl::flat_hash_map<ExprId, bool> free_of;
  auto moves = [&](ExprId e) { return !is_free_of_rec(e, x, pool, free_of); };
  const bool jumps = walk_dag(big_f, pool, [&](ExprId e, const ExprData& d, auto&& enter) {
    budget_poll();
    switch (kind_of(d)) {
      case NodeKind::Symbol: case NodeKind::Integer: case NodeKind::Rational: case NodeKind::Float:
      case NodeKind::Add: case NodeKind::Mul:
        break;
      case NodeKind::Pow:
        // u^v with both moving has limits other than its value (x^(1/log x) at 0).
        if (moves(std::get<node::Pow>(d).exp) && moves(std::get<node::Pow>(d).base))
          return true;
        break;
      case NodeKind::Func:
        if (!continuous_where_finite(pool.head(e))) return true;
        break;
      default:
        return true;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  if (jumps) return std::nullopt;
  absl::flat_hash_map<ExprId, ExprId> calls, numbers;
  const ExprId at = fold_exact_calls(subs(big_f, SubsMap{{x, c}}, pool), pool, calls);
  // Every node finite: a ball of the whole fails where any part (1/0, log 0)
  // has none, before a call could absorb an infinity.
  IntervalEnv env(256);
  env.bind(pi_symbol(pool), ArbBall::pi(256));
  const auto ball = evaluate_interval(numbers_folded(at, pool, numbers), pool, env);
  if (!ball || mpfr_number_p(ball->mag_upper().get()) == 0) return std::nullopt;
  return simplify(at, pool).value;
}

}  // namespace quorvane
