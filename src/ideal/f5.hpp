#pragma once
// The signature-based engine. Every polynomial carries a signature: a
// monomial times the index of an input generator, compared position first
// (index), then monomial under the basis order. S-pairs are taken by
// increasing signature and reduced only by multiples of smaller signature;
// signatures divisible by a known syzygy (principal syzygies of earlier
// indices and signatures that reduced to zero) are skipped, as are repeated
// and singular signatures and pairs rewritten by an element whose multiple at
// the same signature has a smaller leading monomial. Graded bases of homogeneous inputs come from F5
// images modulo primes, lifted and checked over Q (every input and every
// S-pair of the candidate reduces to zero); other bases, and lifts that do not
// settle, from the loop over Q, whose reduced list passes the same check (or,
// should the criteria have left it short, is closed by the Buchberger loop).
// Either way the result is the reduced basis whatever the criteria drop.
#include <expected>
#include <vector>

#include "ideal/gbpoly.hpp"

namespace quorvane::ideal {

std::expected<std::vector<GbPoly>, GbFailure> f5_basis(std::vector<GbPoly> polys, MonomialOrder order);
std::expected<GroebnerBasis, GbFailure> from_f5(std::vector<GbPoly> polys, MonomialOrder order);

}  // namespace quorvane::ideal
