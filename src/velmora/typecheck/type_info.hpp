#pragma once
// The type registry: sorts, presorts, primitives, function signatures and globals.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "velmora/sort/sort.hpp"
#include "velmora/typecheck/type_error.hpp"

namespace velmora {

struct FuncType {
  Symbol name;
  FunctionSubtype subtype = FunctionSubtype::Custom;
  std::vector<ArcSort> input;
  ArcSort output;
};

struct SpecializedPrimitive {
  PrimitiveRef primitive;
  std::vector<ArcSort> input;
  ArcSort output;
};

// The head of a type-checked call: a declared table or a specialised primitive.
struct ResolvedCall {
  bool is_func = true;
  FuncType func;
  SpecializedPrimitive prim;
  Symbol name() const { return is_func ? func.name : prim.primitive->name(); }
  const ArcSort& output() const { return is_func ? func.output : prim.output; }
};

using PresortCtor =
    std::function<std::expected<ArcSort, TypeError>(TypeInfo&, Symbol, const std::vector<Expr>&, const Span&)>;

class TypeInfo {
 public:
  TypeInfo();  // base sorts, presorts and "value-eq"

  std::expected<void, TypeError> add_sort(ArcSort sort, const Span& span);
  void add_primitive(PrimitiveRef p);

  ArcSort get_sort_by_unit() const;
  ArcSort get_sort_by_string() const;
  ArcSort get_sort_by_bool() const;
  ArcSort get_sort_by_i64() const;
  ArcSort get_sort_by_f64() const;
  ArcSort get_sort_by_bigint() const;
  ArcSort get_sort_by_bigrat() const;

  ArcSort sort(Symbol name) const;
  const std::vector<PrimitiveRef>* primitives(Symbol name) const;
  bool is_reserved(Symbol name) const { return reserved_.contains(name); }
  const FuncType* func(Symbol name) const;
  ArcSort global(Symbol name) const;

  SymbolMap<PresortCtor> presorts;
  SymbolSet reserved_;
  SymbolMap<ArcSort> sorts;
  SymbolMap<std::vector<PrimitiveRef>> prims;
  SymbolMap<FuncType> funcs;
  SymbolMap<ArcSort> globals;
};

// Resolution of a call head for argument sorts followed by the output sort.
ResolvedCallPtr resolve_call(Symbol name, const std::vector<ArcSort>& sorts, const TypeInfo& info);
bool primitive_accepts(const PrimitiveRef& p, const std::vector<ArcSort>& sorts, const TypeInfo& info);

}  // namespace velmora
