/*
 * Sums of terms c·exp(kη) are integrated where η' is itself transcendental, as for η = exp(x).
 * Each term needs a v with v' + k·η'·v = c, since v·exp(kη) is then its antiderivative. A term is
 * first compared with the derivative of exp(kη), then solved by a coefficient recursion in the
 * lower generator t, and last tested for simple poles, which can only prove that no v exists.
 * Solved pieces are added to prior, one undecided term refuses the whole sum, and a proof is
 * returned only after all terms have been settled.
 */
#include "integrate/risch/exponential/nested.hpp"

#include <map>
#include <optional>
#include <string>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/field/number_field.hpp"
#include "integrate/risch/tower/laurent_terms.hpp"
#include "integrate/risch/fields/texpr_convert.hpp"
#include "kernel/display.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

using Answer = std::expected<ExprId, IntegrationError>;

ExprId simp(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

// s = exp(u) with simplify(d/dx s) = s: the lower generator t.
std::optional<ExprId> lower_generator(ExprId s, ExprId x, ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.node(s));
  if (!f || pool.head(s) != Head::exp || f->args.size() != 1) return std::nullopt;
  auto d = diff(s, x, pool);
  // The test singles out generators with t' = t, which the recursion relies on. exp(x) passes;
  // exp(2·x) fails because its derivative is 2·exp(2·x).
  if (!d || simp(d->value, pool) != s) return std::nullopt;
  return s;
}

// What one term ends with when it is not integrated: a proof or a refusal.
struct Stop {
  IntegrationError error;
};

