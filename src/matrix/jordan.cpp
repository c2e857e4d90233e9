// Jordan form M·P = P·J. A rational matrix is handled per irreducible factor
// of its characteristic polynomial over the factor's number field (exact
// chains, written out at each root); other matrices over expressions, with
// the result confirmed by M·P = P·J and a proven non-zero det P.
#include "matrix/finite_entries.hpp"
#include "matrix/eigen_internal.hpp"
#include "matrix/lambda_poly.hpp"
#include "matrix/jordan_chains.hpp"
#include "matrix/number_field.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

using normal_form::NumberField;
using normal_form::RatUniPoly;
using L = LinearAlgebraErrorKind;

// Lets jordan_chains run over a number field. It holds the field by reference, so the field must
// outlive it. A failure inside the field travels in the budget slot of EliminationStop with the
// undecided slot empty, so from_stop reports it as a budget stop.
struct FieldOps {
  using Vec = NumberField::Vec;
  using Mat = NumberField::Mat;
  const NumberField& k;
  Mat product(const Mat& a, const Mat& b) { return k.matmul(a, b); }
  Vec apply(const Mat& a, const Vec& v) { return k.apply(a, v); }
  Vec sum(const Vec& a, const Vec& b) {
    Vec r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = k.add(a[i], b[i]);
    return r;
  }
  std::expected<std::vector<Vec>, EliminationStop> kernel(const Mat& a) {
    auto r = k.kernel(a, a.size());
    if (!r) return std::unexpected(EliminationStop{std::nullopt, r.error()});
    return std::move(*r);
  }
  std::expected<size_t, EliminationStop> rank(const std::vector<Vec>& v) {
    auto r = k.rank_of(v);
    if (!r) return std::unexpected(EliminationStop{std::nullopt, r.error()});
    return *r;
  }
};

// Lets jordan_chains run over expressions. A vector is a one-column Matrix, so applying a matrix
// is the same as multiplying by it, and products and sums are simplified before the next step
// builds on them.
struct ExprOps {
  using Vec = Matrix;
  using Mat = Matrix;
  ExprPool& pool;
  Mat product(const Mat& a, const Mat& b) { return Matrix::simplify(*Matrix::multiply(a, b, pool), pool); }
  Vec apply(const Mat& a, const Vec& v) { return product(a, v); }
  Vec sum(const Vec& a, const Vec& b) { return Matrix::simplify(*Matrix::add(a, b, pool), pool); }
  // The false turns off the 2 × 2 determinant shortcut: M − λI is singular at an eigenvalue, and
  // so are its powers, so there is no trivial kernel to prove.
  std::expected<std::vector<Vec>, EliminationStop> kernel(const Mat& a) { return nullspace_basis(a, pool, false); }
  // The rank is the number of pivots that Gauss-Jordan finds in the simplified columns.
  std::expected<size_t, EliminationStop> rank(const std::vector<Vec>& v) {
    auto cols = matrix_from_columns(v);
    // Rank 0 never equals the size of the non-empty set jordan_chains passes in, so that candidate
    // is skipped instead of ending the search.
    if (!cols) return size_t(0);
    WorkMeter meter;
    auto simplified = simplified_grid(*cols, pool, meter);
    if (!simplified) return std::unexpected(simplified.error());
    ExprGrid& g = *simplified;
    auto pivots = gauss_jordan_exprs(g, cols->cols, pool, meter);
    if (!pivots) return std::unexpected(pivots.error());
    return pivots->size();
  }
};

// The budget is looked at first, then the undecided entry, which is recorded so the refusal can
// name it. A stop with neither is what jordan_chains returns when no candidate extends the vectors
// already chosen.
LinearAlgebraError from_stop(const EliminationStop& s, ExprPool& pool) {
  if (s.budget) return LinearAlgebraError::stopped(*s.budget);
  if (s.undecided) {
    record_undecided_entry(pool, *s.undecided, false);
    return LinearAlgebraError::of(L::UnsupportedField);
  }
  return or_budget(LinearAlgebraError::of(L::NullspaceFailed));
}

// The ones sit above the diagonal because a chain is stored as N^(s−1)·v, …, N·v, v. For s = 2 the
// columns are N·v and v, and M·v = λ·v + N·v puts the 1 in row 0, column 1.
Matrix jordan_block(ExprId lambda, size_t s, ExprPool& pool) {
  Matrix b = Matrix::filled(s, s, pool.integer_i32(0));
  for (size_t i = 0; i < s; ++i) {
    b.entries[i * s + i] = lambda;
    if (i + 1 < s) b.entries[i * s + i + 1] = pool.integer_i32(1);
  }
  return b;
}

// One eigenvalue's blocks and chain columns.
struct EigenBlocks {
  ExprId value;
  std::vector<Matrix> blocks;
  std::vector<Matrix> columns;
};

