#pragma once
// Ideal-level operations shared by primary decomposition and the radical:
// unit and equality tests, and intersection and saturation by elimination of
// an auxiliary variable in a new slot 0.
#include <expected>
#include <vector>

#include "ideal/gbpoly.hpp"

namespace quorvane::ideal {

bool is_unit_ideal(const std::vector<GbPoly>& polys);
// Mutual containment by normal forms.
std::expected<bool, GbFailure> ideals_equal(const GroebnerBasis& a, const GroebnerBasis& b);
// Every generator of `inner` reduces to zero modulo `outer`.
std::expected<bool, GbFailure> ideal_contained_in(const GroebnerBasis& inner, const GroebnerBasis& outer);

std::expected<GroebnerBasis, GbFailure> ideal_with_generator(const GroebnerBasis& ideal, const GbPoly& f,
                                                             MonomialOrder order);
// The eliminations are computed under lex (slot 0 greatest) whatever `order`
// is; the results are bases under `order`.
std::expected<GroebnerBasis, GbFailure> intersect_ideals(const std::vector<GbPoly>& f, const std::vector<GbPoly>& g,
                                                         MonomialOrder order);
std::expected<GroebnerBasis, GbFailure> saturate_by_variable(const GroebnerBasis& ideal, size_t slot,
                                                             MonomialOrder order);

// The ideal's intersection with the ring of the slots not listed: computed
// under lex with the listed slots moved first, returned as a basis under `order`
// (exponent vectors keep all their slots).
std::expected<GroebnerBasis, GbFailure> eliminate_slots(const std::vector<GbPoly>& generators,
                                                        const std::vector<size_t>& slots, MonomialOrder order);

// The elimination ideal of a computed basis: its generators free of the slots
// when it is a lex basis with those slots first, else eliminate_slots.
std::expected<GroebnerBasis, GbFailure> basis_eliminate(const GroebnerBasis& basis, const std::vector<size_t>& slots);

}  // namespace quorvane::ideal
