/*
 * Computes Fourier transforms by matching the integrand against closed forms and recursing through
 * sums, constant factors and modulations. The entry point checks the variables, runs Rules::term
 * on the function, then simplifies and tidies the image; the inverse reuses the forward transform
 * and reflects its variable. Within Rules, term picks the rule by node kind and hands single
 * functions to function and exp_rule, which return images in xi. A rule that recognises a form but
 * cannot show its sign condition refuses with that condition in the text, and one refused part
 * refuses the whole transform.
 */
#include "transform/fourier.hpp"

#include "budget/budget.hpp"
#include "errors/analysis_codes.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/sign_decision.hpp"
#include "transform/blocks.hpp"
#include "kernel/pi.hpp"

namespace quorvane {

// The enum value serves as the index into the error table, so the numbers of Kind and the order of
// that table belong together. SameVariable passes no argument because its text is empty.
errors::CodedError FourierError::coded() const {
  const auto variant = static_cast<std::size_t>(kind);
  if (kind == Kind::SameVariable) return errors::coded(errors::kFourierErrors, variant);
  return errors::coded(errors::kFourierErrors, variant, {text});
}

namespace {

// Holds the two variables and the pool for one transform. The functions keep no other state, so
// term can call itself freely.
struct Rules {
  ExprId x, xi;
  ExprPool& pool;

