#include "simplify/parallel.hpp"

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <shared_mutex>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "simplify/fan_out.hpp"
#include "simplify/rule_lists.hpp"
#include "simplify/stack_segment.hpp"

namespace quorvane {

namespace {

class ShardedMap {
 public:
  std::optional<ExprId> find(ExprId k) const {
    const Shard& s = shard(k);
    std::shared_lock lock(s.mu);
    auto it = s.map.find(k);
    if (it == s.map.end()) return std::nullopt;
    return it->second;
  }
  void insert(ExprId k, ExprId v) {
    Shard& s = shard(k);
    std::unique_lock lock(s.mu);
    s.map[k] = v;
  }

 private:
  struct alignas(64) Shard {
    mutable std::shared_mutex mu;
    absl::flat_hash_map<ExprId, ExprId> map;
  };
  static constexpr size_t kShards = 64;
  Shard& shard(ExprId k) { return shards_[(raw(k) * 0x9E3779B1u) >> 26]; }
  const Shard& shard(ExprId k) const { return shards_[(raw(k) * 0x9E3779B1u) >> 26]; }
  std::array<Shard, kShards> shards_;
};

// The fork-join pass memo. Nodes that existed when the pass began, nearly all
// that it looks up, have one atomic slot each (id + 1, 0 when absent), so
// workers never contend on a lock for them; nodes interned during the pass go
// to the sharded map. The slots come from calloc, so a small expression in a
// big pool touches only the pages of its own ids.
class ForkJoinMemo {
 public:
  explicit ForkJoinMemo(size_t known)
      : known_(std::min<size_t>(known, UINT32_MAX - 1)),
        slots_(static_cast<uint32_t*>(std::calloc(std::max<size_t>(known_, 1), sizeof(uint32_t)))) {
    if (!slots_) throw std::bad_alloc();
  }
  std::optional<ExprId> find(ExprId k) const {
    if (raw(k) >= known_) return overflow_.find(k);
    const uint32_t v = std::atomic_ref<uint32_t>(slots_.get()[raw(k)]).load(std::memory_order_acquire);
    if (v == 0) return std::nullopt;
    return expr_id(v - 1);
  }
  void insert(ExprId k, ExprId v) {
    if (raw(k) >= known_ || raw(v) == UINT32_MAX) return overflow_.insert(k, v);
    std::atomic_ref<uint32_t>(slots_.get()[raw(k)]).store(raw(v) + 1, std::memory_order_release);
  }

 private:
  struct Free {
    void operator()(uint32_t* p) const { std::free(p); }
  };
  size_t known_;
  std::unique_ptr<uint32_t[], Free> slots_;
  ShardedMap overflow_;
};

struct ForkJoin {
  ExprPool& pool;
  std::shared_ptr<const RuleList> rules;
  const RuleDispatch& dispatch;
  ForkJoinMemo& memo;
  SharedSettledNodes& known;
  RunControl& control;

  Rewrite memoized(ExprId id) {
    if (known.settled(id)) return {id, {}};
    if (auto hit = memo.find(id)) return {*hit, {}};
    Rewrite r = subtree(id);
    memo.insert(id, r.value);
    return r;
  }

  Rewrite here(ExprId id) {
    bool kids_settled = true;
    Rewrite c = children(id, kids_settled);
    if (!control.should_stop()) {
      if (!known.declined(c.value)) {
        bool exhausted = false;
        FanOutScope fan_out;
        Rewrite v = apply_rules_at(c.value, pool, dispatch, control, &exhausted);
        if (exhausted && !control.stopped() && dispatch.declines_stick(pool.kind(v.value)))
          known.mark_declined(v.value);
        if (!v.steps.empty()) kids_settled = false;
        extend_steps(c.steps, std::move(v.steps));
        c.value = v.value;
      }
      if (kids_settled && c.value == id && known.declined(id)) known.mark_settled(id);
    }
    extend_steps(c.steps, drain_expand_limit_steps());
    return c;
  }

  Rewrite subtree(ExprId id) {
    if (control.should_stop()) return {id, {}};
    if (enter_guarded_frame()) {
      struct Leave {
        ~Leave() { leave_guarded_frame(); }
      } leave;
      return here(id);
    }
    Rewrite out{id, {}};
    run_on_stack_segment([&] { out = here(id); });
    return out;
  }

