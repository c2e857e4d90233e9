// Rule heads that only load values, look up (or make) e-nodes and union e-classes: the
// actions of most rewrites. They run on a fixed stack with their tables resolved once per
// batch of matches, without the general machine's checks and error paths per op.
#include "velmora/engine/egraph.hpp"

namespace velmora {

bool EGraph::is_lookup_union(const ActionProgram& program) {
  size_t depth = 0, deepest = 0;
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
  return deepest <= kLookupUnionStack;
}

void EGraph::run_lookup_union(std::span<const Value> inputs, std::span<const LookupUnionOp> ops,
                              const LookupHint* hint) {
  Value stack[kLookupUnionStack];
  size_t top = 0, calls = 0;
  for (const LookupUnionOp& op : ops) {
    switch (op.kind) {
      case ActionOp::Kind::PushLiteral: stack[top++] = op.literal; break;
      case ActionOp::Kind::LoadLocal: stack[top++] = stack[op.index]; break;
      case ActionOp::Kind::LoadInput: stack[top++] = inputs[op.index]; break;
      case ActionOp::Kind::CallFunction: {
        top -= op.index;
        const std::span<const Value> key(stack + top, op.index);
        if (hint && calls == 0) stack[top] = hint->first_found ? hint->first : *call_function(*op.table, key, hint->first_hash);
        else if (hint && calls == 1 && hint->second_known) stack[top] = *call_function(*op.table, key, hint->second_hash);
        else stack[top] = *call_function(*op.table, key);
        ++top;
        ++calls;
        break;
      }
      case ActionOp::Kind::UnionTop:
        top -= op.index;
        union_all(std::span<const Value>(stack + top, op.index), *op.sort);
        break;
      default: fatal("not a lookup-and-union program");
    }
  }
}

std::vector<EGraph::LookupUnionOp> EGraph::resolve_lookup_union(const ActionProgram& program) {
  std::vector<LookupUnionOp> ops;
  for (const ActionOp& op : program.ops) {
    LookupUnionOp& out = ops.emplace_back();
    out.kind = op.kind;
    switch (op.kind) {
      case ActionOp::Kind::PushLiteral: out.literal = Value{op.lit.bits()}; break;
      case ActionOp::Kind::LoadLocal:
      case ActionOp::Kind::LoadInput: out.index = op.index; break;
      case ActionOp::Kind::CallFunction:
        out.table = &function(op.func);
        out.index = uint32_t(out.table->arity());
        break;
      case ActionOp::Kind::UnionTop:
        out.index = op.arity;
        out.sort = op.sort.get();
        break;
      default: fatal("not a lookup-and-union program");
    }
  }
  return ops;
}

}  // namespace velmora