  std::unexpected<FourierError> refuse(std::string text) const {
    return std::unexpected(FourierError{FourierError::Kind::NoRule, std::move(text)});
  }
  std::string text(ExprId e) const { return message_text(pool, e); }
  ExprId simp(ExprId e) { return simplify(e, pool).value; }
  ExprId pi() { return pi_symbol(pool); }
  ExprId two_pi_i() { return pool.mul({pool.integer_i64(2), pi(), pool.imaginary_unit()}); }
  // The empty list folds to the neutral element, 0 for a sum and 1 for a product, so callers need
  // no special case when no term or factor was collected.
  ExprId fold(std::vector<ExprId> v, bool sum) {
    if (v.empty()) return pool.integer_i64(sum ? 0 : 1);
    if (v.size() == 1) return v[0];
    return sum ? pool.add(std::move(v)) : pool.mul(std::move(v));
  }
  // e^(−2πi·a·ξ), the image of δ(x − a) and the factor that a shift of the function by a brings
  // in.
  ExprId phase(ExprId a) { return pool.func("exp", {simp(neg_expr(pool.mul({two_pi_i(), a, xi}), pool))}); }
  // Puts the constant factors that term split off back in front of the image.
  ExprId with(const std::vector<ExprId>& c, ExprId image) { return c.empty() ? image : pool.mul({fold(c, false), image}); }
  // A positive constant, or the refusal that names the convergence condition.
  std::optional<FourierError> require_positive(ExprId a, const std::string& what) {
    // Note the sense: an absent value means the condition holds, and a present one is the refusal
    // to pass on.
    if (known_positive(a, pool)) return std::nullopt;
    // A number the decider put at or below 0: the integral diverges.
    const bool diverges = is_number_constant(a, pool) && decided_sign(a, pool).has_value();
    return FourierError{FourierError::Kind::NoRule,
                        what + (diverges ? ": the integral diverges, since it converges only for " + text(a) + " > 0"
                                         : ": the integral converges only for " + text(a) + " > 0, which is not known")};
  }
  FourierResult term(ExprId t, uint32_t depth);
  std::optional<FourierResult> lorentzian(ExprId t);
  FourierResult function(const std::string& name, ExprId arg);
  FourierResult exp_rule(ExprId u);
  std::optional<ExprId> modulation_frequency(ExprId e);
};

// Reads c0 out of e^(2πi·c0·x). The coefficient of x must have i, π and 2 as separate factors; one
// of each is removed and what remains is c0, so e^(2πi·x) gives the empty product 1.
std::optional<ExprId> Rules::modulation_frequency(ExprId e) {
  const auto* fn = std::get_if<node::Func>(&pool.node(e));
  if (!fn || fn->name != "exp" || fn->args.size() != 1) return std::nullopt;
  auto affine = affine_in(fn->args[0], x, pool);
  if (!affine || !is_integer(affine->offset, 0, pool) || is_integer(affine->coefficient, 0, pool)) return std::nullopt;
  std::vector<ExprId> fs = factors_of(affine->coefficient, pool);
  for (ExprId key : {pool.imaginary_unit(), pi(), pool.integer_i64(2)}) {
    auto it = std::find(fs.begin(), fs.end(), key);
    if (it == fs.end()) return std::nullopt;
    fs.erase(it);
  }
  const ExprId rest = fold(fs, false);
  // A second i would make the exponent real: with c0 = i·c the function is e^(−2π·c·x), which
  // grows on one side and is no modulation.
  if (!free_of(rest, pool.imaginary_unit(), pool)) return std::nullopt;
  return simp(rest);
}

// Matches e/(k + a·x²) with e, k and a free of x, then checks that it is the table form by setting
// b = e/2 and requiring k = b² and a = 4π². An absent result lets the other rules try; a present
// one is final, even when it holds a refusal.
std::optional<FourierResult> Rules::lorentzian(ExprId t) {
  const std::vector<ExprId> fs = factors_of(t, pool);
  std::optional<size_t> at;
  for (size_t i = 0; i < fs.size(); ++i) {
    const auto* p = std::get_if<node::Pow>(&pool.node(fs[i]));
    if (p && is_integer(p->exp, -1, pool) && !free_of(p->base, x, pool)) {
      // A second reciprocal that depends on x rules the form out.
      if (at) return std::nullopt;
      at = i;
    }
  }
  if (!at) return std::nullopt;
  const ExprId h = std::get<node::Pow>(pool.node(fs[*at])).base;
  const ExprId e = product_except(fs, *at, pool);
  if (!free_of(e, x, pool)) return std::nullopt;
  const ExprId x2 = pool.pow(x, pool.integer_i64(2));
  std::vector<ExprId> constants;
  std::optional<ExprId> a;
  for (ExprId term : terms_of(h, pool)) {
    if (free_of(term, x, pool)) {
      constants.push_back(term);
      continue;
    }
    auto c = coefficient_of_factor(term, x2, x, pool);
    // Each term of the denominator has to be constant or a multiple of x², and only one multiple
    // is accepted.
    if (!c || a) return std::nullopt;
    a = *c;
  }
  if (!a) return std::nullopt;
  // For 6/(9 + 4π²x²), e is 6, so b is 3; k = 9 equals b², and the image is e^(−3|ξ|).
  const ExprId b = simp(pool.mul({e, pool.rational_i32(1, 2)}));
  const ExprId k = fold(constants, true);
  if (!is_integer(simp(pool.add({k, neg_expr(pool.pow(b, pool.integer_i64(2)), pool)})), 0, pool)) return std::nullopt;
  const ExprId four_pi2 = pool.mul({pool.integer_i64(4), pool.pow(pi(), pool.integer_i64(2))});
  if (!is_integer(simp(pool.add({*a, neg_expr(four_pi2, pool)})), 0, pool)) return std::nullopt;
  // 2b/(b² + 4π²x²) ↦ e^(−|b|·|ξ|)·sign(b): the sign of b must be known.
  const ExprId abs_xi = pool.func("abs", {xi});
  if (known_positive(b, pool))
    return FourierResult{pool.func("exp", {simp(neg_expr(pool.mul({b, abs_xi}), pool))})};
  // For negative b, |b| is −b, so the exponent is b·|ξ| without a minus and the sign moves in
  // front.
  if (known_positive(simp(neg_expr(b, pool)), pool))
    return FourierResult{neg_expr(pool.func("exp", {simp(pool.mul({b, abs_xi}))}), pool)};
  return FourierResult{refuse("Lorentzian 2b/(b² + 4π²x²) with b = " + text(b) +
                              ": its transform is sign(b)·e^(−|b|·|ξ|), and the sign of b is not known")};
}

FourierResult Rules::term(ExprId t, uint32_t depth) {
  budget_poll();
  if (depth > kFourierMaxDepth) return refuse("recursion depth exceeded");
  // A constant c transforms to c·δ(ξ). This also ends the recursion when modulation leaves the
  // factor 1.
  if (free_of(t, x, pool)) return pool.mul({t, pool.func("diracdelta", {xi})});
  // Has to run before constants are split off, because the numerator takes part in the match.
  // Without its 2, 2/(1 + 4π²x²) would become 1/(1 + 4π²x²), where b = 1/2 and b² is not 1.
  if (auto l = lorentzian(t)) return *l;
  // A copy, since the rules below add nodes to the pool while the children are still being read.
  const ExprData node = pool.node(t);
  if (const auto* s = std::get_if<node::Add>(&node)) {
    std::vector<ExprId> images;
    for (ExprId c : s->children) {
      auto r = term(c, depth + 1);
      if (!r) return r;
      images.push_back(*r);
    }
    return pool.add(std::move(images));
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    FactorSplit split = split_free_factors(m->children, x, pool);
    const std::vector<ExprId>& c = split.free;
    const std::vector<ExprId>& d = split.dependent;
    if (d.empty()) return term(fold(c, false), depth + 1);
    for (size_t i = 0; i < d.size(); ++i) {
      const auto* fn = std::get_if<node::Func>(&pool.node(d[i]));
      if (!fn || fn->name != "heaviside" || fn->args.size() != 1 || fn->args[0] != x) continue;
      const ExprId g = product_except(d, i, pool);
      // A bare θ(x) is not handled by this rule; it goes on to function, which has no entry for it
      // and refuses.
      if (is_integer(g, 1, pool)) break;
      const auto* gf = std::get_if<node::Func>(&pool.node(g));
      if (!gf || gf->name != "exp" || gf->args.size() != 1)
        return refuse("θ(x)·g(x): g is not a recognised one-sided exponential");
      auto affine = affine_in(gf->args[0], x, pool);
      if (!affine) return refuse("one-sided exp: non-affine");
      if (!is_integer(affine->offset, 0, pool) || is_integer(affine->coefficient, 0, pool))
        return refuse("θ(x)·g(x): g is not a recognised one-sided exponential");
      // The integral over x > 0 converges only when the exponent falls, so −α has to be positive.
      // For 3·θ(x)·e^(−2x) the decay is 2 and the result is 3/(2 + 2πi·ξ).
      const ExprId decay = simp(neg_expr(affine->coefficient, pool));
      if (auto e = require_positive(decay, "θ(x)·e^(αx) with α = " + text(affine->coefficient) + ": −α"))
        return std::unexpected(*e);
      return with(c, recip_expr(pool.add({decay, pool.mul({two_pi_i(), xi})}), pool));
    }
    for (size_t i = 0; i < d.size(); ++i) {
      auto c0 = modulation_frequency(d[i]);
      if (!c0) continue;
      auto r = term(product_except(d, i, pool), depth + 1);
      if (!r) return r;
      // Modulation theorem: a factor e^(2πi·c0·x) moves the image of the remaining factors from ξ
      // to ξ − c0. The constants in c are multiplied on after the substitution.
      return with(c, subs(*r, SubsMap{{xi, simp(pool.add({xi, neg_expr(*c0, pool)}))}}, pool));
    }
    const ExprId p = fold(d, false);
    // There is no rule for a product of two factors that both depend on x, so only a single one
    // goes on.
    if (d.size() > 1) return refuse(text(p));
    auto r = term(p, depth + 1);
    if (!r) return r;
    return with(c, *r);
  }
  if (const auto* fn = std::get_if<node::Func>(&node); fn && fn->args.size() == 1) return function(fn->name, fn->args[0]);
  return refuse(text(t));
}

FourierResult Rules::function(const std::string& name, ExprId arg) {
  if (name == "exp") return exp_rule(arg);
  if (name == "diracdelta") {
    auto affine = affine_in(arg, x, pool);
    if (!affine) return refuse("diracdelta of non-affine argument: " + text(arg));
    // A coefficient c other than 1 would scale the delta by 1/|c|, which this entry does not
    // cover.
    if (!is_integer(affine->coefficient, 1, pool)) return refuse("diracdelta(c·x − a): coefficient of x must be 1");
    // The offset is −a: δ(x − 3) has offset −3, so phase gets 3 and gives e^(−6πi·ξ).
    return phase(simp(neg_expr(affine->offset, pool)));
  }
  return refuse(name + "(...)");
}

// Tries three readings of the exponent in turn: a quadratic in x, a multiple of |x|, and a pure
// modulation. The first that fits decides, including by a refusal when its coefficient is not
// known to have the right sign.
FourierResult Rules::exp_rule(ExprId u) {
  // Gaussian e^(−a(x − x0)² + k0).
  const ExprId x2 = pool.pow(x, pool.integer_i64(2));
  std::vector<ExprId> quadratic, linear, constant;
  bool gaussian = true;
  for (ExprId t : terms_of(u, pool)) {
    if (free_of(t, x, pool)) {
      constant.push_back(t);
    } else if (auto c2 = coefficient_of_factor(t, x2, x, pool)) {
      quadratic.push_back(*c2);
    } else if (auto c1 = coefficient_of_factor(t, x, x, pool)) {
      linear.push_back(*c1);
    } else {
      const std::vector<ExprId> fs = factors_of(t, pool);
      std::optional<size_t> at;
      for (size_t i = 0; i < fs.size(); ++i) {
        const auto* p = std::get_if<node::Pow>(&pool.node(fs[i]));
        if (p && is_integer(p->exp, 2, pool) && !free_of(p->base, x, pool)) {
          // SIZE_MAX marks more than one square that depends on x; such a term is not expanded.
          if (at) at = SIZE_MAX;
          else at = i;
        }
      }
      std::optional<Affine> sq;
      if (at && *at != SIZE_MAX) sq = affine_in(std::get<node::Pow>(pool.node(fs[*at])).base, x, pool);
      const ExprId k = at && *at != SIZE_MAX ? product_except(fs, *at, pool) : one_expr(pool);
      if (!sq || !free_of(k, x, pool)) {
        gaussian = false;
        break;
      }
      // Expands k·(αx + β)² into kα²·x² + 2kαβ·x + kβ². For −2·(x − 3)² the three parts are −2, 12
      // and −18.
      quadratic.push_back(pool.mul({k, pool.pow(sq->coefficient, pool.integer_i64(2))}));
      linear.push_back(pool.mul({k, pool.integer_i64(2), sq->coefficient, sq->offset}));
      constant.push_back(pool.mul({k, pool.pow(sq->offset, pool.integer_i64(2))}));
    }
  }
  // The lists may be incomplete when the loop stopped early, so they are read only while gaussian
  // still holds. A purely linear exponent has no quadratic part and goes on to the later forms.
  if (gaussian && !quadratic.empty()) {
    const ExprId big_a = simp(fold(quadratic, true));
    if (!is_integer(big_a, 0, pool)) {
      const ExprId a = simp(neg_expr(big_a, pool));
      if (auto e = require_positive(a, "Gaussian e^(−a·x²) with a = " + text(a))) return std::unexpected(*e);
      const ExprId b = fold(linear, true), c = fold(constant, true);
      // Completing the square in −a·x² + b·x + c gives x0 = b/(2a) and k0 = c + b²/(4a). With a =
      // 2, b = 12 and c = −18, x0 is 3 and k0 is −18 + 144/8 = 0.
      const ExprId x0 = simp(pool.mul({b, recip_expr(pool.mul({pool.integer_i64(2), a}), pool)}));
      const ExprId k0 = simp(pool.add({c, pool.mul({pool.pow(b, pool.integer_i64(2)),
                                                   recip_expr(pool.mul({pool.integer_i64(4), a}), pool)})}));
      // √(π/a)·e^(−π²ξ²/a) is the image of the centred Gaussian. The centre x0 adds a phase and k0
      // a constant factor, each left out when it is 0.
      std::vector<ExprId> image{
          pool.pow(pool.mul({pi(), recip_expr(a, pool)}), pool.rational_i32(1, 2)),
          pool.func("exp", {simp(neg_expr(pool.mul({pool.pow(pi(), pool.integer_i64(2)),
                                                    pool.pow(xi, pool.integer_i64(2)), recip_expr(a, pool)}),
                                          pool))})};
      if (!is_integer(x0, 0, pool)) image.push_back(phase(x0));
      if (!is_integer(k0, 0, pool)) image.push_back(pool.func("exp", {k0}));
      return simp(pool.mul(std::move(image)));
    }
  }
  // Two-sided exponential e^(−a|x|).
  const ExprId forms[3] = {pool.func("abs", {x}), pool.pow(x2, pool.rational_i32(1, 2)), pool.func("sqrt", {x2})};
  const std::vector<ExprId> fs = factors_of(u, pool);
  for (size_t i = 0; i < fs.size(); ++i) {
    if (std::find(std::begin(forms), std::end(forms), fs[i]) == std::end(forms)) continue;
    const ExprId k = product_except(fs, i, pool);
    if (!free_of(k, x, pool)) break;
    const ExprId a = simp(neg_expr(k, pool));
    if (auto e = require_positive(a, "two-sided e^(−a|x|) with a = " + text(a))) return std::unexpected(*e);
    const ExprId four_pi2_xi2 = pool.mul({pool.integer_i64(4), pool.pow(pi(), pool.integer_i64(2)),
                                          pool.pow(xi, pool.integer_i64(2))});
    // 2a/(a² + 4π²ξ²): e^(−3|x|) gives 6/(9 + 4π²ξ²), the counterpart of the Lorentzian rule.
    return pool.mul({pool.mul({pool.integer_i64(2), a}),
                     recip_expr(pool.add({pool.pow(a, pool.integer_i64(2)), four_pi2_xi2}), pool)});
  }
  // A modulation standing alone is the constant 1 shifted in frequency. term looks for modulations
  // only inside products, so this case is handled here.
  if (auto c0 = modulation_frequency(pool.func("exp", {u}))) return pool.func("diracdelta", {simp(pool.add({xi, neg_expr(*c0, pool)}))});
  return refuse("exp(" + text(u) + "): not a recognised Gaussian / two-sided-exponential / modulation form");
}

// Removes one literal factor −1 and returns the rest. A factor such as −3 does not match, so the
// caller leaves that product as it is.
std::optional<ExprId> strip_minus_one(ExprId e, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m) return std::nullopt;
  const std::vector<ExprId> fs = m->children;
  for (size_t i = 0; i < fs.size(); ++i)
    if (is_integer(fs[i], -1, pool)) return product_except(fs, i, pool);
  return std::nullopt;
}

// Rebuilds the expression from the leaves up, dropping factors of 1, folding e^0 and 1^k, and
// removing a sign where it has no effect. Beyond the depth limit a subtree is returned unchanged,
// which leaves its value the same.
ExprId tidy(ExprId e, ExprPool& pool, uint32_t depth = 0) {
  if (depth > 4096) return e;
  const ExprData node = pool.node(e);
  if (const auto* s = std::get_if<node::Add>(&node)) {
    std::vector<ExprId> kids;
    for (ExprId c : s->children) kids.push_back(tidy(c, pool, depth + 1));
    return pool.add(std::move(kids));
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    std::vector<ExprId> kids;
    for (ExprId c : m->children) {
      const ExprId t = tidy(c, pool, depth + 1);
      if (!is_integer(t, 1, pool)) kids.push_back(t);
    }
    if (kids.empty()) return pool.integer_i64(1);
    return kids.size() == 1 ? kids[0] : pool.mul(std::move(kids));
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const ExprId b = tidy(p->base, pool, depth + 1);
    if (is_integer(b, 1, pool)) return pool.integer_i64(1);
    const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
    // An even power hides the sign of its base, so (−r)² becomes r².
    if (k && k->value.inner.fits_slong_p() && k->value.inner.get_si() % 2 == 0)
      if (auto r = strip_minus_one(b, pool)) return pool.pow(tidy(*r, pool, depth + 1), p->exp);
    return pool.pow(b, p->exp);
  }
  if (const auto* f = std::get_if<node::Func>(&node)) {
    std::vector<ExprId> args;
    for (ExprId a : f->args) args.push_back(tidy(a, pool, depth + 1));
    if (f->name == "exp" && args.size() == 1 && is_integer(args[0], 0, pool)) return pool.integer_i64(1);
    // Both functions are even, so δ(−ξ) becomes δ(ξ) and |−ξ| becomes |ξ|.
    if ((f->name == "diracdelta" || f->name == "abs") && args.size() == 1)
      if (auto r = strip_minus_one(args[0], pool)) return pool.func(f->name, {tidy(*r, pool, depth + 1)});
    return pool.func(f->name, std::move(args));
  }
  return e;
}

}  // namespace

