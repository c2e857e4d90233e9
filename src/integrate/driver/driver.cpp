#include "integrate/driver/driver.hpp"

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "base/decimal_text.hpp"
#include "integrate/algebraic/mod.hpp"
#include "integrate/rootsum/postpass.hpp"
#include "integrate/driver/absolute_polynomial_roots.hpp"
#include "integrate/driver/absolute_roots.hpp"
#include "integrate/driver/answer_tidy.hpp"
#include "integrate/driver/binomial_verdict.hpp"
#include "integrate/driver/by_parts.hpp"
#include "integrate/expr/inspection.hpp"
#include "integrate/expr/radical_rewrite.hpp"
#include "integrate/driver/constant_base_powers.hpp"
#include "integrate/driver/continuous_logarithms.hpp"
#include "integrate/base/integration_context.hpp"
#include "integrate/driver/derivative_pattern.hpp"
#include "integrate/driver/elementary.hpp"
#include "integrate/driver/exp_of_log.hpp"
#include "integrate/driver/exponential_root_factors.hpp"
#include "integrate/driver/hyperbolic_exponential.hpp"
#include "integrate/driver/nonelementary_scan.hpp"
#include "integrate/driver/one_spelling.hpp"
#include "integrate/driver/polynomial_exp_trig_parts.hpp"
#include "integrate/driver/quotient_arctangents.hpp"
#include "integrate/driver/radical_generators.hpp"
#include "integrate/driver/routing.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "integrate/gate/seams.hpp"
#include "integrate/gate/value_points.hpp"
#include "integrate/driver/special_fallback.hpp"
#include "integrate/driver/special_functions.hpp"
#include "integrate/driver/substitution.hpp"
#include "integrate/driver/trig_exponential.hpp"
#include "integrate/driver/variable_powers.hpp"
#include "kernel/subs.hpp"
#include "integrate/gate/verify.hpp"
#include "integrate/risch/risch_integrate.hpp"
#include "integrate/risch/tower/shape.hpp"
#include "integrate/risch_norman/risch_norman.hpp"
#include "kernel/display.hpp"
#include "poly/size_estimate.hpp"
#include "poly/size_limits.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/proven_zeros.hpp"

