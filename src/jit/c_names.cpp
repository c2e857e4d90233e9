#include "jit/c_names.hpp"

#include <algorithm>
#include <array>

#include "base/source_text.hpp"

namespace quorvane {

namespace {

// C11's keywords and those C23 adds (a compiler defaulting to C23 reads them so).
constexpr std::array<std::string_view, 55> kCKeywords = {
    "auto",     "break",    "case",     "char",       "const",    "continue",  "default",       "do",
    "double",   "else",     "enum",     "extern",     "float",    "for",       "goto",          "if",
    "inline",   "int",      "long",     "register",   "restrict", "return",    "short",         "signed",
    "sizeof",   "static",   "struct",   "switch",     "typedef",  "union",     "unsigned",      "void",
    "volatile", "while",    "_Alignas", "_Alignof",   "_Atomic",  "_Bool",     "_Complex",      "_Generic",
    "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local", "alignas", "alignof", "bool", "constexpr",
    "false",    "nullptr",  "static_assert", "thread_local", "true", "typeof", "typeof_unqual"};

// Functions the emitter calls, and the output parameter.
constexpr std::array<std::string_view, 29> kTakenNames = {
    "sin",   "cos",   "tan",   "exp",  "log",   "erf",   "asin",   "acos",  "atan", "sinh",
    "cosh",  "tanh",  "sqrt",  "erfc", "ceil",  "log2",  "exp2",   "cbrt",  "floor", "round",
    "log10", "fabs",  "tgamma", "pow", "fmin",  "fmax",  "atan2",  "out",   "main"};

// Macros and type names that <math.h> (with its common extensions), <errno.h>
// and the compiler itself define: a parameter spelt like one of them is
// replaced by the preprocessor or read as a type. Whole families go by prefix.
constexpr std::array<std::string_view, 39> kMacroNames = {
    "NAN",       "INFINITY",       "HUGE",           "MAXFLOAT",    "errno",         "math_errhandling",
    "float_t",   "double_t",       "isnan",          "isinf",       "isfinite",      "isnormal",
    "signbit",   "fpclassify",     "isgreater",      "isgreaterequal", "isless",     "islessequal",
    "islessgreater", "isunordered", "iscanonical",   "iseqsig",     "issignaling",   "issubnormal",
    "iszero",    "EDOM",           "ERANGE",         "EILSEQ",      "X_TLOSS",       "DOMAIN",
    "SING",      "OVERFLOW",       "UNDERFLOW",      "TLOSS",       "PLOSS",         "unix",
    "linux",     "DEC_INFINITY",   "DEC_NAN"};
constexpr std::array<std::string_view, 5> kMacroPrefixes = {"M_", "FP_", "HUGE_VAL", "SNAN", "MATH_ERR"};

bool is_temporary_name(std::string_view s) {
  if (s.size() < 3 || s.substr(0, 2) != "_t") return false;
  return std::all_of(s.begin() + 2, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool contains(auto const& table, std::string_view s) { return std::find(table.begin(), table.end(), s) != table.end(); }

}  // namespace

bool is_usable_c_name(std::string_view name) {
  if (!is_identifier(name) || is_temporary_name(name)) return false;
  // Reserved for the implementation: a leading "__" or "_" and a capital.
  if (name.size() >= 2 && name[0] == '_' && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'))) return false;
  for (std::string_view prefix : kMacroPrefixes)
    if (name.starts_with(prefix)) return false;
  return !contains(kCKeywords, name) && !contains(kTakenNames, name) && !contains(kMacroNames, name);
}

}  // namespace quorvane
