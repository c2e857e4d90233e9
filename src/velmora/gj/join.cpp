// Query compilation and evaluation by generic join over lazily built row tries
// (gj/row_trie), with semi-naive timestamp ranges.
#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <queue>
#include <span>
#include <sstream>
#include <unordered_map>

#include "velmora/engine/egraph.hpp"
#include "velmora/gj/query_instruction.hpp"
#include "velmora/gj/row_trie.hpp"
#include "velmora/util/large_alloc.hpp"

namespace velmora {

namespace {

RowAccess make_access(const Function* f, const Atom& atom, size_t column, std::pair<uint32_t, uint32_t> range,
                      bool include_subsumed) {
  RowAccess a;
  a.function = f;
  a.lo = range.first;
  a.hi = range.second;
  a.column = column;
  a.include_subsumed = include_subsumed;
  for (size_t i = 0; i < atom.args.size(); ++i) {
    const AtomTerm& t = atom.args[i];
    if (t.kind == AtomTerm::Kind::Global) fatal("Globals should have been desugared");
    if (t.kind == AtomTerm::Kind::Literal) {
      ColumnCheck c;
      c.column = i;
      c.value = Value{t.lit.bits()};
      a.checks.push_back(c);
      continue;
    }
    for (size_t j = 0; j < i; ++j) {
      if (atom.args[j].is_var() && atom.args[j] == t) {
        ColumnCheck c;
        c.same_column = true;
        c.earlier = j;
        c.later = i;
        a.checks.push_back(c);
        break;
      }
    }
  }
  return a;
}

struct Plan {
  std::vector<QueryInstruction> program;
  std::vector<std::optional<size_t>> key_columns;
};

// One instruction being enumerated: which candidate comes next and what to undo when
// the instruction is left.
struct JoinFrame {
  size_t pc = 0;
  bool started = false;
  // Intersect: the trie iterated over, its position, and the tries changed per candidate.
  size_t it_access = 0;
  RowTrie* it_parent = nullptr;
  uint32_t it = 0;
  // (atom, trie on entry); frames are reused, so this keeps its storage across candidates
  std::vector<std::pair<size_t, RowTrie*>> saved;
};

// The join runs as an explicit stack of instruction frames, so the length of a query's
// program is bounded by memory, not by the C stack.
struct JoinContext {
  static constexpr size_t kPairsReserved = kLargeBytes / sizeof(std::pair<Value, Value>);
  // The most instructions at the end of a program run as nested loops: each is a level of
  // scan_from's recursion.
  static constexpr size_t kMostScans = 8;

  const CompiledQuery& query;
  Plan plan;
  TrieArena& arena;
  // The plan reads no variable before an instruction above binds it (calls wait for their
  // arguments' variables), so a slot needs no mark of being bound.
  std::vector<Value> tuple;
  MatchSink& sink;
  // The values the last two levels bind, match by match, below the trie `pairs_of` when
  // both read its atom: every candidate of the levels above that reaches the same trie
  // emits the same pairs, so they are listed once (null when none are listed). The list
  // is reserved at a size that takes pages of its own: pages it never reaches are never
  // touched, and freeing it gives them back without raising the size the heap keeps to
  // itself (at 11 variables a list of 8 Ki pairs through the heap raised the peak by
  // 14 bytes per e-node).
  RowTrie* pairs_of = nullptr;
  LargeVector<std::pair<Value, Value>> pairs;
  uint64_t pair_bits = 0;  // every value listed, or-ed together
  // By a level's distance from the program's end, the pairs of it and the next level when
  // those are listed (see lists_pairs_at), each reserved as `pairs` is.
  std::array<LargeVector<std::pair<Value, Value>>, kMostScans> outer_pairs;

  // Pushes the match the tuple holds; true when the sink's check asked to stop.
  [[gnu::always_inline]] bool emit() {
    sink.matches.push(tuple);
    return (sink.matches.size() & (sink.every - 1)) == 0 && sink.check();
  }

  Value value_of(const AtomTerm& t) const {
    if (t.kind == AtomTerm::Kind::Literal) return Value{t.lit.bits()};
    if (t.kind == AtomTerm::Kind::Global) fatal("Globals should have been desugared");
    int slot = query.slot_of(t.name);
    if (slot < 0) fatal("join read a variable outside the query");
    return tuple[size_t(slot)];
  }

