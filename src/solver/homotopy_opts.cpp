/*
 * Turns a HomotopyError into the coded error callers report, choosing the code by kind and filling
 * its message from the one field that kind uses.
 */
#include "solver/homotopy_opts.hpp"

#include <string>

#include "errors/algebra_codes.hpp"
#include "errors/homotopy_codes.hpp"

namespace quorvane::solver {

errors::CodedError HomotopyError::coded() const {
  switch (kind) {
    case Kind::Conversion: return conversion.coded();
    case Kind::BezoutBudget: return errors::coded(errors::kHomotopyErrors, 1, {std::to_string(count)});
    case Kind::PathTrackerFailed: return errors::coded(errors::kHomotopyErrors, 3, {text});
    case Kind::NotFinite: return errors::coded_row(errors::ExceptionClass::HomotopyError, errors::kHomotopyNotFiniteRow, {});
    // Precision leaves the switch for the return below it, whose message gives the bits asked for
    // and then the two accepted bounds.
    case Kind::Precision: break;
  }
  return errors::coded_row(errors::ExceptionClass::HomotopyError, errors::kHomotopyPrecisionRow,
                           {std::to_string(count), std::to_string(kMinCertifyPrecBits),
                            std::to_string(kMaxCertifyPrecBits)});
}

}  // namespace quorvane::solver
