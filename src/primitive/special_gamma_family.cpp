// Γ, ψ, ψ1, the two real branches of Lambert W, and the Bessel functions J0, J1.
#include <cmath>
#include <variant>

#include "primitive/derivative_builders.hpp"
#include "primitive/special_families.hpp"
#include "specfun/dilog_gamma_f64.hpp"
#include "specfun/lambert_w_f64.hpp"
#include "specfun/mpfr53_f64.hpp"
#include "validated/arbprec/lambert_trigamma.hpp"
#include "validated/ball_special.hpp"

namespace quorvane {

namespace {

// Gives the gamma functions, Lambert W and the Bessel functions J0 and J1 numeric values in
// doubles and balls and, where a rule exists, exact values and derivatives. The derivative rules
// refer to other functions by name: gamma leads to digamma, digamma to trigamma, and J0 and J1 to
// each other, so these strings must stay in step with the factory at the end. Lambert W settles
// its branch from the second argument before it simplifies or differentiates. The helper here
// adapts a one-ball function to an argument span and gives no value unless there is exactly one
// argument.
std::optional<ArbBall> one_ball(std::span<const ArbBall> args, std::optional<ArbBall> (*f)(const ArbBall&)) {
  if (args.size() != 1) return std::nullopt;
  return f(args[0]);
}

// Registered as gamma but printed as Γ. Both derivative methods use Γ′ = Γ·ψ; forward mode keeps
// the two factors apart.
class Gamma final : public PrintedPrimitive {
 public:
  Gamma() : PrintedPrimitive("gamma", "Γ", 1) {}
  // Γ(n) = (n − 1)! for 1 <= n <= 21, the last factorial that fits in 64 bits.
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.empty()) return std::nullopt;
    auto n = positive_integer_arg(args[0], pool);
    if (!n || *n > 21) return std::nullopt;
    int64_t f = 1;
    // Multiplies up to n − 1: n = 5 gives 2·3·4 = 24, while n = 1 and n = 2 skip the loop and keep
    // 1. With n at most 21 the product ends at 20!, which fits, so the overflow check is a
    // backstop should the limit be raised.
    for (int64_t k = 2; k < *n; ++k)
      if (__builtin_mul_overflow(f, k, &f)) return std::nullopt;
    return pool.integer_i64(f);
  }
  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    ExprId g = pool.func("gamma", {args[0]});
    ExprId psi = pool.func("digamma", {args[0]});
    return Partials{{g, psi}};
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId a,
                                                  ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    ExprId g = pool.func("gamma", {args[0]});
    ExprId psi = pool.func("digamma", {args[0]});
    return std::vector<ExprId>{pool.mul({a, g, psi})};
  }
  std::optional<double> numeric_f64(std::span<const double> args) const override {
    if (args.empty()) return std::nullopt;
    return kernels::gamma_f64(args[0]);
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> args) const override {
    return one_ball(args, ball_gamma);
  }
};

// ψ = Γ′/Γ. Its derivative is trigamma, which has no derivative rule here, so the chain from gamma
// ends there: Γ″ can be written with ψ and ψ₁, but Γ‴ would need the derivative of ψ₁.
class Digamma final : public PrintedPrimitive {
 public:
  Digamma() : PrintedPrimitive("digamma", "ψ", 1) {}
  // ψ(n) = H(n − 1) + ψ(1) for 2 <= n <= 20. ψ(1) = −γ stays as the exact
  // placeholder of Euler's constant, so an exact argument keeps an exact value.
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.empty()) return std::nullopt;
    auto n = positive_integer_arg(args[0], pool);
    // n = 1 must stay excluded, because the result below contains digamma(1) and would otherwise
    // be rewritten into itself again and again.
    if (!n || *n < 2 || *n > 20) return std::nullopt;
    std::vector<ExprId> terms;
    // The harmonic sum stops at n − 1: n = 4 gives 1 + 1/2 + 1/3 + ψ(1), which is 11/6 − γ.
    for (int32_t k = 1; k < *n; ++k) terms.push_back(pool.rational_i32(1, k));
    ExprId one = pool.integer_i64(1);
    terms.push_back(pool.func("digamma", {one}));
    return pool.add(std::move(terms));
  }
  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    return Partials{{pool.func("trigamma", {args[0]})}};
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId a,
                                                  ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    ExprId t = pool.func("trigamma", {args[0]});
    return std::vector<ExprId>{pool.mul({a, t})};
  }
  std::optional<double> numeric_f64(std::span<const double> args) const override {
    if (args.size() != 1) return std::nullopt;
    return kernels::digamma_f64(args[0]);
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> args) const override {
    return one_ball(args, ball_digamma);
  }
};

