#pragma once
// Factorisation of generators over the integers (through FLINT): principal
// generators, univariate eliminants, and squarefree parts.
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "flint/poly.hpp"
#include "ideal/gbpoly.hpp"

namespace quorvane::ideal {

using FactorList = std::vector<std::pair<GbPoly, uint32_t>>;

inline constexpr std::string_view kNotUnivariate = "internal: expected a univariate polynomial in the requested variable";
inline constexpr std::string_view kNoIntegerModel =
    "univariate factorization failed: could not build an integer model of the eliminant";
inline constexpr std::string_view kUnivariateFactorFailed =
    "univariate factorization failed: FLINT could not factor a generator over ℤ";

// The primitive integer polynomial proportional to the dense coefficients
// (constant first); absent when all are zero.
std::optional<FmpzPoly> integer_model(const std::vector<mpq_class>& coefficients);
// Monic irreducible factors with multiplicities, in FLINT's multivariate order
// (a generator in one variable of degree 64 or more: the variable first, then
// by multiplicity, degree and coefficients); absent for zero, no slots, or a
// FLINT failure. The factoring of one variable stops for the budget between
// its stages; a single FLINT call (the multivariate factoriser, or
// Zassenhaus's algorithm on one variable) is charged its estimated work in
// steps first, and refused as an exhausted budget past the step limit.
std::expected<std::optional<FactorList>, GbFailure> factor_principal_generator(const GbPoly& f,
                                                                                MonomialOrder order);
// The monic factors of `p` in `slot`, in the staged factoriser's order, with
// the same budget polls and charge.
std::expected<FactorList, GbFailure> univariate_factors(const GbPoly& p, size_t slot, size_t n);
std::expected<GbPoly, GbFailure> squarefree_part(const GbPoly& u, size_t slot, size_t n, MonomialOrder order);

}  // namespace quorvane::ideal
