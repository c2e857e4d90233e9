// The rewrite engine and the named entry points.
#include <algorithm>
#include <array>
#include <thread>
#include <tuple>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "fixture.hpp"
#include "primitive/registry.hpp"
#include "simplify/builtin_rules.hpp"
#include "simplify/engine.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/primitive_adapter.hpp"
#include "simplify/rule_dispatch.hpp"
#include "simplify/rule_lists.hpp"
#include "simplify/stack_segment.hpp"

using namespace quorvane;

namespace {

class Engine : public qtest::ExprFixture {
 protected:
  std::vector<std::string_view> rule_names(const DerivedExpr& d) {
    std::vector<std::string_view> out;
    for (const RewriteStep& s : d.steps) out.push_back(s.rule);
    return out;
  }
};

// f(a) → f(f(a)) at every call of f: it never reaches a fixpoint.
class Nesting final : public Rule {
 public:
  std::string_view name() const override { return "nesting"; }
  NodeKindMask kind_mask() const override { return kind_bits::Func; }
  RuleResult apply(ExprId id, ExprPool& pool) const override {
    const auto* f = std::get_if<node::Func>(&pool.node(id));
    if (!f || f->name != "f") return std::nullopt;
    return single_step("nesting", id, pool.func("f", {id}));
  }
};

// Violates an invariant the way a broken rule would.
class Exploding final : public Rule {
 public:
  std::string_view name() const override { return "exploding"; }
  NodeKindMask kind_mask() const override { return kind_bits::Symbol; }
  RuleResult apply(ExprId, ExprPool& pool) const override { (void)pool.node(expr_id(0xFFFFFFF0u)); return std::nullopt; }
};

// A rule that only names itself and its mask, for dispatch tables.
class Masked final : public Rule {
 public:
  Masked(std::string_view name, NodeKindMask mask, bool sticks) : name_(name), mask_(mask), sticks_(sticks) {}
  std::string_view name() const override { return name_; }
  NodeKindMask kind_mask() const override { return mask_; }
  RuleResult apply(ExprId, ExprPool&) const override { return std::nullopt; }
  bool declines_stick() const override { return sticks_; }

 private:
  std::string_view name_;
  NodeKindMask mask_;
  bool sticks_;
};

TEST_F(Engine, DispatchOffersEachKindItsRulesInListOrder) {
  namespace kb = kind_bits;
  RuleList list;
  list.push_back(std::make_unique<Masked>("sums", kb::Add, true));
  list.push_back(std::make_unique<Masked>("every", kb::Every, true));
  list.push_back(std::make_unique<Masked>("others", kb::Other, false));
  list.push_back(std::make_unique<Masked>("atoms", kb::Symbol | kb::Integer, true));
  const RuleDispatch dispatch(list);
  const std::tuple<NodeKind, std::vector<std::string_view>, bool> cases[] = {
      {NodeKind::Add, {"sums", "every"}, true},
      {NodeKind::Mul, {"every"}, true},
      {NodeKind::Symbol, {"every", "atoms"}, true},
      {NodeKind::Integer, {"every", "atoms"}, true},
      {NodeKind::Piecewise, {"every", "others"}, false},
      {NodeKind::RootSum, {"every", "others"}, false},
  };
  for (const auto& [kind, names, sticks] : cases) {
    std::vector<std::string_view> got;
    for (const Rule* r : dispatch.for_kind(kind)) got.push_back(r->name());
    EXPECT_EQ(got, names) << node_kind_name(kind);
    EXPECT_EQ(dispatch.declines_stick(kind), sticks) << node_kind_name(kind);
  }
}

TEST_F(Engine, RuleListsHaveTheirMembersInOrder) {
  RuleList d = default_rules(false), e = default_rules(true), t = trig_normal_form_rules();
  const size_t base = 15;
  EXPECT_EQ(d.size(), base);
  EXPECT_EQ(e.size(), base + 2);
  EXPECT_EQ(e[base]->name(), "expand_pow");
  EXPECT_EQ(e[base + 1]->name(), "expand_mul");
  EXPECT_EQ(t.size(), base + 6);
  EXPECT_EQ(t.back()->name(), "pythagorean_multi_angle");
  EXPECT_EQ(trig_rules().size(), 11u);
  EXPECT_EQ(log_exp_rules().size(), 4u);
  EXPECT_EQ(default_rules_with(pauli_rule_sets()).back()->name(), "pauli_algebra");
}

TEST_F(Engine, RegisteredFunctionsSimplifyThemselves) {
  EXPECT_EQ(default_rules(false)[8]->name(), "primitive_simplify");
  // Whatever the registry answers for gamma(5) is what simplify returns, in one step.
  std::vector<ExprId> five{I(5)};
  if (auto own = builtin_registry().simplify_by_name("gamma", five, p)) {
    DerivedExpr g = simplify(f("gamma", I(5)), p);
    EXPECT_EQ(g.value, *own);
    ASSERT_FALSE(g.steps.empty());
    EXPECT_EQ(g.steps[0].rule, "primitive_simplify");
  }
  // sin has no simplification of its own; unknown names are not registered.
  EXPECT_EQ(simplify(f("sin", x), p).value, f("sin", x));
  EXPECT_EQ(simplify(f("no_such_function", I(5)), p).value, f("no_such_function", I(5)));
}

// Declines every product, noting where it was asked.
class Asked final : public Rule {
 public:
  explicit Asked(std::vector<ExprId>& seen) : seen_(seen) {}
  std::string_view name() const override { return "asked"; }
  NodeKindMask kind_mask() const override { return kind_bits::Mul; }
  RuleResult apply(ExprId id, ExprPool&) const override {
    seen_.push_back(id);
    return std::nullopt;
  }
  bool declines_stick() const override { return true; }

