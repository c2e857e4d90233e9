// QR by modified Gram–Schmidt with exact norms. The inner product is the
// Hermitian one, ⟨u, v⟩ = Σ conj(u_t)·v_t, so complex columns get their true
// norms; a dependent column gives a zero column of Q and a zero on the
// diagonal of R.
#include <algorithm>
#include <array>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "matrix/finite_entries.hpp"
#include "matrix/linear_algebra.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

using L = LinearAlgebraErrorKind;

bool has_complex_symbol(const ExprPool& pool, ExprId e) {
  return walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* s = std::get_if<node::Symbol>(&d)) return s->domain == Domain::Complex && !is_imaginary_unit(pool, id);
    for_each_child(d, Children::All, enter);
    return false;
  });
}

// The conjugate of an expression whose symbols are all real: the imaginary
// units change sign. Each shared node is conjugated once.
using Conjugates = absl::flat_hash_map<ExprId, ExprId>;
ExprId conjugate_node(ExprId e, ExprPool& pool, ExprId unit, unsigned depth, Conjugates& memo);

ExprId conjugate(ExprId e, ExprPool& pool, ExprId unit, unsigned depth, Conjugates& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  budget_poll();
  const ExprId c = conjugate_node(e, pool, unit, depth, memo);
  memo.emplace(e, c);
  return c;
}

ExprId conjugate(ExprId e, ExprPool& pool, ExprId unit) {
  Conjugates memo;
  return conjugate(e, pool, unit, 0, memo);
}

ExprId conjugate_node(ExprId e, ExprPool& pool, ExprId unit, unsigned depth, Conjugates& memo) {
  if (e == unit || is_imaginary_unit(pool, e)) return pool.mul({pool.integer_i32(-1), e});
  if (depth > kDepthLimit) return e;
  const ExprData d = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    std::vector<ExprId> t;
    for (ExprId c : a->children) t.push_back(conjugate(c, pool, unit, depth + 1, memo));
    return pool.add(std::move(t));
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    std::vector<ExprId> t;
    for (ExprId c : m->children) t.push_back(conjugate(c, pool, unit, depth + 1, memo));
    return pool.mul(std::move(t));
  }
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    const ExprId base = conjugate(p->base, pool, unit, depth + 1, memo);
    const ExprId exp = conjugate(p->exp, pool, unit, depth + 1, memo);
    return pool.pow(base, exp);
  }
  if (const auto* f = std::get_if<node::Func>(&d)) {
    // Entire functions commute with conjugation, and sqrt of a negative
    // literal is the unit times a real root. Other functions are taken as
    // real, as the real symbols they are usually applied to make them.
    static const std::array<std::string_view, 6> kConjugating = {"exp", "sin", "cos", "sinh", "cosh", "sqrt"};
    if (std::find(kConjugating.begin(), kConjugating.end(), f->name) == kConjugating.end()) return e;
    std::vector<ExprId> args;
    for (ExprId c : f->args) args.push_back(conjugate(c, pool, unit, depth + 1, memo));
    const ExprId g = pool.func(f->name, args);
    if (f->name == "sqrt" && f->args.size() == 1)
      if (const auto* i = std::get_if<node::Integer>(&pool.node(f->args[0])); i && sgn(i->value.inner) < 0)
        return pool.mul({pool.integer_i32(-1), g});
    return g;
  }
  return e;
}

ExprId inner(const std::vector<ExprId>& u, const std::vector<ExprId>& v, ExprPool& pool, ExprId unit) {
  std::vector<ExprId> terms;
  for (size_t t = 0; t < u.size(); ++t) terms.push_back(pool.mul({conjugate(u[t], pool, unit), v[t]}));
  if (terms.empty()) return pool.integer_i32(0);
  return simp_expanded(terms.size() == 1 ? terms[0] : pool.add(std::move(terms)), pool);
}

}  // namespace

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> qr_decompose(const Matrix& a, ExprPool& pool) {
  const size_t n = a.rows, m = a.cols;
  if (records_non_finite_entry(a, pool)) return std::unexpected(LinearAlgebraError::of(L::UnsupportedField));
  for (ExprId e : a.entries)
    if (has_complex_symbol(pool, e)) {
      clear_undecided_entry();
      return std::unexpected(LinearAlgebraError::of(L::UnsupportedField));
    }
  const ExprId zero = pool.integer_i32(0), m1 = pool.integer_i32(-1), unit = sqrt_minus_one(pool);
  Matrix r = Matrix::filled(m, m, zero);
  std::vector<std::vector<ExprId>> q;  // basis columns; a zero column for a dependent one
  std::vector<bool> zero_column;
  for (size_t j = 0; j < m; ++j) {
    std::vector<ExprId> v = a.column(j);
    for (size_t i = 0; i < j; ++i) {
      if (auto b = budget_step()) return std::unexpected(LinearAlgebraError::stopped(*b));
      if (zero_column[i]) continue;
      const ExprId c = simp(inner(q[i], v, pool, unit), pool);
      r.entries[i * m + j] = c;
      for (size_t t = 0; t < n; ++t) v[t] = simp(pool.add({v[t], pool.mul({m1, c, q[i][t]})}), pool);
    }
    const ExprId norm2 = simp(inner(v, v, pool, unit), pool);
    switch (entry_zero_test(pool, norm2)) {
      case ZeroVerdict::Zero:
        q.push_back(std::vector<ExprId>(n, zero));
        zero_column.push_back(true);
        continue;
      case ZeroVerdict::Undecided:
        if (auto b = budget_spent()) return std::unexpected(LinearAlgebraError::stopped(*b));
        record_undecided_entry(pool, norm2, false);
        return std::unexpected(LinearAlgebraError::of(L::UnsupportedField));
      case ZeroVerdict::NonZero: break;
    }
    const ExprId norm = simp(pool.func("sqrt", {norm2}), pool);
    r.entries[j * m + j] = norm;
    const ExprId inv = simp(pool.pow(norm, m1), pool);
    for (ExprId& x : v) x = simp(pool.mul({inv, x}), pool);
    q.push_back(std::move(v));
    zero_column.push_back(false);
  }
  Matrix qm = Matrix::filled(n, m, zero);
  for (size_t j = 0; j < m; ++j)
    for (size_t t = 0; t < n; ++t) qm.entries[t * m + j] = q[j][t];
  return std::pair{std::move(qm), std::move(r)};
}

}  // namespace quorvane
