#include "definite/pieces/sign_split.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "definite/base/interval_cuts.hpp"
#include "definite/checks/sampled_check.hpp"
#include "definite/checks/value_check.hpp"
#include "integrate/expr/root_signs.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

constexpr int64_t kMaxArgumentDegree = 64;
constexpr size_t kMaxPieces = 64;
constexpr unsigned kMaxDepth = 512;

bool is_sign_call(Head h) { return h == Head::abs || h == Head::sign || h == Head::heaviside; }

// Calls `visit` on the arguments of the x-dependent abs, sign and heaviside
// calls of f, each node once, looking inside those calls only when
// `into_calls`; false when f is too deep, a call does not take one argument
// or `visit` returns false.
template <class Visit>
bool for_each_sign_argument(ExprId f, ExprId x, ExprPool& pool, bool into_calls, Visit visit) {
  absl::flat_hash_map<ExprId, bool> seen;
  std::vector<std::pair<ExprId, unsigned>> stack{{f, 0}};
  while (!stack.empty()) {
    budget_poll();
    const auto [e, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxDepth) return false;
    if (!seen.emplace(e, true).second || is_free_of(e, x, pool)) continue;
    if (const auto* fn = std::get_if<node::Func>(&pool.node(e)); fn && is_sign_call(pool.head(e))) {
      if (fn->args.size() != 1 || !visit(fn->args[0])) return false;
      if (!into_calls) continue;
    }
    for_each_child(pool.node(e), Children::All, [&](ExprId k) { stack.push_back({k, depth + 1}); });
  }
  return true;
}

// The arguments of abs, sign and heaviside that depend on x; none when one is
// not a polynomial in x with rational coefficients.
std::optional<std::vector<QPoly>> sign_arguments(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<QPoly> out;
  const bool all_polynomial = for_each_sign_argument(f, x, pool, true, [&](ExprId a) {
    std::optional<QPoly> p = expr_to_qpoly(a, x, pool);
    if (!p || qpoly_degree(*p) > kMaxArgumentDegree) return false;
    out.push_back(std::move(*p));
    return true;
  });
  if (!all_polynomial) return std::nullopt;
  return out;
}

ExprId minus(ExprId a, ExprId b, ExprPool& pool) {
  return simplify(pool.add({a, pool.mul({pool.integer_i32(-1), b})}), pool).value;
}

// f with every abs, sign and heaviside of an x-dependent argument replaced by
// its form where that argument has the sign `sign_of` gives it (none: no form).
template <class SignOf>
std::optional<ExprId> constant_sign_form(ExprId f, ExprId x, ExprPool& pool, SignOf&& sign_of) {
  absl::flat_hash_map<ExprId, std::optional<ExprId>> memo;
  auto run = [&](auto&& self, ExprId e, unsigned depth) -> std::optional<ExprId> {
    if (depth > kMaxDepth) return std::nullopt;
    if (is_free_of(e, x, pool)) return e;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    std::optional<ExprId> out;
    const ExprData& d = pool.node(e);
    if (const auto* fn = std::get_if<node::Func>(&d); fn && is_sign_call(pool.head(e))) {
      if (const std::optional<int> s = sign_of(fn->args[0])) {
        switch (pool.head(e)) {
          case Head::abs: out = pool.mul({pool.integer_i32(*s), fn->args[0]}); break;
          case Head::sign: out = pool.integer_i32(*s); break;
          default: out = pool.integer_i32(*s > 0 ? 1 : 0); break;
        }
      }
    } else {
      std::vector<ExprId> kids;
      bool ok = true;
      for_each_child(d, Children::All, [&](ExprId k) {
        if (!ok) return;
        const std::optional<ExprId> r = self(self, k, depth + 1);
        if (r) kids.push_back(*r);
        else ok = false;
      });
      if (ok) out = kids.empty() ? e : with_children(pool, e, kids);
    }
    memo.emplace(e, out);
    return out;
  };
  return run(run, f, 0);
}

// The one x-dependent argument of the integrand's abs, sign and heaviside
// calls when there is exactly one; none otherwise.
std::optional<ExprId> single_sign_argument(ExprId f, ExprId x, ExprPool& pool) {
  std::optional<ExprId> found;
  const bool one = for_each_sign_argument(f, x, pool, false, [&](ExprId a) {
    if (found && *found != a) return false;
    found = a;
    return true;
  });
  if (!one) return std::nullopt;
  return found;
}

