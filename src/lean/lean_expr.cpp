/*
 * Turns a pool expression into Lean text by recursive descent: lean_expr dispatches on the node
 * kind, hands products and powers to their helpers, and these call back into it for the children.
 * The scope travels through the whole descent and records which symbols were named and how much
 * text was spent. Failure is kept in the scope as well as written into the text, so a caller may
 * join the pieces freely and test failed() once at the end.
 */
#include "lean/lean_expr.hpp"

#include <fmt/format.h>

#include "base/depth_guard.hpp"
#include "lean/shapes.hpp"

namespace quorvane::lean {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
  return out;
}

// Null for a head with no entry; abs has none because lean_expr writes it with bars instead of a
// function name.
const char* mapped_function(Head head) {
  static constexpr std::pair<Head, const char*> kMap[] = {
      {Head::sin, "Real.sin"},   {Head::cos, "Real.cos"},     {Head::tan, "Real.tan"},     {Head::exp, "Real.exp"},
      {Head::log, "Real.log"},   {Head::sqrt, "Real.sqrt"},   {Head::sinh, "Real.sinh"},   {Head::cosh, "Real.cosh"},
      {Head::tanh, "Real.tanh"}, {Head::atan, "Real.arctan"}, {Head::asin, "Real.arcsin"}, {Head::acos, "Real.arccos"},
      {Head::gamma, "Real.Gamma"},
  };
  for (const auto& [h, lean] : kMap)
    if (h == head) return lean;
  return nullptr;
}

std::string pow_text(LeanScope& scope, const node::Pow& p, bool neg) {
  const ExprPool& pool = scope.pool();
  const std::string base = "(" + lean_expr(scope, p.base, neg) + ")";
  // An integer exponent is typed ℕ so that Lean reads a natural power, not a real one. A negative
  // exponent moves onto the inverse: x^(-3) becomes (x)⁻¹ ^ (3 : ℕ), and x^(-1) is just (x)⁻¹.
  if (const auto* e = std::get_if<node::Integer>(&pool.node(p.exp))) {
    const mpz_class& v = e->value.inner;
    if (v == -1) return base + "⁻¹";
    if (v < 0) return fmt::format("{}⁻¹ ^ ({} : ℕ)", base, mpz_class(-v).get_str());
    return fmt::format("{} ^ ({} : ℕ)", base, v.get_str());
  }
  // The exponent is printed as a real term here, so Lean reads Real.rpow, whose meaning on
  // negative bases differs; real_domains supplies the hypotheses for that.
  return fmt::format("{} ^ {}", base, lean_expr(scope, p.exp, neg));
}

std::string mul_text(LeanScope& scope, const std::vector<ExprId>& factors, bool neg) {
  const ExprPool& pool = scope.pool();
  if (neg) {
    std::vector<ExprId> rest = factors_without_minus_one(pool, factors);
    // Only a product with exactly one factor -1 and something left over becomes a negation: (-1)·x
    // gives (-x). With two such factors, or nothing but -1, dropping them would change the value,
    // so the plain product is printed.
    if (factors.size() - rest.size() == 1 && !rest.empty()) {
      if (rest.size() == 1) return "(-" + lean_expr(scope, rest[0], true) + ")";
      return "(-(" + joined(lean_child_texts(scope, rest, true), " * ") + "))";
    }
  }
  return "(" + joined(lean_child_texts(scope, factors, neg), " * ") + ")";
}

}  // namespace

std::vector<ExprId> factors_without_minus_one(const ExprPool& pool, const std::vector<ExprId>& factors) {
  std::vector<ExprId> out;
  for (ExprId f : factors)
    if (!is_integer_value(pool, f, -1)) out.push_back(f);
  return out;
}

std::vector<std::string> lean_child_texts(LeanScope& scope, const std::vector<ExprId>& ids, bool negation_form) {
  std::vector<std::string> out;
  for (ExprId id : ids) out.push_back(lean_expr(scope, id, negation_form));
  return out;
}

std::string lean_expr(LeanScope& scope, ExprId id, bool neg) {
  const ExprPool& pool = scope.pool();
  // Deep or oversized input has no certificate; the check also bounds the recursion.
  if (scope.failed() || pool.entry(id).depth > kDepthLimit) {
    scope.fail();
    return std::string(kUnprintable);
  }
  std::string out = std::visit(
      [&](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, node::Symbol>) {
          if (n.name == "pi") return "(Real.pi : ℝ)";
          // Infinity has to be handled before printing, as the limit certificates do; reaching
          // this point fails the scope.
          if (n.name == "∞") return std::string(kUnprintable);
          return "(" + scope.name_of(id) + " : ℝ)";
        } else if constexpr (std::is_same_v<T, node::Integer>) {
          return "(" + n.value.inner.get_str() + " : ℝ)";
        } else if constexpr (std::is_same_v<T, node::Rational>) {
          return fmt::format("({} / {} : ℝ)", n.value.inner.get_num().get_str(), n.value.inner.get_den().get_str());
        } else if constexpr (std::is_same_v<T, node::Float>) {
          if (!mpfr_number_p(n.value.inner.get())) return std::string(kUnprintable);
          return "(" + float_decimal_text(n.value.inner.get()) + " : ℝ)";
        } else if constexpr (std::is_same_v<T, node::Add>) {
          return "(" + joined(lean_child_texts(scope, n.children, neg), " + ") + ")";
        } else if constexpr (std::is_same_v<T, node::Mul>) {
          return mul_text(scope, n.children, neg);
        } else if constexpr (std::is_same_v<T, node::Pow>) {
          return pow_text(scope, n, neg);
        } else if constexpr (std::is_same_v<T, node::Func>) {
          const char* lean = mapped_function(scope.pool().head(id));
          // Must come before the null test below, which would reject abs.
          if (scope.pool().head(id) == Head::abs && n.args.size() == 1) return "|" + lean_expr(scope, n.args[0], neg) + "|";
          if (!lean || n.args.size() != 1) return std::string(kUnprintable);
          return fmt::format("{} ({})", lean, lean_expr(scope, n.args[0], neg));
        } else {
          return std::string(kUnprintable);
        }
      },
      pool.node(id));
  if (out == kUnprintable) scope.fail();
  // Leaves are charged their text, inner nodes their brackets and operators.
  const NodeKind k = pool.kind(id);
  const bool leaf = k == NodeKind::Symbol || k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float;
  // The text of an inner node already contains its children's, so charging its full length would
  // count a deep leaf again at each level above it.
  scope.charge(leaf ? out.size() : 8);
  return out;
}

}  // namespace quorvane::lean
