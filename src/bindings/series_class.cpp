/*
 * Presents one expression id, with a strong reference to its pool, as a read-only Python object.
 * Construction from Python is refused, so objects come from new_series, which fills both fields.
 * The str, the repr and the expr getter all read the same id back through the kept pool, and
 * deallocation gives the pool reference up.
 */
#include "bindings/series_class.hpp"

#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"

namespace quorvane::py {

namespace {

struct SeriesObject {
  PyObject_HEAD
  PyObject* pool;  // strong
  uint32_t id;
};

SeriesObject* as_series(PyObject* o) { return reinterpret_cast<SeriesObject*>(o); }

// Shared by str and repr, so both show the same text; the depth-safe renderer is used because
// neither of them checks the depth first.
std::string text_of(PyObject* self) {
  return render_expr_depth_safe(kernel_pool(as_series(self)->pool), expr_id(as_series(self)->id));
}

PyObject* series_str(PyObject* self) { return slot([&] { return str(text_of(self)).release(); }); }
PyObject* series_repr(PyObject* self) {
  return slot([&] { return str("Series(" + text_of(self) + ")").release(); });
}
PyObject* get_expr(PyObject* self, void*) {
  return slot([&] { return new_expr(as_series(self)->pool, expr_id(as_series(self)->id)).release(); });
}

void series_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  // The pool goes before the memory that holds the pointer; the type reference goes last because
  // tp_free is looked up through it.
  Py_XDECREF(as_series(self)->pool);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

PyGetSetDef kGetSet[] = {
    {"expr", get_expr, nullptr, "The series as an ``Expr``, the O(...) remainder term included.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("A truncated Taylor, Laurent or Puiseux expansion returned by ``series``: one\n"
                                  "expression of the pool ending in an explicit O(...) remainder.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(series_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(series_repr)},
    {Py_tp_str, reinterpret_cast<void*>(series_str)},
    {Py_tp_getset, kGetSet},
    {0, nullptr},
};
PyType_Spec kSpec = {"quorvane.Series", sizeof(SeriesObject), 0, Py_TPFLAGS_DEFAULT, kSlots};

}  // namespace

PyObject* series_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

Ref new_series(PyObject* pool_object, ExprId id) {
  PyObject* type = series_type();
  if (!type) throw_error_set();
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  // No call that can fail stands between the allocation and these two assignments, so a
  // half-filled object never reaches Python.
  as_series(obj.get())->pool = Py_NewRef(pool_object);
  as_series(obj.get())->id = raw(id);
  return obj;
}

}  // namespace quorvane::py
