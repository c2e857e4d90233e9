// The special-function primitives (error function, elliptic integrals, gamma
// family, Lambert W, Bessel, exponential and trigonometric integrals, Fresnel
// integrals, dilogarithm). They are registered under their names and print;
// their derivatives, float and ball values arrive with the special-function
// kernels, and until then every such operation gives no answer.
#include "primitive/registry.hpp"

namespace quorvane {

namespace {

struct SpecialSpec {
  std::string_view name;
  std::string_view print_name;
  size_t printed;
};

const SpecialSpec kSpecs[] = {
    {"erf", "erf", 1},         {"erfc", "erfc", 1},          {"EllipticK", "EllipticK", 1},
    {"EllipticE", "EllipticE", 2}, {"EllipticF", "EllipticF", 2}, {"EllipticPi", "EllipticPi", 3},
    {"gamma", "Γ", 1},         {"lambert_w", "W", 1},        {"digamma", "ψ", 1},
    {"bessel_j0", "J₀", 1},    {"bessel_j1", "J₁", 1},       {"Ei", "Ei", 1},
    {"li", "li", 1},           {"Si", "Si", 1},              {"Ci", "Ci", 1},
    {"Shi", "Shi", 1},         {"Chi", "Chi", 1},            {"fresnels", "S", 1},
    {"fresnelc", "C", 1},      {"dilog", "Li₂", 1},          {"trigamma", "ψ₁", 1},
};

class SpecialPrimitive final : public Primitive {
 public:
  explicit SpecialPrimitive(const SpecialSpec& spec) : spec_(spec) {}
  std::string_view name() const override { return spec_.name; }
  std::string fmt(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text(spec_.print_name, args, spec_.printed, pool);
  }

 private:
  const SpecialSpec& spec_;
};

}  // namespace

std::unique_ptr<Primitive> make_special_primitive(std::string_view name) {
  for (const SpecialSpec& spec : kSpecs)
    if (spec.name == name) return std::make_unique<SpecialPrimitive>(spec);
  return nullptr;
}

}  // namespace quorvane
