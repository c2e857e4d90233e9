/*
 * Scales rational residues to integers by their common denominator and gathers the gcd of the
 * results.
 */
#include "integrate/algebraic/curve_residue_scale.hpp"

#include "budget/budget.hpp"

namespace quorvane {

IntegerResidues integer_residues(const std::vector<mpq_class>& residues) {
  IntegerResidues out;
  // The lcm must be complete before scaling: 1/2 and 3/4 need 4, giving 2, 3.
  for (const mpq_class& r : residues) mpz_lcm(out.lcm.get_mpz_t(), out.lcm.get_mpz_t(), r.get_den_mpz_t());
  out.scaled.reserve(residues.size());
  for (const mpq_class& r : residues) {
    budget_poll();
    out.scaled.push_back(r.get_num() * (out.lcm / r.get_den()));
    mpz_gcd(out.gcd.get_mpz_t(), out.gcd.get_mpz_t(), out.scaled.back().get_mpz_t());
  }
  return out;
}

}  // namespace quorvane
