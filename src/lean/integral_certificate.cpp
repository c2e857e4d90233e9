/*
 * Produces Lean proofs that an integral or antiderivative is right. Definite integrals use the
 * second fundamental theorem: the integrand is matched recursively, and each match yields a
 * derivative proof, an integrability proof and a printer for F, which are combined along constant
 * factors and sums. The integrand log x has its own template, since it needs both bounds positive.
 * Indefinite results are proved instead by differentiating F and turning the derivative log into
 * examples. In each route the expressions are printed before the scope's binders are read, and a
 * scope failure yields an empty certificate.
 */
#include "lean/integral_certificate.hpp"

#include <functional>

#include <fmt/format.h>

#include "derivative/diff.hpp"
#include "lean/deriv_terms.hpp"
#include "lean/derivative_tactics.hpp"
#include "lean/lean_expr.hpp"
#include "lean/rewrite_certificate.hpp"
#include "lean/shapes.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane::lean {

namespace {

using AtPoint = std::function<std::string(const std::string&)>;

// Lean terms for one integrand f with antiderivative F. `has_deriv` proves HasDerivAt for F,
// `integrable` proves f interval integrable, and `at` prints F at a point given as text, so one
// value serves x and both bounds. The three must describe the same F and f, term order included.
struct AntiderivativeParts {
  std::string has_deriv, integrable;
  AtPoint at;
};

std::string_view integral_header() {
  return "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
         "import Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv\n"
         "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\nimport Mathlib.Analysis.Calculus.Deriv.Pow\n"
         "import Mathlib.MeasureTheory.Integral.IntervalIntegral\n"
         "import Mathlib.MeasureTheory.Integral.FundThmCalculus\n\nopen Real\n\n";
}

// Differs from the general header in adding the integrability of log and the derivative of x * log
// x, and in leaving out arctan.
std::string_view log_integral_header() {
  return "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
         "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\nimport Mathlib.Analysis.Calculus.Deriv.Pow\n"
         "import Mathlib.MeasureTheory.Integral.IntervalIntegral\n"
         "import Mathlib.MeasureTheory.Integral.FundThmCalculus\nimport Mathlib.Analysis.SpecialFunctions.Integrals\n"
         "import Mathlib.Analysis.SpecialFunctions.Log.NegMulLog\n\nopen Real\n\n";
}

// `text` with every "(x : ℝ)" of the variable replaced by "(p)".
std::string substitute(std::string_view text, const std::string& var_text, const std::string& p) {
  // One left-to-right pass over the text; inserted text is not scanned again, so a point that
  // itself contains the variable causes no repeated replacement. With p = "b", "(2 : ℝ) * (x : ℝ)"
  // becomes "(2 : ℝ) * (b)".
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, var_text.size()) == var_text) {
      out += "(" + p + ")";
      i += var_text.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// sin, cos, exp of an affine argument u with a non-zero slope.
std::optional<AntiderivativeParts> linear_parts(LeanScope& scope, ExprPool& pool, Head f, ExprId u,
                                                ExprId x) {
  auto hu = has_deriv_term(scope, u, x);
  if (!hu) return std::nullopt;
  // The slope is what the chain rule multiplies in, and dividing by it restores the integrand:
  // cos(2x) gets sin(2x) / 2. A zero slope would make that a division by zero and is refused
  // below.
  std::optional<ExprId> a = u == x ? std::optional<ExprId>(pool.integer_i32(1)) : linear_coefficient(pool, u, x);
  if (!a || is_zero_value(pool, *a)) return std::nullopt;
  std::string h, fn;
  // Each case chains the derivative proof of u with that of the outer function. For sin the
  // antiderivative is -cos, hence the extra `.neg`.
  if (f == Head::cos) h = "(" + *hu + ").sin", fn = "Real.sin";
  else if (f == Head::sin) h = "((" + *hu + ").cos).neg", fn = "-Real.cos";
  else if (f == Head::exp) h = "(" + *hu + ").exp", fn = "Real.exp";
  else return std::nullopt;
  const bool unit = is_one_value(pool, *a);
  const std::string a_text = lean_expr(scope, *a);
  const std::string u_text = lean_expr(scope, u), var_text = "(" + scope.name_or_x(x) + " : ℝ)";
  AntiderivativeParts out;
  // With slope 1 the division is left out here and in `at` below; the two must agree, or the proof
  // term would speak of a different F.
  out.has_deriv = unit ? h : fmt::format("({}).div_const ({})", h, a_text);
  out.integrable = "((by continuity) : Continuous _).intervalIntegrable _ _";
  // Captures by value because the printer outlives this call. The argument u is printed once in
  // terms of x, and each point is then substituted into that text.
  out.at = [=](const std::string& p) {
    const std::string inner = substitute(u_text, var_text, p);
    return unit ? fmt::format("{} ({})", fn, inner) : fmt::format("({} ({})) / ({})", fn, inner, a_text);
  };
  return out;
}

// Matches integrands with a directly known antiderivative: the arctan kernel, positive integer
// powers of x, and sin, cos or exp of x or of an affine argument. It does not look inside sums or
// constant factors.
std::optional<AntiderivativeParts> kernel_parts(LeanScope& scope, ExprPool& pool, ExprId f, ExprId x) {
  const std::string xs = scope.name_or_x(x);
  // The matcher also reports whether the 1 is the first term of the denominator. The continuity
  // and positivity proofs follow that order, since each names the sum in the form it is printed.
  if (auto one_first = arctan_kernel(pool, f, x)) {
    AntiderivativeParts out;
    const std::string cont = *one_first ? "(continuous_const.add (continuous_pow 2))" : "((continuous_pow 2).add continuous_const)";
    const std::string pos = *one_first ? "(add_pos_of_pos_of_nonneg zero_lt_one (sq_nonneg t)).ne'"
                                       : "(add_pos_of_nonneg_of_pos (sq_nonneg t) zero_lt_one).ne'";
    out.has_deriv = *one_first ? "Real.hasDerivAt_arctan' " + xs
                               : fmt::format("(show HasDerivAt Real.arctan {} {} by simpa [add_comm] using "
                                             "Real.hasDerivAt_arctan' {})",
                                             lean_expr(scope, f), xs, xs);
    // The inverse of a continuous function is continuous only where it is non-zero, so `inv₀`
    // takes the proof that the denominator is positive at each t.
    out.integrable = fmt::format("({}.inv₀ (fun t => {})).intervalIntegrable _ _", cont, pos);
    out.at = [](const std::string& p) { return "Real.arctan (" + p + ")"; };
    return out;
  }
  if (f == x || var_power_1_to_64(pool, f, x) || (integer_power(pool, f) && integer_power(pool, f)->first == x &&
                                                 integer_power(pool, f)->second >= 1)) {
    // For x^3 this gives n = 3, the proof "(hasDerivAt_pow 4 x).div_const 4" and F = x^4 / 4;
    // plain x counts as n = 1.
    const int64_t n = f == x ? 1 : integer_power(pool, f)->second;
    // n + 1 is printed below, so the largest int64 value would overflow.
    if (n == INT64_MAX) return std::nullopt;
    AntiderivativeParts out;
    out.has_deriv = fmt::format("(hasDerivAt_pow {} {}).div_const {}", n + 1, xs, n + 1);
    out.integrable = n == 1 ? "continuous_id.intervalIntegrable _ _"
                            : fmt::format("(continuous_pow {}).intervalIntegrable _ _", n);
    out.at = [n](const std::string& p) { return fmt::format("({}) ^ ({} : ℕ) / ({})", p, n + 1, n + 1); };
    return out;
  }
  auto app = unary_application(pool, f);
  if (!app) return std::nullopt;
  // A bare x uses the library lemmas directly; other arguments go on to linear_parts, which
  // demands an affine form.
  if (app->second == x) {
    AntiderivativeParts out;
    if (app->first == Head::cos) {
      out = {"Real.hasDerivAt_sin " + xs, "Real.continuous_cos.intervalIntegrable _ _",
             [](const std::string& p) { return "Real.sin (" + p + ")"; }};
    } else if (app->first == Head::sin) {
      out = {"(Real.hasDerivAt_cos " + xs + ").neg", "Real.continuous_sin.intervalIntegrable _ _",
             [](const std::string& p) { return "-Real.cos (" + p + ")"; }};
    } else if (app->first == Head::exp) {
      out = {"Real.hasDerivAt_exp " + xs, "Real.continuous_exp.intervalIntegrable _ _",
             [](const std::string& p) { return "Real.exp (" + p + ")"; }};
    } else {
      return std::nullopt;
    }
    return out;
  }
  return linear_parts(scope, pool, app->first, app->second, x);
}

// Tries the whole integrand as a kernel, then a constant times a kernel, then a sum term by term.
// The factor's partner must itself be a kernel, so a constant times a sum is refused, while a sum
// of constant multiples is accepted.
std::optional<AntiderivativeParts> antiderivative_parts(LeanScope& scope, ExprPool& pool, ExprId f, ExprId x) {
  if (auto k = kernel_parts(scope, pool, f, x)) return k;
  if (auto split = split_constant_factor(pool, f)) {
    // c_first records the side of the constant. The lemma and the printed product both follow it,
    // so that F and f keep the order in which the integrand is written.
    auto [c, g, c_first] = *split;
    auto inner = kernel_parts(scope, pool, g, x);
    if (!inner) return std::nullopt;
    const std::string ct = lean_expr(scope, c), side = c_first ? "const_mul" : "mul_const";
    AtPoint at = inner->at;
    return AntiderivativeParts{
        fmt::format("({}).{} ({})", inner->has_deriv, side, ct), fmt::format("({}).{} ({})", inner->integrable, side, ct),
        [=](const std::string& p) { return c_first ? fmt::format("({}) * ({})", ct, at(p)) : fmt::format("({}) * ({})", at(p), ct); }};
  }
  if (const auto* sum = std::get_if<node::Add>(&pool.node(f)); sum && sum->children.size() >= 2) {
    // The list is copied because the recursive calls take the pool as mutable and linear_parts may
    // add a node to it, after which a reference into a node might no longer hold.
    const std::vector<ExprId> terms = sum->children;
    std::optional<AntiderivativeParts> acc;
    for (ExprId t : terms) {
      auto part = antiderivative_parts(scope, pool, t, x);
      if (!part) return std::nullopt;
      // The parts are folded from the left, so three terms give ((a).add (b)).add (c), the same
      // grouping Lean gives to a + b + c. One unmatched term refuses the whole sum.
      if (!acc) {
        acc = std::move(part);
        continue;
      }
      // Both printers are copied out before `acc` is replaced, since the new printer calls the old
      // one.
      AtPoint l = acc->at, r = part->at;
      acc = AntiderivativeParts{fmt::format("({}).add ({})", acc->has_deriv, part->has_deriv),
                                fmt::format("({}).add ({})", acc->integrable, part->integrable),
                                [=](const std::string& p) { return fmt::format("({}) + ({})", l(p), r(p)); }};
    }
    return acc;
  }
  return std::nullopt;
}

// Without a claimed value the goal is literally F(b) - F(a) and the theorem closes it exactly.
// With one, the theorem rewrites the integral and norm_num has to show that the difference equals
// the claim, which may fail.
std::string closing(std::optional<std::string> value_text) {
  if (!value_text) return "  exact intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint\n";
  return "  rw [intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint]\n  norm_num\n";
}

// Certificate for the integral of log x with F = x * log x - x. Both bounds must be positive so
// that the interval between them avoids 0, where the derivative rule does not hold.
LeanCertificate log_form(LeanScope& scope, ExprPool& pool, ExprId f, ExprId x, ExprId a, ExprId b,
                         std::optional<ExprId> value) {
  const std::string xs = scope.name_or_x(x);
  std::string opening, hyps, hb = "hb";
  // Positive numeric bounds get ha and hb as facts proved inside the example. Otherwise both
  // bounds must be symbols other than x, and positivity becomes a hypothesis; a mix of number and
  // symbol is refused.
  if (is_number(pool, a) && is_positive_number(pool, a) && is_positive_number(pool, b)) {
    opening = fmt::format("  have ha : (0 : ℝ) < {} := by norm_num\n  have hb : (0 : ℝ) < {} := by norm_num\n",
                          lean_expr(scope, a), lean_expr(scope, b));
  } else {
    if (pool.kind(a) != NodeKind::Symbol || pool.kind(b) != NodeKind::Symbol || a == x || b == x) return {};
    // Equal symbols need one hypothesis only, and later uses of hb are pointed at ha so that the
    // script refers to a name that exists.
    if (a == b) {
      hyps = fmt::format("(ha : 0 < {}) ", scope.name_of(a));
      hb = "ha";
    } else {
      hyps = fmt::format("(ha : 0 < {}) (hb : 0 < {}) ", scope.name_of(a), scope.name_of(b));
    }
  }
  const std::string A = lean_expr(scope, a), B = lean_expr(scope, b), ft = lean_expr(scope, f);
  const std::string F = fmt::format("({0}) * Real.log ({0}) - ({0})", xs);
  // Argument 1 is B and argument 0 is A, so this reads F(b) - F(a).
  const std::string computed =
      fmt::format("(({1}) * Real.log ({1}) - ({1})) - (({0}) * Real.log ({0}) - ({0}))", A, B);
  std::optional<std::string> claimed;
  if (value) claimed = lean_expr(scope, *value);
  std::string body = fmt::format(
      "-- ∫ {0} in {1}..{2}, {3} = F {2} - F {1}   (F = fun {0} => {4})\n"
      "-- certified via the second FTC for interval integrals, under 0 < a and 0 < b:\n"
      "--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)\n"
      "-- IntervalIntegrable log needs 0 ∉ uIcc a b (intervalIntegrable_log + Set.not_mem_uIcc_of_lt).\n",
      xs, A, B, ft, F);
  // x is bound by the integral, so it is taken out of the scope before the example's binders are
  // read.
  scope.unuse(x);
  const std::string binders = scope.binders();
  // Inside the script hx.1 gives min a b <= x, and lt_min with both positivity facts turns that
  // into 0 < x. The derivative of x * log x is log x + 1, and subtracting the identity's
  // derivative 1 leaves log x.
  body += fmt::format(
      "example {}{}: ∫ {} in ({})..({}), {} = {} := by\n{}  have hderiv : ∀ {} ∈ Set.uIcc ({}) ({}),\n"
      "      HasDerivAt (fun ({} : ℝ) => {}) ({}) {} := by\n    intro {} hx\n"
      "    have hxpos : (0 : ℝ) < {} := lt_of_lt_of_le (lt_min ha {}) hx.1\n"
      "    simpa using (hasDerivAt_mul_log hxpos.ne').sub (hasDerivAt_id {})\n"
      "  have hint : IntervalIntegrable (fun ({} : ℝ) => {}) MeasureTheory.volume ({}) ({}) :=\n"
      "    intervalIntegral.intervalIntegrable_log (Set.not_mem_uIcc_of_lt ha {})\n{}",
      binders, hyps, xs, A, B, ft, claimed.value_or(computed), opening, xs, A, B, xs, F, ft, xs, xs, xs, hb, xs, xs, ft,
      A, B, hb, closing(claimed));
  if (scope.failed()) return {};
  std::string text = assemble_file(log_integral_header(), scope, body);
  if (!acceptable_certificate(text)) return {};
  // A certificate with a claimed value is marked unchecked because its last step rests on
  // norm_num.
  return {std::move(text), value.has_value()};
}

}  // namespace

