#pragma once
// A result that would outgrow the size caps, found inside arithmetic that
// returns no error values (operators of polynomial holders). It is thrown and
// reaches Python as the polynomial layer's coded size error, E-POLY-011.
#include <stdexcept>
#include <string>

#include "base/internal_error.hpp"
#include "errors/polynomial_codes.hpp"

namespace quorvane::errors {

class SizeLimitError : public std::length_error {
 public:
  explicit SizeLimitError(const std::string& what) : std::length_error(what) {}

  static CodedError coded() {
    for (const CodeRow& row : kConversionRows)
      if (row.code == "E-POLY-011") return coded_row(kConversionErrors.cls, row);
    fatal("E-POLY-011 missing from the conversion table");
  }
};

}  // namespace quorvane::errors
