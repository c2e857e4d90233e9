// The special-function primitives, found by name in their three families.
#include "primitive/registry.hpp"
#include "primitive/special_families.hpp"

#include "derivative/diff.hpp"

namespace quorvane {

std::optional<ExprId> first_arg_derivative(std::span<const ExprId> args, ExprId var, ExprPool& pool) {
  if (args.empty()) return std::nullopt;
  auto d = diff(args[0], var, pool);
  if (!d) return std::nullopt;
  return d->value;
}

std::unique_ptr<Primitive> make_special_primitive(std::string_view name) {
  if (auto p = make_erf_elliptic_primitive(name)) return p;
  if (auto p = make_gamma_family_primitive(name)) return p;
  return make_integral_function_primitive(name);
}

}  // namespace quorvane