// Certifies the integral of f from a to b. When `value` is present it is the stated right-hand
// side; otherwise the statement uses F(b) - F(a) as printed from the matched parts.
LeanCertificate lean_antiderivative_certificate(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                                std::optional<ExprId> value) {
  if (is_or_contains_infinity(pool, a) || is_or_contains_infinity(pool, b)) return {};
  if (pool.kind(x) != NodeKind::Symbol) return {};
  LeanScope scope(pool);
  scope.begin_example();
  // log x is taken out before the general matching, which has no case for log; log of any other
  // argument therefore gets no certificate.
  if (auto app = application_of_var(pool, f, x); app && *app == Head::log) return log_form(scope, pool, f, x, a, b, value);
  auto parts = antiderivative_parts(scope, pool, f, x);
  if (!parts) return {};
  const std::string xs = scope.name_or_x(x);
  const std::string A = lean_expr(scope, a), B = lean_expr(scope, b), ft = lean_expr(scope, f);
  const std::string Fx = parts->at(xs);
  const std::string computed = fmt::format("({}) - ({})", parts->at(B), parts->at(A));
  std::optional<std::string> claimed;
  if (value) claimed = lean_expr(scope, *value);
  std::string body = fmt::format(
      "-- ∫ {0} in {1}..{2}, {3} = F {2} - F {1}   (F = fun {0} => {4})\n"
      "-- certified via the second FTC for interval integrals:\n"
      "--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)\n",
      xs, A, B, ft, Fx);
  // The bound variable of the integral is not a binder of the example.
  scope.unuse(x);
  std::string binders = scope.binders();
  body += fmt::format(
      "example {}: ∫ {} in ({})..({}), {} = {} := by\n  have hderiv : ∀ {} ∈ Set.uIcc ({}) ({}),\n"
      "      HasDerivAt (fun ({} : ℝ) => {}) ({}) {} := by\n    intro {} _\n    simpa using {}\n"
      "  have hint : IntervalIntegrable (fun ({} : ℝ) => {}) MeasureTheory.volume ({}) ({}) :=\n    {}\n{}",
      binders, xs, A, B, ft, claimed.value_or(computed), xs, A, B, xs, Fx, ft, xs, xs, parts->has_deriv, xs, ft, A,
      B, parts->integrable, closing(claimed));
  // Checked after the last name and expression have been requested, so a failure in any of them is
  // caught.
  if (scope.failed()) return {};
  std::string text = assemble_file(integral_header(), scope, body);
  if (!acceptable_certificate(text)) return {};
  return {std::move(text), value.has_value()};
}

