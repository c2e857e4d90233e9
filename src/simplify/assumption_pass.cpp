/*
 * Simplifies an expression with rewrites that hold only under known positivity or non-zero facts.
 * Each row of a table matches one node and proposes an equal one together with the conditions it
 * needs; when the facts meet them all, the pass merges the two in a colored e-graph. Rounds of
 * matching, rebuilding and extraction repeat until a round merges nothing or the round limit is
 * reached. A walk beforehand skips the graph when no row would apply, and a stopped budget gives
 * back the input without steps.
 */
#include "simplify/assumption_pass.hpp"

#include <algorithm>
#include <array>

#include "kernel/pool.hpp"
#include "simplify/colored_egraph.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/realness.hpp"
#include "simplify/run_control.hpp"

namespace quorvane {

namespace {

using Conds = std::vector<SideCondition>;
using RowResult = std::optional<std::pair<ExprId, Conds>>;

// Factors of the product under log(m): a Mul of two or more factors.
const std::vector<ExprId>* log_of_product(const ExprPool& pool, ExprId id) {
  auto m = unary_call_arg(pool, id, "log");
  if (!m) return nullptr;
  const auto* mul = std::get_if<node::Mul>(&pool.node(*m));
  if (!mul || mul->children.size() < 2) return nullptr;
  return &mul->children;
}

ExprId log_of(ExprPool& pool, ExprId a) { return pool.func("log", {a}); }

// sqrt(x^2) becomes x only for positive x: at x = −3 the root is 3, not x. A base known merely as
// non-zero does not meet the condition.
RowResult sqrt_of_square_positive(ExprId id, ExprPool& pool) {
  auto p = unary_call_arg(pool, id, "sqrt");
  if (!p) return std::nullopt;
  const auto* pw = std::get_if<node::Pow>(&pool.node(*p));
  if (!pw || !is_integer_value(pool, pw->exp, 2)) return std::nullopt;
  return std::pair{pw->base, Conds{SideCondition::positive(pw->base)}};
}

RowResult abs_of_positive(ExprId id, ExprPool& pool) {
  auto x = unary_call_arg(pool, id, "abs");
  if (!x) return std::nullopt;
  return std::pair{*x, Conds{SideCondition::positive(*x)}};
}

RowResult log_of_product_positive(ExprId id, ExprPool& pool) {
  const auto* factors = log_of_product(pool, id);
  if (!factors) return std::nullopt;
  std::vector<ExprId> f = *factors;
  std::vector<ExprId> logs;
  Conds req;
  for (ExprId x : f) {
    logs.push_back(log_of(pool, x));
    req.push_back(SideCondition::positive(x));
  }
  return std::pair{pool.add(std::move(logs)), std::move(req)};
}

RowResult exp_of_log(ExprId id, ExprPool& pool) {
  auto a = unary_call_arg(pool, id, "exp");
  if (!a) return std::nullopt;
  auto y = unary_call_arg(pool, *a, "log");
  if (!y) return std::nullopt;
  return std::pair{*y, Conds{SideCondition::positive(*y)}};
}

// The reverse of log_of_product_positive: log a + log b becomes log(a·b) when every argument is
// positive. One term that is not a log rejects the whole sum, so log a + log b + 1 is left alone.
RowResult sum_of_logs(ExprId id, ExprPool& pool) {
  const auto* a = std::get_if<node::Add>(&pool.node(id));
  if (!a || a->children.size() < 2) return std::nullopt;
  std::vector<ExprId> args;
  Conds req;
  for (ExprId t : a->children) {
    auto x = unary_call_arg(pool, t, "log");
    if (!x) return std::nullopt;
    args.push_back(*x);
    req.push_back(SideCondition::positive(*x));
  }
  ExprId prod = pool.mul(std::move(args));
  return std::pair{log_of(pool, prod), std::move(req)};
}

RowResult log_of_pow(ExprId id, ExprPool& pool) {
  auto p = unary_call_arg(pool, id, "log");
  if (!p) return std::nullopt;
  const auto* pw = std::get_if<node::Pow>(&pool.node(*p));
  if (!pw) return std::nullopt;
  // log(b^e) = e·log b needs a real exponent, not only a positive base.
  if (!is_real_valued(pool, pw->exp)) return std::nullopt;
  ExprId b = pw->base, e = pw->exp;
  ExprId lb = log_of(pool, b);
  return std::pair{pool.mul({e, lb}), Conds{SideCondition::positive(b)}};
}

// Splits a product that holds a negative integer power, asking for a positive base where
// log_of_product_positive asks for a positive factor. log(x·y^-1) becomes log x + (−1)·log y under
// x and y positive, with no need for a fact about y^-1 itself.
RowResult log_of_quotient(ExprId id, ExprPool& pool) {
  const auto* factors = log_of_product(pool, id);
  if (!factors) return std::nullopt;
  std::vector<ExprId> f = *factors;
  bool has_inverse = false;
  for (ExprId x : f) {
    const auto* pw = std::get_if<node::Pow>(&pool.node(x));
    if (!pw) continue;
    // Checked over the factors before a term is built: moving e in front of log b needs a real
    // exponent, so one power without that proof rejects the whole product.
    if (!is_real_valued(pool, pw->exp)) return std::nullopt;
    const mpz_class* e = integer_of(pool, pw->exp);
    has_inverse = has_inverse || (e && sgn(*e) < 0);
  }
  if (!has_inverse) return std::nullopt;
  std::vector<ExprId> terms;
  Conds req;
  for (ExprId x : f) {
    if (const auto* pw = std::get_if<node::Pow>(&pool.node(x))) {
      ExprId b = pw->base, e = pw->exp;
      ExprId lb = log_of(pool, b);
      terms.push_back(pool.mul({e, lb}));
      req.push_back(SideCondition::positive(b));
    } else {
      terms.push_back(log_of(pool, x));
      req.push_back(SideCondition::positive(x));
    }
  }
  return std::pair{pool.add(std::move(terms)), std::move(req)};
}

RowResult pow_zero_nonzero(ExprId id, ExprPool& pool) {
  const auto* pw = std::get_if<node::Pow>(&pool.node(id));
  if (!pw || !is_integer_value(pool, pw->exp, 0)) return std::nullopt;
  if (mentions_infinity(pool, pw->base)) return std::nullopt;  // ∞^0 has no value
  ExprId b = pw->base;
  return std::pair{pool.integer_i64(1), Conds{SideCondition::non_zero(b)}};
}

// x·x^-1 is 1 except at x = 0, where the inverse has no value, hence the non-zero condition. The
// two factors may come in either order, but a product of three or more is not matched.
RowResult mul_inverse_nonzero(ExprId id, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!m || m->children.size() != 2) return std::nullopt;
  auto inverse_of = [&](ExprId f, ExprId other) {
    const auto* pw = std::get_if<node::Pow>(&pool.node(f));
    return pw && pw->base == other && is_integer_value(pool, pw->exp, -1);
  };
  ExprId f0 = m->children[0], f1 = m->children[1];
  std::optional<ExprId> x;
  if (inverse_of(f1, f0))
    x = f0;
  else if (inverse_of(f0, f1))
    x = f1;
  if (!x || mentions_infinity(pool, *x)) return std::nullopt;  // ∞/∞ has no value
  return std::pair{pool.integer_i64(1), Conds{SideCondition::non_zero(*x)}};
}

constexpr std::array<ColoredRewrite, 9> kRows = {{
    {"sqrt_of_square_positive", sqrt_of_square_positive},
    {"abs_of_positive", abs_of_positive},
    {"log_of_product_positive", log_of_product_positive},
    {"exp_of_log", exp_of_log},
    {"sum_of_logs", sum_of_logs},
    {"log_of_pow", log_of_pow},
    {"log_of_quotient", log_of_quotient},
    {"pow_zero_nonzero", pow_zero_nonzero},
    {"mul_inverse_nonzero", mul_inverse_nonzero},
}};

// Compares by expression id, so a fact about x says nothing of x·y. Positive meets a NonZero
// requirement but not the reverse, and an InDomain requirement is met only by an InDomain fact:
// NonNegative, for instance, by NonNegative or Positive.
bool entailed_by(const SideCondition& fact, const SideCondition& req) {
  if (fact.expr != req.expr) return false;
  using K = SideCondition::Kind;
  switch (req.kind) {
    case K::NonZero: return fact.kind == K::NonZero || fact.kind == K::Positive;
    case K::Positive: return fact.kind == K::Positive;
    case K::InDomain:
      if (fact.kind != K::InDomain) return false;
      switch (req.domain) {
        case Domain::Real: return fact.domain != Domain::Complex;
        case Domain::NonNegative:
        case Domain::NonZero: return fact.domain == req.domain || fact.domain == Domain::Positive;
        default: return fact.domain == req.domain;
      }
  }
  return false;
}

}  // namespace

