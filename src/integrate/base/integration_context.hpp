#pragma once
// The state one call of `integrate` carries down through its strategies: the
// pool, how deeply sub-integrals and substitutions nest, which re-entrant
// rules are already open, and the calls that integrate a sub-integral. Rules
// and stages reach the driver only through `sub_integral` (the whole driver)
// and `rule_integral` (its rule table alone), so none depends on it.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// A coefficient of the logarithmic case handed to the whole driver: the
// integrand, the generator θ and x.
using LogGeneratorKey = std::tuple<ExprId, ExprId, ExprId>;

// A candidate u of a u-substitution, u′, and the integrand G(t) it leaves.
struct PreparedSubstitution {
  ExprId u, du, G;
};

struct IntegrationContext {
  using SubIntegral = IntegrationResult (*)(ExprId f, ExprId x, IntegrationContext& ctx);

  ExprPool& pool;
  SubIntegral sub_integral;
  SubIntegral rule_integral;
  int nesting = 0;             // open calls of the driver, this one included
  // Of those, the calls that only split the integrand linearly: a constant
  // factor taken out (c·∫g) or one term of a sum. They open no new branch, so
  // the limits on how deep the searches nest skip them (search_depth).
  int split_calls = 0;
  int substitution_depth = 0;  // u-substitutions enclosing the current integrand
  // Which kind of substitution the current integrand comes from. Inside a
  // u-substitution or a rationalising one (Substituted) rational integration
  // answers without sums over roots: the substituted variable would have to be
  // carried into them. Inside a parametrisation or an Euler substitution
  // (Parametrised) a sum over roots is kept only where it can be written out
  // as logarithms and arctangents before substituting back. The driver's
  // u-substitution keeps the mode it runs in and settles the sums in its
  // answer itself: written out, or kept where they are real along x.
  enum class Nesting : uint8_t { TopLevel = 0, Parametrised = 1, Substituted = 2 };
  Nesting nesting_mode = Nesting::TopLevel;
  // Re-entrant rules that are open: each declines when met again below itself.
  bool by_parts_open = false;
  bool log_parts_open = false;
  bool inverse_trig_parts_open = false;
  bool inverse_trig_power_open = false;
  // The Risch stage's outcomes by integrand (x fixed per key) for the life of
  // the outermost call: the rules meet the same sub-integrals many times.
  absl::flat_hash_map<std::pair<ExprId, ExprId>, IntegrationResult> risch_memo;
  // The steps the field arithmetic of the Risch towers has taken in this
  // call, all towers together, against the step limit.
  uint64_t tower_steps = 0;
  // The logarithmic case's driver calls that are open: the same one met
  // again below itself is refused, not recursed into.
  absl::flat_hash_set<LogGeneratorKey> active_log_generators;
  // The driver's open calls by integrand, with their nesting level: one met
  // again below itself is a cycle of rules (by parts turning ∫u·v′ into
  // ∫u′·v and back) and is refused, not recursed into.
  absl::flat_hash_map<std::pair<ExprId, ExprId>, int> open_integrands;
  // The outermost level a refusal met since the current call began refers
  // to (an open integrand's level, 0 for the nesting limit): an outcome is
  // the same wherever it is computed only when no refusal below it refers
  // to a call above it.
  static constexpr int kNoRefusal = 1 << 30;
  int refusal_floor = kNoRefusal;
  // Outcomes of driver calls that met no such refusal, by integrand and the
  // rule state they were computed in: the rules meet one sub-integral on
  // many branches.
  absl::flat_hash_map<std::tuple<ExprId, ExprId, uint32_t>, IntegrationResult> outcome_memo;
  // The open driver calls by level (index 0 the outermost), each a number of
  // its own, and the declines that met a refusal of a call above them: such a
  // decline holds again wherever that call is still open (below it the rules
  // meet the same cycles), and is met there again on many branches of one
  // search (by parts and substitutions handing one integral back and forth).
  struct ScopedDecline {
    IntegrationResult outcome;
    int level;          // the refused call's level, as refusal_floor counts
    uint64_t call = 0;  // and its number
  };
  std::vector<uint64_t> open_calls;
  // The u-substitution's forms of an integrand by (f, x), and each form's
  // substitution u by (form, u, x) (none where it leaves x behind): functions
  // of the integrand alone, which the search meets on many branches.
  absl::flat_hash_map<std::pair<ExprId, ExprId>, std::vector<ExprId>> substitution_forms;
  absl::flat_hash_map<std::tuple<ExprId, ExprId, ExprId>, std::optional<PreparedSubstitution>> prepared_substitutions;
  // The generator substitution's gate on a candidate F of f, by (F, f, x).
  absl::flat_hash_map<std::tuple<ExprId, ExprId, ExprId>, bool> substitution_gate;
  // The square-factor route's candidate F for f = A + B·√R made real and
  // certified (none when it fails), by (F, A, B·√R's reduced form, √R, x):
  // respellings of one integrand reach it with one candidate, and the signs
  // of its logarithms and its certification read F on grids of points.
  absl::flat_hash_map<std::tuple<ExprId, ExprId, ExprId, ExprId, ExprId>, std::optional<ExprId>> square_factor_checks;
  uint64_t calls_made = 0;
  absl::flat_hash_map<std::tuple<ExprId, ExprId, uint32_t>, ScopedDecline> scoped_declines;

  // A refusal of f because it is open above (or of a key tied to it).
  void note_refusal_of(ExprId f, ExprId x) {
    const auto open = open_integrands.find({f, x});
    refusal_floor = std::min(refusal_floor, open == open_integrands.end() ? 0 : open->second);
  }
  // By parts on an integrand proved non-elementary: ∫f = R + s·∫w with R
  // elementary, so every whole form of w is non-elementary too and the Risch
  // stage need not prove it again.
  bool parts_after_verdict = false;

  IntegrationResult integrate(ExprId f, ExprId x) { return sub_integral(f, x, *this); }
  IntegrationResult integrate_by_rules(ExprId f, ExprId x) { return rule_integral(f, x, *this); }
};

// One field of the context set for the life of a scope and restored after.
template <class T>
class ContextSetting {
 public:
  ContextSetting(T& slot, T value) : slot_(slot), saved_(std::exchange(slot, std::move(value))) {}
  ~ContextSetting() { slot_ = std::move(saved_); }
  ContextSetting(const ContextSetting&) = delete;
  ContextSetting& operator=(const ContextSetting&) = delete;

 private:
  T& slot_;
  T saved_;
};

}  // namespace quorvane
