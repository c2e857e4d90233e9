#include "derivative/poly_shortcut.hpp"

namespace quorvane {

std::optional<ExprId> univariate_poly_derivative(ExprId, ExprId, ExprPool&) { return std::nullopt; }

}  // namespace quorvane
