#include "simplify/parallel.hpp"

#include <absl/container/flat_hash_map.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/id_pages.hpp"
#include "kernel/private_nodes.hpp"
#include "simplify/fan_out.hpp"
#include "simplify/rule_lists.hpp"
#include "simplify/stack_segment.hpp"

namespace quorvane {

namespace {

// A fork's workers each keep their own few entries: a map, not a pool-wide array.
using PassMemo = absl::flat_hash_map<ExprId, ExprId>;

// The items of a parallel map in consecutive blocks, one worker each: as
// many blocks as items up to a fixed number, so the split, and with it the
// result, does not depend on how many threads there are.
struct WorkBlocks {
  static constexpr size_t kMax = 64;
  explicit WorkBlocks(size_t n) : items(n), count(std::min(n, kMax)) {}
  size_t first(size_t b) const { return b * items / count; }
  size_t items, count;
};

// What one forked worker learns, kept from its siblings: the nodes it
// creates, its memo and its marks. When the fork ends its parent commits the
// results and folds the marks in, siblings in order, so nothing depends on
// which worker finished first.
struct Layer {
  Layer(ExprPool& pool, Layer* up)
      : parent(up), depth(up ? up->depth + 1 : 1), nodes(pool, up ? &up->nodes : nullptr) {}
  Layer* parent;
  size_t depth;  // forks enclosing this worker, its own included
  PrivateNodes nodes;
  PassMemo memo;
  std::vector<std::pair<ExprId, bool>> marks;  // (node, settled); false: declined
};

// Every enclosing fork commits a worker's nodes once more; below this many
// forks a worker rewrites wide nodes itself (two forks of up to 64 blocks
// each already make thousands of workers).
constexpr size_t kMaxForkDepth = 2;

struct ForkJoin {
  ExprPool& pool;
  std::shared_ptr<const RuleList> rules;
  const RuleDispatch& dispatch;
  PassMemo& memo;
  SettledNodes& known;
  RunControl& control;

  // Outside any fork (null layer) the memo and marks are the pass's own:
  // workers only read them while a fork runs.
  std::optional<ExprId> memo_find(ExprId id, const Layer* at) const {
    for (; at; at = at->parent)
      if (auto it = at->memo.find(id); it != at->memo.end()) return it->second;
    if (auto it = memo.find(id); it != memo.end()) return it->second;
    return std::nullopt;
  }
  void memo_insert(ExprId id, ExprId value, Layer* at) {
    (at ? at->memo : memo)[id] = value;
  }
  void mark(ExprId id, bool settled, Layer* at) {
    if (at)
      at->marks.emplace_back(id, settled);
    else if (settled)
      known.mark_settled(id);
    else
      known.mark_declined(id);
  }

  Rewrite memoized(ExprId id, Layer* at) {
    // A stopped run keeps the rest as it is: no lookups or memo entries for
    // the millions of children a wide node's workers have left.
    if (known.settled(id) || control.stopped()) return {id, {}};
    if (auto hit = memo_find(id, at)) return {*hit, {}};
    Rewrite r = subtree(id, at);
    memo_insert(id, r.value, at);
    return r;
  }

  Rewrite here(ExprId id, Layer* at) {
    bool kids_settled = true;
    size_t width = 0;
    Rewrite c = children(id, kids_settled, width, at);
    // The rules at a wide node take long: the clock is read before them.
    if (!(width >= kWideNode ? control.should_stop_now() : control.should_stop())) {
      bool declined_now = false;
      if (!known.declined(c.value)) {
        bool exhausted = false;
        const size_t logged = c.steps.size();
        c.value = apply_rules_at(c.value, pool, dispatch, control, c.steps, &exhausted);
        declined_now = exhausted && !control.stopped() && dispatch.declines_stick(pool.kind(c.value));
        if (declined_now) mark(c.value, false, at);
        if (c.steps.size() != logged) kids_settled = false;
      }
      if (kids_settled && c.value == id && (declined_now || known.declined(id))) mark(id, true, at);
    }
    extend_steps(c.steps, drain_expand_limit_steps());
    return c;
  }