// No derivative rules: ψ2 has no name without a two-argument polygamma.
class Trigamma final : public PrintedPrimitive {
 public:
  Trigamma() : PrintedPrimitive("trigamma", "ψ₁", 1) {}
  std::optional<double> numeric_f64(std::span<const double> args) const override {
    if (args.size() != 1) return std::nullopt;
    return trigamma_f64(args[0]);
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> args) const override {
    return one_ball(args, ball_trigamma);
  }
};

// lambert_w(x) and lambert_w(x, 0) are the principal branch W0 (W ≥ −1),
// lambert_w(x, −1) the lower real branch W−1 (W ≤ −1, on −1/e ≤ x < 0). Both
// branches satisfy W·e^W = x and have the same derivative in terms of W.
class LambertW final : public PrintedPrimitive {
 public:
  // The printed count of 2 leaves room for the branch index.
  LambertW() : PrintedPrimitive("lambert_w", "W", 2) {}
  // W(0) = 0 on the principal branch. A float argument is never rewritten: a
  // float near −1/e does not stand for −1/e exactly, and its W is not exactly
  // −1. An explicit branch 0 is the one-argument call.
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.empty()) return std::nullopt;
    const std::optional<bool> lower = lower_branch(args, pool);
    // An unknown branch and the lower branch are both left as they stand; W−1 has no value at 0
    // that could be filled in.
    if (!lower || *lower) return std::nullopt;
    // Dropping the index gives both spellings of the principal branch one form. lambert_w(0, 0)
    // becomes lambert_w(0), and the zero rule below applies to that call.
    if (args.size() == 2) return pool.func("lambert_w", {args[0]});
    const auto* i = std::get_if<node::Integer>(&pool.node(args[0]));
    if (!i || mpz_sgn(i->value.inner.get_mpz_t()) != 0) return std::nullopt;
    return pool.integer_i64(0);
  }
  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.empty() || !lower_branch(args, pool)) return std::nullopt;
    auto [w, r] = factors(args, pool);
    // Differentiating W·e^W = u gives W′ = W/(u·(1 + W)). At u = e, W is 1 and the partial is
    // 1/(2e).
    Partials out{{w, r}};
    if (args.size() == 2) out.push_back({pool.integer_i64(0)});  // the branch index is a constant
    return out;
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId a,
                                                  ExprPool& pool) const override {
    if (args.empty() || !lower_branch(args, pool)) return std::nullopt;
    auto [w, r] = factors(args, pool);
    std::vector<ExprId> out{pool.mul({a, w, r})};
    // One entry per argument, so a call with an index needs a second one; the index is constant
    // and contributes 0.
    if (args.size() == 2) out.push_back(pool.integer_i64(0));
    return out;
  }
  std::optional<double> numeric_f64(std::span<const double> args) const override {
    // The index is compared exactly. Both 0.0 and −0.0 select the principal branch, −1.0 the lower
    // one, and a value such as −0.5 yields nothing.
    if (args.size() == 1 || (args.size() == 2 && args[1] == 0.0)) return kernels::lambert_w_f64(args[0]);
    if (args.size() == 2 && args[1] == -1.0) return kernels::lambert_w_lower_f64(args[0]);
    return std::nullopt;
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> args) const override {
    if (args.size() == 1) return ball_lambert_w(args[0]);
    // A ball with a nonzero radius holds more than one number and so cannot name a branch.
    if (args.size() != 2 || !args[1].is_exact()) return std::nullopt;
    if (mpfr_zero_p(args[1].mid.get())) return ball_lambert_w(args[0]);
    if (mpfr_cmp_si(args[1].mid.get(), -1) == 0) return ball_lambert_w_lower(args[0]);
    return std::nullopt;
  }

 private:
  // True for the lower branch, false for the principal one, none for any
  // other second argument.
  static std::optional<bool> lower_branch(std::span<const ExprId> args, const ExprPool& pool) {
    // A missing index means the principal branch.
    if (args.size() == 1) return false;
    if (args.size() != 2) return std::nullopt;
    const auto* k = std::get_if<node::Integer>(&pool.node(args[1]));
    // The range check has to precede to_i64. An integer too large for 64 bits is turned down like
    // any other unknown index.
    if (!k || !k->value.fits_i64()) return std::nullopt;
    const int64_t v = k->value.to_i64();
    if (v != 0 && v != -1) return std::nullopt;
    return v == -1;
  }
  // W(u) and (u·(1 + W(u)))⁻¹, W on the branch of the call.
  static std::pair<ExprId, ExprId> factors(std::span<const ExprId> args, ExprPool& pool) {
    const ExprId u = args[0];
    // Copies the whole argument list, index included. With args[0] alone, the derivative of W−1
    // would be expressed through W0.
    ExprId w = pool.func("lambert_w", std::vector<ExprId>(args.begin(), args.end()));
    ExprId one = pool.integer_i64(1);
    // At the branch point u = −1/e, W is −1 and this sum is 0. The inverse below then has no
    // finite value, just as the slope of W has none there.
    ExprId s = pool.add({one, w});
    ExprId d = pool.mul({u, s});
    ExprId m1 = pool.integer_i64(-1);
    return {w, pool.pow(d, m1)};
  }
};

