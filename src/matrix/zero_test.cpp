#include "kernel/children.hpp"
#include "matrix/zero_test.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "matrix/matrix.hpp"
#include "matrix/radical_zero_test.hpp"
#include "matrix/rational_grid.hpp"
#include "poly/cancel.hpp"
#include "poly/multipoly.hpp"
#include "poly/size_estimate.hpp"
#include "poly/size_limits.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/sign_decision.hpp"
#include "eval/interval_eval.hpp"

namespace quorvane {

namespace {

constexpr unsigned kStructuralDepth = 8;
constexpr size_t kMaxSampledSymbols = 16;
constexpr uint32_t kSamplePrec = 128;
constexpr std::array<std::string_view, 7> kNonFiniteNames = {"\u221e", "infinity", "inf", "zoo", "nan", "NaN", "oo"};

thread_local std::optional<ZeroTestRecord> t_record;

bool non_finite_name(std::string_view name) {
  return std::find(kNonFiniteNames.begin(), kNonFiniteNames.end(), name) != kNonFiniteNames.end();
}

std::optional<ZeroVerdict> literal_zero_test(const ExprPool& pool, ExprId id) {
  const ExprData& d = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&d)) return sgn(i->value.inner) == 0 ? ZeroVerdict::Zero : ZeroVerdict::NonZero;
  if (const auto* q = std::get_if<node::Rational>(&d)) return sgn(q->value.inner) == 0 ? ZeroVerdict::Zero : ZeroVerdict::NonZero;
  if (const auto* f = std::get_if<node::Float>(&d))
    return mpfr_zero_p(f->value.inner.get()) ? ZeroVerdict::Zero : ZeroVerdict::NonZero;
  return std::nullopt;
}

bool is_zero_literal(const ExprPool& pool, ExprId id) { return literal_zero_test(pool, id) == ZeroVerdict::Zero; }

// Iterative walk with an explicit stack; depth is bounded by 8 anyway.
bool may_be_non_finite(const ExprPool& pool, ExprId id, unsigned depth) {
  if (depth >= kStructuralDepth) return true;
  const ExprData& d = pool.node(id);
  switch (kind_of(d)) {
    case NodeKind::Symbol: return non_finite_name(std::get<node::Symbol>(d).name);
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return false;
    case NodeKind::Add:
    case NodeKind::Mul:
    case NodeKind::Func:
    case NodeKind::Pow:
    {
      bool any = false;
      for_each_child(d, Children::Operands, [&](ExprId c) { any = any || may_be_non_finite(pool, c, depth + 1); });
      return any;
    }
    default: return true;
  }
}

// False when the expression cannot be sampled; appends its free symbols.
bool collect_sample_symbols(const ExprPool& pool, ExprId root, std::vector<ExprId>& symbols) {
  absl::flat_hash_set<ExprId> visited;
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    const ExprData& d = pool.node(id);
    switch (kind_of(d)) {
      case NodeKind::Symbol: {
        const auto& s = std::get<node::Symbol>(d);
        if (is_imaginary_unit(pool, id) || non_finite_name(s.name)) return false;
        symbols.push_back(id);
        break;
      }
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: break;
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Func:
      case NodeKind::Pow:
        for_each_child(d, Children::Operands, [&](ExprId c) { stack.push_back(c); });
        break;
      default: return false;
    }
  }
  return true;
}

// The verdicts of the nodes one test has reached: a product of shared
// factors (m·(m + 1) nested, x·x·…·x) asks about each factor once.
using ZeroMemo = absl::flat_hash_map<ExprId, ZeroVerdict>;

ZeroVerdict zero_test_at(ExprPool& pool, ExprId id, unsigned depth, ZeroMemo& memo);

std::optional<ZeroVerdict> structural_stage(ExprPool& pool, ExprId id, unsigned depth, ZeroMemo& memo) {
  const ExprData& d = pool.node(id);
  auto decided = [](ZeroVerdict v) -> std::optional<ZeroVerdict> {
    if (v == ZeroVerdict::Undecided) return std::nullopt;
    return v;
  };
  if (const auto* f = std::get_if<node::Func>(&d)) {
    if (f->args.size() != 1) return std::nullopt;
    if (f->name == "exp") {
      if (!may_be_non_finite(pool, f->args[0], 0)) return ZeroVerdict::NonZero;
      return std::nullopt;
    }
    if (f->name == "sqrt") return decided(zero_test_at(pool, f->args[0], depth + 1, memo));
    return std::nullopt;
  }
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    const auto* e = std::get_if<node::Integer>(&pool.node(p->exp));
    if (!e || !e->value.fits_i64()) return std::nullopt;
    const int64_t n = e->value.to_i64();
    if (n == 0) return std::nullopt;
    const ZeroVerdict base = zero_test_at(pool, p->base, depth + 1, memo);
    if (n > 0) return decided(base);
    if (base == ZeroVerdict::NonZero) return ZeroVerdict::NonZero;
    return std::nullopt;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    bool any_zero = false, all_nonzero = true;
    for (ExprId c : m->children) {
      const ZeroVerdict v = zero_test_at(pool, c, depth + 1, memo);
      any_zero |= v == ZeroVerdict::Zero;
      all_nonzero &= v == ZeroVerdict::NonZero;
    }
    if (any_zero) return ZeroVerdict::Zero;
    if (all_nonzero) return ZeroVerdict::NonZero;
  }
  return std::nullopt;
}