// An argument α·x + β with parameters in α or β (|s² − x| over [0, 2]): the
// root r = −β/α is placed in [lo, hi] as m = min(max(r, lo), hi), each clamp
// left out where the declared domains decide it, and the integral is the sum
// over [lo, m] and [m, hi], on which the argument has the signs −sign α and
// sign α (for r outside the interval one piece is empty). The sign of α must
// follow from the domains.
std::optional<IntegrationResult> clamped_split(ExprId f, ExprId x, ExprId lo, ExprId hi, ExprPool& pool,
                                               PieceIntegral piece) {
  const std::optional<ExprId> u = single_sign_argument(f, x, pool);
  if (!u) return std::nullopt;
  const ExprId beta = simplify(subs(*u, SubsMap{{x, pool.integer_i32(0)}}, pool), pool).value;
  const ExprId alpha = minus(subs(*u, SubsMap{{x, pool.integer_i32(1)}}, pool), beta, pool);
  const ExprId linear = pool.add({pool.mul({alpha, x}), beta});
  const ExprId rest = simplify_expanded(pool.add({*u, pool.mul({pool.integer_i32(-1), linear})}), pool).value;
  const auto* zero = std::get_if<node::Integer>(&pool.node(rest));
  if (!zero || zero->value.inner != 0 || !is_free_of(alpha, x, pool)) return std::nullopt;
  const std::optional<int> sign_alpha = sign_by_domains(pool, alpha);
  if (!sign_alpha || *sign_alpha == 0) return std::nullopt;
  const ExprId r = simplify(pool.mul({pool.integer_i32(-1), beta, pool.pow(alpha, pool.integer_i32(-1))}), pool).value;
  ExprId m = r;
  if (is_known_nonnegative(pool, minus(lo, r, pool), 64)) m = lo;
  else if (!is_known_nonnegative(pool, minus(r, lo, pool), 64)) m = pool.func("max", {r, lo});
  if (is_known_nonnegative(pool, minus(r, hi, pool), 64)) m = hi;
  else if (m != lo && !is_known_nonnegative(pool, minus(hi, r, pool), 64)) m = pool.func("min", {m, hi});
  std::vector<ExprId> values;
  for (const int side : {-1, 1}) {
    const ExprId from = side < 0 ? lo : m, to = side < 0 ? m : hi;
    if (from == to) continue;
    const std::optional<ExprId> g = constant_sign_form(f, x, pool, [&](ExprId arg) -> std::optional<int> {
      return arg == *u ? std::optional<int>(side * *sign_alpha) : std::nullopt;
    });
    if (!g) return std::nullopt;
    IntegrationResult part = piece(*g, x, from, to, pool);
    if (auto* e = std::get_if<IntegrationError>(&part)) {
      if (is_budget_failure(*e)) return part;
      return std::nullopt;
    }
    values.push_back(std::get<DerivedExpr>(part).value);
  }
  return IntegrationResult{DerivedExpr{{}, simplify(pool.add(std::move(values)), pool).value}};
}

}  // namespace

std::optional<IntegrationResult> sign_split_integral(ExprId given, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                                     PieceIntegral piece) {
  // A root of a square that turns sign is an absolute value: √(x⁴ − 2x² + 1) = |x² − 1|.
  const ExprId f = turning_squares_as_abs(given, x, pool);
  // The bounds are ordered by the sign decision, bounds with parameters
  // ([0, b] for b positive) too; only the clamped split takes those.
  const std::optional<int> order = compare_points(b, a, pool);
  if (!order || *order == 0) return std::nullopt;
  const bool ascending = *order > 0;
  const bool numeric = is_number_constant(a, pool) && is_number_constant(b, pool);
  const std::optional<std::vector<QPoly>> args = numeric ? sign_arguments(f, x, pool) : std::nullopt;
  if (!args) {
    std::optional<IntegrationResult> r = clamped_split(f, x, ascending ? a : b, ascending ? b : a, pool, piece);
    if (!r || std::holds_alternative<IntegrationError>(*r)) return r;
    ExprId sum = std::get<DerivedExpr>(*r).value;
    if (!ascending) sum = simplify(pool.mul({pool.integer_i32(-1), sum}), pool).value;
    if (sampled_value_defect(sum, f, x, a, b, pool)) return std::nullopt;
    return IntegrationResult{DerivedExpr{{RewriteStep{"split_at_sign_changes", given, sum, {}}}, sum}};
  }
  if (args->empty()) return std::nullopt;
  const ExprId lo = ascending ? a : b, hi = ascending ? b : a;
  std::vector<ExprId> points{lo, hi};
  for (const QPoly& p : *args) {
    const auto roots = roots_inside(p, x, lo, hi, pool);
    if (!roots) return std::nullopt;
    points.insert(points.end(), roots->begin(), roots->end());
  }
  const std::optional<std::vector<ExprId>> cuts = ordered_cuts(std::move(points), pool);
  if (!cuts || cuts->size() - 1 > kMaxPieces) return std::nullopt;
  std::vector<ExprId> values;
  for (size_t i = 0; i + 1 < cuts->size(); ++i) {
    budget_poll();
    // Each argument keeps one sign on the piece: the decided sign at its
    // exact midpoint, however close its ends lie.
    const SubsMap middle{{x, pool.mul({pool.rational_i32(1, 2), pool.add({(*cuts)[i], (*cuts)[i + 1]})})}};
    const std::optional<ExprId> g = constant_sign_form(f, x, pool, [&](ExprId arg) -> std::optional<int> {
      const std::optional<int> s = decided_sign(subs(arg, middle, pool), pool);
      return s && *s != 0 ? s : std::nullopt;
    });
    if (!g) return std::nullopt;
    IntegrationResult r = piece(*g, x, (*cuts)[i], (*cuts)[i + 1], pool);
    if (auto* e = std::get_if<IntegrationError>(&r)) {
      if (is_budget_failure(*e)) return r;
      return std::nullopt;
    }
    // Each piece's value is held against a rigorous enclosure of that piece
    // (the calls replaced, the integrand is smooth there).
    const ExprId v = std::get<DerivedExpr>(r).value;
    if (check_definite_value(v, *g, x, (*cuts)[i], (*cuts)[i + 1], pool) != DefiniteCheck::Enclosed)
      return std::nullopt;
    values.push_back(v);
  }
  ExprId sum = simplify(pool.add(std::move(values)), pool).value;
  if (!ascending) sum = simplify(pool.mul({pool.integer_i32(-1), sum}), pool).value;

  return IntegrationResult{DerivedExpr{{RewriteStep{"split_at_sign_changes", given, sum, {}}}, sum}};
}

}  // namespace quorvane
