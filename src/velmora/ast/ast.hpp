#pragma once
// The rule-language syntax tree. The same records carry the type checker's
// annotations (sorts, resolved call heads, global flags) once a command is resolved.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/ast/span.hpp"
#include "velmora/util/common.hpp"

namespace velmora {

class Sort;
using ArcSort = std::shared_ptr<const Sort>;
struct ResolvedCall;
using ResolvedCallPtr = std::shared_ptr<const ResolvedCall>;

struct Literal {
  enum class Kind { Int, Float, String, Bool, Unit };
  Kind kind = Kind::Unit;
  int64_t i = 0;
  double f = 0;
  Symbol s;
  bool b = false;

  static Literal of_int(int64_t v) { Literal l; l.kind = Kind::Int; l.i = v; return l; }
  static Literal of_float(double v) { Literal l; l.kind = Kind::Float; l.f = v; return l; }
  static Literal of_string(Symbol v) { Literal l; l.kind = Kind::String; l.s = v; return l; }
  static Literal of_bool(bool v) { Literal l; l.kind = Kind::Bool; l.b = v; return l; }
  static Literal unit() { return Literal{}; }
  // The value word the tables store for this literal.
  uint64_t bits() const;
  // Equality of terms and atoms: floats compare as ordered floats (NaN = NaN, 0.0 = -0.0).
  friend bool operator==(const Literal& a, const Literal& b);
  size_t hash() const;
};
// Rule-language text of a literal (terms and commands print alike).
std::string literal_text(const Literal& l);
std::string float_text(double f);

struct Expr {
  enum class Kind { Lit, Var, Call };
  Kind kind = Kind::Lit;
  Span span;
  Literal lit;
  Symbol name;  // variable name or call head
  std::vector<Expr> args;
  // Annotations of the resolved form.
  ArcSort sort;  // of a variable
  bool is_global_ref = false;
  ResolvedCallPtr call;
  // The lowering's result variable of a call (the "mapped" form).
  Symbol result_var;

  Expr() = default;
  Expr(const Expr&) = default;
  Expr(Expr&&) noexcept = default;
  Expr& operator=(const Expr&) = default;
  Expr& operator=(Expr&&) noexcept = default;
  // Terms nest as deep as memory allows, so they are torn down without recursion.
  ~Expr() {
    if (!args.empty()) release_args();
  }
  void release_args();

  static Expr lit_(Span sp, Literal l) { Expr e; e.kind = Kind::Lit; e.span = std::move(sp); e.lit = l; return e; }
  static Expr var_(Span sp, Symbol n) { Expr e; e.kind = Kind::Var; e.span = std::move(sp); e.name = n; return e; }
  static Expr call_(Span sp, Symbol h, std::vector<Expr> a) {
    Expr e; e.kind = Kind::Call; e.span = std::move(sp); e.name = h; e.args = std::move(a); return e;
  }
};

struct Fact {
  bool is_eq = false;
  Span span;  // of an equality
  Expr lhs;   // the expression of a plain fact
  Expr rhs;
};

enum class ChangeKind { Delete, Subsume };

struct Action {
  enum class Kind { Let, Set, Change, Union, Extract, Panic, Expr };
  Kind kind = Kind::Expr;
  Span span;
  Symbol name;  // let variable, or set/delete/subsume table
  ChangeKind change = ChangeKind::Delete;
  std::vector<Expr> args;  // set/change arguments
  Expr e1, e2;             // let value; set value; union sides; extract expr/variants; bare expr
  std::string message;     // panic
  // Annotations of the resolved form.
  ArcSort let_sort;
  ResolvedCallPtr call;  // head of set/delete/subsume
};

struct Schedule {
  enum class Kind { Saturate, Repeat, Run, Sequence };
  Kind kind = Kind::Sequence;
  Span span;
  uint64_t count = 0;
  std::vector<Schedule> items;  // inner schedule (one) or sequence members
  Symbol ruleset;               // run
  std::optional<std::vector<Fact>> until;
};

struct Variant {
  Span span;
  Symbol name;
  std::vector<Symbol> types;
  std::optional<uint64_t> cost;
};

struct Schema {
  std::vector<Symbol> input;
  Symbol output;
};

struct RewriteDef {
  Span span;
  Expr lhs, rhs;
  std::vector<Fact> conditions;
};

struct RuleDef {
  Span span;
  std::vector<Action> head;
  std::vector<Fact> body;
};

struct ContainerDecl {
  Symbol sort;
  std::vector<Expr> args;
};

struct DatatypeDecl {
  Span span;
  Symbol name;
  std::optional<ContainerDecl> container;  // else variants
  std::vector<Variant> variants;
};

struct Command {
  enum class Kind {
    SetOption, Sort, Datatype, DatatypeGroup, Constructor, Relation, Function, Ruleset,
    CombinedRuleset, Rule, Rewrite, BiRewrite, Action, RunSchedule, PrintStats, Simplify,
    QueryExtract, Check, PrintFunction, PrintSize, Input, Output, Push, Pop, Fail, Include
  };
  Kind kind = Kind::PrintStats;
  Span span;
  Symbol name;
  Expr expr;  // set-option value, simplify/query-extract expression
  std::optional<ContainerDecl> container;
  std::vector<Variant> variants;
  std::vector<DatatypeDecl> decls;
  Schema schema;
  std::optional<uint64_t> cost;
  bool unextractable = false;
  std::optional<Expr> merge;
  std::vector<Symbol> names;  // relation inputs, combined ruleset members
  Symbol ruleset;
  RuleDef rule;
  RewriteDef rewrite;
  bool subsume = false;
  Action action;
  Schedule schedule;
  uint64_t count = 0;  // variants, rows, push/pop
  std::vector<Fact> facts;
  std::optional<Symbol> opt_name;  // print-size
  std::string file;
  std::vector<Expr> exprs;
  std::vector<Command> inner;  // fail: exactly one
};

enum class FunctionSubtype { Constructor, Relation, Custom };

struct FunctionDecl {
  Symbol name;
  FunctionSubtype subtype = FunctionSubtype::Custom;
  Schema schema;
  std::optional<Expr> merge;
  std::optional<uint64_t> cost;
  bool unextractable = false;
  Span span;
};

struct CoreCommand {
  enum class Kind {
    SetOption, Sort, Function, AddRuleset, CombinedRuleset, Rule, Action, RunSchedule,
    PrintStats, Check, PrintFunction, PrintSize, Output, Push, Pop, Fail, Input
  };
  Kind kind = Kind::PrintStats;
  Span span;
  Symbol name;  // option, sort, ruleset, rule name, table name
  Expr value;   // set-option
  std::optional<ContainerDecl> container;
  FunctionDecl decl;
  std::vector<Symbol> members;
  Symbol ruleset;
  RuleDef rule;
  Action action;
  Schedule schedule;
  std::vector<Fact> facts;
  uint64_t count = 0;
  std::optional<Symbol> opt_name;
  std::string file;
  std::vector<Expr> exprs;
  std::vector<CoreCommand> inner;  // fail: exactly one
};

// Rule-language text of the forms (used for rule names and error texts).
std::string expr_text(const Expr& e);
std::string fact_text(const Fact& f);
std::string action_text(const Action& a);
std::string schedule_text(const Schedule& s);
std::string command_text(const Command& c);
std::string core_command_text(const CoreCommand& c);

}  // namespace velmora
