#include "integrate/driver/special_functions.hpp"

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "integrate/expr/linear_argument.hpp"
#include "integrate/driver/parametric_poly.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"
#include "primitive/derivative_builders.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// g(u) with u = w + c, w = (a/p)·(p·x + q): ∫ g(u)/(p·x + q) dx = (1/p)·(the
// row's combination), by the addition theorem of g; G1, G2 the integral
// functions of w, h1, h2 the functions of the constant shift c.
struct ShiftedIntegral {
  std::string_view integrand, first, second, shift_first, shift_second;
  int sign_second;  // g(w + c) = h1(c)·g(w) + sign·h2(c)·g̃(w)
};
constexpr std::array<ShiftedIntegral, 5> kOverLinear = {{
    {"exp", "Ei", "", "exp", "", 0},
    {"sin", "Si", "Ci", "cos", "sin", 1},      // sin(w + c) = cos c·sin w + sin c·cos w
    {"cos", "Ci", "Si", "cos", "sin", -1},     // cos(w + c) = cos c·cos w − sin c·sin w
    {"sinh", "Shi", "Chi", "cosh", "sinh", 1},  // sinh(w + c) = cosh c·sinh w + sinh c·cosh w
    {"cosh", "Chi", "Shi", "cosh", "sinh", 1},  // cosh(w + c) = cosh c·cosh w + sinh c·sinh w
}};

// k·g(a·x + b)·(p·x + q)^−1 with k free of x.
std::optional<std::pair<ExprId, std::vector<SideCondition>>> over_linear(ExprId f, ExprId x, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(f));
  if (!m) return std::nullopt;
  std::vector<ExprId> constant;
  std::optional<ExprId> call;
  std::optional<LinearForm> denominator;
  for (ExprId c : m->children) {
    const auto* w = std::get_if<node::Pow>(&pool.node(c));
    if (is_free_of(c, x, pool)) {
      constant.push_back(c);
    } else if (w && w->exp == pool.integer_i32(-1) && !denominator) {
      denominator = linear_form(w->base, x, pool);
      if (!denominator) return std::nullopt;
    } else if (!call && std::holds_alternative<node::Func>(pool.node(c))) {
      call = c;
    } else {
      return std::nullopt;
    }
  }
  if (!call || !denominator) return std::nullopt;
  const auto& g = std::get<node::Func>(pool.node(*call));
  if (g.args.size() != 1) return std::nullopt;
  auto lin = linear_form(g.args[0], x, pool);
  if (!lin) return std::nullopt;
  const auto row = std::ranges::find_if(kOverLinear, [&](const ShiftedIntegral& r) { return r.integrand == g.name; });
  if (row == kOverLinear.end()) return std::nullopt;
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId inverse_p = pool.pow(denominator->a, minus_one);
  // w = a·x + a·q/p, c = b − a·q/p.
  const ExprId aq_p = pool.mul({lin->a, denominator->b, inverse_p});
  const ExprId w = simplify(pool.add({pool.mul({lin->a, x}), aq_p}), pool).value;
  const ExprId shift = simplify(pool.add({lin->b, pool.mul({minus_one, aq_p})}), pool).value;
  ExprId combination = pool.mul({pool.func(row->shift_first, {shift}), pool.func(row->first, {w})});
  if (row->sign_second != 0) {
    const ExprId second = pool.mul({pool.integer_i32(row->sign_second), pool.func(row->shift_second, {shift}),
                                    pool.func(row->second, {w})});
    combination = pool.add({combination, second});
  }
  constant.push_back(inverse_p);
  constant.push_back(combination);
  std::vector<SideCondition> conditions = coefficient_conditions(denominator->a, pool);
  for (const SideCondition& c : coefficient_conditions(lin->a, pool)) add_fact_once(conditions, c);
  return std::pair{pool.mul(std::move(constant)), std::move(conditions)};
}

// u = A·x² + B·x + C with A, B, C free of x and A ≠ 0: A, h = B/(2A) and
// K = C − A·h², so that u = A·(x + h)² + K.
struct Quadratic {
  ExprId a, h, k;
  std::optional<int> sign;  // of A, when it is a number
  std::vector<SideCondition> conditions;
};