 private:
  std::vector<ExprId>& seen_;
};

TEST_F(Engine, ARewriteOntoADeclinedNodeEndsTheRulesThere) {
  // mul_one turns 1·x·y into x·y; where the run already found every rule
  // declining at x·y, no rule is asked there again, and the node, the step
  // and the exhausted flag are what asking would have given.
  std::vector<ExprId> seen;
  RuleList rules;
  rules.push_back(builtin_rule("mul_one"));
  rules.push_back(std::make_unique<Asked>(seen));
  const RuleDispatch dispatch(rules);
  const ExprId xy = mul({x, y});
  SettledNodes known;
  known.mark_declined(xy);
  const std::pair<ExprId, ExprId> cases[] = {{raw_mul({I(1), x, y}), xy}, {raw_mul({I(1), x, a}), mul({x, a})}};
  const SettledNodes* const runs[] = {nullptr, &known};
  for (const SettledNodes* k : runs) {
    for (const auto& [e, target] : cases) {
      seen.clear();
      std::vector<RewriteStep> log;
      RunControl control;
      bool exhausted = false;
      const ExprId out = apply_rules_at(e, p, dispatch, control, log, &exhausted, k);
      EXPECT_EQ(out, target);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].rule, "mul_one");
      EXPECT_EQ(log[0].after, target);
      EXPECT_TRUE(exhausted);
      const bool skipped = k && target == xy;
      EXPECT_EQ(seen, skipped ? std::vector<ExprId>{} : std::vector<ExprId>{target}) << text(target);
    }
  }
}

TEST_F(Engine, SimplifiesToAFixpointAndLogsEachRewrite) {
  // 2·x + 3·x + 0 → 5·x
  ExprId e = add({mul({I(2), x}), mul({I(3), x}), I(0)});
  DerivedExpr d = simplify(e, p);
  EXPECT_EQ(d.value, mul({I(5), x}));
  ASSERT_FALSE(d.steps.empty());
  EXPECT_EQ(d.steps.front().before, e);
  EXPECT_EQ(d.steps.back().after, d.value);
  // Already simplified: one pass, no steps.
  DerivedExpr again = simplify(d.value, p);
  EXPECT_EQ(again.value, d.value);
  EXPECT_TRUE(again.steps.empty());
}

