#include "derivative/diff.hpp"

#include <limits>
#include <optional>

#include <absl/container/inlined_vector.h>

#include "budget/budget.hpp"

#include "derivative/chain_rule.hpp"
#include "derivative/dependence.hpp"
#include "derivative/poly_shortcut.hpp"
#include "derivative/radical_rule.hpp"
#include "derivative/root_sum_rule.hpp"
#include "derivative/tidy.hpp"

namespace quorvane {

namespace {

struct Walk {
  ExprPool& pool;
  ExprId var;
  DiffMemo& memo;
  std::vector<RewriteStep>& log;
  PolyShortcut& shortcut;
  Dependence& dependence;
  Tidier& tidier;
  // Raw derivative of a function's argument → its tidy form: the registry's
  // chain rule multiplies the partials by the tidied argument derivatives.
  DiffMemo tidied = {};
  // The integer 0, made on first use (as the rules made it before), then reused.
  std::optional<ExprId> zero_ = {};
  // The product rule's lists, kept from one product to the next.
  std::vector<ExprId> terms_ = {}, others_ = {};

  using Result = std::expected<ExprId, DiffError>;

  ExprId record(std::string_view rule, ExprId before, ExprId after) {
    push_step(log, RewriteStep{rule, before, after, {}});
    return after;
  }
  ExprId zero() {
    if (!zero_) zero_ = pool.integer_i64(0);
    return *zero_;
  }

  Result visit(ExprId e) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    budget_poll();
    Result r = derive(e);
    if (r) memo.emplace(e, *r);
    return r;
  }

  Result derive(ExprId e) {
    NodeKind k = pool.kind(e);
    bool atom = k == NodeKind::Symbol || k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float;
    if (!atom) {
      if (auto d = shortcut.derivative(e, pool)) return record("diff_univariate_poly", e, *d);
      // Free of the variable: 0, not a product of zeros that simplify could
      // meet beside an infinity (0^(1/2) gives 0·0^(−1/2) by the power rule).
      if (!dependence.depends(e, pool)) return record("diff_const", e, zero());
    }
    switch (k) {
      case NodeKind::Symbol:
        if (e == var) return record("diff_identity", e, pool.integer_i64(1));
        return record("diff_const", e, zero());
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float:
      case NodeKind::Predicate:
      case NodeKind::Forall:
      case NodeKind::Exists:
      case NodeKind::BigO: return record("diff_const", e, zero());
      case NodeKind::Add: return sum(e);
      case NodeKind::Mul: return product(e);
      case NodeKind::Pow: return power(e);
      case NodeKind::Func: return function(e);
      case NodeKind::Piecewise: return piecewise(e);
      case NodeKind::RootSum: return root_sum(e);
    }
    return record("diff_const", e, zero());
  }

  [[gnu::noinline]] Result sum(ExprId e) {
    // Pool entries never move: the term list outlives the interning below.
    const std::vector<ExprId>& ts = std::get<node::Add>(pool.node(e)).children;
    absl::InlinedVector<ExprId, 16> dts;
    dts.reserve(ts.size());
    for (ExprId t : ts) {
      auto d = visit(t);
      if (!d) return d;
      dts.push_back(*d);
    }
    return record("sum_rule", e, pool.add_of(dts));
  }

