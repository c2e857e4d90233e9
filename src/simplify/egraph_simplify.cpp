#include "simplify/egraph_simplify.hpp"

#include <absl/container/flat_hash_map.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "simplify/const_fold_rules.hpp"
#include "simplify/egraph_program.hpp"
#include "simplify/egraph_term.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/structural_rules.hpp"
#include "simplify/vanishing.hpp"
#include "velmora/engine/egraph.hpp"

namespace quorvane {

namespace {

// The engine reads the input's shared nodes once, but writes the answer it
// extracts as a tree, as large as the input's at most: past this tree size
// (a second or so of the engine's reading and writing) it is not asked.
constexpr uint64_t kMaxTermTreeSize = uint64_t(1) << 16;
// The e-graph of one call: enough for every input the term cap admits to
// saturate its cheap rules, well below the machine's memory.
constexpr uint64_t kMaxEgraphNodes = uint64_t(1) << 22;
constexpr uint64_t kMaxEgraphBytes = uint64_t(1) << 31;

bool has_noncommutative_symbol(ExprId root, const ExprPool& pool) {
  absl::flat_hash_set<ExprId> seen{root};
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    budget_poll();
    const ExprId id = stack.back();
    stack.pop_back();
    const ExprData& d = pool.node(id);
    if (const auto* s = std::get_if<node::Symbol>(&d); s && !s->commutative) return true;
    // A root sum's own variable is bound: only its polynomial and body count.
    const Children which = kind_of(d) == NodeKind::RootSum ? Children::Unbound : Children::All;
    for_each_child(d, which, [&](ExprId c) {
      if (seen.insert(c).second) stack.push_back(c);
    });
  }
  return false;
}

bool is_negative_number(const ExprData& d) {
  if (const auto* i = std::get_if<node::Integer>(&d)) return sgn(i->value.inner) < 0;
  if (const auto* r = std::get_if<node::Rational>(&d)) return sgn(r->value.inner) < 0;
  if (const auto* f = std::get_if<node::Float>(&d)) return mpfr_sgn(f->value.inner.get()) < 0 && !mpfr_nan_p(f->value.inner.get());
  return false;
}

// A power of zero to a negative exponent has no value: such input goes to the
// rule-based simplifier, which leaves it alone. Bases that only simplify to
// zero count too: the engine would cancel (x − x)·(x − x)⁻¹ to 1 under the
// condition x − x ≠ 0, which holds nowhere, and through congruence merge
// every constant with every other. So no condition the engine's result rests
// on (see cancelled_divisors) is identically false.
bool divides_by_zero(const absl::flat_hash_set<ExprId>& subterms, ExprPool& pool, VanishingTest& vanishes) {
  for (ExprId id : subterms) {
    budget_poll();
    const auto* p = std::get_if<node::Pow>(&pool.node(id));
    if (!p || !is_negative_number(pool.node(p->exp))) continue;
    const ExprId base = p->base;
    if (pool.kind(base) == NodeKind::Symbol) continue;
    if (vanishes(base)) return true;
  }
  return false;
}

// x·x⁻¹ → 1 and x⁰ → 1 hold only where x ≠ 0: with x = 0 they merge 0 and 1,
// and through congruence every class. A result from such an e-graph is
// unsound, so it is recognised by two different constants in one class.
bool constants_were_merged(velmora::EGraph& engine) {
  for (auto it = engine.functions().begin(); it != engine.functions().end(); ++it) {
    if (it->second.name().text() != "Num") continue;
    absl::flat_hash_map<uint64_t, uint64_t> constant_of_class;
    for (const velmora::RowView row : it->second.rows()) {
      if (!row.live()) continue;
      const uint64_t cls = engine.union_find().find(row.output().bits);
      auto [slot, fresh] = constant_of_class.try_emplace(cls, row.input(0).bits);
      if (!fresh && slot->second != row.input(0).bits) return true;
    }
  }
  return false;
}

struct EngineResult {
  std::optional<ExprId> candidate;
  bool unsound = false;
};

// The engine after a program prelude (declarations and rulesets), kept per prelude
// text: a call copies it and runs only the schedule of its own term, instead of reading
// and checking the rules again. Empty if the prelude fails (then the whole text runs).
std::optional<velmora::EGraph> prepared_engine(const std::string& prelude) {
  constexpr size_t kMaxPrepared = 16;
  static std::mutex mutex;
  // Never destroyed: engines hold interned names, which must outlive them at exit.
  static auto* cache = new std::map<std::string, std::unique_ptr<const velmora::EGraph>>();
  std::lock_guard lock(mutex);
  auto it = cache->find(prelude);
  if (it == cache->end()) {
    auto engine = std::make_unique<velmora::EGraph>();
    if (!engine->run_program_text(std::nullopt, prelude)) return std::nullopt;
    if (cache->size() >= kMaxPrepared) cache->erase(cache->begin());
    it = cache->emplace(prelude, std::move(engine)).first;
  }
  return *it->second;
}

EngineResult run_engine(const EgraphConfig& config, const EgraphTerm& term, ExprPool& pool,
                        const EgraphTermContext& context) {
  const std::string prelude = egraph_program_prelude(config);
  std::optional<velmora::EGraph> prepared = prepared_engine(prelude);
  velmora::EGraph engine = prepared ? std::move(*prepared) : velmora::EGraph();
  // The core's budget and cancel flag stop the engine between its steps; a
  // saturation that outgrows these sizes stops rewriting and still extracts.
  engine.set_stop_callback([] { return is_cancelled() || !budget_charge(); });
  engine.set_size_limits({kMaxEgraphNodes, kMaxEgraphBytes});
  const std::string schedule = term.bindings + egraph_program_schedule(config, term.root);
  auto outputs = engine.run_program_text(std::nullopt, prepared ? schedule : prelude + schedule);
  if (!outputs || outputs->empty()) return {};
  if (constants_were_merged(engine)) return {std::nullopt, true};
  return {term_to_expr(outputs->back(), pool, context.ids), false};
}

// A bottom-up pass over sums, products, powers and calls, memoised by node;
// the budget is polled at every node (a pass over a sum of 10^6 terms takes
// a second).
class BottomUp {
 public:
  BottomUp(ExprPool& pool, std::function<ExprId(ExprId, std::vector<ExprId>)> build)
      : pool_(pool), build_(std::move(build)) {}

