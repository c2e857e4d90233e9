/*
 * Builds the leading terms of f(x) for large x in two stages: a symbolic expansion proposes terms,
 * and evaluation in doubles decides how many are returned. The simplified input is first expanded
 * whole. If that yields no accepted term, exponential factors of a top-level product are set
 * aside, the remaining factor is expanded and each term is multiplied back. Both routes are gated
 * against the whole simplified f, and an accepted prefix shorter than requested still counts as
 * success.
 */
#include "calculus/asymptotic.hpp"

#include <cmath>

#include "calculus/expand.hpp"
#include "eval/float_eval.hpp"
#include "kernel/node_meter.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr uint64_t kMaxTerms = 64;
constexpr uint64_t kNodeBudget = 600000;  // nodes_requested(), as the series engine counts

ExprId simp(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

// The first n nonzero terms of f at +infinity, or the reason there are none.
std::expected<std::vector<ExprId>, AsymptoticError> expansion_terms(ExprId f, ExprId var, uint64_t n, ExprPool& pool) {
  const ExprId t = pool.symbol("__asy_t", Domain::Positive);
  // Replacing the variable by 1/t moves infinity to t = 0, where the expander works; log t is
  // handed over as -log(var), so logarithms come back in the original variable.
  SubsMap m;
  m.insert_or_assign(var, pool.pow(t, pool.integer_i32(-1)));
  const ExprId g = subs(f, m, pool);
  const ExprId log_t = pool.mul({pool.integer_i32(-1), pool.func("log", {var})});
  // Fixed before the loop, so the retries share one node budget instead of each getting a fresh
  // one.
  const uint64_t ceiling = nodes_requested() + kNodeBudget;
  // For n = 3 the widths tried are 14, 28 and 56. Only a SeriesFail of a kind not returned below
  // leads to a wider try; an expansion that succeeds is returned even with fewer than n nonzero
  // terms, or none.
  for (size_t width = 2 * n + 8; width <= 4 * (2 * n + 8); width *= 2) {
    try {
      CoefRing ring(pool, ceiling);
      SeriesArith arith(ring, width);
      SeriesExpander ex(arith, t, log_t);
      const LSeries s = arith.normalized(ex.expand(g));
      std::vector<ExprId> terms;
      for (size_t i = 0; i < s.c.size() && terms.size() < n; ++i) {
        if (ring.is_zero(s.c[i])) continue;
        // c t^e = c x^(-e)
        const mpq_class e(mpz_class(static_cast<signed long>(s.val + static_cast<int64_t>(i))), s.ram);
        const ExprId c = ring.to_expr(s.c[i]);
        // With val = -1, ram = 2 and i = 0, e is -1/2 and the power is var^(1/2).
        const ExprId p = sgn(e) == 0 ? pool.integer_i32(1) : pool.pow(var, pool.from_rational(-e));
        terms.push_back(simp(pool.mul({c, p}), pool));
      }
      return terms;
    } catch (const SeriesFail& fl) {
      if (fl.kind == SeriesFail::Kind::Diff) return std::unexpected(AsymptoticError{AsymptoticError::Kind::Diff, fl.text});
      if (fl.kind == SeriesFail::Kind::NotExpandable) return std::unexpected(AsymptoticError{AsymptoticError::Kind::NoSeries, {}});
    } catch (const SeriesCeilingHit&) {
      return std::unexpected(AsymptoticError{AsymptoticError::Kind::NoSeries, {}});
    }
  }
  return std::unexpected(AsymptoticError{AsymptoticError::Kind::NoSeries, {}});
}

}  // namespace

