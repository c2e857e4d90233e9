#pragma once
// Hermite reduction over Q: the rational part of ∫ a/d and the remaining
// integrand with a squarefree denominator, with the squarefree decomposition
// and the partial fractions it stands on.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/rational/antiderivative.hpp"

namespace quorvane {

struct SquarefreeFactor {
  QPoly factor;           // monic, squarefree
  uint64_t multiplicity;  // ≥ 1, strictly increasing along a decomposition
};

// Yun's algorithm on the monic q: the empty list for zero, [(1, 1)] for a
// nonzero constant; none only if the pass limit deg q + 2 is reached.
std::optional<std::vector<SquarefreeFactor>> squarefree_decomposition(const QPoly& q);

// factor^multiplicity of each factor, in order.
std::vector<QPoly> powers_of_factors(const std::vector<SquarefreeFactor>& factors);

// Numerators a_i with a / Π m_i = Σ a_i / m_i over pairwise coprime moduli;
// none with no moduli or when two moduli share a factor.
std::optional<std::vector<QPoly>> partial_fraction_numerators(const QPoly& a, const std::vector<QPoly>& moduli);

struct HermiteOutput {
  std::vector<RationalTerm> terms;  // the rational part
  QPoly numerator;                  // ∫ numerator/denominator is left
  QPoly denominator;                // the squarefree part of d, monic
};

// d monic and nonzero, deg a < deg d.
std::optional<HermiteOutput> hermite_reduce(const QPoly& a, const QPoly& d);

}  // namespace quorvane
