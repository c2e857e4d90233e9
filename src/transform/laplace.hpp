#pragma once
// The unilateral Laplace transform L{f}(s) = ∫_0^∞ f(t)·e^(−st) dt by a fixed
// table of rules (linearity, powers of t, exponentials, trigonometric and
// hyperbolic functions, Heaviside steps and Dirac deltas of shifted
// arguments) and three product rules (frequency shift, time shift, frequency
// differentiation), and its inverse for rational transforms with linear and
// quadratic poles times exponential shifts. Nothing is integrated; whatever
// the table does not cover is refused with a text that names it.
#include <cstdint>
#include <expected>
#include <string>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct LaplaceError {
  enum class Kind : uint8_t { NoRule = 0, CannotInvert = 1, SameVariable = 2 };
  Kind kind;
  std::string text;
  errors::CodedError coded() const;
};

using LaplaceResult = std::expected<ExprId, LaplaceError>;

inline constexpr uint32_t kLaplaceMaxDepth = 32;
// Powers t^n with n above this, and repeated frequency differentiation or
// pole orders above kLaplaceMaxOrder, are refused before any work.
inline constexpr uint64_t kLaplaceMaxPower = 1000;
inline constexpr uint64_t kLaplaceMaxOrder = 64;

LaplaceResult laplace_transform(ExprId f, ExprId t, ExprId s, ExprPool& pool);
LaplaceResult inverse_laplace_transform(ExprId big_f, ExprId s, ExprId t, ExprPool& pool);

}  // namespace quorvane
