#include "lean/derivative_tactics.hpp"

#include <fmt/format.h>

#include "lean/deriv_terms.hpp"
#include "lean/lean_expr.hpp"
#include "lean/shapes.hpp"

namespace quorvane::lean {

namespace {

// Replaces every "{x}" with the variable's name and "{h}" with a hypothesis name.
std::string fill(std::string_view text, std::string_view x, std::string_view h = "") {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, 3) == "{x}") {
      out += x;
      i += 3;
    } else if (text.substr(i, 3) == "{h}") {
      out += h;
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

constexpr std::string_view kGeneral =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_const, "
    "deriv_id'', Real.deriv_sin, Real.deriv_cos, Real.deriv_exp, Real.deriv_sinh, Real.deriv_cosh, "
    "differentiableAt_pow, differentiableAt_id', differentiableAt_const, Real.differentiableAt_sin, "
    "Real.differentiableAt_cos, Real.differentiableAt_exp, Real.differentiableAt_sinh, Real.differentiableAt_cosh, "
    "DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow]\n    try ring";
constexpr std::string_view kInverse =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_pow'', "
    "deriv_const, deriv_id'', deriv_inv, differentiableAt_pow, differentiableAt_id', differentiableAt_const, "
    "DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow, differentiableAt_inv.mpr {h}]\n    "
    "field_simp [{h}]\n    try ring";
constexpr std::string_view kLogRoot =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_const, "
    "deriv_id'', Real.deriv_sin, Real.deriv_cos, Real.deriv_exp, Real.deriv_sinh, Real.deriv_cosh, "
    "(Real.hasDerivAt_log {h}.ne').deriv, (Real.hasDerivAt_sqrt {h}.ne').deriv, differentiableAt_pow, "
    "differentiableAt_id', differentiableAt_const, Real.differentiableAt_sin, Real.differentiableAt_cos, "
    "Real.differentiableAt_exp, Real.differentiableAt_sinh, Real.differentiableAt_cosh, "
    "Real.differentiableAt_log {h}.ne', (Real.hasDerivAt_sqrt {h}.ne').differentiableAt, DifferentiableAt.add, "
    "DifferentiableAt.mul, DifferentiableAt.pow]\n    try field_simp [{h}.ne']\n    try ring\n    try tauto";
constexpr std::string_view kTangent =
    "by\n    have hderiv := (Real.hasDerivAt_tan {h}).deriv\n    have hinv : (1 + Real.tan {x} ^ 2)⁻¹ = "
    "Real.cos {x} ^ 2 := Real.inv_one_add_tan_sq {h}\n    have hsq : 1 + Real.tan {x} ^ 2 = (Real.cos {x} ^ 2)⁻¹ "
    ":= by rw [← hinv, inv_inv]\n    rw [hderiv, one_div, hsq]\n    ring";
constexpr std::string_view kTanh =
    "by\n    have hne : Real.cosh {x} ≠ 0 := (Real.cosh_pos {x}).ne'\n    simp only [Real.tanh_eq_sinh_div_cosh]\n"
    "    have hderiv := ((Real.hasDerivAt_sinh {x}).div (Real.hasDerivAt_cosh {x}) hne).deriv\n    rw [hderiv]\n"
    "    field_simp [hne]\n    simp [pow_two, sub_eq_add_neg, Real.cosh_sq_sub_sinh_sq]";

LeanTactic nonzero_var(LeanScope& scope, ExprId x, std::string_view tactic) {
  const std::string xs = scope.name_or_x(x);
  return {fmt::format("(hnz_{0} : {0} ≠ 0)", xs), fill(tactic, xs, "hnz_" + xs)};
}

LeanTactic positive_var(LeanScope& scope, ExprId x, std::string_view tactic) {
  const std::string xs = scope.name_or_x(x);
  return {fmt::format("(hpos_{0} : 0 < {0})", xs), fill(tactic, xs, "hpos_" + xs)};
}

std::optional<LeanTactic> chain_elementary(LeanScope& scope, const RewriteStep& step, ExprId x,
                                           std::string_view f) {
  const ExprPool& pool = scope.pool();
  const std::string xs = scope.name_or_x(x);
  if (application_of_var(pool, step.before, x))
    return LeanTactic{"", fmt::format("by simp [Real.deriv_{}, one_mul, mul_one]", f)};
  auto app = unary_application(pool, step.before);
  if (!app) return std::nullopt;
  auto h = var_power_lemma(scope, app->second, x);
  if (!h) h = function_has_deriv_term(scope, app->second, x);
  if (!h) return std::nullopt;
  return LeanTactic{"", fmt::format("by\n    have hg := {}\n    rw [(hg.{}).deriv]\n    try push_cast\n    ring", *h, f)};
}

std::optional<LeanTactic> registry_primitive(LeanScope& scope, const RewriteStep& step, ExprId x) {
  auto name = application_of_var(scope.pool(), step.before, x);
  if (!name) return std::nullopt;
  const std::string xs = scope.name_or_x(x);
  if (*name == Head::tan)
    return LeanTactic{fmt::format("(hnz_cos_{0} : Real.cos {0} ≠ 0)", xs), fill(kTangent, xs, "hnz_cos_" + xs)};
  if (*name == Head::sinh || *name == Head::cosh)
    return LeanTactic{"", fmt::format("by simp [Real.deriv_{}, one_mul, mul_one]", head_name(*name))};
  if (*name == Head::atan)
    return LeanTactic{"", fill("by\n    rw [(Real.hasDerivAt_arctan' {x}).deriv]\n    ring", xs)};
  if (*name == Head::asin)
    return LeanTactic{fmt::format("(hab_{0} : -1 < {0} ∧ {0} < 1)", xs),
                      fill("by\n    have hderiv := (Real.hasDerivAt_arcsin {h}.1.ne' {h}.2.ne).deriv\n    rw [hderiv, "
                           "one_div]\n    ring",
                           xs, "hab_" + xs)};
  if (*name == Head::tanh) return LeanTactic{"", fill(kTanh, xs)};
  return std::nullopt;
}

std::optional<LeanTactic> power_fallback(LeanScope& scope, const RewriteStep& step, ExprId x) {
  if (auto n = negative_var_power(scope.pool(), step.before, x)) {
    if (*n == -1)
      return nonzero_var(scope, x, "by\n    have h := (hasDerivAt_inv {h}).deriv\n    rw [h]\n    field_simp [{h}]\n    try ring");
    const std::string m = mpz_class(-mpz_class(static_cast<long>(*n))).get_str();
    return nonzero_var(scope, x,
                       "by\n    have hinv := hasDerivAt_inv {h}\n    rw [(hinv.pow " + m +
                           ").deriv]\n    field_simp [{h}]\n    try ring");
  }
  return elementary_power_tactic(scope, step.before, x);
}

std::optional<LeanTactic> product_cases(LeanScope& scope, const RewriteStep& step, ExprId x) {
  const ExprPool& pool = scope.pool();
  const std::string xs = scope.name_or_x(x);
  if (const auto* m = std::get_if<node::Mul>(&pool.node(step.before)); m && m->children.size() == 2) {
    for (int second = 1; second >= 0; --second) {
      auto g = reciprocal_base(pool, m->children[size_t(second)]);
      if (!g) continue;
      auto num = application_of_var(pool, m->children[size_t(1 - second)], x);
      auto den = application_of_var(pool, *g, x);
      if (num && den && !elementary_lemma(*num).empty() && !elementary_lemma(*den).empty()) {
        return LeanTactic{
            fmt::format("(hnz_{1}_{0} : Real.{1} {0} ≠ 0)", xs, head_name(*den)),
            fmt::format("by\n    have hf := {0} {2}\n    have hg := ({1} {2}).inv hnz_{3}_{2}\n    rw [({4}).deriv]\n"
                        "    field_simp [hnz_{3}_{2}]\n    try ring",
                        elementary_lemma(*num), elementary_lemma(*den), xs, head_name(*den),
                        second ? "hf.mul hg" : "hg.mul hf")};
      }
      break;
    }
  }
  if (auto split = split_constant_factor(pool, step.before)) {
    auto [c, g, c_first] = *split;
    auto app = unary_application(pool, g);
    if (app && !elementary_lemma(app->first).empty() && app->second != x) {
      if (auto hu = has_deriv_term(scope, app->second, x))
        return LeanTactic{"", fmt::format("by\n    have hg := {}\n    rw [((hg.{}).{} {}).deriv]\n    try push_cast\n    ring",
                                          *hu, head_name(app->first), c_first ? "const_mul" : "mul_const", lean_expr(scope, c))};
    }
  }
  return general_derivative_tactic(scope, step.before, x);
}

}  // namespace

bool is_derivative_rule(std::string_view r) {
  return r.starts_with("diff_") || r == "sum_rule" || r == "chain_rule" || r == "power_rule" ||
         r == "product_rule" || r == "quotient_rule" || r == "power_rule_n0" || r == "power_rule_n1";
}

std::optional<LeanTactic> general_derivative_tactic(LeanScope& scope, ExprId e, ExprId x) {
  const ExprPool& pool = scope.pool();
  if (diff_chain_shape(pool, e, x, false)) return LeanTactic{"", std::string(kGeneral)};
  bool seen = false;
  if (negative_power_shape(pool, e, x, seen) && seen) return nonzero_var(scope, x, kInverse);
  if (diff_chain_shape(pool, e, x, true)) return positive_var(scope, x, kLogRoot);
  return std::nullopt;
}

std::optional<LeanTactic> lean_derivative_tactic(LeanScope& scope, const RewriteStep& step, ExprId x) {
  const ExprPool& pool = scope.pool();
  const std::string_view r = step.rule;
  if (r == "diff_sin") return chain_elementary(scope, step, x, "sin");
  if (r == "diff_cos") return chain_elementary(scope, step, x, "cos");
  if (r == "diff_exp") return chain_elementary(scope, step, x, "exp");
  if (r == "diff_log") {
    if (!application_of_var(pool, step.before, x)) return std::nullopt;
    return LeanTactic{"", "by simp [Real.deriv_log, one_mul, mul_one]"};
  }
  if (r == "diff_sqrt") {
    if (!application_of_var(pool, step.before, x)) return std::nullopt;
    return positive_var(scope, x, "by\n    have h := (Real.hasDerivAt_sqrt {h}.ne').deriv\n    rw [h]\n    ring");
  }
  if (r == "sum_rule" || r == "diff_univariate_poly") return general_derivative_tactic(scope, step.before, x);
  if (r == "diff_primitive_registry") return registry_primitive(scope, step, x);
  const auto* p = std::get_if<node::Pow>(&pool.node(step.before));
  const bool simple_power = p && p->base == x && diff_chain_shape(pool, step.before, x, false);
  if (r == "power_rule" || r == "power_rule_n1") {
    if (simple_power) return LeanTactic{"", "by simp [deriv_pow, deriv_mul]; try ring"};
    if (r == "power_rule") return power_fallback(scope, step, x);
    return std::nullopt;
  }
  if (r == "power_rule_n0") {
    if (simple_power) return LeanTactic{"", "by simp [deriv_const]"};
    return std::nullopt;
  }
  if (r == "product_rule") return product_cases(scope, step, x);
  if (r == "diff_const") return LeanTactic{"", "by simp [deriv_const]"};
  if (r == "diff_identity") return LeanTactic{"", "by simp [deriv_id]"};
  return std::nullopt;
}

}  // namespace quorvane::lean
