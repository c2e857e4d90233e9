#pragma once
// Certified primary decomposition and radical. Either the whole certified
// answer or a coded refusal; never a partial or unproven one.
#include <expected>
#include <vector>

#include "ideal/primary_component.hpp"

namespace quorvane::ideal {

inline constexpr size_t kMaxSplitDepth = 48;

std::expected<std::vector<PrimaryComponent>, GbFailure> primary_decomposition(std::vector<GbPoly> generators,
                                                                              MonomialOrder order);
std::expected<GroebnerBasis, GbFailure> radical(std::vector<GbPoly> generators, MonomialOrder order);

}  // namespace quorvane::ideal