  Rewrite children(ExprId id, bool& kids_settled) {
    ChildList kids = quorvane::children(pool, id, Children::Rewritable);
    if (kids.empty()) return {id, {}};
    for (ExprId c : kids) kids_settled = kids_settled && known.settled(c);
    std::vector<Rewrite> results(kids.size());
    NodeKind k = pool.kind(id);
    if ((k == NodeKind::Add || k == NodeKind::Mul) && kids.size() >= kForkMinChildren) {
      parallel_map(kids.size(), [&](size_t i) { results[i] = memoized(kids[i]); });
    } else {
      for (size_t i = 0; i < kids.size(); ++i) results[i] = memoized(kids[i]);
    }
    std::vector<RewriteStep> steps;
    for (size_t i = 0; i < kids.size(); ++i) {
      kids[i] = results[i].value;
      extend_steps(steps, std::move(results[i].steps));
    }
    return {with_children(pool, id, kids, Children::Rewritable), std::move(steps)};
  }
};

// Distinct nodes bucketed by height, each level in walk completion order.
struct LevelWalk {
  std::vector<std::vector<ExprId>> levels;
  size_t distinct = 0;
};

LevelWalk walk_levels(ExprId root, const ExprPool& pool) {
  const size_t n = pool.len();
  std::vector<uint32_t> height(n, UINT32_MAX);
  std::vector<uint8_t> visited(n, 0);
  LevelWalk out;
  struct Item {
    ExprId id;
    bool complete;
  };
  std::vector<Item> stack{{root, false}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    const uint32_t i = raw(it.id);
    if (it.complete) {
      uint32_t h = 0;
      for (ExprId c : children(pool, it.id, Children::Rewritable)) {
        uint32_t ch = height[raw(c)];
        h = std::max(h, ch == UINT32_MAX - 1 ? ch : ch + 1);
      }
      height[i] = h;
      if (out.levels.size() <= h) out.levels.resize(h + 1);
      out.levels[h].push_back(it.id);
      ++out.distinct;
      continue;
    }
    if (visited[i]) continue;
    visited[i] = 1;
    stack.push_back({it.id, true});
    for (ExprId c : children(pool, it.id, Children::Rewritable))
      if (!visited[raw(c)]) stack.push_back({c, false});
  }
  return out;
}

}  // namespace

bool prefer_level_scheduled(ExprId expr, const ExprPool& pool) {
  if (tbb::this_task_arena::max_concurrency() < 8) return true;
  LevelWalk w = walk_levels(expr, pool);
  const double height = double(w.levels.size() - 1);
  return double(w.distinct) / (height + 1.0) < 8.0;
}

DerivedExpr simplify_par(ExprId expr, ExprPool& pool) {
  auto rules = std::make_shared<const RuleList>(default_rules(false));
  const RuleDispatch dispatch(*rules);
  SharedSettledNodes known;
  RunControl control;
  std::vector<RewriteStep> log;
  ExprId current = expr;
  for (int pass = 0; pass < 100; ++pass) {
    if (is_cancelled() || !budget_charge()) break;
    ForkJoinMemo memo(pool.len());
    known.reserve_for(pool.len());
    ForkJoin fj{pool, rules, dispatch, memo, known, control};
    Rewrite r = fj.memoized(current);
    extend_steps(log, std::move(r.steps));
    if (r.value == current) break;
    current = r.value;
    if (control.stopped()) break;
  }
  ExprId value = finish_with_assumptions(current, pool, {}, log);
  return DerivedExpr{std::move(log), value};
}

DerivedExpr simplify_redex(ExprId expr, ExprPool& pool) {
  const RuleList rules = default_rules(false);
  const RuleDispatch dispatch(rules);
  SharedSettledNodes known;
  RunControl control;
  std::vector<RewriteStep> log;
  ExprId current = expr;
  for (int pass = 0; pass < 100; ++pass) {
    if (is_cancelled() || !budget_charge()) break;
    known.reserve_for(pool.len());
    LevelWalk w = walk_levels(current, pool);
    std::vector<uint32_t> result(pool.len(), UINT32_MAX);
    for (const std::vector<ExprId>& level : w.levels) {
      std::vector<std::vector<RewriteStep>> steps(level.size());
      auto process = [&](size_t k) {
        ExprId id = level[k];
        if (control.should_stop()) {
          result[raw(id)] = raw(id);
          return;
        }
        ChildList kids = quorvane::children(pool, id, Children::Rewritable);
        for (ExprId& c : kids) c = expr_id(result[raw(c)]);
        ExprId rebuilt = with_children(pool, id, kids, Children::Rewritable);
        if (known.declined(rebuilt)) {
          result[raw(id)] = raw(rebuilt);
          return;
        }
        bool exhausted = false;
        FanOutScope fan_out;
        Rewrite r = apply_rules_at(rebuilt, pool, dispatch, control, &exhausted);
        if (exhausted && !control.stopped() && dispatch.declines_stick(pool.kind(r.value)))
          known.mark_declined(r.value);
        steps[k] = std::move(r.steps);
        result[raw(id)] = raw(r.value);
      };
      if (level.size() >= kParallelLevelMin)
        parallel_map(level.size(), process);
      else
        for (size_t k = 0; k < level.size(); ++k) process(k);
      for (auto& s : steps) extend_steps(log, std::move(s));
    }
    ExprId next = expr_id(result[raw(current)]);
    if (next == current) break;
    current = next;
    if (control.stopped()) break;
  }
  ExprId value = finish_with_assumptions(current, pool, {}, log);
  return DerivedExpr{std::move(log), value};
}

DerivedExpr simplify_auto(ExprId expr, ExprPool& pool) {
  return prefer_level_scheduled(expr, pool) ? simplify_redex(expr, pool) : simplify_par(expr, pool);
}

}  // namespace quorvane