  void leave_candidate(JoinFrame& f, std::vector<RowTrie*>& tries) {
    for (auto& [atom, parent] : f.saved) tries[atom] = parent;
    f.saved.clear();
  }

  void move_trie(JoinFrame& f, std::vector<RowTrie*>& tries, size_t atom, RowTrie* to) {
    f.saved.emplace_back(atom, tries[atom]);
    tries[atom] = to;
  }

  // Sets up the frame's next candidate; false when the instruction has no more.
  bool next_intersect(JoinFrame& f, const QueryInstruction& in, std::vector<RowTrie*>& tries) {
    const auto& acc = in.accesses;
    if (!f.started) {
      f.started = true;
      size_t best = 0;
      if (acc.size() == 2) {
        best = arena.size(*tries[acc[1].first]) < arena.size(*tries[acc[0].first]) ? 1 : 0;
      } else {
        for (size_t i = 1; i < acc.size(); ++i)
          if (arena.size(*tries[acc[i].first]) < arena.size(*tries[acc[best].first])) best = i;
      }
      f.it_access = best;
      f.it_parent = tries[acc[best].first];
      arena.expand(*f.it_parent, acc[best].second);
      f.it = 0;
    }
    const RowAccess& it_access = acc[f.it_access].second;
    for (; f.it < arena.kids_count(*f.it_parent); ++f.it) {
      const auto [value, child] = arena.kid(*f.it_parent, it_access, f.it);
      // The other tries narrowed to the value, when the variable joins several atoms.
      bool ok = true;
      if (acc.size() > 1)
        for (size_t i = 0; i < acc.size() && ok; ++i) {
          if (i == f.it_access) continue;
          RowTrie* c = arena.child_of(*tries[acc[i].first], acc[i].second, value);
          if (!c) ok = false;
          else move_trie(f, tries, acc[i].first, c);
        }
      if (!ok) {
        leave_candidate(f, tries);
        continue;
      }
      move_trie(f, tries, acc[f.it_access].first, child);
      tuple[in.slot] = value;
      ++f.it;
      return true;
    }
    return false;
  }

  bool next_call(JoinFrame& f, const QueryInstruction& in) {
    if (f.started) return false;
    f.started = true;
    const Atom& atom = *in.call;
    std::vector<Value> args;
    for (size_t i = 0; i + 1 < atom.args.size(); ++i) args.push_back(value_of(atom.args[i]));
    const auto& prim = atom.head.call->prim;
    auto r = prim.primitive->apply(args, prim.input, prim.output, nullptr);
    if (!r) return false;
    const AtomTerm& last = atom.args.back();
    if (!last.is_var()) {
      if (!in.check) fatal("assertion failed: check");
      return *r == Value{last.lit.bits()};
    }
    size_t slot = size_t(query.slot_of(last.name));
    if (!in.check) {
      tuple[slot] = *r;
      return true;
    }
    return *r == tuple[slot];
  }

  bool next(JoinFrame& f, std::vector<RowTrie*>& tries) {
    leave_candidate(f, tries);
    const QueryInstruction& in = plan.program[f.pc];
    switch (in.kind) {
      case QueryInstruction::Kind::Intersect: return next_intersect(f, in, tries);
      case QueryInstruction::Kind::ConstrainConstant: {
        if (f.started) return false;
        f.started = true;
        RowTrie* c = arena.child_of(*tries[in.atom], in.access, in.value);
        if (!c) return false;
        move_trie(f, tries, in.atom, c);
        return true;
      }
      case QueryInstruction::Kind::Call: return next_call(f, in);
    }
    return false;
  }

