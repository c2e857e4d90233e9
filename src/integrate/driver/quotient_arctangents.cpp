#include "integrate/driver/quotient_arctangents.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "eval/float_eval.hpp"
#include "integrate/expr/radical_rewrite.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The sample grid: fine near 0, where most jumps of textbook answers lie,
// coarse far out.
struct GridPart {
  double from, to, step;
};
// The grid is shifted off the points where textbook expressions have none
// (0, multiples of π/4).
constexpr double kShift = 0.00731;
constexpr std::array<GridPart, 3> kGrid = {
    {{-16.0 + kShift, 16.0, 1.0 / 32}, {-200.0 + kShift, -16.5, 0.5}, {16.5 + kShift, 200.0, 0.5}}};
// Neighbours farther apart than this are not one step (the seams of the grid).
constexpr double kLongestStep = 0.6;
// Past this the integrand is near a pole, where the angle may turn fast.
constexpr double kLargestIntegrand = 1e4;
// A change of the angle between neighbouring points past this is a jump: by
// π where a form's point passes through its cut or through infinity.
constexpr double kJump = 2.5;
// A form's value closer than this to its cut at a sample point where it
// turns back marks a touch of the cut between the neighbouring points.
constexpr double kTouch = 0.02;
// Powers (b/(1 + b²))^k (k up to this) of the bases b of negative powers in
// N and D: a real factor of z = D + i·N changes its angle by a constant π
// where it is negative, and one of them may take away the poles of z at
// b = 0 (N, D with 1/t², 1/t³ in them) without making new ones where b is
// large; through a pole the angle turns by π.
constexpr int kMaxScalePower = 4;
constexpr size_t kMaxScaleBases = 3;
// z·e^(−i·k·x) for these k: an angle that drifts by about k·x along the line
// (the answer of an integrand periodic in x grows by the same amount every
// period) is k·x plus the bounded angle of the turned z.
constexpr std::array<int, 5> kTurns = {0, 1, -1, 2, -2};

// N/D read off the argument of an arctangent: the factors in x with negative
// integer exponents make D; a sum over the product of its terms' bases, each
// to the highest power met. Without one the quotient has no pole to jump at
// (atan((2x − 1)/√3)), and none is read.
struct Quotient {
  ExprId n, d;
};

// The factors of a term, and which of them are negative integer powers.
std::vector<ExprId> factors_of(ExprId term, const ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(term));
  return m ? m->children : std::vector<ExprId>{term};
}

std::optional<mpz_class> negative_power(ExprId c, ExprId x, const ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(c));
  const auto* k = w ? std::get_if<node::Integer>(&pool.node(w->exp)) : nullptr;
  if (!k || k->value.inner >= 0 || is_free_of(w->base, x, pool)) return std::nullopt;
  return mpz_class(-k->value.inner);
}

std::optional<Quotient> quotient_of(ExprId u, ExprId x, ExprPool& pool) {
  const auto* sum = std::get_if<node::Add>(&pool.node(u));
  const std::vector<ExprId> terms = sum ? sum->children : std::vector<ExprId>{u};
  std::vector<std::pair<ExprId, mpz_class>> den;  // base, highest power
  for (ExprId term : terms)
    for (ExprId c : factors_of(term, pool)) {
      const auto power = negative_power(c, x, pool);
      if (!power) continue;
      const ExprId base = std::get<node::Pow>(pool.node(c)).base;
      auto it = std::ranges::find_if(den, [&](const auto& b) { return b.first == base; });
      if (it == den.end()) den.emplace_back(base, *power);
      else if (it->second < *power) it->second = *power;
    }
  if (den.empty()) return std::nullopt;
  // Each term times D: its own negative powers taken out of D's.
  std::vector<ExprId> numerators;
  for (ExprId term : terms) {
    std::vector<ExprId> kept;
    std::vector<std::pair<ExprId, mpz_class>> rest = den;
    for (ExprId c : factors_of(term, pool)) {
      const auto power = negative_power(c, x, pool);
      if (!power) {
        kept.push_back(c);
        continue;
      }
      const ExprId base = std::get<node::Pow>(pool.node(c)).base;
      std::ranges::find_if(rest, [&](const auto& b) { return b.first == base; })->second -= *power;
    }
    for (const auto& [base, power] : rest)
      if (power != 0) kept.push_back(power == 1 ? base : pool.pow(base, pool.integer(BigInt(power))));
    numerators.push_back(kept.empty() ? pool.integer_i32(1) : kept.size() == 1 ? kept[0] : pool.mul(std::move(kept)));
  }
  std::vector<ExprId> d;
  for (const auto& [base, power] : den) d.push_back(power == 1 ? base : pool.pow(base, pool.integer(BigInt(power))));
  const ExprId n = numerators.size() == 1 ? numerators[0] : pool.add(std::move(numerators));
  return Quotient{n, d.size() == 1 ? d[0] : pool.mul(std::move(d))};
}

