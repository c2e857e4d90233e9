#include "bindings/call_pool.hpp"

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include "bindings/derived_result.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/poly_objects.hpp"

namespace quorvane::py {

namespace {
// Classes made by new_value_object with a pool; read with the interpreter lock held.
absl::flat_hash_set<PyObject*>& pooled_value_types() {
  static absl::flat_hash_set<PyObject*> types;
  return types;
}

bool is_pool(PyObject* o) {
  PyObject* type = pool_type();
  if (!type) throw_error_set();
  return PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type));
}

// The error for a call of `function` that combines two pools: PoolError, or
// the ValueError text that a few functions have always raised.
[[noreturn]] void raise_pool_mixing_in(std::string_view function) {
  struct Own {
    std::string_view function;
    const char* message;
  };
  static constexpr Own kOwnMessages[] = {
      {"And", "expressions must belong to the same ExprPool"},
      {"Or", "expressions must belong to the same ExprPool"},
      {"Forall", "expressions must belong to the same ExprPool"},
      {"Exists", "expressions must belong to the same ExprPool"},
      {"cad_project", "cad_project expects all Expr in the same ExprPool"},
      {"cad_lift", "cad_lift expects all Expr in the same ExprPool"},
      {"routh_hurwitz", "routh_hurwitz expects poly and var in the same ExprPool"},
  };
  for (const Own& own : kOwnMessages)
    if (own.function == function) raise(PyExc_ValueError, own.message);
  raise_pool_mixing();
}

}  // namespace

void note_pooled_value_type(PyObject* type) { pooled_value_types().insert(type); }

PyObject* pool_object_of(PyObject* o) {
  // The common plain arguments first: they never hold a pool.
  if (PyLong_CheckExact(o) || PyFloat_CheckExact(o) || PyUnicode_CheckExact(o) || PyBool_Check(o) || o == Py_None)
    return nullptr;
  if (is_expr(o)) return as_expr(o)->pool;
  if (is_pool(o)) return o;
  if (auto view = derived_result_view(o)) return view->pool_object;
  if (pooled_value_types().contains(reinterpret_cast<PyObject*>(Py_TYPE(o)))) return pool_of<void*>(o);
  return nullptr;
}

void require_one_pool(PyObject* pool, std::span<PyObject* const> objects, std::string_view function) {
  // An explicit stack: nesting from Python cannot overflow the C stack. Only
  // lists, tuples and dicts are opened (their items are read without running
  // Python code, so nothing changes under the walk). A container inside a
  // container is opened once, so a list that holds itself ends; the arguments
  // themselves need no record.
  struct Item {
    PyObject* object;
    bool nested;
  };
  absl::InlinedVector<Item, 16> todo;
  for (auto it = objects.rbegin(); it != objects.rend(); ++it)
    if (*it) todo.push_back({*it, false});
  absl::flat_hash_set<PyObject*> opened;
  while (!todo.empty()) {
    const auto [o, nested] = todo.back();
    todo.pop_back();
    const bool list = PyList_Check(o), tuple = PyTuple_Check(o), dict = PyDict_Check(o);
    if (list || tuple || dict) {
      if (nested && !opened.insert(o).second) continue;
      if (dict) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(o, &pos, &key, &value)) {
          todo.push_back({value, true});
          todo.push_back({key, true});
        }
        continue;
      }
      const Py_ssize_t n = list ? PyList_Size(o) : PyTuple_Size(o);
      for (Py_ssize_t i = n; i-- > 0;) todo.push_back({list ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i), true});
      continue;
    }
    PyObject* p = pool_object_of(o);
    if (!p) continue;
    if (!pool) pool = p;
    if (p != pool) raise_pool_mixing_in(function);
  }
}

}  // namespace quorvane::py
