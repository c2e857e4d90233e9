#pragma once
// The carrier of a coded error on its way to Python: the class to raise, the
// code, the filled display text and the hint. Every area's error maps onto it
// through its code table, by the position of the variant.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "errors/code_row.hpp"
#include "errors/exception_class.hpp"

namespace quorvane::errors {

// The code rows of one error type, in variant order, and the class its
// errors are raised as.
struct ErrorTable {
  ExceptionClass cls;
  std::span<const CodeRow> rows;
  // Position of the variant that rows[0] describes. Non-zero where the
  // leading variants wrap another area's error and take that area's row.
  std::size_t first_variant = 0;

  constexpr bool has_variant(std::size_t variant) const {
    return variant >= first_variant && variant - first_variant < rows.size();
  }
  constexpr const CodeRow& row(std::size_t variant) const { return rows[variant - first_variant]; }
};

struct CodedError {
  ExceptionClass cls;
  std::string code;
  std::string message;  // the display text, slots filled
  std::optional<std::string> remediation;

  std::string full_message() const;
};

CodedError coded_row(ExceptionClass cls, const CodeRow& row,
                     std::initializer_list<std::string_view> slots = {});

// The error of the given variant of a table's error type, its display-text
// slots filled in order. A variant outside the table throws InternalError.
CodedError coded(const ErrorTable& table, std::size_t variant,
                 std::initializer_list<std::string_view> slots = {});

}  // namespace quorvane::errors