// The angle forms: 0 is atan(N/D) itself, 1 to 4 the half-angle forms of
// the header, in its order, and 5 is −atan(D/N), which like atan(N/D) keeps
// its value where z passes through 0 and turns to −z (both are the angle
// modulo π), with its cut where N = 0 instead of D = 0.
constexpr int kForms = 6;

double form_value(int form, double n, double d) {
  const double r = std::hypot(n, d);
  switch (form) {
    case 0: return std::atan(n / d);
    case 1: return 2 * std::atan(n / (r + d));
    case 2: return 2 * std::atan(d / (r - n));
    case 3: return 2 * std::atan(-d / (r + n));
    case 4: return 2 * std::atan(-n / (r - d));
    default: return std::atan(-d / n);
  }
}

ExprId form_expr(int form, const Quotient& q, ExprPool& pool) {
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId n2 = pool.pow(q.n, pool.integer_i32(2));
  const ExprId d2 = pool.pow(q.d, pool.integer_i32(2));
  const ExprId r = pool.func("sqrt", {pool.add({n2, d2})});
  const ExprId minus_n = pool.mul({minus_one, q.n});
  const ExprId minus_d = pool.mul({minus_one, q.d});
  if (form == 0) return pool.func("atan", {pool.mul({q.n, pool.pow(q.d, minus_one)})});
  if (form == 5) return pool.func("atan", {pool.mul({minus_d, pool.pow(q.n, minus_one)})});
  ExprId top, bottom;
  switch (form) {
    case 1: top = q.n, bottom = pool.add({r, q.d}); break;
    case 2: top = q.d, bottom = pool.add({r, minus_n}); break;
    case 3: top = minus_d, bottom = pool.add({r, q.n}); break;
    default: top = minus_n, bottom = pool.add({r, minus_d}); break;
  }
  const ExprId ratio = pool.mul({top, pool.pow(bottom, minus_one)});
  return pool.mul({pool.integer_i32(2), pool.func("atan", {ratio})});
}

// k·x plus a form of z·e^(−i·k·x): the angle of z where it turns by k·x
// along the line (an answer that grows by the same amount every period).
ExprId turned_form_expr(int form, int k, const Quotient& q, ExprId x, ExprPool& pool) {
  const ExprId kx = pool.mul({pool.integer_i32(k), x});
  const ExprId c = pool.func("cos", {kx});
  const ExprId s = pool.func("sin", {kx});
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId n = pool.add({pool.mul({q.n, c}), pool.mul({minus_one, q.d, s})});
  const ExprId d = pool.add({pool.mul({q.d, c}), pool.mul({q.n, s})});
  const ExprId angle = form_expr(form, Quotient{n, d}, pool);
  return pool.add({kx, angle});
}

// The points of the grid, in order.
std::vector<double> grid_points() {
  std::vector<double> out;
  for (const GridPart& part : kGrid)
    for (double t = part.from; t <= part.to + 1e-12; t += part.step) out.push_back(t);
  std::sort(out.begin(), out.end());
  return out;
}

bool moderate(std::optional<double> v) { return v && std::isfinite(*v) && std::fabs(*v) < kLargestIntegrand; }

// Whether f is real and finite (and moderate) at two neighbouring sample
// points and between them: where the answer must not jump. Asked only where
// some form jumps, each pair once.
class SmoothSteps {
 public:
  SmoothSteps(ExprId f, ExprId x, const ExprPool& pool, const std::vector<double>& points)
      : f_(f), x_(x), pool_(pool), points_(points) {}
  // moderate: below kLargestIntegrand too, where a jump of the answer as it
  // is counts; a form put in its place may jump nowhere f is finite.
  bool at(size_t i, size_t j, bool moderate_only) {
    auto it = memo_.find({i, j});
    if (it == memo_.end()) {
      const double a = points_[i], b = points_[j];
      const std::array<std::optional<double>, 3> v = {value(a), value(b), value((a + b) / 2)};
      const bool finite = std::ranges::all_of(v, [](auto w) { return w && std::isfinite(*w); });
      const bool small = std::ranges::all_of(v, [](auto w) { return moderate(w); });
      it = memo_.emplace(std::pair{i, j}, std::pair{finite, small}).first;
    }
    return moderate_only ? it->second.second : it->second.first;
  }