  // Enumerates every match; true when the sink asked to stop. One frame per
  // instruction, reused for each candidate of the frame above it; every candidate of the
  // last instruction completes a match.
  bool run(std::vector<RowTrie*>& tries) {
    const size_t last = plan.program.size();
    if (last == 0) return emit();
    std::vector<JoinFrame> frames(last);
    // When the first instruction narrows every atom, each of its candidates leads to tries
    // of its own, which no later candidate reaches: what was cut below one is given back
    // before the next, so the arena holds the first level and one path rather than every
    // node the pass cuts (while the matches found grow the tables beside it).
    const bool per_candidate = frames_own_tries(plan.program[0], tries.size());
    // The last instructions that each bind a variable of one atom run as nested loops
    // (scan_from) rather than frames; the first instruction always takes a frame.
    size_t first_scan = last;
    while (first_scan > 1 && last - first_scan < kMostScans && is_single_scan(plan.program[first_scan - 1]))
      --first_scan;
    std::optional<TrieArena::Mark> first_level;
    size_t depth = 0;
    for (;;) {
      JoinFrame& f = frames[depth];
      if (depth == 0 && first_level) {
        arena.release_to(*first_level);
        // A node made after the release may take the listed trie's place.
        pairs_of = nullptr;
      }
      if (!next(f, tries)) {
        if (depth == 0) return false;
        --depth;
        continue;
      }
      if (depth == 0 && per_candidate) first_level = arena.mark();
      if (f.pc + 1 == last) {
        if (emit()) return true;
        continue;
      }
      if (f.pc + 1 == first_scan) {
        if (scan_from(first_scan, tries)) return true;
        continue;
      }
      JoinFrame& inner = frames[++depth];
      inner.pc = f.pc + 1;
      inner.started = false;
    }
  }

  // Whether an instruction moves every one of the `atoms` tries to a child for each of
  // its candidates.
  static bool frames_own_tries(const QueryInstruction& in, size_t atoms) {
    if (in.kind != QueryInstruction::Kind::Intersect) return false;
    std::vector<bool> moved(atoms, false);
    for (auto& [atom, access] : in.accesses)
      if (atom < atoms) moved[atom] = true;
    return std::ranges::all_of(moved, [](bool m) { return m; });
  }

