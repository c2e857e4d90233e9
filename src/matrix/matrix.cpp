/*
 * Builds, combines and prints grids of expression ids kept row by row in one vector. The matrix
 * arithmetic creates nodes in the caller's pool without calling the simplifier; that is a separate
 * pass through simp. Operations on two matrices compare shapes first and return DimensionMismatch,
 * while a bad index is fatal. The free functions assemble vectors and block matrices and turn GMP
 * rationals into nodes. An id has meaning relative to its pool, so the operands and the pool
 * passed in must belong together.
 */
#include "matrix/matrix.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "kernel/display.hpp"
#include "base/internal_error.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

std::string shape_text(const Matrix& m) { return fmt::format("{}×{}", m.rows, m.cols); }

ExprId int_node(ExprPool& pool, int32_t v) { return pool.integer_i32(v); }

}  // namespace

ExprId Matrix::at(size_t r, size_t c) const {
  const size_t i = r * cols + c;
  // The column needs its own check because a too large c can still land inside the vector: in a 2
  // × 3 matrix (0, 3) gives i = 3, which is entry (1, 0). A too large r is caught by the size
  // test.
  if (c >= cols || i >= entries.size()) fatal(fmt::format("matrix index ({}, {}) outside {}×{}", r, c, rows, cols));
  return entries[i];
}

std::vector<ExprId> Matrix::row(size_t r) const {
  if (r >= rows) fatal("matrix row outside the matrix");
  // For an m × 0 matrix both iterators coincide and the row is empty.
  return {entries.begin() + ptrdiff_t(r * cols), entries.begin() + ptrdiff_t((r + 1) * cols)};
}

std::expected<Matrix, MatrixError> Matrix::from_rows(std::vector<std::vector<ExprId>> rows) {
  Matrix m;
  if (rows.empty()) return m;
  // The first row fixes the width, and the others are measured against it before an entry is
  // copied.
  m.cols = rows.front().size();
  for (const auto& r : rows)
    if (r.size() != m.cols)
      return std::unexpected(MatrixError::of(MatrixErrorKind::DimensionMismatch,
                                             fmt::format("expected {} columns, got {}", m.cols, r.size())));
  m.rows = rows.size();
  m.entries.reserve(m.rows * m.cols);
  for (auto& r : rows) m.entries.insert(m.entries.end(), r.begin(), r.end());
  return m;
}

Matrix Matrix::filled(size_t rows, size_t cols, ExprId value) {
  Matrix m;
  m.rows = rows;
  m.cols = cols;
  m.entries.assign(rows * cols, value);
  return m;
}

Matrix Matrix::identity(size_t n, ExprPool& pool) {
  Matrix m = filled(n, n, int_node(pool, 0));
  const ExprId one = int_node(pool, 1);
  for (size_t k = 0; k < n; ++k) m.entries[k * n + k] = one;
  return m;
}

Matrix Matrix::transpose(const Matrix& m) {
  Matrix t;
  t.rows = m.cols;
  t.cols = m.rows;
  t.entries.reserve(m.entries.size());
  // The source is walked column by column, which is the row-major order of the result: entries 0 1
  // 2 / 3 4 5 come out as 0 3 / 1 4 / 2 5.
  for (size_t c = 0; c < m.cols; ++c)
    for (size_t r = 0; r < m.rows; ++r) t.entries.push_back(m.entries[r * m.cols + c]);
  return t;
}

std::expected<Matrix, MatrixError> Matrix::add(const Matrix& a, const Matrix& b, ExprPool& pool) {
  if (a.rows != b.rows || a.cols != b.cols)
    return std::unexpected(
        MatrixError::of(MatrixErrorKind::DimensionMismatch, shape_text(a) + " vs " + shape_text(b)));
  // The copy supplies the shape; its entries are then overwritten one by one.
  Matrix r = a;
  for (size_t i = 0; i < r.entries.size(); ++i) r.entries[i] = pool.add({a.entries[i], b.entries[i]});
  return r;
}

