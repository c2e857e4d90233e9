// Forward-mode derivative: every node carries a (value, derivative) pair built
// from its children's pairs. Six functions have rules of their own; the other
// functions go through the registry's partial derivatives, as for diff. No
// per-rule steps.
#include <stdexcept>

#include "budget/budget.hpp"
#include "derivative/chain_rule.hpp"
#include "derivative/dependence.hpp"
#include "derivative/diff.hpp"
#include "derivative/radical_rule.hpp"
#include "derivative/root_sum_rule.hpp"
#include "derivative/tidy.hpp"

namespace quorvane {

namespace {

using Dual = std::pair<ExprId, ExprId>;
using ForwardMemo = absl::flat_hash_map<ExprId, Dual>;

// Operands all running sums and products of one derivative may hold together:
// a node of n operands rebuilds its running value n times, n^2/2 operands in
// all (a product of 2^17 factors would take tens of gigabytes).
constexpr uint64_t kMaxRunningOperands = uint64_t(1) << 26;

struct Forward {
  ExprPool& pool;
  ExprId var;
  Dependence dependence;
  ForwardMemo memo;
  uint64_t running_operands = 0;

  // Refuses a node before its running values are built, past the cap.
  void reserve_running(size_t n) {
    running_operands += uint64_t(n) * (uint64_t(n) + 1) / 2;
    if (running_operands > kMaxRunningOperands)
      throw std::length_error("diff_forward: the running sums and products would exceed the size cap");
  }

  using Result = std::expected<Dual, DiffError>;

  Result visit(ExprId e) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    budget_poll();
    Result r = dual(e);
    if (r) memo.emplace(e, *r);
    return r;
  }

  ExprId num(int64_t v) { return pool.integer_i64(v); }

  Result dual(ExprId e) {
    // Free of the variable: the derivative is 0 (no rule runs, so no 0·∞ forms).
    if (!dependence.depends(e, pool)) return Dual{e, num(0)};
    switch (pool.kind(e)) {
      case NodeKind::Symbol: return Dual{e, num(1)};
      case NodeKind::Add: return sum(e);
      case NodeKind::Mul: return product(e);
      case NodeKind::Pow: return power(e);
      case NodeKind::Func: return function(e);
      case NodeKind::Piecewise: return piecewise(e);
      case NodeKind::RootSum: return root_sum(e);
      default: return Dual{e, num(0)};  // predicates, quantifiers and BigO, as diff treats them
    }
  }

  [[gnu::noinline]] Result sum(ExprId e) {
    const std::vector<ExprId> cs = std::get<node::Add>(pool.node(e)).children;
    reserve_running(cs.size());
    ExprId s = num(0), t = num(0);
    for (ExprId c : cs) {
      budget_poll();  // the running sums are rebuilt per operand: quadratic in a wide sum
      auto d = visit(c);
      if (!d) return d;
      s = pool.add({s, d->first});
      t = pool.add({t, d->second});
    }
    return Dual{s, t};
  }

  [[gnu::noinline]] Result product(ExprId e) {
    const std::vector<ExprId> fs = std::get<node::Mul>(pool.node(e)).children;
    // A run of k equal factors u (a sorted product keeps them together) is
    // the one factor u^k with derivative k·u^(k−1)·u′: the pool flattens
    // nested squarings into runs of thousands of copies.
    std::vector<std::pair<ExprId, size_t>> runs;
    for (size_t i = 0; i < fs.size();) {
      size_t j = i + 1;
      while (j < fs.size() && fs[j] == fs[i]) ++j;
      runs.emplace_back(fs[i], j - i);
      i = j;
    }
    reserve_running(runs.size());
    ExprId p = num(1), dsum = num(0);
    for (const auto& [f, k] : runs) {
      budget_poll();  // the running products are rebuilt per factor: quadratic in a wide product
      auto d = visit(f);
      if (!d) return d;
      auto [v, dv] = *d;
      if (k > 1) {
        const ExprId kn = num(int64_t(k));
        const ExprId lowered = pool.pow(v, num(int64_t(k) - 1));
        dv = pool.mul({kn, lowered, dv});
        v = pool.pow(v, kn);
      }
      ExprId left = pool.mul({p, dv});
      ExprId right = pool.mul({v, dsum});
      dsum = pool.add({left, right});
      p = pool.mul({p, v});
    }
    return Dual{p, dsum};
  }

  [[gnu::noinline]] Result power(ExprId e) {
    const node::Pow pw = std::get<node::Pow>(pool.node(e));
    const ExprData& ex = pool.node(pw.exp);
    bool integer = std::holds_alternative<node::Integer>(ex);
    if (!integer && !std::holds_alternative<node::Rational>(ex))
      return std::unexpected(DiffError{DiffError::ForwardNonIntegerExponent{}});
    auto b = visit(pw.base);
    if (!b) return b;
    auto [u, du] = *b;
    mpq_class q = integer ? mpq_class(std::get<node::Integer>(ex).value.inner) : std::get<node::Rational>(ex).value.inner;
    if (integer && q == 0) return Dual{num(1), num(0)};
    if (integer && q == 1) return Dual{u, du};
    ExprId qn = pool.from_rational_owned(q);
    ExprId value = pool.pow(u, qn);
    if (auto r = radical(value, pw.base, q)) return *r ? Result(Dual{value, **r}) : std::unexpected(r->error());
    ExprId qm1 = pool.from_rational_owned(mpq_class(q - 1));
    ExprId lowered = pool.pow(u, qm1);
    return Dual{value, pool.mul({qn, lowered, du})};
  }

