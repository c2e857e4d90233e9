#pragma once
// Whether the residue divisor of a differential on y^n = P(x) is torsion in
// the Jacobian, and of which order: every degree-zero divisor is principal in
// genus 0; genus 1 (square roots only) is settled on a Weierstrass model,
// where by Mazur's theorem a rational point none of whose first twelve
// multiples is the origin has infinite order; genus 2 and more goes to the
// Jacobian torsion test. A divisor whose residues do not sum to zero is not
// complete, so nothing is concluded from it.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/algebraic/curves/elliptic.hpp"
#include "integrate/algebraic/curves/residues.hpp"
#include "integrate/algebraic/curves/torsion.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// The order reported in genus 1 is that of the divisor divided by the gcd of
// its integer multiplicities (residues times their common denominator).
TorsionVerdict find_order(uint64_t n, const QPoly& p, const ResidueDivisor& divisor);

}  // namespace quorvane
