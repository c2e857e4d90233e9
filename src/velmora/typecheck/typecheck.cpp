/*
 * Type-checks commands in order and returns copies annotated with sorts and resolved calls. Rules,
 * facts, actions and expressions share one path: lower a copy to atoms, turn these into
 * constraints in a Problem, solve it, then walk the same copy and write the sorts back. The
 * registry info_ is shared by the steps and extended by declarations and global lets as they are
 * checked, so commands see what came before them. Rule heads get a last check that they read no
 * custom function.
 */
#include "velmora/typecheck/typecheck.hpp"

#include "velmora/typecheck/solver.hpp"

namespace velmora {

namespace {
TypeError unbound_function(Symbol name, const Span& span) {
  return TypeError::named(TypeError::Kind::UnboundFunction, name, span);
}
// Needs annotate_expr to have run on variables and calls: it sets the sort and the call read here,
// and an unresolved call would be a null dereference.
ArcSort expr_sort(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Lit: return literal_sort(e.lit.kind);
    case Expr::Kind::Var: return e.sort;
    case Expr::Kind::Call: return e.call->output();
  }
  return nullptr;
}
// Hands an error to the caller and drops a success value. The do/while makes it a single
// statement, usable after an if without braces, as in annotate_fact.
#define TRY(expr)                                      \
  do {                                                 \
    if (auto _r = (expr); !_r) return std::unexpected(_r.error()); \
  } while (0)
}  // namespace

// A literal or a global fixes its own sort. A local variable adds nothing and gets its sort from
// the calls and equalities it appears in.
void TypeChecker::term_constraints(const AtomTerm& t, std::vector<Constraint>& out) {
  if (t.kind == AtomTerm::Kind::Literal) {
    out.push_back(Constraint::assign(t, literal_sort(t.lit.kind)));
  } else if (t.kind == AtomTerm::Kind::Global) {
    ArcSort s = info_.global(t.name);
    if (!s) fatal("All global variables should be bound before type checking");
    out.push_back(Constraint::assign(t, s));
  }
}

// Builds the constraints of one call, whose output is the last entry of args. Each function or
// primitive of that name gives one alternative. Having none is the only error returned here; wrong
// sorts surface in solve.
std::expected<std::vector<Constraint>, TypeError> TypeChecker::call_constraints(Symbol head,
                                                                              const std::vector<AtomTerm>& args,
                                                                              const Span& span) {
  std::vector<std::vector<Constraint>> alts;
  if (const FuncType* f = info_.func(head)) {
    std::vector<Constraint> alt;
    if (args.size() == f->input.size() + 1) {
      for (size_t i = 0; i < f->input.size(); ++i) alt.push_back(Constraint::assign(args[i], f->input[i]));
      alt.push_back(Constraint::assign(args.back(), f->output));
    } else {
      Constraint c;
      c.kind = Constraint::Kind::Impossible;
      // A wrong count becomes a constraint that fails in solve, so beside other candidates it
      // rules out just this one. With two inputs and one argument given, args has 2 entries
      // against 3 expected, and the error asks for 2 arguments.
      c.impossible = ImpossibleConstraint{span, head, args, f->input.size() + 1};
      alt.push_back(std::move(c));
    }
    alts.push_back(std::move(alt));
  }
  if (auto* ps = info_.primitives(head))
    for (auto& p : *ps) alts.push_back(p->get_type_constraints(span)->get(args, info_));
  if (alts.empty()) return std::unexpected(unbound_function(head, span));
  // A lone candidate gets no Xor around it, so its failure is reported directly and not inside
  // AllAlternativeFailed.
  if (alts.size() == 1) return std::move(alts[0]);
  Constraint x;
  x.kind = Constraint::Kind::Xor;
  // Wrapping an alternative in And makes its constraints hold or be undone together while update
  // tries the alternatives in turn.
  for (auto& alt : alts) {
    Constraint a;
    a.kind = Constraint::Kind::And;
    a.list = std::move(alt);
    x.list.push_back(std::move(a));
  }
  return std::vector<Constraint>{std::move(x)};
}

std::expected<void, TypeError> TypeChecker::add_call(Problem& p, Symbol head, const std::vector<AtomTerm>& args,
                                                     const Span& span) {
  auto cs = call_constraints(head, args, span);
  if (!cs) return std::unexpected(cs.error());
  // The terms' own sorts go in first, so a literal that clashes with a lone function's signature
  // is reported with the signature's sort as expected and its own as actual.
  for (auto& t : args) term_constraints(t, p.constraints);
  for (auto& c : *cs) p.constraints.push_back(std::move(c));
  return {};
}

