#pragma once
// The Fourier transform F{f}(ξ) = ∫ f(x)·e^(−2πi·x·ξ) dx (unitary, ordinary
// frequency) and its inverse F⁻¹{g}(x) = F{g}(−x), by a table of closed
// forms with linearity, constant factors and the modulation theorem. Every
// table entry holds only where its integral converges, and the sign
// conditions are checked: what cannot be shown convergent is refused.
#include <cstdint>
#include <expected>
#include <string>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct FourierError {
  enum class Kind : uint8_t { NoRule = 0, SameVariable = 1 };
  Kind kind;
  std::string text;
  errors::CodedError coded() const;
};

using FourierResult = std::expected<ExprId, FourierError>;

inline constexpr uint32_t kFourierMaxDepth = 32;

FourierResult fourier_transform(ExprId f, ExprId x, ExprId xi, ExprPool& pool);
FourierResult inverse_fourier_transform(ExprId g, ExprId xi, ExprId x, ExprPool& pool);

}  // namespace quorvane
