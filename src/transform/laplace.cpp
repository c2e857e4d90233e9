/*
 * Computes the forward transform by recursive pattern matching on the expression tree.
 * laplace_transform checks the variables, runs Forward and simplifies the result once at the end.
 * Forward::forward chooses a rule by node type: sums go term by term, calls go to function_rule,
 * and products lose their constant factors and go to product_rule. That rule takes out one factor,
 * sends the rest back to forward and adjusts the returned image. A refusal at any level is passed
 * up and ends the whole transform.
 */
#include "transform/laplace.hpp"

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "errors/analysis_codes.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"
#include "transform/blocks.hpp"

namespace quorvane {

// The numeric value of kind selects the variant within kLaplaceErrors, so the enumerator values
// must stay in step with that table. SameVariable passes no text, since laplace_transform leaves
// it empty.
errors::CodedError LaplaceError::coded() const {
  const auto variant = static_cast<std::size_t>(kind);
  if (kind == Kind::SameVariable) return errors::coded(errors::kLaplaceErrors, variant);
  return errors::coded(errors::kLaplaceErrors, variant, {text});
}

namespace {

struct Forward {
  ExprId t, s;
  ExprPool& pool;

  std::unexpected<LaplaceError> refuse(std::string text) const {
    return std::unexpected(LaplaceError{LaplaceError::Kind::NoRule, std::move(text)});
  }
  std::string text(ExprId e) const { return message_text(pool, e); }
  ExprId simp(ExprId e) { return simplify(e, pool).value; }
  ExprId s_power(uint64_t k) { return pool.pow(s, pool.integer(BigInt(mpz_class(k)))); }

  // nullopt means the shift is accepted. With a < 0 the step or impulse lies before t = 0, where
  // the integral starts, so the factor e^(−a·s) would not apply. A symbolic a is refused too
  // unless it is known to be nonnegative.
  std::optional<LaplaceError> check_shift(ExprId a) {
    if (known_nonnegative(a, pool)) return std::nullopt;
    const ExprData& d = pool.node(a);
    if (std::holds_alternative<node::Integer>(d) || std::holds_alternative<node::Rational>(d))
      return LaplaceError{LaplaceError::Kind::NoRule,
                          "shift a = " + text(a) + " must be ≥ 0 for unilateral Heaviside/Dirac"};
    return LaplaceError{LaplaceError::Kind::NoRule,
                        "shift a = " + text(a) + " is not known to be ≥ 0 (declare its symbols positive)"};
  }