 private:
  std::optional<double> value(double t) const { return try_eval_f64(f_, {{x_, t}}, pool_); }
  ExprId f_, x_;
  const ExprPool& pool_;
  const std::vector<double>& points_;
  absl::flat_hash_map<std::pair<size_t, size_t>, std::pair<bool, bool>> memo_;  // finite, moderate
};

using Samples = std::vector<std::optional<std::pair<double, double>>>;

// (N, D) at every point of the grid, none where either has no value.
Samples sample(const Quotient& q, ExprId x, const std::vector<double>& points, const ExprPool& pool) {
  Samples values;
  values.reserve(points.size());
  for (double t : points) {
    budget_poll();
    const auto n = try_eval_f64(q.n, {{x, t}}, pool), d = try_eval_f64(q.d, {{x, t}}, pool);
    if (n && d && std::isfinite(*n) && std::isfinite(*d)) values.emplace_back(std::pair{*n, *d});
    else values.emplace_back(std::nullopt);
  }
  return values;
}

// (N, D) of z·e^(−i·k·x): D·cos kx + N·sin kx and N·cos kx − D·sin kx.
std::pair<double, double> turned(const std::pair<double, double>& nd, double k, double t) {
  const double c = std::cos(k * t), s = std::sin(k * t);
  return {nd.first * c - nd.second * s, nd.second * c + nd.first * s};
}

// How far a form's value lies from its cut: ±π/2 for atan(N/D), ±π for the
// half-angle forms.
double cut_margin(int form, double value) { return (form == 0 || form == 5 ? M_PI / 2 : M_PI) - std::fabs(value); }

// The jumps of each form of z·e^(−i·k·x) where f is smooth, between
// neighbouring points where N and D have values (a point where they have
// none, tan x = 0 in 1/tan x, is stepped over). A form whose point comes to
// its cut and turns back counts too: it has no value where it touches the
// cut (atan(N/D) where D has a double zero), though it does not jump there.
std::array<int, kForms> jumps(const Samples& values, double k, const std::vector<double>& points, SmoothSteps& smooth) {
  std::array<int, kForms> count{};
  std::vector<size_t> valid;
  for (size_t i = 0; i < points.size(); ++i)
    if (values[i]) valid.push_back(i);
  auto one_step = [&](size_t j, size_t i) { return points[i] - points[j] <= kLongestStep; };
  std::vector<std::array<double, kForms>> form_values(valid.size());
  for (size_t v = 0; v < valid.size(); ++v) {
    const size_t i = valid[v];
    const auto nd = turned(*values[i], k, points[i]);
    for (int form = 0; form < kForms; ++form) form_values[v][form] = form_value(form, nd.first, nd.second);
  }
  for (size_t v = 1; v < valid.size(); ++v) {
    const size_t j = valid[v - 1], i = valid[v];
    if (!one_step(j, i)) continue;
    for (int form = 0; form < kForms; ++form) {
      const double va = form_values[v - 1][form], vb = form_values[v][form];
      if (!std::isfinite(va) || !std::isfinite(vb)) continue;
      const bool moderate_only = form == 0 && k == 0;
      bool broken = std::fabs(vb - va) > kJump;
      // A touch: the margin at j is small and no larger than at its neighbours.
      if (!broken && v >= 2 && one_step(valid[v - 2], j)) {
        const double before = cut_margin(form, form_values[v - 2][form]), here = cut_margin(form, va);
        broken = here < kTouch && here <= before && here <= cut_margin(form, vb) &&
                 smooth.at(valid[v - 2], j, moderate_only);
      }
      if (broken && smooth.at(j, i, moderate_only)) ++count[form];
    }
  }
  return count;
}

