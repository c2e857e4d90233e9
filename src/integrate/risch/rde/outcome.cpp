/*
 * Turns the reason of an undecided answer into fixed English text; the views point at string
 * literals, so they stay valid for the whole run.
 */
#include "integrate/risch/rde/outcome.hpp"

namespace quorvane {

// The switch has no default, so a compiler can warn when a new enumerator lacks a case; the empty
// text serves values outside the enumeration.
std::string_view alg_rde_error_text(AlgRdeError e) {
  switch (e) {
    case AlgRdeError::MalformedInput:
      return "malformed input (zero denominator)";
    case AlgRdeError::ResidueSearchCap:
      return "the integer-residue search needed for the denominator bound exceeds the internal cap";
    case AlgRdeError::AnsatzSizeCap:
      return "the RDE ansatz exceeds the internal size cap";
    case AlgRdeError::SubstitutionCheckFailed:
      return "the candidate solution failed the exact substitution check";
    case AlgRdeError::NoCompleteBound:
      return "no provably complete denominator/degree bound is available for this coupled equation over an "
             "algebraic extension";
    case AlgRdeError::IrreducibilityUnproved:
      return "the minimal polynomial of the algebraic generator was not proved irreducible over ℚ(x)";
  }
  return "";
}

}  // namespace quorvane
