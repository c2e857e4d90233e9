// erf, erfc and the elliptic integrals K(m), E(m), E(φ, m), F(φ, m) and
// Π(n, φ, m) in the parameter convention (m the squared modulus).
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernel/pi.hpp"
#include "primitive/derivative_builders.hpp"
#include "primitive/special_families.hpp"
#include "specfun/elliptic_f64.hpp"
#include "validated/ball_special.hpp"

namespace quorvane {

namespace {

// Evaluates, simplifies and differentiates the error functions and the elliptic integrals, each as
// a Primitive handed out by name from the factory at the end. Derivative rules build nodes in the
// ExprPool: forward mode returns one list of factors per argument, reverse mode the products of
// those factors with the incoming a. The m-partials of K, E and F draw on two shared builders.
// Incomplete integrals are evaluated by an amplitude test followed by a Simpson kernel, the
// complete ones by AGM kernels. An empty optional means that no rule or value applies.
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// Quotients in the derivative rules are written as products with this power, x/u as x·u⁻¹.
ExprId inv(ExprId u, ExprPool& p) {
  ExprId m1 = p.integer_i64(-1);
  return p.pow(u, m1);
}
ExprId neg(ExprId u, ExprPool& p) {
  ExprId m1 = p.integer_i64(-1);
  return p.mul({m1, u});
}

// One class serves both functions because erfc(x) = 1 − erf(x): the flag switches the value at 0,
// the sign of the derivative and the numeric kernel.
class ErrorFunction final : public PrintedPrimitive {
 public:
  explicit ErrorFunction(bool complement)
      : PrintedPrimitive(complement ? "erfc" : "erf", complement ? "erfc" : "erf", 1), complement_(complement) {}

  // erf(0) = 0, erfc(0) = 1.
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    // Matches an exact Integer node, so a float argument equal to 0 is not rewritten.
    const auto* i = std::get_if<node::Integer>(&pool.node(args[0]));
    if (!i || mpz_sgn(i->value.inner.get_mpz_t()) != 0) return std::nullopt;
    return pool.integer_i64(complement_ ? 1 : 0);
  }

  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    auto [c, e] = factors(args[0], pool);
    // One argument gives one inner list, whose entries are factors: the partial is c·e, the same
    // product that diff_reverse multiplies by a.
    return Partials{{c, e}};
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId a,
                                                  ExprPool& pool) const override {
    if (args.empty()) return std::nullopt;
    auto [c, e] = factors(args[0], pool);
    return std::vector<ExprId>{pool.mul({a, c, e})};
  }
  std::optional<double> numeric_f64(std::span<const double> args) const override {
    if (args.empty()) return std::nullopt;
    return complement_ ? std::erfc(args[0]) : std::erf(args[0]);
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> args) const override {
    if (args.size() != 1) return std::nullopt;
    return complement_ ? ball_erfc(args[0]) : ball_erf(args[0]);
  }

 private:
  // ±2/√π, exact as ±2·Γ(1/2)^(−1), and exp(−u²).
  std::pair<ExprId, ExprId> factors(ExprId u, ExprPool& pool) const {
    ExprId c = over_sqrt_pi(complement_ ? -2 : 2, pool);
    ExprId m1 = pool.integer_i64(-1);
    ExprId two = pool.integer_i64(2);
    ExprId u2 = pool.pow(u, two);
    // The minus sign is multiplied onto u² and must stay outside the power, since (−u)² would lose
    // it. At u = 3 the argument is −1·9 = −9.
    ExprId arg = pool.mul({m1, u2});
    return {c, pool.func("exp", {arg})};
  }
  bool complement_;
};

