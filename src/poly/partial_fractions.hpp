#pragma once
// Partial-fraction decomposition over Q of a rational function of one variable.
#include <expected>
#include <string_view>

#include "kernel/pool.hpp"

namespace quorvane {

enum class ApartError : uint8_t { NotRationalFunction, ZeroDenominator, FactorizationFailed };

std::string_view message(ApartError e);

std::expected<ExprId, ApartError> apart(ExprId expr, ExprId var, ExprPool& pool);

}  // namespace quorvane
