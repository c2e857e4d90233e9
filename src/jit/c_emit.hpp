#pragma once
// C source text of expressions: a function over doubles that a user compiles
// with <math.h>. The text follows the node structure (children in stored
// order, nothing simplified); a subexpression used more than once, and every
// long function call, is computed once into a local temporary.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kernel/pool.hpp"

namespace quorvane {

struct CEmitError {
  enum class Kind { NoMathEquivalent, UnsupportedNode, UnknownSymbol, InvalidName };
  Kind kind;
  std::string text;

  std::string message() const;
};

// `var_names` are the C parameter names of `vars`, pairwise; a listed
// expression (symbol or not) prints as its name wherever it occurs. Names must
// be usable C identifiers, pairwise distinct. Lists of different lengths are
// a caller's error (InternalError).
std::expected<std::string, CEmitError> emit_c_expr(const ExprPool& pool, ExprId expr, std::span<const ExprId> vars,
                                                   std::span<const std::string> var_names, std::string_view fn_name);
// "void fn(params, double *out)" writing out[i] = exprs[i].
std::expected<std::string, CEmitError> emit_c_vec(const ExprPool& pool, std::span<const ExprId> exprs,
                                                  std::span<const ExprId> vars, std::span<const std::string> var_names,
                                                  std::string_view fn_name);

}  // namespace quorvane
