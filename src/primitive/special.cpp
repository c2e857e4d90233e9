// The special-function primitives, found by name in their three families.
#include "primitive/registry.hpp"
#include "primitive/special_families.hpp"

namespace quorvane {

std::unique_ptr<Primitive> make_special_primitive(std::string_view name) {
  if (auto p = make_erf_elliptic_primitive(name)) return p;
  if (auto p = make_gamma_family_primitive(name)) return p;
  return make_integral_function_primitive(name);
}

}  // namespace quorvane
