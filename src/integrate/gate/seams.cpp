#include "integrate/gate/seams.hpp"

#include <absl/container/flat_hash_set.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "budget/budget.hpp"
#include "eval/interval_eval.hpp"
#include "integrate/expr/root_signs.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kBallPrec = 128;
// Beside a point: this far off it, relative to its size.
constexpr double kBeside = 1e-7;
// An integrand this large beside a point is taken for infinite there.
constexpr double kLarge = 1e8;
// F may move across 2·kBeside by the integrand's bound; a jump is far more,
// at least this much relative to F.
constexpr double kSeam = 1e-4;
constexpr std::size_t kMaxPoints = 32;

std::optional<double> value_at(ExprId e, ExprId x, double t, ExprPool& pool) {
  const std::optional<double> v = eval_f64_with_registry(e, x, pool, t);
  return v && std::isfinite(*v) ? v : std::nullopt;
}

// F's ball midpoint at x = t: a value the doubles of a cancelling form lose.
std::optional<double> ball_value(ExprId F, ExprId x, double t, ExprPool& pool) {
  IntervalEnv env(kBallPrec);
  env.bind(pi_symbol(pool), ArbBall::pi(kBallPrec));
  env.bind(x, ArbBall::make(kBallPrec, t, 0.0));
  const std::optional<ArbBall> v = interval_eval(env, F, pool);
  if (!v || !mpfr_number_p(v->mid.get()) || !mpfr_number_p(v->rad.get())) return std::nullopt;
  return v->mid_f64();
}

// The poles of F's tan, sec (π/2 + kπ) and cot, csc (kπ) of arguments affine
// in x, k = −1, 0, 1; and the real roots of the square factors that turn sign
// under F's square roots of polynomials.
std::vector<double> seam_candidates(ExprId F, ExprId x, ExprPool& pool) {
  std::vector<double> out;
  absl::flat_hash_set<ExprId> radicands;
  walk_dag(F, pool, [&](ExprId id, const ExprData& d, auto enter) {
    const Head h = pool.head(id);
    if (const auto* c = std::get_if<node::Func>(&d); c && c->args.size() == 1) {
      if (h == Head::tan || h == Head::sec || h == Head::cot || h == Head::csc) {
        const std::optional<QPoly> line = expr_to_qpoly(c->args[0], x, pool);
        if (line && qpoly_degree(*line) == 1) {
          const double shift = h == Head::tan || h == Head::sec ? std::numbers::pi / 2 : 0.0;
          for (int k : {-1, 0, 1})
            out.push_back((shift + k * std::numbers::pi - qpoly_coeff(*line, 0).get_d()) / qpoly_coeff(*line, 1).get_d());
        }
      } else if (h == Head::sqrt) {
        radicands.insert(c->args[0]);
      }
    } else if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Rational>(&pool.node(w->exp));
      if (k && k->value.inner.get_den() == 2) radicands.insert(w->base);
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  for (ExprId g : radicands) {
    budget_poll();
    const std::optional<QPoly> p = expr_to_qpoly(simplify_expanded(g, pool).value, x, pool);
    if (!p || qpoly_degree(*p) < 2) continue;
    const std::optional<SquareParts> parts = square_parts(*p, x);
    if (!parts || qpoly_degree(parts->changing) < 1) continue;
    const UniPoly changing(qpoly_to_fmpz_poly(parts->changing), x);
    const auto roots = isolate_real_roots(changing);
    if (!roots) continue;
    for (const RootInterval& r : *roots) {
      const RootInterval narrow = narrow_root(changing, r, 64);
      out.push_back((narrow.lo.get_d() + narrow.hi.get_d()) / 2);
    }
  }
  if (out.size() > kMaxPoints) out.resize(kMaxPoints);
  return out;
}

}  // namespace

bool finite_beside(ExprId f, ExprId x, double c, const ExprPool& pool) {
  const double d = kBeside * (1 + std::fabs(c));
  for (double at : {c - d, c + d}) {
    const std::optional<double> v = eval_f64_with_registry(f, x, pool, at);
    if (!v || !std::isfinite(*v) || std::fabs(*v) > kLarge) return false;
  }
  return true;
}

std::optional<double> answer_seam(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  for (const double c : seam_candidates(F, x, pool)) {
    budget_poll();
    if (!finite_beside(f, x, c, pool)) continue;
    const double d = kBeside * (1 + std::fabs(c));
    const std::optional<double> below = ball_value(F, x, c - d, pool), above = ball_value(F, x, c + d, pool);
    if (!below || !above) return c;
    double bound = 0;
    for (double at : {c - d, c + d})
      if (const std::optional<double> v = value_at(f, x, at, pool)) bound = std::max(bound, std::fabs(*v));
    if (std::fabs(*above - *below) > kSeam * (1 + std::fabs(*below)) + 100 * d * bound) return c;
  }
  return std::nullopt;
}

}  // namespace quorvane
