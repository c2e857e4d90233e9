/*
 * Defines how the engine handles values of different sorts: a value is one bare 64-bit word, and
 * its sort object knows how to read it, canonicalize it and turn it into a term. Sorts add their
 * operations to a TypeInfo as primitives. A primitive first supplies a type constraint over its
 * argument and result terms, and is then applied to words whose sorts it trusts without checking.
 * The helpers at the end convert between C++ values and words, and both sides of a primitive must
 * use the matching pair.
 */
#pragma once
// Sort and primitive interfaces of the rule engine's value sorts.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora/db/termdag.hpp"
#include "velmora/typecheck/atoms.hpp"
#include "velmora/util/common.hpp"

namespace velmora {

// These types appear here only by reference or pointer, so forward declarations are enough.
class EGraph;
class Extractor;
class UnionFind;
class TypeInfo;

using Cost = uint64_t;

// The defaults describe a plain value sort: no e-class ids, no container content, and words that
// never change after unions. A sort whose words can go stale must override canonicalize.
class Sort {
 public:
  virtual ~Sort() = default;
  virtual Symbol name() const = 0;
  virtual bool is_eq_sort() const { return false; }
  virtual bool is_container_sort() const { return false; }
  virtual bool is_eq_container_sort() const { return false; }
  // Rewrites a value to canonical form after unions; reports whether it changed.
  virtual bool canonicalize(Value& v, UnionFind& uf) const { return false; }
  // Here self is the shared pointer that owns this object. It is passed in so that primitives can
  // hold the sort alive, and container sorts cast it down to their own class without a check.
  virtual void register_primitives(const ArcSort& self, TypeInfo& info) const {}
  virtual std::optional<std::pair<Cost, Term>> extract_term(EGraph& egraph, Value v, Extractor& ex,
                                                            TermDag& dag) const = 0;
  virtual std::string debug() const = 0;
};

// Implementations are shared as pointers to const and both working methods are const, so per-call
// state belongs in locals.
class Primitive {
 public:
  virtual ~Primitive() = default;
  virtual Symbol name() const = 0;
  // The returned object is later given the argument terms followed by the result term, so the
  // result counts as one of the terms.
  virtual std::unique_ptr<TypeConstraint> get_type_constraints(const Span& span) const = 0;
  // No value means the primitive does not hold or has no result for these arguments.
  virtual std::optional<Value> apply(std::span<const Value> args, const std::vector<ArcSort>& input,
                                     const ArcSort& output, EGraph* egraph) const = 0;
};
using PrimitiveRef = std::shared_ptr<const Primitive>;
inline std::string prim_debug(const PrimitiveRef& p) { return "Prim(" + p->name().str() + ")"; }

using PrimFn = std::function<std::optional<Value>(std::span<const Value>)>;

// A primitive of one fixed signature (arguments then result).
class SimplePrimitive : public Primitive {
 public:
  SimplePrimitive(std::string name, std::vector<ArcSort> sorts, PrimFn fn)
      : name_(std::move(name)), sorts_(std::move(sorts)), fn_(std::move(fn)) {}
  Symbol name() const override { return Symbol(name_); }
  std::unique_ptr<TypeConstraint> get_type_constraints(const Span& span) const override;
  std::optional<Value> apply(std::span<const Value> args, const std::vector<ArcSort>&, const ArcSort&,
                             EGraph*) const override;

