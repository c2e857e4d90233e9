/*
 * Words each kind of decline as a message for the reader.
 */
#include "integrate/risch_norman/outcome.hpp"

namespace quorvane {

std::string NormanDecline::text() const {
  switch (kind) {
    case Kind::OutsideRing: return "integrand is outside the exp/log ring: " + detail;
    // detail is used for three kinds only; for a limit it opens the sentence, as in "ansatz size
    // exceeded the size cap".
    case Kind::NotIndependent: return "generators are not certifiably independent: " + detail;
    case Kind::AnsatzDidNotClose:
      return "the Risch\u2013Norman ansatz did not close (this is not a non-elementarity result)";
    case Kind::SolverGaveUp: return "the linear solver gave up (this is not a statement about the integrand)";
    case Kind::Limit: return detail + " exceeded the size cap";
    case Kind::RingArithmetic: return "exact ring arithmetic failed";
    case Kind::GateFailed: return "the candidate antiderivative failed the d/dx F = f gate";
  }
  // Reached only if kind holds none of the enumerators, since each case returns.
  return {};
}

}  // namespace quorvane
