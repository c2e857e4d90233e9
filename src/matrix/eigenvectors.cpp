// Eigenvectors and diagonalisation. For a rational matrix each eigenspace is
// computed once per irreducible factor over its number field, where M·v = α·v
// is checked exactly, and written out at every root. Otherwise the kernel of
// M − λI comes from the expression elimination and the result is accepted
// only after M·P = P·D is confirmed entry by entry and det P is proven
// non-zero.
#include "kernel/display.hpp"
#include "matrix/finite_entries.hpp"
#include "matrix/eigen_internal.hpp"
#include "matrix/lambda_poly.hpp"
#include "matrix/number_field.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

using normal_form::NumberField;
using normal_form::RatUniPoly;

EigenError eigen(EigenErrorKind k) { return EigenError::of(k); }

// N = M − x·I over Q[x]/(f).
NumberField::Mat shifted_over(const NumberField& k, const RationalGrid& g) {
  const size_t n = g.size();
  NumberField::Mat a(n, NumberField::Vec(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) a[i][j] = RatUniPoly::constant(g[i][j]);
  // The generator x stands for a root of f. For rows (0, 2) and (1, 0) with f = x² − 2, N has rows
  // (−x, 2) and (1, −x), and its kernel is spanned by (x, 1), since −x² + 2 = 0.
  for (size_t i = 0; i < n; ++i) a[i][i] = k.sub(a[i][i], k.generator());
  return a;
}

// n is already M − x·I, so a zero product says M·v = x·v, with no rounding involved.
bool annihilates(const NumberField& k, const NumberField::Mat& n, const NumberField::Vec& v) {
  for (const auto& e : k.apply(n, v))
    if (!e.is_zero()) return false;
  return true;
}

// Puts the root alpha in place of x in each coordinate: (x, 1) becomes (√2, 1) or (−√2, 1).
Matrix column_at_root(const NumberField& k, const NumberField::Vec& v, ExprId alpha, ExprPool& pool) {
  std::vector<ExprId> ids;
  for (const auto& e : v) ids.push_back(k.at_root(e, alpha, pool));
  return column_matrix_from_ids(ids);
}

// Solves for the eigenspace once for each factor and reuses that basis at its roots, so conjugate
// eigenvalues get the same number of vectors.
std::expected<std::vector<EigenTriple>, EigenError> rational_eigenvects(const RationalGrid& g,
                                                                        const std::vector<mpq_class>& cp,
                                                                        ExprPool& pool) {
  auto factors = rational_eigen_factors(cp, pool);
  if (!factors) return std::unexpected(factors.error());
  std::vector<EigenTriple> out;
  for (const EigenFactor& f : *factors) {
    NumberField k(f.factor);
    const NumberField::Mat n = shifted_over(k, g);
    auto basis = k.kernel(n, g.size());
    if (!basis) return std::unexpected(EigenError::stopped(basis.error()));
    // Checked before any root is put in: an identity modulo f holds at every root of f, so one
    // check serves all of them.
    for (const auto& v : *basis)
      if (!annihilates(k, n, v)) return std::unexpected(eigen(EigenErrorKind::EigenvectorsFailed));
    for (ExprId alpha : f.roots) {
      EigenTriple t{alpha, f.multiplicity, {}};
      for (const auto& v : *basis) t.vectors.push_back(column_at_root(k, v, alpha, pool));
      out.push_back(std::move(t));
    }
  }
  // Gives the triples the same text order that eigenvals uses.
  std::stable_sort(out.begin(), out.end(),
                   [&](const EigenTriple& a, const EigenTriple& b) { return text_before(a.value, b.value, pool); });
  return out;
}

// Rewrites i² as −1 inside powers, products and sums. Other nodes, such as function calls, come
// back unchanged, and so does anything below the depth limit.
ExprId fold_imaginary_squares(ExprId e, ExprPool& pool, unsigned depth = 0) {
  if (depth > kDepthLimit) return e;
  // d is a local copy, so its child lists stay valid while the recursion adds nodes to the pool.
  const ExprData d = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    const auto* two = std::get_if<node::Integer>(&pool.node(p->exp));
    if (two && two->value.inner == 2 && p->base == sqrt_minus_one(pool)) return pool.integer_i32(-1);
    return pool.pow(fold_imaginary_squares(p->base, pool, depth + 1), fold_imaginary_squares(p->exp, pool, depth + 1));
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    std::vector<ExprId> f;
    for (ExprId c : m->children) f.push_back(fold_imaginary_squares(c, pool, depth + 1));
    return pool.mul(std::move(f));
  }
  if (const auto* a = std::get_if<node::Add>(&d)) {
    std::vector<ExprId> t;
    for (ExprId c : a->children) t.push_back(fold_imaginary_squares(c, pool, depth + 1));
    return pool.add(std::move(t));
  }
  return e;
}

// Repeats expansion and simplification until the id stops changing. The cap of 12 rounds ends a
// run that does not settle; a form left unsettled can only miss the quick id match in
// verify_similarity, which then asks the zero test.
ExprId comparison_form(ExprId e, ExprPool& pool) {
  ExprId x = fold_imaginary_squares(e, pool);
  for (int k = 0; k < 12; ++k) {
    const ExprId next = simp(simp_expanded(x, pool), pool);
    if (next == x) break;
    x = next;
  }
  return x;
}

}  // namespace