std::expected<void, TypeError> TypeChecker::add_query(Problem& p, const Query& q) {
  for (auto& atom : q.atoms) {
    if (atom.head.is_eq) {
      if (atom.args.size() != 2) fatal("equality atom must have two arguments");
      term_constraints(atom.args[0], p.constraints);
      term_constraints(atom.args[1], p.constraints);
      p.constraints.push_back(Constraint::eq(atom.args[0], atom.args[1]));
    } else {
      TRY(add_call(p, atom.head.name, atom.args, atom.span));
    }
    // An argument that ends without a sort makes solve fail with Unconstrained.
    for (auto& t : atom.args) p.add_range(t);
  }
  return {};
}

// Adds the constraints of lowered actions. Only the variables introduced by Let and Bind join the
// range; other terms are constrained without being required to get a sort.
std::expected<void, TypeError> TypeChecker::add_actions(Problem& p, const std::vector<CoreAction>& actions) {
  using K = CoreAction::Kind;
  for (auto& a : actions) {
    switch (a.kind) {
      case K::Let: {
        auto args = a.args;
        args.push_back(a.var);
        TRY(add_call(p, a.head.name, args, a.span));
        p.add_range(a.var);
        break;
      }
      case K::Bind:
        term_constraints(a.t1, p.constraints);
        p.constraints.push_back(Constraint::eq(a.var, a.t1));
        p.add_range(a.var);
        break;
      case K::Extract:
        term_constraints(a.t1, p.constraints);
        term_constraints(a.t2, p.constraints);
        p.constraints.push_back(Constraint::assign(a.t2, info_.get_sort_by_i64()));
        break;
      case K::Set: {
        auto args = a.args;
        args.push_back(a.t1);
        TRY(add_call(p, a.head.name, args, a.span));
        break;
      }
      case K::Change: {
        auto args = a.args;
        // The action gives only the inputs, but call_constraints counts the output too, so a fresh
        // variable fills that place.
        args.push_back(AtomTerm::var(a.span, fresh_.fresh(a.head.name.text())));
        TRY(add_call(p, a.head.name, args, a.span));
        break;
      }
      case K::Union:
        term_constraints(a.t1, p.constraints);
        term_constraints(a.t2, p.constraints);
        p.constraints.push_back(Constraint::eq(a.t1, a.t2));
        break;
      case K::Panic: break;
    }
  }
  return {};
}

// Writes the solved sorts into an expression, arguments before the call. It must be the copy that
// was lowered, because a call finds its output sort through result_var.
std::expected<void, TypeError> TypeChecker::annotate_expr(Expr& e, const Assignment& a) {
  switch (e.kind) {
    case Expr::Kind::Lit: return {};
    case Expr::Kind::Var: {
      // The registry is asked first, so a global wins over an assignment entry of the same name.
      if (ArcSort g = info_.global(e.name)) {
        e.sort = g;
        e.is_global_ref = true;
        return {};
      }
      auto it = a.find(AtomTerm::var(e.span, e.name));
      if (it == a.end()) fatal("All variables should be assigned before annotation");
      e.sort = it->second;
      e.is_global_ref = false;
      return {};
    }
    case Expr::Kind::Call: break;
  }
  std::vector<ArcSort> sorts;
  for (auto& arg : e.args) {
    TRY(annotate_expr(arg, a));
    sorts.push_back(expr_sort(arg));
  }
  // Completes the list for resolve_call: two arguments and the output make three sorts.
  auto it = a.find(AtomTerm::var(e.span, e.result_var));
  if (it == a.end()) fatal("call result variable has no sort");
  sorts.push_back(it->second);
  e.call = resolve_call(e.name, sorts, info_);
  return {};
}

std::expected<void, TypeError> TypeChecker::annotate_fact(Fact& f, const Assignment& a) {
  TRY(annotate_expr(f.lhs, a));
  if (f.is_eq) TRY(annotate_expr(f.rhs, a));
  return {};
}

