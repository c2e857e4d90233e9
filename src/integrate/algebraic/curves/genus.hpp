#pragma once
// The genus of a superelliptic curve y^n = P(x), which selects how a residue
// divisor on it is decided: every degree-zero divisor is principal in genus 0,
// genus 1 is settled on a Weierstrass model, genus 2 and more by reduction.
#include <cstdint>
#include <optional>
#include <string>

#include "poly/qpoly.hpp"

namespace quorvane {

// ((n − 1)(d − 1) + 1 − gcd(n, d))/2 for P squarefree of degree d ≥ 1 and
// n ≥ 2; absent otherwise (the formula does not describe the normalised curve).
std::optional<uint64_t> superelliptic_genus(int64_t n, const QPoly& p);

// One sentence on the genus of y² = P, for verdict messages.
std::string genus_note(const QPoly& p);

}  // namespace quorvane
