#pragma once
// Factories of the special-function families, and what their primitives share.
#include <memory>
#include <string_view>

#include "primitive/primitive.hpp"

namespace quorvane {

// Error functions and elliptic integrals.
std::unique_ptr<Primitive> make_erf_elliptic_primitive(std::string_view name);
// Gamma, digamma, trigamma, Lambert W, Bessel J0 and J1.
std::unique_ptr<Primitive> make_gamma_family_primitive(std::string_view name);
// Ei, li, Si, Ci, Shi, Chi, the Fresnel integrals and the dilogarithm.
std::unique_ptr<Primitive> make_integral_function_primitive(std::string_view name);

// A primitive that prints as print_name(first `printed` arguments).
class PrintedPrimitive : public Primitive {
 public:
  PrintedPrimitive(std::string_view name, std::string_view print_name, size_t printed)
      : name_(name), print_name_(print_name), printed_(printed) {}
  std::string_view name() const override { return name_; }
  std::string fmt(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text(print_name_, args, printed_, pool);
  }

 private:
  std::string_view name_, print_name_;
  size_t printed_;
};

}  // namespace quorvane
