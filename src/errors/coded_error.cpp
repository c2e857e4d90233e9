/*
 * Turns a table row and its slot values into an error that owns its strings, and renders that
 * error as the final text on request.
 */
#include "errors/coded_error.hpp"

#include <utility>

#include "base/internal_error.hpp"

namespace quorvane::errors {

std::string CodedError::full_message() const {
  return format_exception_message(code, message, remediation);
}

CodedError coded_row(ExceptionClass cls, const CodeRow& row,
                     std::initializer_list<std::string_view> slots) {
  std::optional<std::string> remediation;
  // The row only views its text, so the hint is copied; an absent hint stays absent rather than
  // becoming an empty string.
  if (row.remediation) remediation.emplace(*row.remediation);
  return CodedError{cls, std::string(row.code), fill_slots(row.message, slots), std::move(remediation)};
}

CodedError coded(const ErrorTable& table, std::size_t variant,
                 std::initializer_list<std::string_view> slots) {
  // This check must precede row(), which subtracts first_variant and indexes without a range check
  // of its own.
  if (!table.has_variant(variant)) {
    fatal("error variant " + std::to_string(variant) + " has no row in the " +
          std::string(exception_class_info(table.cls).name) + " code table");
  }
  return coded_row(table.cls, table.row(variant), slots);
}

}  // namespace quorvane::errors
