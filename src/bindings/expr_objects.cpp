/*
 * Wraps pool ids in Python objects and turns Python arguments back into ids. Going out, each new
 * expression takes its own reference to the pool object, because an id means nothing without its
 * pool. Coming in, expr_like finds the expression, expr_arg adds the argument error and
 * expr_arg_in adds the pool check; the integrand and list conversions build on these.
 */
#include "bindings/expr_objects.hpp"

#include "bindings/derived_result.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_text.hpp"

namespace quorvane::py {

bool is_expr(PyObject* o) {
  PyObject* type = expr_type();
  // A failure to create the type is thrown, so a false result always means that the object is not
  // an Expr.
  if (!type) throw_error_set();
  return PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type));
}

Ref new_expr(PyObject* pool_object, ExprId id) {
  PyObject* type = expr_type();
  if (!type) throw_error_set();
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  ExprObject* e = as_expr(obj.get());
  // This reference is the one expr_dealloc drops. Borrowing here instead would let the pool die
  // while expressions still point into it.
  e->pool = Py_NewRef(pool_object);
  e->id = raw(id);
  return obj;
}

Ref new_pool_object(std::unique_ptr<ExprPool> pool) {
  PyObject* type = pool_type();
  if (!type) throw_error_set();
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  // Ownership moves only once the object exists; if the allocation throws, the unique_ptr still
  // frees the pool.
  reinterpret_cast<PoolObject*>(obj.get())->pool = pool.release();
  return obj;
}

Ref exprs_to_pylist(PyObject* pool_object, std::span<const ExprId> ids) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(ids.size())));
  // PyList_SetItem takes over the item's reference even when it fails, so release() leaks nothing.
  // If a later item throws, the list frees those already stored.
  for (size_t i = 0; i < ids.size(); ++i)
    if (PyList_SetItem(list.get(), Py_ssize_t(i), new_expr(pool_object, ids[i]).release()) < 0) throw_error_set();
  return list;
}

void raise_pool_mixing() {
  raise(exception_class(errors::ExceptionClass::PoolError),
        "expressions belong to different ExprPool instances; combine only symbols and values created from the "
        "same pool");
}

void require_same_pool(PyObject* pool_object, PyObject* other_pool) {
  if (pool_object != other_pool) raise_pool_mixing();
}

PyObject* expr_like(PyObject* o) {
  if (is_expr(o)) return o;
  return derived_result_value_expr(o);
}

PyObject* expr_arg(PyObject* o, std::string_view name) {
  if (PyObject* e = expr_like(o)) return e;
  argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'Expr'");
  return o;
}

ExprId expr_arg_in(PyObject* pool_object, PyObject* o, std::string_view name) {
  PyObject* e = expr_arg(o, name);
  // The type has been checked by now, so a wrong type is reported before a wrong pool.
  require_same_pool(pool_object, as_expr(e)->pool);
  return expr_id_of(e);
}

IntegrandArgs integrand_args(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  // The first argument decides the pool, and the variable has to match it. Mixed pools are
  // reported before the depth limit is tested.
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  const ExprId f = expr_id_of(expr);
  require_depth(kernel_pool(pool_object), f);
  return {pool_object, Ref::borrow(pool_object), f, var};
}

std::vector<ExprId> expr_list_arg_in(PyObject* pool_object, PyObject* o, std::string_view name) {
  // A str also passes the sequence check below, so it has to be turned away first.
  if (PyUnicode_Check(o)) argument_error(name, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(o)) argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'PySequence'");
  const Py_ssize_t n = PySequence_Size(o);
  if (n < 0) throw_error_set();
  // Items are checked before anything is built, so a bad item leaves the pool unchanged.
  std::vector<ExprId> ids;
  ids.reserve(reserve_hint(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The size was read once, so a sequence that shrinks during the loop fails here with its own
    // Python error. The id outlives the released item because it belongs to the pool.
    Ref item = Ref::check(PySequence_GetItem(o, i));
    ids.push_back(expr_arg_in(pool_object, item.get(), name));
  }
  return ids;
}

void check_expr_list(PyObject* o, std::string_view name) {
  if (PyUnicode_Check(o)) argument_error(name, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(o)) argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'PySequence'");
  const Py_ssize_t n = PySequence_Size(o);
  if (n < 0) throw_error_set();
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(o, i));
    expr_arg(item.get(), name);
  }
}

}  // namespace quorvane::py
