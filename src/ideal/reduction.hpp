#pragma once
// Normal forms, S-polynomials and interreduction over the rationals, and the
// queries of a computed basis that rest on them.
#include <expected>
#include <vector>

#include "ideal/gbpoly.hpp"

namespace quorvane::ideal {

// Full reduction of f by G under `order`. The reducer of each term is the first
// one whose leading monomial divides it, searching round the list from the
// reducer used last; zero members and members of another slot count are skipped.
std::expected<GbPoly, GbFailure> normal_form(const GbPoly& f, const std::vector<GbPoly>& g, MonomialOrder order);
std::expected<GbPoly, GbFailure> s_polynomial(const GbPoly& f, const GbPoly& g, MonomialOrder order);
// Every element replaced by the monic normal form of itself modulo all the
// others (zeros removed), in one pass, keeping the relative order.
std::expected<std::vector<GbPoly>, GbFailure> interreduce(std::vector<GbPoly> g, MonomialOrder order);

std::expected<GbPoly, GbFailure> basis_reduce(const GroebnerBasis& basis, const GbPoly& f);
std::expected<bool, GbFailure> basis_contains(const GroebnerBasis& basis, const GbPoly& f);
// The generators free of every listed slot, in basis order (no recomputation).
GroebnerBasis basis_select_free_of(const GroebnerBasis& basis, const std::vector<size_t>& slots);

}  // namespace quorvane::ideal
