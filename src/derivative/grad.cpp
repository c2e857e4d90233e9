// Reverse-mode gradient: one post-order pass collects the DAG, one backward
// pass accumulates adjoints. Both passes use explicit stacks. Seven functions
// have local derivatives of their own; the others pass the adjoint on through
// the registry's partials. A node that holds a variable and has no rule is
// refused with diff's code, never passed over as if its partials were 0.
#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "derivative/chain_rule.hpp"
#include "derivative/dependence.hpp"
#include "derivative/diff.hpp"
#include "derivative/radical_rule.hpp"
#include "derivative/tidy.hpp"
#include "kernel/children.hpp"

namespace quorvane {

namespace {

// Children before parents, each node once.
std::vector<ExprId> grad_post_order(ExprId root, const ExprPool& pool) {
  struct Frame {
    ExprId id;
    ChildList ops;
    size_t next = 0;
  };
  std::vector<ExprId> order;
  absl::flat_hash_set<ExprId> visited{root};
  std::vector<Frame> stack;
  stack.push_back({root, children(pool, root, Children::Operands)});
  while (!stack.empty()) {
    budget_poll();
    Frame& top = stack.back();
    if (top.next < top.ops.size()) {
      ExprId c = top.ops[top.next++];
      if (visited.insert(c).second) stack.push_back({c, children(pool, c, Children::Operands)});
      continue;
    }
    order.push_back(top.id);
    stack.pop_back();
  }
  return order;
}

void accumulate_adjoint(ExprId m, ExprId contribution, absl::flat_hash_map<ExprId, ExprId>& adj, ExprPool& pool) {
  auto [it, fresh] = adj.try_emplace(m, contribution);
  if (!fresh) it->second = pool.add({it->second, contribution});
}

// ∂f/∂u of the one-argument functions with a reverse rule.
std::optional<ExprId> local_derivative(const std::string& name, ExprId u, ExprPool& pool) {
  if (name == "sin") return pool.func("cos", {u});
  if (name == "cos") {
    ExprId m1 = pool.integer_i64(-1);
    ExprId s = pool.func("sin", {u});
    return pool.mul({m1, s});
  }
  if (name == "exp") return pool.func("exp", {u});
  if (name == "log") return pool.pow(u, pool.integer_i64(-1));
  if (name == "tan") {
    ExprId c = pool.func("cos", {u});
    return pool.pow(c, pool.integer_i64(-2));
  }
  if (name == "sqrt") {
    ExprId two = pool.integer_i64(2);
    ExprId s = pool.func("sqrt", {u});
    ExprId m = pool.mul({two, s});
    return pool.pow(m, pool.integer_i64(-1));
  }
  if (name == "atan") {
    ExprId one = pool.integer_i64(1);
    ExprId u2 = pool.pow(u, pool.integer_i64(2));
    ExprId a = pool.add({one, u2});
    return pool.pow(a, pool.integer_i64(-1));
  }
  return std::nullopt;
}

// The adjoint of u^q goes straight to the moving factors w of its radicand,
// as a·q·u^q·w⁻¹ (derivative/radical_rule.hpp), when that rule applies.
bool pass_over_radicand(ExprId power, ExprId u, const mpq_class& q, ExprId a, Dependence& dependence,
                        absl::flat_hash_map<ExprId, ExprId>& adj, ExprPool& pool) {
  auto moving = radicand_moving_factors(u, q, dependence, pool);
  if (!moving) return false;
  for (ExprId w : *moving) {
    ExprId partial = radical_factor_partial(power, q, w, pool);
    accumulate_adjoint(w, pool.mul({a, partial}), adj, pool);
  }
  return true;
}

}  // namespace

std::expected<std::vector<ExprId>, DiffError> grad(ExprId expr, std::span<const ExprId> vars, ExprPool& pool) {
  if (vars.empty()) return std::vector<ExprId>{};
  std::vector<ExprId> order = grad_post_order(expr, pool);
  Dependence dependence(vars, pool);
  absl::flat_hash_map<ExprId, ExprId> adj;
  adj.emplace(expr, pool.integer_i64(1));
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    budget_poll();
    ExprId n = *it;
    auto found = adj.find(n);
    if (found == adj.end()) continue;
    ExprId a = found->second;
    const ExprData& d = pool.node(n);
    // Free of every variable: nothing below it can contribute.
    if (kind_of(d) != NodeKind::Symbol && !dependence.depends(n, pool)) continue;
    switch (kind_of(d)) {
      case NodeKind::Add: {
        const std::vector<ExprId> cs = std::get<node::Add>(d).children;
        for (ExprId c : cs) accumulate_adjoint(c, a, adj, pool);
        break;
      }
      case NodeKind::Mul: {
        const std::vector<ExprId> fs = std::get<node::Mul>(d).children;
        // A run of k equal factors u (a sorted product keeps them together)
        // passes k·a·(the others) to u once: the pool flattens nested
        // squarings into runs of thousands of copies, and a term per copy
        // would cost the square of the run.
        for (size_t i = 0; i < fs.size();) {
          budget_poll();
          size_t j = i + 1;
          while (j < fs.size() && fs[j] == fs[i]) ++j;
          ExprId others;
          if (fs.size() == 1) {
            others = pool.integer_i64(1);
          } else if (fs.size() == 2) {
            others = fs[1 - i];
          } else {
            std::vector<ExprId> rest;
            rest.reserve(fs.size() - 1);
            for (size_t k = 0; k < fs.size(); ++k)
              if (k != i) rest.push_back(fs[k]);
            others = pool.mul(std::move(rest));
          }
          if (j - i == 1) {
            accumulate_adjoint(fs[i], pool.mul({a, others}), adj, pool);
          } else {
            const ExprId copies = pool.integer_i64(int64_t(j - i));
            accumulate_adjoint(fs[i], pool.mul({copies, a, others}), adj, pool);
          }
          i = j;
        }
        break;
      }
      case NodeKind::Pow: {
        const node::Pow pw = std::get<node::Pow>(d);
        const ExprData& ex = pool.node(pw.exp);
        std::optional<mpq_class> q;
        if (const auto* i = std::get_if<node::Integer>(&ex)) q = mpq_class(i->value.inner);
        if (const auto* r = std::get_if<node::Rational>(&ex)) q = r->value.inner;
        if (!q) return std::unexpected(DiffError{DiffError::NonIntegerExponent{}});
        if (*q == 0) break;  // u⁰ is constant: nothing reaches u (no 0·u⁻¹)
        if (pass_over_radicand(n, pw.base, *q, a, dependence, adj, pool)) break;
        ExprId qm1 = pool.from_rational_owned(mpq_class(*q - 1));
        ExprId lowered = pool.pow(pw.base, qm1);
        accumulate_adjoint(pw.base, pool.mul({a, pw.exp, lowered}), adj, pool);
        break;
      }
      case NodeKind::Func: {
        const node::Func f = std::get<node::Func>(d);
        if (f.args.size() == 1 && f.name == "sqrt" &&
            pass_over_radicand(n, f.args[0], mpq_class(1, 2), a, dependence, adj, pool))
          break;
        if (f.args.size() == 1)
          if (auto l = local_derivative(f.name, f.args[0], pool)) {
            accumulate_adjoint(f.args[0], pool.mul({a, *l}), adj, pool);
            break;
          }
        auto partials = registry_partials(pool.head(n), f.name, f.args, pool);
        if (!partials) return std::unexpected(DiffError{DiffError::UnknownFunction{f.name}});
        for (size_t i = 0; i < f.args.size(); ++i) {
          PartialFactors factors{a};
          factors.insert(factors.end(), (*partials)[i].begin(), (*partials)[i].end());
          accumulate_adjoint(f.args[i], pool.mul_of(factors), adj, pool);
        }
        break;
      }
      case NodeKind::Piecewise:
      case NodeKind::RootSum: {
        // No operands to pass the adjoint to: the node's own derivative by
        // each variable it holds goes to that variable directly.
        for (size_t k = 0; k < vars.size(); ++k) {
          const ExprId v = vars[k];
          const auto earlier = vars.first(k);
          const bool listed_before = std::find(earlier.begin(), earlier.end(), v) != earlier.end();
          if (listed_before || !Dependence({&v, 1}, pool).depends(n, pool)) continue;
          DiffMemo memo;
          auto dn = diff_core(n, v, pool, memo);
          if (!dn) return std::unexpected(std::move(dn.error()));
          accumulate_adjoint(v, pool.mul({a, dn->second}), adj, pool);
        }
        break;
      }
      default: break;
    }
  }
  std::vector<ExprId> out;
  out.reserve(vars.size());
  Tidier tidier(pool);
  for (ExprId v : vars) {
    auto it = adj.find(v);
    const ExprId raw = it == adj.end() ? pool.integer_i64(0) : it->second;
    out.push_back(tidier.value(raw));
  }
  return out;
}

}  // namespace quorvane
