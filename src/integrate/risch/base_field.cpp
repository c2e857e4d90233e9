/*
 * A coefficient is integrated by a cascade that runs from cheap to costly: the rule table,
 * rational functions over Q, two attempts over the constant field, and last the full driver. The
 * first acceptable candidate is simplified and returned. The driver can lead back here, so its
 * call is guarded by a key in the context's set of active log generators. Both public functions
 * share the cascade and differ only in whether an answer holding θ is acceptable.
 */
#include "integrate/risch/base_field.hpp"

#include <tuple>

#include "integrate/base/integration_context.hpp"
#include "integrate/rational/rational_integrate.hpp"
#include "integrate/risch/rde/constant_field_antiderivative.hpp"
#include "integrate/risch/exponential/number_field.hpp"
#include "integrate/risch/tower/tower.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The key is open exactly while the driver works on it, also when a budget
// stop unwinds through the call.
class OpenLogGenerator {
 public:
  OpenLogGenerator(IntegrationContext& ctx, LogGeneratorKey key) : ctx_(ctx), key_(key) {
    // insert reports false when an outer call already holds the key. This object then does not own
    // it, and the destructor must leave it for that outer call to erase.
    opened_ = ctx_.active_log_generators.insert(key_).second;
  }
  ~OpenLogGenerator() {
    if (opened_) ctx_.active_log_generators.erase(key_);
  }
  // A copy would erase the same key a second time, possibly while another call holds it.
  OpenLogGenerator(const OpenLogGenerator&) = delete;
  OpenLogGenerator& operator=(const OpenLogGenerator&) = delete;
  bool opened() const { return opened_; }

 private:
  IntegrationContext& ctx_;
  LogGeneratorKey key_;
  bool opened_ = false;
};

CaseResult base_cascade(ExprId f, ExprId theta, ExprId x, IntegrationContext& ctx, std::vector<RewriteStep>& steps,
                        bool without_generator) {
  ExprPool& pool = ctx.pool;
  // All stages and the key below use the simplified form, so integrands that simplify to the same
  // node count as the same re-entry.
  const ExprId c = simplify(f, pool).value;
  if (is_integer_zero(c, pool)) return pool.integer_i32(0);
  const auto acceptable = [&](ExprId F) { return !without_generator || !contains_subexpr(F, theta, pool); };

  IntegrationResult rules = ctx.integrate_by_rules(c, x);
  if (auto* d = std::get_if<DerivedExpr>(&rules)) {
    const ExprId F = simplify(d->value, pool).value;
    // A candidate that holds θ is dropped together with its steps, and the next stage is tried.
    if (acceptable(F)) {
      extend_steps(steps, std::move(d->steps));
      return F;
    }
  } else if (auto& e = std::get<IntegrationError>(rules); e.kind != IntegrationError::Kind::NotImplemented) {
    // Only NotImplemented lets the cascade go on; any other error of the rules is final.
    return std::unexpected(std::move(e));
  }

  // A failure and an empty result are treated alike here: both fall through to the next stage.
  if (auto r = integrate_rational_function(c, x, pool); r && *r) {
    const ExprId F = simplify(**r, pool).value;
    if (acceptable(F)) return F;
  }
  // Over the field of the integer radicals: a rational antiderivative, then
  // rational part plus logarithms.
  if (auto r = rational_antiderivative_over_constant_field(c, x, pool)) {
    const ExprId F = simplify(*r, pool).value;
    if (acceptable(F)) return F;
  }
  if (auto r = integrate_over_constant_field(c, x, pool)) {
    const ExprId F = simplify(*r, pool).value;
    if (acceptable(F)) return F;
  }

  // The key is taken only now because the earlier stages do not call the driver. The object must
  // stay alive across ctx.integrate, since its lifetime is what marks the key as active.
  OpenLogGenerator open(ctx, {c, theta, x});
  if (!open.opened()) {
    ctx.note_refusal_of(c, x);
    return std::unexpected(IntegrationError::not_implemented("lower-tower integration would re-enter the active log generator"));
  }
  IntegrationResult whole = ctx.integrate(c, x);
  if (auto* e = std::get_if<IntegrationError>(&whole)) {
    // A proof of non-elementarity and a budget stop reach the caller unchanged, because rewording
    // them as not implemented would lose their meaning. Other errors are replaced by a message
    // that names the coefficient.
    if (e->kind == IntegrationError::Kind::NonElementary || is_budget_failure(*e)) return std::unexpected(std::move(*e));
    return std::unexpected(
        IntegrationError::not_implemented("integrate_base: " + message_text(pool, c) + " is not integrable in the base field"));
  }
  const ExprId F = simplify(std::get<DerivedExpr>(whole).value, pool).value;
  // No stage is left after the driver, so an answer that holds θ becomes a refusal instead of
  // being passed over.
  if (!acceptable(F))
    return std::unexpected(IntegrationError::not_implemented("integrate_base: integral of " + message_text(pool, c) +
                                                             " introduces the current log generator"));
  return F;
}

}  // namespace

CaseResult integrate_base(ExprId f, ExprId theta, ExprId x, IntegrationContext& ctx, std::vector<RewriteStep>& steps) {
  return base_cascade(f, theta, x, ctx, steps, false);
}

CaseResult integrate_base_without_generator(ExprId f, ExprId theta, ExprId x, IntegrationContext& ctx,
                                            std::vector<RewriteStep>& steps) {
  return base_cascade(f, theta, x, ctx, steps, true);
}

}  // namespace quorvane