TEST_F(Engine, TermsThatFirstMeetInACollectedSumMergeThere) {
  // 2·y from a product of one factor, y from a sum of one term: collecting
  // makes them beside 3·y, and asking the rule again merges them.
  const ExprId one_term = add({y});
  const std::pair<ExprId, ExprId> cases[] = {
      {add({mul({y}), mul({y}), mul({I(3), y})}), mul({I(5), y})},
      {add({mul({I(2), one_term}), mul({I(-1), one_term}), mul({I(3), y})}), mul({I(4), y})},
  };
  for (const auto& [e, want] : cases) {
    const ExprId got = simplify(e, p).value;
    EXPECT_EQ(got, want) << text(e) << " gave " << text(got);
  }
}

TEST_F(Engine, SharedSubexpressionIsRewrittenOncePerPass) {
  ExprId s = add({x, x});
  ExprId e = p.func("g", {s, s});
  DerivedExpr d = simplify(e, p);
  EXPECT_EQ(d.value, p.func("g", {mul({I(2), x}), mul({I(2), x})}));
  EXPECT_EQ(rule_names(d), std::vector<std::string_view>{"collect_add_terms"});
}

TEST_F(Engine, UnsortedSumsAndProductsComeBackSortedWithoutSteps) {
  // Nothing below them changes, so only their own order has them rebuilt;
  // their parents are rebuilt around them, and factors that do not commute
  // keep their order.
  RuleList none;
  const ExprId A = NC("A"), B = NC("B");
  const ExprId yx = raw_add({y, x}), x_y = add({x, y});
  const ExprId ba = raw_mul({B, A});
  struct Case {
    const char* what;
    ExprId input, expected;
  } cases[] = {
      {"y + x", yx, x_y},
      {"y·x", raw_mul({y, x}), mul({x, y})},
      {"g(y·x)", f("g", raw_mul({y, x})), f("g", mul({x, y}))},
      {"(y + x)^2", pw(yx, I(2)), pw(x_y, I(2))},
      {"g(y + x) + x", add({f("g", yx), x}), add({f("g", x_y), x})},
      {"B·A", ba, ba},
      {"g(B·A)", f("g", ba), f("g", ba)},
  };
  for (const Case& c : cases) {
    DerivedExpr d = simplify_with_rules(c.input, p, none);
    EXPECT_EQ(d.value, c.expected) << c.what;
    EXPECT_TRUE(d.steps.empty()) << c.what;
  }
}

TEST_F(Engine, RootSumChildrenAreNotRewritten) {
  ExprId body = add({x, x});
  ExprId rs = p.intern(node::RootSum{add({pw(x, I(2)), I(-2)}), x, body});
  EXPECT_EQ(simplify(rs, p).value, rs);
}

// One run asks the cancelling rules about the same subtrees again and again; the
// answers it remembers must keep ∞ guarded and still let ∞-free parts cancel.
TEST_F(Engine, RemembersWhichSubtreesMentionInfinityWithinARun) {
  ExprId t = add({x, inf});
  ExprId u = add({f("sin", x), y});
  for (int i = 0; i < 40; ++i) u = f("cos", u);  // deep enough to need a stack segment on some threads
  ExprId e = add({mul({I(0), t}), pw(t, I(0)), add({t, neg(t)}), mul({I(0), u}), pw(u, I(0)), mul({y, pw(t, I(0))})});
  for (auto* simplifier : {&simplify, &simplify_expanded}) {
    DerivedExpr d = simplifier(e, p);
    std::vector<std::pair<std::string_view, ExprId>> seen;
    for (const RewriteStep& s : d.steps) seen.emplace_back(s.rule, s.before);
    auto has = [&](std::string_view rule, ExprId before) {
      return std::find(seen.begin(), seen.end(), std::pair{rule, before}) != seen.end();
    };
    EXPECT_TRUE(has("mul_zero", mul({I(0), u})));
    EXPECT_TRUE(has("pow_zero", pw(u, I(0))));
    for (std::string_view cancelling : {"mul_zero", "pow_zero", "const_fold"}) {
      EXPECT_FALSE(has(cancelling, mul({I(0), t}))) << cancelling;
      EXPECT_FALSE(has(cancelling, pw(t, I(0)))) << cancelling;
      EXPECT_FALSE(has(cancelling, mul({I(0), inf}))) << cancelling;
    }
    EXPECT_NE(text(d.value).find("\u221e"), std::string::npos) << text(d.value);
  }
}

