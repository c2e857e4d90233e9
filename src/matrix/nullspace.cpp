// The right kernel by exact elimination in the cheapest exact domain the
// entries allow: a 2 × 2 closed form, the rationals (FLINT), the Gaussian
// rationals, or expressions with zero-tested pivots.
#include <absl/container/flat_hash_set.h>

#include "kernel/children.hpp"
#include "matrix/finite_entries.hpp"
#include "matrix/elimination.hpp"
#include "matrix/linear_algebra.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

// A complex number with exact rational parts, so the zero test on pivots is a decision and not an
// estimate.
struct Gauss {
  mpq_class re, im;
  bool is_zero() const { return sgn(re) == 0 && sgn(im) == 0; }
};
Gauss operator*(const Gauss& a, const Gauss& b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Gauss operator-(const Gauss& a, const Gauss& b) { return {a.re - b.re, a.im - b.im}; }
// Multiplies by the conjugate over |a|², so a must not be zero: i gives n = 1 and the inverse −i.
Gauss inverse(const Gauss& a) {
  const mpq_class n = a.re * a.re + a.im * a.im;
  return {a.re / n, -a.im / n};
}

bool is_unit_node(const ExprPool& pool, ExprId id, ExprId unit) { return id == unit || is_imaginary_unit(pool, id); }

// Results speak of the imaginary unit the way the entries do: the symbol I
// when some entry uses it, sqrt(−1) otherwise.
ExprId unit_of(const Matrix& m, ExprPool& pool) {
  // Walks the expressions with an explicit stack, so deep nesting does not use up the call stack.
  // The seen set keeps shared subexpressions from being expanded again.
  std::vector<ExprId> stack(m.entries.begin(), m.entries.end());
  absl::flat_hash_set<ExprId> seen;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    if (is_imaginary_unit(pool, id)) return id;
    for_each_child(pool.node(id), Children::Operands, [&](ExprId c) { stack.push_back(c); });
  }
  return sqrt_minus_one(pool);
}

// re + im·i for a constant whose only non-rational atom is the unit.
std::optional<Gauss> gaussian_value(const ExprPool& pool, ExprId e, ExprId unit) {
  if (auto v = entry_rational_value(pool, e)) return Gauss{*v, 0};
  if (is_unit_node(pool, e, unit)) return Gauss{0, 1};
  const ExprData& d = pool.node(e);
  // Sums and products are evaluated recursively, and one operand outside the Gaussian rationals
  // makes the whole value nothing.
  if (const auto* a = std::get_if<node::Add>(&d)) {
    Gauss s{0, 0};
    for (ExprId t : a->children) {
      auto v = gaussian_value(pool, t, unit);
      if (!v) return std::nullopt;
      s.re += v->re;
      s.im += v->im;
    }
    return s;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    Gauss p{1, 0};
    for (ExprId t : m->children) {
      auto v = gaussian_value(pool, t, unit);
      if (!v) return std::nullopt;
      p = p * *v;
    }
    return p;
  }
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
    if (!k || !is_unit_node(pool, p->base, unit)) return std::nullopt;
    // The powers of i repeat with period 4, and the floor remainder is nonnegative for negative
    // exponents too: −1 gives 3, hence −i.
    const long r = long(mpz_fdiv_ui(k->value.inner.get_mpz_t(), 4));
    static const Gauss kPowers[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    return kPowers[r];
  }
  return std::nullopt;
}

// Reduces the grid to reduced row echelon form and reads the kernel off it. The row (i, 1) is
// scaled by −i to (1, −i), and its kernel is spanned by (i, 1).
std::vector<Matrix> gaussian_kernel(std::vector<std::vector<Gauss>> g, size_t cols, ExprId unit, ExprPool& pool) {
  const size_t rows = g.size();
  std::vector<size_t> pivots;
  size_t r = 0;
  for (size_t c = 0; c < cols && r < rows; ++c) {
    size_t i = r;
    while (i < rows && g[i][c].is_zero()) ++i;
    // No pivot in this column, so it is a free one; r stays where it is for the next column.
    if (i == rows) continue;
    std::swap(g[i], g[r]);
    const Gauss inv = inverse(g[r][c]);
    for (Gauss& x : g[r]) x = x * inv;
    // Clears the column above the pivot as well as below, as the reduced form requires.
    for (size_t k = 0; k < rows; ++k) {
      if (k == r || g[k][c].is_zero()) continue;
      // f has to be a copy, because the loop below overwrites g[k][c] while later columns still
      // need the factor.
      const Gauss f = g[k][c];
      for (size_t j = 0; j < cols; ++j) g[k][j] = g[k][j] - f * g[r][j];
    }
    pivots.push_back(c);
    ++r;
  }
  auto basis = kernel_from_rref<Gauss>(g, cols, pivots, Gauss{0, 0}, Gauss{1, 0},
                                       [](const Gauss& x) { return Gauss{-x.re, -x.im}; });
  std::vector<Matrix> out;
  for (const auto& v : basis) {
    std::vector<ExprId> ids;
    for (const Gauss& x : v) {
      // Real entries stay plain Rational nodes and skip the simplifier.
      if (sgn(x.im) == 0) {
        ids.push_back(rational_node_always(x.re, pool));
        continue;
      }
      const ExprId t = simp(pool.mul({rational_node_always(x.im, pool), unit}), pool);
      ids.push_back(simp(pool.add({rational_node_always(x.re, pool), t}), pool));
    }
    out.push_back(column_matrix_from_ids(ids));
  }
  return out;
}

