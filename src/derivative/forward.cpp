// Forward-mode derivative: every node carries a (value, derivative) pair built
// from its children's pairs. A fixed rule set, no registry, no per-rule steps.
#include "derivative/diff.hpp"

namespace quorvane {

namespace {

using Dual = std::pair<ExprId, ExprId>;
using ForwardMemo = absl::flat_hash_map<ExprId, Dual>;

struct Forward {
  ExprPool& pool;
  ExprId var;
  ForwardMemo memo;

  using Result = std::expected<Dual, DiffError>;

  Result visit(ExprId e) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    Result r = dual(e);
    if (r) memo.emplace(e, *r);
    return r;
  }

  ExprId num(int64_t v) { return pool.integer_i64(v); }

  Result dual(ExprId e) {
    switch (pool.kind(e)) {
      case NodeKind::Symbol: return Dual{e, num(e == var ? 1 : 0)};
      case NodeKind::Add: return sum(e);
      case NodeKind::Mul: return product(e);
      case NodeKind::Pow: return power(e);
      case NodeKind::Func: return function(e);
      case NodeKind::RootSum: return root_sum(e);
      default: return Dual{e, num(0)};  // numbers, and constructs treated as constants
    }
  }

  [[gnu::noinline]] Result sum(ExprId e) {
    const std::vector<ExprId> cs = std::get<node::Add>(pool.node(e)).children;
    ExprId s = num(0), t = num(0);
    for (ExprId c : cs) {
      auto d = visit(c);
      if (!d) return d;
      s = pool.add({s, d->first});
      t = pool.add({t, d->second});
    }
    return Dual{s, t};
  }

  [[gnu::noinline]] Result product(ExprId e) {
    const std::vector<ExprId> fs = std::get<node::Mul>(pool.node(e)).children;
    ExprId p = num(1), dsum = num(0);
    for (ExprId f : fs) {
      auto d = visit(f);
      if (!d) return d;
      ExprId left = pool.mul({p, d->second});
      ExprId right = pool.mul({d->first, dsum});
      dsum = pool.add({left, right});
      p = pool.mul({p, d->first});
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
    ExprId qm1 = pool.from_rational_owned(mpq_class(q - 1));
    ExprId lowered = pool.pow(u, qm1);
    return Dual{value, pool.mul({qn, lowered, du})};
  }

  [[gnu::noinline]] Result function(ExprId e) {
    const node::Func f = std::get<node::Func>(pool.node(e));
    if (f.args.size() != 1) return std::unexpected(DiffError{DiffError::ForwardUnknownFunction{f.name}});
    auto a = visit(f.args[0]);
    if (!a) return a;
    auto [u, du] = *a;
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
    return std::unexpected(DiffError{DiffError::ForwardUnknownFunction{f.name}});
  }

  [[gnu::noinline]] Result root_sum(ExprId e) {
    const node::RootSum rs = std::get<node::RootSum>(pool.node(e));
    auto b = visit(rs.body);
    if (!b) return b;
    ExprId v = pool.intern(node::RootSum{rs.poly, rs.var, b->first});
    ExprId d = pool.intern(node::RootSum{rs.poly, rs.var, b->second});
    return Dual{v, d};
  }
};

}  // namespace

std::expected<DerivedExpr, DiffError> diff_forward(ExprId expr, ExprId var, ExprPool& pool) {
  if (auto d = check_depth(pool, expr); !d) return std::unexpected(DiffError{DiffError::DepthLimit{d.error()}});
  Forward fw{pool, var, {}};
  auto r = fw.visit(expr);
  if (!r) return std::unexpected(std::move(r.error()));
  // The log is the single step from the input to the tidied derivative.
  const ExprId t = tidy_derivative(DerivedExpr{{}, r->second}, pool).value;
  return DerivedExpr{{RewriteStep{"diff_forward", expr, t, {}}}, t};
}

}  // namespace quorvane
