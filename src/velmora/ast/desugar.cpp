/*
 * Turns surface commands into core commands, one at a time and in program order. Simple forms are
 * copied field by field, while datatypes, rewrites, query-extract and simplify grow into several
 * core commands or into rules. The parser is passed along because its counter supplies generated
 * names and because an included file is parsed with it, so macros and names carry over between
 * files. Parse errors in an included file come back as unexpected values; the other failures found
 * here go through fatal.
 */
#include "velmora/ast/desugar.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velmora/util/files.hpp"

namespace velmora {

namespace {

using CK = CoreCommand::Kind;

CoreCommand core(CK k, const Span& span = Span()) {
  CoreCommand c;
  c.kind = k;
  c.span = span;
  return c;
}

CoreCommand sort_cmd(const Span& span, Symbol name, std::optional<ContainerDecl> container) {
  CoreCommand c = core(CK::Sort, span);
  c.name = name;
  c.container = std::move(container);
  return c;
}

// A variant becomes a constructor table whose inputs are the variant's types and whose output is
// the datatype. For example, variant (Add Math Math) of datatype Math gets input {Math, Math} and
// output Math.
CoreCommand constructor_of(const Variant& v, Symbol datatype) {
  CoreCommand c = core(CK::Function, v.span);
  c.decl.name = v.name;
  c.decl.subtype = FunctionSubtype::Constructor;
  c.decl.schema = Schema{v.types, datatype};
  c.decl.cost = v.cost;
  c.decl.unextractable = false;
  c.decl.span = v.span;
  return c;
}

CoreCommand rule_cmd(Symbol name, Symbol ruleset, RuleDef rule) {
  // The span is copied into the command here, before the rule that owns it is moved away below.
  CoreCommand c = core(CK::Rule, rule.span);
  c.name = name;
  c.ruleset = ruleset;
  c.rule = std::move(rule);
  return c;
}

// Expresses lhs -> rhs as a rule: the body binds rewrite_var__ to lhs by an equality and then adds
// the conditions, and the head unions rewrite_var__ with rhs. The matched term is thus reached
// through the variable and lhs is not built again in the union.
CoreCommand rewrite_to_rule(Symbol ruleset, Symbol name, const RewriteDef& rw, bool subsume) {
  const Span& sp = rw.span;
  Expr v = Expr::var_(sp, Symbol("rewrite_var__"));
  // The subsume action below takes its table name and arguments from lhs, and a variable or a
  // literal has neither.
  if (subsume && rw.lhs.kind != Expr::Kind::Call) fatal("Subsumed rewrite must have a function call on the lhs");
  RuleDef rule;
  rule.span = sp;
  Fact eq;
  eq.is_eq = true;
  eq.span = sp;
  eq.lhs = v;
  eq.rhs = rw.lhs;
  rule.body.push_back(std::move(eq));
  for (auto& f : rw.conditions) rule.body.push_back(f);
  Action u;
  u.kind = Action::Kind::Union;
  u.span = sp;
  u.e1 = v;
  u.e2 = rw.rhs;
  rule.head.push_back(std::move(u));
  if (subsume) {
    Action s;
    s.kind = Action::Kind::Change;
    s.change = ChangeKind::Subsume;
    s.span = sp;
    s.name = rw.lhs.name;
    s.args = rw.lhs.args;
    rule.head.push_back(std::move(s));
  }
  return rule_cmd(name, ruleset, std::move(rule));
}

// Extracts an expression through a one-rule ruleset: check the expression, add a fresh ruleset,
// add a rule that binds the expression to a variable and extracts it, then run that ruleset. The
// commands must stay in this order, since the rule and the run name the ruleset added before them.
std::vector<CoreCommand> desugar_query_extract(const Span& span, uint64_t variants, const Expr& e, Parser& p) {
  // The count travels as a signed integer literal, so it has to fit before the cast:
  // 9223372036854775807 passes and one more is refused.
  if (variants > uint64_t(INT64_MAX)) fatal("variant count does not fit a signed 64-bit integer");
  Expr count = Expr::lit_(span, Literal::of_int(int64_t(variants)));
  Action extract;
  extract.kind = Action::Kind::Extract;
  extract.span = span;
  extract.e2 = count;
  std::vector<CoreCommand> out;
  // A bare variable needs no query to find its value, so one extract action replaces the whole
  // check, ruleset, rule and run sequence. Simplify relies on this path for its let variable.
  if (e.kind == Expr::Kind::Var) {
    extract.e1 = e;
    CoreCommand c = core(CK::Action, span);
    c.action = std::move(extract);
    out.push_back(std::move(c));
    return out;
  }
  // Each name draws a new counter value, so several query-extract commands in one program do not
  // share a variable, ruleset or rule name.
  Symbol v = p.fresh_names.fresh("desugar_qextract_var");
  Symbol ruleset = p.fresh_names.fresh("desugar_qextract_ruleset");
  Symbol rulename = p.fresh_names.fresh("desugar_qextract_rulename");
  CoreCommand check = core(CK::Check, span);
  Fact f;
  f.lhs = e;
  check.facts.push_back(f);
  out.push_back(std::move(check));
  CoreCommand add = core(CK::AddRuleset, span);
  add.name = ruleset;
  out.push_back(std::move(add));
  RuleDef rule;
  rule.span = span;
  extract.e1 = Expr::var_(span, v);
  rule.head.push_back(std::move(extract));
  Fact eq;
  eq.is_eq = true;
  eq.span = span;
  eq.lhs = Expr::var_(span, v);
  eq.rhs = e;
  rule.body.push_back(std::move(eq));
  out.push_back(rule_cmd(rulename, ruleset, std::move(rule)));
  CoreCommand run = core(CK::RunSchedule, span);
  run.schedule.kind = Schedule::Kind::Run;
  run.schedule.span = span;
  run.schedule.ruleset = ruleset;
  out.push_back(std::move(run));
  return out;
}

std::string read_file(const std::string& path, const Span& span) {
  auto text = read_utf8_file(path);
  // A missing or unreadable file ends in fatal rather than a ParseError, and the span in the
  // message points to the include command, not into the file.
  if (!text) fatal(fmt::format("{} Failed to read file {}", span.display(), path));
  return std::move(*text);
}

}  // namespace

// The command's own text serves as its name, with double quotes turned into single ones so that
// the name holds no string delimiter. Two commands with the same text get the same name.
Symbol rule_name_of(const Command& c) {
  std::string t = command_text(c);
  std::replace(t.begin(), t.end(), '"', '\'');
  return Symbol(t);
}

std::expected<std::vector<CoreCommand>, ParseError> desugar_command(Command c, Parser& p, bool seminaive,
                                                                    int include_depth) {
  using K = Command::Kind;
  std::vector<CoreCommand> out;
  switch (c.kind) {
    case K::SetOption: {
      CoreCommand x = core(CK::SetOption, c.span);
      x.name = c.name;
      x.value = c.expr;
      out.push_back(std::move(x));
      break;
    }
    case K::Sort: out.push_back(sort_cmd(c.span, c.name, c.container)); break;
    case K::Datatype:
      out.push_back(sort_cmd(c.span, c.name, std::nullopt));
      for (auto& v : c.variants) out.push_back(constructor_of(v, c.name));
      break;
    case K::DatatypeGroup:
      // Three passes make the order of declarations within the group irrelevant between kinds:
      // plain sorts come first, then containers, whose arguments may name those sorts, then
      // constructors, whose types may name either. Containers keep their written order among
      // themselves.
      for (auto& d : c.decls)
        if (!d.container) out.push_back(sort_cmd(d.span, d.name, std::nullopt));
      for (auto& d : c.decls)
        if (d.container) out.push_back(sort_cmd(d.span, d.name, d.container));
      for (auto& d : c.decls)
        if (!d.container)
          for (auto& v : d.variants) out.push_back(constructor_of(v, d.name));
      break;
    case K::Constructor:
    case K::Relation:
    case K::Function: {
      CoreCommand x = core(CK::Function, c.span);
      x.decl.name = c.name;
      x.decl.span = c.span;
      if (c.kind == K::Constructor) {
        x.decl.subtype = FunctionSubtype::Constructor;
        x.decl.schema = c.schema;
        x.decl.cost = c.cost;
        x.decl.unextractable = c.unextractable;
      } else if (c.kind == K::Relation) {
        x.decl.subtype = FunctionSubtype::Relation;
        // A relation is a table from its input sorts to Unit, so a row records just that the tuple
        // is present.
        x.decl.schema = Schema{c.names, Symbol("Unit")};
        x.decl.unextractable = true;
      } else {
        x.decl.subtype = FunctionSubtype::Custom;
        x.decl.schema = c.schema;
        x.decl.merge = c.merge;
        x.decl.unextractable = true;
      }
      out.push_back(std::move(x));
      break;
    }
    case K::Ruleset: {
      CoreCommand x = core(CK::AddRuleset, c.span);
      x.name = c.name;
      out.push_back(std::move(x));
      break;
    }
    case K::CombinedRuleset: {
      CoreCommand x = core(CK::CombinedRuleset, c.span);
      x.name = c.name;
      x.members = c.names;
      out.push_back(std::move(x));
      break;
    }
    case K::Rule: {
      // The parser leaves the name empty when the rule has no :name option, and the rule's text
      // then stands in for it.
      Symbol name = c.name.empty_text() ? rule_name_of(c) : c.name;
      out.push_back(rule_cmd(name, c.ruleset, c.rule));
      break;
    }
    case K::Rewrite:
      out.push_back(rewrite_to_rule(c.ruleset, rule_name_of(c), c.rewrite, c.subsume));
      break;
    // Both directions share one base name, so the suffixes => and <= keep the two rules apart. The
    // reverse rule swaps the sides but keeps the same conditions.
    case K::BiRewrite: {
      std::string n = rule_name_of(c).str();
      out.push_back(rewrite_to_rule(c.ruleset, Symbol(n + "=>"), c.rewrite, false));
      RewriteDef rev = c.rewrite;
      std::swap(rev.lhs, rev.rhs);
      out.push_back(rewrite_to_rule(c.ruleset, Symbol(n + "<="), rev, false));
      break;
    }
    case K::Action: {
      CoreCommand x = core(CK::Action, c.span);
      x.action = c.action;
      out.push_back(std::move(x));
      break;
    }
    case K::RunSchedule: {
      CoreCommand x = core(CK::RunSchedule, c.span);
      x.schedule = c.schedule;
      out.push_back(std::move(x));
      break;
    }
    case K::PrintStats: out.push_back(core(CK::PrintStats, c.span)); break;
    // Push and pop enclose the work, so the let binding and what the schedule derives are dropped
    // afterwards. The binding comes before the run so that the schedule can work on the term, and
    // the extract comes after it to see the result.
    case K::Simplify: {
      CoreCommand push = core(CK::Push, c.span);
      push.count = 1;
      out.push_back(std::move(push));
      Symbol x = p.fresh_names.fresh("desugar_simplify");
      CoreCommand let = core(CK::Action, c.span);
      let.action.kind = Action::Kind::Let;
      let.action.span = c.span;
      let.action.name = x;
      let.action.e1 = c.expr;
      out.push_back(std::move(let));
      CoreCommand run = core(CK::RunSchedule, c.span);
      run.schedule = c.schedule;
      out.push_back(std::move(run));
      for (auto& q : desugar_query_extract(c.span, 0, Expr::var_(c.span, x), p)) out.push_back(std::move(q));
      CoreCommand pop = core(CK::Pop, c.span);
      pop.count = 1;
      out.push_back(std::move(pop));
      break;
    }
    case K::QueryExtract: out = desugar_query_extract(c.span, c.count, c.expr, p); break;
    case K::Check: {
      CoreCommand x = core(CK::Check, c.span);
      x.facts = c.facts;
      out.push_back(std::move(x));
      break;
    }
    case K::PrintFunction: {
      CoreCommand x = core(CK::PrintFunction, c.span);
      x.name = c.name;
      x.count = c.count;
      out.push_back(std::move(x));
      break;
    }
    case K::PrintSize: {
      CoreCommand x = core(CK::PrintSize, c.span);
      x.opt_name = c.opt_name;
      out.push_back(std::move(x));
      break;
    }
    case K::Input: {
      CoreCommand x = core(CK::Input, c.span);
      x.name = c.name;
      x.file = c.file;
      out.push_back(std::move(x));
      break;
    }
    case K::Output: {
      CoreCommand x = core(CK::Output, c.span);
      x.file = c.file;
      x.exprs = c.exprs;
      out.push_back(std::move(x));
      break;
    }
    case K::Push:
    case K::Pop: {
      CoreCommand x = core(c.kind == K::Push ? CK::Push : CK::Pop, c.span);
      x.count = c.count;
      out.push_back(std::move(x));
      break;
    }
    // Only the last core command is expected to fail; those before it stay outside as ordinary
    // commands. A datatype with one variant, for example, gives a plain sort followed by a Fail
    // that holds the constructor.
    case K::Fail: {
      auto inner = desugar_command(std::move(c.inner.at(0)), p, seminaive, include_depth);
      if (!inner) return inner;
      if (inner->empty()) fatal("fail around a command that desugars to nothing");
      out = std::move(*inner);
      CoreCommand last = std::move(out.back());
      out.back() = core(CK::Fail, c.span);
      out.back().inner.push_back(std::move(last));
      break;
    }
    case K::Include: {
      // Top-level commands have depth 0 and each include adds one, so includes at depths 0 to 63
      // are followed and one at depth 64 is refused.
      if (include_depth >= kMaxIncludeDepth)
        fatal(fmt::format("{} includes nested deeper than {} levels", c.span.display(), kMaxIncludeDepth));
      const std::string& path = c.file;  // as written: relative to the current directory
      std::string text = read_file(path, c.span);
      auto cmds = parse_program_text(p, path, std::move(text));
      if (!cmds) return std::unexpected(cmds.error());
      return desugar_program(std::move(*cmds), p, seminaive, include_depth + 1);
    }
  }
  return out;
}

// Splices the results together in order, so an include's commands land where the include stood.
// The first error is returned at once and the commands gathered so far are dropped.
std::expected<std::vector<CoreCommand>, ParseError> desugar_program(std::vector<Command> commands, Parser& p,
                                                                    bool seminaive, int include_depth) {
  std::vector<CoreCommand> out;
  for (auto& c : commands) {
    auto r = desugar_command(std::move(c), p, seminaive, include_depth);
    if (!r) return r;
    for (auto& x : *r) out.push_back(std::move(x));
  }
  return out;
}

}  // namespace velmora
