/*
 * Checks F' = f by the strongest method that succeeds: the residual F' − f simplifying to zero,
 * then a rigorous bound on the boxes, then agreement at sample points. The points are compared
 * before the boxes even so, because one mismatch or too few usable points ends the check without
 * any costly enclosure. Their result is kept as the fallback when the boxes fail. Each success
 * passes through level_checked, which refuses it if the caller asked for more.
 */
#include "integrate/gate/residual_certificate.hpp"

#include <fmt/format.h>

#include <cmath>
#include <deque>
#include <limits>

#include "base/decimal_text.hpp"
#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "eval/float_eval.hpp"
#include "kernel/term_builders.hpp"
#include "simplify/egraph_simplify.hpp"
#include "simplify/entry_points.hpp"
#include "validated/bounds/branch_bound.hpp"

namespace quorvane {

namespace {

// Three decimals and an exponent without padding: 1e-8 is formatted as 1.000e-08, the sign is set
// aside, 08 is stripped to 8, and the result is 1.000e-8. An exponent of 00 keeps one zero.
std::string exp3(double d) {
  std::string s = fmt::format("{:.3e}", d);
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string ex = s.substr(e + 1);
  const bool neg = ex[0] == '-';
  ex.erase(0, 1);
  ex.erase(0, std::min(ex.find_first_not_of('0'), ex.size() - 1));
  return s.substr(0, e) + "e" + (neg ? "-" : "") + ex;
}

// Levels are ordered by strength: 2 for a symbolic zero, 1 for certified boxes, 0 for sample
// points.
ResidualCertificate level_checked(ResidualCertificate c, uint8_t achieved, uint8_t required) {
  if (achieved < required) return residual::Refused{residual::WeakerThanRequired{achieved, required}};
  return c;
}

// The ps are fractions of the box: 0.25 on [2, 6] reads e at 3. It is a cheap screen before the
// costly enclosure and proves nothing about the box.
bool finite_at(ExprId e, ExprId x, const ExprPool& pool, double lo, double hi, std::initializer_list<double> ps) {
  for (double p : ps) {
    auto v = eval_f64_with_registry(e, x, pool, lo + (hi - lo) * p);
    if (!v || !std::isfinite(*v)) return false;
  }
  return true;
}

}  // namespace

bool is_zero_number(ExprId e, const ExprPool& pool) {
  if (const auto* i = std::get_if<node::Integer>(&pool.node(e))) return i->value.inner == 0;
  if (const auto* r = std::get_if<node::Rational>(&pool.node(e))) return r->value.inner == 0;
  // The float's own value: one below the double range is small, not zero.
  if (const auto* f = std::get_if<node::Float>(&pool.node(e))) return mpfr_zero_p(f->value.inner.get()) != 0;
  return false;
}

bool is_accepted(const ResidualCertificate& c) {
  return std::holds_alternative<residual::SymbolicZero>(c) || std::holds_alternative<residual::BoxesCertified>(c) ||
         std::holds_alternative<residual::NumericallyChecked>(c);
}

std::optional<double> eval_f64_with_registry(ExprId e, ExprId x, const ExprPool& pool, double t) {
  F64Bindings b;
  b[x] = t;
  return try_eval_f64(e, b, pool);
}

ResidualCertificate certify_residual_on_boxes(ExprId big_f, const ResidualTarget& target, ExprId x,
                                              const CertificationRequest& request, const CertificationOptions& options,
                                              ExprPool& pool) {
  auto d = diff(big_f, x, pool);
  if (!d) return residual::Refused{residual::NotDifferentiable{}};
  const ExprId derivative = simplify(d->value, pool).value;
  const ExprId r = pool.add({derivative, negate_expr(target.f, pool)});
  if (options.symbolic) {
    const ExprId rs = simplify(r, pool).value;
    if (is_zero_number(rs, pool)) return level_checked(residual::SymbolicZero{}, 2, options.required_level);
    // The e-graph is tried only on a residual that ordinary simplification did not reduce to zero.
    if (options.egraph && is_zero_number(simplify_egraph(rs, pool).value, pool))
      return level_checked(residual::SymbolicZero{}, 2, options.required_level);
  }
  uint64_t count = 0;
  for (double t : request.abscissae) {
    budget_poll();
    if (!std::isfinite(t) || (request.in_domain && !request.in_domain(t))) continue;
    // The evaluator supplied with the target takes precedence over f, which is then read only in
    // the residual.
    auto y = target.evaluator ? target.evaluator(t) : eval_f64_with_registry(target.f, x, pool, t);
    if (!y) continue;
    auto v = eval_f64_with_registry(derivative, x, pool, t);
    // A point where either side cannot be evaluated says nothing and is not counted. An infinite
    // or NaN derivative beside a finite target, in contrast, is a mismatch.
    if (!v || !std::isfinite(*y)) continue;
    if (!std::isfinite(*v))
      return residual::Mismatch{t, std::numeric_limits<double>::infinity(), options.tolerance};
    // The tolerance scales with the target: at y = 3 and tolerance 1e-8 a deviation up to 4e-8
    // passes.
    if (std::fabs(*v - *y) > (std::fabs(*y) + 1) * options.tolerance)
      return residual::Mismatch{t, std::fabs(*v - *y), options.tolerance};
    ++count;
  }
  if (count < options.min_points) return residual::Refused{residual::TooFewPoints{count, options.min_points}};
  const ResidualCertificate points = residual::NumericallyChecked{count, options.tolerance};
  if (options.box_mode == 0) return level_checked(points, 0, options.required_level);

  // Boxes: a supplied box counts only when it is covered in full, by its own
  // bound or by certified halves; partial coverage is never a certificate.
  const ExprId rs = simplify(r, pool).value;
  // Keeps the latest reason for a failure, reported only when boxes are required.
  std::string last = request.boxes.empty() ? "the caller supplied no in-domain box" : "no box survived the f64 pre-screen";
  // A box or a half of one still to be bounded. origin is the index of the supplied box, so
  // certified pieces add their width to the box they came from.
  struct Piece {
    double lo, hi;
    uint32_t depth;
    size_t origin;
  };
  std::deque<Piece> queue;
  std::vector<double> covered(request.boxes.size(), 0.0);
  for (size_t i = 0; i < request.boxes.size(); ++i) {
    const auto [lo, hi] = request.boxes[i];
    // A box that fails this screen is never queued: its covered width stays 0, which rules out a
    // box certificate for the whole request.
    if (finite_at(rs, x, pool, lo, hi, {0.02, 0.25, 0.5, 0.75, 0.98})) queue.push_back({lo, hi, 0, i});
  }
  BoundOptions bound_options{options.order, options.tol, options.max_subdivisions, options.prec, nullptr};
  std::vector<CertifiedBox> certified;
  double largest = 0;
  uint64_t failed = 0;
  // Pieces are taken first in, first out, so whole boxes are tried before the halves of any. Too
  // many failed bounds end the search early, and what is still queued stays uncovered.
  while (!queue.empty() && failed < options.max_failed_boxes) {
    budget_poll();
    const Piece piece = queue.front();
    queue.pop_front();
    auto enclosure = bound_on_box(rs, pool, {BoxAxis{x, piece.lo, piece.hi}}, bound_options);
    bool split = true;
    if (!enclosure) {
      last = "[" + positional_shortest(piece.lo) + ", " + positional_shortest(piece.hi) + "]: " +
             enclosure.error().message();
    } else {
      const double lower = enclosure->ball.lower_f64(), upper = enclosure->ball.upper_f64();
      // The larger end in absolute value bounds |F' − f| on the whole piece. It is compared with
      // the tolerance as it stands, without the scaling by the target used at the points.
      const double bound = std::max(std::fabs(lower), std::fabs(upper));
      if (!std::isfinite(bound)) {
        last = "enclosure on [" + positional_shortest(piece.lo) + ", " + positional_shortest(piece.hi) +
               "] is not finite";
        ++failed;
      } else if (bound > options.tolerance) {
        last = fmt::format("residual bound {} on [{}, {}] exceeds the tolerance {} (budget exhausted: {})", exp3(bound),
                           positional_shortest(piece.lo), positional_shortest(piece.hi), exp3(options.tolerance),
                           enclosure->budget_exhausted);
        ++failed;
      } else {
        certified.push_back({piece.lo, piece.hi, bound});
        largest = std::max(largest, bound);
        covered[piece.origin] += piece.hi - piece.lo;
        split = false;
      }
    }
    // Halving may give a tighter bound. A box of width 1 can be split at widths 1, 0.5 and 0.25;
    // its eighths, at depth 3, are final. A half that fails the screen is dropped and leaves its
    // box uncovered.
    if (split && piece.depth <= 2 && piece.hi - piece.lo >= 0.2) {
      const double m = 0.5 * (piece.lo + piece.hi);
      for (auto [a, b] : {std::pair{piece.lo, m}, std::pair{m, piece.hi}})
        if (finite_at(rs, x, pool, a, b, {0.02, 0.5, 0.98})) queue.push_back({a, b, piece.depth + 1, piece.origin});
    }
  }
  bool all_covered = !request.boxes.empty();
  for (size_t i = 0; i < request.boxes.size(); ++i) {
    const double width = request.boxes[i].second - request.boxes[i].first;
    // The slack of 1e-12 absorbs rounding in the summed widths and is far smaller than any missing
    // piece, an eighth at the least. Written as a negation, the test also counts a NaN width as
    // uncovered.
    if (!(covered[i] >= width * (1 - 1e-12))) {
      all_covered = false;
      if (!certified.empty())
        last = fmt::format("the box [{}, {}] was certified only in part", positional_shortest(request.boxes[i].first),
                           positional_shortest(request.boxes[i].second));
      break;
    }
  }
  if (all_covered)
    return level_checked(residual::BoxesCertified{std::move(certified), largest, count, options.tolerance}, 1,
                         options.required_level);
  // Mode 2 refuses without full coverage; mode 1 falls back on the agreement at the points found
  // above.
  if (options.box_mode == 2) return residual::Refused{residual::BoxFailure{last}};
  return level_checked(points, 0, options.required_level);
}

}  // namespace quorvane
