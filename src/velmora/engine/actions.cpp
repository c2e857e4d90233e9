// Action compilation into a flat stack program, and the machine that runs it.
#include <unordered_map>

#include <fmt/format.h>

#include "velmora/db/extract.hpp"
#include "velmora/util/log.hpp"
#include "velmora/engine/egraph.hpp"

namespace velmora {

namespace {

// Turns core actions into stack ops while tracking where each bound variable will sit at run time.
// Between actions the stack holds just the locals, in the order of `locals`, so a local's position
// there is also its stack slot. A binding action therefore leaves one value behind, and the others
// pop what they push. With input x, `let a = f(x)` then `union a x` gives LoadInput 0,
// CallFunction f, LoadLocal 0, LoadInput 0, UnionTop.
struct ProgramBuilder {
  OrderedMap<Symbol, ArcSort, SymbolHash> inputs;
  std::vector<AtomTerm> locals;
  std::unordered_map<AtomTerm, size_t, AtomTermHash> local_index;
  std::vector<ActionOp> ops;

  int local_slot(const AtomTerm& v) const {
    auto it = local_index.find(v);
    return it == local_index.end() ? -1 : int(it->second);
  }

  // Emits the single op that pushes t and returns t's sort. Locals are looked up before inputs, so
  // a local hides an input of the same name; a name found in neither is fatal at compile time.
  ArcSort term(const AtomTerm& t) {
    ActionOp op;
    switch (t.kind) {
      case AtomTerm::Kind::Literal:
        op.kind = ActionOp::Kind::PushLiteral;
        op.lit = t.lit;
        ops.push_back(std::move(op));
        return literal_sort(t.lit.kind);
      case AtomTerm::Kind::Global: fatal("Global variables should have been desugared");
      case AtomTerm::Kind::Var: break;
    }
    if (int slot = local_slot(t); slot >= 0) {
      op.kind = ActionOp::Kind::LoadLocal;
      op.index = uint32_t(slot);
      ops.push_back(std::move(op));
      return locals[size_t(slot)].sort;
    }
    auto it = inputs.find(t.name);
    if (it == inputs.end()) fatal("variable " + t.name.str() + " is not bound in the action program");
    op.kind = ActionOp::Kind::LoadInput;
    op.index = uint32_t(it - inputs.begin());
    ops.push_back(std::move(op));
    return it->second;
  }

  // Emits no op: the value on top of the stack becomes the local, so this must come right after
  // the op that pushed it.
  void bind_local(const AtomTerm& v) {
    if (local_index.emplace(v, locals.size()).second) locals.push_back(v);
  }

