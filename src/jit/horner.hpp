#pragma once
// Horner forms of integer polynomials in one variable: as an expression of
// the pool, a0 + x*(a1 + x*(a2 + ...)), and as a C function over doubles.
// Failures carry their message text: the polynomial conversion's refusal,
// an unusable C name, or a degree past kMaxHornerDegree.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <optional>
#include <string>

#include "kernel/pool.hpp"
#include "poly/errors.hpp"

namespace quorvane {

// Nesting levels a Horner form may have; the text and the expression grow
// with the degree, and their nesting with it.
inline constexpr int64_t kMaxHornerDegree = 1 << 16;

// Why there is no Horner form: the polynomial conversion's refusal (coded),
// or a text (a degree past the cap, a name C cannot use).
struct HornerError {
  std::string text;
  std::optional<ConversionErrorKind> conversion;
};

std::expected<ExprId, HornerError> horner(ExprPool& pool, ExprId expr, ExprId var);
std::expected<std::string, HornerError> emit_c_horner(const ExprPool& pool, ExprId expr, ExprId var,
                                                      std::string_view var_name, std::string_view fn_name);

}  // namespace quorvane