  Rewrite subtree(ExprId id, Layer* at) {
    if (control.should_stop()) return {id, {}};
    if (GuardedFrame frame; frame) {
      return here(id, at);
    }
    Rewrite out{id, {}};
    run_on_stack_segment([&] { out = here(id, at); });
    return out;
  }

  // A finished worker's marks as the enclosing layer's, once its results are
  // committed. Its memo goes with it: folding it in cost more than the work it
  // saved after the fork, and a node met again is only rewritten again.
  void fold(const Layer& worker, Layer* at) {
    for (const auto& [id, settled] : worker.marks)
      if (auto out = worker.nodes.visible_outside(id)) mark(*out, settled, at);
  }

  Rewrite children(ExprId id, bool& kids_settled, size_t& width, Layer* at) {
    ChildList kids = quorvane::children(pool, id, Children::Rewritable);
    width = kids.size();
    if (kids.empty()) return {id, {}};
    for (ExprId c : kids) kids_settled = kids_settled && known.settled(c);
    std::vector<Rewrite> results(kids.size());
    NodeKind k = pool.kind(id);
    if ((k == NodeKind::Add || k == NodeKind::Mul) && kids.size() >= kForkMinChildren &&
        (!at || at->depth < kMaxForkDepth)) {
      const WorkBlocks blocks(kids.size());
      std::vector<Layer> workers;
      workers.reserve(blocks.count);
      for (size_t b = 0; b < blocks.count; ++b) workers.emplace_back(pool, at);
      parallel_map(blocks.count, [&](size_t b) {
        PrivateScope scope(&workers[b].nodes);
        for (size_t i = blocks.first(b); i < blocks.first(b + 1); ++i) results[i] = memoized(kids[i], &workers[b]);
      });
      for (size_t b = 0; b < blocks.count; ++b) {
        // Committing a wide node's results is long sequential work: a run
        // stopped meanwhile leaves the node as it was.
        if (control.should_stop_now()) return {id, {}};
        for (size_t i = blocks.first(b); i < blocks.first(b + 1); ++i) {
          results[i].value = workers[b].nodes.commit(results[i].value);
          workers[b].nodes.commit_steps(results[i].steps);
        }
        fold(workers[b], at);
      }
    } else {
      for (size_t i = 0; i < kids.size(); ++i) results[i] = memoized(kids[i], at);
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
  IdPages<uint32_t> height;  // the height plus one, once the node is complete
  IdPages<uint8_t> visited;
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
      for (ExprId c : children(pool, it.id, Children::Rewritable)) h = std::max(h, height.at(raw(c)));
      height.at(i) = h + 1;
      if (out.levels.size() <= h) out.levels.resize(h + 1);
      out.levels[h].push_back(it.id);
      ++out.distinct;
      continue;
    }
    if (std::exchange(visited.at(i), uint8_t(1))) continue;
    stack.push_back({it.id, true});
    for (ExprId c : children(pool, it.id, Children::Rewritable))
      if (const uint8_t* seen = visited.find(raw(c)); !seen || !*seen) stack.push_back({c, false});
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
  SettledNodes known;
  RunControl control;
  std::vector<RewriteStep> log;
  ExprId current = expr;
  for (int pass = 0; pass < 100; ++pass) {
    if (!control.begin_pass()) break;
    PassMemo memo;
    ForkJoin fj{pool, rules, dispatch, memo, known, control};
    Rewrite r = fj.memoized(current, nullptr);
    extend_steps(log, std::move(r.steps));
    if (r.value == current) break;
    current = r.value;
    if (control.stopped()) break;
  }
  // A run the budget stopped gives back what it reached: its caller is out of
  // time, and the assumption pass walks every node.
  if (control.out_of_budget()) return DerivedExpr{std::move(log), current};
  ExprId value = finish_with_assumptions(current, pool, {}, log);
  return DerivedExpr{std::move(log), value};
}

DerivedExpr simplify_redex(ExprId expr, ExprPool& pool) {
  const RuleList rules = default_rules(false);
  const RuleDispatch dispatch(rules);
  SettledNodes known;
  RunControl control;
  std::vector<RewriteStep> log;
  ExprId current = expr;
  for (int pass = 0; pass < 100; ++pass) {
    if (!control.begin_pass()) break;
    LevelWalk w = walk_levels(current, pool);
    IdPages<ExprId> result;  // what each node of the walk became
    for (const std::vector<ExprId>& level : w.levels) {
      // Node k of the level, its children already rewritten; its declines go
      // to `declined` when given, else straight to `known`.
      auto process = [&](size_t k, std::vector<ExprId>* declined) -> Rewrite {
        ExprId id = level[k];
        if (control.should_stop()) return {id, {}};
        ChildList kids = quorvane::children(pool, id, Children::Rewritable);
        for (ExprId& c : kids) c = *result.find(raw(c));
        ExprId rebuilt = with_children(pool, id, kids, Children::Rewritable);
        if (known.declined(rebuilt)) return {rebuilt, {}};
        if (kids.size() >= kWideNode && control.should_stop_now()) return {id, {}};
        bool exhausted = false;
        Rewrite r{rebuilt, {}};
        r.value = apply_rules_at(rebuilt, pool, dispatch, control, r.steps, &exhausted);
        if (exhausted && !control.stopped() && dispatch.declines_stick(pool.kind(r.value))) {
          if (declined)
            declined->push_back(r.value);
          else
            known.mark_declined(r.value);
        }
        return r;
      };
      std::vector<Rewrite> done(level.size());
      if (level.size() >= kParallelLevelMin) {
        // Each block's new nodes stay its own until all are done, then join
        // the pool in level order: the ids do not depend on the schedule.
        struct Worker {
          PrivateNodes nodes;
          std::vector<ExprId> declined;
        };
        const WorkBlocks blocks(level.size());
        std::vector<Worker> workers;
        workers.reserve(blocks.count);
        for (size_t b = 0; b < blocks.count; ++b) workers.push_back(Worker{PrivateNodes(pool, nullptr), {}});
        parallel_map(blocks.count, [&](size_t b) {
          PrivateScope scope(&workers[b].nodes);
          for (size_t k = blocks.first(b); k < blocks.first(b + 1); ++k) done[k] = process(k, &workers[b].declined);
        });
        for (size_t b = 0; b < blocks.count; ++b) {
          PrivateNodes& nodes = workers[b].nodes;
          // A run stopped during the long commit keeps the rest of the level as it was.
          if (control.should_stop_now()) {
            for (size_t k = blocks.first(b); k < level.size(); ++k) done[k] = {level[k], {}};
            break;
          }
          for (size_t k = blocks.first(b); k < blocks.first(b + 1); ++k) {
            done[k].value = nodes.commit(done[k].value);
            nodes.commit_steps(done[k].steps);
          }
          for (ExprId d : workers[b].declined)
            if (auto out = nodes.visible_outside(d)) known.mark_declined(*out);
        }
      } else {
        for (size_t k = 0; k < level.size(); ++k) done[k] = process(k, nullptr);
      }
      for (size_t k = 0; k < level.size(); ++k) {
        result.at(raw(level[k])) = done[k].value;
        extend_steps(log, std::move(done[k].steps));
      }
    }
    ExprId next = *result.find(raw(current));
    if (next == current) break;
    current = next;
    if (control.stopped()) break;
  }
  // A run the budget stopped gives back what it reached: its caller is out of
  // time, and the assumption pass walks every node.
  if (control.out_of_budget()) return DerivedExpr{std::move(log), current};
  ExprId value = finish_with_assumptions(current, pool, {}, log);
  return DerivedExpr{std::move(log), value};
}

DerivedExpr simplify_auto(ExprId expr, ExprPool& pool) {
  // A run cancelled before it starts rewrites nothing: the shape walk that
  // picks the strategy (a pass over every node) is skipped too.
  if (is_cancelled()) return simplify_redex(expr, pool);
  return prefer_level_scheduled(expr, pool) ? simplify_redex(expr, pool) : simplify_par(expr, pool);
}

}  // namespace quorvane
