// Rule-language text of parsed commands. Desugaring names rules by this text, so it
// must be deterministic; it is meant for people and need not parse back.
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "velmora/ast/ast.hpp"

namespace velmora {

// The payload as one 64-bit word. It identifies a value only together with kind, since Int 0, Bool
// false and Unit all give 0. A float gives its raw bit pattern, so 0.0 and -0.0 yield different
// words although operator== calls them equal; a string gives its symbol's id.
uint64_t Literal::bits() const {
  switch (kind) {
    case Kind::Int: return static_cast<uint64_t>(i);
    case Kind::Float: return std::bit_cast<uint64_t>(f);
    case Kind::String: return s.id();
    case Kind::Bool: return b ? 1 : 0;
    case Kind::Unit: return 0;
  }
  // Each case returns, so this is reached only by a kind value outside the cases. With no default
  // label, a compiler that has switch warnings on can point out an enumerator without a case.
  return 0;
}

// Kinds are compared first, so Int 1 and Float 1.0 differ. Two NaNs count as equal, unlike in
// plain double comparison, which keeps equality reflexive and lets a NaN literal match itself.
bool operator==(const Literal& a, const Literal& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Literal::Kind::Int: return a.i == b.i;
    case Literal::Kind::Float: return (std::isnan(a.f) && std::isnan(b.f)) || a.f == b.f;
    case Literal::Kind::String: return a.s == b.s;
    case Literal::Kind::Bool: return a.b == b.b;
    case Literal::Kind::Unit: return true;
  }
  return false;
}

// Has to agree with operator==: equal literals must hash alike. All NaN patterns are therefore
// folded into one quiet NaN and -0.0 into 0.0 before the bits are taken, which bits() alone would
// not do.
size_t Literal::hash() const {
  uint64_t w = 0;
  if (kind == Kind::Float) {
    double v = std::isnan(f) ? std::numeric_limits<double>::quiet_NaN() : (f == 0 ? 0.0 : f);
    w = std::bit_cast<uint64_t>(v);
  } else {
    w = bits();
  }
  // The kind is mixed in before the word because literals of several kinds share the word 0.
  return hash_word(hash_word(0, uint64_t(kind)), w);
}

namespace {
// True for an optional sign and decimal digits whose value fits int64_t. An empty text or a lone
// sign fails at the size test, which also makes the later t[0] reads valid. from_chars takes a
// leading '-' but not '+', so a plus is stepped over; 9223372036854775808 is refused as out of
// range.
bool is_i64_text(const std::string& t) {
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i == t.size()) return false;
  for (size_t j = i; j < t.size(); ++j)
    if (t[j] < '0' || t[j] > '9') return false;
  int64_t v;
  const char* b = t.data() + (t[0] == '+' ? 1 : 0);
  auto r = std::from_chars(b, t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// The loop variable is unsigned so that bytes from 0x80 up do not turn negative and fall under the
// control character test; UTF-8 sequences thus pass through byte by byte.
std::string quoted_escaped(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += char(c);
    }
  }
  return out + "\"";
}

// The separator goes before each item but the first, so an empty vector gives an empty string and
// one item gives no separator.
template <class T, class F>
std::string join(const std::vector<T>& items, const char* sep, F f) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += f(items[i]);
  }
  return out;
}
std::string names(const std::vector<Symbol>& v) {
  return join(v, " ", [](Symbol s) { return s.str(); });
}
std::string exprs(const std::vector<Expr>& v) { return join(v, " ", expr_text); }
std::string facts(const std::vector<Fact>& v, const char* sep = " ") { return join(v, sep, fact_text); }

// A variant with two argument types and a cost prints like (Add Math Math :cost 2), one without
// either as (Name). The test on cost is for presence, so a cost of 0 is still printed.
std::string variant_text(const Variant& v) {
  std::string out = std::string("(") + v.name.str();
  if (!v.types.empty()) {
    out += " ";
    out += names(v.types);
  }
  if (v.cost) out += fmt::format(" :cost {}", *v.cost);
  return out + ")";
}

