#pragma once
// The error value of differentiation (symbolic, forward mode).
#include <string>
#include <variant>

#include "base/depth_guard.hpp"
#include "errors/coded_error.hpp"

namespace quorvane {

struct DiffError {
  struct UnknownFunction { std::string name; };
  struct NonIntegerExponent {};
  struct ForwardUnknownFunction { std::string name; };
  struct ForwardNonIntegerExponent {};
  // The expression is deeper than the depth guard allows to walk.
  struct DepthLimit { DepthLimitExceeded detail; };
  std::variant<UnknownFunction, NonIntegerExponent, ForwardUnknownFunction, ForwardNonIntegerExponent, DepthLimit>
      kind;

  size_t variant_index() const { return kind.index(); }
  errors::CodedError coded() const;
  std::string code() const { return coded().code; }
  std::string message() const { return coded().message; }
};

}  // namespace quorvane