  ExprId run(ExprId id) {
    if (auto it = done_.find(id); it != done_.end()) return it->second;
    budget_poll();
    const NodeKind k = pool_.kind(id);
    ExprId r = id;
    if (k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow || k == NodeKind::Func) {
      std::vector<ExprId> kids;
      for (ExprId c : children(pool_, id, Children::Terms)) kids.push_back(run(c));
      r = build_(id, std::move(kids));
    }
    done_.emplace(id, r);
    return r;
  }

 private:
  ExprPool& pool_;
  std::function<ExprId(ExprId, std::vector<ExprId>)> build_;
  absl::flat_hash_map<ExprId, ExprId> done_;
};

// Pow and Func rebuilt from processed children, interned as they are.
ExprId rebuild_direct(ExprPool& pool, ExprId id, std::vector<ExprId> kids) {
  const ExprData& d = pool.node(id);
  if (kind_of(d) == NodeKind::Pow) return pool.intern(node::Pow{kids[0], kids[1]});
  return pool.intern(node::Func{std::get<node::Func>(d).name, std::move(kids)});
}

ExprId rebuild_sum_or_product(ExprPool& pool, NodeKind k, std::vector<ExprId> kids) {
  return k == NodeKind::Add ? pool.add(std::move(kids)) : pool.mul(std::move(kids));
}

std::optional<int64_t> small_integer(const ExprPool& pool, ExprId id) {
  const auto* i = std::get_if<node::Integer>(&pool.node(id));
  if (!i || !i->value.fits_i64()) return std::nullopt;
  return i->value.to_i64();
}

// Opens nested sums (products) up to the constructors' width, and gives the
// empty sum 0, the empty product 1.
ExprId flat_sum_or_product(ExprPool& pool, NodeKind k, const std::vector<ExprId>& kids) {
  std::vector<ExprId> flat = flatten_children(pool, kids, k == NodeKind::Add ? FlattenKind::Sum : FlattenKind::Product);
  if (flat.empty()) return pool.integer_i64(k == NodeKind::Add ? 0 : 1);
  if (flat.size() == 1) return flat[0];
  return rebuild_sum_or_product(pool, k, std::move(flat));
}

// The cancellations the engine may have made (x·x⁻¹ → 1): each base of a
// negative power in the input that the result no longer mentions was assumed
// non-zero.
std::vector<SideCondition> cancelled_divisors(const absl::flat_hash_set<ExprId>& input_subterms, ExprId result,
                                              const ExprPool& pool) {
  absl::flat_hash_set<ExprId> kept;
  collect_subterms(result, pool, kept);
  std::vector<SideCondition> out;
  for (ExprId id : input_subterms) {
    const auto* p = std::get_if<node::Pow>(&pool.node(id));
    if (!p || !is_negative_number(pool.node(p->exp)) || kept.contains(p->base)) continue;
    if (pool.kind(p->base) != NodeKind::Symbol && pool.kind(p->base) <= NodeKind::Float) continue;  // a number
    add_fact_once(out, SideCondition::non_zero(p->base));
  }
  return out;
}

}  // namespace

