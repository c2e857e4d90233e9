#pragma once
// Code table of compiled functions: what compile_expr refuses when compiling,
// since every call would otherwise return NaN without a word.
#include "errors/coded_error.hpp"

namespace quorvane::errors {

inline constexpr CodeRow kCompileRows[] = {
    {"E-JIT-001", "compile_expr: the symbol {} is not among the inputs", "add it to inputs, or substitute a value for it before compiling"},
    {"E-JIT-002", "compile_expr: {} has no value in compiled code", "evaluate it with eval_expr, or rewrite it first (a RootSum as a sum over its roots)"},
};
inline constexpr ErrorTable kCompileErrors{ExceptionClass::JitError, kCompileRows};

}  // namespace quorvane::errors