std::string container_text(Symbol name, const ContainerDecl& c) {
  return "(sort " + name.str() + " (" + c.sort.str() + " " + exprs(c.args) + "))";
}

std::string schema_text(const Schema& s) { return std::string("(") + names(s.input) + ") " + s.output.str(); }

// An empty ruleset name is left out, so a plain run prints as (run) and one with both parts as
// (run r :until (= a b)).
std::string run_config_text(const Schedule& s) {
  std::string out = "(run";
  if (!s.ruleset.empty_text()) out += " " + s.ruleset.str();
  if (s.until) out += " :until " + facts(*s.until);
  return out + ")";
}

// Serves both rewrite commands. The subsume flag is printed for the one-way form only; conditions
// and ruleset are printed for both when present.
std::string rewrite_text(const Command& c, bool two_way) {
  std::string out = std::string("(") + (two_way ? "birewrite" : "rewrite") + " " + expr_text(c.rewrite.lhs) +
                    " " + expr_text(c.rewrite.rhs);
  if (c.subsume && !two_way) out += " :subsume";
  if (!c.rewrite.conditions.empty()) out += " :when (" + facts(c.rewrite.conditions) + ")";
  if (!c.ruleset.empty_text()) out += " :ruleset " + c.ruleset.str();
  return out + ")";
}

// Facts and actions each go on their own line, indented by seven blanks to line up behind the
// opening "(rule (".
std::string rule_text(Symbol name, Symbol ruleset, const RuleDef& r) {
  std::string out = "(rule (" + facts(r.body, "\n       ") + ")\n      (" +
                    join(r.head, "\n       ", action_text) + ")\n       ";
  // The blanks before the ruleset and before the name are added even when those parts are empty.
  // They belong to the text that rules are named by, so tidying the spacing would change generated
  // names.
  out += " ";
  if (!ruleset.empty_text()) out += ":ruleset " + ruleset.str();
  out += " ";
  if (!name.empty_text()) out += ":name \"" + name.str() + "\"";
  return out + ")";
}
}  // namespace

// Gives the shortest fixed-notation digits that convert back to the same double, without an
// exponent. NaN and the infinities are spelled as the reader's classify_atom expects them.
std::string float_text(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  // Fixed notation can be long: the largest double has 309 digits before the point and tiny ones
  // need over 300 zeros after it. 512 bytes hold either, which is why the error code is not looked
  // at.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  std::string t(buf, r.ptr);
  // A whole number such as 3 comes out as "3", which would read as an integer, so it becomes
  // "3.0". A value beyond the int64_t range, such as 1e300, keeps its bare digits, since the
  // reader already takes those as a float.
  if (is_i64_text(t)) t += ".0";
  return t;
}

std::string literal_text(const Literal& l) {
  switch (l.kind) {
    case Literal::Kind::Int: return std::to_string(l.i);
    case Literal::Kind::Float: return float_text(l.f);
    case Literal::Kind::String: return "\"" + l.s.str() + "\"";
    case Literal::Kind::Bool: return l.b ? "true" : "false";
    case Literal::Kind::Unit: return "()";
  }
  return "";
}

// Recurses through exprs, once per nesting level. The blank after the head is fixed, so a call
// without arguments prints as (f ).
std::string expr_text(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Lit: return literal_text(e.lit);
    case Expr::Kind::Var: return e.name.str();
    case Expr::Kind::Call: return std::string("(") + e.name.str() + " " + exprs(e.args) + ")";
  }
  return "";
}

// A fact that is not an equality keeps its expression in lhs; rhs is read only when is_eq is set.
std::string fact_text(const Fact& f) {
  if (f.is_eq) return "(= " + expr_text(f.lhs) + " " + expr_text(f.rhs) + ")";
  return expr_text(f.lhs);
}

