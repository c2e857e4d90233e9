// The sixteen elementary primitives: one argument each, textbook derivatives
// built as raw nodes (reciprocals as powers with exponent -1, negation as a
// product with -1), float values from the C math library and ball values from
// the elementary enclosures.
#include <cmath>

#include "primitive/registry.hpp"
#include "validated/ball_elementary.hpp"

namespace quorvane {

namespace {

// ∂f/∂u as the factors of a product, in the order built.
using Factors = PartialFactors;

ExprId num(ExprPool& p, int64_t v) { return p.integer_i64(v); }
ExprId call(ExprPool& p, std::string_view f, ExprId u) { return p.func(f, {u}); }

Factors sin_d(ExprId u, ExprPool& p) { return {call(p, "cos", u)}; }
// Nodes are made one statement at a time because ids decide the canonical order of sums and
// products, while C++ leaves the evaluation order of function arguments open. Reordering these
// lines can change how results are arranged.
Factors cos_d(ExprId u, ExprPool& p) {
  ExprId m1 = num(p, -1);
  ExprId s = call(p, "sin", u);
  return {m1, s};
}
Factors exp_d(ExprId u, ExprPool& p) { return {call(p, "exp", u)}; }
Factors log_d(ExprId u, ExprPool& p) {
  ExprId m1 = num(p, -1);
  return {p.pow(u, m1)};
}
// One factor, (2·√u)⁻¹: at u = 4 it is 1/4.
Factors sqrt_d(ExprId u, ExprPool& p) {
  ExprId s = call(p, "sqrt", u);
  ExprId two = num(p, 2);
  ExprId m = p.mul({two, s});
  ExprId m1 = num(p, -1);
  return {p.pow(m, m1)};
}
// 1/(3·cbrt(u)²), with no value at u = 0 where the cube root has a vertical tangent.
Factors cbrt_d(ExprId u, ExprPool& p) {
  // At u = 8 the factors are 1/3 and 2⁻², together 1/12.
  ExprId third = p.rational_i32(1, 3);
  ExprId c = call(p, "cbrt", u);
  ExprId m2 = num(p, -2);
  return {third, p.pow(c, m2)};
}
// 1 + tan²u needs only tan of the same argument, so no cosine node enters the pool.
Factors tan_d(ExprId u, ExprPool& p) {
  ExprId t = call(p, "tan", u);
  ExprId two = num(p, 2);
  ExprId t2 = p.pow(t, two);
  ExprId one = num(p, 1);
  return {p.add({one, t2})};
}
Factors sinh_d(ExprId u, ExprPool& p) { return {call(p, "cosh", u)}; }
Factors cosh_d(ExprId u, ExprPool& p) { return {call(p, "sinh", u)}; }
// 1 − tanh²u, with the minus carried by a −1 product: at u = 0 it is 1.
Factors tanh_d(ExprId u, ExprPool& p) {
  ExprId t = call(p, "tanh", u);
  ExprId two = num(p, 2);
  ExprId t2 = p.pow(t, two);
  ExprId one = num(p, 1);
  ExprId m1 = num(p, -1);
  ExprId n = p.mul({m1, t2});
  return {p.add({one, n})};
}
// 1/√(1 − u²), shared by asin and acos; `negate` puts −1 in front.
Factors arcsin_like(ExprId u, ExprPool& p, bool negate) {
  ExprId two = num(p, 2);
  ExprId u2 = p.pow(u, two);
  ExprId one = num(p, 1);
  // The −1 node serves three times: to negate u², as the exponent of the root, and as the leading
  // factor for acos.
  ExprId m1 = num(p, -1);
  ExprId n = p.mul({m1, u2});
  ExprId a = p.add({one, n});
  ExprId s = call(p, "sqrt", a);
  ExprId inv = p.pow(s, m1);
  if (negate) return {m1, inv};
  return {inv};
}
Factors asin_d(ExprId u, ExprPool& p) { return arcsin_like(u, p, false); }
Factors acos_d(ExprId u, ExprPool& p) { return arcsin_like(u, p, true); }
Factors atan_d(ExprId u, ExprPool& p) {
  ExprId two = num(p, 2);
  ExprId u2 = p.pow(u, two);
  ExprId one = num(p, 1);
  ExprId a = p.add({one, u2});
  ExprId m1 = num(p, -1);
  return {p.pow(a, m1)};
}
// For real u the sum u² + 1 is at least 1, so the root and its reciprocal exist on the whole real
// line.
Factors asinh_d(ExprId u, ExprPool& p) {
  ExprId two = num(p, 2);
  ExprId u2 = p.pow(u, two);
  ExprId one = num(p, 1);
  ExprId a = p.add({u2, one});
  ExprId s = call(p, "sqrt", a);
  ExprId m1 = num(p, -1);
  return {p.pow(s, m1)};
}
// 1/(√(u − 1)·√(u + 1)): real for u < −1 too, where 1/√(u² − 1) has the wrong sign.
Factors acosh_d(ExprId u, ExprPool& p) {
  // With principal roots, u = −2 gives √(−3)·√(−1) = −√3, while √(u² − 1) would give +√3.
  ExprId m1 = num(p, -1);
  ExprId a = p.add({u, m1});
  ExprId sa = call(p, "sqrt", a);
  ExprId one = num(p, 1);
  ExprId b = p.add({u, one});
  ExprId sb = call(p, "sqrt", b);
  ExprId prod = p.mul({sa, sb});
  return {p.pow(prod, m1)};
}
// (1 − u²)⁻¹ as a single factor: at u = 1/2 it is 4/3.
Factors atanh_d(ExprId u, ExprPool& p) {
  ExprId two = num(p, 2);
  ExprId u2 = p.pow(u, two);
  ExprId m1 = num(p, -1);
  ExprId n = p.mul({m1, u2});
  ExprId one = num(p, 1);
  ExprId a = p.add({one, n});
  return {p.pow(a, m1)};
}

// atanh through log1p keeps accuracy near 0.
double atanh_f64(double x) {
  // 1 + t equals (1 + x)/(1 − x), so half of log1p(t) is atanh(x). For x = 0.5, t = 1/0.5 = 2 and
  // the result is 0.5·log 3, about 0.549. At x = 1 the division gives infinity, at x = −1 t is −1
  // and the result is −infinity, and beyond ±1 the logarithm yields NaN.
  double t = (x + x) / (1.0 - x);
  return 0.5 * std::log1p(t);
}

// Plain functions around the member calls, since the table's ball column holds ordinary function
// pointers; the ball_ functions go into it directly.
std::optional<ArbBall> exp_b(const ArbBall& b) { return b.exp(); }
std::optional<ArbBall> log_b(const ArbBall& b) { return b.log(); }
std::optional<ArbBall> sqrt_b(const ArbBall& b) { return b.sqrt(); }
std::optional<ArbBall> sin_b(const ArbBall& b) { return b.sin(); }
std::optional<ArbBall> cos_b(const ArbBall& b) { return b.cos(); }

// One row of the table behind every elementary primitive. The three function pointers are called
// without a null check, so a new row must fill them all; only the lemma may be absent.
struct ElementaryEntry {
  std::string_view name;
  double (*f64)(double);
  std::optional<ArbBall> (*ball)(const ArbBall&);
  Factors (*derivative)(ExprId, ExprPool&);
  std::optional<std::string_view> lean;
};

// The standard functions are overloaded, so these wrappers give each one a single double signature
// that fits the table's pointer type.
double c_sin(double x) { return std::sin(x); }
double c_cos(double x) { return std::cos(x); }
double c_exp(double x) { return std::exp(x); }
double c_log(double x) { return std::log(x); }
double c_sqrt(double x) { return std::sqrt(x); }
double c_cbrt(double x) { return std::cbrt(x); }
double c_tan(double x) { return std::tan(x); }
double c_sinh(double x) { return std::sinh(x); }
double c_cosh(double x) { return std::cosh(x); }
double c_tanh(double x) { return std::tanh(x); }
double c_asin(double x) { return std::asin(x); }
double c_acos(double x) { return std::acos(x); }
double c_atan(double x) { return std::atan(x); }
double c_asinh(double x) { return std::asinh(x); }
double c_acosh(double x) { return std::acosh(x); }

// Rows have static storage because each primitive keeps a reference to its own row. The name is
// both the registry key and the printed name, and the derivative rules create calls by these same
// strings, so renaming a row means changing those rules too.
const ElementaryEntry kEntries[] = {
    {"sin", c_sin, sin_b, sin_d, "Real.sin_deriv"},
    {"cos", c_cos, cos_b, cos_d, "Real.cos_deriv"},
    {"exp", c_exp, exp_b, exp_d, "Real.exp_deriv"},
    {"log", c_log, log_b, log_d, "Real.deriv_log"},
    {"sqrt", c_sqrt, sqrt_b, sqrt_d, "Real.hasDerivAt_sqrt"},
    {"tan", c_tan, ball_tan, tan_d, "Real.hasDerivAt_tan"},
    {"sinh", c_sinh, ball_sinh, sinh_d, "Real.deriv_sinh"},
    {"cosh", c_cosh, ball_cosh, cosh_d, "Real.deriv_cosh"},
    // No single library lemma states the derivative of tanh; citing the sinh
    // one would prove the wrong statement.
    {"tanh", c_tanh, ball_tanh, tanh_d, std::nullopt},
    {"asin", c_asin, ball_asin, asin_d, "Real.hasDerivAt_arcsin"},
    {"acos", c_acos, ball_acos, acos_d, std::nullopt},
    {"atan", c_atan, ball_atan, atan_d, "Real.hasDerivAt_arctan'"},
    {"asinh", c_asinh, ball_asinh, asinh_d, std::nullopt},
    {"acosh", c_acosh, ball_acosh, acosh_d, std::nullopt},
    {"atanh", atanh_f64, ball_atanh, atanh_d, std::nullopt},
    // The real cube root, defined on the whole line: cbrt(−8) = −2, where the
    // principal power (−8)^(1/3) is not real.
    {"cbrt", c_cbrt, ball_cbrt, cbrt_d, std::nullopt},
};

// One class serves all rows: every operation forwards to a table column and adds only an
// argument-count check. The object itself holds nothing but the row reference.
class ElementaryPrimitive final : public Primitive {
 public:
  // The row is not copied, so it must outlive the primitive.
  explicit ElementaryPrimitive(const ElementaryEntry& entry) : entry_(entry) {}