// The amplitude test: no value once m·sin²θ may reach 1 on [0, φ].
bool amplitude_ok(double phi, double m) {
  // For m ≤ 0 the product m·sin²θ cannot be positive, so it stays below 1 at every amplitude.
  if (m <= 0) return true;
  double lo = std::min(phi, 0.0), hi = std::max(phi, 0.0);
  double sl = std::sin(lo), sh = std::sin(hi);
  // The larger end value is the maximum of sin² unless a peak lies between the ends. At φ = 3 the
  // end gives about 0.02, although sin²θ reaches 1 at π/2 on the way.
  double s = std::max(sl * sl, sh * sh);
  if (std::isnan(s)) s = sl * sl;
  // The peaks of sin² lie at π/2 + kπ, and k0 is the smallest k whose peak is not below lo. With φ
  // = 2, lo = 0 gives ceil(−0.5) = 0; the peak 1.5708 lies in [0, 2], so s becomes 1. Then m = 0.5
  // passes and m = 1 does not.
  double k0d = std::ceil((lo - kHalfPi) / kPi);
  // Converting a double outside the int64_t range is undefined behaviour, so NaN and values at or
  // beyond ±2^63 are replaced before the cast.
  int64_t k0 = std::isnan(k0d) ? 0
               : k0d >= 9.2233720368547758e18 ? std::numeric_limits<int64_t>::max()
               : k0d <= -9.2233720368547758e18 ? std::numeric_limits<int64_t>::min()
                                                : int64_t(k0d);
  // Keeps k0 + 4 in the loop bound from overflowing; a k0 clamped to the maximum skips the search.
  if (k0 <= std::numeric_limits<int64_t>::max() - 4) {
    for (int64_t k = k0; k < k0 + 4; ++k) {
      double peak = double(k) * kPi + kHalfPi;
      if (lo <= peak && peak <= hi) {
        s = 1.0;
        break;
      }
    }
  }
  // NaN fails this comparison, so a NaN in s or m leads to no value.
  return s * m < 1.0;
}

// Selects the integrand and the Simpson kernel in incomplete(); the two switches there must agree
// on the pairing.
enum class Incomplete { E, F, Pi };

// Shared numeric path of E(φ, m), F(φ, m) and Π(n, φ, m), integrating from 0 to φ. Here n matters
// for Pi alone, and the other callers pass 0.0. The tests come before the sampling so that the
// square root of 1 − m·sin²θ is real on the whole range and, where it is a divisor, not zero.
std::optional<double> incomplete(Incomplete kind, double n, double phi, double m) {
  if (!amplitude_ok(phi, m)) return std::nullopt;
  // Π's integrand has a pole where n·sin²θ = 1: no real value past it.
  if (kind == Incomplete::Pi && !amplitude_ok(phi, n)) return std::nullopt;
  if (phi == 0) return 0.0;
  auto g = [&](double t) {
    switch (kind) {
      case Incomplete::E: return kernels::elliptic_e_integrand(m, t);
      case Incomplete::F: return kernels::elliptic_f_integrand(m, t);
      default: return kernels::elliptic_pi_integrand(n, m, t);
    }
  };
  double g0 = g(0.0), gm = g(phi / 2), g1 = g(phi);
  if (!std::isfinite(g0) || !std::isfinite(gm) || !std::isfinite(g1)) return std::nullopt;
  // Simpson's rule over the whole range, passed on to the kernel with the three samples. For E
  // with m = 0 the integrand is 1, so φ = 3 gives (3/6)·(1 + 4 + 1) = 3. A negative φ makes the
  // factor φ/6 negative, which gives the integral its sign.
  double whole = (phi / 6) * (g0 + 4 * gm + g1);
  switch (kind) {
    case Incomplete::E: return kernels::elliptic_e_simpson(m, 50, 0.0, phi, g0, g1, gm, whole, 1e-11);
    case Incomplete::F: return kernels::elliptic_f_simpson(m, 50, 0.0, phi, g0, g1, gm, whole, 1e-11);
    default: return kernels::elliptic_pi_simpson(n, m, 50, 0.0, phi, g0, g1, gm, whole, 1e-11);
  }
}

// E/(2m(1 − m)) and −X/(2m) with X = K(m) or F(φ, m): the terms of the
// m-partial shared by K and F. Nodes are made in the order the formula reads.
std::pair<ExprId, ExprId> first_kind_m_terms(std::vector<ExprId> call_args, std::string_view x_name, ExprId m,
                                             ExprPool& pool) {
  // call_args is {m} for K and {φ, m} for F, so the same list yields the complete or the
  // incomplete E to match. It is moved into the x call below and must not be read after that.
  ExprId e = pool.func("EllipticE", call_args);
  ExprId two = pool.integer_i64(2);
  ExprId one = pool.integer_i64(1);
  ExprId neg_m = neg(m, pool);
  ExprId one_minus_m = pool.add({one, neg_m});
  // At m = 1/2 this divisor is 2·½·½ = ½ and the later one is 2·½ = 1, so the partial of K comes
  // out as 2E − K.
  ExprId d1 = pool.mul({two, m, one_minus_m});
  ExprId t1 = pool.mul({e, inv(d1, pool)});
  ExprId m1 = pool.integer_i64(-1);
  ExprId x = pool.func(x_name, std::move(call_args));
  ExprId d2 = pool.mul({two, m});
  ExprId t2 = pool.mul({m1, x, inv(d2, pool)});
  return {t1, t2};
}