// Which fields count depends on the kind: Set and Change build their target call from name and
// args, while Union and Extract use e1 and e2. A change other than Delete prints as subsume.
std::string action_text(const Action& a) {
  switch (a.kind) {
    case Action::Kind::Let: return "(let " + a.name.str() + " " + expr_text(a.e1) + ")";
    case Action::Kind::Set: return "(set (" + a.name.str() + " " + exprs(a.args) + ") " + expr_text(a.e1) + ")";
    case Action::Kind::Change:
      return std::string(a.change == ChangeKind::Delete ? "(delete (" : "(subsume (") + a.name.str() + " " +
             exprs(a.args) + "))";
    case Action::Kind::Union: return "(union " + expr_text(a.e1) + " " + expr_text(a.e2) + ")";
    case Action::Kind::Extract: return "(extract " + expr_text(a.e1) + " " + expr_text(a.e2) + ")";
    case Action::Kind::Panic: return "(panic " + quoted_escaped(a.message) + ")";
    case Action::Kind::Expr: return expr_text(a.e1);
  }
  return "";
}

std::string schedule_text(const Schedule& s) {
  switch (s.kind) {
    // Saturate and Repeat keep their body as the first item. at() throws std::out_of_range if it
    // is absent, where operator[] would be undefined behaviour.
    case Schedule::Kind::Saturate: return "(saturate " + schedule_text(s.items.at(0)) + ")";
    case Schedule::Kind::Repeat: return fmt::format("(repeat {} {})", s.count, schedule_text(s.items.at(0)));
    case Schedule::Kind::Run: return run_config_text(s);
    case Schedule::Kind::Sequence: return "(seq " + join(s.items, " ", schedule_text) + ")";
  }
  return "";
}

// Picks the fields that belong to the command's kind and leaves the rest unread, so a caller
// filling in a Command by hand, as core_command_text does, needs to set just those.
std::string command_text(const Command& c) {
  using K = Command::Kind;
  switch (c.kind) {
    case K::SetOption: return "(set-option " + c.name.str() + " " + expr_text(c.expr) + ")";
    case K::Sort:
      // A sort built from a container prints its definition too, as in (sort Name (Base args)).
      if (c.container) return container_text(c.name, *c.container);
      return "(sort " + c.name.str() + ")";
    case K::Datatype: return "(datatype " + c.name.str() + " " + join(c.variants, " ", variant_text) + ")";
    case K::DatatypeGroup:
      return "(datatype* " + join(c.decls, " ", [](const DatatypeDecl& d) {
               if (d.container) return container_text(d.name, *d.container);
               return std::string("(") + d.name.str() + " " + join(d.variants, " ", variant_text) + ")";
             }) + ")";
    case K::Constructor: {
      std::string out = "(constructor " + c.name.str() + " " + schema_text(c.schema);
      if (c.cost) out += fmt::format(" :cost {}", *c.cost);
      if (c.unextractable) out += " :unextractable";
      return out + ")";
    }
    case K::Relation: return "(relation " + c.name.str() + " (" + names(c.names) + "))";
    case K::Function: {
      std::string out = "(function " + c.name.str() + " " + schema_text(c.schema);
      // The absence of a merge expression is spelled out as :no-merge instead of being left
      // silent.
      out += c.merge ? " :merge " + expr_text(*c.merge) : std::string(" :no-merge");
      return out + ")";
    }
    case K::Ruleset: return "(ruleset " + c.name.str() + ")";
    case K::CombinedRuleset: return "(unstable-combined-ruleset " + c.name.str() + " " + names(c.names) + ")";
    case K::Rule: return rule_text(c.name, c.ruleset, c.rule);
    case K::Rewrite: return rewrite_text(c, false);
    case K::BiRewrite: return rewrite_text(c, true);
    case K::Action: return action_text(c.action);
    case K::RunSchedule: return "(run-schedule " + schedule_text(c.schedule) + ")";
    case K::PrintStats: return "(print-stats)";
    case K::Simplify: return "(simplify " + schedule_text(c.schedule) + " " + expr_text(c.expr) + ")";
    case K::QueryExtract: return fmt::format("(query-extract :variants {} {})", c.count, expr_text(c.expr));
    case K::Check: return "(check " + facts(c.facts, "\n") + ")";
    case K::PrintFunction: return fmt::format("(print-function {} {})", c.name.str(), c.count);
    case K::PrintSize: return "(print-size " + (c.opt_name ? c.opt_name->str() : std::string()) + ")";
    case K::Input: return "(input " + c.name.str() + " " + quoted_escaped(c.file) + ")";
    case K::Output: return "(output " + quoted_escaped(c.file) + " " + exprs(c.exprs) + ")";
    case K::Push: return fmt::format("(push {})", c.count);
    case K::Pop: return fmt::format("(pop {})", c.count);
    case K::Fail: return "(fail " + command_text(c.inner.at(0)) + ")";
    case K::Include: return "(include " + quoted_escaped(c.file) + ")";
  }
  return "";
}

