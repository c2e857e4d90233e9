#pragma once
// Least squares min |A·x - b| for a dense m x n double matrix (m >= n) by
// Householder QR with column pivoting, which also tells the numerical rank.
#include <cstddef>
#include <vector>

namespace quorvane {

struct LeastSquares {
  std::vector<double> x;  // n entries; those beyond the rank are 0
  size_t rank = 0;
};

// a is row-major m x n. A column whose remaining norm falls below
// rel_tol times the largest column norm ends the rank.
LeastSquares pivoted_least_squares(std::vector<double> a, std::vector<double> b, size_t m, size_t n,
                                   double rel_tol);

}  // namespace quorvane