// The forced coefficient recursion of v' + k·t·v = r over Q(x)[t, 1/t]: the
// piece V, a Stop with the proof, or none (not applicable).
std::optional<std::expected<ExprId, Stop>> laurent_cascade(ExprId c, ExprId r, int64_t k, ExprId t, ExprId x,
                                                          ExprPool& pool) {
  // The recursion divides by k, so k = 0 is not handled here.
  if (k == 0) return std::nullopt;
  const LaurentSplit split = theta_laurent_terms(r, t, pool);
  std::map<int64_t, ExprId> C;
  auto add_at = [&](int64_t j, ExprId e) {
    // Several terms may share a power of t, so a repeated degree is added to the stored
    // coefficient rather than replacing it.
    auto [at, fresh] = C.try_emplace(j, ExprId{});
    at->second = simp(fresh ? e : pool.add({at->second, e}), pool);
  };
  if (!is_free_of_node(split.rest, t, pool)) return std::nullopt;
  if (!is_integer_value(split.rest, 0, pool)) add_at(0, split.rest);
  for (const auto& [a, j] : split.terms) {
    if (!is_free_of_node(a, t, pool)) return std::nullopt;
    add_at(j, a);
  }
  // Coefficients that cancelled must go before hi and lo are read, or the range would start at a
  // degree that does not occur.
  std::erase_if(C, [&](const auto& e) { return is_integer_value(e.second, 0, pool); });
  if (C.empty()) return std::nullopt;
  // Only over Q(x) is the tower known to hold the coefficients.
  for (const auto& [j, e] : C)
    if (!expr_to_qpoly_pair(e, x, pool)) return std::nullopt;
  // lo is at most 0 so that the degree 0 equation is also checked: a v_0 found from degree 1 must
  // still satisfy v_0' = C_0.
  const int64_t hi = C.rbegin()->first, lo = std::min<int64_t>(C.begin()->first, 0);
  if (hi - lo > kMaxLaurentSpan) return std::nullopt;
  const ExprId zero = pool.integer_i32(0), minus_one = pool.integer_i32(-1);
  ExprId v = zero, residual = zero;
  std::map<int64_t, ExprId> S;
  // As t' = t, comparing coefficients of t^j gives v_j' + j·v_j + k·v_(j−1) = C_j, so v_(j−1) =
  // (C_j − v_j' − j·v_j)/k is forced, starting from v_hi = 0. For r = t² and k = 1, hi = 2 and lo
  // = 0: v_1 = 1, v_0 = −1, and degree 0 leaves 0. The piece is t − 1, and indeed t + t·(t − 1) =
  // t².
  for (int64_t j = hi; j >= lo; --j) {
    budget_poll();
    auto d = diff(v, x, pool);
    if (!d) return std::nullopt;
    const ExprId dv = simp(d->value, pool);
    const ExprId jv = simp(pool.mul({pool.integer_i64(j), v}), pool);
    const auto cj = C.find(j);
    const ExprId rho = simp(pool.add({cj == C.end() ? zero : cj->second, pool.mul({minus_one, dv}), pool.mul({minus_one, jv})}), pool);
    const ExprId n = k == 1 ? simp(rho, pool) : simp(pool.mul({rho, pool.pow(pool.integer_i64(k), minus_one)}), pool);
    if (j > lo) {
      S[j - 1] = n;
      v = n;
    } else {
      // This would be the coefficient at degree lo − 1, which a solution cannot have, so it must
      // vanish. For r = 1 and k = 1 it is 1, which proves that exp(exp(x)) has no elementary
      // antiderivative.
      residual = n;
    }
  }
  const ExprId Rs = simp(residual, pool);
  if (!is_integer_value(Rs, 0, pool)) {
    auto nd = expr_to_qpoly_pair(Rs, x, pool);
    if (!nd) return std::nullopt;
    // simplify may leave a zero unrecognised, so the residual counts as nonzero only if its
    // numerator as a rational function of x is nonzero. Otherwise a solvable term could be
    // declared non-elementary.
    if (!qpoly_is_zero(nd->first)) {
      return std::unexpected(Stop{IntegrationError::non_elementary(
          "∫ " + message_text(pool, c) + " · exp(kη) dx: the Risch DE D(v) + " + std::to_string(k) +
          "·θ·v = c over ℚ(x)(θ), θ = " + message_text(pool, t) +
          ", has no Laurent solution — the forced coefficient recursion leaves the non-zero residual " +
          message_text(pool, Rs) + " at degree " + std::to_string(lo - 1) +
          "; with k ≠ 0 no new logarithm can arise either, so the integral is not elementary (Ondrevar §5.3, §6.1)")});
    }
  }
  std::vector<ExprId> pieces;
  for (const auto& [j, e] : S) {
    const ExprId w = simp(e, pool);
    if (is_integer_value(w, 0, pool)) continue;
    if (j == 0) {
      pieces.push_back(w);
      continue;
    }
    const ExprId P = j == 1 ? t : pool.pow(t, pool.integer_i64(j));
    pieces.push_back(is_integer_value(w, 1, pool) ? P : pool.mul({w, P}));
  }
  if (pieces.empty()) return zero;
  return pieces.size() == 1 ? pieces[0] : pool.add(std::move(pieces));
}

// Every pole of r in t away from t = 0 simple (and at least one): no
// solution, since a pole of v would give the left side a double pole.
bool simple_poles_only(ExprId r, ExprId t, ExprId x, const ExprPool& pool) {
  auto T = texpr_from_expr(r, x, t, pool);
  if (!T) return false;
  // Factors of t are stripped from the denominator because t' = t: differentiating t^−1 gives
  // −t^−1, so a pole at t = 0 does not grow in order and proves nothing.
  TPoly q = T->den;
  while (!q.empty() && q[0].is_zero()) q.erase(q.begin());
  if (q.size() < 2) return false;
  TPoly dq;
  for (size_t i = 1; i < q.size(); ++i) dq.push_back(RatFn::mul(RatFn::from_int(int64_t(i)), q[i]));
  // A constant gcd of q and its derivative in t means that q has no repeated factor. The
  // denominator t·(t + 1) leaves q = t + 1 and passes; (t + 1)² has the gcd t + 1 and fails; t²
  // leaves q = 1 and was refused above.
  return tpoly_gcd(q, dq).size() == 1;
}

}  // namespace

