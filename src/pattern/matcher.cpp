/*
 * Matches patterns against expressions and builds the replacement from what the wildcards were
 * bound to. There are two matchers: rule_match compares operands by position, while Matcher also
 * tries other orders of sums and products within a limited number of attempts. Both carry a
 * Bindings value from operand to operand, and bind_wildcard makes a repeated name stand for the
 * same node. find_all_matches runs Matcher on each distinct operand node of an expression, and
 * instantiate_pattern turns a right side and its Bindings into a new expression. Expressions are
 * graphs with shared nodes, so results are remembered per node in several places to avoid walking
 * them as trees.
 */
#include "pattern/matcher.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <functional>
#include <numeric>

#include "base/depth_guard.hpp"
#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"

namespace quorvane {

namespace {

// The first code point of a UTF-8 text, or nothing for an invalid start.
std::optional<char32_t> first_code_point(std::string_view s) {
  auto u = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return std::nullopt;
  unsigned char c = u(0);
  if (c < 0x80) return c;
  // The high bits of the first byte give the length: 0xC3 shifted right by 5 is 6, so two bytes. A
  // stray continuation byte fits none of the forms and yields 0.
  size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || s.size() < len) return std::nullopt;
  // The mask drops the length bits. For the bytes C3 A9 it leaves 3, and the loop makes (3 << 6) |
  // 0x29 = 0xE9.
  char32_t cp = c & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((u(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (u(i) & 0x3F);
  }
  return cp;
}

// The Unicode character classes of the C.UTF-8 locale, independent of the
// process's own locale settings.
locale_t unicode_ctype() {
  // Created once, on first use, and kept for the life of the process. newlocale returns a null
  // locale on failure, which is_wildcard_name tests for.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  return loc;
}

// The state of one match attempt: the attempt counter and both memo tables are shared by the whole
// recursion and belong to a single match_pattern_at call.
struct Matcher {
  ExprPool& pool;
  bool wildcards;
  uint64_t alternatives = 0;

  // The count is not reset between nested sums and products. Once it passes the limit each later
  // call fails too, so the search winds up quickly and reports no match.
  bool spend() { return ++alternatives <= kMaxMatchAlternatives; }

  std::optional<const std::string*> wildcard(ExprId p) const {
    const auto* s = std::get_if<node::Symbol>(&pool.node(p));
    if (s && wildcards && is_wildcard_name(s->name)) return &s->name;
    return std::nullopt;
  }

  // The wildcards of a pattern node, read over its graph once.
  absl::flat_hash_map<ExprId, std::vector<std::string>> names;
  // The reference points into a flat_hash_map, so it holds only until a later call inserts another
  // pattern node.
  const std::vector<std::string>& wildcards_of(ExprId p) {
    if (auto it = names.find(p); it != names.end()) return it->second;
    std::vector<std::string> found;
    walk_dag(p, pool, [&](ExprId id, const ExprData& d, auto enter) {
      if (auto w = wildcard(id)) found.push_back(**w);
      for_each_child(d, Children::All, enter);
      return false;
    });
    return names.emplace(p, std::move(found)).first->second;
  }

  // A pattern node matched at a node already, by the values it gave the
  // pattern's wildcards: met again where those values are bound, it matches
  // again and binds nothing new. A graph of nested squarings meets each pair
  // of shared nodes 2^60 times as a tree.
  absl::flat_hash_map<std::pair<ExprId, ExprId>, Bindings> matched;

  // Wildcards are settled first, then the memo is consulted, and only then is the node compared in
  // full. Failures are not remembered, because a pair that fails under one set of bindings may
  // match under another.
  std::optional<Bindings> at(ExprId p, ExprId e, Bindings b, uint32_t depth) {
    if (auto w = wildcard(p)) {
      if (!bind_wildcard(b, **w, e)) return std::nullopt;
      return b;
    }
    const std::pair key{p, e};
    if (auto it = matched.find(key); it != matched.end()) {
      // A pattern node without wildcards has an empty record, so this holds at once and the
      // repeated pair is accepted.
      const bool bound = std::all_of(it->second.begin(), it->second.end(), [&](const auto& kv) {
        auto found = b.find(kv.first);
        return found != b.end() && found->second == kv.second;
      });
      if (bound) return b;
    }
    auto r = at_node(p, e, std::move(b), depth);
    if (r) {
      Bindings values;
      bool all = true;
      for (const std::string& w : wildcards_of(p)) {
        auto found = r->find(w);
        if (found == r->end()) all = false;
        else values.emplace(w, found->second);
      }
      // The record is stored only when each wildcard below p has a value, since the shortcut above
      // depends on a complete set.
      if (all) matched.insert_or_assign(key, std::move(values));
    }
    return r;
  }

  std::optional<Bindings> at_node(ExprId p, ExprId e, Bindings b, uint32_t depth) {
    const ExprData& pn = pool.node(p);
    const ExprData& en = pool.node(e);
    switch (kind_of(pn)) {
      // Symbols are compared by name and integers by value, not by node id.
      case NodeKind::Symbol: {
        const auto* es = std::get_if<node::Symbol>(&en);
        if (!es || es->name != std::get<node::Symbol>(pn).name) return std::nullopt;
        return b;
      }
      case NodeKind::Integer: {
        const auto* ei = std::get_if<node::Integer>(&en);
        if (!ei || !(ei->value == std::get<node::Integer>(pn).value)) return std::nullopt;
        return b;
      }
      case NodeKind::Pow: {
        const auto* ep = std::get_if<node::Pow>(&en);
        if (!ep) return std::nullopt;
        const auto& pp = std::get<node::Pow>(pn);
        // The base goes first and its bindings constrain the exponent: a^a matches x^x, but not
        // x^2, where a is already x.
        auto r = at(pp.base, ep->base, std::move(b), depth + 1);
        if (!r) return std::nullopt;
        return at(pp.exp, ep->exp, std::move(*r), depth + 1);
      }
      case NodeKind::Func: {
        const auto* ef = std::get_if<node::Func>(&en);
        const auto& pf = std::get<node::Func>(pn);
        if (!ef || ef->name != pf.name || ef->args.size() != pf.args.size()) return std::nullopt;
        return in_order(pf.args, ef->args, std::move(b), depth + 1);
      }
      case NodeKind::Add:
      case NodeKind::Mul: {
        if (kind_of(en) != kind_of(pn)) return std::nullopt;
        const auto& po = kind_of(pn) == NodeKind::Add ? std::get<node::Add>(pn).children : std::get<node::Mul>(pn).children;
        const auto& eo = kind_of(en) == NodeKind::Add ? std::get<node::Add>(en).children : std::get<node::Mul>(en).children;
        // Trying orders is costly, so it is limited by depth and by the number of pattern
        // operands. Beyond either limit operands are compared by position, which needs equal
        // counts.
        if (depth <= kAcMatchMaxDepth && po.size() <= kMaxReorderedOperands) return reordered(po, eo, std::move(b), depth + 1, kind_of(pn) == NodeKind::Add);
        if (po.size() != eo.size()) return std::nullopt;
        return in_order(po, eo, std::move(b), depth + 1);
      }
      default:
        // Other kinds match only when they are the very same node, so a wildcard inside one of
        // them is not bound.
        if (p != e) return std::nullopt;
        return b;
    }
  }

  // es must be at least as long as ps; the callers compare the sizes beforehand.
  std::optional<Bindings> in_order(const std::vector<ExprId>& ps, const std::vector<ExprId>& es, Bindings b,
                                   uint32_t depth) {
    for (size_t i = 0; i < ps.size(); ++i) {
      auto r = at(ps[i], es[i], std::move(b), depth);
      if (!r) return std::nullopt;
      b = std::move(*r);
    }
    return b;
  }

  // With equal counts each pattern operand takes one expression operand. With fewer pattern
  // operands the last must be a wildcard and takes what is left: a + b against x + y + z can give
  // a = x and b = y + z.
  std::optional<Bindings> reordered(const std::vector<ExprId>& ps, const std::vector<ExprId>& es, Bindings b,
                                    uint32_t depth, bool is_sum) {
    const size_t n = ps.size(), m = es.size();
    if (n == 0) return m == 0 ? std::optional(b) : std::nullopt;
    if (m == 0 || n > m) return std::nullopt;
    if (n == m) {
      std::vector<size_t> perm(m);
      std::iota(perm.begin(), perm.end(), 0);
      // If order 0 1 2 3 fails at j = 1, the tail is sorted to 0 1 3 2 and next_permutation moves
      // on to 0 2 1 3, so no further order starting 0 1 is tried.
      do {
        if (!spend()) return std::nullopt;
        // Each order starts from a copy, because a failed attempt may already have bound some
        // wildcards.
        Bindings cur = b;
        size_t j = 0;
        for (; j < n; ++j) {
          auto r = at(ps[j], es[perm[j]], std::move(cur), depth);
          if (!r) break;
          cur = std::move(*r);
        }
        if (j == n) return cur;
        // Every permutation sharing the failed prefix fails the same way: skip them.
        std::sort(perm.begin() + long(j) + 1, perm.end(), std::greater<>());
      } while (std::next_permutation(perm.begin(), perm.end()));
      return std::nullopt;
    }
    auto rest_name = wildcard(ps[n - 1]);
    if (!rest_name) return std::nullopt;
    std::vector<bool> taken(m, false);
    return place(ps, es, 0, std::move(b), taken, **rest_name, depth, is_sum);
  }

  // Assigns pattern operands k.. n-2 to distinct expression operands; the rest binds the last wildcard.
  std::optional<Bindings> place(const std::vector<ExprId>& ps, const std::vector<ExprId>& es, size_t k, Bindings b,
                                std::vector<bool>& taken, const std::string& rest_name, uint32_t depth, bool is_sum) {
    if (k + 1 == ps.size()) {
      std::vector<ExprId> rest;
      for (size_t i = 0; i < es.size(); ++i)
        if (!taken[i]) rest.push_back(es[i]);
      // At least two operands are left here, since reordered calls place only when the expression
      // has more operands than the pattern. The combined node is created in the pool, which is why
      // matching needs a mutable one.
      ExprId combined = is_sum ? pool.add(std::move(rest)) : pool.mul(std::move(rest));
      // If the wildcard already has a different value, this placement fails and the callers go on
      // to other choices.
      if (!bind_wildcard(b, rest_name, combined)) return std::nullopt;
      return b;
    }
    for (size_t i = 0; i < es.size(); ++i) {
      if (taken[i]) continue;
      if (!spend()) return std::nullopt;
      // b is passed as a copy so that the next candidate starts from the same bindings.
      auto r = at(ps[k], es[i], b, depth);
      if (!r) continue;
      taken[i] = true;
      auto done = place(ps, es, k + 1, std::move(*r), taken, rest_name, depth, is_sum);
      // Released before the result is looked at, so taken is back to its earlier state on success
      // and failure alike.
      taken[i] = false;
      if (done) return done;
    }
    return std::nullopt;
  }
};

// Positional matching of a rule's left side against one node.
std::optional<Bindings> rule_match(ExprId p, ExprId e, Bindings b, const ExprPool& pool) {
  const ExprData& pn = pool.node(p);
  const ExprData& en = pool.node(e);
  // Bindings are threaded through b, which is moved into each call. After a failure b is spent, so
  // the function returns at once and does not try anything else.
  auto operands = [&](const std::vector<ExprId>& ps, const std::vector<ExprId>& es) -> std::optional<Bindings> {
    if (ps.size() != es.size()) return std::nullopt;
    for (size_t i = 0; i < ps.size(); ++i) {
      auto r = rule_match(ps[i], es[i], std::move(b), pool);
      if (!r) return std::nullopt;
      b = std::move(*r);
    }
    return b;
  };
  switch (kind_of(pn)) {
    case NodeKind::Symbol: {
      const auto& s = std::get<node::Symbol>(pn);
      // Lower-case names are wildcards here without a switch, unlike in Matcher, where the caller
      // can turn them off.
      if (is_wildcard_name(s.name)) {
        if (!bind_wildcard(b, s.name, e)) return std::nullopt;
        return b;
      }
      const auto* es = std::get_if<node::Symbol>(&en);
      if (!es || es->name != s.name) return std::nullopt;
      return b;
    }
    case NodeKind::Integer: {
      const auto* ei = std::get_if<node::Integer>(&en);
      if (!ei || !(ei->value == std::get<node::Integer>(pn).value)) return std::nullopt;
      return b;
    }
    case NodeKind::Add: {
      const auto* ea = std::get_if<node::Add>(&en);
      if (!ea) return std::nullopt;
      return operands(std::get<node::Add>(pn).children, ea->children);
    }
    case NodeKind::Mul: {
      const auto* em = std::get_if<node::Mul>(&en);
      if (!em) return std::nullopt;
      return operands(std::get<node::Mul>(pn).children, em->children);
    }
    case NodeKind::Pow: {
      const auto* ep = std::get_if<node::Pow>(&en);
      if (!ep) return std::nullopt;
      const auto& pp = std::get<node::Pow>(pn);
      return operands({pp.base, pp.exp}, {ep->base, ep->exp});
    }
    case NodeKind::Func: {
      const auto* ef = std::get_if<node::Func>(&en);
      const auto& pf = std::get<node::Func>(pn);
      if (!ef || ef->name != pf.name) return std::nullopt;
      return operands(pf.args, ef->args);
    }
    default:
      if (p != e) return std::nullopt;
      return b;
  }
}

}  // namespace

bool is_wildcard_name(std::string_view name) {
  auto cp = first_code_point(name);
  if (!cp) return false;
  // ASCII names are decided without the locale, so they behave the same if it could not be
  // created. Beyond ASCII the Unicode class decides: a name starting with é is a wildcard, one
  // starting with É is not.
  if (*cp < 0x80) return *cp >= 'a' && *cp <= 'z';
  locale_t loc = unicode_ctype();
  return loc != locale_t(0) && iswlower_l(wint_t(*cp), loc) != 0;
}

bool bind_wildcard(Bindings& b, const std::string& name, ExprId id) {
  // try_emplace leaves an existing value alone, so a name bound to x accepts x again and refuses y
  // without losing x.
  auto [it, fresh] = b.try_emplace(name, id);
  return fresh || it->second == id;
}

std::optional<Bindings> match_rule_pattern(ExprId pattern, ExprId expr, Bindings bindings, const ExprPool& pool) {
  // The match recurses along the pattern; a pattern nested past the depth
  // limit could overflow the stack and matches nothing.
  if (pool.entry(pattern).depth > kDepthLimit) return std::nullopt;
  return rule_match(pattern, expr, std::move(bindings), pool);
}

std::optional<Bindings> match_pattern_at(ExprId pattern, ExprId expr, Bindings bindings, ExprPool& pool,
                                         uint32_t depth, bool wildcards) {
  if (pool.entry(pattern).depth > kDepthLimit) return std::nullopt;
  // A new Matcher per call gives each node tried by find_all_matches its own allowance of attempts
  // and empty memo tables.
  Matcher m{pool, wildcards};
  return m.at(pattern, expr, std::move(bindings), depth);
}

std::expected<std::vector<Bindings>, TooManyMatches> find_all_matches(ExprId pattern, ExprId expr, ExprPool& pool,
                                                                      bool wildcards) {
  // A shared node stands for every occurrence of it in the tree, and a DAG of
  // a few hundred nodes can stand for 2^60 occurrences. So each distinct node
  // is matched once, the occurrences of matches below each node are counted
  // (saturating) before anything is listed, and the listing walk enters only
  // subtrees that hold a match.
  struct NodeInfo {
    std::optional<Bindings> match;
    uint64_t below = 0;  // matches in the subtree, counted per occurrence
  };
  absl::flat_hash_map<ExprId, NodeInfo> info;
  struct Frame {
    ExprId id;
    ChildList kids;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto open = [&](ExprId id) {
    budget_poll();
    info.try_emplace(id);
    stack.push_back(Frame{id, children(pool, id, Children::Operands)});
  };
  open(expr);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.kids.size()) {
      ExprId c = top.kids[top.next++];
      // The entry is made when a node is opened, so a shared child is opened once. Expressions
      // have no cycles, so a child already present is finished and its count can be used. open may
      // reallocate the stack and leave top dangling, hence the continue right after it.
      if (!info.contains(c)) open(c);
      continue;
    }
    const ExprId id = top.id;
    // Taken out before pop_back destroys the frame.
    ChildList kids = std::move(top.kids);
    stack.pop_back();
    std::optional<Bindings> m = match_pattern_at(pattern, id, {}, pool, 0, wildcards);
    uint64_t below = m ? 1 : 0;
    // An operand listed twice is added twice, as the listing will visit it twice. Stopping one
    // above the limit is enough to show that there are too many, and it keeps repeated doubling
    // from overflowing.
    for (ExprId c : kids) below = std::min(below + info.at(c).below, kMaxListedMatches + 1);
    NodeInfo& here = info.at(id);
    here.match = std::move(m);
    here.below = below;
  }
  if (info.at(expr).below > kMaxListedMatches) return std::unexpected(TooManyMatches{kMaxListedMatches});
  std::vector<Bindings> out;
  std::vector<ExprId> todo{expr};
  while (!todo.empty()) {
    budget_poll();
    ExprId cur = todo.back();
    todo.pop_back();
    const NodeInfo& here = info.at(cur);
    if (here.match) out.push_back(*here.match);
    const ChildList kids = children(pool, cur, Children::Operands);
    // Pushed in reverse so that the first operand is popped first. Matches come out parent before
    // operands and left to right.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (info.at(*it).below > 0) todo.push_back(*it);
  }
  return out;
}

ExprId instantiate_pattern(ExprId rhs, const Bindings& bindings, ExprPool& pool) {
  // Post-order rebuild with an explicit stack: right sides may be deep.
  struct Frame {
    ExprId id;
    ChildList kids;
    std::vector<ExprId> built;
  };
  // A wildcard without a binding stays in the result as the symbol it is.
  auto leaf = [&](ExprId id) -> ExprId {
    if (const auto* s = std::get_if<node::Symbol>(&pool.node(id)); s && is_wildcard_name(s->name))
      if (auto it = bindings.find(s->name); it != bindings.end()) return it->second;
    return id;
  };
  std::vector<Frame> stack;
  std::optional<ExprId> result;
  // A shared subexpression of the right side is rebuilt once.
  absl::flat_hash_map<ExprId, ExprId> rebuilt;
  // Hands a finished value to the waiting parent, or makes it the result if none is waiting. A
  // frame must therefore be popped before its own value is delivered.
  auto deliver = [&](ExprId v) {
    if (stack.empty())
      result = v;
    else
      stack.back().built.push_back(v);
  };
  auto enter = [&](ExprId id) {
    if (auto it = rebuilt.find(id); it != rebuilt.end()) return deliver(it->second);
    ChildList kids = children(pool, id, Children::Operands);
    // Nodes without operands get no frame. Substituted values are not entered again: with a = b
    // and b = c, a + b becomes b + c and not c + c.
    if (kids.empty()) return deliver(leaf(id));
    stack.push_back(Frame{id, std::move(kids), {}});
  };
  enter(rhs);
  while (!stack.empty()) {
    Frame& top = stack.back();
    // The number of values built so far doubles as the index of the next operand, so built stays
    // in operand order.
    if (top.built.size() < top.kids.size()) {
      ExprId next = top.kids[top.built.size()];
      enter(next);
      continue;
    }
    ExprId id = top.id;
    std::vector<ExprId> built = std::move(top.built);
    stack.pop_back();
    const ExprId v = with_children(pool, id, built, Children::Operands);
    rebuilt.emplace(id, v);
    deliver(v);
  }
  // The loop ends only once the outermost value has been delivered to an empty stack, so result is
  // set here.
  return *result;
}

}  // namespace quorvane
