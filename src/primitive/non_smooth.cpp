// The step, rounding, two-argument and complex-part primitives. Most only
// print and evaluate in floats; heaviside and atan2 also differentiate, abs,
// floor and ceil also have ball values, and diracdelta and the complex parts
// are bare function symbols.
#include <cmath>

#include "kernel/display.hpp"
#include "primitive/registry.hpp"
#include "validated/ball_elementary.hpp"

namespace quorvane {

namespace {

using F64Fn = std::optional<double> (*)(std::span<const double>);
using BallFn = ArbBall (*)(const ArbBall&);

// A row separates the registry key from the printed name: heaviside is looked up under that word
// but prints as θ. The field printed caps how many arguments appear in the text; it does not check
// the count.
struct NonSmoothEntry {
  std::string_view name;
  std::string_view print_name;
  size_t printed;
  F64Fn f64;     // null: no float value
  BallFn ball;   // null: no ball value
};

// Adapts a one-argument C function to the span signature of the table; an empty span gives no
// value instead of a read past the end.
std::optional<double> first(std::span<const double> a, double (*f)(double)) {
  if (a.empty()) return std::nullopt;
  return f(a[0]);
}

double sign_of(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }
// The step takes the midpoint at the jump: step_of(0) is 0.5, and −0.0 gives the same because it
// compares equal to zero.
double step_of(double x) { return x > 0 ? 1.0 : x < 0 ? 0.0 : 0.5; }
double c_fabs(double x) { return std::fabs(x); }
double c_floor(double x) { return std::floor(x); }
double c_ceil(double x) { return std::ceil(x); }
// Halves go away from zero: 2.5 gives 3 and −2.5 gives −3.
double c_round(double x) { return std::round(x); }

// The lesser (greater) of a and b; b on ties; a NaN result falls back to a.
std::optional<double> min_of(std::span<const double> a) {
  if (a.size() != 2) return std::nullopt;
  // A comparison with NaN is false, so b is picked. For (NaN, 3) that is already 3; for (3, NaN)
  // it is NaN and the fallback returns 3. The result is NaN only when both are.
  double r = a[0] < a[1] ? a[0] : a[1];
  return std::isnan(r) ? a[0] : r;
}
std::optional<double> max_of(std::span<const double> a) {
  if (a.size() != 2) return std::nullopt;
  double r = a[0] > a[1] ? a[0] : a[1];
  return std::isnan(r) ? a[0] : r;
}
std::optional<double> atan2_of(std::span<const double> a) {
  if (a.size() != 2) return std::nullopt;
  // The first argument is y and the second x, and both signs choose the quadrant: (1, −1) gives
  // 3π/4.
  return std::atan2(a[0], a[1]);
}

// The lambdas capture nothing, so they convert to plain function pointers. Rows with two nulls
// have only a name and a printed form. As in the elementary table, primitives refer to these rows
// for as long as they live.
const NonSmoothEntry kEntries[] = {
    {"abs", "abs", 1, [](std::span<const double> a) { return first(a, c_fabs); }, ball_abs},
    {"sign", "sign", 1, [](std::span<const double> a) { return first(a, sign_of); }, nullptr},
    {"heaviside", "θ", 1, [](std::span<const double> a) { return first(a, step_of); }, nullptr},
    {"diracdelta", "δ", 1, nullptr, nullptr},
    {"floor", "floor", 1, [](std::span<const double> a) { return first(a, c_floor); }, ball_floor},
    {"ceil", "ceil", 1, [](std::span<const double> a) { return first(a, c_ceil); }, ball_ceil},
    {"round", "round", 1, [](std::span<const double> a) { return first(a, c_round); }, nullptr},
    {"atan2", "atan2", 2, atan2_of, nullptr},
    {"min", "min", 2, min_of, nullptr},
    {"max", "max", 2, max_of, nullptr},
    {"conjugate", "conjugate", 1, nullptr, nullptr},
    {"re", "re", 1, nullptr, nullptr},
    {"im", "im", 1, nullptr, nullptr},
    {"arg", "arg", 1, nullptr, nullptr},
};

// Used as it is for most rows and as the base of the two that differentiate, hence not final.
// Without an override the derivative operations fall back to the interface's empty answer.
class NonSmoothPrimitive : public Primitive {
 public:
  explicit NonSmoothPrimitive(const NonSmoothEntry& entry) : entry_(entry) {}

  std::string_view name() const override { return entry_.name; }

  std::string fmt(std::span<const ExprId> args, const ExprPool& pool) const override {
    // The absolute value prints as bars around its argument, |x|, and as || when there is none, so
    // its print_name goes unused.
    if (entry_.name == "abs") {
      std::string out = "|";
      if (!args.empty()) out += plain_text(pool, args[0]);
      out += '|';
      return out;
    }
    return call_text(entry_.print_name, args, entry_.printed, pool);
  }

  std::optional<double> numeric_f64(std::span<const double> args) const override {
    // The argument count is checked inside the table function: first needs at least one, the
    // two-argument functions exactly two.
    return entry_.f64 ? entry_.f64(args) : std::nullopt;
  }

  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> args) const override {
    // The pointer is tested before the count, and the enclosures in this table return a plain
    // ball, so one argument to a non-null row always gives an answer.
    if (!entry_.ball || args.size() != 1) return std::nullopt;
    return entry_.ball(args[0]);
  }

 private:
  const NonSmoothEntry& entry_;
};

// θ′(u) = δ(u).
class HeavisidePrimitive final : public NonSmoothPrimitive {
 public:
  using NonSmoothPrimitive::NonSmoothPrimitive;

  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    // The outer braces list the partials and the inner ones the factors of a partial. The
    // diracdelta row has no derivative, so differentiating a second time gets no answer from it.
    return Partials{{pool.func("diracdelta", {args[0]})}};
  }

  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId adjoint,
                                                  ExprPool& pool) const override {
    if (args.empty()) return std::nullopt;
    ExprId delta = pool.func("diracdelta", {args[0]});
    return std::vector<ExprId>{pool.mul({adjoint, delta})};
  }
};

// ∂/∂y atan2(y, x) = x / (x² + y²), ∂/∂x = −y / (x² + y²).
class Atan2Primitive final : public NonSmoothPrimitive {
 public:
  using NonSmoothPrimitive::NonSmoothPrimitive;

  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 2) return std::nullopt;
    // Arguments arrive as (y, x), and the partials must go back in that order.
    ExprId y = args[0], x = args[1];
    ExprId two = pool.integer_i64(2);
    ExprId x2 = pool.pow(x, two);
    ExprId y2 = pool.pow(y, two);
    ExprId den = pool.add({x2, y2});
    ExprId m1 = pool.integer_i64(-1);
    ExprId inv = pool.pow(den, m1);
    // Both partials share the reciprocal node. At y = 3, x = 4 they are 4/25 and −3/25.
    return Partials{{x, inv}, {m1, y, inv}};
  }
};

}  // namespace

// Builds the primitive for a name in the table, choosing the subclass by name where there are
// derivatives. Null means the name belongs to another family, and with_builtins relies on that to
// try the next factory.
std::unique_ptr<Primitive> make_non_smooth_primitive(std::string_view name) {
  for (const NonSmoothEntry& entry : kEntries) {
    if (entry.name != name) continue;
    if (name == "heaviside") return std::make_unique<HeavisidePrimitive>(entry);
    if (name == "atan2") return std::make_unique<Atan2Primitive>(entry);
    return std::make_unique<NonSmoothPrimitive>(entry);
  }
  return nullptr;
}

}  // namespace quorvane