  [[gnu::noinline]] Result product(ExprId e) {
    // Pool entries never move: the factor list outlives the interning below.
    const std::vector<ExprId>& fs = std::get<node::Mul>(pool.node(e)).children;
    absl::InlinedVector<ExprId, 16> dfs;
    dfs.reserve(fs.size());
    for (ExprId f : fs) {
      auto d = visit(f);
      if (!d) return d;
      dfs.push_back(*d);
    }
    // No visit below: the buffers the walk keeps for this loop are free.
    std::vector<ExprId>& terms = terms_;
    terms.clear();
    // Equal factors give equal terms: each is built once, so a product of n
    // copies of one factor costs n, not n^2. Short products, the usual ones,
    // look back along their own list instead of filling a map.
    constexpr size_t kLinear = 16;
    absl::flat_hash_map<ExprId, ExprId> term_of;
    auto earlier_term = [&](size_t i) -> std::optional<ExprId> {
      if (fs.size() <= kLinear) {
        for (size_t j = 0; j < i; ++j)
          if (fs[j] == fs[i]) return terms[j];
        return std::nullopt;
      }
      if (auto it = term_of.find(fs[i]); it != term_of.end()) return it->second;
      return std::nullopt;
    };
    for (size_t i = 0; i < fs.size(); ++i) {
      if (auto t = earlier_term(i)) {
        terms.push_back(*t);
        continue;
      }
      budget_poll();
      // The other factors, in order: the two runs around factor i.
      std::vector<ExprId>& others = others_;
      others.assign(fs.begin(), fs.begin() + ptrdiff_t(i));
      others.insert(others.end(), fs.begin() + ptrdiff_t(i) + 1, fs.end());
      if (others.empty()) {
        terms.push_back(dfs[i]);
      } else if (others.size() == 1) {
        terms.push_back(pool.mul({dfs[i], others[0]}));
      } else {
        ExprId rest = pool.mul_of(others);
        terms.push_back(pool.mul({dfs[i], rest}));
      }
      if (fs.size() > kLinear) term_of.emplace(fs[i], terms.back());
    }
    ExprId out = terms.empty() ? zero() : terms.size() == 1 ? terms[0] : pool.add_of(terms);
    return record("product_rule", e, out);
  }

  [[gnu::noinline]] Result power(ExprId e) {
    const node::Pow pw = std::get<node::Pow>(pool.node(e));
    // A word-sized integer exponent k > LONG_MIN, the usual one, needs no
    // exact arithmetic: it makes the same nodes, in the same order, as the
    // rational k (which the radical rule, taking exponents in (0, 1) only,
    // declines).
    std::optional<long> k;
    mpq_class n;
    if (const auto* i = std::get_if<node::Integer>(&pool.node(pw.exp))) {
      if (i->value.inner.fits_slong_p() && i->value.inner.get_si() > std::numeric_limits<long>::min())
        k = i->value.inner.get_si();
      else
        n = mpq_class(i->value.inner);
    } else if (const auto* q = std::get_if<node::Rational>(&pool.node(pw.exp))) {
      n = q->value.inner;
    } else {
      return std::unexpected(DiffError{DiffError::NonIntegerExponent{}});
    }
    if (k ? *k == 0 : n == 0) return record("power_rule_n0", e, zero());
    auto db = visit(pw.base);
    if (!db) return db;
    if (k ? *k == 1 : n == 1) return record("power_rule_n1", e, *db);
    if (!k)
      if (auto r = radical(e, pw.base, n)) return *r ? Result(record("power_rule", e, **r)) : *r;
    ExprId nn = k ? pool.integer_i64(*k) : pool.from_rational_owned(n);
    ExprId nm1 = k ? pool.integer_i64(*k - 1) : pool.from_rational_owned(mpq_class(n - 1));
    ExprId lowered = pool.pow(pw.base, nm1);
    return record("power_rule", e, pool.mul({nn, lowered, *db}));
  }

  // q·u^q·Σ w′·w⁻¹ over the moving factors w of u (derivative/radical_rule.hpp),
  // or nothing when the plain rule serves.
  std::optional<Result> radical(ExprId power, ExprId u, const mpq_class& q) {
    auto moving = radicand_moving_factors(u, q, dependence, pool);
    if (!moving) return std::nullopt;
    std::vector<ExprId> terms;
    for (ExprId w : *moving) {
      auto dw = visit(w);
      if (!dw) return Result(std::move(dw));
      ExprId partial = radical_factor_partial(power, q, w, pool);
      terms.push_back(pool.mul({partial, *dw}));
    }
    return Result(terms.size() == 1 ? terms[0] : pool.add(std::move(terms)));
  }

  ExprId tidy(ExprId raw) {
    auto [it, fresh] = tidied.try_emplace(raw, raw);
    if (fresh) it->second = tidier.value(raw);
    return it->second;
  }

