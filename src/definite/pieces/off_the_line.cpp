#include "definite/pieces/off_the_line.hpp"

#include <absl/container/flat_hash_map.h>

#include "budget/budget.hpp"
#include "definite/base/interval_cuts.hpp"
#include "definite/base/sign_between.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/principal_branches.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

constexpr int64_t kMaxArgumentDegree = 64;
constexpr size_t kMaxPieces = 64;

ExprId negated(ExprId u, ExprPool& pool) { return simplify(pool.mul({pool.integer_i32(-1), u}), pool).value; }

ExprId value_at(ExprId u, ExprId x, ExprId at, ExprPool& pool) {
  return simplify(subs(u, SubsMap{{x, at}}, pool), pool).value;
}

// The root of u when u is a line α·x + β in x whose slope has a decided sign.
std::optional<ExprId> line_root(ExprId u, ExprId x, ExprPool& pool) {
  const ExprId beta = value_at(u, x, pool.integer_i32(0), pool);
  const ExprId alpha = simplify(pool.add({value_at(u, x, pool.integer_i32(1), pool), negated(beta, pool)}), pool).value;
  if (!is_free_of(alpha, x, pool)) return std::nullopt;
  const ExprId line = pool.add({pool.mul({alpha, x}), beta});
  const ExprId rest = simplify_expanded(pool.add({u, pool.mul({pool.integer_i32(-1), line})}), pool).value;
  const auto* zero = std::get_if<node::Integer>(&pool.node(rest));
  const std::optional<int> slope = decided_sign(alpha, pool);
  if (!zero || zero->value.inner != 0 || !slope || *slope == 0) return std::nullopt;
  return simplify(pool.mul({pool.integer_i32(-1), beta, pool.pow(alpha, pool.integer_i32(-1))}), pool).value;
}

// u as a polynomial with rational coefficients, as written or expanded.
std::optional<QPoly> as_qpoly(ExprId u, ExprId x, ExprPool& pool) {
  if (std::optional<QPoly> p = expr_to_qpoly(u, x, pool)) return p;
  return expr_to_qpoly(simplify_expanded(u, pool).value, x, pool);
}

// The sign of the simplified u − v (bounds and roots with parameters: a − 1
// against a), none when undecided.
std::optional<int> simplified_order(ExprId u, ExprId v, ExprPool& pool) {
  return decided_sign(simplify(pool.add({u, pool.mul({pool.integer_i32(-1), v})}), pool).value, pool);
}

// The exact points strictly inside (lo, hi) where u may change sign: the
// roots of a polynomial with rational coefficients or of a line; an empty list
// for any other u, whose sign the interval reading must then decide; none
// when a root's place is undecided.
std::optional<std::vector<ExprId>> sign_changes(ExprId u, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  if (std::optional<QPoly> p = as_qpoly(u, x, pool)) {
    if (qpoly_degree(*p) > kMaxArgumentDegree) return std::nullopt;
    return roots_inside(*p, x, lo, hi, pool);
  }
  if (const std::optional<ExprId> r = line_root(u, x, pool)) {
    const std::optional<int> above = simplified_order(*r, lo, pool), below = simplified_order(hi, *r, pool);
    if ((above && *above <= 0) || (below && *below <= 0)) return std::vector<ExprId>{};
    if (!above || !below) return std::nullopt;
    return std::vector<ExprId>{*r};
  }
  return std::vector<ExprId>{};
}

ExprId midpoint(ExprId lo, ExprId hi, ExprPool& pool) {
  return simplify(pool.mul({pool.rational_i32(1, 2), pool.add({lo, hi})}), pool).value;
}

class PieceWriter {
 public:
  PieceWriter(ExprId x, ExprId lo, ExprId hi, ExprPool& pool) : x_(x), lo_(lo), hi_(hi), pool_(pool) {}

  std::optional<int> sign_of(ExprId u) {
    if (auto it = signs_.find(u); it != signs_.end()) return it->second;
    const std::optional<int> s = strict_sign_between(u, x_, lo_, hi_, pool_);
    signs_.emplace(u, s);
    return s;
  }