std::optional<Quadratic> quadratic_argument(ExprId u, ExprId x, ExprPool& pool) {
  try {
    auto q = as_x_fraction(u, x, pool, false);
    if (!q || q->denominator.degree() != 0 || q->numerator.degree() != 2) return std::nullopt;
    const Field& field = q->field;
    const Coeff scale = must(Coeff::div(field.constant(1), q->denominator.c[0]));
    const XPoly p = field.scale(q->numerator, scale);
    const Coeff& A = p.c[2];
    const Coeff h = must(Coeff::div(p.c[1], must(Coeff::mul(field.constant(2), A))));
    const Coeff K = must(Coeff::sub(p.c[0], must(Coeff::mul(A, must(Coeff::mul(h, h))))));
    const std::optional<int> sign = numeric_sign(A);
    const ExprId a = field.expr(A, pool);
    return Quadratic{a, field.expr(h, pool), field.expr(K, pool), sign, coefficient_conditions(a, pool)};
  } catch (const ParametricUnfit&) {
    return std::nullopt;
  }
}

// ∫ e^(A·w²) dw = √π/(2√−A)·erf(√−A·w).
ExprId gaussian_integral(ExprId a, ExprId w, ExprPool& pool) {
  const ExprId root = pool.func("sqrt", {pool.mul({pool.integer_i32(-1), a})});
  const ExprId erf = pool.func("erf", {pool.mul({root, w})});
  return pool.mul({pool.rational_i32(1, 2), sqrt_pi(pool), pool.pow(root, pool.integer_i32(-1)), erf});
}

// The exponent of exp(u) or of exp(u)^k, k an integer: u or k·u.
std::optional<ExprId> exponential_exponent(ExprId e, ExprPool& pool) {
  std::optional<ExprId> k;
  if (const auto* w = std::get_if<node::Pow>(&pool.node(e)); w && pool.kind(w->exp) == NodeKind::Integer) {
    k = w->exp;
    e = w->base;
  }
  const auto* call = std::get_if<node::Func>(&pool.node(e));
  if (!call || pool.head(e) != Head::exp || call->args.size() != 1) return std::nullopt;
  if (!k) return call->args[0];
  return pool.mul({*k, call->args[0]});
}

// exp(u), u quadratic: e^K·√π/(2√−A)·erf(√−A·(x + h)).
std::optional<std::pair<ExprId, std::vector<SideCondition>>> gaussian(ExprId f, ExprId x, ExprPool& pool) {
  const auto u = exponential_exponent(f, pool);
  if (!u) return std::nullopt;
  auto q = quadratic_argument(*u, x, pool);
  if (!q || (q->sign && *q->sign > 0)) return std::nullopt;
  const ExprId F = pool.mul({pool.func("exp", {q->k}), gaussian_integral(q->a, pool.add({x, q->h}), pool)});
  return std::pair{F, std::move(q->conditions)};
}

// Above this total power the exponential form below has too many terms;
// those are left to the other stages.
constexpr int32_t kMaxHyperbolicPower = 8;

// sinh(u)^m or cosh(u)^m, m a positive integer: (is sinh, u, m).
struct HyperbolicPower {
  bool is_sinh;
  ExprId argument;
  int32_t power;
};

std::optional<HyperbolicPower> hyperbolic_power(ExprId e, ExprPool& pool) {
  int64_t m = 1;
  if (const auto* w = std::get_if<node::Pow>(&pool.node(e))) {
    const std::optional<int64_t> k = expr_as_i64(w->exp, pool, 2);
    if (!k || *k < 1 || *k > kMaxHyperbolicPower) return std::nullopt;
    m = *k;
    e = w->base;
  }
  const auto* call = std::get_if<node::Func>(&pool.node(e));
  if (!call || call->args.size() != 1 || (pool.head(e) != Head::sinh && pool.head(e) != Head::cosh))
    return std::nullopt;
  return HyperbolicPower{pool.head(e) == Head::sinh, call->args[0], static_cast<int32_t>(m)};
}

