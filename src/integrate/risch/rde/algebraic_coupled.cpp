/*
 * Chains the denominator bound, the degree bound and one ansatz, and passes the error of a step
 * that fails on as undecided. The order matters: the size of the ansatz needs both bounds.
 * RdeNoSolution comes only from that last ansatz, since its space then holds every solution.
 */
#include "integrate/risch/rde/algebraic_coupled.hpp"

#include <algorithm>

#include "integrate/risch/rde/algebraic_ansatz.hpp"
#include "integrate/risch/rde/algebraic_degree.hpp"
#include "integrate/risch/rde/algebraic_denominator.hpp"

namespace quorvane {

AlgRdeOutcome solve_alg_rde_coupled(const AlgField& field, const AlgElem& f, const AlgElem& g, size_t n,
                                    bool irreducibility_unproved) {
  // Over a reducible q the a_i are not unique and the bounds prove nothing.
  if (irreducibility_unproved) return RdeUndecided{AlgRdeError::IrreducibilityUnproved};
  if (n > kMaxAlgCoupledDegree) return RdeUndecided{AlgRdeError::NoCompleteBound};
  const AlgRdeSystem s = alg_rde_system(field, f, g, n);
  const auto e = alg_rde_denominator_bound(s);
  if (!e) return RdeUndecided{e.error()};
  const auto b = alg_rde_degree_bound(field, s, f, g);
  if (!b) return RdeUndecided{b.error()};
  // Each a_i is N_i/E, so deg N_i ≤ deg E + B*: with deg E = 3 and B* = −1 the numerators reach
  // degree 2.
  const int64_t degree = std::max<int64_t>(0, std::max<int64_t>(qpoly_degree(*e), 0) + *b);
  if (degree >= int64_t(kMaxAlgAnsatzUnknowns) || size_t(degree + 1) * n > kMaxAlgAnsatzUnknowns)
    return RdeUndecided{AlgRdeError::AnsatzSizeCap};
  const auto r = solve_alg_rde_ansatz(field, f, g, *e, size_t(degree), n);
  if (!r) return RdeUndecided{r.error()};
  if (auto* y = std::get_if<AlgRdeSolved>(&*r)) return std::move(*y);
  if (std::holds_alternative<RdeNoSolution>(*r)) return RdeNoSolution{};
  return RdeUndecided{AlgRdeError::SubstitutionCheckFailed};
}

}  // namespace quorvane
