#pragma once
// The 21 host functions native code calls, by their symbol names. Native code
// calls these (never LLVM intrinsics or its own expansions), so its results
// match the interpreter's bit for bit wherever both use the same function.
#include <array>
#include <string_view>

namespace quorvane {

struct HostFunction {
  std::string_view symbol;  // "quorvane_sin", ...
  std::string_view name;    // the Func name it serves ("sin"); empty for pow
  unsigned arity;
  void* address;
};

// In declaration order: sin cos exp log sqrt tan abs pow sinh cosh tanh asin
// acos atan asinh acosh atanh floor ceil round sign.
const std::array<HostFunction, 21>& host_functions();

}  // namespace quorvane
