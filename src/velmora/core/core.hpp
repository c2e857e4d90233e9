#pragma once
// The core form of rules: flat atoms over variables and constants, and flat actions in
// which every intermediate result has its own variable. One lowering serves both the
// untyped form (heads and variables are names) and the typed form (resolved heads,
// variables with sorts).
#include <expected>
#include <unordered_set>
#include <vector>

#include "velmora/ast/parse.hpp"
#include "velmora/typecheck/atoms.hpp"
#include "velmora/typecheck/type_error.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {

struct AtomHead {
  bool is_eq = false;
  Symbol name;            // untyped head
  ResolvedCallPtr call;   // typed head
  Symbol display() const { return call ? call->name() : name; }
};

struct Atom {
  Span span;
  AtomHead head;
  std::vector<AtomTerm> args;
};

struct Query {
  std::vector<Atom> atoms;
};

struct CoreAction {
  enum class Kind { Let, Bind, Extract, Set, Change, Union, Panic };
  Kind kind = Kind::Let;
  Span span;
  AtomTerm var;  // Let/Bind
  AtomHead head;
  std::vector<AtomTerm> args;
  AtomTerm t1, t2;  // Bind term; Set value; Union sides; Extract term and variants
  ChangeKind change = ChangeKind::Delete;
  std::string message;
};

struct CoreRule {
  Span span;
  Query body;
  std::vector<CoreAction> head;
};

// Variables bound at a point of an action list, by (name, sort name).
class BindingSet {
 public:
  void add(const AtomTerm& v) { keys_.insert(key(v)); }
  bool contains(const AtomTerm& v) const { return keys_.contains(key(v)); }

 private:
  static uint64_t key(const AtomTerm& v) {
    return (uint64_t(v.name.id()) << 32) | (v.sort ? v.sort->name().id() : 0);
  }
  std::unordered_set<uint64_t> keys_;
};

class Lowerer {
 public:
  Lowerer(const TypeInfo& info, FreshNames& fresh, bool typed) : info_(info), fresh_(fresh), typed_(typed) {}

  // Lowers expressions in place: every call gets its result variable (the mapped form).
  AtomTerm lower_query_expr(Expr& e, std::vector<Atom>& atoms);
  Query lower_facts(std::vector<Fact>& facts);
  std::expected<AtomTerm, TypeError> lower_action_expr(Expr& e, BindingSet& bound, std::vector<CoreAction>& out);
  std::expected<std::vector<CoreAction>, TypeError> lower_actions(std::vector<Action>& actions, BindingSet& bound);

  AtomTerm term_of_var(const Expr& e) const;

 private:
  AtomHead head_of(const Expr& e) const;
  AtomTerm fresh_var(const Expr& call);

  const TypeInfo& info_;
  FreshNames& fresh_;
  bool typed_;
};

// Typed lowering of a resolved rule into its canonical core rule.
std::expected<CoreRule, TypeError> lower_rule(const RuleDef& rule, const TypeInfo& info, FreshNames& fresh);
// Removes equality atoms from the body (typed form).
CoreRule canonicalize_rule(CoreRule rule, const PrimitiveRef& value_eq);
// Variables of a query in order of first occurrence.
std::vector<AtomTerm> query_variables(const Query& q);
ArcSort term_sort(const AtomTerm& t);
std::string query_text(const Query& q);

}  // namespace velmora
