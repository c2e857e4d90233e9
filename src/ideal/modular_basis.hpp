#pragma once
// Reduced bases computed modulo word-size primes: the images of the shared
// Buchberger loop are combined by Chinese remaindering, lifted to Q by
// rational reconstruction, and returned only after an exact check over Q.
#include <flint/flint.h>

#include <expected>
#include <optional>
#include <vector>

#include "ideal/buchberger.hpp"
#include "ideal/modpoly.hpp"

namespace quorvane::ideal {

// One image: the reduced basis modulo the domain's prime of the ideal of the
// inputs, in the insertion order of the engine's exact run.
using ImageEngine = std::expected<std::vector<ModPoly>, GbFailure> (*)(std::vector<ModPoly> inputs,
                                                                       const ModDomain& d, EngineStats& stats);

// A prime in [2^62, 2^63): a random start, then the next prime.
mp_limb_t random_prime();

// Whether every polynomial has all its terms of one degree.
bool all_homogeneous(const std::vector<ZPoly>& polys, const Ring& r);

// The reduced basis of the ideal of the non-zero primitive `inputs`, in the
// insertion order of the engine's exact run. The primes are drawn at random among
// 62-bit primes (after `pinned` ones, which tests use to force unlucky
// primes), so that no input can be built to be unlucky for all of them.
// Primes whose images disagree on the leading monomials are outvoted; a
// candidate is checked only when at least two primes agree on it, and
// returned only when every input reduces to zero by it and every S-pair that
// survives the pair criteria does too. That proves the candidate's ideal
// holds the inputs' one, and equality for homogeneous inputs only (the
// Hilbert functions of the two and of the image agree). Other inputs are
// homogenised by a new smallest variable; that basis, set to 1 and
// interreduced, is the reduced basis of the inputs' ideal, listed in the order
// in which an image run on the inputs themselves finds its leading monomials
// (the exact run's order for a lucky prime). Absent when no candidate passes
// within the prime cap, or no image run lists the same leading monomials:
// the caller then computes over Q. `stats` receives the first image's counters.
std::expected<std::optional<std::vector<ZPoly>>, GbFailure> modular_basis(const std::vector<ZPoly>& inputs,
                                                                          const Ring& r, ImageEngine engine,
                                                                          EngineStats& stats,
                                                                          const std::vector<mp_limb_t>& pinned = {});

}  // namespace quorvane::ideal
