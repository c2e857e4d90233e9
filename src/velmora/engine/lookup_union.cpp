// Rule heads that only load values, look up (or make) e-nodes and union e-classes: the
// actions of most rewrites. They run as their effects alone, with their tables resolved
// once per batch of matches, without the general machine's stack, checks and error paths.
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

void EGraph::run_lookup_union(LookupUnionPlan& plan, const LookupHint* hint) {
  Value* frame = plan.frame.data();
  const uint32_t* args = plan.args.data();
  for (const LookupUnionStep& step : plan.steps) {
    const uint32_t* at = args + step.begin;
    // A rewrite's union joins two e-classes: no key to gather.
    if (!step.table && step.count == 2) {
      uf_.union_values(frame[at[0]].bits, frame[at[1]].bits, step.sort_name);
      continue;
    }
    // A lookup whose row was found ahead needs no key.
    const LookupHint::Lookup* ahead = hint && step.ahead != LookupUnionStep::kNotAhead ? &hint->lookups[step.ahead] : nullptr;
    if (ahead && ahead->found) {
      frame[step.result] = ahead->output;
      continue;
    }
    Value* key = plan.values.data();
    for (uint32_t k = 0; k < step.count; ++k) key[k] = frame[at[k]];
    const std::span<const Value> values(key, step.count);
    if (!step.table) union_all(values, *step.sort);
    else if (ahead && ahead->known) frame[step.result] = *call_function(*step.table, values, ahead->hash);
    else frame[step.result] = *call_function(*step.table, values);
  }
}

EGraph::LookupUnionPlan EGraph::resolve_lookup_union(const ActionProgram& program, size_t width) {
  LookupUnionPlan plan;
  size_t calls = 0;
  for (const ActionOp& op : program.ops) calls += op.kind == ActionOp::Kind::CallFunction;
  plan.frame.assign(width + calls, Value{});
  // Where each stack entry lies in the frame, followed through the loads.
  std::vector<uint32_t> stack;
  uint32_t result = uint32_t(width);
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
        if (op.index >= width) fatal("not a lookup-and-union program");
        stack.push_back(op.index);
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
