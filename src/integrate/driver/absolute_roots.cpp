/*
 * Integrates a constant times an odd power of √g by finding a sine, cosine, sinh or cosh u for
 * which g is a rational multiple of u² or u⁻². The factors of f are first gathered into one
 * radicand g and one signed power n, and candidates for u come from the angles found inside g.
 * Matching is numeric, by evaluation at fixed sample points. The first match decides the outcome:
 * a refusal, or an integral of a plain power of u that is rescaled, given its sign through √g,
 * checked for real values and passed to the gate.
 */
#include "integrate/driver/absolute_roots.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "eval/evaluate.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

namespace {

// Points on both sides of zero. constant_ratio gives up if g or u has no finite value at one of
// them, while real_where_integrand_is skips points where f has none, so a new sample narrows what
// the rule accepts.
constexpr std::array<double, 6> kSamples = {0.37, -1.21, 0.83, -0.49, 2.3, -2.7};
constexpr size_t kMaxAngles = 4;

// The power n is signed and may be even while factors are being read; absolute_root_rule uses it
// for matching only once it is known to be odd.
struct RootPower {
  ExprId radicand;
  long n;  // f = c·(√radicand)^n
};

// The bound of 64 keeps the powers of u and the scale loop in absolute_root_rule small.
std::optional<long> small_integer(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.node(e));
  if (!i || !i->value.fits_i64() || std::abs(i->value.to_i64()) > 64) return std::nullopt;
  return i->value.to_i64();
}

// √g, (√g)^n or g^(n/2).
std::optional<RootPower> root_power(ExprId e, const ExprPool& pool) {
  if (const node::Func* c = unary_call(e, pool); c && pool.head(e) == Head::sqrt) return RootPower{c->args[0], 1};
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (!w) return std::nullopt;
  if (const node::Func* c = unary_call(w->base, pool); c && pool.head(w->base) == Head::sqrt) {
    if (auto n = small_integer(w->exp, pool)) return RootPower{c->args[0], *n};
    return std::nullopt;
  }
  const auto* q = std::get_if<node::Rational>(&pool.node(w->exp));
  // A canonical fraction with denominator 2 has an odd numerator, so this form needs no parity
  // test of its own.
  if (!q || q->value.inner.get_den() != 2 || !q->value.inner.get_num().fits_slong_p()) return std::nullopt;
  const long n = q->value.inner.get_num().get_si();
  if (std::abs(n) > 64) return std::nullopt;
  return RootPower{w->base, n};
}

bool is_sine_like(Head h) {
  switch (h) {
    case Head::sin: case Head::cos: case Head::tan: case Head::cot: case Head::sec: case Head::csc:
    case Head::sinh: case Head::cosh: case Head::tanh: case Head::coth: case Head::sech: case Head::csch:
      return true;
    default:
      return false;
  }
}