// The x-dependent bases of negative integer powers in e, first seen first.
std::vector<ExprId> pole_bases(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  walk_dag(e, pool, [&](ExprId, const ExprData& d, auto enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (k && k->value.inner < 0 && !is_free_of(w->base, x, pool) &&
          std::find(out.begin(), out.end(), w->base) == out.end() && out.size() < kMaxScaleBases)
        out.push_back(w->base);
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return out;
}

// e with tan u, cot u, sec u and csc u as quotients of sin u and cos u and
// integer powers of products distributed: atan(tan x + tan³x) jumps where
// cos x passes through 0 like any quotient with that denominator.
ExprId tangents_as_quotients(ExprId e, ExprPool& pool) {
  const ExprId as_quotients = by_parts::rebuild_bottom_up(e, pool, [&](ExprId id) {
    const auto* c = std::get_if<node::Func>(&pool.node(id));
    if (!c || c->args.size() != 1) return id;
    const ExprId u = c->args[0];
    const ExprId minus_one = pool.integer_i32(-1);
    switch (pool.head(id)) {
      case Head::tan: return pool.mul({pool.func("sin", {u}), pool.pow(pool.func("cos", {u}), minus_one)});
      case Head::cot: return pool.mul({pool.func("cos", {u}), pool.pow(pool.func("sin", {u}), minus_one)});
      case Head::sec: return pool.pow(pool.func("cos", {u}), minus_one);
      case Head::csc: return pool.pow(pool.func("sin", {u}), minus_one);
      default: return id;
    }
  });
  return as_quotients == e ? e : simplify(by_parts::normalize_integer_powers(simplify_expanded(as_quotients, pool).value, pool), pool).value;
}

// A half-angle form of z or of z scaled by a power of a pole base that does
// not jump where f is smooth; none when every one does.
std::optional<ExprId> jump_free_form(const Quotient& q, ExprId x, const std::vector<double>& points,
                                     SmoothSteps& smooth, ExprPool& pool) {
  std::vector<Quotient> scaled{q};
  for (ExprId b : pole_bases(pool.mul({q.n, q.d}), x, pool))
    for (int k = 1; k <= kMaxScalePower; ++k) {
      const ExprId b2 = pool.pow(b, pool.integer_i32(2));
      const ExprId bounded = pool.mul({b, pool.pow(pool.add({pool.integer_i32(1), b2}), pool.integer_i32(-1))});
      const ExprId s = pool.pow(bounded, pool.integer_i32(k));
      const ExprId n = simplify_expanded(pool.mul({q.n, s}), pool).value;
      const ExprId d = simplify_expanded(pool.mul({q.d, s}), pool).value;
      scaled.push_back(Quotient{n, d});
    }
  for (const Quotient& z : scaled) {
    const Samples values = sample(z, x, points, pool);
    for (int k : kTurns) {
      const auto count = jumps(values, k, points, smooth);
      for (int form = k == 0 ? 1 : 0; form < kForms; ++form)
        if (count[form] == 0) return k == 0 ? form_expr(form, z, pool) : turned_form_expr(form, k, z, x, pool);
    }
  }
  return std::nullopt;
}

}  // namespace

DerivedExpr continuous_quotient_arctangents(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(F, pool, symbols);
  collect_symbols(f, pool, symbols);
  if (symbols.size() != 1 || !symbols.contains(x)) return DerivedExpr{{}, F};
  std::vector<std::pair<ExprId, Quotient>> arctangents;
  walk_dag(F, pool, [&](ExprId id, const ExprData& d, auto enter) {
    const auto* call = std::get_if<node::Func>(&d);
    if (call && pool.head(id) == Head::atan && call->args.size() == 1) {
      if (!is_free_of(call->args[0], x, pool))
        if (auto q = quotient_of(tangents_as_quotients(call->args[0], pool), x, pool)) arctangents.emplace_back(id, *q);
      return false;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  if (arctangents.empty()) return DerivedExpr{{}, F};
  const std::vector<double> points = grid_points();
  SmoothSteps smooth(f, x, pool, points);
  SubsMap continuous;
  for (const auto& [id, q] : arctangents) {
    if (jumps(sample(q, x, points, pool), 0, points, smooth)[0] == 0) continue;
    if (auto form = jump_free_form(q, x, points, smooth, pool)) continuous.emplace(id, *form);
  }
  if (continuous.empty()) return DerivedExpr{{}, F};
  const ExprId G = simplify(subs(F, continuous, pool), pool).value;
  if (verify_antiderivative(G, f, x, pool) == Verdict::Rejected) return DerivedExpr{{}, F};
  return DerivedExpr{{RewriteStep{"continuous_arctangents", F, G, {}}}, G};
}

}  // namespace quorvane
