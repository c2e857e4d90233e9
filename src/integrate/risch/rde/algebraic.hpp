#pragma once
// Y' + f·Y = g for Y, f, g in an algebraic function field K = Q(x)[y]/(q).
// A quick phase tries small guessed ansätze (it can only find solutions);
// then a complete procedure bounds the denominator and the degree provably
// and solves one final ansatz, so that an inconsistent system there proves
// that no solution exists. Every Y returned has passed an exact substitution
// check. Caps and unproved irreducibility of q give undecided, never "no
// solution"; an exhausted budget or a cancel unwinds as BudgetExhausted.
#include <variant>

#include "integrate/risch/fields/alg_field.hpp"
#include "integrate/risch/rde/outcome.hpp"

namespace quorvane {

struct AlgRdeSolved {
  AlgElem y;
};
using AlgRdeOutcome = std::variant<AlgRdeSolved, RdeNoSolution, RdeUndecided>;

// `irreducibility_unproved`: the caller has not proved q irreducible over
// Q(x). Then a solution can still be found, but a failed search is undecided
// (IrreducibilityUnproved): over a reducible q the ansatz proves nothing.
AlgRdeOutcome solve_alg_rde(const AlgField& field, const AlgElem& f, const AlgElem& g, bool irreducibility_unproved);
// The same with f in Q(x), embedded as a constant element of K.
AlgRdeOutcome solve_alg_rde_qx_coeff(const AlgField& field, const RatFn& f, const AlgElem& g,
                                     bool irreducibility_unproved);

}  // namespace quorvane
