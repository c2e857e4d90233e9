#pragma once
// Refusals of the SMT-LIB export: one kind per construct, all with one code.
#include <string>

#include "errors/coded_error.hpp"

namespace quorvane::logic {

enum class SmtErrorKind : uint8_t {
  UnsupportedExpression = 0,
  UnsupportedDomain,
  UnsupportedFunction,
  UnsupportedPower,
  UnusableLogic,
  SymbolConflict,
  NotAFormula,
  TooLarge,
};

struct SmtExportError {
  SmtErrorKind kind;
  std::string message;

  errors::CodedError coded() const;
};

// The quoted-literal form of a name: double quotes, with \" \\ \t \r \n \0
// escaped and other non-printable bytes as \u{hex}.
std::string quoted_literal(std::string_view name);

}  // namespace quorvane::logic