// k·sinh(u)^m·cosh(u)^n, u quadratic, 1 ≤ m + n ≤ kMaxHyperbolicPower: with
// E = e^u, sinh u = (E − 1/E)/2 and cosh u = (E + 1/E)/2 multiply out to
// Σ c_j·E^j, and each e^(j·u) = e^(j·K)·e^(j·A·w²) has the erf form of the
// Gaussian with the leading coefficient j·A. One of j·A and −j·A is
// positive: there √−(j·A) is imaginary and the erf term is an erfi, real
// along x, as when A is a symbol of either sign. The exponential of a
// quadratic alone keeps its proof of non-elementarity.
std::optional<std::pair<ExprId, std::vector<SideCondition>>> hyperbolic_gaussian(ExprId f, ExprId x,
                                                                                 ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(f));
  const std::span<const ExprId> factors = m ? std::span<const ExprId>(m->children) : std::span<const ExprId>(&f, 1);
  std::vector<ExprId> constant;
  std::optional<ExprId> argument;
  int32_t sinh_power = 0, cosh_power = 0;
  for (ExprId c : factors) {
    if (is_free_of(c, x, pool)) {
      constant.push_back(c);
      continue;
    }
    const auto h = hyperbolic_power(c, pool);
    if (!h || (argument && *argument != h->argument)) return std::nullopt;
    argument = h->argument;
    (h->is_sinh ? sinh_power : cosh_power) += h->power;
  }
  const int32_t d = sinh_power + cosh_power;
  if (!argument || d > kMaxHyperbolicPower) return std::nullopt;
  auto q = quadratic_argument(*argument, x, pool);
  if (!q) return std::nullopt;
  // c[j + d] = the coefficient of E^j in (E − 1/E)^m·(E + 1/E)^n.
  std::vector<int32_t> c(2 * d + 1, 0);
  c[d] = 1;
  for (int32_t i = 0; i < d; ++i) {
    const int32_t sign = i < sinh_power ? -1 : 1;
    std::vector<int32_t> next(c.size(), 0);
    for (size_t j = 0; j < c.size(); ++j) {
      if (c[j] == 0) continue;
      next[j + 1] += c[j];
      next[j - 1] += sign * c[j];
    }
    c = std::move(next);
  }
  const ExprId w = pool.add({x, q->h});
  std::vector<ExprId> terms;
  for (int32_t j = -d; j <= d; ++j) {
    const int32_t cj = c[j + d];
    if (cj == 0) continue;
    const ExprId weight = pool.rational_i32(cj, 1 << d);
    if (j == 0) {
      terms.push_back(pool.mul({weight, x}));
      continue;
    }
    const ExprId k = pool.integer_i32(j);
    const ExprId shift = pool.func("exp", {pool.mul({k, q->k})});
    terms.push_back(pool.mul({weight, shift, gaussian_integral(pool.mul({k, q->a}), w, pool)}));
  }
  constant.push_back(pool.add(std::move(terms)));
  return std::pair{pool.mul(std::move(constant)), std::move(q->conditions)};
}

// The reduction below writes about n terms for x^n; higher moments are left
// to the other stages.
constexpr int32_t kMaxGaussianMoment = 24;

