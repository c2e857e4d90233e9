#pragma once
// The Python objects of the expression interface: an ExprPool object owns one
// kernel pool; an Expr holds a strong reference to its pool object and an id.
// Shared conversions of Expr arguments live here too, with the pool check that
// keeps expressions of two pools from ever being combined.
#include <memory>
#include <span>
#include <vector>

#include "bindings/args.hpp"
#include "kernel/pool.hpp"

namespace quorvane::py {

struct PoolObject {
  PyObject_HEAD
  ExprPool* pool;  // owned; deleted with the object
};

struct ExprObject {
  PyObject_HEAD
  PyObject* pool;  // strong reference to a PoolObject
  uint32_t id;
};

// Type objects, created on first use (borrowed references).
PyObject* pool_type();
PyObject* expr_type();

bool is_expr(PyObject* o);
// The Expr an argument stands for: the object itself, or the value of a
// DerivedResult (borrowed, alive while the result is); nullptr for anything else.
PyObject* expr_like(PyObject* o);
inline ExprObject* as_expr(PyObject* o) { return reinterpret_cast<ExprObject*>(o); }
inline ExprPool& kernel_pool(PyObject* pool_object) { return *reinterpret_cast<PoolObject*>(pool_object)->pool; }
inline ExprId expr_id_of(PyObject* expr) { return quorvane::expr_id(as_expr(expr)->id); }

// A new Expr of that pool object and id.
Ref new_expr(PyObject* pool_object, ExprId id);
// A new ExprPool object owning the pool.
Ref new_pool_object(std::unique_ptr<ExprPool> pool);
// A Python list of new Exprs, in order.
Ref exprs_to_pylist(PyObject* pool_object, std::span<const ExprId> ids);

// Raises PoolError unless `other_pool` is `pool_object` itself.
void require_same_pool(PyObject* pool_object, PyObject* other_pool);
[[noreturn]] void raise_pool_mixing();

// Argument conversions. `pool_object` (when not NULL) is the pool every
// argument must belong to; the argument error names the parameter.
PyObject* expr_arg(PyObject* o, std::string_view name);  // borrowed Expr, or argument error
ExprId expr_arg_in(PyObject* pool_object, PyObject* o, std::string_view name);
// The (expr, var) arguments of an integrator: var in expr's pool, expr within
// the depth limit, and the pool held for a core call without the interpreter lock.
struct IntegrandArgs {
  PyObject* pool_object;
  Ref keep_pool;
  ExprId f;
  ExprId var;
};
IntegrandArgs integrand_args(const CallArgs& a);
// Any sequence except str, each item an Expr of `pool_object`.
std::vector<ExprId> expr_list_arg_in(PyObject* pool_object, PyObject* o, std::string_view name);
// The type check alone (any sequence except str, each item an Expr), for
// callers that check every argument's type before the pools.
void check_expr_list(PyObject* o, std::string_view name);

}  // namespace quorvane::py
