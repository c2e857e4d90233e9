// One call run as an action program: how function values are applied.
#include "velmora/core/core.hpp"
#include "velmora/engine/egraph.hpp"

namespace velmora {

// Builds a call expression over placeholder variables, lowers it and runs it like any other
// action. `sorts` has one entry more than `values`, the last being the result's; with no values
// the call simply has no inputs.
Value EGraph::apply_call(Symbol name, const std::vector<ArcSort>& sorts, std::span<const Value> values) {
  if (sorts.size() != values.size() + 1) fatal("wrong number of arguments");
  const Span span = Span::internal("velmora/engine/apply_call.cpp", 1, 1);
  ResolvedCallPtr head = resolve_call(name, sorts, type_info_);
  Lowerer low(type_info_, parser_.fresh_names, true);
  BindingSet bound;
  std::vector<AtomTerm> inputs;
  std::vector<Expr> args;
  for (size_t i = 0; i < values.size(); ++i) {
    Expr v = Expr::var_(span, Symbol("__arg_" + std::to_string(i)));
    v.sort = sorts[i];
    inputs.push_back(low.term_of_var(v));
    // Marks the placeholder as already bound for the lowering, since its value arrives as a
    // program input.
    bound.add(inputs.back());
    args.push_back(std::move(v));
  }
  Expr call = Expr::call_(span, name, std::move(args));
  // The sorts and the resolved head are filled in by hand because this expression does not pass
  // through type checking here.
  call.call = head;
  std::vector<CoreAction> actions;
  auto result = low.lower_action_expr(call, bound, actions);
  if (!result) fatal(result.error().text());
  auto program = compile_actions(inputs, actions, *result);
  std::vector<Value> stack;
  if (auto r = run_actions(stack, values, *program); !r) fatal(r.error().text());
  if (stack.empty()) fatal("a function value's call left no value");
  // The lowered result was compiled as the target, so it is the last value pushed.
  return stack.back();
}

}  // namespace velmora