  // An instruction that binds a variable of one atom only: each child of its trie is a
  // candidate, with nothing to intersect.
  static bool is_single_scan(const QueryInstruction& in) {
    return in.kind == QueryInstruction::Kind::Intersect && in.accesses.size() == 1;
  }
  // Emits a match with each child's value in the slot; true when the sink asked to stop.
  bool scan_last(const QueryInstruction& in, std::vector<RowTrie*>& tries) {
    const RowAccess& access = in.accesses[0].second;
    RowTrie& t = *tries[in.accesses[0].first];
    arena.expand(t, access);
    for (uint32_t i = 0, n = arena.kids_count(t); i < n; ++i) {
      tuple[in.slot] = arena.kid(t, access, i).first;
      if (emit()) return true;
    }
    return false;
  }
  // Instructions i to the last each bind a variable of one atom: every child of i's trie
  // leads straight to the scan of the next, without a frame per candidate (nearly every
  // match of a rewrite is such a candidate). True when the sink asked to stop.
  bool scan_from(size_t i, std::vector<RowTrie*>& tries) {
    const QueryInstruction& upper = plan.program[i];
    if (i + 1 == plan.program.size()) return scan_last(upper, tries);
    const size_t atom = upper.accesses[0].first;
    RowTrie* const parent = tries[atom];
    if (const QueryInstruction& last = plan.program[i + 1]; i + 2 == plan.program.size() && last.accesses[0].first == atom) {
      if (pairs_of != parent) list_pairs(*parent, upper.accesses[0].second, last.accesses[0].second);
      // Pushed in runs that end where the count held reaches the period of the sink's check.
      std::span<const std::pair<Value, Value>> rest(pairs.data(), pairs.size());
      while (!rest.empty()) {
        const size_t run = std::min(rest.size(), sink.every - (sink.matches.size() & (sink.every - 1)));
        sink.matches.push_pairs(tuple, upper.slot, last.slot, rest.first(run), pair_bits);
        rest = rest.subspan(run);
        if ((sink.matches.size() & (sink.every - 1)) == 0 && sink.check()) return true;
      }
      return false;
    }
    const RowAccess& access = upper.accesses[0].second;
    if (lists_pairs_at(i, *parent)) {
      // The pairs of this level and the next, listed without a node per group; the levels
      // below read other atoms, so they need no trie of this one.
      const size_t second_slot = plan.program[i + 1].slot;
      auto& listed = outer_pairs[plan.program.size() - i - 1];
      list_pairs_into(listed, *parent, access, plan.program[i + 1].accesses[0].second);
      for (const auto& [value, second] : listed) {
        tuple[upper.slot] = value;
        tuple[second_slot] = second;
        if (scan_from(i + 2, tries)) return true;
      }
      return false;
    }
    arena.expand(*parent, access);
    bool stop = false;
    for (uint32_t k = 0, n = arena.kids_count(*parent); k < n && !stop; ++k) {
      const auto [value, child] = arena.kid(*parent, access, k);
      tuple[upper.slot] = value;
      tries[atom] = child;
      stop = scan_from(i + 1, tries);
    }
    tries[atom] = parent;
    return stop;
  }
  // Whether levels i and i + 1 may run from the pairs of values listed below `t`: both
  // read its atom, no level after them does, and `t` is a slice of rows, whose groups are
  // listed where they lie (other tries are split into nodes either way).
  bool lists_pairs_at(size_t i, const RowTrie& t) const {
    const size_t atom = plan.program[i].accesses[0].first;
    if (!arena.is_slice(t) || plan.program[i + 1].accesses[0].first != atom) return false;
    for (size_t j = i + 2; j < plan.program.size(); ++j)
      if (plan.program[j].accesses[0].first == atom) return false;
    return true;
  }
  // Lists the pairs of values below `parent` in `out`, emptied first, in the order of its
  // children and of theirs.
  void list_pairs_into(LargeVector<std::pair<Value, Value>>& out, RowTrie& parent, const RowAccess& access,
                       const RowAccess& last_access) {
    if (out.capacity() == 0) out.reserve(kPairsReserved);
    out.clear();
    arena.pairs_below(parent, access, last_access, out);
  }
  // Lists the pairs of the last two levels below `parent` in `pairs`, with their bits and
  // the trie they were listed for.
  void list_pairs(RowTrie& parent, const RowAccess& access, const RowAccess& last_access) {
    list_pairs_into(pairs, parent, access, last_access);
    pair_bits = 0;
    for (const auto& [value, last_value] : pairs) pair_bits |= value.bits | last_value.bits;
    pairs_of = &parent;
  }
};

}  // namespace

std::vector<const Atom*> CompiledQuery::function_atoms() const {
  std::vector<const Atom*> out;
  for (auto& a : query.atoms)
    if (a.head.call->is_func) out.push_back(&a);
  return out;
}

int CompiledQuery::slot_of(Symbol name) const {
  auto it = slots.find(name.id());
  return it == slots.end() ? -1 : int(it->second);
}

CompiledQuery EGraph::build_compiled_query(const Query& q, const std::vector<AtomTerm>& vars) const {
  CompiledQuery cq;
  cq.query = q;
  auto entry = [&](const AtomTerm& v) -> size_t {
    int s = cq.slot_of(v.name);
    if (s >= 0) return size_t(s);
    cq.slots.emplace(v.name.id(), cq.vars.size());
    cq.vars.push_back(v);
    cq.occurrences.emplace_back();
    return cq.vars.size() - 1;
  };
  for (auto& v : vars) entry(v);
  uint32_t n = 0;
  for (auto& atom : cq.query.atoms) {
    if (!atom.head.call->is_func) continue;
    for (auto& t : atom.args)
      if (t.is_var()) cq.occurrences[entry(t)].push_back(n);
    ++n;
  }
  for (auto& atom : cq.query.atoms) {
    if (atom.head.call->is_func) continue;
    for (auto& t : atom.args)
      if (t.is_var()) entry(t);
  }
  return cq;
}

namespace {

std::optional<Plan> plan_join(EGraph& eg, const CompiledQuery& cq,
                              const std::vector<std::pair<uint32_t, uint32_t>>& ranges, bool include_subsumed) {
  auto fatoms = cq.function_atoms();
  std::vector<const Function*> tables;
  for (auto* a : fatoms) tables.push_back(&eg.function(a->head.call->func.name));
  struct PlanVar {
    Symbol name;
    std::vector<size_t> occ;
    uint64_t picks = 0;
    uint64_t size_bound = 0;
  };
  // Planner variables in first-sight order; `alive` marks those not yet ordered.
  std::vector<PlanVar> vars;
  std::vector<bool> alive;
  std::unordered_map<uint32_t, size_t> index_of;
  std::vector<std::vector<std::pair<size_t, Value>>> constants(fatoms.size());
  for (size_t n = 0; n < fatoms.size(); ++n) {
    for (size_t j = 0; j < fatoms[n]->args.size(); ++j) {
      const AtomTerm& t = fatoms[n]->args[j];
      if (t.kind == AtomTerm::Kind::Global) fatal("Globals should have been desugared");
      if (t.kind == AtomTerm::Kind::Literal) {
        constants[n].emplace_back(j, Value{t.lit.bits()});
        continue;
      }
      auto [it, fresh] = index_of.emplace(t.name.id(), vars.size());
      if (fresh) {
        vars.push_back(PlanVar{t.name, {}, 0, 0});
        alive.push_back(true);
      }
      vars[it->second].occ.push_back(n);
    }
  }
  for (auto& v : vars) {
    std::sort(v.occ.begin(), v.occ.end());
    v.occ.erase(std::unique(v.occ.begin(), v.occ.end()), v.occ.end());
  }
  std::vector<uint64_t> sizes(fatoms.size(), 0);
  for (size_t n = 0; n < std::min(fatoms.size(), ranges.size()); ++n) {
    auto [s, e] = tables[n]->position_range(ranges[n].first, ranges[n].second);
    sizes[n] = e - s;
    if (sizes[n] == 0) return std::nullopt;
  }
  for (auto& v : vars) {
    if (v.occ.empty()) fatal("assertion failed: !info.occurences.is_empty()");
    v.size_bound = UINT64_MAX;
    for (size_t a : v.occ) v.size_bound = std::min(v.size_bound, sizes[a]);
  }
  // Greedy order: most occurrences, then most neighbour picks, then the smallest size
  // bound, then the name interned last. The candidates sit in a heap of key snapshots; a
  // snapshot whose picks have since grown is stale and skipped, so ordering costs
  // O((variables + picks) log) rather than quadratic time.
  struct Candidate {
    size_t occurrences;
    uint64_t picks;
    uint64_t size_bound;
    uint32_t name_id;
    size_t index;
  };
  auto key_less = [](const Candidate& a, const Candidate& b) {
    if (a.occurrences != b.occurrences) return a.occurrences < b.occurrences;
    if (a.picks != b.picks) return a.picks < b.picks;
    if (a.size_bound != b.size_bound) return a.size_bound > b.size_bound;
    return a.name_id < b.name_id;
  };
  std::priority_queue<Candidate, std::vector<Candidate>, decltype(key_less)> heap(key_less);
  auto offer = [&](size_t i) {
    const PlanVar& v = vars[i];
    heap.push(Candidate{v.occ.size(), v.picks, v.size_bound, v.name.id(), i});
  };
  for (size_t i = 0; i < vars.size(); ++i) offer(i);
  std::vector<PlanVar> ordered;
  while (!heap.empty()) {
    const Candidate top = heap.top();
    heap.pop();
    const size_t best = top.index;
    if (!alive[best] || top.picks != vars[best].picks) continue;
    alive[best] = false;
    for (size_t a : vars[best].occ)
      for (auto& t : fatoms[a]->args)
        if (t.is_var())
          if (size_t i = index_of.at(t.name.id()); alive[i]) {
            ++vars[i].picks;
            offer(i);
          }
    ordered.push_back(vars[best]);
  }
  Plan plan;
  plan.key_columns.assign(fatoms.size(), std::nullopt);
  for (size_t n = 0; n < fatoms.size(); ++n) {
    for (auto& [col, value] : constants[n]) {
      QueryInstruction in;
      in.kind = QueryInstruction::Kind::ConstrainConstant;
      in.atom = n;
      in.value = value;
      in.access = make_access(tables[n], *fatoms[n], col, ranges[n], include_subsumed);
      if (!plan.key_columns[n]) plan.key_columns[n] = col;
      plan.program.push_back(std::move(in));
    }
  }
  std::vector<Symbol> known;
  for (auto& v : ordered) {
    QueryInstruction in;
    in.kind = QueryInstruction::Kind::Intersect;
    int slot = cq.slot_of(v.name);
    if (slot < 0) fatal("variable " + v.name.str() + " not found in query");
    in.slot = size_t(slot);
    in.name = v.name;
    for (size_t a : v.occ) {
      size_t col = 0;
      while (!(fatoms[a]->args[col].is_var() && fatoms[a]->args[col].name == v.name)) ++col;
      in.accesses.emplace_back(a, make_access(tables[a], *fatoms[a], col, ranges[a], include_subsumed));
      if (!plan.key_columns[a]) plan.key_columns[a] = col;
    }
    plan.program.push_back(std::move(in));
    known.push_back(v.name);
  }
  auto is_known = [&](Symbol s) { return std::find(known.begin(), known.end(), s) != known.end(); };
  std::vector<const Atom*> pending;
  for (auto& atom : cq.query.atoms)
    if (!atom.head.call->is_func) pending.push_back(&atom);
  while (!pending.empty()) {
    auto ready = std::find_if(pending.begin(), pending.end(), [&](const Atom* a) {
      if (a->args.empty()) fatal("assertion failed: !p.args.is_empty()");
      for (size_t i = 0; i + 1 < a->args.size(); ++i)
        if (a->args[i].is_var() && !is_known(a->args[i].name)) return false;
      return true;
    });
    if (ready == pending.end()) fatal("cycle \n" + query_text(cq.query));
    const Atom* a = *ready;
    pending.erase(ready);
    QueryInstruction in;
    in.kind = QueryInstruction::Kind::Call;
    in.call = a;
    const AtomTerm& last = a->args.back();
    if (last.is_var() && !is_known(last.name)) {
      known.push_back(last.name);
      in.check = false;
    } else {
      in.check = true;
    }
    plan.program.push_back(std::move(in));
  }
  return plan;
}

// True when the sink asked to stop.
bool run_join_pass(EGraph& eg, const CompiledQuery& cq, const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                   uint32_t end_ts, bool include_subsumed, MatchSink& sink) {
  auto plan = plan_join(eg, cq, ranges, include_subsumed);
  if (!plan) return false;
  auto fatoms = cq.function_atoms();
  TrieArena arena;
  std::vector<RowTrie*> tries;
  for (size_t n = 0; n < std::min({fatoms.size(), ranges.size(), plan->key_columns.size()}); ++n) {
    std::shared_ptr<const ColumnIndex> index;
    if (plan->key_columns[n]) {
      Function& f = eg.function(fatoms[n]->head.call->func.name);
      index = f.borrow_column_index(*plan->key_columns[n], ranges[n].first, ranges[n].second, end_ts);
    }
    tries.push_back(arena.root(std::move(index)));
  }
  // A root over nearly the whole table whose last rows are not indexed yet (those a
  // rebuild visiting every row appended) is split as it stands, but finds the child of a
  // value through the index once those rows are filed: a lookup then reads that value's
  // rows instead of splitting the table. Which trie a level iterates, and in what order,
  // stay as they were. Rows filed then are those the next rebuild would have filed, as
  // long as none goes stale before it.
  for (size_t n = 0; n < tries.size() && sink.rows_stay; ++n) {
    if (!tries[n]->whole_range || !plan->key_columns[n]) continue;
    Function& f = eg.function(fatoms[n]->head.call->func.name);
    if (auto index = f.borrow_column_index(*plan->key_columns[n], ranges[n].first, ranges[n].second, end_ts, true))
      arena.find_children_by(*tries[n], std::move(index));
  }
  JoinContext ctx{cq, std::move(*plan), arena, std::vector<Value>(cq.vars.size(), Value{1234567890}), sink};
  return ctx.run(tries);
}

}  // namespace

std::string EGraph::plan_text(const CompiledQuery& cq) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges(cq.function_atoms().size(), {0, kAllTs});
  auto plan = plan_join(*this, cq, ranges, false);
  if (!plan) return "(no rows)\n";
  std::ostringstream out;
  for (auto& in : plan->program) out << in;
  return std::move(out).str();
}