void collect_subterms(ExprId id, const ExprPool& pool, absl::flat_hash_set<ExprId>& set) {
  if (!set.insert(id).second) return;
  std::vector<ExprId> stack{id};
  while (!stack.empty()) {
    budget_poll();
    const ExprId cur = stack.back();
    stack.pop_back();
    for_each_child(pool.node(cur), Children::All, [&](ExprId c) {
      if (set.insert(c).second) stack.push_back(c);
    });
  }
}

ExprId fold_integer_powers(ExprId id, ExprPool& pool) {
  BottomUp pass(pool, [&pool](ExprId node, std::vector<ExprId> kids) -> ExprId {
    const NodeKind k = pool.kind(node);
    if (k == NodeKind::Add || k == NodeKind::Mul) return rebuild_sum_or_product(pool, k, std::move(kids));
    if (k == NodeKind::Pow) {
      const auto* b = std::get_if<node::Integer>(&pool.node(kids[0]));
      const auto* e = std::get_if<node::Integer>(&pool.node(kids[1]));
      if (b && e) {
        const mpz_class& base = b->value.inner;
        const mpz_class& exp = e->value.inner;
        if (base == 1) return pool.integer_i64(1);
        if (base == -1) return pool.integer_i64(mpz_even_p(exp.get_mpz_t()) ? 1 : -1);
        if (exp == 0) return pool.integer_i64(1);
        if (exp > 0 && exp <= 4294967295u) {
          // Past the simplifier's own size cap the power is kept, not computed.
          if (double(mpz_sizeinbase(base.get_mpz_t(), 2)) * exp.get_d() <= double(uint64_t(1) << 22)) {
            mpz_class v;
            mpz_pow_ui(v.get_mpz_t(), base.get_mpz_t(), exp.get_ui());
            return pool.integer(BigInt(std::move(v)));
          }
        }
      }
      return rebuild_direct(pool, node, std::move(kids));
    }
    const ExprId built = rebuild_direct(pool, node, std::move(kids));
    if (std::get<node::Func>(pool.node(built)).name == "sqrt")
      if (auto r = apply_sqrt_integer(built, pool)) return r->value;
    return built;
  });
  return pass.run(id);
}

ExprId merge_symbol_terms(ExprId id, ExprPool& pool) {
  BottomUp pass(pool, [&pool](ExprId node, std::vector<ExprId> kids) -> ExprId {
    const NodeKind k = pool.kind(node);
    if (k == NodeKind::Mul) return pool.mul(std::move(kids));
    if (k != NodeKind::Add) return rebuild_direct(pool, node, std::move(kids));
    std::vector<ExprId> rest;
    std::map<ExprId, mpz_class> sums;  // by increasing id
    for (ExprId c : kids) {
      if (pool.kind(c) == NodeKind::Symbol) {
        sums[c] += 1;
        continue;
      }
      if (const auto* m = std::get_if<node::Mul>(&pool.node(c)); m && m->children.size() == 2) {
        const ExprId a = m->children[0], b = m->children[1];
        auto ca = small_integer(pool, a), cb = small_integer(pool, b);
        if (ca && pool.kind(b) == NodeKind::Symbol) {
          sums[b] += mpz_class(static_cast<long>(*ca));
          continue;
        }
        if (cb && pool.kind(a) == NodeKind::Symbol) {
          sums[a] += mpz_class(static_cast<long>(*cb));
          continue;
        }
      }
      rest.push_back(c);
    }
    if (sums.empty()) return pool.add(std::move(kids));
    for (const auto& [symbol, coefficient] : sums) {
      if (coefficient == 0) continue;
      if (coefficient == 1) {
        rest.push_back(symbol);
        continue;
      }
      const ExprId c = pool.integer(BigInt(coefficient));
      rest.push_back(pool.mul({c, symbol}));
    }
    if (rest.empty()) return pool.integer_i64(0);
    if (rest.size() == 1) return rest[0];
    return pool.add(std::move(rest));
  });
  return pass.run(id);
}

