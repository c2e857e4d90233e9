#include "real/routh.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <optional>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "poly/cancel.hpp"
#include "poly/multipoly.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"

namespace quorvane::real {

namespace {

// Per node: whether it is free of the variable, and its degree in it when it
// is a polynomial in it (absent otherwise).
struct NodeDegree {
  bool free = true;
  std::optional<uint64_t> degree = 0;
};
using DegreeMemo = absl::flat_hash_map<ExprId, NodeDegree>;

NodeDegree degree_from_children(ExprId e, ExprId var, const ExprPool& pool, const DegreeMemo& memo) {
  const ExprData& d = pool.node(e);
  bool free = true;
  for_each_child(d, Children::All, [&](ExprId c) { free = free && memo.at(c).free; });
  if (free) return {};
  const auto degree = [&](ExprId c) { return memo.at(c).degree; };
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
    if (p->base != var || !k || k->value.inner < 0 || k->value.inner > UINT32_MAX) return {false, std::nullopt};
    return {false, k->value.inner.get_ui()};
  }
  const bool add = std::holds_alternative<node::Add>(d);
  if (!add && !std::holds_alternative<node::Mul>(d)) return {false, std::nullopt};
  uint64_t total = 0;
  for (ExprId c : add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children) {
    const std::optional<uint64_t> k = degree(c);
    if (!k) return {false, std::nullopt};
    total = add ? std::max(total, *k) : total + *k;
    // Degrees are 32-bit: a shared graph standing for more is no polynomial here.
    if (total > UINT32_MAX) return {false, std::nullopt};
  }
  return {false, total};
}

// The degree and freedom of every node below `root`, each shared node once, by
// an explicit stack (a Horner chain of 10^5 levels is 2·10^5 deep).
void measure_degrees(ExprId root, ExprId var, const ExprPool& pool, DegreeMemo& memo) {
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  while (!stack.empty()) {
    const auto [e, children_done] = stack.back();
    stack.pop_back();
    if (memo.contains(e)) continue;
    budget_poll();
    if (e == var) {
      memo.emplace(e, NodeDegree{false, 1});
      continue;
    }
    if (pool.kind(e) <= NodeKind::Float) {  // symbols and numbers
      memo.emplace(e, NodeDegree{});
      continue;
    }
    if (children_done) {
      memo.emplace(e, degree_from_children(e, var, pool, memo));
      continue;
    }
    stack.push_back({e, true});
    for_each_child(pool.node(e), Children::All, [&](ExprId c) {
      if (!memo.contains(c)) stack.push_back({c, false});
    });
  }
}

constexpr const char* kNotPolyTerm = "Routh: characteristic polynomial is not polynomial in the analysis variable";

// (power, coefficient) of one term.
CadResult<std::pair<uint32_t, ExprId>> split_term(ExprId t, ExprId var, ExprPool& pool, DegreeMemo& memo) {
  const auto free_of = [&](ExprId e) {
    measure_degrees(e, var, pool, memo);
    return memo.at(e).free;
  };
  budget_poll();
  const ExprId one = pool.integer_i32(1);
  if (t == var) return std::pair{1u, one};
  if (free_of(t)) return std::pair{0u, t};
  const ExprData d = pool.get(t);
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    uint32_t power = 0;
    std::vector<ExprId> coeffs;
    for (ExprId c : m->children) {
      if (free_of(c)) {
        coeffs.push_back(c);
        continue;
      }
      auto s = split_term(c, var, pool, memo);
      if (!s) return s;
      power += s->first;
      if (s->second != one) coeffs.push_back(s->second);
    }
    const ExprId c = coeffs.empty() ? one : coeffs.size() == 1 ? coeffs[0] : pool.mul(coeffs);
    return std::pair{power, c};
  }
  if (const auto* p = std::get_if<node::Pow>(&d))
    if (p->base == var)
      if (const auto* k = std::get_if<node::Integer>(&pool.node(p->exp)))
        return std::pair{uint32_t(k->value.inner.get_ui()), one};
  return std::unexpected(cad_refusal(kNotPolyTerm));
}