std::string EGraph::rule_plans_text() {
  std::string out;
  for (auto& [set_name, set] : rulesets_)
    for (auto& [rule_name, rule] : set.rules) out += rule_name.str() + ":\n" + plan_text(rule->query);
  return out;
}

void EGraph::run_query(const CompiledQuery& cq, uint32_t split_ts, bool include_subsumed, MatchSink& sink,
                       uint32_t end_ts) {
  // The join tests the period with a mask.
  if (!std::has_single_bit(sink.every)) fatal("a match sink's period must be a power of two");
  const size_t n = cq.function_atoms().size();
  if (n == 0) {
    run_join_pass(*this, cq, {}, end_ts, include_subsumed, sink);
    return;
  }
  std::vector<std::pair<uint32_t, uint32_t>> ranges(n, {0, end_ts});
  // With nothing before the split every pass but the first is empty: one pass does.
  if (!seminaive_ || split_ts == 0) {
    run_join_pass(*this, cq, ranges, end_ts, include_subsumed, sink);
    return;
  }
  for (size_t j = 0; j < n; ++j) {
    ranges[j] = {split_ts, end_ts};
    if (run_join_pass(*this, cq, ranges, end_ts, include_subsumed, sink)) return;
    ranges[j] = {0, split_ts};
  }
}

}  // namespace velmora