// (E − X)/(2m) with X = K(m) or F(φ, m).
ExprId second_kind_m_partial(std::vector<ExprId> call_args, std::string_view x_name, ExprId m, ExprPool& pool) {
  ExprId e = pool.func("EllipticE", call_args);
  ExprId m1 = pool.integer_i64(-1);
  ExprId x = pool.func(x_name, std::move(call_args));
  ExprId neg_x = pool.mul({m1, x});
  ExprId diff_ex = pool.add({e, neg_x});
  ExprId two = pool.integer_i64(2);
  // Without the factor 1 − m of the first-kind terms, this divisor vanishes at m = 0 alone. At m =
  // 1/2 it is 1 and the partial is E − X.
  ExprId d = pool.mul({two, m});
  return pool.mul({diff_ex, inv(d, pool)});
}

// Compares the GMP integer itself, so a huge value cannot wrap into a match. Any other kind of
// node gives false, even if it is numerically equal.
bool is_integer(ExprId e, long value, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.node(e));
  return i && mpz_cmp_si(i->value.inner.get_mpz_t(), value) == 0;
}

// The complete integral K(m). Its partial is made of K and EllipticE, whose complete form in turn
// differentiates into these two, so higher derivatives need no further function.
class EllipticK final : public PrintedPrimitive {
 public:
  EllipticK() : PrintedPrimitive("EllipticK", "EllipticK", 1) {}
  // K(0) = π/2; K(1) is a pole and stays.
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 1 || !is_integer(args[0], 0, pool)) return std::nullopt;
    return pool.mul({pool.rational_i32(1, 2), pi_symbol(pool)});
  }
  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    return Partials{{partial(args[0], pool)}};
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId a,
                                                  ExprPool& pool) const override {
    if (args.empty()) return std::nullopt;
    return std::vector<ExprId>{pool.mul({a, partial(args[0], pool)})};
  }
  std::optional<double> numeric_f64(std::span<const double> args) const override {
    if (args.size() != 1) return std::nullopt;
    return kernels::elliptic_k_agm(args[0]);
  }

 private:
  static ExprId partial(ExprId m, ExprPool& pool) {
    auto [t1, t2] = first_kind_m_terms({m}, "EllipticK", m, pool);
    return pool.add({t1, t2});
  }
};

// E(m) and E(φ, m) share one name, so the argument count picks the form in each method. The
// printed count varies with it, which is why the class derives from Primitive directly:
// PrintedPrimitive fixes that count at construction.
class EllipticE final : public Primitive {
 public:
  std::string_view name() const override { return "EllipticE"; }
  // E(0) = π/2, E(1) = 1 (the complete integral only).
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    if (is_integer(args[0], 0, pool)) return pool.mul({pool.rational_i32(1, 2), pi_symbol(pool)});
    if (is_integer(args[0], 1, pool)) return pool.integer_i64(1);
    return std::nullopt;
  }
  std::string fmt(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text("EllipticE", args, args.size() == 1 ? 1 : 2, pool);
  }
  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() == 1) return Partials{{complete_partial(args[0], pool)}};
    if (args.size() != 2) return std::nullopt;
    ExprId delta = elliptic_delta(args[0], args[1], pool);
    ExprId d_m = incomplete_m_partial(args[0], args[1], pool);
    // Two inner lists in argument order, φ first. The φ-partial is the integrand Δ at the upper
    // end of the integral.
    return Partials{{delta}, {d_m}};
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId a,
                                                  ExprPool& pool) const override {
    if (args.empty()) return std::nullopt;
    if (args.size() == 1) return std::vector<ExprId>{pool.mul({a, complete_partial(args[0], pool)})};
    ExprId delta = elliptic_delta(args[0], args[1], pool);
    ExprId c1 = pool.mul({a, delta});
    ExprId c2 = pool.mul({a, incomplete_m_partial(args[0], args[1], pool)});
    return std::vector<ExprId>{c1, c2};
  }
  std::optional<double> numeric_f64(std::span<const double> args) const override {
    if (args.size() == 1) return kernels::elliptic_e_agm(args[0]);
    // Two arguments mean φ, then m; the 0.0 fills the unused n.
    if (args.size() == 2) return incomplete(Incomplete::E, 0.0, args[0], args[1]);
    return std::nullopt;
  }

 private:
  static ExprId complete_partial(ExprId m, ExprPool& pool) { return second_kind_m_partial({m}, "EllipticK", m, pool); }
  static ExprId incomplete_m_partial(ExprId phi, ExprId m, ExprPool& pool) {
    return second_kind_m_partial({phi, m}, "EllipticF", m, pool);
  }
};