std::optional<CadError> collect(ExprId e, ExprId var, ExprPool& pool, std::vector<ExprId>& slots, ExprId zero,
                               DegreeMemo& memo) {
  budget_poll();
  const ExprData d = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    for (ExprId c : a->children)
      if (auto err = collect(c, var, pool, slots, zero, memo)) return err;
    return std::nullopt;
  }
  auto s = split_term(e, var, pool, memo);
  if (!s) return s.error();
  ExprId& slot = slots[s->first];
  slot = slot == zero ? s->second : pool.add({slot, s->second});
  return std::nullopt;
}

// A negative numeric constant (an integer or rational node).
bool is_negative_number(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (const auto* i = std::get_if<node::Integer>(&d)) return i->value.inner < 0;
  if (const auto* r = std::get_if<node::Rational>(&d)) return r->value.inner < 0;
  return false;
}

// A numeric constant (an integer or rational node), whose sign is known.
bool is_number(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  return std::holds_alternative<node::Integer>(d) || std::holds_alternative<node::Rational>(d);
}

std::optional<MultiPoly> as_poly(ExprId e, const std::vector<ExprId>& params, const ExprPool& pool) {
  auto p = MultiPoly::from_symbolic(pool, e, params);
  if (!p) return std::nullopt;
  return std::move(*p);
}

// The numerator of a first-column entry whose denominator is a positive
// multiple of a product of earlier entries; those are positive wherever the
// earlier atoms hold, so the sign is kept. Otherwise num·den, of the same sign.
ExprId signed_numerator(ExprId num, ExprId den, const std::vector<ExprId>& earlier,
                        const std::vector<ExprId>& params, ExprPool& pool) {
  auto d = as_poly(den, params, pool);
  if (d) {
    MultiPoly rest = *d;
    bool progress = true;
    while (progress && rest.length() > 0) {
      progress = false;
      bool constant = true;
      for (const auto& [e, c] : rest.terms())
        if (!e.empty()) constant = false;
      if (constant) break;
      for (ExprId prev : earlier) {
        auto p = as_poly(prev, params, pool);
        if (!p || p->is_zero()) continue;
        bool pconst = true;
        for (const auto& [e, c] : p->terms())
          if (!e.empty()) pconst = false;
        if (pconst) continue;
        if (auto q = MultiPoly::exact_div(rest, *p)) {
          rest = std::move(*q);
          progress = true;
          break;
        }
      }
    }
    bool constant = rest.length() > 0;
    for (const auto& [e, c] : rest.terms())
      if (!e.empty()) constant = false;
    if (constant) {
      if (rest.leading_sign() > 0) return num;
      return pool.mul({pool.integer_i32(-1), num});
    }
  }
  return pool.mul({num, den});
}