// Declines only on its first question at the symbol a, as a stateful rule may:
// the engine must not take its earlier decline for the answer of a later pass.
class SecondTimeLucky final : public Rule {
 public:
  explicit SecondTimeLucky(ExprId a, ExprId b) : a_(a), b_(b) {}
  std::string_view name() const override { return "second_time_lucky"; }
  NodeKindMask kind_mask() const override { return kind_bits::Symbol; }
  RuleResult apply(ExprId id, ExprPool&) const override {
    if (id != a_ || ++asked_ < 2) return std::nullopt;
    return single_step("second_time_lucky", id, b_);
  }

 private:
  ExprId a_, b_;
  mutable int asked_ = 0;
};

TEST_F(Engine, AsksRulesWhoseDeclinesMayChangeAgainEveryPass) {
  RuleList rules = default_rules(false);
  rules.push_back(std::make_unique<SecondTimeLucky>(a, b));
  // Pass 1 collects x + x and declines a; pass 2 asks again at a.
  DerivedExpr d = simplify_with_rules(add({mul({a, y}), x, x}), p, rules);
  EXPECT_EQ(d.value, add({mul({b, y}), mul({I(2), x})})) << text(d.value);
}

TEST_F(Engine, ZeroPassesAndCancellationReturnTheInput) {
  ExprId e = add({x, x});
  RuleList rules = default_rules(false);
  DerivedExpr d = simplify_with_config(e, p, rules, SimplifyConfig{{}, 0, false});
  EXPECT_EQ(d.value, e);
  EXPECT_TRUE(d.steps.empty());
  request_cancel();
  DerivedExpr c = simplify(e, p);
  ExprId with_fact = f("abs", pos);
  DerivedExpr cf = simplify(with_fact, p);
  clear_cancel();
  EXPECT_EQ(c.value, e);
  EXPECT_TRUE(c.steps.empty());
  // A run the cancel stopped gives back what it reached, without the
  // assumption pass: its caller is out of time.
  EXPECT_EQ(cf.value, with_fact);
  EXPECT_TRUE(cf.steps.empty());
}

TEST_F(Engine, AWalkSeesACancelAtItsFirstNodeWhateverTheThreadPolledBefore) {
  // The thread's own cadence is one poll past a check here: a walk counting on
  // it would rewrite 63 nodes before it looked at the flag.
  ExprId deep = add({x, x});
  for (int i = 0; i < 200; ++i) deep = f("g", deep);
  const RuleList rules = default_rules(false);
  const RuleDispatch dispatch(rules);
  for (ExprId e : {add({x, x}), mul({add({x, x}), add({y, y})}), deep}) {
    ExprId out{};
    std::vector<RewriteStep> log;
    std::thread([&] {
      RunControl control;
      (void)control.should_stop();
      request_cancel();
      NodeMemo memo;
      SettledNodes known;
      RewritePass pass(p, dispatch, memo, known, control, &log);
      out = rewrite_subtree(e, pass);
      clear_cancel();
    }).join();
    EXPECT_EQ(out, e) << text(e);
    EXPECT_TRUE(log.empty()) << text(e);
  }
}

TEST_F(Engine, NonTerminatingRuleStopsInsteadOfLooping) {
  RuleList rules;
  rules.push_back(std::make_unique<Nesting>());
  ExprId e = f("f", x);
  // Without a budget the per-node bound ends the run.
  DerivedExpr d = simplify_with_rules(e, p, rules);
  EXPECT_NE(d.value, e);
  EXPECT_LE(d.steps.size(), size_t(kMaxRewritesPerNode));
  // With a step budget the run ends at the budget too.
  push_budget(Budget{5, std::nullopt, std::nullopt});
  DerivedExpr b = simplify_with_rules(e, p, rules);
  pop_budget();
  EXPECT_NE(b.value, e);
  // With a wall-clock budget already spent, nothing runs.
  push_budget(Budget{std::nullopt, std::nullopt, std::chrono::nanoseconds(1)});
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  DerivedExpr w = simplify_with_rules(e, p, rules);
  pop_budget();
  EXPECT_EQ(w.value, e);
}