  void action(const CoreAction& a) {
    using K = CoreAction::Kind;
    ActionOp op;
    switch (a.kind) {
      case K::Let:
        for (auto& t : a.args) term(t);
        if (a.head.call->is_func) {
          op.kind = ActionOp::Kind::CallFunction;
          op.func = a.head.call->func.name;
        } else {
          op.kind = ActionOp::Kind::CallPrimitive;
          op.prim = a.head.call->prim;
          op.arity = uint32_t(a.args.size());
        }
        ops.push_back(std::move(op));
        bind_local(a.var);
        return;
      case K::Bind:
        // Loads a copy even when t1 is a local already, because the new variable needs a slot of
        // its own.
        term(a.t1);
        bind_local(a.var);
        return;
      case K::Extract:
        // The value goes below the variant count, the order in which ExtractTop reads the pair.
        op.sort = term(a.t1);
        term(a.t2);
        op.kind = ActionOp::Kind::ExtractTop;
        op.arity = 2;
        ops.push_back(std::move(op));
        return;
      case K::Set:
        if (!a.head.call->is_func) fatal("Cannot set primitive- should have been caught by typechecking!!!");
        for (auto& t : a.args) term(t);
        // Pushed after the key, so that SetRow can take it off first and find the key on top.
        term(a.t1);
        op.kind = ActionOp::Kind::SetRow;
        op.func = a.head.call->func.name;
        ops.push_back(std::move(op));
        return;
      case K::Change:
        if (!a.head.call->is_func) fatal("Cannot change primitive- should have been caught by typechecking!!!");
        for (auto& t : a.args) term(t);
        op.kind = ActionOp::Kind::ChangeTop;
        op.change = a.change;
        op.func = a.head.call->func.name;
        ops.push_back(std::move(op));
        return;
      case K::Union:
        op.sort = term(a.t1);
        term(a.t2);
        op.kind = ActionOp::Kind::UnionTop;
        op.arity = 2;
        ops.push_back(std::move(op));
        return;
      case K::Panic:
        op.kind = ActionOp::Kind::Abort;
        op.message = a.message;
        ops.push_back(std::move(op));
        return;
    }
  }
};

std::string values_debug(std::span<const Value> vs) {
  std::string out = "[";
  for (size_t i = 0; i < vs.size(); ++i) {
    if (i) out += ", ";
    out += value_debug(vs[i]);
  }
  return out + "]";
}

}  // namespace

// The order of `inputs` numbers the LoadInput ops, so run_actions must be given its values in that
// same order. The target is loaded after all actions and so ends up as the last value on the
// stack; without one, only the locals remain.
std::shared_ptr<const ActionProgram> EGraph::compile_actions(const std::vector<AtomTerm>& inputs,
                                                             const std::vector<CoreAction>& actions,
                                                             const std::optional<AtomTerm>& target) {
  ProgramBuilder b;
  for (auto& v : inputs) b.inputs[v.name] = v.sort;
  for (auto& a : actions) b.action(a);
  if (target) b.term(*target);
  auto p = std::make_shared<ActionProgram>();
  p->ops = std::move(b.ops);
  return p;
}

// `hash` must be the tuple hash of `key`, since it serves both the lookup and the insertion. A row
// made here is stamped with the current timestamp, and a later call with the same key finds it;
// the nullopt case writes nothing.
std::optional<Value> EGraph::call_function(Function& f, std::span<const Value> key, uint64_t hash) {
  if (auto found = f.get(key, hash)) return found->output;
  if (f.output_sort()->is_eq_sort()) return make_class_row(f, key, hash);
  static const Symbol unit_name("Unit");
  if (f.output_sort()->name() != unit_name) return std::nullopt;
  f.insert_absent(key, hash, unit_value(), timestamp_);
  return unit_value();
}

// The stack must be empty at the start, because LoadLocal counts from its bottom: a leftover value
// would be read as slot 0. A failing op returns its error at once, and the effects of the ops
// before it stay in place.
std::expected<void, EngineError> EGraph::run_actions(std::vector<Value>& stack, std::span<const Value> inputs,
                                                     const ActionProgram& program) {
  // The span points into the stack itself, so it holds only until the next push or pop.
  auto top = [&](size_t k) -> std::span<const Value> {
    if (k > stack.size()) fatal("action machine stack underflow");
    return std::span<const Value>(stack).subspan(stack.size() - k, k);
  };
  // Does no check of its own: each op has already passed the same count through `top`, which stops
  // on underflow.
  auto pop = [&](size_t k) { stack.resize(stack.size() - k); };
  for (const ActionOp& op : program.ops) {
    switch (op.kind) {
      case ActionOp::Kind::PushLiteral: stack.push_back(Value{op.lit.bits()}); break;
      case ActionOp::Kind::LoadLocal:
        if (op.index >= stack.size()) fatal("action machine local slot out of range");
        stack.push_back(stack[op.index]);
        break;
      case ActionOp::Kind::LoadInput:
        if (op.index >= inputs.size()) fatal("action machine input out of range");
        stack.push_back(inputs[op.index]);
        break;
      case ActionOp::Kind::CallFunction: {
        Function& f = function(op.func);
        auto key = top(f.arity());
        auto result = call_function(f, key);
        if (!result) {
          EngineError e;
          e.kind = EngineError::Kind::NotFoundError;
          e.message = fmt::format("No value found for {} {}", f.name().text(), values_debug(key));
          return std::unexpected(e);
        }
        pop(f.arity());
        stack.push_back(*result);
        break;
      }
      case ActionOp::Kind::CallPrimitive: {
        auto args = top(op.arity);
        auto r = op.prim.primitive->apply(args, op.prim.input, op.prim.output, this);
        if (!r) {
          EngineError e;
          e.kind = EngineError::Kind::PrimitiveError;
          e.primitive = op.prim.primitive;
          // Copied, because `args` is only a view of a stack that the caller may discard.
          e.values.assign(args.begin(), args.end());
          return std::unexpected(e);
        }
        pop(op.arity);
        stack.push_back(*r);
        break;
      }
      case ActionOp::Kind::ChangeTop: {
        Function& f = function(op.func);
        auto key = top(f.arity());
        if (op.change == ChangeKind::Delete) {
          f.remove(key, timestamp_);
          f.compact_if_stale();
        } else {
          // Tested before the row is touched, so a refused subsume leaves the table as it was.
          if (f.decl().merge) return std::unexpected(EngineError::with_name(EngineError::Kind::SubsumeMergeError, f.name()));
          f.subsume(key);
        }
        pop(f.arity());
        break;
      }
      case ActionOp::Kind::SetRow: {
        Function* f = &function(op.func);
        if (stack.empty()) fatal("action machine stack underflow");
        Value v = stack.back();
        stack.pop_back();
        const size_t k = f->arity();
        std::vector<Value> key(top(k).begin(), top(k).end());
        const uint64_t hash = hash_tuple(key);
        auto found = f->get(key, hash);
        if (!found) {
          f->insert_absent(key, hash, v, timestamp_);
        } else if (found->output != v) {
          Value old = found->output;
          switch (f->merge_kind()) {
            case MergeKind::AssertEqual: {
              EngineError e = EngineError::with_name(EngineError::Kind::MergeError, f->name());
              e.old_value = old;
              e.new_value = v;
              return std::unexpected(e);
            }
            case MergeKind::Union: {
              uint64_t r = uf_.union_values(old.bits, v.bits, f->output_sort()->name());
              // The row is rewritten only when the union returns an id other than the stored one.
              // If old is 3, v is 7 and the result is 3, the row stays; if the result is 7, it is
              // stored.
              if (r != old.bits) f->insert(key, Value{r}, timestamp_);
              break;
            }
            case MergeKind::Program: {
              auto program = f->merge_program();
              // The merge program gets its own stack since its local slots count from zero as
              // well. It sees the old output as input 0 and the new one as input 1, and its target
              // is left on top.
              std::vector<Value> merge_stack;
              const Value merge_inputs[2] = {old, v};
              if (auto r = run_actions(merge_stack, merge_inputs, *program); !r) return r;
              if (merge_stack.empty()) fatal("merges should produce a value");
              Value m = merge_stack.back();
              // With a merge that keeps the larger number, old 3 and new 5 store 5, while old 3
              // and new 2 give 3 again and write nothing.
              if (m != old) function(op.func).insert(key, m, timestamp_);
              break;
            }
          }
        }
        pop(k);
        break;
      }
      case ActionOp::Kind::UnionTop:
        union_all(top(op.arity), *op.sort);
        pop(op.arity);
        break;
      case ActionOp::Kind::ExtractTop: {
        auto vals = top(op.arity);
        // Both operands are copied out before the pop, which ends the life of `vals`.
        Value v = vals[0];
        int64_t c = as_i64(vals[1]);
        pop(op.arity);
        if (c < 0) fatal("Cannot extract negative number of variants");
        auto dag = std::make_shared<TermDag>();
        ExtractReport report;
        // The report shares ownership of the dag because its terms need it to be turned into text
        // later.
        report.dag = dag;
        // A count of 0 asks for the single best term with its cost; a positive count asks for up
        // to that many variants, and the report's cost then stays 0.
        if (c == 0) {
          auto best = extract(v, *dag, op.sort);
          if (!best) return std::unexpected(best.error());
          // The text is made first, since the term is moved into the report below.
          outputs_.push_back(dag->term_text(best->second));
          report.cost = best->first;
          report.terms.push_back(std::move(best->second));
        } else {
          auto terms = extract_variants(op.sort, v, size_t(c), *dag);
          if (terms.empty()) fatal("assertion failed: !terms.is_empty()");
          std::string text = "(\n";
          for (auto& t : terms) text += "   " + dag->term_text(t) + "\n";
          outputs_.push_back(text + ")");
          report.variants = true;
          report.terms = std::move(terms);
        }
        // Reached only on success, so a failed extraction leaves the previous report in place.
        last_extract_ = std::move(report);
        break;
      }
      case ActionOp::Kind::Abort: fatal("Panic: " + op.message);
    }
  }
  return {};
}

std::expected<std::pair<Cost, Term>, EngineError> EGraph::extract(Value v, TermDag& dag, const ArcSort& sort) {
  Extractor ex(*this, dag);
  auto best = ex.find_best(v, dag, sort);
  if (!best) {
    // Finding the rows to blame means scanning every table, so it is done only if the messages
    // will be logged.
    if (log_enabled(LogLevel::Error)) {
      log_at(LogLevel::Error, "velmora::extract", "No cost for {}", value_debug(v));
      for (auto& [name, f] : functions_)
        for (const RowView row : f.rows()) {
          if (!row.live() || row.subsumed() || row.output() != v) continue;
          std::string inputs;
          for (size_t i = 0; i < row.arity(); ++i) inputs += (inputs.empty() ? "" : ", ") + value_debug(row.input(i));
          log_at(LogLevel::Error, "velmora::extract", "Found unextractable function: \"{}\"", name.text());
          log_at(LogLevel::Error, "velmora::extract", "Inputs: [{}]", inputs);
        }
    }
    EngineError e;
    e.kind = EngineError::Kind::ExtractError;
    e.old_value = v;
    return std::unexpected(e);
  }
  return *best;
}

// Gives one term per live, unsubsumed row whose output is v, in table order and not by cost. Only
// the top call varies: each child is its own best term. With n = 2 and three matching rows, the
// first two are returned.
std::vector<Term> EGraph::extract_variants(const ArcSort& sort, Value v, size_t n, TermDag& dag) {
  // Rows are matched by plain equality on the output, so an id that was merged away must first
  // become its representative.
  if (sort->is_eq_sort()) v = Value{uf_.find(v.bits)};
  Extractor ex(*this, dag);
  std::vector<Term> out;
  // The limit below is tested after a term is added, so zero has to be handled here.
  if (n == 0) return out;
  for (Symbol name : ex.extractable()) {
    Function& f = function(name);
    if (!f.output_sort()->is_eq_sort() || f.output_sort()->name() != sort->name()) continue;
    for (size_t p = 0; p < f.rows().size(); ++p) {
      const RowView row = f.rows()[p];
      if (!row.live() || row.subsumed() || row.output() != v) continue;
      if (row.arity() != f.input_sorts().size())
        fatal("extract_variants should be called after extractor initialization");
      std::vector<Term> children;
      for (size_t i = 0; i < row.arity(); ++i) {
        auto best = ex.find_best(f.rows()[p].input(i), dag, f.input_sorts()[i]);
        if (!best) fatal("extract_variants should be called after extractor initialization");
        children.push_back(std::move(best->second));
      }
      out.push_back(dag.app(name, children));
      if (out.size() >= n) return out;
    }
  }
  return out;
}

}  // namespace velmora
