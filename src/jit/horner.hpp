#pragma once
// Horner forms of integer polynomials in one variable: as an expression of
// the pool, a0 + x*(a1 + x*(a2 + ...)), and as a C function over doubles.
// Failures carry their message text: the polynomial conversion's refusal,
// an unusable C name, or a degree past kMaxHornerDegree.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kernel/pool.hpp"

namespace quorvane {

// Nesting levels a Horner form may have; the text and the expression grow
// with the degree, and their nesting with it.
inline constexpr int64_t kMaxHornerDegree = 1 << 16;

std::expected<ExprId, std::string> horner(ExprPool& pool, ExprId expr, ExprId var);
std::expected<std::string, std::string> emit_c_horner(const ExprPool& pool, ExprId expr, ExprId var,
                                                      std::string_view var_name, std::string_view fn_name);

}  // namespace quorvane