ArbBall sample_ball(const ExprPool& pool, ExprId symbol, unsigned pass, size_t index) {
  const auto& s = std::get<node::Symbol>(pool.node(symbol));
  if (s.name == "pi") return ArbBall::pi(kSamplePrec);
  if (s.domain == Domain::Integer) return ArbBall::small_int(kSamplePrec, long(7 + 101 * pass + 11 * index));
  mpq_class q(long(733 + 1123 * pass + 269 * index), long(1021 + 7 * pass));
  q.canonicalize();
  return ArbBall::from_rational(q, kSamplePrec);
}

std::optional<ZeroVerdict> numeric_stage(const ExprPool& pool, ExprId id) {
  std::vector<ExprId> symbols;
  if (!collect_sample_symbols(pool, id, symbols)) return std::nullopt;
  std::sort(symbols.begin(), symbols.end());
  if (symbols.size() > kMaxSampledSymbols) return std::nullopt;
  for (unsigned pass = 0; pass < 3; ++pass) {
    IntervalEnv env(kSamplePrec);
    for (size_t i = 0; i < symbols.size(); ++i) env.bind(symbols[i], sample_ball(pool, symbols[i], pass, i));
    auto ball = interval_eval_node(env, id, pool);
    if (!ball) continue;
    if (!mpfr_number_p(ball->mid.get()) || !mpfr_number_p(ball->rad.get())) continue;
    const Mpfr lo = ball->lo();
    const Mpfr hi = ball->hi();
    if (mpfr_nan_p(lo.get()) || mpfr_nan_p(hi.get())) continue;
    if (mpfr_sgn(lo.get()) > 0 || mpfr_sgn(hi.get()) < 0) return ZeroVerdict::NonZero;
  }
  return std::nullopt;
}

ZeroVerdict simplification_stage(ExprPool& pool, ExprId id) {
  // The simplifications below expand: an expression whose expansion, read
  // from its graph, passes the cap of engines whose work outgrows their input
  // is left undecided before any of them runs (m² + 1 taken sixty times over
  // stands for a polynomial of degree 2^61; they expanded it for seconds).
  if (graph_expansion_refusal(pool, id, sorted_free_symbols(pool, id), true, kMaxSearchExpansionBits))
    return ZeroVerdict::Undecided;
  const ExprId e = simplify_expanded(id, pool).value;
  if (is_zero_literal(pool, e)) return ZeroVerdict::Zero;
  // One common denominator reduced by the polynomial gcd, everything that is
  // not a rational function of the free symbols read as an opaque generator:
  // an exact identity wherever it is zero.
  if (auto c = cancel(pool, e, sorted_free_symbols(pool, e)); c && is_zero_literal(pool, *c)) return ZeroVerdict::Zero;
  if (is_zero_literal(pool, simplify_log_exp(id, pool, {}).value)) return ZeroVerdict::Zero;
  if (is_zero_literal(pool, simplify_log_exp(e, pool, {}).value)) return ZeroVerdict::Zero;
  if (is_zero_literal(pool, simplify_trig_normal_form(id, pool).value)) return ZeroVerdict::Zero;
  return ZeroVerdict::Undecided;
}

}  // namespace

namespace {

ZeroVerdict zero_test_uncached(ExprPool& pool, ExprId id, unsigned depth, ZeroMemo& memo) {
  if (auto v = literal_zero_test(pool, id)) return *v;
  if (depth < kStructuralDepth)
    if (auto v = structural_stage(pool, id, depth, memo)) return *v;
  if (auto v = numeric_stage(pool, id)) return *v;
  // Radicals of rationals are exact algebraic numbers: decided, not sampled.
  if (auto v = radical_zero_test(pool, id)) return *v;
  // A constant no stage above decides goes to the one sign decider (balls
  // refined to its cap, exact tests of algebraic numbers): a nested radical
  // that denests to 0 is proven zero there.
  if (is_number_constant(id, pool))
    if (const std::optional<int> s = decided_sign(id, pool)) return *s == 0 ? ZeroVerdict::Zero : ZeroVerdict::NonZero;
  return simplification_stage(pool, id);
}

// Every stage is sound at any depth, so a verdict reached once stands
// wherever else the node occurs.
ZeroVerdict zero_test_at(ExprPool& pool, ExprId id, unsigned depth, ZeroMemo& memo) {
  if (auto it = memo.find(id); it != memo.end()) return it->second;
  budget_poll();
  const ZeroVerdict v = zero_test_uncached(pool, id, depth, memo);
  memo.emplace(id, v);
  return v;
}

}  // namespace

ZeroVerdict zero_test_core(ExprPool& pool, ExprId id, unsigned depth) {
  ZeroMemo memo;
  return zero_test_at(pool, id, depth, memo);
}

// Floats are tested by the exact binary values they hold.
ZeroVerdict entry_zero_test(ExprPool& pool, ExprId id) {
  return zero_test_core(pool, simp(exact_floats(id, pool), pool), 0);
}

void clear_undecided_entry() { t_record.reset(); }

void record_undecided_entry(const ExprPool& pool, ExprId id, bool is_determinant) {
  t_record = ZeroTestRecord{message_text(pool, id), is_determinant};
}

std::optional<ZeroTestRecord> take_undecided_entry() {
  auto r = std::move(t_record);
  t_record.reset();
  return r;
}

}  // namespace quorvane
