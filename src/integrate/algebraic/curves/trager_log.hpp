#pragma once
// Trager's criterion for residue divisors with algebraic residues on y² = P:
// with the residues written as rows of rational coordinates, every Q-linear
// image Σ λ(r_j)·p_j of the divisor is, for an elementary integral, a rational
// combination of principal divisors, hence torsion. The independent
// coordinates of the rows are tested one by one with the Jacobian torsion
// test; the first one that is not certified torsion decides.
#include <cstdint>
#include <vector>

#include "integrate/algebraic/curves/residues.hpp"
#include "integrate/algebraic/curves/torsion.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// entries[i] has the coordinates entry_rows[i], places[i] the coordinates
// place_rows[i] (rows are cut or padded with zeros to k entries); the
// coefficient of a place is replaced by its coordinate. Torsion carries the
// lcm of the coordinates' orders; mismatched lists or no rows are undecided.
TorsionVerdict trager_log_part(const QPoly& p, const std::vector<PlaceResidue>& entries,
                               const std::vector<std::vector<mpq_class>>& entry_rows,
                               const std::vector<ResiduePlace>& places,
                               const std::vector<std::vector<mpq_class>>& place_rows, uint64_t k);

}  // namespace quorvane