// Certifies that F has derivative f by differentiating F and requiring the result to be the same
// node as the simplified f. Equal functions that end in different forms give no certificate.
LeanCertificate lean_diff_certificate(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  if (pool.kind(x) != NodeKind::Symbol || !diff_certificate_shape(pool, F, x)) return {};
  auto D = diff(F, x, pool);
  if (!D) return {};
  if (simplify(f, pool).value != D->value) return {};
  // The claim itself: F has derivative f. It is proved by the tactic of the
  // outermost derivative step; when that step's result is not literally f the
  // tactic is not known to reach f, and the certificate is unchecked.
  const RewriteStep* top = nullptr;
  // A later match replaces an earlier one, so `top` is the last derivative step that starts from F
  // itself. It points into D->steps, which must stay unchanged while it is used.
  for (const RewriteStep& s : D->steps)
    if (s.before == F && is_derivative_rule(s.rule)) top = &s;
  LeanScope scope(pool);
  scope.begin_example();
  const std::string xs = scope.name_of(x);
  std::optional<LeanTactic> tactic;
  if (top) tactic = lean_derivative_tactic(scope, *top, x);
  // The general tactic is the fallback both when no such step exists and when the step's rule has
  // no tactic.
  if (!tactic) tactic = general_derivative_tactic(scope, F, x);
  if (!tactic) return {};
  bool unchecked = tactic->may_fail || !top || top->after != f;
  const std::string Ft = lean_expr(scope, F), ft = lean_expr(scope, f);
  // If F does not contain x, the function's parameter is printed as "_x", marking it as
  // deliberately unused.
  const bool uses = F == x || occurs_in(pool, F, x);
  std::string body = fmt::format(
      "-- ∫ {2} d{0} = {1}\n-- certified via the FTC derivative relation: deriv (fun {0} => {1}) {0} = {2}\n"
      "-- The claim: the result is an antiderivative of the integrand.\n"
      "example {3}{4}: deriv (fun ({5} : ℝ) => {1}) {0} = {2} :=\n  {6}\n\n",
      xs, Ft, ft, scope.binders(), tactic->hypotheses.empty() ? "" : tactic->hypotheses + " ", uses ? xs : "_" + xs,
      tactic->tactic);
  // The remaining derivation follows the main claim as further examples in the same scope; if they
  // cannot be produced, the main claim is dropped too.
  auto steps = rewrite_examples(scope, *D, x, unchecked);
  if (!steps || scope.failed()) return {};
  std::string text = assemble_file(derivative_header(), scope, body + *steps);
  if (!acceptable_certificate(text)) return {};
  return {std::move(text), unchecked};
}

}  // namespace quorvane::lean
