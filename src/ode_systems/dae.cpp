/*
 * Reduces an implicit differential-algebraic system by differentiating equations until each can be
 * matched to a highest derivative of its own. The path runs from the symbols of each equation to a
 * bipartite graph of equations and variable nodes, then to a solvability test that guarantees an
 * end, and then to the matching loop. The loop grows equations, nodes and graph together, taking
 * each new equation from the total-derivative helper. That helper is also usable alone, with a
 * caller's own list of symbols and their derivatives. Failures come back as values of one error
 * variant, which also turns itself into text and a coded error.
 */
#include "ode_systems/dae.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "errors/analysis_codes.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/display.hpp"
#include "ode_systems/matching.hpp"
#include "ode_systems/ode.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

// The last line is the fallback for the one alternative left, so a new alternative added to the
// variant needs its own test above it, or std::get throws.
std::string DaeError::message() const {
  if (auto* d = std::get_if<Differentiation>(&kind)) return "differentiation error: " + d->text;
  if (std::holds_alternative<IndexTooHigh>(kind)) return "DAE structural index too high (> 10)";
  if (auto* v = std::get_if<Verification>(&kind)) return v->error.message;
  return "DAE is structurally singular: " + std::get<StructurallyInconsistent>(kind).detail;
}

errors::CodedError DaeError::coded() const {
  if (auto* v = std::get_if<Verification>(&kind)) return v->error;
  return errors::coded(errors::kDaeInitErrors, 0, {message()});
}

std::string join_exprs_lines(const Dae& dae, const ExprPool& pool) {
  std::string text;
  for (size_t i = 0; i < dae.equations.size(); ++i) {
    if (i) text += "\n";
    text += "  " + plain_text(pool, dae.equations[i]) + " = 0";
  }
  return text;
}

namespace {

// The symbols of an expression, through operands of arithmetic, calls and order terms.
absl::flat_hash_set<ExprId> symbols_of(ExprId root, const ExprPool& pool) {
  absl::flat_hash_set<ExprId> out;
  walk_dag(root, pool, [&](ExprId e, const ExprData& d, auto enter) {
    budget_poll();
    if (kind_of(d) == NodeKind::Symbol) out.insert(e);
    for_each_child(d, Children::Terms, enter);
    return false;
  });
  return out;
}

// Recognises only a literal integer 0. An expression that merely equals zero stays as a term,
// which leaves the sum correct but longer.
bool is_zero(ExprId e, const ExprPool& pool) {
  auto* i = std::get_if<node::Integer>(&pool.node(e));
  return i && sgn(i->value.inner) == 0;
}

}  // namespace

// Applies the chain rule term by term, then simplifies. For g = x*y - t with jets (x, x') and (y,
// y'), the time partial gives -1 and the jets give y*x' and x*y'. A symbol of g that is neither
// the time variable nor in jets counts as constant, so callers must list every symbol that depends
// on time.
std::expected<ExprId, DaeError> dae_total_derivative(ExprId g, const std::vector<std::pair<ExprId, ExprId>>& jets,
                                                     ExprId time_var, ExprPool& pool) {
  auto partial = [&](ExprId v) -> std::expected<ExprId, DaeError> {
    auto d = diff(g, v, pool);
    if (!d) return std::unexpected(DaeError{DaeError::Differentiation{d.error().message()}});
    return d->value;
  };
  std::vector<ExprId> terms;
  auto dt = partial(time_var);
  if (!dt) return std::unexpected(dt.error());
  if (!is_zero(*dt, pool)) terms.push_back(*dt);
  absl::flat_hash_set<ExprId> done;
  for (const auto& [v, dv] : jets) {
    budget_poll();
    if (!done.insert(v).second) continue;  // a variable listed twice still contributes one term
    auto p = partial(v);
    if (!p) return std::unexpected(p.error());
    if (!is_zero(*p, pool)) terms.push_back(pool.mul({*p, dv}));
  }
  const ExprId sum = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  return simplify(sum, pool).value;
}