  LaplaceResult forward(ExprId f, uint32_t depth);
  LaplaceResult function_rule(const std::string& name, ExprId u);
  LaplaceResult product_rule(ExprId g, uint32_t depth);
};

LaplaceResult Forward::forward(ExprId f, uint32_t depth) {
  budget_poll();
  if (depth > kLaplaceMaxDepth) return refuse("recursion depth exceeded");
  if (free_of(f, t, pool)) return pool.mul({f, recip_expr(s, pool)});
  if (f == t) return recip_expr(s_power(2), pool);
  const ExprData node = pool.node(f);
  if (const auto* sum = std::get_if<node::Add>(&node)) {
    std::vector<ExprId> images;
    for (ExprId c : sum->children) {
      auto r = forward(c, depth + 1);
      if (!r) return r;
      images.push_back(*r);
    }
    return pool.add(std::move(images));
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    FactorSplit split = split_free_factors(m->children, t, pool);
    const ExprId g = split.dependent.size() == 1 ? split.dependent[0] : pool.mul(split.dependent);
    auto v = product_rule(g, depth);
    // A refusal, or an image with no constant to restore, is returned as it is.
    if (!v || split.free.empty()) return v;
    const ExprId c = split.free.size() == 1 ? split.free[0] : pool.mul(split.free);
    return pool.mul({c, *v});
  }
  if (const auto* p = std::get_if<node::Pow>(&node); p && p->base == t) {
    const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
    if (!k || k->value.inner < 0) return refuse("t^e with non-integer exponent: " + text(f));
    if (k->value.inner > kLaplaceMaxPower)
      return refuse(fmt::format("t^n with n above the cap of {}: {}", kLaplaceMaxPower, text(f)));
    // The cap tested above keeps this conversion and the factorial small. The rule is n!/s^(n+1),
    // so t³ gives 6/s⁴.
    const uint64_t n = k->value.inner.get_ui();
    mpz_class fact;
    mpz_fac_ui(fact.get_mpz_t(), n);
    return pool.mul({pool.integer(BigInt(fact)), recip_expr(s_power(n + 1), pool)});
  }
  if (const auto* fn = std::get_if<node::Func>(&node); fn && fn->args.size() == 1) return function_rule(fn->name, fn->args[0]);
  return refuse(text(f));
}

LaplaceResult Forward::function_rule(const std::string& name, ExprId u) {
  auto affine = affine_in(u, t, pool);
  if (name == "exp") {
    if (!affine) return refuse("exp of non-affine argument: " + text(u));
    if (!is_integer(affine->offset, 0, pool)) return refuse("exp(a t + b): nonzero constant offset");
    return recip_expr(pool.add({s, neg_expr(affine->coefficient, pool)}), pool);
  }
  if (name == "sin" || name == "cos" || name == "sinh" || name == "cosh") {
    if (!affine) return refuse(name + " of non-affine argument: " + text(u));
    if (!is_integer(affine->offset, 0, pool) || is_integer(affine->coefficient, 0, pool))
      return refuse(name + "(b t): argument must be a nonzero multiple of t");
    const ExprId c = affine->coefficient;
    ExprId c2;
    const auto* cp = std::get_if<node::Pow>(&pool.node(c));
    const auto* half = cp ? std::get_if<node::Rational>(&pool.node(cp->exp)) : nullptr;
    // For a coefficient that is itself a square root, the square is taken directly from the base:
    // cos(√2·t) gives s/(s² + 2) without relying on the simplifier.
    if (half && half->value.inner == mpq_class(1, 2)) c2 = cp->base;
    else c2 = simp(pool.pow(c, pool.integer_i64(2)));
    const bool hyperbolic = name == "sinh" || name == "cosh";
    // Only the sign separates the two families: cos(3·t) gives s/(s² + 9) and cosh(3·t) gives
    // s/(s² − 9).
    const ExprId den = recip_expr(pool.add({s_power(2), hyperbolic ? neg_expr(c2, pool) : c2}), pool);
    const bool sine = name == "sin" || name == "sinh";
    return pool.mul({sine ? c : s, den});
  }
  if (name == "heaviside" || name == "diracdelta") {
    if (!affine) return refuse(name + " of non-affine argument: " + text(u));
    if (!is_integer(affine->coefficient, 1, pool))
      return refuse(name + "(c·t − a): coefficient of t must be 1");
    // The argument is t − a, so a is minus the offset: heaviside(t − 2) has a = 2 and gives
    // e^(−2·s)/s, while the impulse gives e^(−2·s).
    const ExprId a = simp(neg_expr(affine->offset, pool));
    if (auto e = check_shift(a)) return std::unexpected(*e);
    const ExprId decay = pool.func("exp", {simp(neg_expr(pool.mul({a, s}), pool))});
    return name == "heaviside" ? pool.mul({decay, recip_expr(s, pool)}) : decay;
  }
  return refuse(name + "(...)");
}

// The loops set the precedence: exponentials, then steps, then powers of t. The first usable
// factor is removed and the remaining product goes back through forward, which may pick a further
// factor there.
LaplaceResult Forward::product_rule(ExprId g, uint32_t depth) {
  const std::vector<ExprId> fs = factors_of(g, pool);
  auto call_arg = [&](ExprId f, const char* name) -> std::optional<ExprId> {
    const auto* fn = std::get_if<node::Func>(&pool.node(f));
    if (!fn || fn->name != name || fn->args.size() != 1) return std::nullopt;
    return fn->args[0];
  };
  for (size_t i = 0; i < fs.size(); ++i) {
    auto u = call_arg(fs[i], "exp");
    if (!u) continue;
    auto affine = affine_in(*u, t, pool);
    // An unsuitable exponential is skipped, not refused, so that another factor can still be
    // tried.
    if (!affine || !is_integer(affine->offset, 0, pool) || is_integer(affine->coefficient, 0, pool)) continue;
    const ExprId c = affine->coefficient;
    auto inner = forward(product_except(fs, i, pool), depth + 1);
    if (!inner) return inner;
    // Multiplying by e^(c·t) moves the image from s to s − c. For t·exp(2·t) the inner image 1/s²
    // becomes 1/(s − 2)².
    return subs(*inner, SubsMap{{s, simp(pool.add({s, neg_expr(c, pool)}))}}, pool);
  }
  for (size_t i = 0; i < fs.size(); ++i) {
    auto u = call_arg(fs[i], "heaviside");
    if (!u) continue;
    auto affine = affine_in(*u, t, pool);
    if (!affine || !is_integer(affine->coefficient, 1, pool)) continue;
    const ExprId a = simp(neg_expr(affine->offset, pool));
    if (auto e = check_shift(a)) return std::unexpected(*e);
    const ExprId decay = pool.func("exp", {simp(neg_expr(pool.mul({a, s}), pool))});
    const ExprId rest = product_except(fs, i, pool);
    if (is_integer(rest, 1, pool)) return pool.mul({decay, recip_expr(s, pool)});
    // The step's rule needs the remaining factor at t + a. For t·heaviside(t − 2) that is t + 2,
    // so the result is e^(−2·s)·(1/s² + 2/s).
    auto shifted = forward(simp(subs(rest, SubsMap{{t, simp(pool.add({t, a}))}}, pool)), depth + 1);
    if (!shifted) return shifted;
    return pool.mul({decay, *shifted});
  }
  for (size_t i = 0; i < fs.size(); ++i) {
    uint64_t n = 0;
    if (fs[i] == t) {
      n = 1;
    } else if (const auto* p = std::get_if<node::Pow>(&pool.node(fs[i])); p && p->base == t) {
      const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
      if (!k || k->value.inner <= 0 || !k->value.inner.fits_ulong_p()) continue;
      if (k->value.inner > kLaplaceMaxOrder)
        return refuse(fmt::format("t^n·g(t) with n above the cap of {} for frequency differentiation: {}",
                                  kLaplaceMaxOrder, text(fs[i])));
      n = k->value.inner.get_ui();
    } else {
      continue;
    }
    auto inner = forward(product_except(fs, i, pool), depth + 1);
    if (!inner) return inner;
    ExprId image = *inner;
    // Each factor t costs one derivative in s and one change of sign; the signs are applied
    // together after the loop. For t·sin(2·t), 2/(s² + 4) differentiates to −4·s/(s² + 4)², and
    // the result is 4·s/(s² + 4)².
    for (uint64_t j = 0; j < n; ++j) {
      budget_poll();
      auto d = diff(image, s, pool);
      if (!d) return refuse("frequency-diff failed");
      image = d->value;
    }
    return pool.mul({pool.integer_i64(n % 2 ? -1 : 1), image});
  }
  // A product that no loop could reduce has to stop here, because forward would send it straight
  // back to this method.
  if (std::holds_alternative<node::Mul>(pool.node(g))) return refuse(text(g));
  return forward(g, depth + 1);
}

}  // namespace

LaplaceResult laplace_transform(ExprId f, ExprId t, ExprId s, ExprPool& pool) {
  if (t == s) return std::unexpected(LaplaceError{LaplaceError::Kind::SameVariable, {}});
  if (!is_symbol(t, pool) || !is_symbol(s, pool))
    return std::unexpected(LaplaceError{LaplaceError::Kind::NoRule,
                                        "the time " + message_text(pool, t) + " and the frequency " +
                                            message_text(pool, s) + " must be symbols"});
  // An s inside f would count as a constant, and the later substitution and differentiation in s
  // would then change it along with the image.
  if (!free_of(f, s, pool))
    return std::unexpected(LaplaceError{LaplaceError::Kind::NoRule, "the function " + message_text(pool, f) +
                                                                         " depends on the frequency variable " +
                                                                         message_text(pool, s)});
  Forward fw{t, s, pool};
  auto r = fw.forward(f, 0);
  if (!r) return r;
  return simplify(*r, pool).value;
}

}  // namespace quorvane