std::span<const ColoredRewrite> colored_rewrites() { return kRows; }

namespace {

// Whether the pass would give back value with no step: no row merges anything
// in a graph of value's nodes (rows tried in the graph's order, so they intern
// what they would intern there) and extraction rebuilds every node as itself.
// Most simplifier results are such; they skip building and closing the graph.
// (Once `control` stops, the answer is only that the walk has ended.)
bool left_as_is(ExprId value, ExprPool& pool, const std::vector<SideCondition>& facts, RunControl& control) {
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> order;
  collect_terms(value, pool, seen, order, &control);
  for (ExprId id : order) {
    if (control.should_stop()) return true;
    if (!extracts_to_itself(pool, id)) return false;
    for (const ColoredRewrite& row : kRows) {
      RowResult r = row.rewrite(id, pool);
      if (!r || r->first == id) continue;
      if (r->second.empty()) return false;
      if (facts.empty()) continue;
      if (std::ranges::all_of(r->second, [&](const SideCondition& req) { return entails(facts, req); })) return false;
    }
  }
  return true;
}

}  // namespace

bool entails(const std::vector<SideCondition>& facts, const SideCondition& required) {
  for (const SideCondition& f : facts)
    if (entailed_by(f, required)) return true;
  return false;
}

DerivedExpr assumption_pass(ExprId value, ExprPool& pool, const std::vector<SideCondition>& facts) {
  // Every walk here polls the caller's budget: a pass it stops gives value
  // back as it is, without the rewrites of its unfinished first round.
  RunControl control;
  if (left_as_is(value, pool, facts, control)) return DerivedExpr{{}, value};
  ColoredEGraph g(value, pool, &control);
  std::vector<RewriteStep> steps;
  // Without facts no conditional rewrite is admitted, so extraction reads the Base color; with
  // facts it has to read Assumed, the color that conditional merges go to.
  const Color out_color = facts.empty() ? Color::Base : Color::Assumed;
  for (int iteration = 0; iteration < 32; ++iteration) {
    if (control.should_stop()) return DerivedExpr{{}, value};
    bool changed = false;
    // The list is a snapshot: nodes added while the round runs wait for the next one.
    const std::vector<ExprId> listed = g.nodes();
    for (ExprId id : listed) {
      if (control.should_stop()) return DerivedExpr{{}, value};
      for (const ColoredRewrite& row : kRows) {
        RowResult r = row.rewrite(id, pool);
        if (!r) continue;
        auto& [result, required] = *r;
        if (required.empty()) {
          if (g.rewrite_merge(Color::Base, id, result)) {
            steps.push_back({row.name, id, result, {}});
            changed = true;
          }
          continue;
        }
        if (facts.empty()) continue;
        bool admitted = true;
        for (const SideCondition& req : required) admitted = admitted && entails(facts, req);
        if (!admitted) continue;
        // A step is logged only when the merge reports a change, so a rewrite that brings nothing
        // new neither adds to the log nor keeps the loop running. The conditions move into the
        // step, which thus records what it relied on.
        if (g.rewrite_merge(Color::Assumed, id, result)) {
          steps.push_back({row.name, id, result, std::move(required)});
          changed = true;
        }
      }
    }
    g.rebuild(pool, &control);
    if (!facts.empty()) g.close_congruences(pool, Color::Assumed, &control);
    if (!changed) break;
    // Feeds the extracted form back so that the next round can match it. In abs(sqrt(x^2)) with x
    // positive, no fact speaks of sqrt(x^2), so abs_of_positive fails at first; once the root has
    // merged with x, extraction can give abs(x), which the same row accepts.
    g.add_term(g.extract(value, pool, out_color, &control), pool, &control);
  }
  ExprId result = g.extract(value, pool, out_color, &control);
  if (control.stopped()) return DerivedExpr{{}, value};
  // If the result differs though no merge was logged, this one step accounts for it, so a changed
  // value never comes back with an empty log.
  if (result != value && steps.empty()) steps.push_back({"colored_rebuild", value, result, {}});
  return DerivedExpr{std::move(steps), result};
}

}  // namespace quorvane