FourierResult fourier_transform(ExprId f, ExprId x, ExprId xi, ExprPool& pool) {
  if (x == xi) return std::unexpected(FourierError{FourierError::Kind::SameVariable, {}});
  if (!is_symbol(x, pool) || !is_symbol(xi, pool))
    return std::unexpected(FourierError{FourierError::Kind::NoRule, "the space " + message_text(pool, x) +
                                                                        " and the frequency " + message_text(pool, xi) +
                                                                        " must be symbols"});
  // The images are written in ξ and modulation substitutes for it, so a ξ already present in f
  // would be mixed up with the frequency.
  if (!free_of(f, xi, pool))
    return std::unexpected(FourierError{FourierError::Kind::NoRule, "the function " + message_text(pool, f) +
                                                                        " depends on the frequency variable " +
                                                                        message_text(pool, xi)});
  Rules rules{x, xi, pool};
  auto r = rules.term(f, 0);
  if (!r) return r;
  return tidy(simplify(*r, pool).value, pool);
}

FourierResult inverse_fourier_transform(ExprId g, ExprId xi, ExprId x, ExprPool& pool) {
  if (x == xi) return std::unexpected(FourierError{FourierError::Kind::SameVariable, {}});
  // The roles are swapped: ξ is the variable of integration and x receives the image. Replacing x
  // by −x then turns the kernel e^(−2πi·x·ξ) into e^(2πi·x·ξ), so δ(ξ − 3) gives e^(6πi·x).
  auto r = fourier_transform(g, xi, x, pool);
  if (!r) return r;
  return tidy(simplify(subs(*r, SubsMap{{x, neg_expr(x, pool)}}, pool), pool).value, pool);
}

}  // namespace quorvane