// k·x^n·exp(u), u = A·w² + K quadratic, w = x + h, 1 ≤ n ≤ kMaxGaussianMoment:
// x^n = Σ C(n, j)·(−h)^(n−j)·w^j, and J_j = ∫ w^j·exp(u) dx reduces by parts,
// J_j = w^(j−1)·exp(u)/(2A) − (j−1)/(2A)·J_(j−2), down to J_1 = exp(u)/(2A)
// and J_0 = e^K·∫ e^(A·w²) dw. An odd moment about the centre is elementary
// and left to the elementary rules.
std::optional<std::pair<ExprId, std::vector<SideCondition>>> gaussian_moment(ExprId f, ExprId x, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(f));
  if (!m) return std::nullopt;
  std::vector<ExprId> constant;
  std::optional<ExprId> exponent;
  int32_t n = 0;
  for (ExprId c : m->children) {
    const auto* w = std::get_if<node::Pow>(&pool.node(c));
    if (is_free_of(c, x, pool)) {
      constant.push_back(c);
    } else if (c == x && n == 0) {
      n = 1;
    } else if (w && w->base == x && n == 0) {
      const std::optional<int64_t> k = expr_as_i64(w->exp, pool, 2);
      if (!k || *k < 1 || *k > kMaxGaussianMoment) return std::nullopt;
      n = static_cast<int32_t>(*k);
    } else if (auto u = exponential_exponent(c, pool); u && !exponent) {
      exponent = u;
    } else {
      return std::nullopt;
    }
  }
  if (!exponent || n == 0) return std::nullopt;
  const ExprId call = pool.func("exp", {*exponent});
  auto q = quadratic_argument(*exponent, x, pool);
  if (!q || (q->sign && *q->sign > 0)) return std::nullopt;
  const bool centred = is_zero_expr(q->h, pool);
  if (centred && n % 2 == 1) return std::nullopt;
  const ExprId w = pool.add({x, q->h});
  const ExprId inverse_2a = pool.pow(pool.mul({pool.integer_i32(2), q->a}), pool.integer_i32(-1));
  std::vector<ExprId> moments;  // J_0 … J_n
  moments.push_back(pool.mul({pool.func("exp", {q->k}), gaussian_integral(q->a, w, pool)}));
  moments.push_back(pool.mul({inverse_2a, call}));
  for (int32_t j = 2; j <= n; ++j) {
    const ExprId boundary = pool.mul({pool.pow(w, pool.integer_i32(j - 1)), call, inverse_2a});
    const ExprId reduced = pool.mul({pool.integer_i32(1 - j), inverse_2a, moments[j - 2]});
    moments.push_back(pool.add({boundary, reduced}));
  }
  std::vector<ExprId> terms;
  if (centred) {
    terms.push_back(moments[n]);
  } else {
    const ExprId minus_h = pool.mul({pool.integer_i32(-1), q->h});
    int64_t binomial = 1;  // C(n, j), j from n down; C(24, 12) fits easily
    for (int32_t j = n; j >= 0; --j) {
      const ExprId c = pool.integer_i64(binomial);
      const ExprId shift = pool.pow(minus_h, pool.integer_i32(n - j));
      terms.push_back(pool.mul({c, shift, moments[j]}));
      binomial = binomial * j / (n - j + 1);
    }
  }
  constant.push_back(pool.add(std::move(terms)));
  return std::pair{pool.mul(std::move(constant)), std::move(q->conditions)};
}

// sin(u), cos(u), u quadratic, w = x + h: sin(A·w²) and cos(A·w²) integrate
// to S(κw)/κ and C(κw)/κ with κ = √(2A/π); sin(A·w² + K) and cos(A·w² + K)
// by the addition theorems. A numeric A < 0 is turned positive first.
std::optional<std::pair<ExprId, std::vector<SideCondition>>> fresnel(ExprId f, ExprId x, ExprPool& pool) {
  const auto* e = std::get_if<node::Func>(&pool.node(f));
  if (!e || (pool.head(f) != Head::sin && pool.head(f) != Head::cos) || e->args.size() != 1) return std::nullopt;
  auto q = quadratic_argument(e->args[0], x, pool);
  if (!q) return std::nullopt;
  const bool is_sin = pool.head(f) == Head::sin;
  ExprId a = q->a;
  int sin_sign = 1;  // sin(A·w²) = sin_sign·sin(|A|·w²)
  if (q->sign && *q->sign < 0) {
    a = pool.mul({pool.integer_i32(-1), a});
    sin_sign = -1;
  }
  const ExprId root = pool.func("sqrt", {pool.mul({pool.integer_i32(2), a})});
  const ExprId kappa = divide(pool, root, sqrt_pi(pool));
  const ExprId w = pool.mul({kappa, pool.add({x, q->h})});
  const ExprId inverse = pool.pow(kappa, pool.integer_i32(-1));
  const ExprId S = pool.mul({pool.integer_i32(sin_sign), inverse, pool.func("fresnels", {w})});
  const ExprId C = pool.mul({inverse, pool.func("fresnelc", {w})});
  const ExprId sk = pool.func("sin", {q->k});
  const ExprId ck = pool.func("cos", {q->k});
  // sin(s + K) = sin s·cos K + cos s·sin K; cos(s + K) = cos s·cos K − sin s·sin K.
  const ExprId F = is_sin ? pool.add({pool.mul({S, ck}), pool.mul({C, sk})})
                          : pool.add({pool.mul({C, ck}), pool.mul({pool.integer_i32(-1), S, sk})});
  return std::pair{F, std::move(q->conditions)};
}

