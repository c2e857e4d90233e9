#pragma once
// Exact building blocks of the algebraic RDE: the coupled system over Q(x)
// that Y' + f·Y = g becomes in the basis 1, y, …, y^(n−1), the ansatz basis
// elements (x^k/E)·y^i, numerators over a common denominator, shifts by
// powers of x, determinants of polynomial matrices at sample points and the
// norm bound on the eigenvalues of a rational matrix.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/field/q_matrix.hpp"
#include "integrate/risch/fields/alg_field.hpp"

namespace quorvane {

// Degree of q in y (the index of its last coefficient with a nonzero
// numerator); 0 for an empty q.
size_t alg_field_degree(const AlgField& field);

// a(x) when q = y^n − a(x) with n ≥ 2 and a a polynomial; none otherwise.
std::optional<QPoly> alg_field_radicand(const AlgField& field);

// Coefficient j of an element, zero beyond its vector.
RatFn alg_coeff(const AlgElem& a, size_t j);

// a_k' + Σ_i A[k][i]·a_i = b_k (k < n): A[k][i] the coefficient of y^k in
// (y^i)' + f·y^i, b_k the coefficient of y^k in g.
struct AlgRdeSystem {
  std::vector<std::vector<RatFn>> a;
  std::vector<RatFn> b;
};
AlgRdeSystem alg_rde_system(const AlgField& field, const AlgElem& f, const AlgElem& g, size_t n);

QPoly qpoly_monomial(uint64_t n);
// r·x^c for a signed c.
RatFn ratfn_times_x_power(const RatFn& r, int64_t c);

// The element (x^k/E)·y^i; i below the field's degree.
AlgElem ansatz_basis_element(const AlgField& field, size_t i, uint64_t k, const QPoly& e);

// num_i·(L / den_i) for each fraction num_i/den_i, every den_i dividing L.
std::vector<QPoly> numerators_over_common_denominator(const std::vector<RatFn>& fractions, const QPoly& l);

// det of the n×n matrix P(x_j) for each sample point x_j, in order.
std::vector<mpq_class> det_values_at_points(const std::vector<std::vector<QPoly>>& p,
                                            const std::vector<mpq_class>& points);

// min(largest row sum, largest column sum) of the absolute entries: a bound
// on the absolute value of every complex eigenvalue. Zero for an empty matrix.
mpq_class eigenvalue_norm_bound(const QMatrix& m);

}  // namespace quorvane
