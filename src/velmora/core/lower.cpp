/*
 * Flattens nested rule expressions into atoms and actions, giving each call a variable for its
 * result. lower_rule drives the typed path: it lowers the body, marks the body's variables as
 * bound, lowers the actions against that set, and has canonicalize_rule remove the body's
 * equalities. Lowering also writes the result variables back into the expressions it is given.
 */
#include <algorithm>

#include "velmora/core/core.hpp"

namespace velmora {

ArcSort term_sort(const AtomTerm& t) {
  if (t.kind == AtomTerm::Kind::Literal) return literal_sort(t.lit.kind);
  return t.sort;
}

AtomTerm Lowerer::term_of_var(const Expr& e) const {
  ArcSort sort = typed_ ? e.sort : nullptr;
  if (info_.global(e.name)) return AtomTerm::global(e.span, e.name, sort);
  return AtomTerm::var(e.span, e.name, sort);
}

AtomHead Lowerer::head_of(const Expr& e) const {
  AtomHead h;
  h.name = e.name;
  if (typed_) h.call = e.call;
  return h;
}

AtomTerm Lowerer::fresh_var(const Expr& call) {
  Symbol v = fresh_.fresh(typed_ ? call.call->name().text() : call.name.text());
  return AtomTerm::var(call.span, v, typed_ ? call.call->output() : nullptr);
}

// Appends the atoms of e and returns the term for its value. The variable is made before the
// arguments are visited but the atom is added after them: for (f (g x)), f's variable is named
// first, yet g's atom comes first. An atom's last argument is its call's result.
AtomTerm Lowerer::lower_query_expr(Expr& e, std::vector<Atom>& atoms) {
  switch (e.kind) {
    case Expr::Kind::Lit: return AtomTerm::literal(e.span, e.lit);
    case Expr::Kind::Var: return term_of_var(e);
    case Expr::Kind::Call: break;
  }
  AtomTerm out = fresh_var(e);
  e.result_var = out.name;
  Atom atom;
  atom.span = e.span;
  atom.head = head_of(e);
  for (auto& a : e.args) atom.args.push_back(lower_query_expr(a, atoms));
  atom.args.push_back(out);
  atoms.push_back(std::move(atom));
  return out;
}

Query Lowerer::lower_facts(std::vector<Fact>& facts) {
  Query q;
  for (auto& f : facts) {
    AtomTerm l = lower_query_expr(f.lhs, q.atoms);
    // A plain fact needs no term of its own: its atoms alone constrain the match, so a bare
    // literal or variable adds nothing.
    if (!f.is_eq) continue;
    AtomTerm r = lower_query_expr(f.rhs, q.atoms);
    Atom eq;
    eq.span = f.span;
    eq.head.is_eq = true;
    eq.args = {l, r};
    q.atoms.push_back(std::move(eq));
  }
  return q;
}

// Appends one Let per call, arguments before the call that uses them, and returns the term holding
// the value. The result variable is named after the arguments, unlike in queries. A variable that
// is neither global nor in bound gives an Unbound error.
std::expected<AtomTerm, TypeError> Lowerer::lower_action_expr(Expr& e, BindingSet& bound,
                                                              std::vector<CoreAction>& out) {
  switch (e.kind) {
    case Expr::Kind::Lit: return AtomTerm::literal(e.span, e.lit);
    case Expr::Kind::Var: {
      AtomTerm t = term_of_var(e);
      if (t.kind == AtomTerm::Kind::Global || bound.contains(t)) return t;
      return std::unexpected(TypeError::named(TypeError::Kind::Unbound, e.name, e.span));
    }
    case Expr::Kind::Call: break;
  }
  std::vector<AtomTerm> args;
  for (auto& a : e.args) {
    auto t = lower_action_expr(a, bound, out);
    if (!t) return t;
    args.push_back(*t);
  }
  AtomTerm v = fresh_var(e);
  e.result_var = v.name;
  bound.add(v);
  CoreAction let;
  let.kind = CoreAction::Kind::Let;
  let.span = e.span;
  let.var = v;
  let.head = head_of(e);
  let.args = std::move(args);
  out.push_back(std::move(let));
  return v;
}

// Lowering an operand appends its Lets to out at once, while the action itself is pushed last, so
// operands are computed before use. The first error ends the whole list; bound keeps whatever was
// added until then.
std::expected<std::vector<CoreAction>, TypeError> Lowerer::lower_actions(std::vector<Action>& actions,
                                                                        BindingSet& bound) {
  std::vector<CoreAction> out;
  for (auto& a : actions) {
    CoreAction c;
    c.span = a.span;
    auto lower = [&](Expr& e) { return lower_action_expr(e, bound, out); };
    auto lower_args = [&]() -> std::expected<void, TypeError> {
      for (auto& arg : a.args) {
        auto t = lower(arg);
        if (!t) return std::unexpected(t.error());
        c.args.push_back(*t);
      }
      return {};
    };
    auto table_head = [&]() {
      c.head.name = a.name;
      if (typed_) c.head.call = a.call;
    };
    switch (a.kind) {
      case Action::Kind::Let: {
        AtomTerm v = AtomTerm::var(a.span, a.name, typed_ ? a.let_sort : nullptr);
        // Checked before the right-hand side and added only after it, so in (let x (f x)) the
        // inner x is unbound unless x is a global.
        if (bound.contains(v)) return std::unexpected(TypeError::named(TypeError::Kind::AlreadyDefined, a.name, a.span));
        auto t = lower(a.e1);
        if (!t) return std::unexpected(t.error());
        c.kind = CoreAction::Kind::Bind;
        c.var = v;
        c.t1 = *t;
        out.push_back(std::move(c));
        bound.add(v);
        break;
      }
      case Action::Kind::Set: {
        if (auto r = lower_args(); !r) return std::unexpected(r.error());
        auto t = lower(a.e1);
        if (!t) return std::unexpected(t.error());
        c.kind = CoreAction::Kind::Set;
        table_head();
        c.t1 = *t;
        out.push_back(std::move(c));
        fresh_.fresh(a.name.text());
        break;
      }
      case Action::Kind::Change: {
        if (auto r = lower_args(); !r) return std::unexpected(r.error());
        c.kind = CoreAction::Kind::Change;
        c.change = a.change;
        table_head();
        out.push_back(std::move(c));
        fresh_.fresh(a.name.text());
        break;
      }
      case Action::Kind::Union:
      case Action::Kind::Extract: {
        auto t1 = lower(a.e1);
        if (!t1) return std::unexpected(t1.error());
        auto t2 = lower(a.e2);
        if (!t2) return std::unexpected(t2.error());
        c.kind = a.kind == Action::Kind::Union ? CoreAction::Kind::Union : CoreAction::Kind::Extract;
        c.t1 = *t1;
        c.t2 = *t2;
        out.push_back(std::move(c));
        break;
      }
      case Action::Kind::Panic:
        c.kind = CoreAction::Kind::Panic;
        c.message = a.message;
        out.push_back(std::move(c));
        break;
      case Action::Kind::Expr: {
        // The value is dropped; the Lets already in out are what remains of the action, and a bare
        // literal or variable leaves none.
        auto t = lower(a.e1);
        if (!t) return std::unexpected(t.error());
        break;
      }
    }
  }
  return out;
}

std::vector<AtomTerm> query_variables(const Query& q) {
  std::vector<AtomTerm> vars;
  std::unordered_set<AtomTerm, AtomTermHash> seen;
  for (auto& atom : q.atoms)
    for (auto& t : atom.args)
      if (t.is_var() && seen.insert(t).second) vars.push_back(t);
  return vars;
}

// Works on copies of body and head because lowering writes into the expressions. The body's
// variables, including those made for calls, are collected before canonicalization, which takes
// some out of the body and binds them in the head instead.
std::expected<CoreRule, TypeError> lower_rule(const RuleDef& rule, const TypeInfo& info, FreshNames& fresh) {
  const auto* eqs = info.primitives(Symbol("value-eq"));
  if (!eqs || eqs->empty()) fatal("value-eq primitive is missing");
  Lowerer low(info, fresh, true);
  std::vector<Fact> body = rule.body;
  std::vector<Action> head = rule.head;
  CoreRule core;
  core.span = rule.span;
  core.body = low.lower_facts(body);
  BindingSet bound;
  for (auto& v : query_variables(core.body)) bound.add(v);
  auto actions = low.lower_actions(head, bound);
  if (!actions) return std::unexpected(actions.error());
  core.head = std::move(*actions);
  return canonicalize_rule(std::move(core), (*eqs)[0]);
}

// Each pass picks an equality with a variable side and two different sides, replaces that variable
// throughout the body and binds it in the head. The equality then has the same term on both sides
// and is not picked again, so a pass removes one variable for good and the loop ends.
CoreRule canonicalize_rule(CoreRule rule, const PrimitiveRef& value_eq) {
  for (;;) {
    const Atom* found = nullptr;
    for (auto& atom : rule.body.atoms) {
      if (!atom.head.is_eq) continue;
      const AtomTerm &a = atom.args.at(0), &b = atom.args.at(1);
      if (!(a == b) && (a.is_var() || b.is_var())) {
        found = &atom;
        break;
      }
    }
    if (!found) break;
    // Copies, since the replacement below also rewrites the atom that found points at. With two
    // variables the left one goes.
    AtomTerm x = found->args[0].is_var() ? found->args[0] : found->args[1];
    AtomTerm y = found->args[0].is_var() ? found->args[1] : found->args[0];
    for (auto& atom : rule.body.atoms)
      for (auto& t : atom.args)
        if (t.is_var() && t == x) t = y;
    CoreAction bind;
    bind.kind = CoreAction::Kind::Bind;
    bind.span = y.span;
    bind.var = x;
    bind.t1 = y;
    // Later bindings go in front because earlier ones may read them: x = y, y = 3 first gives x :=
    // y, then y := 3, and the head must start with y := 3.
    rule.head.insert(rule.head.begin(), std::move(bind));
  }
  std::vector<Atom> atoms;
  for (auto& atom : rule.body.atoms) {
    if (!atom.head.is_eq) {
      atoms.push_back(std::move(atom));
      continue;
    }
    if (atom.args.size() != 2) fatal("equality atom must have two arguments");
    const AtomTerm &a = atom.args[0], &b = atom.args[1];
    if (a.is_var() && b.is_var()) {
      if (!(a == b)) fatal("equalities between distinct variables should have been canonicalized");
      continue;
    }
    if (a.is_var() || b.is_var())
      fatal("equalities between variable and non-variable arguments should have been canonicalized");
    if (a == b) continue;
    // Two differing non-variable terms, such as a global and a literal, are not settled here: the
    // equality becomes a value-eq call with a unit result as its last argument.
    auto rc = std::make_shared<ResolvedCall>();
    rc->is_func = false;
    rc->prim.primitive = value_eq;
    rc->prim.input = {term_sort(a), term_sort(b)};
    rc->prim.output = std::make_shared<UnitSort>();
    Atom eq;
    eq.span = atom.span;
    eq.head.call = rc;
    eq.args = {a, b, AtomTerm::literal(atom.span, Literal::unit())};
    atoms.push_back(std::move(eq));
  }
  rule.body.atoms = std::move(atoms);
  return rule;
}

// Primitive calls are listed after the other atoms, under a where heading that appears only if
// there is one.
std::string query_text(const Query& q) {
  std::string out;
  auto args = [](const Atom& a) {
    std::string s;
    for (size_t i = 0; i < a.args.size(); ++i) {
      if (i) s += " ";
      s += a.args[i].text();
    }
    return s;
  };
  bool any_prim = false;
  for (auto& a : q.atoms) {
    if (a.head.call && !a.head.call->is_func) {
      any_prim = true;
      continue;
    }
    out += std::string("(") + a.head.display().str() + " " + args(a) + ") \n";
  }
  if (any_prim) {
    out += "where \n";
    for (auto& a : q.atoms)
      if (a.head.call && !a.head.call->is_func) out += std::string("(") + a.head.display().str() + " " + args(a) + ")\n";
  }
  return out;
}

}  // namespace velmora
