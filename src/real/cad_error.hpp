#pragma once
// The error of the CAD, formula and Routh–Hurwitz routines: a coded error of
// class CadError. Wrapped polynomial errors keep their own code and hint; the
// logic variant (E-LOGIC-001) and CAD's own refusals (E-CAD-001) take their
// rows of the CAD table.
#include <expected>
#include <string_view>

#include "errors/coded_error.hpp"
#include "poly/errors.hpp"
#include "poly/real_roots.hpp"

namespace quorvane::real {

using CadError = errors::CodedError;
template <class T>
using CadResult = std::expected<T, CadError>;

CadError cad_refusal(std::string_view message);
CadError logic_error(std::string_view message);
CadError cad_conversion(const ConversionErrorKind& e);
CadError cad_real_root(const RealRootErrorKind& e);

}  // namespace quorvane::real