// c·log(x)/(p·x + q), q ≠ 0: c/p·(log x·log(1 + k·x) + Li₂(−k·x)) with k = p/q.
std::optional<std::pair<ExprId, std::vector<SideCondition>>> dilogarithm(ExprId f, ExprId x, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(f));
  if (!m) return std::nullopt;
  const ExprId log_x = pool.func("log", {x});
  std::vector<ExprId> constant;
  std::optional<LinearForm> denominator;
  bool has_log = false;
  for (ExprId c : m->children) {
    if (is_free_of(c, x, pool)) {
      constant.push_back(c);
      continue;
    }
    const auto* w = std::get_if<node::Pow>(&pool.node(c));
    if (c == log_x && !has_log) {
      has_log = true;
    } else if (w && w->exp == pool.integer_i32(-1) && !denominator) {
      denominator = linear_form(w->base, x, pool);
      if (!denominator || is_zero_expr(denominator->b, pool)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!has_log || !denominator) return std::nullopt;
  const ExprId kx = pool.mul({denominator->a, pool.pow(denominator->b, pool.integer_i32(-1)), x});
  const ExprId one_plus = pool.add({pool.integer_i32(1), kx});
  const ExprId li2 = pool.func("dilog", {pool.mul({pool.integer_i32(-1), kx})});
  constant.push_back(pool.pow(denominator->a, pool.integer_i32(-1)));
  constant.push_back(pool.add({pool.mul({log_x, pool.func("log", {one_plus})}), li2}));
  std::vector<SideCondition> conditions = coefficient_conditions(denominator->a, pool);
  for (const SideCondition& c : coefficient_conditions(denominator->b, pool)) add_fact_once(conditions, c);
  return std::pair{pool.mul(std::move(constant)), std::move(conditions)};
}

// 1/log(u), u linear: li(u)/a.
std::optional<std::pair<ExprId, std::vector<SideCondition>>> reciprocal_log(ExprId f, ExprId x, ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(f));
  if (!w || w->exp != pool.integer_i32(-1)) return std::nullopt;
  const auto* l = std::get_if<node::Func>(&pool.node(w->base));
  if (!l || pool.head(w->base) != Head::log || l->args.size() != 1) return std::nullopt;
  auto lin = linear_form(l->args[0], x, pool);
  if (!lin) return std::nullopt;
  return std::pair{pool.mul({pool.func("li", {l->args[0]}), pool.pow(lin->a, pool.integer_i32(-1))}),
                   coefficient_conditions(lin->a, pool)};
}

// ψ(a·x + b) and ψ'(a·x + b): log Γ(u)/a and ψ(u)/a. Where Γ(u) < 0 the
// logarithm adds a constant iπ, which its derivative does not see.
std::optional<std::pair<ExprId, std::vector<SideCondition>>> polygamma(ExprId f, ExprId x, ExprPool& pool) {
  const auto* call = std::get_if<node::Func>(&pool.node(f));
  const Head h = pool.head(f);
  if (!call || call->args.size() != 1 || (h != Head::digamma && h != Head::trigamma)) return std::nullopt;
  const ExprId u = call->args[0];
  auto lin = linear_form(u, x, pool);
  if (!lin) return std::nullopt;
  const ExprId G = h == Head::digamma ? pool.func("log", {pool.func("gamma", {u})}) : pool.func("digamma", {u});
  return std::pair{pool.mul({G, pool.pow(lin->a, pool.integer_i32(-1))}), coefficient_conditions(lin->a, pool)};
}

}  // namespace

StrategyOutcome special_function_rule(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<SideCondition> conditions;
  std::optional<ExprId> F;
  for (auto* form :
       {&over_linear, &gaussian, &gaussian_moment, &hyperbolic_gaussian, &fresnel, &dilogarithm, &reciprocal_log,
        &polygamma}) {
    if (F) break;
    if (auto found = (*form)(f, x, pool)) {
      F = found->first;
      conditions = std::move(found->second);
    }
  }
  if (!F) return Declined{};
  if (verify_antiderivative(*F, f, x, pool) == Verdict::Rejected) return Declined{};
  return DerivedExpr{{RewriteStep{"special_function_integral", f, *F, std::move(conditions)}}, *F};
}

}  // namespace quorvane
