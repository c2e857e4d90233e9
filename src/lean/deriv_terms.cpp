#include "lean/deriv_terms.hpp"

#include <fmt/format.h>

#include "lean/lean_expr.hpp"
#include "lean/shapes.hpp"

namespace quorvane::lean {

namespace {

// c·x or x·c with a number c: the scaled identity term.
std::optional<std::string> scaled_identity(LeanScope& scope, ExprId t, ExprId x) {
  const ExprPool& pool = scope.pool();
  const auto* m = std::get_if<node::Mul>(&pool.node(t));
  if (!m || m->children.size() != 2) return std::nullopt;
  const std::string xs = scope.name_or_x(x);
  if (m->children[0] == x && is_number(pool, m->children[1]))
    return fmt::format("(hasDerivAt_id' {}).mul_const {}", xs, lean_expr(scope, m->children[1]));
  if (m->children[1] == x && is_number(pool, m->children[0]))
    return fmt::format("(hasDerivAt_id' {}).const_mul {}", xs, lean_expr(scope, m->children[0]));
  return std::nullopt;
}

}  // namespace

std::string elementary_lemma(Head f) {
  if (f == Head::sin) return "Real.hasDerivAt_sin";
  if (f == Head::cos) return "Real.hasDerivAt_cos";
  if (f == Head::exp) return "Real.hasDerivAt_exp";
  return "";
}

std::optional<std::string> affine_has_deriv_term(LeanScope& scope, ExprId u, ExprId x) {
  const ExprPool& pool = scope.pool();
  const auto* a = std::get_if<node::Add>(&pool.node(u));
  if (!a || a->children.size() != 2) return std::nullopt;
  const ExprId t0 = a->children[0], t1 = a->children[1];
  ExprId c, t;
  bool c_second;
  if (is_number(pool, t1)) {
    c = t1, t = t0, c_second = true;
  } else if (is_number(pool, t0)) {
    c = t0, t = t1, c_second = false;
  } else {
    return std::nullopt;
  }
  std::optional<std::string> term =
      t == x ? std::optional<std::string>("hasDerivAt_id' " + scope.name_or_x(x)) : scaled_identity(scope, t, x);
  if (!term) return std::nullopt;
  return fmt::format("({}).{} {}", *term, c_second ? "add_const" : "const_add", lean_expr(scope, c));
}

std::optional<std::string> has_deriv_term(LeanScope& scope, ExprId u, ExprId x) {
  if (u == x) return "hasDerivAt_id' " + scope.name_or_x(x);
  if (auto t = scaled_identity(scope, u, x)) return t;
  return affine_has_deriv_term(scope, u, x);
}

std::optional<std::string> var_power_lemma(LeanScope& scope, ExprId id, ExprId x) {
  auto bp = integer_power(scope.pool(), id);
  if (!bp || bp->first != x || bp->second <= 1) return std::nullopt;
  return fmt::format("hasDerivAt_pow {} {}", bp->second, scope.name_or_x(x));
}

std::optional<std::string> product_has_deriv_term(LeanScope& scope, ExprId u, ExprId x) {
  if (auto t = scaled_identity(scope, u, x)) return t;
  const ExprPool& pool = scope.pool();
  const auto* m = std::get_if<node::Mul>(&pool.node(u));
  if (!m || m->children.size() != 2) return std::nullopt;
  const ExprId f0 = m->children[0], f1 = m->children[1];
  if (is_number(pool, f1))
    if (auto p = var_power_lemma(scope, f0, x)) return fmt::format("({}).mul_const {}", *p, lean_expr(scope, f1));
  if (is_number(pool, f0))
    if (auto p = var_power_lemma(scope, f1, x)) return fmt::format("({}).const_mul {}", *p, lean_expr(scope, f0));
  return std::nullopt;
}

std::optional<std::string> function_has_deriv_term(LeanScope& scope, ExprId u, ExprId x) {
  const ExprPool& pool = scope.pool();
  if (const auto* a = std::get_if<node::Add>(&pool.node(u)); a && a->children.size() == 2)
    return affine_has_deriv_term(scope, u, x);
  if (const auto* m = std::get_if<node::Mul>(&pool.node(u)); m && m->children.size() == 2)
    return product_has_deriv_term(scope, u, x);
  if (auto name = application_of_var(pool, u, x)) {
    const std::string lemma = elementary_lemma(*name);
    if (!lemma.empty()) return lemma + " " + scope.name_or_x(x);
  }
  return std::nullopt;
}

std::optional<LeanTactic> elementary_power_tactic(LeanScope& scope, ExprId before, ExprId x) {
  const ExprPool& pool = scope.pool();
  auto bp = integer_power(pool, before);
  if (!bp) return std::nullopt;
  auto name = application_of_var(pool, bp->first, x);
  if (!name) return std::nullopt;
  const std::string lemma = elementary_lemma(*name);
  if (lemma.empty()) return std::nullopt;
  const std::string xs = scope.name_or_x(x);
  if (bp->second >= 2)
    return LeanTactic{"", fmt::format("by\n    have hf := {} {}\n    rw [(hf.pow {}).deriv]\n    push_cast\n    ring",
                                      lemma, xs, bp->second)};
  if (bp->second == -1)
    return LeanTactic{fmt::format("(hnz_{1}_{0} : Real.{1} {0} ≠ 0)", xs, head_name(*name)),
                      fmt::format("by\n    have hf := {} {}\n    rw [(hf.inv hnz_{}_{}).deriv]\n    ring", lemma, xs,
                                  head_name(*name), xs)};
  return std::nullopt;
}

}  // namespace quorvane::lean
