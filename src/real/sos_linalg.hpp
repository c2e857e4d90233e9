#pragma once
// Exact rational linear algebra for the semidefinite certificate route: the
// full solution set of A·x = b, and the exact test of positive
// semidefiniteness that turns a Gram matrix into weighted squares.
#include <gmpxx.h>

#include <optional>
#include <utility>
#include <vector>

namespace quorvane::real {

using QVector = std::vector<mpq_class>;
using QMatrix = std::vector<QVector>;

struct AffineSolution {
  QVector particular;
  std::vector<QVector> nullspace;
};

// Every solution is `particular` plus a combination of `nullspace`; nothing
// when the system is inconsistent. The length of x is that of the first row.
// Reduced row echelon form of `a` over its first `cols` columns (Gauss–Jordan,
// first non-zero entry as pivot); returns the pivot column of each of the
// leading rows, which are the non-zero rows among those columns.
std::vector<size_t> gauss_jordan(QMatrix& a, size_t cols);
std::optional<AffineSolution> solve_affine(const QMatrix& rows, const QVector& rhs);

// A = Σ d·l·lᵀ with every d > 0 (pivoting on the largest remaining diagonal
// entry), or nothing when the symmetric matrix A is not positive semidefinite.
using LdlTerms = std::vector<std::pair<mpq_class, QVector>>;
std::optional<LdlTerms> ldl_psd(QMatrix a);

std::vector<QVector> unit_vectors(size_t n, size_t first, size_t last);

}  // namespace quorvane::real