  std::string_view name() const override { return entry_.name; }
  std::string fmt(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text(entry_.name, args, 1, pool);
  }

  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    // An exact count is required, as the caller expects one partial for each argument.
    if (args.size() != 1) return std::nullopt;
    // Moved in: a braced list would copy the factors into a second list.
    Partials partials;
    partials.push_back(entry_.derivative(args[0], pool));
    return partials;
  }

  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId adjoint,
                                                  ExprPool& pool) const override {
    if (args.empty()) return std::nullopt;
    Factors f = entry_.derivative(args[0], pool);
    // One flat product with the adjoint in front: for cos it is adjoint·(−1)·sin(u). The lone
    // element returned belongs to args[0].
    std::vector<ExprId> product{adjoint};
    product.insert(product.end(), f.begin(), f.end());
    return std::vector<ExprId>{pool.mul(std::move(product))};
  }

  std::optional<double> numeric_f64(std::span<const double> args) const override {
    if (args.empty()) return std::nullopt;
    // A point outside the domain still gives a value, not an absent one: log of −1 comes back as
    // NaN, so callers that need a finite number have to test for it.
    return entry_.f64(args[0]);
  }

  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> args) const override {
    if (args.size() != 1) return std::nullopt;
    // The enclosure function may itself decline, in which case its empty result is passed on.
    return entry_.ball(args[0]);
  }

  std::optional<std::string_view> lean_theorem() const override { return entry_.lean; }

 private:
  const ElementaryEntry& entry_;
};

}  // namespace

// Each row gets its own object, and the registry takes ownership of it.
void register_elementary_primitives(PrimitiveRegistry& registry) {
  for (const ElementaryEntry& entry : kEntries) registry.register_primitive(std::make_unique<ElementaryPrimitive>(entry));
}

}  // namespace quorvane
