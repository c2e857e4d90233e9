/*
 * Integrates a system of ordinary differential equations numerically and stores the start point
 * and every accepted step as samples. Both integrators first check the interval, start values and
 * settings, then build a VectorField, which refuses right-hand sides it cannot evaluate and
 * compiles the others. Each stage of a step goes through VectorField::eval, which gathers time and
 * state into one input buffer and turns a non-finite result into an error. That buffer, the call
 * counter and the compiled functions change inside const methods, so evaluations of one field must
 * not overlap.
 */
#include "ode_systems/integrate.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "budget/budget.hpp"
#include "errors/analysis_codes.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/display.hpp"

namespace quorvane {

// The variant's index selects the entry in kOdeIntegrateErrors, so the order of the alternatives
// must agree with that table. The branches differ only in the slots they fill. A new alternative
// that carries data needs its own branch, or the last one drops the data.
errors::CodedError OdeIntegrateError::coded() const {
  using errors::kOdeIntegrateErrors;
  return std::visit(
      [&](const auto& v) -> errors::CodedError {
        using V = std::decay_t<decltype(v)>;
        const size_t i = kind.index();
        if constexpr (std::is_same_v<V, NonFiniteValue> || std::is_same_v<V, UnresolvedSymbol> ||
                      std::is_same_v<V, InvalidSetting>)
          return errors::coded(kOdeIntegrateErrors, i, {v.text});
        else if constexpr (std::is_same_v<V, InitialConditionLength>)
          return errors::coded(kOdeIntegrateErrors, i, {std::to_string(v.given), std::to_string(v.expected)});
        else
          return errors::coded(kOdeIntegrateErrors, i);
      },
      kind);
}

namespace {

using Error = OdeIntegrateError;

// Lets a call site name just the alternative; the result converts to whichever expected type the
// caller returns.
std::unexpected<Error> fail(auto variant) { return std::unexpected(Error{std::move(variant)}); }

// fmt prints the fewest digits that read back to the same double, so 0.1 stays 0.1. NaN is handled
// apart because fmt would write it in lower case.
std::string shortest(double v) {
  if (std::isnan(v)) return "NaN";
  return fmt::format("{}", v);
}

// The functions a right-hand side may call, with their argument counts.
bool known_call(const node::Func& f) {
  static constexpr std::string_view kUnary[] = {"sin",  "cos",  "tan",  "exp",  "sinh", "cosh", "tanh",
                                                "asin", "acos", "atan", "sqrt", "log",  "abs",  "sign"};
  // The only accepted call with two arguments; a unary name with another count, such as sin(x, y),
  // is refused below.
  if (f.name == "atan2") return f.args.size() == 2;
  return f.args.size() == 1 && std::find(std::begin(kUnary), std::end(kUnary), f.name) != std::end(kUnary);
}

// Whether every node of `root` can be evaluated from the given symbols.
bool evaluable(ExprId root, const absl::flat_hash_set<ExprId>& bound, const ExprPool& pool) {
  // The visitor returns true to refuse a node, and the walk hands that back, hence the negation at
  // the end.
  const bool refused = walk_dag(root, pool, [&](ExprId e, const ExprData& d, auto enter) {
    budget_poll();
    switch (kind_of(d)) {
      case NodeKind::Symbol:
        if (!bound.contains(e)) return true;
        break;
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float:
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Pow: break;
      case NodeKind::Func:
        if (!known_call(std::get<node::Func>(d))) return true;
        break;
      // Node kinds not listed above are refused, so a new kind stays unsupported until it is added
      // here.
      default: return true;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return !refused;
}

// The order of the checks decides which error is reported. NaN, empty and reversed intervals give
// InvalidInterval, while an interval from 0 to infinity passes that test and is then refused as
// InvalidSetting.
std::expected<void, Error> check_common(const Ode& ode, const std::vector<double>& y0, double t_start, double t_end) {
  if (ode.order() == 0) return fail(Error::NoStateVariables{});
  if (y0.size() != ode.order()) return fail(Error::InitialConditionLength{y0.size(), ode.order()});
  if (std::isnan(t_start) || std::isnan(t_end) || !(t_start < t_end)) return fail(Error::InvalidInterval{});
  if (!std::isfinite(t_start) || !std::isfinite(t_end))
    return fail(Error::InvalidSetting{"t_start and t_end must be finite"});
  for (size_t i = 0; i < y0.size(); ++i)
    if (!std::isfinite(y0[i])) return fail(Error::InvalidSetting{fmt::format("y0[{}] = {} is not finite", i, shortest(y0[i]))});
  return {};
}

// Zero passes this check; a run with it then ends in MaxStepsExceeded before its first step.
std::expected<void, Error> check_steps(uint64_t max_steps) {
  if (max_steps > kMaxStepsCap)
    return fail(Error::InvalidSetting{fmt::format("max_steps = {} exceeds the cap {}", max_steps, kMaxStepsCap)});
  return {};
}

std::expected<void, Error> check_positive(double v, std::string_view name) {
  // Written as a negated comparison so that NaN is refused as well.
  if (!(v > 0) || !std::isfinite(v))
    return fail(Error::InvalidSetting{fmt::format("{} = {} must be positive and finite", name, shortest(v))});
  return {};
}

// The output must already have the length of y, since nothing is resized here.
void axpy(std::vector<double>& out, const std::vector<double>& y, double a, const std::vector<double>& k) {
  for (size_t i = 0; i < y.size(); ++i) out[i] = y[i] + a * k[i];
}

// Appends one sample; false when the trajectory would outgrow its storage cap.
[[nodiscard]] bool record(OdeTrajectory& traj, double t, const std::vector<double>& y) {
  // A sample costs one double for its time plus one per state. With three states the cap of 2^28
  // doubles allows 2^26 = 67108864 samples. A refused sample leaves the trajectory unchanged.
  if ((traj.t.size() + 1) * (y.size() + 1) > kMaxStoredValues) return false;
  traj.t.push_back(t);
  traj.y.insert(traj.y.end(), y.begin(), y.end());
  return true;
}

}  // namespace

// Settles which symbols are inputs and in which order, then compiles each right-hand side against
// that same list. The field keeps a pointer to the pool for the later native compilation, so the
// pool must outlive it.
std::expected<VectorField, OdeIntegrateError> VectorField::build(const Ode& ode, const ExprPool& pool) {
  VectorField field;
  // Later bindings of one symbol win: a state variable named like the time
  // variable takes the state's value.
  absl::flat_hash_map<ExprId, int64_t> source;
  if (kind_of(pool.node(ode.time_var)) == NodeKind::Symbol) source[ode.time_var] = -1;
  for (size_t i = 0; i < ode.order(); ++i)
    if (kind_of(pool.node(ode.state_vars[i])) == NodeKind::Symbol) source[ode.state_vars[i]] = int64_t(i);
  absl::flat_hash_set<ExprId> bound;
  std::vector<ExprId> inputs;
  for (const auto& [id, src] : source) {
    bound.insert(id);
    inputs.push_back(id);
  }
  // Sorting makes the input order independent of hash map iteration. If t, x and y have ids 7, 3
  // and 5, the inputs are x, y, t and the sources 0, 1, -1.
  std::sort(inputs.begin(), inputs.end());
  for (ExprId id : inputs) field.input_source_.push_back(source[id]);
  for (ExprId r : ode.rhs) {
    // Checked before compiling, so an unbound symbol or unknown function is reported with the text
    // of the whole right-hand side.
    if (!evaluable(r, bound, pool)) return fail(Error::UnresolvedSymbol{message_text(pool, r)});
    field.fns_.push_back(compile_with_options(r, inputs, pool, CompileOptions{}));
  }
  field.pool_ = &pool;
  field.rhs_ = ode.rhs;
  field.inputs_ = std::move(inputs);
  // Sized once here, so evaluations can fill the buffer by index.
  field.point_.resize(field.inputs_.size());
  return field;
}

// The output needs one entry per right-hand side beforehand. On an error the components before the
// failing one have already been overwritten.
std::expected<void, OdeIntegrateError> VectorField::eval(double t, const std::vector<double>& y,
                                                         std::vector<double>& out) const {
  budget_poll();
  // The equality makes the switch happen once, on call 4096. RK4 makes four calls per step, so it
  // gets there in the last stage of step 1024.
  if (++calls_ == kNativeAfterCalls) go_native();
  for (size_t i = 0; i < input_source_.size(); ++i)
    point_[i] = input_source_[i] < 0 ? t : y[size_t(input_source_[i])];
  for (size_t i = 0; i < fns_.size(); ++i) {
    const double v = fns_[i]->call(point_);
    if (!std::isfinite(v)) return fail(Error::NonFiniteValue{fmt::format("f({}) = {}", shortest(t), shortest(v))});
    out[i] = v;
  }
  return {};
}

// Recompiles with the same inputs in the same order, so the input buffer keeps its meaning.
// Functions that are already native are kept.
void VectorField::go_native() const {
  CompileOptions native;
  native.force_native = true;
  for (size_t i = 0; i < fns_.size(); ++i) {
    budget_poll();
    if (!fns_[i]->is_native()) fns_[i] = compile_with_options(rhs_[i], inputs_, *pool_, native);
  }
}

// Builds and compiles a field for a single evaluation; code that needs many points should hold a
// VectorField instead.
std::expected<std::vector<double>, OdeIntegrateError> eval_vector_field(const Ode& ode, const std::vector<double>& y,
                                                                       const ExprPool& pool, double t) {
  if (y.size() != ode.order()) return fail(Error::InitialConditionLength{y.size(), ode.order()});
  auto field = VectorField::build(ode, pool);
  if (!field) return std::unexpected(field.error());
  std::vector<double> out(ode.order());
  if (auto r = field->eval(t, y, out); !r) return std::unexpected(r.error());
  return out;
}

// Classical fourth-order Runge–Kutta: four slopes per step, at the start, twice at the middle and
// at the end, averaged with weights 1, 2, 2, 1 over 6. There is no error control, so accuracy
// rests on the chosen h.
std::expected<OdeTrajectory, OdeIntegrateError> ode_integrate_rk4(const Ode& ode, const std::vector<double>& y0,
                                                                  const Rk4Options& options, const ExprPool& pool,
                                                                  double t_start, double t_end) {
  if (auto c = check_common(ode, y0, t_start, t_end); !c) return std::unexpected(c.error());
  if (auto c = check_positive(options.h, "h"); !c) return std::unexpected(c.error());
  if (auto c = check_steps(options.max_steps); !c) return std::unexpected(c.error());
  auto field = VectorField::build(ode, pool);
  if (!field) return std::unexpected(field.error());
  const size_t n = ode.order();
  OdeTrajectory traj{{}, {}, n};
  double t = t_start;
  std::vector<double> y = y0, k1(n), k2(n), k3(n), k4(n), tmp(n);
  // An interval that plainly needs more steps than allowed is refused before any work.
  if ((t_end - t_start) / options.h > double(options.max_steps) + 1) return fail(Error::MaxStepsExceeded{});
  if (!record(traj, t, y)) return fail(Error::MaxStepsExceeded{});
  for (uint64_t steps = 0; t < t_end; ++steps) {
    // The loop condition is tested first, so a run that reaches t_end in exactly max_steps steps
    // succeeds.
    if (steps == options.max_steps) return fail(Error::MaxStepsExceeded{});
    // The final step is cut to fit the interval: from 0 to 1 with h = 0.3 the steps are 0.3 three
    // times and then about 0.1.
    const double hs = std::min(options.h, t_end - t);
    if (auto r = field->eval(t, y, k1); !r) return std::unexpected(r.error());
    axpy(tmp, y, hs / 2, k1);
    if (auto r = field->eval(t + hs / 2, tmp, k2); !r) return std::unexpected(r.error());
    axpy(tmp, y, hs / 2, k2);
    if (auto r = field->eval(t + hs / 2, tmp, k3); !r) return std::unexpected(r.error());
    axpy(tmp, y, hs, k3);
    // Time moves on before the fourth slope, which belongs to the end of the step. The state must
    // stay old until all four slopes are known.
    t += hs;
    if (auto r = field->eval(t, tmp, k4); !r) return std::unexpected(r.error());
    for (size_t i = 0; i < n; ++i) y[i] += hs / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    if (!record(traj, t, y)) return fail(Error::MaxStepsExceeded{});
  }
  return traj;
}

namespace {

// The Dormand–Prince 5(4) tableau.
constexpr double kC[7] = {0, 1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1, 1};
// Row s weights the earlier slopes for stage s, and entries left out are zero. Each row sums to
// its node in kC, as in 3/40 + 9/40 = 3/10. The last row also gives the fifth-order result.
constexpr double kA[7][6] = {
    {},
    {1.0 / 5},
    {3.0 / 40, 9.0 / 40},
    {44.0 / 45, -56.0 / 15, 32.0 / 9},
    {19372.0 / 6561, -25360.0 / 2187, 64448.0 / 6561, -212.0 / 729},
    {9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656},
    {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84},
};
// Fifth-order weights minus fourth-order weights: the local error estimate.
constexpr double kE[7] = {71.0 / 57600, 0, -71.0 / 16695, 71.0 / 1920, -17253.0 / 339200, 22.0 / 525, -1.0 / 40};

}  // namespace

// Each pass attempts one step: six slopes give a fifth-order candidate, and a seventh slope taken
// there completes the error estimate. An accepted candidate becomes the new state. After a
// rejection time and state stay put, and the next pass retries with a smaller step. Only accepted
// steps count towards max_steps.
std::expected<OdeTrajectory, OdeIntegrateError> ode_integrate_rk45(const Ode& ode, const std::vector<double>& y0,
                                                                   const Rk45Options& o, const ExprPool& pool,
                                                                   double t_start, double t_end) {
  if (auto c = check_common(ode, y0, t_start, t_end); !c) return std::unexpected(c.error());
  for (auto [v, name] : {std::pair{o.h_init, "h_init"}, {o.h_min, "h_min"}, {o.h_max, "h_max"}})
    if (auto c = check_positive(v, name); !c) return std::unexpected(c.error());
  if (o.h_min > o.h_max)
    return fail(Error::InvalidSetting{fmt::format("h_min = {} exceeds h_max = {}", shortest(o.h_min), shortest(o.h_max))});
  // The negated comparisons also refuse NaN. One tolerance may be zero, but with both zero the
  // error scale below would be zero for every component.
  if (!(o.rtol >= 0) || !(o.atol >= 0) || !std::isfinite(o.rtol) || !std::isfinite(o.atol) ||
      (o.rtol == 0 && o.atol == 0))
    return fail(Error::InvalidSetting{"rtol and atol must be finite, non-negative and not both zero"});
  if (auto c = check_steps(o.max_steps); !c) return std::unexpected(c.error());
  auto field = VectorField::build(ode, pool);
  if (!field) return std::unexpected(field.error());

  const size_t n = ode.order();
  OdeTrajectory traj{{}, {}, n};
  double t = t_start;
  std::vector<double> y = y0, y5(n), tmp(n);
  std::vector<std::vector<double>> k(7, std::vector<double>(n));
  if (!record(traj, t, y)) return fail(Error::MaxStepsExceeded{});
  double h = std::min(o.h_init, t_end - t_start);
  uint64_t accepted = 0, rejected_in_row = 0;
  while (t < t_end) {
    if (accepted >= o.max_steps) return fail(Error::MaxStepsExceeded{});
    // Later values of h are clamped to at least h_min, so this catches a first step that is too
    // small, from h_init or from a very short interval.
    if (h < o.h_min) return fail(Error::StepSizeCollapsed{});
    // Remembering that this step ends the interval lets an acceptance set t to exactly t_end, with
    // no rounding remainder left over.
    const bool last = h >= t_end - t;
    const double hs = last ? t_end - t : h;
    for (int s = 0; s < 6; ++s) {
      if (s == 0) {
        tmp = y;
      } else {
        for (size_t i = 0; i < n; ++i) {
          double acc = 0;
          for (int j = 0; j < s; ++j) acc += kA[s][j] * k[j][i];
          tmp[i] = y[i] + hs * acc;
        }
      }
      // A non-finite slope ends the whole run; it is not treated as a rejected step.
      if (auto r = field->eval(t + kC[s] * hs, tmp, k[s]); !r) return std::unexpected(r.error());
    }
    for (size_t i = 0; i < n; ++i) {
      double acc = 0;
      for (int j = 0; j < 6; ++j) acc += kA[6][j] * k[j][i];
      y5[i] = y[i] + hs * acc;
    }
    if (auto r = field->eval(t + hs, y5, k[6]); !r) return std::unexpected(r.error());
    double ms = 0;
    for (size_t i = 0; i < n; ++i) {
      double e = 0;
      for (int j = 0; j < 7; ++j) e += kE[j] * k[j][i];
      e *= hs;
      // The tolerance for this component. With atol = 1e-9, rtol = 1e-6 and a larger magnitude of
      // 2 it is 2.001e-6.
      const double sc = o.atol + o.rtol * std::max(std::abs(y[i]), std::abs(y5[i]));
      ms += (e / sc) * (e / sc);
    }
    // Dividing by n gives a mean, so the acceptance limit of 1 does not depend on the size of the
    // system.
    ms /= double(n);
    const double norm = std::sqrt(ms);
    // A step counts only when its error estimate is within tolerance.
    if (norm <= 1) {
      y = y5;
      t = last ? t_end : t + hs;
      if (!record(traj, t, y)) return fail(Error::MaxStepsExceeded{});
      ++accepted;
      rejected_in_row = 0;
    } else {
      // A rejected step that cannot shrink any further, or endless
      // rejections, mean the problem is too stiff or singular here.
      const bool at_floor = last ? h <= o.h_min : hs <= o.h_min;
      // Acceptance resets the counter, so only an unbroken run of rejections reaches the limit. On
      // a last step the floor test looks at h, because the remaining distance may itself be
      // shorter than h_min.
      if (at_floor || ++rejected_in_row > kMaxConsecutiveRejections) return fail(Error::StepSizeCollapsed{});
    }
    // This value stands when the error estimate is exactly zero. Otherwise the step scales with
    // the norm to the power -1/5: a norm of 32 gives 0.9 * 0.5 = 0.45, and 1/32 gives 0.9 * 2 =
    // 1.8.
    double factor = 10;
    if (!std::isfinite(norm)) factor = 0.1;
    else if (ms > 0) factor = std::clamp(0.9 * std::pow(norm, -0.2), 0.1, 10.0);
    if (norm > 1) factor = std::min(factor, 0.9);
    // The next step grows from the step just tried, not from the h that may have been cut at the
    // end of the interval.
    h = std::clamp(factor * hs, o.h_min, o.h_max);
  }
  return traj;
}

}  // namespace quorvane
