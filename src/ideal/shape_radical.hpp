#pragma once
// Shape-position components and the certified radical of the empty, zero,
// unit, monomial, principal and zero-dimensional ideals.
#include <expected>
#include <optional>
#include <vector>

#include "ideal/primary_component.hpp"

namespace quorvane::ideal {

// A component when the list is x_j − g_j(x_last) for every other slot j plus
// one eliminant in the last slot whose factorisation is one irreducible power.
std::expected<std::optional<PrimaryComponent>, GbFailure> shape_position_component(const std::vector<GbPoly>& polys,
                                                                                     size_t n, MonomialOrder order);
// The radical when the ideal lies in a certified class; absent otherwise.
std::expected<std::optional<GroebnerBasis>, GbFailure> certified_radical(const GroebnerBasis& ideal,
                                                                         MonomialOrder order);

}  // namespace quorvane::ideal
