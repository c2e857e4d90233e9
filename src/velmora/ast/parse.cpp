/*
 * Parses program text into surface commands in two stages: the text is first read into
 * s-expressions, then each form is dispatched on its head word. Commands, actions, facts,
 * schedules and expressions have their own parsers, which call one another as the forms nest;
 * heads that no command claims fall through to actions, and from there to expressions. Macro
 * tables for commands, actions and expressions are consulted before the built-in forms. Errors
 * travel as ParseFailure exceptions inside the parsers and become an unexpected value at the entry
 * point.
 */
#include "velmora/ast/parse.hpp"

#include <fmt/format.h>

namespace velmora {

// One counter serves all bases and grows with each call, so the same base gives a different name
// each time. With count at 3, base "x" yields the prefix followed by x3, and the next call ends in
// 4.
Symbol FreshNames::fresh(std::string_view base) {
  Symbol s(fmt::format("{}{}{}", reserved_prefix, base, count));
  ++count;
  return s;
}

namespace {

using Items = std::span<const SExpr>;

// One option as written: the key keeps its leading colon, and the values are the raw forms up to
// the next key, not yet parsed.
struct Option {
  std::string key;
  std::vector<SExpr> values;
};

bool is_key(const SExpr& e) { return e.kind == SExpr::Kind::Atom && e.atom.text().starts_with(":"); }

// Groups items[from, to) into options, where a key owns the non-key items after it. The items
// ":ruleset r :subsume" give {":ruleset", [r]} and {":subsume", []}. Repeated keys stay separate
// entries, and the callers check names and value counts. An empty range gives no options.
std::vector<Option> parse_options(const Items& items, size_t from, size_t to) {
  std::vector<Option> out;
  size_t i = from;
  while (i < to) {
    if (!is_key(items[i])) parse_fail(items[i].span, "option key must start with ':'");
    Option o{items[i].atom.str(), {}};
    ++i;
    while (i < to && !is_key(items[i])) o.values.push_back(items[i++]);
    out.push_back(std::move(o));
  }
  return out;
}

template <class F>
auto parse_each(const Items& items, size_t from, F f) {
  // The items[0] inside decltype is not evaluated, so an empty list is fine here. A start index at
  // or past the end yields an empty vector.
  std::vector<decltype(f(items[0]))> out;
  for (size_t i = from; i < items.size(); ++i) out.push_back(f(items[i]));
  return out;
}

std::vector<Fact> parse_facts(Parser& p, const Items& items, size_t from = 0) {
  return parse_each(items, from, [&](const SExpr& e) { return parse_fact(p, e); });
}
std::vector<Expr> parse_exprs(Parser& p, const Items& items, size_t from = 0) {
  return parse_each(items, from, [&](const SExpr& e) { return parse_expr(p, e); });
}
std::vector<Schedule> parse_schedules(Parser& p, const Items& items, size_t from = 0) {
  return parse_each(items, from, [&](const SExpr& e) { return parse_schedule(p, e); });
}
std::vector<Symbol> parse_names(const Items& items, size_t from, const char* what) {
  return parse_each(items, from, [&](const SExpr& e) { return as_atom(e, what); });
}

Schema parse_schema(const SExpr& inputs, const SExpr& output) {
  Schema s;
  s.input = parse_names(as_list(inputs, "input sorts"), 0, "input sort");
  s.output = as_atom(output, "output sort");
  return s;
}

Variant parse_variant(const SExpr& form) {
  CallView c = as_call(form, "datatype variant");
  Variant v;
  v.span = c.span;
  v.name = c.head;
  size_t n = c.rest.size();
  // The cost is recognised only as the last two items. For (Add Math Math :cost 3), n is 4 and
  // rest[2] is :cost, so the cost is 3 and n drops to 2, leaving the two Math types. Testing n >=
  // 2 first keeps n - 2 from wrapping below zero.
  if (n >= 2 && c.rest[n - 2].kind == SExpr::Kind::Atom && c.rest[n - 2].atom.text() == ":cost") {
    v.cost = as_uint(c.rest[n - 1], "cost");
    n -= 2;
  }
  for (size_t i = 0; i < n; ++i) v.types.push_back(as_atom(c.rest[i], "variant argument type"));
  return v;
}

DatatypeDecl parse_datatype_decl(Parser& p, const SExpr& form) {
  CallView c = as_call(form, "datatype");
  DatatypeDecl d;
  d.span = c.span;
  // Inside a group the head word "sort" marks a container declaration, so it is tested before the
  // head is taken as the name of a datatype.
  if (c.head.text() == "sort") {
    if (c.rest.size() != 2) parse_fail(c.span, "usage: (sort <name> (<container sort> <argument sort>*))");
    d.name = as_atom(c.rest[0], "sort name");
    CallView cont = as_call(c.rest[1], "container sort declaration");
    d.container = ContainerDecl{cont.head, parse_exprs(p, cont.rest)};
    return d;
  }
  d.name = c.head;
  for (auto& item : c.rest) d.variants.push_back(parse_variant(item));
  return d;
}

Schedule make_run(const Span& span, Symbol ruleset, std::optional<std::vector<Fact>> until) {
  Schedule s;
  s.kind = Schedule::Kind::Run;
  s.span = span;
  s.ruleset = ruleset;
  s.until = std::move(until);
  return s;
}

// No remaining items means no stop condition, returned as nullopt. Otherwise there must be a
// single :until option, and its values are the facts themselves, as in ":until (f a) (g b)", not
// one list that wraps them.
std::optional<std::vector<Fact>> parse_until(Parser& p, const Items& items, size_t from, const Span& span) {
  auto opts = parse_options(items, from, items.size());
  if (opts.empty()) return std::nullopt;
  if (opts.size() != 1 || opts[0].key != ":until") parse_fail(span, "could not parse run options");
  return parse_facts(p, opts[0].values);
}

// Tests for a non-negative integer literal without raising an error, so the run command can tell
// its two forms apart before it commits to one.
bool quiet_uint(const SExpr& e) {
  return e.kind == SExpr::Kind::Literal && e.lit.kind == Literal::Kind::Int && e.lit.i >= 0;
}

// Returns nullopt when no macro has this head, which tells the caller to go on with the built-in
// forms; an expansion that is empty still counts as an expansion. A failed expansion is thrown, so
// callers have just these two cases to handle.
template <class Expansion>
std::optional<Expansion> expand_macro(const MacroTable<Expansion>& table, const CallView& c, Parser& p) {
  auto it = table.find(c.head);
  if (it == table.end()) return std::nullopt;
  auto r = it->second->expand(c.rest, c.span, p);
  if (!r) throw ParseFailure{std::move(r.error())};
  return std::move(*r);
}

Command make(Command::Kind k, const Span& span) {
  Command c;
  c.kind = k;
  c.span = span;
  return c;
}

}  // namespace

Expr parse_expr(Parser& p, const SExpr& form) {
  switch (form.kind) {
    case SExpr::Kind::Literal: return Expr::lit_(form.span, form.lit);
    case SExpr::Kind::Atom: return Expr::var_(form.span, form.atom);
    case SExpr::Kind::List: break;
  }
  // The empty list is the unit literal. It has no head to look up, so it must be handled before
  // the form is viewed as a call.
  if (form.items.empty()) return Expr::lit_(form.span, Literal::unit());
  CallView c = as_call(form, "call expression");
  if (auto e = expand_macro(p.expr_macros, c, p)) return std::move(*e);
  return Expr::call_(c.span, c.head, parse_exprs(p, c.rest));
}

Fact parse_fact(Parser& p, const SExpr& form) {
  CallView c = as_call(form, "fact");
  Fact f;
  if (c.head.text() == "=") {
    if (c.rest.size() != 2) parse_fail(c.span, "usage: (= <expr> <expr>)");
    f.is_eq = true;
    f.span = c.span;
    f.lhs = parse_expr(p, c.rest[0]);
    f.rhs = parse_expr(p, c.rest[1]);
    return f;
  }
  // The whole form is parsed again as an expression, so the head is kept and expression macros
  // apply to it. The fact's own span stays unset, since the expression carries one.
  f.lhs = parse_expr(p, form);
  return f;
}

// Returns a list because a macro may expand to several actions or to none; a built-in form gives
// exactly one. The macro table is asked first, so a macro named like a built-in action takes its
// place.
std::vector<Action> parse_actions(Parser& p, const SExpr& form) {
  CallView c = as_call(form, "action");
  if (auto e = expand_macro(p.action_macros, c, p)) return std::move(*e);
  const std::string_view h = c.head.text();
  const size_t n = c.rest.size();
  Action a;
  a.span = c.span;
  auto need = [&](bool ok, const char* usage) {
    if (!ok) parse_fail(c.span, usage);
  };
  // Splits (table args...) into the action's name and arguments. The head is not sent through
  // parse_expr, because it names the table to change rather than a value to compute, so expression
  // macros apply to the arguments but not to the head.
  auto table_lookup = [&](const SExpr& e) {
    CallView t = as_call(e, "table lookup");
    a.name = t.head;
    a.args = parse_exprs(p, t.rest);
  };
  if (h == "let") {
    need(n == 2, "usage: (let <name> <expr>)");
    a.kind = Action::Kind::Let;
    a.name = as_atom(c.rest[0], "binding name");
    a.e1 = parse_expr(p, c.rest[1]);
  } else if (h == "set") {
    need(n == 2, "usage: (set (<table name> <expr>*) <expr>)");
    a.kind = Action::Kind::Set;
    table_lookup(c.rest[0]);
    a.e1 = parse_expr(p, c.rest[1]);
  } else if (h == "delete" || h == "subsume") {
    need(n == 1, h == "delete" ? "usage: (delete (<table name> <expr>*))" : "usage: (subsume (<table name> <expr>*))");
    a.kind = Action::Kind::Change;
    a.change = h == "delete" ? ChangeKind::Delete : ChangeKind::Subsume;
    table_lookup(c.rest[0]);
  } else if (h == "union") {
    need(n == 2, "usage: (union <expr> <expr>)");
    a.kind = Action::Kind::Union;
    a.e1 = parse_expr(p, c.rest[0]);
    a.e2 = parse_expr(p, c.rest[1]);
  } else if (h == "panic") {
    need(n == 1, "usage: (panic <string>)");
    a.kind = Action::Kind::Panic;
    a.message = as_string(c.rest[0], "error message");
  } else if (h == "extract") {
    need(n == 1 || n == 2, "usage: (extract <expr> <number of variants>?)");
    a.kind = Action::Kind::Extract;
    a.e1 = parse_expr(p, c.rest[0]);
    // A missing variant count becomes the literal 0, so an extract action has an expression in e2
    // either way.
    a.e2 = n == 2 ? parse_expr(p, c.rest[1]) : Expr::lit_(c.span, Literal::of_int(0));
  } else {
    // A head that matches no action keyword is taken as a bare expression, so a mistyped keyword
    // is parsed as a call and not rejected here.
    a.kind = Action::Kind::Expr;
    a.e1 = parse_expr(p, form);
  }
  return {std::move(a)};
}

Schedule parse_schedule(Parser& p, const SExpr& form) {
  // A bare ruleset name is shorthand for one run of it with no stop condition.
  if (form.kind == SExpr::Kind::Atom) return make_run(form.span, form.atom, std::nullopt);
  CallView c = as_call(form, "schedule");
  const std::string_view h = c.head.text();
  Schedule s;
  s.span = c.span;
  // Wraps the schedules from the given index on in one sequence. Saturate and repeat use it to
  // hold exactly one inner schedule however many were written: (repeat 3 a b) becomes a repeat of
  // count 3 around the sequence a, b.
  auto seq = [&](size_t from) {
    Schedule q;
    q.kind = Schedule::Kind::Sequence;
    q.span = c.span;
    q.items = parse_schedules(p, c.rest, from);
    return q;
  };
  if (h == "seq") return seq(0);
  if (h == "saturate") {
    s.kind = Schedule::Kind::Saturate;
    s.items.push_back(seq(0));
    return s;
  }
  if (h == "repeat") {
    if (c.rest.empty()) parse_fail(c.span, "usage: (repeat <number of iterations> <schedule>*)");
    s.kind = Schedule::Kind::Repeat;
    s.count = as_uint(c.rest[0], "number of iterations");
    s.items.push_back(seq(1));
    return s;
  }
  if (h == "run") {
    Symbol ruleset = empty_symbol();
    size_t from = 0;
    // The ruleset may be left out, so a first item of :until starts the options and the ruleset
    // stays the empty symbol. Unlike the top-level run command, this form takes no iteration
    // count.
    if (!c.rest.empty() && !(c.rest[0].kind == SExpr::Kind::Atom && c.rest[0].atom.text() == ":until")) {
      ruleset = as_atom(c.rest[0], "ruleset name");
      from = 1;
    }
    return make_run(c.span, ruleset, parse_until(p, c.rest, from, c.span));
  }
  parse_fail(c.span, "expected either saturate, seq, repeat, or run");
}

// Tries command macros, then the built-in command words, then actions. The result is a list
// because a macro or the action fallback can give a number of commands other than one.
std::vector<Command> parse_command(Parser& p, const SExpr& form) {
  using K = Command::Kind;
  CallView c = as_call(form, "command");
  if (auto e = expand_macro(p.command_macros, c, p)) return std::move(*e);
  const std::string_view h = c.head.text();
  const Items& r = c.rest;
  const size_t n = r.size();
  // Called before the items are indexed, so that a form with too few of them ends in a usage
  // message instead of a read past the end of the span.
  auto need = [&](bool ok, const char* usage) {
    if (!ok) parse_fail(c.span, usage);
  };
  Command cmd;
  cmd.span = c.span;
  if (h == "set-option") {
    need(n == 2, "usage: (set-option <name> <value>)");
    cmd = make(K::SetOption, c.span);
    cmd.name = as_atom(r[0], "option name");
    cmd.expr = parse_expr(p, r[1]);
  } else if (h == "sort") {
    need(n == 1 || n == 2, "usages:\n(sort <name>)\n(sort <name> (<container sort> <argument sort>*))");
    cmd = make(K::Sort, c.span);
    if (n == 1) {
      cmd.name = as_atom(r[0], "sort name");
    } else {
      CallView cont = as_call(r[1], "container sort declaration");
      cmd.name = as_atom(r[0], "sort name");
      cmd.container = ContainerDecl{cont.head, parse_exprs(p, cont.rest)};
    }
  } else if (h == "datatype") {
    need(n >= 1, "usage: (datatype <name> <variant>*)");
    cmd = make(K::Datatype, c.span);
    cmd.name = as_atom(r[0], "sort name");
    for (size_t i = 1; i < n; ++i) cmd.variants.push_back(parse_variant(r[i]));
  } else if (h == "datatype*") {
    cmd = make(K::DatatypeGroup, c.span);
    for (auto& item : r) cmd.decls.push_back(parse_datatype_decl(p, item));
  } else if (h == "constructor") {
    need(n >= 3, "usages:\n(constructor <name> (<input sort>*) <output sort>)\n"
                 "(constructor <name> (<input sort>*) <output sort> :cost <cost>)\n"
                 "(constructor <name> (<input sort>*) <output sort> :unextractable)");
    cmd = make(K::Constructor, c.span);
    auto opts = parse_options(r, 3, n);
    // At most one option is accepted, so a constructor can state a cost or be unextractable, but
    // not both.
    if (opts.size() > 1) parse_fail(c.span, "could not parse constructor options");
    if (opts.size() == 1) {
      if (opts[0].key == ":cost" && opts[0].values.size() == 1) cmd.cost = as_uint(opts[0].values[0], "cost");
      else if (opts[0].key == ":unextractable" && opts[0].values.empty()) cmd.unextractable = true;
      else parse_fail(c.span, "could not parse constructor options");
    }
    cmd.name = as_atom(r[0], "constructor name");
    cmd.schema = parse_schema(r[1], r[2]);
  } else if (h == "relation") {
    need(n == 2, "usage: (relation <name> (<input sort>*))");
    cmd = make(K::Relation, c.span);
    cmd.name = as_atom(r[0], "relation name");
    cmd.names = parse_names(as_list(r[1], "input sorts"), 0, "input sort");
  } else if (h == "function") {
    need(n >= 3, "usages:\n(function <name> (<input sort>*) <output sort> :merge <expr>)\n"
                 "(function <name> (<input sort>*) <output sort> :no-merge)");
    cmd = make(K::Function, c.span);
    cmd.name = as_atom(r[0], "function name");
    cmd.schema = parse_schema(r[1], r[2]);
    auto opts = parse_options(r, 3, n);
    // The choice must be spelled out: exactly one of :merge with an expression or :no-merge. The
    // latter leaves merge empty, and that is how later stages see a function without a merge
    // expression.
    if (opts.empty()) parse_fail(c.span, "functions are required to specify merge behaviour");
    if (opts.size() == 1 && opts[0].key == ":merge" && opts[0].values.size() == 1) cmd.merge = parse_expr(p, opts[0].values[0]);
    else if (opts.size() == 1 && opts[0].key == ":no-merge" && opts[0].values.empty()) cmd.merge.reset();
    else parse_fail(c.span, "could not parse function options");
  } else if (h == "ruleset") {
    need(n == 1, "usage: (ruleset <name>)");
    cmd = make(K::Ruleset, c.span);
    cmd.name = as_atom(r[0], "ruleset name");
  } else if (h == "unstable-combined-ruleset") {
    need(n >= 1, "usage: (unstable-combined-ruleset <name> <child ruleset>*)");
    cmd = make(K::CombinedRuleset, c.span);
    cmd.name = as_atom(r[0], "combined ruleset name");
    cmd.names = parse_names(r, 1, "subruleset name");
  } else if (h == "rule") {
    need(n >= 2, "usage: (rule (<fact>*) (<action>*) <option>*)");
    cmd = make(K::Rule, c.span);
    cmd.rule.span = c.span;
    cmd.rule.body = parse_facts(p, as_list(r[0], "rule query"));
    // One written action may expand to several through a macro; they are appended flat, in written
    // order.
    for (auto& a : as_list(r[1], "rule actions"))
      for (auto& act : parse_actions(p, a)) cmd.rule.head.push_back(std::move(act));
    cmd.name = empty_symbol();
    cmd.ruleset = empty_symbol();
    // Options may come in any order, and when a key is repeated the last one wins.
    for (auto& o : parse_options(r, 2, n)) {
      if (o.key == ":name" && o.values.size() == 1) cmd.name = Symbol(as_string(o.values[0], "rule name"));
      else if (o.key == ":ruleset" && o.values.size() == 1) cmd.ruleset = as_atom(o.values[0], "ruleset name");
      else parse_fail(c.span, "could not parse rule option");
    }
  } else if (h == "rewrite" || h == "birewrite") {
    const bool bi = h == "birewrite";
    need(n >= 2, bi ? "usage: (birewrite <expr> <expr> <option>*)" : "usage: (rewrite <expr> <expr> <option>*)");
    cmd = make(bi ? K::BiRewrite : K::Rewrite, c.span);
    cmd.rewrite.span = c.span;
    cmd.rewrite.lhs = parse_expr(p, r[0]);
    cmd.rewrite.rhs = parse_expr(p, r[1]);
    cmd.ruleset = empty_symbol();
    const char* bad = bi ? "could not parse birewrite options" : "could not parse rewrite options";
    // Here :when takes a single list of facts, unlike :until, whose facts follow the key directly.
    // :subsume is accepted for rewrite alone, so a birewrite that carries it is refused.
    for (auto& o : parse_options(r, 2, n)) {
      if (o.key == ":when" && o.values.size() == 1) cmd.rewrite.conditions = parse_facts(p, as_list(o.values[0], "rewrite conditions"));
      else if (o.key == ":ruleset" && o.values.size() == 1) cmd.ruleset = as_atom(o.values[0], "ruleset name");
      else if (!bi && o.key == ":subsume" && o.values.empty()) cmd.subsume = true;
      else parse_fail(c.span, bad);
    }
  } else if (h == "run") {
    need(n >= 1, "usage: (run <ruleset>? <uint> <:until (<fact>*)>?)");
    cmd = make(K::RunSchedule, c.span);
    Symbol ruleset = empty_symbol();
    uint64_t count;
    size_t from;
    // The second item decides the form. In (run rs 5) it is an integer, so the ruleset is rs, the
    // count is 5 and options start at index 2. In (run 5 :until (f x)) it is a key, so the first
    // item is the count and options start at index 1.
    if (n >= 2 && quiet_uint(r[1])) {
      ruleset = as_atom(r[0], "ruleset name");
      count = as_uint(r[1], "number of iterations");
      from = 2;
    } else {
      count = as_uint(r[0], "number of iterations");
      from = 1;
    }
    auto until = parse_until(p, r, from, c.span);
    // The command is stored as a repeat around a single run, so the stop condition belongs to the
    // inner run and not to the repeat.
    cmd.schedule.kind = Schedule::Kind::Repeat;
    cmd.schedule.span = c.span;
    cmd.schedule.count = count;
    cmd.schedule.items.push_back(make_run(c.span, ruleset, std::move(until)));
  } else if (h == "run-schedule") {
    cmd = make(K::RunSchedule, c.span);
    cmd.schedule.kind = Schedule::Kind::Sequence;
    cmd.schedule.span = c.span;
    cmd.schedule.items = parse_schedules(p, r);
  } else if (h == "print-stats") {
    need(n == 0, "usage: (print-stats)");
    cmd = make(K::PrintStats, c.span);
  } else if (h == "simplify") {
    need(n == 2, "usage: (simplify <schedule> <expr>)");
    cmd = make(K::Simplify, c.span);
    cmd.schedule = parse_schedule(p, r[0]);
    cmd.expr = parse_expr(p, r[1]);
  } else if (h == "query-extract") {
    need(n >= 1, "usage: (query-extract <:variants <uint>>? <expr>)");
    cmd = make(K::QueryExtract, c.span);
    // The last item is the expression and everything before it is options, which is why at least
    // one item is required: n - 1 would wrap at zero. For (query-extract :variants 3 (f x)), n is
    // 3 and the options span indexes 0 and 1. Without options the count stays 0.
    auto opts = parse_options(r, 0, n - 1);
    if (opts.size() == 1 && opts[0].key == ":variants" && opts[0].values.size() == 1)
      cmd.count = as_uint(opts[0].values[0], "number of variants");
    else if (!opts.empty())
      parse_fail(c.span, "could not parse query-extract options");
    cmd.expr = parse_expr(p, r[n - 1]);
  } else if (h == "check") {
    cmd = make(K::Check, c.span);
    cmd.facts = parse_facts(p, r);
  } else if (h == "print-function") {
    need(n == 2, "usage: (print-function <table name> <number of rows>)");
    cmd = make(K::PrintFunction, c.span);
    cmd.name = as_atom(r[0], "table name");
    cmd.count = as_uint(r[1], "number of rows to print");
  } else if (h == "print-size") {
    need(n <= 1, "usage: (print-size <table name>?)");
    cmd = make(K::PrintSize, c.span);
    if (n == 1) cmd.opt_name = as_atom(r[0], "table name");
  } else if (h == "input") {
    need(n == 2, "usage: (input <table name> \"<file name>\")");
    cmd = make(K::Input, c.span);
    cmd.name = as_atom(r[0], "table name");
    cmd.file = as_string(r[1], "file name");
  } else if (h == "output") {
    need(n >= 1, "usage: (output <file name> <expr>+)");
    cmd = make(K::Output, c.span);
    cmd.file = as_string(r[0], "file name");
    cmd.exprs = parse_exprs(p, r, 1);
  } else if (h == "push" || h == "pop") {
    const bool push = h == "push";
    need(n <= 1, push ? "usage: (push <uint>?)" : "usage: (pop <uint>?)");
    cmd = make(push ? K::Push : K::Pop, c.span);
    // A push or pop without a number counts as one level.
    cmd.count = n == 1 ? as_uint(r[0], push ? "number of times to push" : "number of times to pop") : 1;
  } else if (h == "fail") {
    need(n == 1, "usage: (fail <command>)");
    cmd = make(K::Fail, c.span);
    auto inner = parse_command(p, r[0]);
    // Only a command macro can expand to another number of commands.
    if (inner.size() != 1) parse_fail(c.span, "fail needs exactly one command to fail");
    cmd.inner.push_back(std::move(inner.front()));
  } else if (h == "include") {
    need(n == 1, "usage: (include <file name>)");
    cmd = make(K::Include, c.span);
    cmd.file = as_string(r[0], "file name");
  } else {
    // Any other head is handed to the action parser, and each resulting action becomes its own
    // command with that action's span. A macro that expands to no actions gives no commands.
    std::vector<Command> out;
    for (auto& a : parse_actions(p, form)) {
      Command ac = make(K::Action, a.span);
      ac.action = std::move(a);
      out.push_back(std::move(ac));
    }
    return out;
  }
  std::vector<Command> out;
  out.push_back(std::move(cmd));
  return out;
}

// Reads the whole text into forms before parsing the first command, so a malformed form near the
// end stops the program before any macro has been expanded. The parser is shared state: names
// drawn from its counter during a failed parse stay used.
std::expected<std::vector<Command>, ParseError> parse_program_text(Parser& parser,
                                                                   std::optional<std::string> file_name,
                                                                   std::string text) {
  auto file = std::make_shared<const SourceFile>(SourceFile{std::move(file_name), std::move(text)});
  auto forms = read_all_sexps(file);
  if (!forms) return std::unexpected(forms.error());
  try {
    std::vector<Command> out;
    for (auto& f : *forms)
      for (auto& c : parse_command(parser, f)) out.push_back(std::move(c));
    return out;
  } catch (ParseFailure& f) {
    // ParseFailure stops here, so callers see a plain error value. The commands parsed before the
    // failure are dropped with the local vector.
    return std::unexpected(std::move(f.error));
  }
}

}  // namespace velmora