// Annotates an action's expressions and resolves the table that Set or Change works on. Only
// declared functions are considered, so a primitive's name is reported as an unbound function.
std::expected<void, TypeError> TypeChecker::annotate_action(Action& act, const Assignment& a) {
  using K = Action::Kind;
  switch (act.kind) {
    case K::Let: {
      TRY(annotate_expr(act.e1, a));
      auto it = a.find(AtomTerm::var(act.span, act.name));
      if (it == a.end()) fatal("All variables should be assigned before annotation");
      act.let_sort = it->second;
      return {};
    }
    case K::Set: {
      std::vector<ArcSort> sorts;
      for (auto& arg : act.args) {
        TRY(annotate_expr(arg, a));
        sorts.push_back(expr_sort(arg));
      }
      TRY(annotate_expr(act.e1, a));
      sorts.push_back(expr_sort(act.e1));
      const FuncType* f = info_.func(act.name);
      // A null f makes match false, and the loop tests match before touching f. A table with one
      // input needs two sorts here, the last being the value's.
      bool match = f && f->input.size() + 1 == sorts.size() && f->output->name() == sorts.back()->name();
      for (size_t i = 0; match && i < f->input.size(); ++i) match = f->input[i]->name() == sorts[i]->name();
      if (!match) {
        // A primitive of the name, or no candidate at all: either way not a settable table.
        return std::unexpected(unbound_function(act.name, act.span));
      }
      auto rc = std::make_shared<ResolvedCall>();
      rc->func = *f;
      act.call = rc;
      return {};
    }
    case K::Change: {
      std::vector<ArcSort> sorts;
      for (auto& arg : act.args) {
        TRY(annotate_expr(arg, a));
        sorts.push_back(expr_sort(arg));
      }
      const FuncType* f = info_.func(act.name);
      bool match = f && f->input.size() == sorts.size();
      for (size_t i = 0; match && i < sorts.size(); ++i) match = f->input[i]->name() == sorts[i]->name();
      if (!match) return std::unexpected(unbound_function(act.name, act.span));
      auto rc = std::make_shared<ResolvedCall>();
      rc->func = *f;
      act.call = rc;
      return {};
    }
    case K::Union:
    case K::Extract:
      TRY(annotate_expr(act.e1, a));
      TRY(annotate_expr(act.e2, a));
      return {};
    case K::Panic: return {};
    case K::Expr: return annotate_expr(act.e1, a);
  }
  return {};
}

// Solves body and head as one problem, so sorts pass between them: if the body calls a function on
// x whose only signature takes S, x has sort S in the head too.
std::expected<RuleDef, TypeError> TypeChecker::typecheck_rule(const RuleDef& rule) {
  RuleDef out = rule;
  Lowerer low(info_, fresh_, false);
  Query q = low.lower_facts(out.body);
  // Only the error matters here, since add_query builds the constraints again. The pass puts an
  // unknown function in the body ahead of errors from lowering the head.
  for (auto& atom : q.atoms)
    if (!atom.head.is_eq) {
      auto cs = call_constraints(atom.head.name, atom.args, atom.span);
      if (!cs) return std::unexpected(cs.error());
    }
  BindingSet bound;
  for (auto& v : query_variables(q)) bound.add(v);
  auto actions = low.lower_actions(out.head, bound);
  if (!actions) return std::unexpected(actions.error());
  Problem p;
  TRY(add_query(p, q));
  TRY(add_actions(p, *actions));
  auto a = p.solve();
  if (!a) return std::unexpected(a.error().to_type_error());
  for (auto& f : out.body) TRY(annotate_fact(f, *a));
  for (auto& act : out.head) TRY(annotate_action(act, *a));
  // Must follow annotation: it reads the resolved call of an expression, and an unresolved one
  // would pass unnoticed.
  TRY(check_lookup_actions(out.head, info_));
  return out;
}

std::expected<std::vector<Fact>, TypeError> TypeChecker::typecheck_facts(const std::vector<Fact>& facts) {
  std::vector<Fact> out = facts;
  Lowerer low(info_, fresh_, false);
  Query q = low.lower_facts(out);
  Problem p;
  TRY(add_query(p, q));
  auto a = p.solve();
  if (!a) return std::unexpected(a.error().to_type_error());
  for (auto& f : out) TRY(annotate_fact(f, *a));
  return out;
}

// Checks one action outside a rule, where bindings supply the names known beforehand with their
// spans and sorts. check_lookup_actions is not run, so reading a custom function is not refused
// here.
std::expected<Action, TypeError> TypeChecker::typecheck_action(const Action& action, const Bindings& bindings) {
  std::vector<Action> acts{action};
  Lowerer low(info_, fresh_, false);
  BindingSet bound;
  for (auto& [name, v] : bindings) bound.add(AtomTerm::var(v.first, name));
  auto core = low.lower_actions(acts, bound);
  if (!core) return std::unexpected(core.error());
  Problem p;
  TRY(add_actions(p, *core));
  // Lowering was told only that these names are bound; their sorts enter the problem here.
  for (auto& [name, v] : bindings) {
    AtomTerm t = AtomTerm::var(v.first, name);
    p.constraints.push_back(Constraint::assign(t, v.second));
    p.add_range(t);
  }
  auto a = p.solve();
  if (!a) return std::unexpected(a.error().to_type_error());
  TRY(annotate_action(acts[0], *a));
  return acts[0];
}