// The distinct arguments depending on x of the circular and hyperbolic calls in g.
std::vector<ExprId> angles(ExprId g, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  walk_dag(g, pool, [&](ExprId id, const ExprData& d, auto&& enter) {
    // The arguments of a matching call are not entered: for sin(sin x) this visit records sin x
    // and not the inner x.
    if (const node::Func* c = unary_call(id, pool); c && is_sine_like(pool.head(id)) && !is_free_of(c->args[0], x, pool)) {
      if (std::find(out.begin(), out.end(), c->args[0]) == out.end()) out.push_back(c->args[0]);
      // The size is tested after the push, so the list can hold a fifth angle.
      return out.size() > kMaxAngles;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return out;
}

// g/u^(2e) as a positive rational of small denominator, when it is one at every sample.
std::optional<mpq_class> constant_ratio(ExprId g, ExprId u, int e, ExprId x, const ExprPool& pool) {
  // The ratio at the first sample is the reference for the later ones. For g = 1 − cos 2x, u = sin
  // x and e = 1 it is 2 at each sample.
  std::optional<double> k;
  for (double t : kSamples) {
    auto gv = eval_f64(g, pool, F64Bindings{{x, t}});
    auto uv = eval_f64(u, pool, F64Bindings{{x, t}});
    if (!gv || !uv || !std::isfinite(*gv) || !std::isfinite(*uv) || *uv == 0) return std::nullopt;
    const double r = *gv / std::pow(*uv, 2 * e);
    // A negative ratio would make √k imaginary, and zero would leave nothing to divide by.
    if (!std::isfinite(r) || r <= 0) return std::nullopt;
    if (k && std::abs(r - *k) > 1e-10 * *k) return std::nullopt;
    if (!k) k = r;
  }
  // Denominators rise from 1, so the first fraction that fits is in lowest terms, which mpq_class
  // does not arrange for a pair of integers. A ratio of 0.75 fails at 1, 2 and 3 and gives 3/4.
  for (long den = 1; den <= 64; ++den) {
    const double num = std::round(*k * double(den));
    if (num >= 1 && num < 1e9 && std::abs(num / double(den) - *k) <= 1e-12 * *k)
      return mpq_class(long(num), den);
  }
  return std::nullopt;
}

// ln A → ½·ln A² everywhere in H: the same derivative, and real wherever A is real and nonzero.
ExprId logarithms_of_squares(ExprId H, ExprPool& pool) {
  SubsMap as_squares;
  std::vector<ExprId> logs;
  walk_dag(H, pool, [&](ExprId id, const ExprData& d, auto&& enter) {
    const Head h = pool.head(id);
    if (const node::Func* c = unary_call(id, pool); c && (h == Head::log || h == Head::ln)) {
      logs.push_back(id);
      return false;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  // Rewriting waits until the walk is over. The head is kept, so log stays log and ln stays ln:
  // ln(tan(x/2)) becomes ½·ln(tan(x/2)²).
  for (ExprId l : logs) {
    const ExprId A = std::get<node::Func>(pool.node(l)).args[0];
    const ExprId squared = pool.pow(A, pool.integer_i32(2));
    const ExprId log_squared = pool.func(head_name(pool.head(l)), {squared});
    as_squares.emplace(l, pool.mul({pool.rational_i32(1, 2), log_squared}));
  }
  return as_squares.empty() ? H : subs(H, as_squares, pool);
}

// F real and finite at the samples where f is.
bool real_where_integrand_is(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  for (double t : kSamples) {
    auto fv = eval_f64(f, pool, F64Bindings{{x, t}});
    // A point where f itself is not finite says nothing about F, so if f is finite at no sample
    // the answer is true.
    if (!fv || !std::isfinite(*fv)) continue;
    auto Fv = eval_f64(F, pool, F64Bindings{{x, t}});
    if (!Fv || !std::isfinite(*Fv)) return false;
  }
  return true;
}

}  // namespace

StrategyOutcome absolute_root_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  std::vector<ExprId> constants;
  std::optional<RootPower> rp;
  {
    std::vector<ExprId> factors{f};
    if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors.assign(m->children.begin(), m->children.end());
    // Integer powers of the radicand beside its root (g·√g, as one generator writes (√g)³).
    std::vector<ExprId> others;
    for (ExprId t : factors) {
      if (is_free_of(t, x, pool)) {
        constants.push_back(t);
        continue;
      }
      // Only the first root is taken here. A second one lands in others and makes the rule decline
      // below, even when it has the same radicand.
      if (auto r = root_power(t, pool); r && !rp) {
        rp = r;
      } else {
        others.push_back(t);
      }
    }
    if (!rp) return Declined{};
    for (ExprId t : others) {
      const auto* w = std::get_if<node::Pow>(&pool.node(t));
      auto j = w && w->base == rp->radicand ? small_integer(w->exp, pool) : std::nullopt;
      if (t != rp->radicand && !j) return Declined{};
      // Each power g^j adds 2j to n, leaving its parity alone: g·√g gives 1 + 2 = 3, and g⁻¹·√g
      // gives 1 − 2 = −1.
      rp->n += 2 * (j ? *j : 1);
    }
  }
  if (rp->n % 2 == 0) return Declined{};
  const ExprId g = rp->radicand;
  for (ExprId theta : angles(g, x, pool)) {
    const ExprId half = by_parts::simplified(pool.mul({pool.rational_i32(1, 2), theta}), pool);
    // sin, cos and sinh of a linear argument change sign on the real line.
    const bool linear = linear_form(theta, x, pool).has_value();
    // The half angle is needed because squares often appear through double angles: 1 − cos 2x
    // holds the angle 2x, but equals 2·sin² x.
    for (ExprId arg : {theta, half}) {
      for (std::string_view name : {"sin", "cos", "sinh", "cosh"}) {
        const ExprId u = pool.func(name, {arg});
        // e·n > 0: f = c'·|u|^m, m > 0, is finite where u changes sign, and
        // sign(u) times an antiderivative of u^m jumps there.
        if (name != "cosh" && linear && constant_ratio(g, u, rp->n > 0 ? 1 : -1, x, pool)) {
          return IntegrationError::not_implemented("∫ " + message_text(pool, f) + " is a power of |" +
                                                   message_text(pool, u) +
                                                   "|: sign(u) times an antiderivative of a power of u jumps where u = 0, where the integrand is finite");
        }
        // e·n < 0: f is infinite where u changes sign.
        const int e = rp->n > 0 ? -1 : 1;
        auto k = constant_ratio(g, u, e, x, pool);
        if (!k) continue;
        budget_poll();
        // The exponent e·n is negative and odd here: 1/√(1 − cos 2x) has n = −1 and e = 1, which
        // leaves 1/sin x to integrate.
        const ExprId integrand = pool.pow(u, pool.integer_i32(int32_t(e * rp->n)));
        IntegrationResult sub = ctx.integrate(integrand, x);
        const auto* H = std::get_if<DerivedExpr>(&sub);
        if (!H) return declined_unless_budget(lift(std::move(sub)));
        // c·k^((n − 1)/2)·√g·u^(−e)·H, sign(u) = √g/(√k·u^e).
        mpq_class scale = 1;
        // As n is odd, (n − 1)/2 is exact. The loop builds the power from its absolute value and
        // the next step inverts it for negative n: n = 3 gives k, n = −1 gives 1/k.
        for (long i = 0; i < std::abs((rp->n - 1) / 2); ++i) scale *= *k;
        if (rp->n < 1) scale = 1 / scale;
        std::vector<ExprId> parts = constants;
        parts.push_back(pool.from_rational(scale));
        parts.push_back(pool.func("sqrt", {g}));
        parts.push_back(pool.pow(u, pool.integer_i32(-e)));
        parts.push_back(logarithms_of_squares(H->value, pool));
        const ExprId F = pool.mul(std::move(parts));
        if (!real_where_integrand_is(F, f, x, pool)) return Declined{};
        return gated(F, f, x, pool, "int_absolute_root", H->steps);
      }
    }
  }
  return Declined{};
}

}  // namespace quorvane