std::expected<Matrix, MatrixError> Matrix::sub(const Matrix& a, const Matrix& b, ExprPool& pool) {
  if (a.rows != b.rows || a.cols != b.cols)
    return std::unexpected(
        MatrixError::of(MatrixErrorKind::DimensionMismatch, shape_text(a) + " vs " + shape_text(b)));
  // A difference is expressed as a + (−1)·b, with the −1 node built once and shared by the
  // entries.
  const ExprId m1 = int_node(pool, -1);
  Matrix r = a;
  for (size_t i = 0; i < r.entries.size(); ++i) r.entries[i] = pool.add({a.entries[i], pool.mul({m1, b.entries[i]})});
  return r;
}

std::expected<Matrix, MatrixError> Matrix::multiply(const Matrix& a, const Matrix& b, ExprPool& pool) {
  if (a.cols != b.rows)
    return std::unexpected(MatrixError::of(MatrixErrorKind::DimensionMismatch,
                                           "cannot multiply " + shape_text(a) + " by " + shape_text(b)));
  Matrix r = filled(a.rows, b.cols, int_node(pool, 0));
  std::vector<ExprId> terms;
  for (size_t i = 0; i < a.rows; ++i)
    for (size_t j = 0; j < b.cols; ++j) {
      // With an inner dimension of 0 the sum is empty, so the entry keeps the 0 it was filled
      // with.
      if (a.cols == 0) continue;
      terms.clear();
      for (size_t t = 0; t < a.cols; ++t) terms.push_back(pool.mul({a.entries[i * a.cols + t], b.entries[t * b.cols + j]}));
      // A single product is stored as it is, so that no sum of one operand is built.
      r.entries[i * b.cols + j] = terms.size() == 1 ? terms[0] : pool.add(terms);
    }
  return r;
}

Matrix Matrix::scalar_mul(const Matrix& m, ExprId scalar, ExprPool& pool) {
  Matrix r = m;
  for (ExprId& e : r.entries) e = pool.mul({scalar, e});
  return r;
}

std::expected<Matrix, MatrixError> Matrix::hadamard(const Matrix& a, const Matrix& b, ExprPool& pool) {
  if (a.rows != b.rows || a.cols != b.cols)
    return std::unexpected(MatrixError::of(
        MatrixErrorKind::DimensionMismatch,
        "cannot take Hadamard product of " + shape_text(a) + " and " + shape_text(b) + ": shapes must match"));
  Matrix r = a;
  for (size_t i = 0; i < r.entries.size(); ++i) r.entries[i] = pool.mul({a.entries[i], b.entries[i]});
  return r;
}

Matrix Matrix::simplify(const Matrix& m, ExprPool& pool) {
  Matrix r = m;
  for (ExprId& e : r.entries) e = simp(e, pool);
  return r;
}

// Writes nested brackets, such as [[a, b], [c, d]]; a matrix without rows gives [].
std::string Matrix::repr(const Matrix& m, const ExprPool& pool) {
  std::string out = "[";
  for (size_t r = 0; r < m.rows; ++r) {
    if (r) out += ", ";
    out += "[";
    for (size_t c = 0; c < m.cols; ++c) {
      if (c) out += ", ";
      out += plain_text(pool, m.entries[r * m.cols + c]);
    }
    out += "]";
  }
  return out + "]";
}

// The range is half open, so a ≥ b gives an empty vector. Reading through at makes a position
// outside the matrix fatal.
std::vector<ExprId> Matrix::column_slice(const Matrix& m, size_t c, size_t a, size_t b) {
  std::vector<ExprId> out;
  for (size_t r = a; r < b; ++r) out.push_back(m.at(r, c));
  return out;
}

// An empty list gives a 0 × 1 matrix, not 0 × 0, so the result still counts as a column.
Matrix column_matrix_from_ids(const std::vector<ExprId>& ids) {
  Matrix m;
  m.rows = ids.size();
  m.cols = 1;
  m.entries = ids;
  return m;
}

Matrix row_matrix_from_ids(const std::vector<ExprId>& ids) {
  Matrix m;
  m.rows = 1;
  m.cols = ids.size();
  m.entries = ids;
  return m;
}

Matrix column_matrix_from_rationals(const std::vector<mpq_class>& values, ExprPool& pool) {
  std::vector<ExprId> ids;
  ids.reserve(values.size());
  // Whole numbers stay Rational nodes here, so entries of one vector share a node kind.
  for (const mpq_class& q : values) ids.push_back(rational_node_always(q, pool));
  return column_matrix_from_ids(ids);
}

