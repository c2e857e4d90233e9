// Removal of globals: a top-level `let` becomes a nullary table, and every use of a
// global becomes a call of that table (or, in a rule head, a variable the body binds).
#include "velmora/typecheck/typecheck.hpp"

namespace velmora {

namespace {

// Visits arguments before the node itself, so f may overwrite the node: whatever it puts there is
// not walked again.
template <class F>
void map_expr(Expr& e, F& f) {
  for (auto& a : e.args) map_expr(a, f);
  f(e);
}
// The right side is visited only for equality facts; other facts use the left side alone.
template <class F>
void map_fact(Fact& fact, F& f) {
  map_expr(fact.lhs, f);
  if (fact.is_eq) map_expr(fact.rhs, f);
}
// Must reach every expression an action holds, since a global it skipped would stay a variable
// with no table behind it. A new action kind has to be added here.
template <class F>
void map_action(Action& a, F& f) {
  switch (a.kind) {
    case Action::Kind::Let: map_expr(a.e1, f); break;
    case Action::Kind::Set:
      for (auto& x : a.args) map_expr(x, f);
      map_expr(a.e1, f);
      break;
    case Action::Kind::Change:
      for (auto& x : a.args) map_expr(x, f);
      break;
    case Action::Kind::Union:
    case Action::Kind::Extract:
      map_expr(a.e1, f);
      map_expr(a.e2, f);
      break;
    case Action::Kind::Panic: break;
    case Action::Kind::Expr: map_expr(a.e1, f); break;
  }
}
// Facts occur only in until conditions, and nested schedules can carry their own, hence the
// recursion.
template <class F>
void map_schedule(Schedule& s, F& f) {
  if (s.until)
    for (auto& fact : *s.until) map_fact(fact, f);
  for (auto& item : s.items) map_schedule(item, f);
}

// The table keeps the global's name, takes no inputs and returns the global's sort, so it agrees
// with the declaration that remove_globals makes for the let. The expression must already carry
// its sort.
ResolvedCallPtr resolved_var_to_call(const Expr& v) {
  if (!v.is_global_ref) fatal("resolved_var_to_call called on non-global var");
  auto rc = std::make_shared<ResolvedCall>();
  rc->is_func = true;
  rc->func = FuncType{v.name, FunctionSubtype::Custom, {}, v.sort};
  return rc;
}

Expr global_call(const Expr& v, const Span& span) {
  Expr c = Expr::call_(span, v.name, {});
  c.call = resolved_var_to_call(v);
  return c;
}

void replace_global_with_call(Expr& e) {
  if (e.kind == Expr::Kind::Var && e.is_global_ref) e = global_call(e, e.span);
}

// Packs the name id into the upper half and the sort's name id into the lower: ids 3 and 5 give 3
// * 2^32 + 5. The sort must not be null, and ids must fit in 32 bits for the halves to stay apart.
uint64_t global_key(const Expr& v) { return (uint64_t(v.name.id()) << 32) | v.sort->name().id(); }

// Globals in the head are read once in the body and passed on through variables. For a head that
// uses g, the body gains a fact that equates the call (g) with a fresh variable, and the head then
// names that variable. The map must be complete before either side is changed, as both take their
// variable from it.
CoreCommand rewrite_rule(CoreCommand cmd, FreshNames& fresh) {
  struct Entry {
    Expr global;
    Expr replacement;
  };
  OrderedMap<uint64_t, Entry> map;
  // The walk takes mutable expressions, so collecting runs on a copy and leaves the real head
  // alone until the map is filled.
  std::vector<Action> probe = cmd.rule.head;
  auto collect = [&](Expr& e) {
    if (e.kind != Expr::Kind::Var || !e.is_global_ref) return;
    // A fresh name is drawn for each use, even a repeated one. The last replacement wins, so all
    // uses of one global in the head still end up with the same variable.
    Expr v = Expr::var_(e.span, fresh.fresh(e.name.text()));
    v.sort = e.sort;
    auto it = map.find(global_key(e));
    if (it == map.end()) map.emplace(global_key(e), Entry{e, v});
    else it.value().replacement = v;
  };
  for (auto& a : probe) map_action(a, collect);
  auto replace = [](Expr& e) { replace_global_with_call(e); };
  for (auto& f : cmd.rule.body) map_fact(f, replace);
  // These facts are added after the body was rewritten and already hold calls, so they need no
  // further pass.
  for (auto& [key, entry] : map) {
    Fact eq;
    eq.is_eq = true;
    eq.span = entry.replacement.span;
    eq.lhs = global_call(entry.global, entry.replacement.span);
    eq.rhs = entry.replacement;
    cmd.rule.body.push_back(std::move(eq));
  }
  auto rename = [&](Expr& e) {
    if (e.kind != Expr::Kind::Var || !e.is_global_ref) return;
    auto it = map.find(global_key(e));
    // Cannot happen as long as collecting and renaming walk the head in the same way; the check
    // guards that agreement.
    if (it == map.end()) fatal("global missing from the rule's global map");
    e = it->second.replacement;
  };
  for (auto& a : cmd.rule.head) map_action(a, rename);
  return cmd;
}

}  // namespace

// Works on a copy and returns the replacement commands in the order in which they must run. A let
// gives two commands and other actions one, so callers cannot assume one for one.
std::vector<CoreCommand> remove_globals(const CoreCommand& in, FreshNames& fresh) {
  using K = CoreCommand::Kind;
  CoreCommand cmd = in;
  auto replace = [](Expr& e) { replace_global_with_call(e); };
  switch (cmd.kind) {
    case K::Action:
      // The declaration comes before the set, because the set writes to the table that the
      // declaration creates. A let of x becomes a table x without inputs, followed by a set of x()
      // to the expression.
      if (cmd.action.kind == Action::Kind::Let) {
        CoreCommand decl;
        decl.kind = K::Function;
        decl.span = cmd.span;
        decl.decl.name = cmd.action.name;
        decl.decl.subtype = FunctionSubtype::Custom;
        decl.decl.schema = Schema{{}, cmd.action.let_sort->name()};
        decl.decl.unextractable = true;
        decl.decl.span = cmd.action.span;
        CoreCommand set;
        set.kind = K::Action;
        set.span = cmd.span;
        set.action.kind = Action::Kind::Set;
        set.action.span = cmd.action.span;
        set.action.name = cmd.action.name;
        Expr v = Expr::var_(cmd.action.span, cmd.action.name);
        v.sort = cmd.action.let_sort;
        v.is_global_ref = true;
        set.action.call = resolved_var_to_call(v);
        set.action.e1 = cmd.action.e1;
        // The bound expression may use earlier globals, and those have to become calls as well.
        map_expr(set.action.e1, replace);
        return {std::move(decl), std::move(set)};
      }
      map_action(cmd.action, replace);
      return {std::move(cmd)};
    case K::Rule: return {rewrite_rule(std::move(cmd), fresh)};
    // The inner command may expand to several, and only the last is wrapped. For a failing let,
    // the table declaration runs as an ordinary command and the set is the one expected to fail.
    case K::Fail: {
      auto inner = remove_globals(cmd.inner.at(0), fresh);
      CoreCommand last = std::move(inner.back());
      inner.back() = CoreCommand();
      inner.back().kind = K::Fail;
      inner.back().span = cmd.span;
      inner.back().inner.push_back(std::move(last));
      return inner;
    }
    case K::SetOption:
      // Only the value itself is replaced here; arguments nested inside it are not walked.
      replace_global_with_call(cmd.value);
      return {std::move(cmd)};
    case K::Function:
      if (cmd.decl.merge) map_expr(*cmd.decl.merge, replace);
      return {std::move(cmd)};
    case K::RunSchedule:
      map_schedule(cmd.schedule, replace);
      return {std::move(cmd)};
    case K::Check:
      for (auto& f : cmd.facts) map_fact(f, replace);
      return {std::move(cmd)};
    case K::Output:
      for (auto& e : cmd.exprs) map_expr(e, replace);
      return {std::move(cmd)};
    default: return {std::move(cmd)};
  }
}

}  // namespace velmora
