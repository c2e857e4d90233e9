/*
 * Holds one type error as a kind plus the data that its message needs, where text reads only the
 * fields belonging to that kind.
 */
#pragma once
// Type errors of rule type checking, with their exact texts.
#include <string>
#include <vector>

#include "velmora/ast/ast.hpp"

namespace velmora {

struct TypeError {
  enum class Kind {
    Arity, Mismatch, Unbound, UndefinedSort, DisallowedSort, UnboundFunction, FunctionAlreadyBound,
    SortAlreadyBound, PrimitiveAlreadyBound, FunctionTypeMismatch, PresortNotFound, InferenceFailure,
    AlreadyDefined, ConstructorOutputNotSort, LookupInRuleDisallowed, AllAlternativeFailed
  };
  Kind kind = Kind::Unbound;
  Expr expr;
  uint64_t expected_count = 0;
  ArcSort expected, actual;
  Symbol name;
  Span span;
  std::string reason;
  // For AllAlternativeFailed: one error per alternative that was tried.
  std::vector<TypeError> nested;

  // Suits kinds described by a name and a position; DisallowedSort also needs reason filled in.
  static TypeError named(Kind k, Symbol n, Span sp) {
    TypeError e;
    e.kind = k;
    e.name = n;
    e.span = std::move(sp);
    return e;
  }
  std::string text() const;
};

}  // namespace velmora
