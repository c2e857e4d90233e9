#pragma once
// The closed-form by-parts rule of the rule table for a cofactor P (free of
// inverse functions, any P whose antiderivative the driver finds) times a
// power of an inverse trigonometric or inverse hyperbolic function of x:
// ∫P·f^n = Q·f^n − n·∫Q·f'·f^(n−1), Q = ∫P, unrolled n times (n ≤ 12).
// A linear argument a·x + b is first made x by substitution.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// Highest power of the inverse function the rule unrolls.
inline constexpr int64_t kMaxInverseTrigPower = 12;

struct InverseTrigPower {
  std::string name;
  int64_t n;
  ExprId argument;  // linear in x
};

// name(u) or name(u)^n with n a positive 64-bit Integer, u linear in x, name
// one of asin, acos, atan, asinh, acosh, atanh; none for any other shape.
std::optional<InverseTrigPower> match_inverse_trig_power(ExprId u, ExprId x, ExprPool& pool);
// d/dx name(x) in the rule's fixed form; none for another name.
std::optional<ExprId> inverse_trig_derivative(std::string_view name, ExprId x, ExprPool& pool);
// ∫P·name(x)^n, or none when a nested integration fails. The side conditions
// of the nested integrations are added to `conditions`.
std::optional<ExprId> inverse_trig_parts(ExprId P, std::string_view name, int64_t n, ExprId x, IntegrationContext& ctx,
                                         std::vector<SideCondition>& conditions);
// Each term of a sum integrated on its own; anything else integrated whole.
std::optional<ExprId> integrate_termwise(ExprId e, ExprId x, IntegrationContext& ctx, std::vector<SideCondition>& conditions);

// The table's rule ("int_inverse_trig_ibp"): the match, the re-entry counter
// (the rule's own nested integrations do not use it again), the gate.
StrategyOutcome inverse_trig_power_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
