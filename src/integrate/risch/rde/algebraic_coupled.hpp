#pragma once
// The complete procedure of the algebraic RDE: Y = Σ a_i·y^i turns
// Y' + f·Y = g into a coupled system over Q(x); a provable common
// denominator E and degree bound B* of the a_i make one final ansatz
// complete, so that its inconsistency proves that no solution exists.
#include <cstddef>

#include "integrate/risch/rde/algebraic.hpp"

namespace quorvane {

// Largest degree in y the procedure bounds.
inline constexpr size_t kMaxAlgCoupledDegree = 8;

// f and g reduced modulo q; n = deg_y q ≥ 1.
AlgRdeOutcome solve_alg_rde_coupled(const AlgField& field, const AlgElem& f, const AlgElem& g, size_t n,
                                    bool irreducibility_unproved);

}  // namespace quorvane