TEST_F(Engine, DeepChainsUseStackSegmentsWithTheSameResult) {
  // 5000 nested calls around x + x: far more frames than the calling thread may use.
  ExprId e = add({x, x});
  for (int i = 0; i < 5000; ++i) e = f("g", e);
  DerivedExpr deep = simplify(e, p);
  ExprId want = mul({I(2), x});
  for (int i = 0; i < 5000; ++i) want = f("g", want);
  EXPECT_EQ(deep.value, want);
  EXPECT_EQ(rule_names(deep), std::vector<std::string_view>{"collect_add_terms"});
  // A huge stack of our own gives the same log.
  DerivedExpr inline_run;
  std::thread([&] { inline_run = simplify(e, p); }).join();
  EXPECT_EQ(inline_run.value, deep.value);
  EXPECT_EQ(inline_run.steps.size(), deep.steps.size());
}

TEST_F(Engine, DeepExpressionsWithFactsRunTheAssumptionPassWithoutRecursion) {
  ExprId e = f("sqrt", pw(pos, I(2)));
  for (int i = 0; i < 20000; ++i) e = f("g", e);
  ExprId want = pos;
  for (int i = 0; i < 20000; ++i) want = f("g", want);
  EXPECT_EQ(simplify(e, p).value, want);
}

TEST_F(Engine, FatalErrorsOnASegmentReachTheCaller) {
  RuleList rules;
  rules.push_back(std::make_unique<Exploding>());
  ExprId e = x;
  for (int i = 0; i < 200; ++i) e = f("g", e);
  try {
    simplify_with_rules(e, p, rules);
    FAIL() << "the invariant violation was swallowed";
  } catch (const InternalError& err) {
    EXPECT_STREQ(err.what(), "ExprPool: ExprId out of range");
  }
}

TEST_F(Engine, GuardedFramesCloseOnReturnAndOnThrow) {
  // A frame left open would count against every later run on this thread,
  // sending it to stack segments ever sooner.
  const size_t open = recursion_guard().open_frames;
  ExprId e = add({x, x});
  for (int i = 0; i < 20; ++i) e = f("g", e);
  simplify(e, p);
  EXPECT_EQ(recursion_guard().open_frames, open);
  RuleList rules;
  rules.push_back(std::make_unique<Exploding>());
  EXPECT_THROW(simplify_with_rules(e, p, rules), InternalError);
  EXPECT_EQ(recursion_guard().open_frames, open);
}

TEST_F(Engine, SymbolDomainsTriggerTheAssumptionPass) {
  DerivedExpr d = simplify(f("sqrt", pw(pos, I(2))), p);
  EXPECT_EQ(d.value, pos);
  ASSERT_FALSE(d.steps.empty());
  ExprId nz = S("w", Domain::NonZero);
  DerivedExpr n = simplify(pw(nz, I(0)), p);  // pow_zero folds it anyway, with its condition
  EXPECT_EQ(n.value, I(1));
  EXPECT_EQ(n.steps[0].side_conditions, std::vector{SideCondition::non_zero(nz)});
}

TEST_F(Engine, ExpandingRunsReportTheirLimit) {
  ExprId big = pw(add({a, b}), I(13));
  DerivedExpr d = simplify_expanded(big, p);
  EXPECT_EQ(d.value, big);
  ASSERT_EQ(d.steps.size(), 1u);
  EXPECT_EQ(d.steps[0].rule, "expand_pow_limit_reached");
  DerivedExpr sq = simplify_expanded(pw(add({a, b}), I(2)), p);
  ExprId ab = mul({a, b});
  EXPECT_EQ(sq.value, add({pw(a, I(2)), mul({I(2), ab}), pw(b, I(2))}));
}