ExprId tidy_after_egraph(ExprId id, ExprPool& pool) {
  using Apply = RuleResult (*)(ExprId, ExprPool&);
  static constexpr Apply kRules[] = {apply_add_zero, apply_mul_zero, apply_mul_one,
                                     apply_pow_zero, apply_pow_one,  apply_const_fold};
  BottomUp pass(pool, [&pool](ExprId node, std::vector<ExprId> kids) -> ExprId {
    const NodeKind k = pool.kind(node);
    ExprId cur = (k == NodeKind::Add || k == NodeKind::Mul) ? flat_sum_or_product(pool, k, kids)
                                                            : rebuild_direct(pool, node, std::move(kids));
    for (;;) {
      budget_poll();
      std::optional<ExprId> next;
      for (Apply rule : kRules)
        if (auto r = rule(cur, pool)) {
          next = r->value;
          break;
        }
      if (!next || *next == cur) return cur;
      const NodeKind nk = pool.kind(*next);
      if (nk == NodeKind::Add || nk == NodeKind::Mul) {
        const auto& ops = nk == NodeKind::Add ? std::get<node::Add>(pool.node(*next)).children
                                              : std::get<node::Mul>(pool.node(*next)).children;
        cur = flat_sum_or_product(pool, nk, ops);
      } else {
        cur = *next;
      }
    }
  });
  return pass.run(id);
}

DerivedExpr simplify_egraph(ExprId expr, ExprPool& pool) { return simplify_egraph_with(expr, pool, EgraphConfig{}); }

namespace {

DerivedExpr egraph_or_rules(ExprId expr, ExprPool& pool, const EgraphConfig& config, VanishingTest& vanishes) {
  absl::flat_hash_set<ExprId> subterms;
  collect_subterms(expr, pool, subterms);
  if (divides_by_zero(subterms, pool, vanishes)) {
    // The input has no value anywhere; neither may the result. The rule-based
    // simplifier can still merge (u⁻¹)⁻² into u² or cancel a product against
    // its inverse: then the input is kept as it is.
    DerivedExpr r = simplify(expr, pool);
    absl::flat_hash_set<ExprId> kept;
    collect_subterms(r.value, pool, kept);
    if (!divides_by_zero(kept, pool, vanishes)) return DerivedExpr{{}, expr};
    return r;
  }
  // The engine knows neither non-commuting products nor ∞ (its rules would
  // fold 0·∞ and ∞ − ∞): such input is the rule-based simplifier's.
  if (has_noncommutative_symbol(expr, pool) || mentions_infinity(pool, expr)) return simplify(expr, pool);
  if (config.node_limit && subterms.size() > *config.node_limit)
    return DerivedExpr{{RewriteStep{"egraph_node_limit_exceeded", expr, expr, {}}}, expr};

  EgraphTermContext context;
  ExprId candidate = expr;
  std::string_view note;
  if (auto term = expr_to_term(context, expr, pool, kMaxTermTreeSize)) {
    EngineResult r = run_engine(config, *term, pool, context);
    if (r.candidate) candidate = *r.candidate;
    if (r.unsound) note = "egraph_constants_merged";
  }
  ExprId value = tidy_after_egraph(merge_symbol_terms(fold_integer_powers(candidate, pool), pool), pool);
  DerivedExpr out{{}, value};
  if (!note.empty()) out.steps.push_back(RewriteStep{note, expr, expr, {}});
  if (value != expr) out.steps.push_back(RewriteStep{"egraph_simplify", expr, value, cancelled_divisors(subterms, value, pool)});
  return out;
}

bool identically_false(const SideCondition& c, VanishingTest& vanishes) {
  if (c.kind != SideCondition::Kind::NonZero && c.kind != SideCondition::Kind::Positive) return false;
  return vanishes(c.expr);
}

}  // namespace

// A result that rests on a condition holding nowhere (u ≠ 0 for a u that is
// identically zero) is valid nowhere: the input comes back instead.
// A run the budget or a cancel stops gives the input back, as every other
// failure does: the simplifier reports no error.
DerivedExpr simplify_egraph_with(ExprId expr, ExprPool& pool, const EgraphConfig& config) {
  VanishingTest vanishes(pool);
  DerivedExpr out;
  try {
    out = egraph_or_rules(expr, pool, config, vanishes);
  } catch (const BudgetExhausted&) {
    return DerivedExpr{{}, expr};
  }
  for (const RewriteStep& step : out.steps)
    for (const SideCondition& c : step.side_conditions)
      if (identically_false(c, vanishes)) return DerivedExpr{{}, expr};
  return out;
}

}  // namespace quorvane
