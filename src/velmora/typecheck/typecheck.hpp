/*
 * Declares a checker that takes commands by const reference and returns checked results as new
 * values, or a TypeError, so the caller's input stays as it was. The private helpers form two
 * halves: the add_ functions put calls, queries and actions into a Problem, and the annotate_
 * functions take an Assignment and edit expressions, facts and actions in place. Sort and function
 * declarations have checks of their own. Removal of globals stands outside the class, works on one
 * command at a time and may yield several.
 */
#pragma once
// Type checking of desugared commands: inference by constraint solving, annotation of
// the commands with sorts and resolved call heads, and registration of declarations.
#include <expected>
#include <vector>

#include "velmora/ast/parse.hpp"
#include "velmora/core/core.hpp"
#include "velmora/typecheck/solver.hpp"

namespace velmora {

using Bindings = OrderedMap<Symbol, std::pair<Span, ArcSort>, SymbolHash>;

class TypeChecker {
 public:
  TypeChecker(TypeInfo& info, FreshNames& fresh) : info_(info), fresh_(fresh) {}

  std::expected<std::vector<CoreCommand>, TypeError> typecheck_program(const std::vector<CoreCommand>& cmds);
  std::expected<CoreCommand, TypeError> typecheck_command(const CoreCommand& cmd);
  std::expected<RuleDef, TypeError> typecheck_rule(const RuleDef& rule);
  std::expected<std::vector<Fact>, TypeError> typecheck_facts(const std::vector<Fact>& facts);
  std::expected<Action, TypeError> typecheck_action(const Action& action, const Bindings& bindings);
  std::expected<Expr, TypeError> typecheck_expr(const Expr& e, const Bindings& bindings);
  std::expected<Schedule, TypeError> typecheck_schedule(const Schedule& s);

 private:
  std::expected<std::vector<Constraint>, TypeError> call_constraints(Symbol head, const std::vector<AtomTerm>& args,
                                                                     const Span& span);
  void term_constraints(const AtomTerm& t, std::vector<Constraint>& out);
  std::expected<void, TypeError> add_call(Problem& p, Symbol head, const std::vector<AtomTerm>& args, const Span& span);
  std::expected<void, TypeError> add_query(Problem& p, const Query& q);
  std::expected<void, TypeError> add_actions(Problem& p, const std::vector<CoreAction>& actions);
  // Unlike the public entry points, the annotate_ functions write through their first argument, so
  // they need a copy the caller may change.
  std::expected<void, TypeError> annotate_expr(Expr& e, const Assignment& a);
  std::expected<void, TypeError> annotate_fact(Fact& f, const Assignment& a);
  std::expected<void, TypeError> annotate_action(Action& act, const Assignment& a);
  std::expected<void, TypeError> check_sort_decl(const CoreCommand& cmd);
  std::expected<FunctionDecl, TypeError> check_function_decl(const FunctionDecl& d);

  // Both references are borrowed from the constructor's caller and must outlive the checker.
  TypeInfo& info_;
  FreshNames& fresh_;
};

std::expected<void, TypeError> check_lookup_actions(const std::vector<Action>& actions, const TypeInfo& info);

// Turns globals into nullary tables (run after type checking).
std::vector<CoreCommand> remove_globals(const CoreCommand& cmd, FreshNames& fresh);

}  // namespace velmora
