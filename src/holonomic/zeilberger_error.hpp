#pragma once
// The error of everything on the road of Zeilberger's algorithm: a kind (which
// fixes the message template, the code and the hint) and the message text.
#include <cstdint>
#include <string>

#include "errors/coded_error.hpp"

namespace quorvane::holonomic {

struct ZeilbergerError {
  enum class Kind : uint8_t { NotProperHypergeometric, SearchExhausted, CertificateFailed, InvalidInput };
  Kind kind;
  std::string message;

  // "holonomic: <kind text>: <message>".
  std::string display() const;
  std::string code() const;
  errors::CodedError coded() const;

  static ZeilbergerError not_proper(std::string m) { return {Kind::NotProperHypergeometric, std::move(m)}; }
  static ZeilbergerError exhausted(std::string m) { return {Kind::SearchExhausted, std::move(m)}; }
  static ZeilbergerError invalid(std::string m) { return {Kind::InvalidInput, std::move(m)}; }
};

}  // namespace quorvane::holonomic
