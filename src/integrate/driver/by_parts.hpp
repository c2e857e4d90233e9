#pragma once
// Integration by parts, the last stage of the cascade: ∫u dv = u·v − ∫v du,
// with u chosen by LIATE class (logarithms first, exponentials last), up to
// three chained iterations (the tabular method), and the cyclic case (e^x·sin x)
// solved for the integral. Every answer passes the verification gate. A
// failure is the absence of a result; a spent budget or a cancellation throws
// BudgetExhausted.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "integrate/base/integration_context.hpp"
#include "integrate/expr/radical_rewrite.hpp"
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

// Class of a candidate u; a lower value is tried first.
enum class LiateClass : uint8_t { Log = 0, InverseTrig = 1, Algebraic = 2, Trig = 3, Exponential = 4, Other = 5 };

// One split of an integrand into u·dv; `whole` marks the fallback u = f, dv = 1.
struct PartsCandidate {
  ExprId u;
  ExprId dv;
  LiateClass liate;
  bool whole;
};

// An antiderivative of f accepted by the gate, with one "int_by_parts" step
// (carrying the side conditions of the nested integrations) appended to steps; none (steps untouched) when no chain succeeds, when f is x
// or free of x, or while another by-parts attempt runs on this thread (nested
// integrations never use this stage).
std::optional<ExprId> integrate_by_parts(ExprId f, ExprId x, IntegrationContext& ctx, std::vector<RewriteStep>& steps);

// The driver's stage: integrate_by_parts with its own step list, the answer
// simplified and that simplification's steps appended.
std::optional<DerivedExpr> by_parts_stage(ExprId f, ExprId x, IntegrationContext& ctx);

namespace by_parts {

// The value of a nested `integrate`, or none on any error; the side
// conditions its steps assumed are added to `conditions`, since the answer
// built on it holds only under them. A budget-marked error means the budget or
// the cancel flag ended the nested call: it is raised again here
// (BudgetExhausted) unless only a frame of that call was spent.
std::optional<ExprId> integral_value(ExprId g, ExprId x, IntegrationContext& ctx, std::vector<SideCondition>& conditions);

bool is_trig_head(Head head);
LiateClass liate_class(ExprId e, ExprId x, const ExprPool& pool);
// One candidate per dependent factor of a product with two or more of them,
// else the single whole candidate; sorted stably by (class, whole).
std::vector<PartsCandidate> parts_candidates(ExprId f, ExprId x, ExprPool& pool);
// ws = (p/q)·f0 as read off their quotient at ten fixed points: the quotient
// the same at every point where f0 is not near 0 (at least two), and p/q the
// first fraction with q ≤ 12 and |p| ≤ 144 within 1e-8 of it, p ≠ 0. None when
// an evaluation fails anywhere. `counted` is the number of points compared.
struct CyclicRatio {
  int64_t p, q;
  int counted;
};
std::optional<CyclicRatio> cyclic_ratio(ExprId ws, ExprId f0, ExprId x, const ExprPool& pool);

// One chain of at most three iterations from f0 with the given first split;
// the result is not yet verified. The side conditions of the integrations it
// used are added to `conditions`, the roots it joined without a proof that
// the join holds on the whole line to `joins`.
std::optional<ExprId> by_parts_chain(ExprId f0, const PartsCandidate& candidate, ExprId x, IntegrationContext& ctx,
                                     std::vector<SideCondition>& conditions, UnprovenJoin& joins);

}  // namespace by_parts

}  // namespace quorvane