// F(φ, m), which also appears in the m-partial of E(φ, m); the two classes must therefore agree on
// the argument order φ, m.
class EllipticF final : public PrintedPrimitive {
 public:
  EllipticF() : PrintedPrimitive("EllipticF", "EllipticF", 2) {}
  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 2) return std::nullopt;
    auto [p_phi, p_m] = partials(args[0], args[1], pool);
    return Partials{{p_phi}, {p_m}};
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId a,
                                                  ExprPool& pool) const override {
    if (args.size() != 2) return std::nullopt;
    auto [p_phi, p_m] = partials(args[0], args[1], pool);
    ExprId c1 = pool.mul({a, p_phi});
    ExprId c2 = pool.mul({a, p_m});
    return std::vector<ExprId>{c1, c2};
  }
  std::optional<double> numeric_f64(std::span<const double> args) const override {
    if (args.size() != 2) return std::nullopt;
    return incomplete(Incomplete::F, 0.0, args[0], args[1]);
  }

 private:
  // 1/Δ, and E/(2m(1 − m)) − F/(2m) − sin 2φ/(4(1 − m)Δ).
  static std::pair<ExprId, ExprId> partials(ExprId phi, ExprId m, ExprPool& pool) {
    // Built once and used by both partials: inverted for φ, and as a divisor in the third term for
    // m.
    ExprId delta = elliptic_delta(phi, m, pool);
    ExprId p_phi = inv(delta, pool);
    auto [t1, t2] = first_kind_m_terms({phi, m}, "EllipticF", m, pool);
    ExprId m1 = pool.integer_i64(-1);
    ExprId two = pool.integer_i64(2);
    ExprId two_phi = pool.mul({two, phi});
    ExprId s = pool.func("sin", {two_phi});
    ExprId four = pool.integer_i64(4);
    ExprId one = pool.integer_i64(1);
    ExprId neg_m = neg(m, pool);
    ExprId one_minus_m = pool.add({one, neg_m});
    ExprId four_m = pool.mul({four, one_minus_m});
    ExprId d3 = pool.mul({four_m, delta});
    // At φ = π/2 sin 2φ is 0 and this term vanishes. What remains is the m-partial of K, as it
    // must be because F(π/2, m) = K(m).
    ExprId t3 = pool.mul({m1, s, inv(d3, pool)});
    return {p_phi, pool.add({t1, t2, t3})};
  }
};

// Arguments come as n, φ, m, but elliptic_pi_partials returns the φ-partial first. Both derivative
// methods restore the argument order; a swap would still compile, since all three partials have
// the same type.
class EllipticPi final : public PrintedPrimitive {
 public:
  EllipticPi() : PrintedPrimitive("EllipticPi", "EllipticPi", 3) {}
  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 3) return std::nullopt;
    auto [p_phi, p_n, p_m] = elliptic_pi_partials(args[0], args[1], args[2], pool);
    return Partials{{p_n}, {p_phi}, {p_m}};
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId a,
                                                  ExprPool& pool) const override {
    if (args.size() != 3) return std::nullopt;
    auto [p_phi, p_n, p_m] = elliptic_pi_partials(args[0], args[1], args[2], pool);
    ExprId c_n = pool.mul({a, p_n});
    ExprId c_phi = pool.mul({a, p_phi});
    ExprId c_m = pool.mul({a, p_m});
    return std::vector<ExprId>{c_n, c_phi, c_m};
  }
  std::optional<double> numeric_f64(std::span<const double> args) const override {
    if (args.size() != 3) return std::nullopt;
    return incomplete(Incomplete::Pi, args[0], args[1], args[2]);
  }
};

}  // namespace

// Matches the name exactly, including case. A nullptr lets make_special_primitive go on to the
// next family, so a name claimed here would hide the same name there.
std::unique_ptr<Primitive> make_erf_elliptic_primitive(std::string_view name) {
  if (name == "erf") return std::make_unique<ErrorFunction>(false);
  if (name == "erfc") return std::make_unique<ErrorFunction>(true);
  if (name == "EllipticK") return std::make_unique<EllipticK>();
  if (name == "EllipticE") return std::make_unique<EllipticE>();
  if (name == "EllipticF") return std::make_unique<EllipticF>();
  if (name == "EllipticPi") return std::make_unique<EllipticPi>();
  return nullptr;
}

}  // namespace quorvane
