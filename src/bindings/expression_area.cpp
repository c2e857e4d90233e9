// The expression classes as the module registers them.
#include "bindings/areas.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/domain_class.hpp"
#include "bindings/expr_objects.hpp"

namespace quorvane::py {

namespace {
constexpr ClassBinding kClasses[] = {
    {"Domain", domain_type},
    {"ExprPool", pool_type},
    {"Expr", expr_type},
    {"DerivedResult", derived_result_type},
};
}  // namespace

AreaBindings expression_area() { return {{}, kClasses}; }

}  // namespace quorvane::py