// Wraps the expression in an Expr action to reuse typecheck_action, then unwraps the annotated
// result.
std::expected<Expr, TypeError> TypeChecker::typecheck_expr(const Expr& e, const Bindings& bindings) {
  Action act;
  act.kind = Action::Kind::Expr;
  act.span = e.span;
  act.e1 = e;
  auto r = typecheck_action(act, bindings);
  if (!r) return std::unexpected(r.error());
  return r->e1;
}

// Recurses down to the Run leaves, where only the until facts need typing.
std::expected<Schedule, TypeError> TypeChecker::typecheck_schedule(const Schedule& s) {
  Schedule out = s;
  if (s.kind == Schedule::Kind::Run) {
    if (s.until) {
      auto f = typecheck_facts(*s.until);
      if (!f) return std::unexpected(f.error());
      out.until = std::move(*f);
    }
    return out;
  }
  for (auto& item : out.items) {
    auto r = typecheck_schedule(item);
    if (!r) return r;
    item = std::move(*r);
  }
  return out;
}

// Without a container the sort is a plain EqSort; otherwise the presort's constructor builds it
// from the arguments. A clash with a function is refused first, and one with another sort is found
// last, by add_sort.
std::expected<void, TypeError> TypeChecker::check_sort_decl(const CoreCommand& cmd) {
  if (info_.func(cmd.name)) return std::unexpected(TypeError::named(TypeError::Kind::FunctionAlreadyBound, cmd.name, cmd.span));
  ArcSort sort;
  if (!cmd.container) {
    sort = std::make_shared<EqSort>(cmd.name);
  } else {
    auto it = info_.presorts.find(cmd.container->sort);
    if (it == info_.presorts.end())
      return std::unexpected(TypeError::named(TypeError::Kind::PresortNotFound, cmd.container->sort, cmd.span));
    auto made = it->second(info_, cmd.name, cmd.container->args, cmd.span);
    if (!made) return std::unexpected(made.error());
    sort = *made;
  }
  return info_.add_sort(sort, cmd.span);
}

// The order of the tests decides which error is given: a repeated function name with an unknown
// sort in its schema reports UndefinedSort, not FunctionAlreadyBound.
std::expected<FunctionDecl, TypeError> TypeChecker::check_function_decl(const FunctionDecl& d) {
  using K = TypeError::Kind;
  if (info_.sort(d.name)) return std::unexpected(TypeError::named(K::SortAlreadyBound, d.name, d.span));
  if (info_.primitives(d.name) || info_.is_reserved(d.name))
    return std::unexpected(TypeError::named(K::PrimitiveAlreadyBound, d.name, d.span));
  FuncType ft{d.name, d.subtype, {}, nullptr};
  for (Symbol s : d.schema.input) {
    ArcSort sort = info_.sort(s);
    if (!sort) return std::unexpected(TypeError::named(K::UndefinedSort, s, d.span));
    ft.input.push_back(sort);
  }
  ft.output = info_.sort(d.schema.output);
  if (!ft.output) return std::unexpected(TypeError::named(K::UndefinedSort, d.schema.output, d.span));
  if (info_.funcs.contains(d.name)) return std::unexpected(TypeError::named(K::FunctionAlreadyBound, d.name, d.span));
  // Registered before the merge expression is typed, so that expression can call the function
  // itself.
  info_.funcs.emplace(d.name, ft);
  if (d.subtype == FunctionSubtype::Constructor && !ft.output->is_eq_sort())
    return std::unexpected(TypeError::named(K::ConstructorOutputNotSort, d.name, d.span));
  Bindings b;
  b.emplace(Symbol("old"), std::pair{d.span, ft.output});
  b.emplace(Symbol("new"), std::pair{d.span, ft.output});
  FunctionDecl out = d;
  if (d.merge) {
    auto m = typecheck_expr(*d.merge, b);
    if (!m) return std::unexpected(m.error());
    out.merge = std::move(*m);
  }
  return out;
}