  [[gnu::noinline]] Result function(ExprId e) {
    const node::Func f = std::get<node::Func>(pool.node(e));
    std::vector<ExprId> values, dus;
    for (ExprId arg : f.args) {
      auto a = visit(arg);
      if (!a) return a;
      values.push_back(a->first);
      dus.push_back(a->second);
    }
    if (f.args.size() != 1) return registry(f.name, values, dus);
    ExprId u = values[0], du = dus[0];
    const std::string& n = f.name;
    if (n == "sin") {
      ExprId v = pool.func("sin", {u});
      ExprId c = pool.func("cos", {u});
      return Dual{v, pool.mul({c, du})};
    }
    if (n == "cos") {
      ExprId v = pool.func("cos", {u});
      ExprId m1 = num(-1);
      ExprId s = pool.func("sin", {u});
      return Dual{v, pool.mul({m1, s, du})};
    }
    if (n == "exp") {
      ExprId v = pool.func("exp", {u});
      return Dual{v, pool.mul({v, du})};
    }
    if (n == "log") {
      ExprId v = pool.func("log", {u});
      ExprId inv = pool.pow(u, num(-1));
      return Dual{v, pool.mul({du, inv})};
    }
    if (n == "sqrt") {
      ExprId v = pool.func("sqrt", {u});
      if (auto r = radical(v, f.args[0], mpq_class(1, 2))) return *r ? Result(Dual{v, **r}) : std::unexpected(r->error());
      ExprId two = num(2);
      ExprId m = pool.mul({two, v});
      ExprId inv = pool.pow(m, num(-1));
      return Dual{v, pool.mul({du, inv})};
    }
    if (n == "atan") {
      ExprId v = pool.func("atan", {u});
      ExprId one = num(1);
      ExprId u2 = pool.pow(u, num(2));
      ExprId a1 = pool.add({one, u2});
      ExprId inv = pool.pow(a1, num(-1));
      return Dual{v, pool.mul({du, inv})};
    }
    return registry(f.name, values, dus);
  }

  // q·value·Σ w′·w⁻¹ over the moving factors w of the radicand
  // (derivative/radical_rule.hpp), or nothing when the plain rule serves.
  std::optional<std::expected<ExprId, DiffError>> radical(ExprId value, ExprId radicand, const mpq_class& q) {
    auto moving = radicand_moving_factors(radicand, q, dependence, pool);
    if (!moving) return std::nullopt;
    std::vector<ExprId> terms;
    for (ExprId w : *moving) {
      auto d = visit(w);
      if (!d) return std::unexpected(std::move(d.error()));
      ExprId partial = radical_factor_partial(value, q, d->first, pool);
      terms.push_back(pool.mul({partial, d->second}));
    }
    return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  }

  // Any other function: the registry's partials at the argument values.
  Result registry(const std::string& name, const std::vector<ExprId>& values, const std::vector<ExprId>& dus) {
    auto d = registry_chain_rule(Head::Unknown, name, values, dus, pool);
    if (!d) return std::unexpected(DiffError{DiffError::ForwardUnknownFunction{name}});
    return Dual{pool.func(name, values), *d};
  }

  // The branches' derivatives under the same conditions, as diff builds them.
  [[gnu::noinline]] Result piecewise(ExprId e) {
    const node::Piecewise pw = std::get<node::Piecewise>(pool.node(e));
    std::vector<std::pair<ExprId, ExprId>> values, derivatives;
    for (const auto& [cond, branch] : pw.branches) {
      auto d = visit(branch);
      if (!d) return d;
      values.emplace_back(cond, d->first);
      derivatives.emplace_back(cond, d->second);
    }
    auto dd = visit(pw.default_value);
    if (!dd) return dd;
    ExprId v = pool.piecewise(std::move(values), dd->first);
    return Dual{v, pool.piecewise(std::move(derivatives), dd->second)};
  }

  [[gnu::noinline]] Result root_sum(ExprId e) {
    const node::RootSum rs = std::get<node::RootSum>(pool.node(e));
    // Every occurrence of the variable is bound by the sum.
    if (rs.var == var) return Dual{e, num(0)};
    auto b = visit(rs.body);
    if (!b) return b;
    ExprId body = b->second;
    if (dependence.depends(rs.poly, pool)) {
      auto moved = moving_roots_body(rs, body, var, pool);
      if (!moved) return std::unexpected(forward_error(std::move(moved.error())));
      body = *moved;
    }
    ExprId v = pool.intern(node::RootSum{rs.poly, rs.var, b->first});
    ExprId d = pool.intern(node::RootSum{rs.poly, rs.var, body});
    return Dual{v, d};
  }

  // The moving-roots rule differentiates with the rule walk; its refusals are
  // reported with this engine's codes.
  static DiffError forward_error(DiffError e) {
    if (auto* u = std::get_if<DiffError::UnknownFunction>(&e.kind))
      return DiffError{DiffError::ForwardUnknownFunction{std::move(u->name)}};
    if (std::holds_alternative<DiffError::NonIntegerExponent>(e.kind))
      return DiffError{DiffError::ForwardNonIntegerExponent{}};
    return e;
  }
};

}  // namespace

std::expected<DerivedExpr, DiffError> diff_forward(ExprId expr, ExprId var, ExprPool& pool) {
  if (auto d = check_depth(pool, expr); !d) return std::unexpected(DiffError{DiffError::DepthLimit{d.error()}});
  Forward fw{pool, var, Dependence({&var, 1}, pool), {}};
  auto r = fw.visit(expr);
  if (!r) return std::unexpected(std::move(r.error()));
  // One step from the input to the tidied derivative, then the tidying steps.
  DerivedExpr tidy = Tidier(pool).append(DerivedExpr{{}, r->second});
  tidy.steps.insert(tidy.steps.begin(), RewriteStep{"diff_forward", expr, tidy.value, {}});
  return tidy;
}

}  // namespace quorvane