TEST_F(Engine, SessionRunsGiveWhatFreshRunsGive) {
  // Parts first, then a whole that holds their raw and their simplified forms:
  // what the session learnt from the parts must not change the whole's steps.
  ExprId u = mul({add({x, x}), y, I(1)});
  ExprId v = add({mul({I(0), c}), pw(add({y, I(0)}), I(1))});
  std::vector<ExprId> parts{u, v};
  for (ExprId part : {u, v}) parts.push_back(simplify(part, p).value);
  ExprId whole = add({mul({u, c}), v, mul({parts[2], parts[3]}), f("sin", add({v, I(0)}))});
  auto log = [](const DerivedExpr& d) {
    std::vector<std::tuple<std::string_view, ExprId, ExprId>> out;
    for (const RewriteStep& s : d.steps) out.emplace_back(s.rule, s.before, s.after);
    return out;
  };
  SimplifySession session(p, default_rules(false));
  for (ExprId e : parts) {
    DerivedExpr shared = session.run(e), fresh = simplify(e, p);
    EXPECT_EQ(shared.value, fresh.value);
    EXPECT_EQ(log(shared), log(fresh));
  }
  DerivedExpr shared = session.run(whole), fresh = simplify(whole, p);
  EXPECT_EQ(shared.value, fresh.value);
  EXPECT_EQ(log(shared), log(fresh));
  EXPECT_FALSE(fresh.steps.empty());
}

TEST_F(Engine, SharedDefaultDispatchIsTheDefaultListGroupedByKind) {
  // simplify and simplify_expanded run a grouping built once per process: it must
  // offer, kind by kind, the rules a fresh grouping of the list offers, in order,
  // and give the same values and steps (the expanding variant and symbol-domain
  // facts included).
  auto names = [](std::span<const Rule* const> rules) {
    std::vector<std::string_view> out;
    for (const Rule* r : rules) out.push_back(r->name());
    return out;
  };
  for (bool expand : {false, true}) {
    const RuleList list = default_rules(expand);
    const RuleDispatch fresh(list);
    for (uint8_t k = 0; k <= uint8_t(NodeKind::RootSum); ++k) {
      EXPECT_EQ(names(default_dispatch(expand).for_kind(NodeKind(k))), names(fresh.for_kind(NodeKind(k))));
      EXPECT_EQ(default_dispatch(expand).declines_stick(NodeKind(k)), fresh.declines_stick(NodeKind(k)));
    }
  }
  auto log = [](const DerivedExpr& d) {
    std::vector<std::tuple<std::string_view, ExprId, ExprId>> out;
    for (const RewriteStep& s : d.steps) out.emplace_back(s.rule, s.before, s.after);
    return out;
  };
  const ExprId exprs[] = {add({x, x, mul({I(0), y})}), pw(add({x, I(1)}), I(3)),
                          mul({pw(pos, R(1, 2)), pw(pos, R(1, 2)), f("sqrt", pw(a, I(2)))}), f("exp", f("log", pos))};
  for (ExprId e : exprs) {
    DerivedExpr shared = simplify(e, p), own = simplify_with_config(e, p, default_rules(false), {});
    EXPECT_EQ(shared.value, own.value) << text(e);
    EXPECT_EQ(log(shared), log(own)) << text(e);
    shared = simplify_expanded(e, p), own = simplify_with_config(e, p, default_rules(true), {{}, 100, true});
    EXPECT_EQ(shared.value, own.value) << text(e);
    EXPECT_EQ(log(shared), log(own)) << text(e);
  }
}

TEST_F(Engine, SimplifyManySharesOnePassMemo) {
  EXPECT_TRUE(simplify_many({}, p).empty());
  ExprId e = add({x, x});
  std::vector<ExprId> in{e, e, y};
  auto out = simplify_many(in, p);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].value, mul({I(2), x}));
  EXPECT_EQ(out[1].value, out[0].value);
  EXPECT_EQ(out[0].steps.size(), 1u);
  EXPECT_TRUE(out[1].steps.empty());
  EXPECT_EQ(out[2].value, y);
}

