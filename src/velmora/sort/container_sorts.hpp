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
// (otherwise a fatal stop with `malformed` followed by the arguments), be declared
// (UndefinedSort) and not be a container holding e-class ids (DisallowedSort).
std::expected<std::vector<ArcSort>, TypeError> container_argument_sorts(const TypeInfo& info, Symbol name,
                                                                        const std::vector<Expr>& args, size_t count,
                                                                        const char* malformed);

std::expected<ArcSort, TypeError> make_vec_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                const Span& span);

}  // namespace velmora