  [[gnu::noinline]] Result function(ExprId e) {
    // Pool entries never move: the call outlives the interning below.
    const node::Func& f = std::get<node::Func>(pool.node(e));
    absl::InlinedVector<ExprId, 4> dus;
    dus.reserve(f.args.size());
    for (ExprId a : f.args) {
      auto d = visit(a);
      if (!d) return d;
      dus.push_back(*d);
    }
    if (f.args.size() == 1) {
      ExprId u = f.args[0], du = dus[0];
      // The head the pool noted when it stored the call: no comparison of names.
      switch (pool.head(e)) {
        case Head::sin: {
          ExprId c = pool.func("cos", {u});
          return record("diff_sin", e, pool.mul({c, du}));
        }
        case Head::cos: {
          ExprId m1 = pool.integer_i64(-1);
          ExprId s = pool.func("sin", {u});
          return record("diff_cos", e, pool.mul({m1, s, du}));
        }
        case Head::exp: {
          ExprId x = pool.func("exp", {u});
          return record("diff_exp", e, pool.mul({x, du}));
        }
        case Head::log: {
          ExprId m1 = pool.integer_i64(-1);
          ExprId inv = pool.pow(u, m1);
          return record("diff_log", e, pool.mul({du, inv}));
        }
        case Head::sqrt: {
          if (auto r = radical(e, u, mpq_class(1, 2))) return *r ? Result(record("diff_sqrt", e, **r)) : *r;
          ExprId two = pool.integer_i64(2);
          ExprId s = pool.func("sqrt", {u});
          ExprId m = pool.mul({two, s});
          ExprId m1 = pool.integer_i64(-1);
          ExprId inv = pool.pow(m, m1);
          return record("diff_sqrt", e, pool.mul({du, inv}));
        }
        default: break;
      }
    }
    for (ExprId& du : dus) du = tidy(du);
    auto r = registry_chain_rule(pool.head(e), f.name, f.args, dus, pool);
    if (!r) return std::unexpected(DiffError{DiffError::UnknownFunction{f.name}});
    return record("diff_primitive_registry", e, *r);
  }

  [[gnu::noinline]] Result piecewise(ExprId e) {
    node::Piecewise pw = std::get<node::Piecewise>(pool.node(e));
    for (auto& [cond, value] : pw.branches) {
      auto d = visit(value);
      if (!d) return d;
      value = *d;
    }
    auto dd = visit(pw.default_value);
    if (!dd) return dd;
    return record("diff_piecewise", e, pool.piecewise(std::move(pw.branches), *dd));
  }

  [[gnu::noinline]] Result root_sum(ExprId e) {
    node::RootSum rs = std::get<node::RootSum>(pool.node(e));
    // Every occurrence of the variable is bound by the sum.
    if (rs.var == var) return record("diff_const", e, zero());
    auto db = visit(rs.body);
    if (!db) return db;
    ExprId body = *db;
    if (dependence.depends(rs.poly, pool)) {
      auto moved = moving_roots_body(rs, body, var, pool);
      if (!moved) return moved;
      body = *moved;
    }
    rs.body = body;
    return record("diff_root_sum", e, pool.intern(std::move(rs)));
  }
};

}  // namespace

namespace {

std::expected<std::pair<std::vector<RewriteStep>, ExprId>, DiffError> walk(ExprId e, ExprId var, ExprPool& pool,
                                                                           DiffMemo& memo, Tidier& tidier) {
  std::vector<RewriteStep> log;
  PolyShortcut shortcut(var);
  Dependence dependence({&var, 1}, pool);
  Walk w{pool, var, memo, log, shortcut, dependence, tidier};
  auto r = w.visit(e);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::pair{std::move(log), *r};
}

}  // namespace

std::expected<std::pair<std::vector<RewriteStep>, ExprId>, DiffError> diff_core(ExprId e, ExprId var, ExprPool& pool,
                                                                                DiffMemo& memo) {
  Tidier tidier(pool);
  return walk(e, var, pool, memo, tidier);
}

std::expected<DerivedExpr, DiffError> diff(ExprId expr, ExprId var, ExprPool& pool) {
  if (auto d = check_depth(pool, expr); !d) return std::unexpected(DiffError{DiffError::DepthLimit{d.error()}});
  DiffMemo memo;
  Tidier tidier(pool);
  auto r = walk(expr, var, pool, memo, tidier);
  if (!r) return std::unexpected(std::move(r.error()));
  return tidier.append(DerivedExpr{std::move(r->first), r->second});
}

std::string time_derivative_name(const ExprPool& pool, ExprId id) {
  if (const auto* s = std::get_if<node::Symbol>(&pool.node(id))) return "d" + s->name + "/dt";
  return "d?/dt";
}

}  // namespace quorvane
