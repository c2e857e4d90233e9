#pragma once
// The shape of the antiderivative sought, F = U/D + Σ cⱼ·log(qⱼ) with D the
// integrand's ring denominator: the monomials U may use (a box of degree
// bounds) and the polynomials whose logarithms may appear. Each monomial and
// each candidate is one unknown; the image of each under d/dx is one column
// of the linear system.
#include <optional>
#include <vector>

#include "integrate/risch_norman/ring.hpp"

namespace quorvane {

// Caps on the box (Π (bound + 1)) and on the unknowns (monomials + candidates).
inline constexpr size_t kMaxAnsatzBox = 240;
inline constexpr size_t kMaxAnsatzSize = 240;

struct AnsatzBox {
  std::vector<ExpVec> monomials;  // trimmed exponent vectors, ascending, distinct
  std::vector<MultiPoly> candidates;
};

NormanOr<AnsatzBox> ansatz_box(const NormanRing& ring, const MultiPoly& N, const MultiPoly& D);
// Appends q unless it is constant or equal to an entry or its negation.
void push_log_candidate(std::vector<MultiPoly>& list, MultiPoly q);

struct AnsatzColumn {
  MultiPoly numerator;
  // The exponent vector of a monomial column; unset for a logarithmic one.
  std::optional<ExpVec> monomial;
  // A logarithmic column's candidate q and own denominator R·q.
  std::optional<MultiPoly> candidate;
  std::optional<MultiPoly> denominator;
};

struct ColumnImages {
  std::vector<AnsatzColumn> columns;  // monomials in box order, then candidates
  MultiPoly monomial_denominator;     // M = R·D²
};

// A monomial m gives M·(m/D)′ over M; a candidate q gives R·q′ over R·q.
ColumnImages ansatz_columns(const MultiPoly& D, const NormanRing& ring, const AnsatzBox& box);
// R·P′ = Σᵢ ∂P/∂vᵢ · N_vᵢ, a polynomial.
MultiPoly scaled_poly_derivative(const NormanRing& ring, const MultiPoly& P);

}  // namespace quorvane