  // f with each root and logarithm of an argument negative on the piece
  // written through i; none for such a node inside another one's argument.
  std::optional<PrincipalForm> rewrite(ExprId f) {
    const BranchSign sign = [this](ExprId u) { return sign_of(u); };
    std::optional<PrincipalForm> form = principal_branches(f, x_, pool_.imaginary_unit(), sign, pool_);
    if (!form || form->kept_off_line) return std::nullopt;
    return form;
  }

 private:
  ExprId x_, lo_, hi_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::optional<int>> signs_;
};

}  // namespace

std::optional<int> strict_sign_between(ExprId u, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  const bool polynomial = as_qpoly(u, x, pool).has_value();
  if (polynomial || line_root(u, x, pool)) {
    const std::optional<std::vector<ExprId>> inside = sign_changes(u, x, lo, hi, pool);
    if (!inside || !inside->empty()) return std::nullopt;
    // Expanded, so that the parameters of a moving piece cancel ((2a − 1)/2 − a).
    const ExprId mid = simplify_expanded(subs(u, SubsMap{{x, midpoint(lo, hi, pool)}}, pool), pool).value;
    const std::optional<int> s = decided_sign(mid, pool);
    return s && *s != 0 ? s : std::nullopt;
  }
  return sign_between(u, x, lo, hi, pool);
}

std::optional<std::expected<std::vector<OffTheLinePiece>, std::string>> pieces_off_the_line(
    ExprId f, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  // The arguments of the roots and logarithms, each node once.
  std::vector<ExprId> arguments;
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack{f};
  while (!stack.empty()) {
    budget_poll();
    const ExprId e = stack.back();
    stack.pop_back();
    if (!seen.insert(e).second || is_free_of(e, x, pool)) continue;
    if (const std::optional<ExprId> u = branch_argument(e, pool); u && depends_on(*u, x, pool))
      if (std::ranges::find(arguments, *u) == arguments.end()) arguments.push_back(*u);
    for_each_child(pool.node(e), Children::All, [&](ExprId k) { stack.push_back(k); });
  }
  if (arguments.empty()) return std::nullopt;
  std::vector<ExprId> points{lo, hi};
  bool cuts_known = true;
  for (ExprId u : arguments) {
    const std::optional<std::vector<ExprId>> inside = sign_changes(u, x, lo, hi, pool);
    if (!inside) cuts_known = false;
    else points.insert(points.end(), inside->begin(), inside->end());
  }
  const std::optional<std::vector<ExprId>> cuts = cuts_known ? ordered_cuts(std::move(points), pool) : std::nullopt;
  // Not cut: whether an argument is negative anywhere is still asked of the
  // whole interval, so that a part off the line is never integrated as real.
  const std::vector<ExprId> ends = cuts ? *cuts : std::vector<ExprId>{lo, hi};
  if (ends.size() - 1 > kMaxPieces) return std::nullopt;
  bool negative = false, undecided = false;
  std::vector<PieceWriter> writers;
  for (size_t i = 0; i + 1 < ends.size(); ++i) {
    writers.emplace_back(x, ends[i], ends[i + 1], pool);
    for (ExprId u : arguments) {
      const std::optional<int> s = writers.back().sign_of(u);
      negative = negative || (s && *s < 0);
      undecided = undecided || !s;
    }
  }
  if (!negative) return std::nullopt;
  using Out = std::expected<std::vector<OffTheLinePiece>, std::string>;
  if (undecided || !cuts)
    return Out(std::unexpect, std::string("a root or logarithm of the integrand has an argument negative on part of "
                                          "the interval, where the integrand is not real, and the sign of another "
                                          "argument there, or where an argument changes sign, was not decided"));
  std::vector<OffTheLinePiece> pieces;
  for (size_t i = 0; i < writers.size(); ++i) {
    std::optional<PrincipalForm> g = writers[i].rewrite(f);
    if (!g)
      return Out(std::unexpect, std::string("a root or logarithm of the integrand whose argument is negative on part "
                                            "of the interval lies inside another one's argument, whose principal "
                                            "value there was not written out"));
    pieces.push_back(OffTheLinePiece{ends[i], ends[i + 1], g->value, std::move(g->real_here)});
  }
  return Out(std::move(pieces));
}

}  // namespace quorvane
