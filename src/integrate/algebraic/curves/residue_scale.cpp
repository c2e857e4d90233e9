/*
 * Scales rational residues to integers in two passes, since the lcm must cover every denominator
 * before the first product is formed.
 */
#include "integrate/algebraic/curves/residue_scale.hpp"

#include "budget/budget.hpp"

namespace quorvane {

IntegerResidues integer_residues(const std::vector<PlaceResidue>& places) {
  IntegerResidues out;
  for (const PlaceResidue& pl : places)
    mpz_lcm(out.lcm.get_mpz_t(), out.lcm.get_mpz_t(), pl.residue.get_den_mpz_t());
  out.scaled.reserve(places.size());
  for (const PlaceResidue& pl : places) {
    budget_poll();
    const mpq_class& r = pl.residue;
    // The division is exact. Residues 1/2 and −1/3 have lcm 6 and become 3 and −2, with gcd 1.
    out.scaled.push_back(r.get_num() * (out.lcm / r.get_den()));
    mpz_gcd(out.gcd.get_mpz_t(), out.gcd.get_mpz_t(), out.scaled.back().get_mpz_t());
  }
  return out;
}

}  // namespace quorvane
