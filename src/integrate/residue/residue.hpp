#pragma once
// The residue of a rational function of x over Q at a point of Q(i), exactly.
#include <cstdint>
#include <expected>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"
#include "poly/gauss.hpp"

namespace quorvane {

// The largest pole order whose residue is extracted: it bounds the series
// arithmetic of the Laurent coefficient.
inline constexpr uint32_t kResidueMaxPoleOrder = 32;

struct ResidueError {
  enum class Kind : uint8_t { NotRational = 0, ZeroDenominator = 1, PoleOrderTooHigh = 2, DivisionByZero = 3 };
  Kind kind;
  uint32_t order = 0;  // PoleOrderTooHigh only
  errors::CodedError coded() const;
};

std::expected<ExprId, ResidueError> residue(ExprId f, ExprId x, GaussRational a, ExprPool& pool);

}  // namespace quorvane