// A core command prints as the surface command it corresponds to.
std::string core_command_text(const CoreCommand& c) {
  using K = CoreCommand::Kind;
  // Copies the fields that command_text reads for the matching kind and leaves the others at their
  // defaults. A field newly printed there must also be copied here, or core commands will print
  // without it.
  Command s;
  s.span = c.span;
  s.name = c.name;
  switch (c.kind) {
    case K::SetOption: s.kind = Command::Kind::SetOption; s.expr = c.value; break;
    case K::Sort: s.kind = Command::Kind::Sort; s.container = c.container; break;
    case K::Function:
      // A function carries its name in the declaration, which replaces the one set above.
      s.name = c.decl.name;
      s.schema = c.decl.schema;
      s.cost = c.decl.cost;
      s.unextractable = c.decl.unextractable;
      s.merge = c.decl.merge;
      // A relation prints its columns from names, not from the schema, so the input sorts are
      // copied there as well. The constructor and function forms ignore them.
      s.names = c.decl.schema.input;
      // The subtype decides the surface keyword; whatever is neither constructor nor relation
      // prints as a function, with its merge or :no-merge.
      s.kind = c.decl.subtype == FunctionSubtype::Constructor ? Command::Kind::Constructor
               : c.decl.subtype == FunctionSubtype::Relation  ? Command::Kind::Relation
                                                               : Command::Kind::Function;
      break;
    case K::AddRuleset: s.kind = Command::Kind::Ruleset; break;
    case K::CombinedRuleset: s.kind = Command::Kind::CombinedRuleset; s.names = c.members; break;
    case K::Rule: s.kind = Command::Kind::Rule; s.ruleset = c.ruleset; s.rule = c.rule; break;
    case K::Action: s.kind = Command::Kind::Action; s.action = c.action; break;
    case K::RunSchedule: s.kind = Command::Kind::RunSchedule; s.schedule = c.schedule; break;
    case K::PrintStats: s.kind = Command::Kind::PrintStats; break;
    case K::Check: s.kind = Command::Kind::Check; s.facts = c.facts; break;
    case K::PrintFunction: s.kind = Command::Kind::PrintFunction; s.count = c.count; break;
    case K::PrintSize: s.kind = Command::Kind::PrintSize; s.opt_name = c.opt_name; break;
    case K::Output: s.kind = Command::Kind::Output; s.file = c.file; s.exprs = c.exprs; break;
    case K::Input: s.kind = Command::Kind::Input; s.file = c.file; break;
    case K::Push: s.kind = Command::Kind::Push; s.count = c.count; break;
    case K::Pop: s.kind = Command::Kind::Pop; s.count = c.count; break;
    // The inner command is itself a core command, so it is converted by recursion here and the
    // half-filled s is dropped.
    case K::Fail: return "(fail " + core_command_text(c.inner.at(0)) + ")";
  }
  return command_text(s);
}

}  // namespace velmora
