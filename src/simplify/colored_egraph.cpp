/*
 * Keeps two union-find partitions over expression ids and turns a class back into a term. The
 * constructor collects the nodes reachable from the root and makes them singleton classes in both
 * colors. Callers then merge classes through rewrites, run close_congruences so that parents of
 * merged children merge too, and call extract to rebuild a term from the class roots. A root is
 * thus more than a label: its node is what extraction builds from, so the direction of a merge
 * decides the form that comes out.
 */
#include "simplify/colored_egraph.hpp"

#include <algorithm>
#include <string_view>

#include "kernel/children.hpp"
#include "simplify/run_control.hpp"

namespace quorvane {

// Walks up to the root, then points the ids it passed straight at it: with 7→5→3, find(7) returns
// 3 and leaves 7→3 and 5→3. An unknown id is returned as its own root and is not inserted.
ExprId ParentMap::find(ExprId x) {
  std::vector<ExprId> path;
  ExprId cur = x;
  for (;;) {
    auto it = parent_.find(cur);
    if (it == parent_.end() || it->second == cur) break;
    path.push_back(cur);
    cur = it->second;
  }
  for (ExprId p : path) parent_[p] = cur;
  return cur;
}

namespace {

bool is_atom(NodeKind k) {
  return k == NodeKind::Symbol || k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float;
}

// Extraction may leave a sum or product with fewer than two children; those read as the term itself.
ExprId build_from(ExprPool& pool, ExprId l, const ChildList& kids) {
  const NodeKind k = pool.kind(l);
  if ((k == NodeKind::Add || k == NodeKind::Mul) && kids.size() < 2)
    return kids.empty() ? pool.integer_i64(k == NodeKind::Add ? 0 : 1) : kids[0];
  return with_children(pool, l, kids, Children::All);
}

// What congruence compares: kind, name (calls) and the children's roots.
struct Signature {
  NodeKind kind;
  // A view, so the characters it points at must stay in place while the signature is a key in the
  // table of a pass.
  std::string_view name;
  ChildList kids;