namespace quorvane {

namespace {

// The Risch stage decides exponential-logarithmic towers but takes a radical
// over them only in a few shapes; a decline says so, so it is not read as a verdict.
constexpr std::string_view kMissingStages =
    " (the Risch stage decides exponential-logarithmic towers, with one radical only over a single level or in the "
    "coefficients or arguments of exponentials)";

// Open driver calls above which the algebraic stage is not tried: radicals
// in an exponential-logarithmic tower, deep inside the searches of other rules
// (by parts over a Risch tower), open new branches with every answer; plain
// radicals are met that deep through sums and constant factors of one by
// parts (x·(a + b·asin(1/(c·x))) leaves −b/(2c)·(1 − 1/(c²x²))^(−1/2) five
// calls down).
constexpr int kMaxAlgebraicStageNestingInTowers = 3;
constexpr int kMaxAlgebraicStageNesting = 6;

// Rules call integrate on sub-integrals; two rules that hand an integral back
// and forth would otherwise recurse until the stack gives out.
constexpr int kMaxNesting = 32;

// A verdict of no elementary antiderivative: a special-function form of f, or
// by parts, whose sub-integrals may be special functions (∫sin x/x² is
// −sin x/x + Ci x); otherwise the verdict itself.
IntegrationResult special_or_verdict(IntegrationError verdict, ExprId f, ExprId x, IntegrationContext& ctx) {
  IntegrationResult r = nonelementary_fallback(std::move(verdict), f, x, ctx.pool);
  if (std::holds_alternative<DerivedExpr>(r) || is_budget_failure(std::get<IntegrationError>(r))) return r;
  budget_poll();
  ContextSetting proved(ctx.parts_after_verdict, std::get<IntegrationError>(r).kind == IntegrationError::Kind::NonElementary);
  if (auto parts = by_parts_stage(f, x, ctx)) return std::move(*parts);
  return r;
}

// What the stages of one cascade share: the first decline and the algebraic
// integrator's refusal, whose texts the final decline reports.
struct Cascade {
  IntegrationContext& ctx;
  std::string first_decline;
  std::string algebraic_refusal;
};

// A stage answers (a result or an error that ends the cascade) or passes.
using Stage = std::optional<IntegrationResult> (*)(ExprId f, ExprId x, Cascade& c);

std::optional<IntegrationResult> log_derivative_stage(ExprId f, ExprId x, Cascade& c) {
  StrategyOutcome pattern = log_derivative_rule(f, x, c.ctx.pool);
  if (auto* d = std::get_if<DerivedExpr>(&pattern)) return std::move(*d);
  return std::nullopt;
}

std::optional<IntegrationResult> nonelementary_scan_stage(ExprId f, ExprId x, Cascade& c) {
  if (auto verdict = nonelementary_verdict(f, x, c.ctx.pool)) return special_or_verdict(std::move(*verdict), f, x, c.ctx);
  return std::nullopt;
}

// The elementary front: an answer, a stop or a verdict ends the cascade; a
// decline is remembered for the final text.
std::optional<IntegrationResult> elementary_stage(ExprId f, ExprId x, Cascade& c) {
  IntegrationResult r = integrate_by_rules(f, x, c.ctx);
  if (std::holds_alternative<DerivedExpr>(r)) return r;
  IntegrationError& e = std::get<IntegrationError>(r);
  if (is_budget_failure(e)) return r;
  if (e.kind != IntegrationError::Kind::NotImplemented) return special_or_verdict(std::move(e), f, x, c.ctx);
  c.first_decline = std::move(e.text);
  return std::nullopt;
}

// The Risch stage's outcome for f, computed once per outermost call. A
// refusal met while the logarithmic case has the driver open is not kept,
// nor one reached through a refusal of an integrand open above f: either may
// only say that the same integration is already running.
IntegrationResult risch_outcome(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (auto memo = ctx.risch_memo.find({f, x}); memo != ctx.risch_memo.end()) return memo->second;
  const int floor_before = std::exchange(ctx.refusal_floor, IntegrationContext::kNoRefusal);
  IntegrationResult r = risch_integrate(f, x, ctx);
  const bool met_refusal_above = ctx.refusal_floor < ctx.nesting;
  ctx.refusal_floor = std::min(floor_before, ctx.refusal_floor);
  const auto* e = std::get_if<IntegrationError>(&r);
  if (e && e->kind == IntegrationError::Kind::NotImplemented && (!ctx.active_log_generators.empty() || met_refusal_above))
    return r;
  ctx.risch_memo.insert_or_assign(std::pair{f, x}, r);
  return r;
}

// An integrand marked open, at its nesting level, for the life of one driver call.
class OpenIntegrand {
 public:
  OpenIntegrand(IntegrationContext& ctx, ExprId f, ExprId x)
      : ctx_(ctx), key_{f, x}, opened_(ctx.open_integrands.try_emplace(key_, ctx.nesting).second) {}
  ~OpenIntegrand() {
    if (opened_) ctx_.open_integrands.erase(key_);
  }
  OpenIntegrand(const OpenIntegrand&) = delete;
  OpenIntegrand& operator=(const OpenIntegrand&) = delete;
  bool opened() const { return opened_; }

 private:
  IntegrationContext& ctx_;
  std::pair<ExprId, ExprId> key_;
  bool opened_;
};

// A driver call numbered and on the stack of open calls for its lifetime.
class OpenCall {
 public:
  explicit OpenCall(IntegrationContext& ctx) : ctx_(ctx) { ctx.open_calls.push_back(++ctx.calls_made); }
  ~OpenCall() { ctx_.open_calls.pop_back(); }
  OpenCall(const OpenCall&) = delete;
  OpenCall& operator=(const OpenCall&) = delete;