// Compares M·P with P·D, which needs no inverse of P. A false result means not confirmed, and
// covers a spent budget and an undecided entry as well as a real difference. True does not show
// that P is invertible, since P = 0 would pass too; diagonalize tests the determinant for that.
bool verify_similarity(const Matrix& m, const Matrix& p, const Matrix& d, ExprPool& pool) {
  auto left = Matrix::multiply(m, p, pool);
  auto right = Matrix::multiply(p, d, pool);
  if (!left || !right) return false;
  const ExprId m1 = pool.integer_i32(-1);
  for (size_t i = 0; i < left->entries.size(); ++i) {
    if (budget_spent()) return false;
    const ExprId l = comparison_form(left->entries[i], pool), r = comparison_form(right->entries[i], pool);
    // Equal ids are the same expression, so the zero test is kept for pairs that still differ.
    if (l == r) continue;
    if (entry_zero_test(pool, pool.add({l, pool.mul({m1, r})})) != ZeroVerdict::Zero) return false;
  }
  return true;
}

// Rational matrices take the number-field route. For others, the kernel of M − λI is found for
// each value from eigenvals, and the vector count may fall short of the multiplicity, which is
// left to the caller to judge.
std::expected<std::vector<EigenTriple>, EigenError> eigenvects(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(eigen(EigenErrorKind::NotSquare));
  if (records_non_finite_entry(m, pool)) return std::unexpected(EigenError::of(EigenErrorKind::EigenvectorsFailed));
  if (m.rows > 0)
    if (auto grid = rational_grid(m, pool)) return rational_eigenvects(*grid, rational_charpoly(FmpqMat(*grid, m.cols)), pool);
  auto values = eigenvals(m, pool);
  if (!values) return std::unexpected(values.error());
  std::vector<EigenTriple> out;
  for (const EigenPair& e : *values) {
    auto basis = nullspace_basis(shifted_matrix(m, e.value, pool), pool, false);
    if (!basis) {
      // The budget is looked at first; undecided is read only when no budget stopped the
      // elimination.
      if (basis.error().budget) return std::unexpected(EigenError::stopped(*basis.error().budget));
      record_undecided_entry(pool, *basis.error().undecided, false);
      return std::unexpected(eigen(EigenErrorKind::EigenvectorsFailed));
    }
    for (Matrix& v : *basis)
      for (ExprId& x : v.entries) x = simp_expanded(x, pool);
    out.push_back({e.value, e.multiplicity, std::move(*basis)});
  }
  return out;
}

// Collects the eigenvectors as the columns of P and the eigenvalues on the diagonal of D, and
// returns P before D.
std::expected<std::pair<Matrix, Matrix>, EigenError> diagonalize(const Matrix& m, ExprPool& pool) {
  auto triples = eigenvects(m, pool);
  if (!triples) return std::unexpected(triples.error());
  const size_t n = m.rows;
  // Each eigenvalue must supply as many independent vectors as its multiplicity. Rows (1, 1) and
  // (0, 1) have the eigenvalue 1 twice but only the vector (1, 0), so the matrix is refused.
  for (const EigenTriple& t : *triples)
    if (t.vectors.size() != t.multiplicity) return std::unexpected(or_budget(eigen(EigenErrorKind::NotDiagonalizable)));
  std::vector<Matrix> columns;
  std::vector<ExprId> values;
  for (const EigenTriple& t : *triples)
    for (const Matrix& v : t.vectors) {
      // Vector and value are appended together, so column k of P belongs to diagonal entry k of D.
      // M·P = P·D depends on this pairing.
      columns.push_back(v);
      values.push_back(t.value);
    }
  // P must come out square, n×n, before D is built and a determinant is taken.
  if (columns.size() != n) return std::unexpected(or_budget(eigen(EigenErrorKind::NotDiagonalizable)));
  auto p = matrix_from_columns(columns);
  if (!p) {
    clear_undecided_entry();
    return std::unexpected(eigen(EigenErrorKind::EigenvectorsFailed));
  }
  Matrix d = Matrix::filled(n, n, pool.integer_i32(0));
  for (size_t k = 0; k < n; ++k) d.entries[k * n + k] = values[k];
  // A rational matrix's eigenvectors were checked over their number fields,
  // where independence holds by construction; others are checked here.
  if (!rational_grid(m, pool)) {
    if (!verify_similarity(m, *p, d, pool)) return std::unexpected(or_budget(eigen(EigenErrorKind::NotDiagonalizable)));
    auto det = matrix_det(*p, pool);
    if (!det) return std::unexpected(EigenError{EigenErrorKind::EigenvectorsFailed, {}, det.error().budget});
    // Only a determinant proven non-zero lets the result through; an undecided one is recorded and
    // refused, not taken as non-zero.
    switch (entry_zero_test(pool, *det)) {
      case ZeroVerdict::NonZero: break;
      case ZeroVerdict::Zero: return std::unexpected(or_budget(eigen(EigenErrorKind::SingularEigenvectorMatrix)));
      case ZeroVerdict::Undecided:
        record_undecided_entry(pool, *det, false);
        return std::unexpected(or_budget(eigen(EigenErrorKind::EigenvectorsFailed)));
    }
  }
  return std::pair{std::move(*p), std::move(d)};
}

}  // namespace quorvane