// The 2 × 2 closed form; nothing when the general routes must decide.
std::optional<std::vector<Matrix>> kernel_2x2(const Matrix& m, ExprPool& pool, bool test_determinant) {
  const ExprId a = simp(m.at(0, 0), pool), b = simp(m.at(0, 1), pool);
  const ExprId c = simp(m.at(1, 0), pool), d = simp(m.at(1, 1), pool);
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId det = simp(pool.add({pool.mul({a, d}), pool.mul({m1, b, c})}), pool);
  // A determinant that is already a nonzero number node settles the matter without the zero test:
  // the kernel is empty.
  if (auto v = entry_rational_value(pool, det);
      v && sgn(*v) != 0 && (pool.kind(det) == NodeKind::Integer || pool.kind(det) == NodeKind::Rational))
    return std::vector<Matrix>{};
  // Without this test a determinant that is not a plain nonzero number is taken to vanish, so the
  // caller must know that the matrix is singular.
  if (test_determinant) {
    const ZeroVerdict v = entry_zero_test(pool, det);
    if (v == ZeroVerdict::NonZero) return std::vector<Matrix>{};
    if (v == ZeroVerdict::Undecided) return std::nullopt;
  }
  // One entry known to be nonzero is enough to make the row usable, even if the other is
  // undecided.
  auto pick = [&](ExprId p, ExprId q) -> std::optional<std::pair<ExprId, ExprId>> {
    const ZeroVerdict vp = entry_zero_test(pool, p), vq = entry_zero_test(pool, q);
    if (vp == ZeroVerdict::NonZero || vq == ZeroVerdict::NonZero) return std::pair{p, q};
    return std::nullopt;
  };
  auto row = pick(a, b);
  if (!row) {
    // The second row may stand in once the first is proved zero. If the first is merely undecided,
    // a vector from the second might fail to satisfy it.
    if (entry_zero_test(pool, a) != ZeroVerdict::Zero || entry_zero_test(pool, b) != ZeroVerdict::Zero)
      return std::nullopt;
    row = pick(c, d);
  }
  // Also the way out for the zero matrix, whose kernel has dimension 2 and is left to the general
  // routes.
  if (!row) return std::nullopt;
  // The row (p, q) is annihilated by (−q, p). For 1 2 / 2 4 the determinant is 0 and the first row
  // gives (−2, 1).
  const ExprId first = simp(pool.mul({m1, row->second}), pool);
  return std::vector<Matrix>{column_matrix_from_ids({first, row->first})};
}

}  // namespace

ExprId sqrt_minus_one(ExprPool& pool) { return pool.func("sqrt", {pool.integer_i32(-1)}); }

std::expected<std::vector<Matrix>, EliminationStop> nullspace_basis(const Matrix& m, ExprPool& pool,
                                                                    bool test_determinant) {
  // An empty optional means undecided here, whereas an empty vector is an answer: the kernel is
  // trivial.
  if (m.rows == 2 && m.cols == 2)
    if (auto k = kernel_2x2(m, pool, test_determinant)) return std::move(*k);
  if (auto a = rational_flint_matrix(m, pool)) {
    RationalEchelon e = rational_rref(*a);
    std::vector<Matrix> out;
    for (const auto& v : kernel_from_rref<mpq_class>(e.reduced.to_grid(), m.cols, e.pivots, mpq_class(0), mpq_class(1),
                                                     [](const mpq_class& x) { return mpq_class(-x); }))
      out.push_back(column_matrix_from_rationals(v, pool));
    return out;
  }
  const ExprId unit = unit_of(m, pool);
  std::vector<std::vector<Gauss>> g(m.rows);
  // One entry outside the Gaussian rationals ends the conversion, and the partly filled grid is
  // abandoned for the symbolic route.
  bool gaussian = true;
  for (size_t r = 0; r < m.rows && gaussian; ++r)
    for (size_t c = 0; c < m.cols && gaussian; ++c) {
      auto v = gaussian_value(pool, m.at(r, c), unit);
      if (v) g[r].push_back(std::move(*v));
      else gaussian = false;
    }
  if (gaussian) return gaussian_kernel(std::move(g), m.cols, unit, pool);
  // The same meter goes through simplification and elimination, so both draw on one account of
  // work.
  WorkMeter meter;
  auto simplified = simplified_grid(m, pool, meter);
  if (!simplified) return std::unexpected(simplified.error());
  ExprGrid& grid = *simplified;
  auto pivots = gauss_jordan_exprs(grid, m.cols, pool, meter);
  if (!pivots) return std::unexpected(pivots.error());
  const ExprId m1 = pool.integer_i32(-1);
  std::vector<Matrix> out;
  for (auto& v : kernel_from_rref<ExprId>(grid, m.cols, *pivots, pool.integer_i32(0), pool.integer_i32(1),
                                          [&](ExprId x) { return simp(pool.mul({m1, x}), pool); }))
    out.push_back(column_matrix_from_ids(v));
  return out;
}

std::expected<std::vector<Matrix>, LinearAlgebraError> matrix_nullspace(const Matrix& m, ExprPool& pool) {
  if (records_non_finite_entry(m, pool))
    return std::unexpected(LinearAlgebraError::of(LinearAlgebraErrorKind::UnsupportedField));
  // The determinant test is requested because nothing is known yet about whether the matrix is
  // singular.
  auto k = nullspace_basis(m, pool, true);
  if (k) return std::move(*k);
  if (k.error().budget) return std::unexpected(LinearAlgebraError::stopped(*k.error().budget));
  // A stop without a budget error must carry the undecided expression, which is dereferenced here.
  // Recording it lets the coded error name that entry later.
  record_undecided_entry(pool, *k.error().undecided, false);
  return std::unexpected(LinearAlgebraError::of(LinearAlgebraErrorKind::UnsupportedField));
}

}  // namespace quorvane