 private:
  std::string name_;
  // The last entry is the result sort: {self, e, self} describes two arguments and a result, and a
  // primitive without arguments has exactly one entry.
  std::vector<ArcSort> sorts_;
  PrimFn fn_;
};

// A primitive whose arguments (and possibly result) share one sort.
class AllEqualPrimitive : public Primitive {
 public:
  // A null output means the result has the shared sort too, as vec-append does; with an output
  // given, as for set-of, only the arguments share the sort.
  AllEqualPrimitive(std::string name, std::optional<size_t> exact_length, ArcSort sort, ArcSort output, PrimFn fn)
      : name_(std::move(name)), exact_length_(exact_length), sort_(std::move(sort)), output_(std::move(output)), fn_(std::move(fn)) {}
  Symbol name() const override { return Symbol(name_); }
  std::unique_ptr<TypeConstraint> get_type_constraints(const Span& span) const override;
  std::optional<Value> apply(std::span<const Value> args, const std::vector<ArcSort>&, const ArcSort&,
                             EGraph*) const override {
    // No count check happens here, so the function must cope with the number of arguments it is
    // given, including none.
    return fn_(args);
  }

 private:
  std::string name_;
  std::optional<size_t> exact_length_;
  ArcSort sort_, output_;
  PrimFn fn_;
};

// The sort of e-class ids of user-declared sorts and datatypes.
class EqSort : public Sort {
 public:
  explicit EqSort(Symbol name) : name_(name) {}
  Symbol name() const override { return name_; }
  bool is_eq_sort() const override { return true; }
  // Ids can be merged into others by unions, so this sort replaces the default that leaves the
  // word alone and reports no change.
  bool canonicalize(Value& v, UnionFind& uf) const override;
  std::optional<std::pair<Cost, Term>> extract_term(EGraph&, Value, Extractor&, TermDag&) const override;
  std::string debug() const override { return "EqSort { name: \"" + name_.str() + "\" }"; }

 private:
  Symbol name_;
};

// The macro only declares name, register_primitives and extract_term, so a sort added to the list
// needs those three defined elsewhere. Its debug text is the class name, so i64 values have a sort
// that prints as I64Sort.
#define VELMORA_BASE_SORT(Class, Text)                                                            \
  class Class : public Sort {                                                                      \
   public:                                                                                         \
    Symbol name() const override;                                                                  \
    void register_primitives(const ArcSort& self, TypeInfo& info) const override;                  \
    std::optional<std::pair<Cost, Term>> extract_term(EGraph&, Value, Extractor&, TermDag&) const override; \
    std::string debug() const override { return #Class; }                                          \
  };
VELMORA_BASE_SORT(UnitSort, "Unit")
VELMORA_BASE_SORT(StringSort, "String")
VELMORA_BASE_SORT(BoolSort, "bool")
VELMORA_BASE_SORT(I64Sort, "i64")
VELMORA_BASE_SORT(F64Sort, "f64")
VELMORA_BASE_SORT(BigIntSort, "BigInt")
VELMORA_BASE_SORT(BigRatSort, "BigRat")
#undef VELMORA_BASE_SORT

// The sort object of a literal kind.
ArcSort literal_sort(Literal::Kind k);
// Marked noreturn, so callers can go on to index their arguments after the check without a return
// of their own.
[[noreturn]] void wrong_arity();  // "wrong number of arguments"
// Unit has a single value, so the word carries nothing; primitives that act as tests return it to
// say that they hold.
inline Value unit_value() { return Value{0}; }
inline Value bool_value(bool b) { return Value{b ? 1u : 0u}; }
// Keeps the two's complement bits, so -1 becomes the word 2^64 - 1. Index checks in the container
// sorts build on this: one unsigned comparison rejects both negative and too large indexes.
inline Value i64_value(int64_t i) { return Value{static_cast<uint64_t>(i)}; }
inline int64_t as_i64(Value v) { return static_cast<int64_t>(v.bits); }
inline double as_f64(Value v) { return std::bit_cast<double>(v.bits); }
// Stores the bit pattern, so words compare differently from doubles: 0.0 and -0.0 are equal
// numbers but different words.
inline Value f64_value(double d) { return Value{std::bit_cast<uint64_t>(d)}; }
Symbol as_string_symbol(Value v);  // fatal for a word that is no string id
// The word holds the symbol's id, not its text, so comparing words compares ids and says nothing
// about alphabetical order.
inline Value string_value(Symbol s) { return Value{s.id()}; }

}  // namespace velmora
