/*
 * Builds CAD errors in two ways: a plain message takes a fixed row of the CAD table, while a
 * conversion or root error is coded first and then wrapped.
 */
#include "real/cad_error.hpp"

#include "errors/algebra_codes.hpp"
#include "errors/wrapped_errors.hpp"

namespace quorvane::real {

CadError cad_refusal(std::string_view message) { return errors::coded(errors::kCadErrors, 5, {message}); }
CadError logic_error(std::string_view message) { return errors::coded(errors::kCadErrors, 4, {message}); }
CadError cad_conversion(const ConversionErrorKind& e) { return errors::cad_wrapping(e.coded()); }
CadError cad_real_root(const RealRootErrorKind& e) { return errors::cad_wrapping(e.coded()); }

}  // namespace quorvane::real
