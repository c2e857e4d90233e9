#pragma once
// The error of the Z transform and its inverse.
#include <cstdint>
#include <expected>
#include <string>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct ZTransformError {
  enum class Kind : uint8_t { NoRule = 0, CannotInvert = 1, SameVariable = 2 };
  Kind kind;
  std::string text;  // NoRule and CannotInvert

  static ZTransformError no_rule(std::string t) { return {Kind::NoRule, std::move(t)}; }
  static ZTransformError cannot_invert(std::string t) { return {Kind::CannotInvert, std::move(t)}; }
  std::string message() const;
  errors::CodedError coded() const;
};

using ZResult = std::expected<ExprId, ZTransformError>;

}  // namespace quorvane
