// The expression classes as the module registers them.
#include "bindings/areas.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/domain_class.hpp"
#include "bindings/expr_objects.hpp"

namespace quorvane::py {

namespace {
// Holds functions that yield the types rather than type objects, which lets the table be
// constexpr.
constexpr ClassBinding kClasses[] = {
    {"Domain", domain_type},
    {"ExprPool", pool_type},
    {"Expr", expr_type},
    {"DerivedResult", derived_result_type},
};

// Returns a new reference, or null with the exception set if the int cannot be made.
PyObject* result_schema_version() { return PyLong_FromLong(kSchemaVersion); }
PyObject* steps_schema_version() { return PyLong_FromLong(kStepsSchemaVersion); }
constexpr ConstantBinding kConstants[] = {
    {"RESULT_SCHEMA_VERSION", result_schema_version},
    {"STEPS_SCHEMA_VERSION", steps_schema_version},
};
}  // namespace

// The first member, for module functions, is empty here.
AreaBindings expression_area() { return {{}, kClasses, kConstants}; }

}  // namespace quorvane::py