// Handles the two orders that the factory passes, 0 and 1. The code tests for 0 and treats
// anything else as J1 in its name and its rules, so another order would need rules of its own.
class BesselJ final : public PrintedPrimitive {
 public:
  explicit BesselJ(long order)
      : PrintedPrimitive(order == 0 ? "bessel_j0" : "bessel_j1", order == 0 ? "J₀" : "J₁", 1), order_(order) {}
  // J0(0) = 1, J1(0) = 0.
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    const auto* i = std::get_if<node::Integer>(&pool.node(args[0]));
    if (!i || mpz_sgn(i->value.inner.get_mpz_t()) != 0) return std::nullopt;
    return pool.integer_i64(order_ == 0 ? 1 : 0);
  }
  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    if (order_ == 0) {
      // J0′ = −J1, given as the factors −1 and J1.
      ExprId m1 = pool.integer_i64(-1);
      ExprId j1 = pool.func("bessel_j1", {args[0]});
      return Partials{{m1, j1}};
    }
    return Partials{{j1_partial(args[0], pool)}};
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId a,
                                                  ExprPool& pool) const override {
    if (args.empty()) return std::nullopt;
    if (order_ == 0) {
      ExprId m1 = pool.integer_i64(-1);
      ExprId j1 = pool.func("bessel_j1", {args[0]});
      return std::vector<ExprId>{pool.mul({m1, a, j1})};
    }
    return std::vector<ExprId>{pool.mul({a, j1_partial(args[0], pool)})};
  }
  std::optional<double> numeric_f64(std::span<const double> args) const override {
    if (args.size() != 1) return std::nullopt;
    return kernels::bessel_j_f64(order_, args[0]);
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> args) const override {
    if (args.size() != 1) return std::nullopt;
    return ball_bessel_j(args[0], order_);
  }

 private:
  // J0(u) − J1(u)·u⁻¹.
  static ExprId j1_partial(ExprId u, ExprPool& pool) {
    ExprId j0 = pool.func("bessel_j0", {u});
    ExprId m1 = pool.integer_i64(-1);
    ExprId j1 = pool.func("bessel_j1", {u});
    // Together with J0′ = −J1, the rule J1′ = J0 − J1/u closes the pair: repeated derivatives of
    // either function need just J0, J1 and powers of u.
    ExprId q = pool.mul({j1, pool.pow(u, m1)});
    ExprId n = pool.mul({m1, q});
    return pool.add({j0, n});
  }
  // Picks the value at 0 and the derivative rule, and is handed to the numeric kernels. Mind the
  // position: bessel_j_f64 takes it first, ball_bessel_j second.
  long order_;
};

}  // namespace

// The names must equal the strings used in the derivative rules above, or a derivative would refer
// to a function that cannot be found. A nullptr sends the search on to the integral functions.
std::unique_ptr<Primitive> make_gamma_family_primitive(std::string_view name) {
  if (name == "gamma") return std::make_unique<Gamma>();
  if (name == "lambert_w") return std::make_unique<LambertW>();
  if (name == "digamma") return std::make_unique<Digamma>();
  if (name == "bessel_j0") return std::make_unique<BesselJ>(0);
  if (name == "bessel_j1") return std::make_unique<BesselJ>(1);
  if (name == "trigamma") return std::make_unique<Trigamma>();
  return nullptr;
}

}  // namespace quorvane
