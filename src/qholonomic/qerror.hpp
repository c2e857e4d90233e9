#pragma once
// The error of q-hypergeometric telescoping: a kind (which fixes the message
// template, the code and the hint) and the message text. Inside the engine it
// travels as a QHolonomicThrow so that deep readers can stop at once.
#include <cstdint>
#include <exception>
#include <string>

#include "errors/coded_error.hpp"

namespace quorvane::qholonomic {

struct QHolonomicError {
  enum class Kind : uint8_t { NotQHypergeometric, SearchExhausted, VerificationFailed, InvalidInput, Unsupported };
  Kind kind;
  std::string message;

  std::string display() const;
  std::string code() const;
  errors::CodedError coded() const;
};

struct QHolonomicThrow : std::exception {
  QHolonomicError error;
  explicit QHolonomicThrow(QHolonomicError e) : error(std::move(e)) {}
  const char* what() const noexcept override { return "q-holonomic error"; }
};

[[noreturn]] void fail(QHolonomicError::Kind kind, std::string message);
[[noreturn]] inline void not_q_hyper(std::string m) { fail(QHolonomicError::Kind::NotQHypergeometric, std::move(m)); }
[[noreturn]] inline void unsupported(std::string m) { fail(QHolonomicError::Kind::Unsupported, std::move(m)); }
[[noreturn]] inline void invalid_input(std::string m) { fail(QHolonomicError::Kind::InvalidInput, std::move(m)); }

}  // namespace quorvane::qholonomic