// Works on a copy of the equations and only appends to it, so an equation's index stays valid
// throughout and the input equations remain the first ones of the result.
std::expected<PantelidesResult, DaeError> pantelides(const Dae& input, ExprPool& pool) {
  const size_t pairs = std::min(input.variables.size(), input.derivatives.size());
  // Variable nodes: every declared variable, and every declared derivative
  // that occurs in the system; deriv[j] is the node of d(node j)/dt or -1.
  std::vector<ExprId> node_sym;
  std::vector<int> deriv;
  absl::flat_hash_map<ExprId, int> node_of;
  // Returns the index of a symbol's node, creating it on first use. node_sym and deriv must grow
  // together, since both are read with the same index.
  auto node = [&](ExprId s) {
    auto [it, fresh] = node_of.try_emplace(s, int(node_sym.size()));
    if (fresh) {
      node_sym.push_back(s);
      deriv.push_back(-1);
    }
    return it->second;
  };
  std::vector<absl::flat_hash_set<ExprId>> eq_symbols;
  absl::flat_hash_set<ExprId> occurring;
  for (ExprId e : input.equations) {
    eq_symbols.push_back(symbols_of(e, pool));
    occurring.insert(eq_symbols.back().begin(), eq_symbols.back().end());
  }
  // Variables get their nodes before any derivative does, so distinct variables hold indices 0 to
  // base_nodes - 1. The index computation at the end depends on this.
  for (size_t k = 0; k < input.variables.size(); ++k) node(input.variables[k]);
  // A declared derivative to use when a variable must be differentiated.
  absl::flat_hash_map<ExprId, ExprId> declared;
  // Links each variable to its derivative when that derivative occurs in an equation or is itself
  // a declared variable, as in a chain x, x', x''. For a repeated variable the first link stays,
  // and a variable is not linked to itself.
  for (size_t k = 0; k < pairs; ++k) {
    declared.try_emplace(input.variables[k], input.derivatives[k]);
    if (occurring.contains(input.derivatives[k]) || node_of.contains(input.derivatives[k])) {
      const int v = node(input.variables[k]);
      const int d = node(input.derivatives[k]);
      if (deriv[size_t(v)] < 0 && v != d) deriv[size_t(v)] = d;
    }
  }
  const size_t base_nodes = input.variables.size();

  std::vector<ExprId> eqs = input.equations;
  std::vector<std::vector<int>> edges;
  // Symbols without a node, such as parameters, are dropped because no equation can be matched to
  // them. Sorting removes the arbitrary iteration order of the hash set, which would otherwise
  // decide which matching is found.
  auto edges_of = [&](const absl::flat_hash_set<ExprId>& syms) {
    std::vector<int> out;
    for (ExprId s : syms)
      if (auto it = node_of.find(s); it != node_of.end()) out.push_back(it->second);
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const auto& syms : eq_symbols) edges.push_back(edges_of(syms));

  // A system whose equations cannot all be matched with a variable and its
  // derivatives merged into one column has no index: differentiating would
  // never end.
  {
    std::vector<int> root(node_sym.size());
    for (size_t j = 0; j < root.size(); ++j) root[j] = int(j);
    // Walks each derivative chain and gives it the root of its start. With x, x', x'' as nodes 0,
    // 2, 3, all three get root 0. If the head of a chain has a higher index than its members, its
    // later walk overwrites their roots, so node order does not matter.
    for (size_t j = 0; j < deriv.size(); ++j)
      for (int d = deriv[j]; d >= 0; d = deriv[size_t(d)]) root[size_t(d)] = root[j];
    std::vector<std::vector<int>> merged(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
      for (int v : edges[i]) merged[i].push_back(root[size_t(v)]);
      std::sort(merged[i].begin(), merged[i].end());
      merged[i].erase(std::unique(merged[i].begin(), merged[i].end()), merged[i].end());
    }
    Matching m(merged, node_sym.size());
    const std::vector<bool> all(node_sym.size(), true);
    for (size_t i = 0; i < merged.size(); ++i) {
      // For one variable x, the equations x - 1 = 0 and x' - 2 = 0 both reduce to the single
      // column of x. The second finds no column of its own and is reported as equation 2.
      if (m.augment(int(i), all)) continue;
      const std::string eq = fmt::format("equation {} ({} = 0)", i + 1, message_text(pool, eqs[i]));
      if (merged[i].empty()) return std::unexpected(DaeError{DaeError::StructurallyInconsistent{eq + " contains no unknown"}});
      return std::unexpected(DaeError{DaeError::StructurallyInconsistent{fmt::format(
          "{} has no unknown left that the other equations do not determine ({} equations, {} variables; a variable "
          "and its derivatives count as one)",
          eq, eqs.size(), input.variables.size())}});
    }
  }

  NameGuard names(pool, std::vector<ExprId>(node_sym.begin(), node_sym.end()));
  // eq_deriv[l] is the index of the equation obtained by differentiating equation l, or -1 while
  // there is none. counts[l] is the number of differentiations between an input equation and l.
  std::vector<int> eq_deriv(eqs.size(), -1);
  std::vector<uint64_t> counts(eqs.size(), 0);
  Matching m(edges, node_sym.size());
  // Only nodes without a derivative node are open to matching. Take x' - y = 0 and x - t = 0: the
  // second contains only x, which is closed because x' is a node, so it is differentiated to x' -
  // 1 = 0. That equation takes x', and the first is left with y.
  for (size_t k = 0; k < input.equations.size(); ++k) {
    int i = int(k);
    while (true) {
      budget_poll();
      std::vector<bool> active(node_sym.size());
      for (size_t j = 0; j < active.size(); ++j) active[j] = deriv[j] < 0;
      if (m.augment(i, active)) break;
      // Copies, because the matching is grown and changed below while the loops still need the
      // colours of the failed search. Their sizes also keep the loops from visiting nodes and
      // equations added meanwhile.
      const std::vector<bool> eq_col = m.eq_colour(), var_col = m.var_colour();
      // New derivative nodes for every coloured variable.
      for (size_t j = 0; j < var_col.size(); ++j) {
        if (!var_col[j]) continue;
        const ExprId s = node_sym[j];
        // The declared derivative symbol is used only while it has no node yet; otherwise a fresh
        // name is made, so that the new node is a new unknown.
        auto it = declared.find(s);
        const ExprId ds = it != declared.end() && !node_of.contains(it->second)
                              ? it->second
                              : names.fresh(time_derivative_name(pool, s), pool);
        const int d = node(ds);
        deriv[j] = d;
      }
      m.grow(node_sym.size());
      // Differentiate every coloured equation.
      std::vector<std::pair<ExprId, ExprId>> jets;
      // Lists every node that has a derivative, not just the newly coloured ones, because a
      // coloured equation may contain variables differentiated in an earlier pass.
      for (size_t j = 0; j < deriv.size(); ++j)
        if (deriv[j] >= 0) jets.emplace_back(node_sym[j], node_sym[size_t(deriv[j])]);
      for (size_t l = 0; l < eq_col.size(); ++l) {
        if (!eq_col[l]) continue;
        // A derived equation inherits its parent's count plus one, so the limit applies to the
        // whole chain from an input equation: ten differentiations pass and the eleventh is
        // refused.
        if (counts[l] + 1 > kMaxDaeDifferentiations) return std::unexpected(DaeError{DaeError::IndexTooHigh{}});
        auto dg = dae_total_derivative(eqs[l], jets, input.time_var, pool);
        if (!dg) return std::unexpected(dg.error());
        eq_deriv[l] = int(eqs.size());
        eqs.push_back(*dg);
        counts.push_back(counts[l] + 1);
        eq_deriv.push_back(-1);
        edges.push_back(edges_of(symbols_of(*dg, pool)));
      }
      // Carries the matching over: if equation l owned variable j, the derivative of l now owns
      // the derivative of j. This must follow the differentiation loop, which fills eq_deriv.
      for (size_t j = 0; j < var_col.size(); ++j)
        if (var_col[j]) m.set_owner(deriv[j], eq_deriv[size_t(m.owner(int(j)))]);
      // The search goes on with the derivative of the unmatched equation, which stands in its
      // place from here.
      i = eq_deriv[size_t(i)];
    }
  }

  // Check: the equations not differentiated further are matched one to one
  // with the highest derivatives.
  for (size_t l = 0; l < eqs.size(); ++l)
    if (eq_deriv[l] < 0) {
      bool matched = false;
      for (int v : edges[l]) matched = matched || (deriv[size_t(v)] < 0 && m.owner(v) == int(l));
      if (!matched)
        return std::unexpected(DaeError{DaeError::StructurallyInconsistent{fmt::format(
            "after index reduction equation {} ({} = 0) determines no highest derivative", l + 1,
            message_text(pool, eqs[l]))}});
    }

  PantelidesResult out;
  out.dae = input;
  // Differentiated equations stay in the result next to their derivatives, because they still
  // constrain the solution.
  out.dae.equations = eqs;
  // Every variable node with a derivative node is a (variable, derivative) pair.
  absl::flat_hash_set<ExprId> listed(input.variables.begin(), input.variables.begin() + long(pairs));
  for (size_t j = 0; j < deriv.size(); ++j)
    if (deriv[j] >= 0 && !listed.contains(node_sym[j])) {
      out.dae.variables.push_back(node_sym[j]);
      out.dae.derivatives.push_back(node_sym[size_t(deriv[j])]);
    }
  out.differentiation_counts = counts;
  out.equations_added = eqs.size() - input.equations.size();
  // The differentiation index: the most differentiations of one equation,
  // plus one when some declared variable occurs only undifferentiated.
  uint64_t highest = 0;
  for (uint64_t c : counts) highest = std::max(highest, c);
  absl::flat_hash_set<ExprId> final_symbols;
  for (ExprId e : eqs) {
    auto s = symbols_of(e, pool);
    final_symbols.insert(s.begin(), s.end());
  }
  bool algebraic = false;
  // Looks for a declared variable that still occurs, has no derivative node and is not the
  // derivative of another node.
  for (size_t j = 0; j < base_nodes && j < node_sym.size(); ++j) {
    const bool is_derivative_of_other =
        std::any_of(deriv.begin(), deriv.end(), [&](int d) { return d == int(j); });
    if (!is_derivative_of_other && deriv[j] < 0 && final_symbols.contains(node_sym[j])) algebraic = true;
  }
  // In the example x' - y = 0, x - t = 0, one equation was differentiated once and y occurs only
  // undifferentiated, so the index is 1 + 1 = 2.
  out.dae.index = highest + (algebraic ? 1 : 0);
  return out;
}

}  // namespace quorvane
