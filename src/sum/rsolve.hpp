#pragma once
// rsolve: linear recurrences with constant rational coefficients in one named
// sequence (orders 1 and 2 with a polynomial right-hand side; homogeneous
// recurrences of any order whose characteristic polynomial splits over Q
// into linear factors), with the free constants fitted to initial values.
#include <map>
#include <optional>
#include <string_view>

#include "sum/rsolve_normal_form.hpp"

namespace quorvane {

using InitialValues = std::map<int64_t, ExprId>;

std::expected<ExprId, RsolveErrorKind> rsolve(ExprPool& pool, ExprId equation, ExprId n, std::string_view sequence,
                                              const std::optional<InitialValues>& initials);

}  // namespace quorvane
