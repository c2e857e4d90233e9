#pragma once
// Atom terms, type constraints and the stock type-constraint objects of primitives.
#include <memory>
#include <string>
#include <vector>

#include "velmora/ast/ast.hpp"

namespace velmora {

class TypeInfo;

struct AtomTerm {
  enum class Kind { Var, Literal, Global };
  Kind kind = Kind::Var;
  Span span;
  Symbol name;
  velmora::Literal lit;
  ArcSort sort;  // typed form: the variable's sort

  static AtomTerm var(Span sp, Symbol n, ArcSort s = nullptr) { return AtomTerm{Kind::Var, std::move(sp), n, {}, std::move(s)}; }
  static AtomTerm global(Span sp, Symbol n, ArcSort s = nullptr) { return AtomTerm{Kind::Global, std::move(sp), n, {}, std::move(s)}; }
  static AtomTerm literal(Span sp, velmora::Literal l) { return AtomTerm{Kind::Literal, std::move(sp), {}, l, nullptr}; }
  bool is_var() const { return kind == Kind::Var; }
  std::string text() const;  // variable or global name, or the literal's text
};
bool operator==(const AtomTerm& a, const AtomTerm& b);
struct AtomTermHash {
  size_t operator()(const AtomTerm& t) const;
};

struct ImpossibleConstraint {
  // Arity mismatch of a call atom: `expected` counts the output term too.
  Span span;
  Symbol head;
  std::vector<AtomTerm> terms;
  uint64_t expected = 0;
  // A function value's declared signature differs from its sort's (not an arity fault).
  bool function_mismatch = false;
};

struct Constraint {
  enum class Kind { Eq, Assign, And, Xor, Impossible };
  Kind kind = Kind::And;
  AtomTerm x, y;
  ArcSort sort;
  std::vector<Constraint> list;
  ImpossibleConstraint impossible;

  static Constraint eq(AtomTerm a, AtomTerm b) { Constraint c; c.kind = Kind::Eq; c.x = std::move(a); c.y = std::move(b); return c; }
  static Constraint assign(AtomTerm t, ArcSort s) { Constraint c; c.kind = Kind::Assign; c.x = std::move(t); c.sort = std::move(s); return c; }
  std::string pretty() const;
};

class TypeConstraint {
 public:
  virtual ~TypeConstraint() = default;
  // `terms` are the call's arguments followed by its result term.
  virtual std::vector<Constraint> get(const std::vector<AtomTerm>& terms, const TypeInfo& info) const = 0;
};

class SimpleTypeConstraint : public TypeConstraint {
 public:
  SimpleTypeConstraint(Symbol name, std::vector<ArcSort> sorts, Span span)
      : name_(name), sorts_(std::move(sorts)), span_(std::move(span)) {}
  std::vector<Constraint> get(const std::vector<AtomTerm>& terms, const TypeInfo& info) const override;

 private:
  Symbol name_;
  std::vector<ArcSort> sorts_;
  Span span_;
};

class AllEqualTypeConstraint : public TypeConstraint {
 public:
  AllEqualTypeConstraint(Symbol name, Span span, std::optional<size_t> exact_length, ArcSort sort, ArcSort output)
      : name_(name), span_(std::move(span)), exact_length_(exact_length), sort_(std::move(sort)), output_(std::move(output)) {}
  std::vector<Constraint> get(const std::vector<AtomTerm>& terms, const TypeInfo& info) const override;

 private:
  Symbol name_;
  Span span_;
  std::optional<size_t> exact_length_;
  ArcSort sort_, output_;
};

}  // namespace velmora
