#pragma once
// The floating-point semidefinite search of the certificate route: a PSD
// member of an affine family X(y) = X₀ + Σ y_k·B_k of symmetric matrices,
// sought by alternating projections under decreasing eigenvalue floors from
// nine fixed starts, the best two polished by Douglas–Rachford splitting.
// Nothing here is trusted: the exact rounding stage checks every proposal.
// Deterministic (fixed counts, absolute thresholds, a fixed seed).
#include <optional>
#include <utility>
#include <vector>

namespace quorvane::real {

// A dense square matrix of doubles, row-major.
struct FMatrix {
  size_t n = 0;
  std::vector<double> a;
  FMatrix() = default;
  explicit FMatrix(size_t size) : n(size), a(size * size, 0.0) {}
  double& operator()(size_t i, size_t j) { return a[i * n + j]; }
  double operator()(size_t i, size_t j) const { return a[i * n + j]; }
};

double frobenius_dot(const FMatrix& x, const FMatrix& y);

struct SymEigen {
  std::vector<double> values;                // unsorted
  std::vector<std::vector<double>> vectors;  // unit vector i belongs to value i
};

// Householder tridiagonalisation and implicit QL (several times faster than
// Jacobi rotations on the projections' dense matrices). A matrix with a
// non-finite entry, or one whose iterations do not converge, gets NaN values
// and the unit vectors; every caller absorbs NaN values.
SymEigen symmetric_eigen(const FMatrix& a);
// Eigenvalues below `floor` raised to it (floor 0: the nearest PSD matrix).
FMatrix project_psd(const FMatrix& x, double floor);
double min_eigenvalue(const FMatrix& x);
// Eigenvectors of the min(k, n) eigenvalues of smallest absolute value, in
// ascending order of it.
std::vector<std::vector<double>> smallest_eigenvectors(const FMatrix& x, size_t k);

class SdpProblem {
 public:
  SdpProblem(FMatrix offset, std::vector<FMatrix> directions);
  size_t size() const { return offset_.n; }
  size_t dims() const { return directions_.size(); }
  FMatrix point(const std::vector<double>& y) const;
  // Coordinates of the member nearest to m (Frobenius norm); absent when the
  // Gram matrix of the directions is numerically singular.
  std::optional<std::vector<double>> project_affine(const FMatrix& m) const;

 private:
  FMatrix offset_;
  std::vector<FMatrix> directions_;
  std::vector<std::vector<double>> chol_;  // Cholesky factor of the Gram matrix, computed once
  bool singular_ = false;
};

std::optional<std::vector<double>> alternating_projections(const SdpProblem& problem, std::vector<double> start,
                                                           size_t iterations, double floor);
std::optional<std::vector<double>> douglas_rachford(const SdpProblem& problem, const std::vector<double>& start,
                                                    size_t iterations, double floor, double relaxation);
std::vector<double> continuation_solve(const SdpProblem& problem, std::vector<double> start);

// Modified Gram–Schmidt under the Frobenius product: orthonormal Q and the
// upper triangular R with B_k = Σ_{j≤k} R_jk·Q_j.
std::pair<std::vector<FMatrix>, std::vector<std::vector<double>>> orthonormalize_directions(
    std::vector<FMatrix> directions);
// s with Σ y_k·Q_k = Σ s_k·B_k, by back substitution of R·s = y.
std::optional<std::vector<double>> direction_coordinates(const std::vector<std::vector<double>>& r,
                                                         const std::vector<double>& y);

struct GramCandidate {
  double min_eig;
  std::vector<double> coords;
};
// Nine candidates, largest smallest eigenvalue first.
std::vector<GramCandidate> rank_candidates(const SdpProblem& problem);

}  // namespace quorvane::real
