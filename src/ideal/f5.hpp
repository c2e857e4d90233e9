#pragma once
// The signature-based engine: S-pairs taken by increasing signature, each
// top-reduced only by multiples of smaller signature; the only pair criterion
// is that of coprime leading monomials. A final interreduction makes the
// result the reduced basis.
#include <expected>
#include <optional>
#include <vector>

#include "ideal/gbpoly.hpp"

namespace quorvane::ideal {

struct Signature {
  Exponents monomial;
  size_t index = 0;
};

// The reduction order: monomial under lex, then index.
bool signature_less(const Signature& a, const Signature& b);

std::expected<std::vector<GbPoly>, GbFailure> f5_basis(std::vector<GbPoly> polys, MonomialOrder order);
std::expected<GroebnerBasis, GbFailure> from_f5(std::vector<GbPoly> polys, MonomialOrder order);

}  // namespace quorvane::ideal