Matrix shifted_matrix(const Matrix& m, ExprId lambda, ExprPool& pool) {
  Matrix r = m;
  const ExprId neg = pool.mul({int_node(pool, -1), lambda});
  // The double bound keeps the walk on the diagonal of a matrix that is not square. For entry 5
  // and λ = 3 the new entry is the sum of 5 and the product (−1)·3, not 2.
  for (size_t i = 0; i < m.rows && i < m.cols; ++i) r.entries[i * m.cols + i] = pool.add({m.at(i, i), neg});
  return r;
}

std::optional<Matrix> matrix_from_columns(const std::vector<Matrix>& columns) {
  if (columns.empty()) return std::nullopt;
  const size_t n = columns.front().rows;
  for (const Matrix& c : columns)
    if (c.cols != 1 || c.rows != n) return std::nullopt;
  Matrix m;
  m.rows = n;
  m.cols = columns.size();
  // The vector gets its full size first because the entries arrive column by column, out of
  // storage order.
  m.entries.resize(n * m.cols);
  for (size_t j = 0; j < m.cols; ++j)
    for (size_t i = 0; i < n; ++i) m.entries[i * m.cols + j] = columns[j].entries[i];
  return m;
}

Matrix block_diagonal(const std::vector<Matrix>& blocks, ExprPool& pool) {
  size_t n = 0;
  for (const Matrix& b : blocks) n += b.rows;
  Matrix m = Matrix::filled(n, n, int_node(pool, 0));
  size_t g = 0;
  for (const Matrix& b : blocks) {
    // A block reaching past column n would spill into the next row of the flat vector.
    if (g + b.cols > n) fatal("block_diagonal: a block does not fit");
    for (size_t r = 0; r < b.rows; ++r)
      for (size_t c = 0; c < b.cols; ++c) m.entries[(g + r) * n + g + c] = b.at(r, c);
    g += b.rows;
  }
  return m;
}

ExprId rational_node_always(const mpq_class& q, ExprPool& pool) {
  return pool.intern(node::Rational{BigRat(q)});
}

ExprId rational_node(const mpq_class& q, ExprPool& pool) {
  if (q.get_den() == 1) return pool.integer(BigInt(q.get_num()));
  return pool.from_rational(q);
}

// Works on a·b instead of a/b, which leaves one integer under the root and b as divisor. For 8/3,
// n = 24 loses the factor 4, leaving square = 2 and n = 6, so the result is (2/3)·√6.
ExprId sqrt_of_rational(const mpq_class& q, ExprPool& pool) {
  mpz_class n = q.get_num() * q.get_den();
  const int sign = sgn(n);
  n = abs(n);
  mpz_class square = 1;
  // The bound f·f ≤ n also keeps n = 0 out of the loop, where the division would go on forever.
  // Composite f find nothing, since their prime squares are already gone.
  for (unsigned long f = 2; f < 4096 && f * f <= n; ++f)
    while (mpz_divisible_ui_p(n.get_mpz_t(), f * f)) {
      n /= f * f;
      square *= f;
    }
  // Catches a remainder that is a square as a whole, however large its root, and zero, which makes
  // the coefficient 0. A remainder such as 2·p² with a prime p above 4096 stays under the root.
  if (mpz_perfect_square_p(n.get_mpz_t())) {
    mpz_class r;
    mpz_sqrt(r.get_mpz_t(), n.get_mpz_t());
    square *= r;
    n = 1;
  }
  const ExprId coefficient = rational_node(mpq_class(square, q.get_den()), pool);
  // A negative q needs the root even when n is 1: −4 gives the coefficient 2 and sqrt(−1).
  if (n == 1 && sign >= 0) return coefficient;
  const ExprId root = pool.func("sqrt", {pool.integer(BigInt(mpz_class(sign < 0 ? -n : n)))});
  return simp(pool.mul({coefficient, root}), pool);
}

ExprId simp(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }
ExprId simp_expanded(ExprId e, ExprPool& pool) { return simplify_expanded(e, pool).value; }

}  // namespace quorvane
