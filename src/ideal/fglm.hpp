#pragma once
// Lex bases of zero-dimensional ideals by the FGLM change of order from a
// grevlex basis, with direct lex Buchberger as the fallback.
#include <flint/flint.h>

#include <expected>
#include <optional>
#include <vector>

#include "ideal/gbpoly.hpp"

namespace quorvane::ideal {

// Most standard monomials FGLM works with; a larger quotient is the budget error.
inline constexpr size_t kMaxStaircase = size_t(1) << 13;
// A staircase still growing at this total degree makes FGLM give up (lex Buchberger runs).
inline constexpr uint32_t kStaircaseDegreeLimit = 50;

// For every slot some non-zero element has a grevlex leading monomial that is a pure power of it.
bool is_zero_dimensional(const std::vector<GbPoly>& g, size_t n);
// Standard monomials grown from 1 outward, ascending under grevlex. Absent
// when the staircase reaches kStaircaseDegreeLimit; the budget error past kMaxStaircase.
std::expected<std::optional<std::vector<Exponents>>, GbFailure> standard_monomials(const std::vector<GbPoly>& g,
                                                                                    size_t n);
// The reduced lex basis of the ideal of a grevlex basis g, or absent when the
// conversion gives up. The walk decides independence modulo random 62-bit
// primes (after `pinned` ones, which tests use to force unlucky primes); the
// basis is solved for over Q and certified before it is returned.
std::expected<std::optional<std::vector<GbPoly>>, GbFailure> fglm(const std::vector<GbPoly>& g, size_t n,
                                                                   const std::vector<mp_limb_t>& pinned = {});
// A basis engine (Buchberger's or F5's) run in the given order.
using BasisEngine = std::expected<std::vector<GbPoly>, GbFailure> (*)(std::vector<GbPoly>, MonomialOrder);
// The lex basis through the engine's grevlex basis and FGLM where the ideal is
// zero-dimensional (lex runs climb far higher in degree: katsura-5 takes the
// signature engine seconds in lex, milliseconds this way); the engine in lex
// where it is not, or where FGLM gives up.
std::expected<GroebnerBasis, GbFailure> groebner_lex_via_fglm(std::vector<GbPoly> polys, BasisEngine engine);

}  // namespace quorvane::ideal