  bool operator==(const Signature& o) const { return kind == o.kind && name == o.name && kids == o.kids; }
  template <typename H>
  friend H AbslHashValue(H h, const Signature& s) {
    return H::combine(std::move(h), s.kind, s.name, s.kids);
  }
};

// Replacing children by their roots makes f(x) and f(y) equal once x and y share a class. The
// children keep their order, so two sums match only when their roots agree position by position.
std::optional<Signature> signature(const ExprPool& pool, ParentMap& map, ExprId id) {
  const ExprData& n = pool.node(id);
  Signature s{kind_of(n), {}, {}};
  switch (s.kind) {
    case NodeKind::Add:
    case NodeKind::Mul:
    case NodeKind::Pow: s.kids = children(n, Children::Operands); break;
    case NodeKind::Func:
      s.name = std::get<node::Func>(n).name;
      s.kids = children(n, Children::Operands);
      break;
    default: return std::nullopt;  // atoms are congruent only to themselves; other kinds never
  }
  for (ExprId& k : s.kids) k = map.find(k);
  return s;
}

}  // namespace

ColoredEGraph::ColoredEGraph(ExprId root, const ExprPool& pool, RunControl* control) {
  add_term(root, pool, control);
  for (ExprId id : order_) {
    base_.add_root(id);
    assumed_.add_root(id);
  }
}

void collect_terms(ExprId id, const ExprPool& pool, absl::flat_hash_set<ExprId>& seen, std::vector<ExprId>& order,
                   RunControl* control) {
  std::vector<ExprId> stack{id};
  while (!stack.empty()) {
    if (control && control->should_stop()) return;
    ExprId cur = stack.back();
    stack.pop_back();
    // A shared child can be pushed by several parents before its first visit; the later copies are
    // dropped here.
    if (!seen.insert(cur).second) continue;
    order.push_back(cur);
    const ChildList kids = children(pool, cur, Children::Tree);
    // Pushed in reverse so that the first child is popped first: f(a, b) is listed as f, a, b.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (!seen.contains(*it)) stack.push_back(*it);
  }
}

bool extracts_to_itself(const ExprPool& pool, ExprId id) {
  if (ExprPool::is_private(id)) return false;
  const ExprData& n = pool.node(id);
  const std::vector<ExprId>* terms = nullptr;
  if (auto* a = std::get_if<node::Add>(&n)) terms = &a->children;
  if (auto* m = std::get_if<node::Mul>(&n)) terms = &m->children;
  if (terms) return terms->size() >= 2 && std::ranges::is_sorted(*terms);
  return kind_of(n) != NodeKind::RootSum;
}

void ColoredEGraph::add_term(ExprId id, const ExprPool& pool, RunControl* control) {
  collect_terms(id, pool, node_set_, order_, control);
}

bool ColoredEGraph::rewrite_merge(Color c, ExprId old_id, ExprId new_id) {
  auto merge_into = [&](ParentMap& m) {
    // Roots are looked up separately in each map, since the same id can have different roots in
    // the two colors.
    ExprId ro = m.find(old_id), rn = m.find(new_id);
    if (ro == rn) return false;
    m.link(ro, rn);
    return true;
  };
  bool merged = merge_into(map(c));
  // Without the mirror a Base equality could be missing from Assumed, which would then no longer
  // be the coarser partition. An Assumed merge leaves Base alone.
  if (c == Color::Base) merge_into(assumed_);
  return merged;
}

bool ColoredEGraph::congruence_merge(Color c, ExprId a, ExprId b) {
  auto merge_into = [&](ParentMap& m) {
    // The ids given are compared, not their roots: for 9 and 4, where 4 has root 12 and 9 is its
    // own root, 9 is linked under 12.
    ExprId lo = std::min(a, b), hi = std::max(a, b);
    ExprId rlo = m.find(lo), rhi = m.find(hi);
    if (rlo == rhi) return false;
    m.link(rhi, rlo);
    return true;
  };
  bool merged = merge_into(map(c));
  if (c == Color::Base) merge_into(assumed_);
  return merged;
}

bool ColoredEGraph::close_congruences(const ExprPool& pool, Color c, RunControl* control) {
  const std::vector<ExprId> listed = order_;
  ParentMap& m = map(c);
  bool any = false;
  // Nodes are listed parents first, so a merge may need a further pass to climb a level: with x
  // and y merged, one pass can join f(x) with f(y) and the next g(f(x)) with g(f(y)).
  for (int pass = 0; pass < 16; ++pass) {
    bool merged = false;
    // Started afresh in each pass, because merges change roots and leave earlier keys out of date.
    absl::flat_hash_map<Signature, ExprId> first;
    auto visit = [&](ExprId id) {
      auto sig = signature(pool, m, id);
      if (!sig) return;
      auto [it, fresh] = first.try_emplace(std::move(*sig), id);
      if (!fresh && congruence_merge(c, it->second, id)) merged = true;
    };
    for (ExprId id : listed) {
      if (control && control->should_stop()) return any || merged;
      visit(id);
      ExprId r = m.find(id);
      // The root may be a rewrite result that was never added to the node list; visiting it lets
      // its own shape take part in the matching.
      if (r != id) visit(r);
    }
    any = any || merged;
    if (!merged) break;
  }
  return any;
}

ExprId ColoredEGraph::extract(ExprId x, ExprPool& pool, Color c, RunControl* control) {
  ParentMap& m = map(c);
  struct Frame {
    ExprId cls;
    ChildList kids;
    size_t next = 0;
    ChildList results;
  };
  absl::flat_hash_set<ExprId> on_path;
  // Classes finished in this extraction: shared subterms are built once.
  absl::flat_hash_map<ExprId, ExprId> done;
  std::vector<Frame> stack;
  std::optional<ExprId> final_result;

  auto deliver = [&](ExprId r) {
    if (stack.empty())
      final_result = r;
    else
      stack.back().results.push_back(r);
  };
  // Either delivers a result at once or pushes one frame. The path test ends cycles: if the root
  // of x is f(x), the inner x delivers f(x) as it stands and the extraction gives f(f(x)).
  auto enter = [&](ExprId id) {
    ExprId l = m.find(id);
    if (on_path.contains(l)) return deliver(l);
    if (auto it = done.find(l); it != done.end()) return deliver(it->second);
    if (is_atom(pool.kind(l))) return deliver(l);
    on_path.insert(l);
    stack.push_back(Frame{l, children(pool, l, Children::All), 0, {}});
  };

  enter(x);
  while (!stack.empty()) {
    if (control && control->should_stop()) return x;
    Frame& top = stack.back();
    if (top.next < top.kids.size()) {
      // The child is copied out before enter, which may push a frame and so invalidate the
      // reference top.
      ExprId child = top.kids[top.next++];
      enter(child);
      continue;
    }
    ExprId l = top.cls;
    ExprId built = build_from(pool, l, top.results);
    // The frame goes before the delivery, so that the result lands in the parent's list, or in
    // final_result when no parent is left.
    stack.pop_back();
    on_path.erase(l);
    done.emplace(l, built);
    deliver(built);
  }
  return *final_result;
}

}  // namespace quorvane