// The Routh table of the coefficients `a` (a[k] of s^k), read as if the
// leading coefficient were positive: the condition is "every first-column
// entry is positive".
RouthResult routh_table(const std::vector<ExprId>& a, uint32_t n, const std::vector<ExprId>& params,
                        ExprPool& pool) {
  const ExprId zero = pool.integer_i32(0);
  const ExprId one = pool.integer_i32(1);
  RouthResult out;
  out.degree = n;
  if (n == 0) {
    out.rows = {{a[0]}};
    out.first_column = {a[0]};
    out.condition = f_const(true);
    return out;
  }
  const size_t w = n / 2 + 1;
  std::vector<ExprId> r0(w, zero), r1(w, zero);
  for (size_t j = 0; j < w; ++j) {
    if (n >= 2 * j) r0[j] = a[n - 2 * j];
    if (n >= 2 * j + 1) r1[j] = a[n - 2 * j - 1];
  }
  out.rows = {r0, r1};
  for (uint32_t i = 2; i <= n; ++i) {
    budget_poll();
    const auto& P = out.rows[i - 2];
    const auto& Q = out.rows[i - 1];
    const ExprId q = Q[0];
    // A zero pivot: the table stops there. The zero entry already makes the
    // condition false, as it must be (a root on the axis or to its right).
    if (q == zero) break;
    std::vector<ExprId> row(w, zero);
    for (size_t j = 0; j < w; ++j) {
      const ExprId p1 = j + 1 < w ? P[j + 1] : zero;
      const ExprId q1 = j + 1 < w ? Q[j + 1] : zero;
      const ExprId num = pool.add({pool.mul({q, p1}), pool.mul({pool.integer_i32(-1), pool.mul({P[0], q1})})});
      ExprId entry = q == one ? num : pool.mul({num, pool.pow(q, pool.integer_i32(-1))});
      if (!params.empty()) {
        if (auto r = poly_normal(pool, entry, params)) entry = *r;
      } else {
        entry = simplify(entry, pool).value;
      }
      row[j] = entry;
    }
    out.rows.push_back(std::move(row));
  }
  Formula cond = f_const(true);
  std::vector<ExprId> recorded;
  for (const auto& row : out.rows) {
    budget_poll();
    ExprId e = row[0];
    if (e != one) {
      if (auto parts = cancel_parts(pool, e, params)) {
        e = parts->first;
        if (parts->second != one) e = signed_numerator(parts->first, parts->second, recorded, params, pool);
      }
      e = simplify(e, pool).value;
    }
    out.first_column.push_back(e);
    if (e == one) continue;
    recorded.push_back(e);
    // An entry of known sign is no condition: a positive one drops out, and
    // one that is zero or negative makes the polynomial unstable outright.
    if (const std::optional<int> s = sign_by_domains(pool, e)) {
      if (*s <= 0) cond = f_const(false);
      continue;
    }
    Formula atom = f_atom(PredicateKind::Gt, {e, zero});
    cond = f_and(cond, atom);
  }
  out.condition = fold_constants(cond);
  return out;
}

}  // namespace

CadResult<RouthResult> routh_hurwitz(ExprId poly, ExprId var, ExprPool& pool) {
  // The degree read from the graph decides the table's size before any of it
  // is built: a Horner chain of 10^5 levels would be a table of 10^10 entries.
  DegreeMemo memo;
  measure_degrees(poly, var, pool, memo);
  const std::optional<uint64_t> deg = memo.at(poly).degree;
  if (!deg) return std::unexpected(cad_refusal("Routh: not a polynomial in the analysis variable"));
  if (*deg > kMaxRouthDegree)
    return std::unexpected(cad_refusal("Routh: characteristic polynomial degree exceeds the supported cap"));
  const uint32_t n = uint32_t(*deg);
  const ExprId zero = pool.integer_i32(0);
  std::vector<ExprId> a(n + 1, zero);
  if (auto err = collect(poly, var, pool, a, zero, memo)) return std::unexpected(*err);

  absl::flat_hash_set<ExprId> syms;
  collect_symbols(poly, pool, syms);
  syms.erase(var);
  std::vector<ExprId> params(syms.begin(), syms.end());
  std::sort(params.begin(), params.end());
  if (!params.empty())
    for (ExprId& c : a) {
      auto r = poly_normal(pool, c, params);
      if (!r) return std::unexpected(cad_conversion(r.error()));
      c = *r;
    }
  const ExprId lead = simplify(a[n], pool).value;
  auto negate_all = [&] {
    for (ExprId& c : a) c = simplify(pool.mul({pool.integer_i32(-1), c}), pool).value;
  };
  // A negative numeric leading coefficient: the table of −p, which has the same roots.
  if (is_negative_number(lead, pool)) negate_all();
  RouthResult out = routh_table(a, n, params, pool);
  // A leading coefficient of unknown sign: the table above covers only the
  // polynomials whose leading coefficient is positive; those with a negative
  // one are stable exactly when −p passes its own table.
  if (!is_number(lead, pool)) {
    negate_all();
    out.condition = fold_constants(f_or(out.condition, routh_table(a, n, params, pool).condition));
  }
  return out;
}

ExprId routh_condition_expr(const RouthResult& r, ExprPool& pool) { return condition_to_expr(r.condition, pool); }

}  // namespace quorvane::real
