#pragma once
// One row of an error-code table: the stable code of a variant, the display
// text the core renders for it ("{}" marks each inserted value) and the
// one-sentence remediation hint, absent for the codes that have none.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::errors {

struct CodeRow {
  std::string_view code;
  std::string_view message;
  std::optional<std::string_view> remediation;
};

// Fills the "{}" slots of a display-text template, left to right, with the
// given values. Values are inserted verbatim: a "{}" inside a value is not a
// slot. A slot count that differs from the number of values is a programming
// error and throws InternalError.
std::string fill_slots(std::string_view message_template,
                       std::initializer_list<std::string_view> values);

// The text of a raised error: "[code] display", then a line break,
// "Remediation: " and the hint when there is one. Nothing else is added.
std::string format_exception_message(std::string_view code, std::string_view display,
                                     std::optional<std::string_view> remediation);

}  // namespace quorvane::errors