std::vector<ExprId> asymptotic_gate(ExprId f, ExprId var, const std::vector<ExprId>& terms, ExprPool& pool) {
  if (terms.empty()) return {};
  const double xs[3] = {100.0, 1e4, 1e6};
  auto at = [&](ExprId e, double x) -> std::optional<double> {
    F64Bindings b;
    b.emplace(var, x);
    auto v = try_eval_f64(e, b, pool);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
  };
  double F[3], S[3] = {0, 0, 0}, prev[3] = {0, 0, 0};
  for (int j = 0; j < 3; ++j) {
    auto v = at(f, xs[j]);
    if (!v) return {};
    F[j] = *v;
  }
  std::vector<ExprId> accepted;
  for (size_t i = 0; i < terms.size(); ++i) {
    double val[3];
    for (int j = 0; j < 3; ++j) {
      auto v = at(terms[i], xs[j]);
      if (!v) return accepted;
      val[j] = *v;
    }
    if (i > 0) {
      // No ratio can be formed over a zero, for instance an underflowed exponential, so the prefix
      // ends here.
      if (prev[0] == 0 || prev[1] == 0 || prev[2] == 0) return accepted;
      const double r0 = std::fabs(val[0] / prev[0]), r1 = std::fabs(val[1] / prev[1]), r2 = std::fabs(val[2] / prev[2]);
      // A term must not exceed its predecessor, and the ratio must not grow from point to point
      // beyond rounding slack. For terms x and 1 the ratios are 0.01, 1e-4 and 1e-6.
      if (r0 > 1 || r1 > 1 || r1 > 1.000000001 * r0 || r2 > 1 || r2 > 1.000000001 * r1) return accepted;
    }
    double rel[3];
    for (int j = 0; j < 3; ++j) {
      S[j] += val[j];
      const double d = std::fabs(F[j] - S[j]);
      // The sum already includes this term, so d is what remains after it; for x + 1 and the term
      // x, d is 1 against a bound of 800 at x = 100.
      if (d > 8 * std::fabs(val[j]) + 1e-12) return accepted;
      rel[j] = val[j] == 0 ? d : d / std::fabs(val[j]);
    }
    if (rel[1] > 8 * rel[0] + 1e-12 || rel[2] > 8 * rel[1] + 1e-12) return accepted;
    accepted.push_back(terms[i]);
    for (int j = 0; j < 3; ++j) prev[j] = val[j];
  }
  return accepted;
}

std::expected<std::vector<ExprId>, AsymptoticError> asymptotic_expand(ExprId f, ExprId var, uint64_t n_terms,
                                                                      ExprPool& pool) {
  if (n_terms == 0) return std::unexpected(AsymptoticError{AsymptoticError::Kind::TermsZero, {}});
  const uint64_t n = std::min(n_terms, kMaxTerms);
  const ExprId f1 = simp(f, pool);
  // An empty list, a NoSeries error or a gate that accepts nothing moves on to the split below;
  // only a Diff error is final.
  auto direct = expansion_terms(f1, var, n, pool);
  if (direct && !direct->empty()) {
    auto acc = asymptotic_gate(f1, var, *direct, pool);
    if (!acc.empty()) return acc;
  } else if (!direct && direct.error().kind == AsymptoticError::Kind::Diff) {
    return std::unexpected(direct.error());
  }
  // Exponential factors of the variable have no expansion in powers of 1/x:
  // they are carried in front of the expansion of the rest.
  if (auto* m = std::get_if<node::Mul>(&pool.node(f1))) {
    std::vector<ExprId> special, rest;
    for (ExprId c : m->children) {
      auto* fn = std::get_if<node::Func>(&pool.node(c));
      if (fn && pool.head(c) == Head::exp && fn->args.size() == 1 && !is_free_of(fn->args[0], var, pool)) special.push_back(c);
      else rest.push_back(c);
    }
    if (!special.empty()) {
      const ExprId S = special.size() == 1 ? special[0] : pool.mul(special);
      // The empty product stands for 1, so a product made only of exponentials still yields a
      // term.
      const ExprId R = rest.empty() ? pool.integer_i32(1) : simp(pool.mul(rest), pool);
      auto terms = expansion_terms(R, var, n, pool);
      if (!terms) return std::unexpected(terms.error());
      std::vector<ExprId> scaled;
      for (ExprId t : *terms) scaled.push_back(simp(pool.mul({S, t}), pool));
      auto acc = asymptotic_gate(f1, var, scaled, pool);
      if (!acc.empty()) return acc;
    }
  }
  return std::unexpected(AsymptoticError{AsymptoticError::Kind::ScaleUnsupported, {}});
}

}  // namespace quorvane