 private:
  IntegrationContext& ctx_;
};

// The rule state an outcome depends on besides its integrand: the re-entry
// flags, how deep the substitutions nest and how many levels below are left
// to the algebraic integrator's substitutions (a decline met too deep for
// them is no decline nearer the top).
uint32_t rule_state(const IntegrationContext& ctx) {
  uint32_t bits = static_cast<uint32_t>(ctx.substitution_depth) << 8;
  const int depth = std::min(search_depth(ctx), kMaxAlgebraicSubstitutionNesting + 1);
  bits |= static_cast<uint32_t>(depth) << 12;
  bits |= static_cast<uint32_t>(ctx.nesting_mode) << 6;
  bits |= ctx.by_parts_open ? 2U : 0U;
  bits |= ctx.log_parts_open ? 4U : 0U;
  bits |= ctx.inverse_trig_parts_open ? 8U : 0U;
  bits |= ctx.inverse_trig_power_open ? 16U : 0U;
  bits |= ctx.parts_after_verdict ? 32U : 0U;
  return bits;
}

// A Risch answer through the gate: the derived result, or none when the gate
// rejects it.
std::optional<IntegrationResult> gated_risch_answer(const DerivedExpr& a, ExprId f, ExprId x, Cascade& c) {
  if (verify_antiderivative(a.value, f, x, c.ctx.pool) == Verdict::Rejected) return std::nullopt;
  return a;
}

// The Risch stage on the integrands it was not routed to first: its answer
// passes the gate; its proof of non-elementarity goes the way of every
// verdict; its decline lets the cascade go on.
std::optional<IntegrationResult> risch_stage(ExprId f, ExprId x, Cascade& c) {
  const IntegrationResult r = risch_outcome(f, x, c.ctx);
  if (const auto* e = std::get_if<IntegrationError>(&r)) {
    if (is_budget_failure(*e)) return *e;
    if (e->kind != IntegrationError::Kind::NotImplemented) return special_or_verdict(*e, f, x, c.ctx);
    return std::nullopt;
  }
  return gated_risch_answer(std::get<DerivedExpr>(r), f, x, c);
}

// Tower integrands go to the Risch stage before the elementary front, and so
// do generators nested in one another or in a denominator sum, which the rules
// handle poorly. A verdict on a generator in a denominator goes the way of
// every verdict; elsewhere the rules keep their chance at a special-function
// form (exp(−log² x) has an erf form, a sum's terms have theirs one by one),
// and the later Risch row reports the verdict.
std::optional<IntegrationResult> risch_first_stage(ExprId f, ExprId x, Cascade& c) {
  ExprPool& pool = c.ctx.pool;
  const bool nested = has_nested_generators(f, x, pool);
  const bool denominator = !nested && has_generator_in_denominator(f, x, pool);
  if (!nested && !denominator && !is_risch_tower_integrand(f, x, pool)) return std::nullopt;
  const IntegrationResult r = risch_outcome(f, x, c.ctx);
  if (const auto* e = std::get_if<IntegrationError>(&r)) {
    if (is_budget_failure(*e)) return *e;
    // The elementary front's reason names the obstacle more precisely (a
    // parameter that may be 0), so a decline here leaves no text.
    if (e->kind == IntegrationError::Kind::NotImplemented) return std::nullopt;
    if (denominator) return special_or_verdict(*e, f, x, c.ctx);
    IntegrationResult special = nonelementary_fallback(*e, f, x, pool);
    const auto* left = std::get_if<IntegrationError>(&special);
    if (!left || is_budget_failure(*left)) return special;
    return std::nullopt;
  }
  return gated_risch_answer(std::get<DerivedExpr>(r), f, x, c);
}

// Radical integrands without inverse trigonometric calls, after the Risch
// stage has declined the towers among them: an answer passes the gate, a
// verdict goes the way of every verdict, and a refusal lets the cascade go on
// (the rules have their own radical forms).
std::optional<IntegrationResult> algebraic_stage(ExprId f, ExprId x, Cascade& c) {
  if (c.ctx.nesting > kMaxAlgebraicStageNesting) return std::nullopt;
  const IntegrationRoute route = integration_route(f, x, c.ctx.pool);
  if (route != IntegrationRoute::Algebraic && route != IntegrationRoute::RischThenAlgebraic) return std::nullopt;
  if (route == IntegrationRoute::RischThenAlgebraic && c.ctx.nesting > kMaxAlgebraicStageNestingInTowers)
    return std::nullopt;
  IntegrationResult r = integrate_algebraic(f, x, c.ctx);
  if (auto* e = std::get_if<IntegrationError>(&r)) {
    if (is_budget_failure(*e)) return r;
    if (e->kind != IntegrationError::Kind::NotImplemented) return special_or_verdict(std::move(*e), f, x, c.ctx);
    // A refusal that quotes a sub-integral's decline already ends with the note.
    if (e->text.ends_with(kMissingStages)) e->text.resize(e->text.size() - kMissingStages.size());
    c.algebraic_refusal = std::move(e->text);
    return std::nullopt;
  }
  const auto& answer = std::get<DerivedExpr>(r);
  if (verify_antiderivative(answer.value, f, x, c.ctx.pool, answer.steps) == Verdict::Rejected) {
    c.algebraic_refusal = "its antiderivative " + message_text(c.ctx.pool, answer.value) + " failed verification";
    return std::nullopt;
  }
  return r;
}

// A rule's outcome as a stage's: its answer or its budget stop; any other
// decline lets the cascade go on.
std::optional<IntegrationResult> answer_or_budget_stop(StrategyOutcome r) {
  if (auto* d = std::get_if<DerivedExpr>(&r)) return std::move(*d);
  if (auto* e = std::get_if<IntegrationError>(&r); e && is_budget_failure(*e)) return std::move(*e);
  return std::nullopt;
}

// Before the stages that would take |u| for u: their answers carry a sign
// factor that jumps where the integrand is finite. Its refusal of a power of
// |u| stands for the cascade.
std::optional<IntegrationResult> absolute_root_stage(ExprId f, ExprId x, Cascade& c) {
  for (const auto rule : {&absolute_root_rule, &absolute_polynomial_root_rule}) {
    StrategyOutcome r = rule(f, x, c.ctx);
    if (auto* e = std::get_if<IntegrationError>(&r)) return std::move(*e);
    if (auto answer = answer_or_budget_stop(std::move(r))) return answer;
  }
  return std::nullopt;
}

std::optional<IntegrationResult> exp_of_log_stage(ExprId f, ExprId x, Cascade& c) {
  return answer_or_budget_stop(exp_of_log_rule(f, x, c.ctx));
}

// The Risch–Norman ansatz: its answer has passed its own gate; its decline
// proves nothing, so the cascade goes on.
std::optional<IntegrationResult> risch_norman_stage(ExprId f, ExprId x, Cascade& c) {
  NormanResult r = risch_norman_integrate(f, x, c.ctx.pool);
  const auto* solved = std::get_if<NormanSolved>(&r);
  if (!solved) return std::nullopt;
  DerivedExpr s = simplify(solved->antiderivative, c.ctx.pool);
  DerivedExpr out{{}, s.value};
  push_step(out.steps, RewriteStep{"risch_norman", f, s.value, {}});
  extend_steps(out.steps, std::move(s.steps));
  return out;
}

std::optional<IntegrationResult> special_function_stage(ExprId f, ExprId x, Cascade& c) {
  StrategyOutcome special = special_function_rule(f, x, c.ctx.pool);
  if (auto* d = std::get_if<DerivedExpr>(&special)) return std::move(*d);
  return std::nullopt;
}

std::optional<IntegrationResult> by_parts_row(ExprId f, ExprId x, Cascade& c) {
  if (auto parts = by_parts_stage(f, x, c.ctx)) return std::move(*parts);
  return std::nullopt;
}

// Hyperbolic integrands the stages above declined, in their exponential
// form, where the Risch stages decide them.
std::optional<IntegrationResult> hyperbolic_exponential_stage(ExprId f, ExprId x, Cascade& c) {
  return answer_or_budget_stop(hyperbolic_exponential_rule(f, x, c.ctx));
}

// Circular integrands left over, in their exponential form over Q(i), where
// the Risch stages decide them; the answer comes back as its real part.
std::optional<IntegrationResult> trig_exponential_stage(ExprId f, ExprId x, Cascade& c) {
  return answer_or_budget_stop(trig_exponential_rule(f, x, c.ctx));
}

std::optional<IntegrationResult> polynomial_exp_trig_stage(ExprId f, ExprId x, Cascade& c) {
  return answer_or_budget_stop(polynomial_exp_trig_rule(f, x, c.ctx));
}

struct StageRow {
  Stage run;
  bool poll_first;  // a budget poll before the stage
};

// The cascade after the entry poll, in order. Roots of squares of sines
// and cosines whose absolute value the answer can carry come first. Tower integrands go to the
// Risch stage first, radical ones then to the algebraic integrator, the other
// towers after the elementary front has had them; the Risch–Norman ansatz
// takes what is left before special functions; hyperbolic integrands left
// over go to the Risch stages in their exponential form before by parts,
// circular ones after it, and what those declined of a polynomial times
// exponentials and sines goes to the tabular method. The final decline names the route and what the
// algebraic integrator said.
constexpr std::array<StageRow, 14> kStages = {{
    {&log_derivative_stage, false},
    {&nonelementary_scan_stage, false},
    {&absolute_root_stage, false},
    {&risch_first_stage, false},
    {&algebraic_stage, true},
    {&elementary_stage, false},
    {&risch_stage, false},
    {&exp_of_log_stage, false},
    {&risch_norman_stage, true},
    {&special_function_stage, true},
    {&hyperbolic_exponential_stage, true},
    {&by_parts_row, true},
    {&trig_exponential_stage, true},
    {&polynomial_exp_trig_stage, true},
}};

IntegrationResult cascade(ExprId f, ExprId x, IntegrationContext& ctx) {
  Cascade c{ctx, {}, {}};
  for (const StageRow& row : kStages) {
    if (row.poll_first) budget_poll();
    if (auto r = row.run(f, x, c)) return std::move(*r);
  }
  budget_poll();
  // Differentiation and simplification stop quietly on a spent budget, so a
  // rule may have declined only because its helpers were cut short.
  if (auto spent = budget_tick(); !spent) return IntegrationError::from_budget(spent.error());
  // A sub-integral's decline already carries the note.
  std::string text = std::move(c.first_decline);
  if (!text.ends_with(kMissingStages)) {
    text += route_note(integration_route(f, x, ctx.pool));
    if (!c.algebraic_refusal.empty()) text += "; the algebraic integrator declined: " + c.algebraic_refusal;
    text += kMissingStages;
  }
  return IntegrationError::not_implemented(std::move(text));
}

// Sums over the roots of polynomials whose roots have closed forms, in the
// answer that leaves the outermost call, written out as real logarithms and
// arctangents (∫dx/(x⁴ + 1)): a reader, and compiled code, can use those. The
// written form goes through the gate against f; a sum it cannot write out,
// or a form the gate rejects, stays as it was.
void expand_root_sums(DerivedExpr& d, ExprId f, ExprId x, ExprPool& pool) {
  if (!contains_rootsum(d.value, pool)) return;
  const ExprId written = expand_rootsums_where_possible(d.value, pool);
  if (written == d.value || verify_antiderivative(written, f, x, pool, d.steps) == Verdict::Rejected) return;
  push_step(d.steps, RewriteStep{"rootsum_expand", d.value, written, {}});
  d.value = written;
}

// One call of the driver, the outermost or a rule's sub-integral.
IntegrationResult integrate_in(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  // d/dx needs x to be a variable: integrating in x + 1 or in 2 would read it
  // as a constant multiple and answer nonsense.
  if (!std::holds_alternative<node::Symbol>(pool.node(x))) {
    return IntegrationError::not_implemented("the variable of integration must be a symbol, got " + message_text(pool, x));
  }
  const std::tuple<ExprId, ExprId, uint32_t> memo_key{f, x, rule_state(ctx)};
  if (auto memo = ctx.outcome_memo.find(memo_key); memo != ctx.outcome_memo.end()) return memo->second;
  if (ctx.open_integrands.contains({f, x})) {
    ctx.note_refusal_of(f, x);
    return IntegrationError::not_implemented("the rules led back to ∫ " + message_text(pool, f) + ", which is open above");
  }
  if (ctx.nesting >= kMaxNesting) {
    ctx.refusal_floor = 0;
    return IntegrationError::not_implemented("sub-integrals nested deeper than " + std::to_string(kMaxNesting) + " levels");
  }
  if (auto scoped = ctx.scoped_declines.find(memo_key); scoped != ctx.scoped_declines.end()) {
    const auto& [outcome, level, call] = scoped->second;
    if (level <= int(ctx.open_calls.size()) && ctx.open_calls[level - 1] == call) {
      ctx.refusal_floor = std::min(ctx.refusal_floor, level);
      return outcome;
    }
  }
  ContextSetting nesting(ctx.nesting, ctx.nesting + 1);
  const OpenCall call(ctx);
  const OpenIntegrand open(ctx, f, x);
  const int floor_before = std::exchange(ctx.refusal_floor, IntegrationContext::kNoRefusal);
  try {
    budget_poll();
    IntegrationResult r = cascade(f, x, ctx);
    // Every stage's answer leaves tidied: the special-function forms carry
    // cos(0), 1^−1 and the like from their general templates.
    if (auto* d = std::get_if<DerivedExpr>(&r)) {
      DerivedExpr s = simplify(d->value, pool);
      extend_steps(d->steps, std::move(s.steps));
      d->value = s.value;
      // Rules that met one subterm by different roads left it spelled two
      // ways; once, for the answer that leaves the outermost call.
      if (ctx.nesting == 1) {
        expand_root_sums(*d, f, x, pool);
        DerivedExpr one = one_spelling(d->value, x, pool);
        extend_steps(d->steps, std::move(one.steps));
        d->value = one.value;
        DerivedExpr whole = continuous_quotient_arctangents(d->value, f, x, pool);
        extend_steps(d->steps, std::move(whole.steps));
        d->value = whole.value;
        DerivedExpr tidy = tidy_answer(d->value, f, x, pool, d->steps);
        extend_steps(d->steps, std::move(tidy.steps));
        d->value = tidy.value;
        // No answer leaves with a jump where f is finite. A logarithm of a
        // rational function jumps where it turns sign, ½·log(u²) does not;
        // ½·log(u²) of a complex u jumps where u² crosses the cut, log u
        // does not. Continuity wins over realness: a form continuous across
        // the stretches where f is imaginary is taken where one is found.
        // Where none is, an answer that jumps only inside such a stretch is
        // kept (it is real and right on every real stretch); one that jumps
        // where f is real is refused.
        const SeamReading strict = SeamReading::strict;
        std::optional<double> at = answer_seam(d->value, f, x, pool, d->steps, strict);
        const auto squares_split = [](ExprId F, ExprId x, ExprPool& pool) {
          return logarithms_of_expanded_squares(logarithms_of_even_powers_split(F, x, pool), x, pool);
        };
        for (ExprId (*respell)(ExprId, ExprId, ExprPool&) :
             {+squares_split, &logarithms_of_even_powers_split, &logarithms_of_rational_functions_squared}) {
          if (!at) break;
          const ExprId other = simplify(respell(d->value, x, pool), pool).value;
          if (other != d->value && !answer_seam(other, f, x, pool, d->steps, strict) &&
              verify_antiderivative(other, f, x, pool) != Verdict::Rejected) {
            push_step(d->steps, RewriteStep{"int_continuous_logarithm", d->value, other, {}});
            d->value = other;
            at.reset();
          }
        }
        if (at) at = answer_seam(d->value, f, x, pool, d->steps);
        if (at) {
          const ExprId other = simplify(logarithms_of_rational_functions_squared(d->value, x, pool), pool).value;
          if (other != d->value && !answer_seam(other, f, x, pool, d->steps) &&
              verify_antiderivative(other, f, x, pool) != Verdict::Rejected) {
            push_step(d->steps, RewriteStep{"int_continuous_logarithm", d->value, other, {}});
            d->value = other;
            at.reset();
          }
        }
        // Continuous is not enough: the answer has a value wherever f has
        // one, or its conditions name the point. A form that has none at a
        // point (a removable 0/0 the rule did not name) is kept, the point
        // named for the caller.
        if (!at) {
          std::vector<SideCondition> gaps;
          for (const mpq_class& c : points_without_value(d->value, f, x, pool, d->steps))
            gaps.push_back(SideCondition::non_zero(c == 0 ? x : pool.add({x, pool.from_rational(-c)})));
          if (!gaps.empty()) push_step(d->steps, RewriteStep{"int_no_value_at", d->value, d->value, std::move(gaps)});
        }
        if (at)
          r = IntegrationError::not_implemented(
              "the antiderivative " + message_text(pool, d->value) + " jumps or has no value beside " +
              message_text(pool, x) + " ≈ " + positional_shortest(*at) +
              ", where the integrand is finite (a pole of a tangent written back, or a point where what a root, a "
              "fractional power or a logarithm takes vanishes, turns sign or crosses its cut); no continuous form was "
              "found");
      }
    }
    const auto* e = std::get_if<IntegrationError>(&r);
    if (ctx.refusal_floor >= ctx.nesting && !(e && is_budget_failure(*e))) {
      ctx.outcome_memo.insert_or_assign(memo_key, r);
    } else if (e && e->kind == IntegrationError::Kind::NotImplemented && !is_budget_failure(*e) && ctx.refusal_floor > 0) {
      const int level = ctx.refusal_floor;
      ctx.scoped_declines.insert_or_assign(memo_key, IntegrationContext::ScopedDecline{r, level, ctx.open_calls[level - 1]});
    }
    ctx.refusal_floor = std::min(floor_before, ctx.refusal_floor);
    return r;
  } catch (const BudgetExhausted& stop) {
    // An interrupt signal has its own Python error set: let the boundary see it.
    if (stop.signal_pending) throw;
    return IntegrationError::from_budget(stop.error);
  }
}

}  // namespace

IntegrationContext outermost_context(ExprPool& pool) { return IntegrationContext{pool, &integrate_in, &integrate_by_rules}; }

namespace {

// The input's normal forms, made once where it enters so that every spelling
// of one integrand meets the same stages, and the answer spelled back.
IntegrationResult integrate_normal_forms(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  std::vector<RewriteStep> steps;
  // A constant that is an exact zero written another way (sin(10^23 + π) +
  // sin(10^23)) is 0: no stage divides by it or states it as nonzero.
  const ExprId zeros = with_proven_zeros(f, pool);
  if (zeros != f) push_step(steps, RewriteStep{"proven_zero_constants", f, zeros, {}});
  const ExprId roots = square_roots_as_one_generator(zeros, x, pool);
  if (roots != zeros) push_step(steps, RewriteStep{"square_roots_as_one_generator", zeros, roots, {}});
  const ExprId outside = exponentials_out_of_roots(roots, x, pool);
  if (outside != roots) push_step(steps, RewriteStep{"exponential_out_of_root", roots, outside, {}});
  ConstantBasePowers powers = constant_base_powers_as_exp(outside, x, pool);
  const ExprId g = powers.value;
  if (g != outside) push_step(steps, RewriteStep{"constant_base_as_exponential", outside, g, std::move(powers.conditions)});
  if (g == f) return integrate_in(f, x, ctx);
  IntegrationResult r = integrate_in(g, x, ctx);
  if (auto* d = std::get_if<DerivedExpr>(&r)) {
    extend_steps(steps, std::move(d->steps));
    ExprId back = d->value;
    if (g != outside) back = exp_of_constant_log_as_power(d->value, x, powers.bases, pool);
    if (back != d->value) push_step(steps, RewriteStep{"exponential_as_constant_base", d->value, back, {}});
    return DerivedExpr{std::move(steps), back};
  }
  return r;
}

// After a decline, f once more with the integer powers of products and
// powers distributed, which holds for every branch: 1/(1 + sin x)² built as
// ((1 + sin x)²)⁻¹ then meets the rules for a sum raised to a negative power.
// Only after a decline, because the spelling as built can be the one a stage
// wants (1/(√(x − 1)·√(x + 1)) is one root of x² − 1). Powers u^v with x in
// both u and v are taken as exp(v·log u) then too. Last, when every stage
// (the elliptic forms among them) has declined, Chebyshev's verdict on
// binomials.
IntegrationResult after_decline(IntegrationResult declined, ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const ExprId powers = by_parts::normalize_integer_powers(f, pool);
  SubsMap as_powers;
  const ExprId g = variable_powers_as_exp(powers, x, pool, as_powers);
  if (g != f) {
    IntegrationResult again = integrate_normal_forms(g, x, ctx);
    if (auto* d = std::get_if<DerivedExpr>(&again)) {
      std::vector<RewriteStep> steps;
      if (powers != f) push_step(steps, RewriteStep{"integer_powers_distributed", f, powers, {}});
      if (g != powers) push_step(steps, RewriteStep{"variable_powers_as_exponential", powers, g, {}});
      extend_steps(steps, std::move(d->steps));
      const ExprId F = as_powers.empty() ? d->value : subs(d->value, as_powers, pool);
      if (F != d->value) push_step(steps, RewriteStep{"exponential_as_variable_power", d->value, F, {}});
      return DerivedExpr{std::move(steps), F};
    }
    // A proof on the respelled integrand is a proof on f, which it equals.
    const auto& e = std::get<IntegrationError>(again);
    if (e.kind == IntegrationError::Kind::NonElementary || is_budget_failure(e)) return again;
  }
  if (auto verdict = binomial_verdict(powers, x, pool)) return std::move(*verdict);
  return declined;
}

// Sizes read from the graph before any stage walks or expands it, each shared
// node once: a few dozen shared nodes can stand for a dense polynomial of
// degree 2^60 (a monomial of that degree is no expansion and integrates at
// once), and calls may nest past what the stages search.
std::optional<IntegrationError> size_refusal(ExprId f, ExprId x, ExprPool& pool) {
  const ExpansionBound fraction = expansion_bound(pool, f, {x}, true);
  const ExpansionBound size = as_one_polynomial(fraction);
  if (size.terms > 1 && size.terms * size.bits > kMaxPowerTotalBits)
    return IntegrationError::not_implemented("the integrand " + message_text(pool, f) +
                                             " expands past the polynomial size limits");
  if (const uint32_t radicals = radical_nesting(f, x, pool); radicals > kMaxRadicalNesting)
    return IntegrationError::not_implemented("the integrand " + message_text(pool, f) + " nests " +
                                             std::to_string(radicals) + " radicals in " + message_text(pool, x) +
                                             ", past the " + std::to_string(kMaxRadicalNesting) +
                                             " the integrator searches");
  // Over one common denominator: the rational stages divide, take gcds and
  // resultants and factor, in time that grows far faster than the fraction
  // (m -> m + 1/m twelve times is a fraction of degree 4096 in a dozen nodes).
  if (!fraction.den_degrees.empty() && fraction.den_degrees[0] > 0 && size.terms * size.bits > kMaxSearchExpansionBits)
    return IntegrationError::not_implemented("the integrand " + message_text(pool, f) +
                                             " is, over one common denominator, past the size the rational stages take");
  return std::nullopt;
}

}  // namespace

IntegrationResult integrate(ExprId f, ExprId x, ExprPool& pool) {
  IntegrationContext ctx = outermost_context(pool);
  const SearchAllowance allowance(kSearchSteps);
  try {
    if (!std::holds_alternative<node::Symbol>(pool.node(x))) return integrate_in(f, x, ctx);
    if (auto refused = size_refusal(f, x, pool)) return std::move(*refused);
    IntegrationResult r = integrate_normal_forms(f, x, ctx);
    const auto* e = std::get_if<IntegrationError>(&r);
    if (!e || e->kind != IntegrationError::Kind::NotImplemented || is_budget_failure(*e)) return r;
    return after_decline(std::move(r), f, x, ctx);
  } catch (const BudgetExhausted& stop) {
    // The rewrites before and after the driver poll the budget too.
    if (stop.signal_pending) throw;
    return IntegrationError::from_budget(stop.error);
  }
}

}  // namespace quorvane