TEST_F(Engine, DepthCheckRefusesOnlyWhenTheAssumptionPassWouldRun) {
  auto chain = [&](ExprId leaf, int depth) {
    ExprId e = leaf;
    for (int i = 1; i < depth; ++i) e = f("g", e);
    return e;
  };
  EXPECT_TRUE(check_simplify_depth(p, chain(x, 3000)));
  auto refused = check_simplify_depth(p, chain(pos, 3000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().depth, 3000u);
  EXPECT_EQ(refused.error().limit, 2048u);
  EXPECT_FALSE(check_simplify_depth(p, chain(S("w", Domain::NonZero), 3000)));
  EXPECT_TRUE(check_simplify_depth(p, chain(pos, 2048)));
}

TEST_F(Engine, RotationMatrixIsOrthogonalInTrigNormalForm) {
  // R = Rz(a)·Rx(b); every entry of RᵀR − I must collapse to 0.
  using M = std::array<std::array<ExprId, 3>, 3>;
  auto prod = [&](const M& u, const M& v, bool transpose_u) {
    M out;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        std::vector<ExprId> terms;
        for (int k = 0; k < 3; ++k) terms.push_back(mul({transpose_u ? u[k][i] : u[i][k], v[k][j]}));
        out[i][j] = add(terms);
      }
    return out;
  };
  ExprId ca = f("cos", a), sa = f("sin", a), cb = f("cos", b), sb = f("sin", b);
  M rz{{{ca, neg(sa), I(0)}, {sa, ca, I(0)}, {I(0), I(0), I(1)}}};
  M rx{{{I(1), I(0), I(0)}, {I(0), cb, neg(sb)}, {I(0), sb, cb}}};
  M r = prod(rz, rx, false);
  M rtr = prod(r, r, true);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      ExprId entry = i == j ? add({rtr[i][j], I(-1)}) : rtr[i][j];
      EXPECT_EQ(simplify_trig_normal_form(entry, p).value, I(0)) << i << "," << j << ": " << text(entry);
    }
}

TEST_F(Engine, NamedSimplifiers) {
  auto sq = [&](const char* fn, ExprId arg) { return pw(f(fn, arg), I(2)); };
  EXPECT_EQ(simplify_trig(add({sq("sin", x), sq("cos", x)}), p).value, I(1));
  // R^T R − I for a rotation by x: every entry collapses to 0.
  ExprId c = f("cos", x), s = f("sin", x);
  ExprId entry = add({mul({c, c}), mul({s, s}), I(-1)});
  EXPECT_EQ(simplify_trig_normal_form(entry, p).value, I(0));
  EXPECT_EQ(simplify_log_exp(f("log", f("exp", x)), p, {}).value, x);
  ExprId sx = NC("sx", Domain::Complex), sy = NC("sy", Domain::Complex);
  ExprId sxsy = mul({sx, sy});
  EXPECT_EQ(simplify_pauli(sxsy, p).value, mul({S("ImagUnit", Domain::Complex), NC("sz", Domain::Complex)}));
  EXPECT_EQ(simplify(sxsy, p).value, sxsy);
  // The generator rule comes last: collecting merges sx·sx into sx² first.
  EXPECT_EQ(simplify_pauli(mul({sx, sx}), p).value, pw(sx, I(2)));
  ExprId e1 = NC("cliff_e1"), e2 = NC("cliff_e2");
  EXPECT_EQ(simplify_clifford_orthogonal(mul({e1, e2}), p).value, mul({I(-1), e2, e1}));
}

}  // namespace

// Ids in the dense range, past it, and private ones (top bit) are remembered
// alike, and the next pass starts from nothing.
TEST(NodeMemo, RemembersEveryIdRangeForOnePass) {
  const std::array<ExprId, 4> ids{expr_id(0), expr_id(7), expr_id(uint32_t(1) << 24), expr_id(0x80000005u)};
  NodeMemo memo;
  for (int pass = 0; pass < 3; ++pass) {
    memo.next_pass();
    for (ExprId id : ids) EXPECT_FALSE(memo.find(id)) << raw(id);
    for (size_t i = 0; i < ids.size(); ++i) memo.set(ids[i], ids[(i + 1) % ids.size()]);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(memo.find(ids[i]), ids[(i + 1) % ids.size()]) << raw(ids[i]);
  }
}
