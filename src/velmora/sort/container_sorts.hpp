#pragma once
// Constructors of the container sorts, called by the type registry for declarations such
// as (sort Name (Vec Elem)).
#include <expected>
#include <vector>

#include "velmora/ast/ast.hpp"
#include "velmora/typecheck/type_error.hpp"

namespace velmora {

class TypeInfo;

// The sorts named by a declaration's `count` arguments: each must be a sort name
// (otherwise a fatal stop with `malformed`, followed by the arguments when it ends in a space), be declared
// (UndefinedSort, checked for all first) and not be a container holding e-class ids
// (DisallowedSort with the reason `disallowed`).
std::expected<std::vector<ArcSort>, TypeError> container_argument_sorts(const TypeInfo& info, Symbol name,
                                                                        const std::vector<Expr>& args, size_t count,
                                                                        const char* malformed, const char* disallowed);
TypeError disallowed_sort(Symbol name, const Span& span, const char* reason);

std::expected<ArcSort, TypeError> make_vec_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                const Span& span);
std::expected<ArcSort, TypeError> make_set_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                const Span& span);
std::expected<ArcSort, TypeError> make_multiset_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                     const Span& span);
std::expected<ArcSort, TypeError> make_function_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                     const Span& span);
std::expected<ArcSort, TypeError> make_map_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                const Span& span);

}  // namespace velmora