// Joins the parts into P and J. Blocks and columns are gathered in the same sorted order, so each
// column of P stays lined up with its column of J.
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> assemble(std::vector<EigenBlocks> parts, size_t n,
                                                                      ExprPool& pool) {
  std::stable_sort(parts.begin(), parts.end(),
                   [&](const EigenBlocks& a, const EigenBlocks& b) { return text_before(a.value, b.value, pool); });
  std::vector<Matrix> blocks, columns;
  for (auto& p : parts) {
    blocks.insert(blocks.end(), p.blocks.begin(), p.blocks.end());
    columns.insert(columns.end(), p.columns.begin(), p.columns.end());
  }
  // P must be square, so chains that supply more or fewer than n vectors in total are refused
  // here.
  if (columns.size() != n) return std::unexpected(or_budget(LinearAlgebraError::of(L::NullspaceFailed)));
  auto p = matrix_from_columns(columns);
  if (!p) return std::unexpected(LinearAlgebraError::of(L::NullspaceFailed));
  return std::pair{std::move(*p), block_diagonal(blocks, pool)};
}

// Chains are computed once per factor and reused for its roots. For the factor λ² − 2 a single run
// with a symbolic α gives the chains, which are then written out at √2 and at −√2.
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> rational_jordan(const RationalGrid& g, ExprPool& pool) {
  const size_t n = g.size();
  auto factors = rational_eigen_factors(rational_charpoly(FmpqMat(g, n)), pool);
  if (!factors) return std::unexpected(linear_algebra_from_eigen(factors.error()));
  std::vector<EigenBlocks> parts;
  for (const EigenFactor& f : *factors) {
    NumberField k(f.factor);
    NumberField::Mat nm(n, NumberField::Vec(n)), id(n, NumberField::Vec(n));
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) nm[i][j] = RatUniPoly::constant(g[i][j]);
      // The generator stands for a root of the factor, so nm becomes M − αI with α left symbolic.
      nm[i][i] = k.sub(nm[i][i], k.generator());
      id[i][i] = RatUniPoly::constant(1);
    }
    FieldOps ops{k};
    auto chains = jordan_chains(ops, nm, id, f.multiplicity);
    if (!chains) return std::unexpected(from_stop(chains.error(), pool));
    for (ExprId alpha : f.roots) {
      EigenBlocks e{alpha, {}, {}};
      for (const auto& c : *chains) {
        e.blocks.push_back(jordan_block(alpha, c.size, pool));
        for (const auto& v : c.vectors) {
          std::vector<ExprId> ids;
          // Each coordinate is a field element in α; evaluating it at this root gives the actual
          // entry of P.
          for (const auto& x : v) ids.push_back(k.at_root(x, alpha, pool));
          e.columns.push_back(column_matrix_from_ids(ids));
        }
      }
      parts.push_back(std::move(e));
    }
  }
  return assemble(std::move(parts), n, pool);
}

// Unlike the rational route, this one works with simplified expressions, so the assembled pair is
// returned only after both checks at the end pass.
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> symbolic_jordan(const Matrix& m, ExprPool& pool) {
  auto values = eigenvals(m, pool);
  if (!values) return std::unexpected(linear_algebra_from_eigen(values.error()));
  std::vector<EigenBlocks> parts;
  ExprOps ops{pool};
  for (const EigenPair& e : *values) {
    auto chains = jordan_chains(ops, shifted_matrix(m, e.value, pool), Matrix::identity(m.rows, pool), e.multiplicity);
    if (!chains) return std::unexpected(from_stop(chains.error(), pool));
    EigenBlocks part{e.value, {}, {}};
    for (const auto& c : *chains) {
      part.blocks.push_back(jordan_block(e.value, c.size, pool));
      part.columns.insert(part.columns.end(), c.vectors.begin(), c.vectors.end());
    }
    parts.push_back(std::move(part));
  }
  auto pj = assemble(std::move(parts), m.rows, pool);
  if (!pj) return pj;
  if (!verify_similarity(m, pj->first, pj->second, pool))
    return std::unexpected(or_budget(LinearAlgebraError::of(L::SingularTransform)));
  // M·P = P·J alone is not enough, since it also holds for singular P, such as the zero matrix.
  // The determinant shows that P can be inverted.
  auto det = matrix_det(pj->first, pool);
  if (!det) return std::unexpected(LinearAlgebraError{L::NullspaceFailed, {}, det.error().budget});
  // An undecided determinant is refused just like a zero one; only a proven non-zero value lets
  // the pair through.
  if (entry_zero_test(pool, *det) != ZeroVerdict::NonZero)
    return std::unexpected(or_budget(LinearAlgebraError::of(L::SingularTransform)));
  return pj;
}

}  // namespace

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> jordan_form(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(LinearAlgebraError::of(L::NotSquare));
  if (records_non_finite_entry(m, pool)) return std::unexpected(LinearAlgebraError::of(L::UnsupportedField));
  if (m.rows == 0) return std::unexpected(LinearAlgebraError::of(L::NullspaceFailed));
  // Once the entries form a rational grid, the result of that route is final: its errors are
  // returned, not retried symbolically.
  if (auto grid = rational_grid(m, pool)) return rational_jordan(*grid, pool);
  return symbolic_jordan(m, pool);
}

}  // namespace quorvane
