// Rule heads that only load values, look up (or make) e-nodes and union e-classes: the
// actions of most rewrites. They run as their effects alone, with their tables resolved
// once per batch of matches, without the general machine's stack, checks and error paths.
#include <algorithm>
#include <type_traits>

#include "velmora/engine/egraph.hpp"

namespace velmora {

bool EGraph::is_lookup_union(const ActionProgram& program) {
  size_t depth = 0, deepest = 0, calls = 0;
  for (const ActionOp& op : program.ops) {
    switch (op.kind) {
      case ActionOp::Kind::PushLiteral:
      case ActionOp::Kind::LoadLocal:
      case ActionOp::Kind::LoadInput: ++depth; break;
      case ActionOp::Kind::CallFunction: {
        const Function& f = function(op.func);
        // Only tables that make a new e-class for a missing row, so no lookup can fail.
        if (!f.output_sort()->is_eq_sort() || f.arity() > depth) return false;
        depth -= f.arity() - 1;
        ++calls;
        break;
      }
      case ActionOp::Kind::UnionTop:
        if (op.arity == 0 || op.arity > depth) return false;
        depth -= op.arity;
        break;
      default: return false;
    }
    deepest = std::max(deepest, depth);
  }
  return deepest <= kLookupUnionStack && calls <= kLookupUnionStack;
}

namespace {
// A lookup of such a head: its row's output, or a new e-class in a new row (every table it
// looks up has e-classes for outputs).
Value lookup_or_make(EGraph& egraph, Function& table, std::span<const Value> key, uint64_t hash) {
  if (const auto found = table.get(key, hash)) return found->output;
  return egraph.make_class_row(table, key, hash);
}
}  // namespace

void EGraph::run_lookup_union(const LookupUnionPlan& plan, Value* frame, const LookupHint* hint, size_t from) {
  const uint32_t* args = plan.args.data();
  for (auto it = plan.steps.begin() + std::ptrdiff_t(from); it != plan.steps.end(); ++it) {
    const LookupUnionStep& step = *it;
    const uint32_t* at = args + step.begin;
    // A rewrite's union joins two e-classes: no key to gather.
    if (!step.table && step.count == 2) {
      uf_.union_values(frame[at[0]].bits, frame[at[1]].bits, step.sort_name);
      continue;
    }
    // A lookup whose row was found ahead has its output in the frame already.
    const LookupHint::Lookup* ahead = hint && step.ahead != LookupUnionStep::kNotAhead ? &hint->lookups[step.ahead] : nullptr;
    if (ahead && ahead->found) continue;
    // One known ahead but not found yet has its key gathered already.
    if (ahead && ahead->known) {
      frame[step.result] = lookup_or_make(*this, *step.table, std::span<const Value>(ahead->key, step.count), ahead->hash);
      continue;
    }
    // Most lookups are of an e-node's two children (a union of two is done above): a key
    // of fixed length, without clearing room for longer ones.
    if (step.count == 2) {
      const std::array<Value, 2> key{frame[at[0]], frame[at[1]]};
      frame[step.result] = lookup_or_make(*this, *step.table, key, hash_tuple(key));
      continue;
    }
    std::array<Value, kLookupUnionStack> key;
    for (uint32_t k = 0; k < step.count; ++k) key[k] = frame[at[k]];
    const std::span<const Value> values(key.data(), step.count);
    if (!step.table) union_all(values, *step.sort);
    else frame[step.result] = lookup_or_make(*this, *step.table, values, hash_tuple(values));
  }
}

namespace {
// How the read-ahead looks a key up: in any table, or through a pair reader in a table of
// narrow rows of two inputs.
struct AnyLookup {
  const Function& table;
  size_t count;
  size_t arity() const { return count; }
  void prefetch(uint64_t hash) const { table.prefetch_slot(hash); }
  std::optional<Value> get(const Value* key, uint64_t hash) const {
    if (const auto row = table.get(std::span<const Value>(key, count), hash)) return row->output;
    return std::nullopt;
  }
};
struct PairLookup {
  Function::PairReader reader;
  static constexpr size_t arity() { return 2; }
  void prefetch(uint64_t hash) const { reader.prefetch(hash); }
  std::optional<Value> get(const Value* key, uint64_t hash) const {
    if (const auto row = reader.find(key[0], key[1], hash)) return row->output();
    return std::nullopt;
  }
};
}  // namespace

bool EGraph::apply_lookup_union(const CompiledRule& rule, const SearchResult& found) {
  const size_t width = rule.query.vars.size();
  const LookupUnionPlan plan = resolve_lookup_union(*rule.program, rule.read_slots, width);
  if (width == 0) {
    std::vector<Value> frame = plan.frame;
    if (found.matched) run_lookup_union(plan, frame.data(), nullptr, 0);
    return true;
  }
  // The first two lookups are read a batch of matches ahead, in stages: the first
  // lookup's index slots are fetched for the whole batch, then its rows are read; a row
  // found gives the second lookup's key, whose slots and rows follow the same way. A row
  // found keeps its output while such heads run (they only add rows and union e-classes),
  // so a match then runs without looking it up again; a key not found yet is looked up
  // when its match runs, after the matches before it added their rows. Each match of the
  // batch is unpacked into a frame of its own, where the keys read their words.
  constexpr size_t kBatch = 32;
  const size_t stride = plan.frame.size();
  std::vector<Value> frames(kBatch * stride);
  for (size_t i = 0; i < kBatch; ++i) std::copy(plan.frame.begin(), plan.frame.end(), frames.begin() + i * stride);
  std::array<const LookupUnionStep*, 2> lookups{};
  for (const LookupUnionStep& step : plan.steps)
    if (step.ahead != LookupUnionStep::kNotAhead) lookups[step.ahead] = &step;
  // The steps that open the head with lookups read ahead: a match whose rows they found
  // starts after them, their results already in its frame.
  size_t leading = 0;
  while (leading < std::min(plan.steps.size(), lookups.size()) && plan.steps[leading].ahead == leading) ++leading;
  // A rewrite whose right side was found ahead has only its union of two e-classes left.
  const LookupUnionStep* last = plan.steps.empty() ? nullptr : &plan.steps.back();
  const bool ends_in_union = last && !last->table && last->count == 2;
  const uint32_t* union_at = last ? plan.args.data() + last->begin : nullptr;
  // A match whose leading lookups were all found ahead, when that leaves only the union.
  const size_t only_union = ends_in_union ? plan.steps.size() - 1 : plan.steps.size() + 1;
  std::array<LookupHint, kBatch> hints;
  // A match starts after the leading lookups found ahead: the second one's key is known
  // only once the first one's row was found, so a match's start is the number found.
  const bool first_leads = leading >= 1, second_leads = leading >= 2;
  // Each lookup's keys for the batch, gathered once for the hash and the get.
  std::array<std::vector<Value>, 2> keys;
  for (size_t l = 0; l < 2 && lookups[l]; ++l) keys[l].resize(kBatch * lookups[l]->count);
  // Stage by stage over a batch: each lookup's hash and index slot, then its get, through
  // `table` (which nothing changes meanwhile: the batch's matches run after both stages).
  // The lookup's number and, through a pair reader, its arity are constants of the loops.
  auto read_ahead = [&](auto lookup, size_t count, const auto& table) {
    constexpr size_t l = decltype(lookup)::value;
    const LookupUnionStep& step = *lookups[l];
    const uint32_t* at = plan.args.data() + step.begin;
    const size_t arity = table.arity(), result = step.result;
    Value* const batch_keys = keys[l].data();
    Value* const batch_frames = frames.data();
    for (size_t i = 0; i < count; ++i) {
      LookupHint::Lookup& ahead = hints[i].lookups[l];
      ahead.found = false;
      // The second lookup's key is known once the first one's row was found.
      ahead.known = l == 0 || hints[i].lookups[0].found;
      if (!ahead.known) continue;
      const Value* frame = batch_frames + i * stride;
      Value* key = batch_keys + i * arity;
      // Most e-nodes have two children: a copy of fixed length for them.
      if (arity == 2) {
        key[0] = frame[at[0]];
        key[1] = frame[at[1]];
      } else {
        for (size_t k = 0; k < arity; ++k) key[k] = frame[at[k]];
      }
      ahead.key = key;
      ahead.hash = hash_tuple(std::span<const Value>(key, arity));
      table.prefetch(ahead.hash);
    }
    for (size_t i = 0; i < count; ++i) {
      LookupHint::Lookup& ahead = hints[i].lookups[l];
      if (!ahead.known) continue;
      if (const auto output = table.get(batch_keys + i * arity, ahead.hash)) {
        ahead.found = true;
        batch_frames[i * stride + result] = *output;
      }
    }
  };
  const MatchBuffer& matches = found.matches;
  const size_t n = matches.size();
  for (size_t begin = 0; begin < n; begin += kBatch) {
    const size_t count = std::min(kBatch, n - begin);
    matches.unpack(begin, count, frames.data(), stride);
    auto read_ahead_of = [&](auto lookup) {
      const LookupUnionStep& step = *lookups[decltype(lookup)::value];
      const Function& table = *step.table;
      if (step.count == 2 && table.pairs()) read_ahead(lookup, count, PairLookup{table.pair_reader()});
      else read_ahead(lookup, count, AnyLookup{table, step.count});
    };
    if (lookups[0]) read_ahead_of(std::integral_constant<size_t, 0>{});
    if (lookups[0] && lookups[1]) read_ahead_of(std::integral_constant<size_t, 1>{});
    // Batches start at multiples of kBatch, so only a batch's last match can fall on the
    // periods of polling and of the size limits.
    const size_t check_at = count == kBatch && (begin + kBatch) % 256 == 0 ? kBatch - 1 : kBatch;
    for (size_t i = 0; i < count; ++i) {
      if (i == check_at) {
        if ((begin + i) % 4096 == 4095) poll_stop();
        if (over_size_limits()) return false;
      }
      Value* frame = frames.data() + i * stride;
      const LookupHint& hint = hints[i];
      const size_t start = size_t(first_leads & hint.lookups[0].found) + size_t(second_leads & hint.lookups[1].found);
      if (start != only_union) run_lookup_union(plan, frame, &hint, start);
      // The same id twice is one class already: nothing to find.
      else if (frame[union_at[0]] != frame[union_at[1]]) uf_.union_values(frame[union_at[0]].bits, frame[union_at[1]].bits, last->sort_name);
    }
  }
  return true;
}

EGraph::LookupUnionPlan EGraph::resolve_lookup_union(const ActionProgram& program, std::span<const uint32_t> read_slots,
                                                     size_t width) {
  LookupUnionPlan plan;
  size_t calls = 0;
  for (const ActionOp& op : program.ops) calls += op.kind == ActionOp::Kind::CallFunction;
  const size_t inputs = read_slots.size();
  plan.frame.assign(inputs + calls, Value{});
  // The frame keeps only the slots read, in order, as a match unpacks them.
  constexpr uint32_t kUnread = UINT32_MAX;
  std::vector<uint32_t> place_of(width, kUnread);
  for (size_t k = 0; k < inputs; ++k) {
    if (read_slots[k] >= width) fatal("not a lookup-and-union program");
    place_of[read_slots[k]] = uint32_t(k);
  }
  // Where each stack entry lies in the frame, followed through the loads.
  std::vector<uint32_t> stack;
  uint32_t result = uint32_t(inputs);
  size_t lookups = 0;
  auto pop_into = [&](LookupUnionStep& step, size_t n) {
    if (n > stack.size()) fatal("not a lookup-and-union program");
    step.begin = uint32_t(plan.args.size());
    step.count = uint32_t(n);
    plan.args.insert(plan.args.end(), stack.end() - std::ptrdiff_t(n), stack.end());
    stack.resize(stack.size() - n);
  };
  for (const ActionOp& op : program.ops) {
    switch (op.kind) {
      case ActionOp::Kind::PushLiteral:
        stack.push_back(uint32_t(plan.frame.size()));
        plan.frame.push_back(Value{op.lit.bits()});
        break;
      case ActionOp::Kind::LoadLocal:
        if (op.index >= stack.size()) fatal("not a lookup-and-union program");
        stack.push_back(stack[op.index]);
        break;
      case ActionOp::Kind::LoadInput:
        if (op.index >= width || place_of[op.index] == kUnread) fatal("not a lookup-and-union program");
        stack.push_back(place_of[op.index]);
        break;
      case ActionOp::Kind::CallFunction: {
        LookupUnionStep& step = plan.steps.emplace_back();
        step.table = &function(op.func);
        if (lookups < LookupUnionStep::kNotAhead) step.ahead = uint32_t(lookups);
        ++lookups;
        pop_into(step, step.table->arity());
        step.result = result;
        stack.push_back(result++);
        break;
      }
      case ActionOp::Kind::UnionTop: {
        LookupUnionStep& step = plan.steps.emplace_back();
        step.sort = op.sort.get();
        step.sort_name = step.sort->name();
        pop_into(step, op.arity);
        break;
      }
      default: fatal("not a lookup-and-union program");
    }
  }
  return plan;
}

}  // namespace velmora