// Returns an annotated copy, leaving kinds without a case unchanged. Sort, Function and global Let
// commands also extend info_, so the order of calls matters.
std::expected<CoreCommand, TypeError> TypeChecker::typecheck_command(const CoreCommand& cmd) {
  using K = CoreCommand::Kind;
  CoreCommand out = cmd;
  switch (cmd.kind) {
    case K::SetOption: {
      auto v = typecheck_expr(cmd.value, {});
      if (!v) return std::unexpected(v.error());
      out.value = std::move(*v);
      break;
    }
    case K::Sort: TRY(check_sort_decl(cmd)); break;
    case K::Function: {
      auto d = check_function_decl(cmd.decl);
      if (!d) return std::unexpected(d.error());
      out.decl = std::move(*d);
      break;
    }
    case K::Rule: {
      auto r = typecheck_rule(cmd.rule);
      if (!r) return std::unexpected(r.error());
      out.rule = std::move(*r);
      break;
    }
    case K::Action: {
      if (cmd.action.kind == Action::Kind::Let) {
        auto e = typecheck_expr(cmd.action.e1, {});
        if (!e) return std::unexpected(e.error());
        ArcSort s = expr_sort(*e);
        // Stored after the expression is typed, so the expression cannot refer to the name being
        // defined, except to an earlier let whose sort is replaced here.
        info_.globals[cmd.action.name] = s;
        out.action.e1 = std::move(*e);
        out.action.let_sort = s;
      } else {
        auto a = typecheck_action(cmd.action, {});
        if (!a) return std::unexpected(a.error());
        out.action = std::move(*a);
      }
      break;
    }
    case K::RunSchedule: {
      auto s = typecheck_schedule(cmd.schedule);
      if (!s) return std::unexpected(s.error());
      out.schedule = std::move(*s);
      break;
    }
    case K::Check: {
      auto f = typecheck_facts(cmd.facts);
      if (!f) return std::unexpected(f.error());
      out.facts = std::move(*f);
      break;
    }
    case K::Output:
      for (auto& e : out.exprs) {
        auto r = typecheck_expr(e, {});
        if (!r) return std::unexpected(r.error());
        e = std::move(*r);
      }
      break;
    case K::Fail: {
      // The inner command takes the normal path: its type error is returned, and its declarations
      // extend info_ as well.
      auto r = typecheck_command(cmd.inner.at(0));
      if (!r) return r;
      out.inner[0] = std::move(*r);
      break;
    }
    default: break;
  }
  return out;
}

// Stops at the first error and returns none of the commands already checked, though their
// declarations are in info_.
std::expected<std::vector<CoreCommand>, TypeError> TypeChecker::typecheck_program(const std::vector<CoreCommand>& cmds) {
  std::vector<CoreCommand> out;
  for (auto& c : cmds) {
    auto r = typecheck_command(c);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

namespace {
// Tests a call before its arguments, so in g(h(x)) with both custom, g is reported. Constructors
// and primitives are allowed, but their arguments are still searched.
std::expected<void, TypeError> check_lookups(const Expr& e, const TypeInfo& info) {
  if (e.kind != Expr::Kind::Call) return {};
  if (e.call && e.call->is_func && e.call->func.subtype == FunctionSubtype::Custom)
    return std::unexpected(TypeError::named(TypeError::Kind::LookupInRuleDisallowed, e.name, e.span));
  for (auto& a : e.args) TRY(check_lookups(a, info));
  return {};
}
}  // namespace

// The table of a Set or Change is not tested, because it is written, not read: setting f(x) to
// g(x) with both custom fails because of g.
std::expected<void, TypeError> check_lookup_actions(const std::vector<Action>& actions, const TypeInfo& info) {
  for (auto& a : actions) {
    switch (a.kind) {
      case Action::Kind::Let: TRY(check_lookups(a.e1, info)); break;
      case Action::Kind::Set:
        for (auto& x : a.args) TRY(check_lookups(x, info));
        TRY(check_lookups(a.e1, info));
        break;
      case Action::Kind::Change:
        for (auto& x : a.args) TRY(check_lookups(x, info));
        break;
      case Action::Kind::Union:
      case Action::Kind::Extract:
        TRY(check_lookups(a.e1, info));
        TRY(check_lookups(a.e2, info));
        break;
      case Action::Kind::Expr: TRY(check_lookups(a.e1, info)); break;
      case Action::Kind::Panic: break;
    }
  }
  return {};
}

}  // namespace velmora