Answer integrate_exp_transcendental_eta(ExprId prior, const std::vector<std::pair<ExprId, int64_t>>& terms,
                                        ExprId eta, ExprId theta, ExprId deta, ExprId x, ExprPool& pool,
                                        std::vector<RewriteStep>& steps) {
  const ExprId s = simp(deta, pool);
  std::vector<ExprId> parts;
  if (!is_integer_value(prior, 0, pool)) parts.push_back(prior);
  // A proof for one term holds only when every other term lies in the
  // tower too: the first proof waits until the others are read.
  std::optional<IntegrationError> proof;
  for (const auto& [c, k] : terms) {
    budget_poll();
    // kappa is set aside here and multiplied back into the finished piece, so the comparison and
    // the recursion work on r alone.
    const auto [kappa, r] = split_free_factor(c, x, pool);
    const ExprId rs = simp(r, pool);
    const ExprId m = k == 1 ? s : simp(pool.mul({pool.integer_i64(k), deta}), pool);
    // When r equals k·η', the term is kappa times the derivative of exp(kη), so no equation has to
    // be solved. With η' = t, r = t and k = 2 this fails, but the recursion then finds v_0 = 1/2.
    if (rs == m) {
      const ExprId F = coeff_mul(kappa, exp_theta_power(k, eta, theta, pool), pool);
      push_step(steps, RewriteStep{"risch_exp_nested_v1", c, F, {}});
      parts.push_back(F);
      continue;
    }
    // t must be all of η', not just occur in it, since the recursion takes k·t as the derivative
    // of kη.
    const auto t = lower_generator(s, x, pool);
    if (t) {
      // An empty result means the recursion does not apply and the pole test gets its turn; an
      // error is a proof, and a value is the finished v.
      if (auto cascade = laurent_cascade(c, r, k, *t, x, pool)) {
        if (!*cascade) {
          if (!proof) proof = std::move(cascade->error().error);
          continue;
        }
        const ExprId F = coeff_mul(kappa, coeff_mul(**cascade, exp_theta_power(k, eta, theta, pool), pool), pool);
        push_step(steps, RewriteStep{"risch_exp_lower_tower", c, F, {}});
        parts.push_back(F);
        continue;
      }
      if (k != 0 && simple_poles_only(r, *t, x, pool)) {
        if (!proof) proof = IntegrationError::non_elementary(
            "∫ " + message_text(pool, c) + " · exp(kη) dx: the coefficient has a simple pole in the inner exp generator " +
            message_text(pool, *t) +
            ", so the Risch DE D(v)+k·θ·v = c has no solution in ℚ(x)(θ) (a solution would have to be regular there, "
            "but then the left-hand side is regular and c is not); with k ≠ 0 no new logarithm can arise either, so "
            "the integral is not elementary (Ondrevar §5.3, §6.1)");
        continue;
      }
    }
    // This return comes before a stored proof is looked at: with one term undecided, a proof for
    // another says nothing certain about the sum.
    return std::unexpected(IntegrationError::not_implemented(
        "exponent derivative η'(x) = " + message_text(pool, deta) +
        " is transcendental and neither the lower-tower Laurent cascade nor the simple-pole criterion applies to " +
        message_text(pool, c) +
        "; the integral is undecided — Hermite reduction and Rothstein–Trager over the tower (Ondrevar §5.6) would be "
        "needed to settle it"));
  }
  // One proven term outweighs the pieces already found, so parts is dropped.
  if (proof) return std::unexpected(std::move(*proof));
  ExprId sum = pool.integer_i32(0);
  if (!parts.empty()) sum = parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
  DerivedExpr F = simplify(sum, pool);
  extend_steps(steps, std::move(F.steps));
  push_step(steps, RewriteStep{"risch_exp_transcendental_eta", pool.integer_i32(0), F.value, {}});
  return F.value;
}

}  // namespace quorvane
