// `Assumptions`: an explicit assumption context over one pool. Every method
// runs with the interpreter lock held, which is what keeps `refine` (the only
// writer) from overlapping a reader of the same context.
#include <memory>

#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/methods.hpp"
#include "bindings/simplify_objects.hpp"
#include "simplify/assumptions.hpp"

namespace quorvane::py {

namespace {

// Both pointers are null in a fresh allocation and are filled by construct. The expression ids in
// the context mean something only together with this pool, so the object keeps the pool alive.
struct AssumptionsObject {
  PyObject_HEAD
  PyObject* pool;        // strong reference to the PoolObject the context was made for
  Assumptions* context;  // owned
};

// A plain cast with no check: use it on a method's self, or on an argument that has passed
// is_assumptions.
AssumptionsObject* as_context(PyObject* o) { return reinterpret_cast<AssumptionsObject*>(o); }

bool is_assumptions(PyObject* o) {
  PyObject* type = assumptions_type();
  if (!type) throw_error_set();
  return PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type));
}

// The argument's id, after the check that it belongs to this context's pool.
ExprId context_expr_arg(PyObject* self, PyObject* o, std::string_view name) {
  return expr_arg_in(as_context(self)->pool, o, name);
}

errors::CodedError contradiction(const AssumptionError& e) {
  // The message comes from the core error, while the code and the advice are the same for every
  // contradiction.
  return {errors::ExceptionClass::AssumptionError, "E-SIMPLIFY-001", e.message(),
          "remove the conflicting refinement or create a separate AssumptionContext"};
}

PyObject* construct(PyTypeObject* type, const CallArgs& a) {
  PyObject* pool_object = a[0];
  PyObject* pools = pool_type();
  if (!pools) throw_error_set();
  // The type is checked before the object is stored, since later methods hand it to kernel_pool as
  // a pool without asking again. The slot cannot be null, because the signature gives pool no
  // default.
  if (!PyObject_TypeCheck(pool_object, reinterpret_cast<PyTypeObject*>(pools)))
    argument_error("pool", "'" + type_name(pool_object) + "' object cannot be converted to 'ExprPool'");
  // The context is created first and held by a unique_ptr, so it is freed if the Python allocation
  // fails. Once the object exists, the remaining steps only store pointers and cannot throw.
  auto context = std::make_unique<Assumptions>();
  Ref obj = Ref::check(PyType_GenericAlloc(type, 0));
  as_context(obj.get())->pool = Py_NewRef(pool_object);
  as_context(obj.get())->context = context.release();
  return obj.release();
}

PyObject* assumptions_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    // Static because CallArgs keeps a reference to the signature, and because parsing the text
    // once is enough.
    static const Signature sig = Signature::parse("Assumptions(pool)");
    CallArgs call(sig, args, kwargs);
    return construct(type, call);
  });
}

void assumptions_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  // The context goes before the pool reference, so the pool is still there while the context is
  // destroyed. Both steps accept null. The type is released last, after the memory of its
  // instance.
  delete as_context(self)->context;
  Py_CLEAR(as_context(self)->pool);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

PyObject* refine(PyObject* self, const CallArgs& a) {
  const ExprId predicate = context_expr_arg(self, a[0], "predicate");
  // A predicate that conflicts with the context comes back as an error value, and becomes a Python
  // AssumptionError here. Success returns None, since the effect is the change to the context
  // itself.
  auto r = as_context(self)->context->refine(predicate, kernel_pool(as_context(self)->pool));
  if (!r) raise_coded(contradiction(r.error()));
  return Py_NewRef(Py_None);
}

PyObject* simplify_under(PyObject* self, const CallArgs& a) {
  const ExprId expr = context_expr_arg(self, a[0], "expr");
  ExprPool& pool = kernel_pool(as_context(self)->pool);
  // Refuses an expression that is too deep before simplify starts on it.
  require_depth(pool, expr);
  // The pool object travels with the result, because the simplified expression is an id in that
  // pool.
  return new_derived_result(as_context(self)->pool, as_context(self)->context->simplify(expr, pool)).release();
}

PyObject* is_positive(PyObject* self, const CallArgs& a) {
  const ExprId expr = context_expr_arg(self, a[0], "expr");
  return boolean(as_context(self)->context->is_positive(expr, kernel_pool(as_context(self)->pool))).release();
}

PyObject* get_predicates(PyObject* self, void*) {
  // Builds a Python list from the stored ids on each access, so editing the list does not change
  // the context.
  return slot([&] { return exprs_to_pylist(as_context(self)->pool, as_context(self)->context->predicates()).release(); });
}

// There is no setter: from Python, predicates enter the context through refine, where conflicts
// are detected.
PyGetSetDef kGetters[] = {
    {"predicates", get_predicates, nullptr, "Predicates explicitly asserted in this context.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The text up to "--" is the form Python reads as a method's signature, and what follows is its
// docstring. The parameter order there must match the a[0] read in each function.
PyMethodDef kMethods[] = {
    method<"refine($self, predicate)\n--\n\n"
           "Add a predicate to this context.\n"
           "\n"
           "Only positive and non-zero facts authorize conditional rewrites. Other\n"
           "predicates remain provenance for contradiction detection.",
           refine>(),
    method<"simplify($self, expr)\n--\n\nSimplify an expression under this explicit assumption context.",
           simplify_under>(),
    method<"is_positive($self, expr)\n--\n\n"
           "True when this context has a strict-positivity fact for `expr` \u2014\n"
           "either an explicit `refine(x > 0)` or `expr` itself being declared\n"
           "with `Domain.Positive`.\n"
           "\n"
           "Agent-facing helper for composing assumptions with other APIs (e.g.\n"
           "filtering `solve` roots) without exposing the internal `SideCondition`\n"
           "representation.",
           is_positive>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Assumptions(pool)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(assumptions_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(assumptions_dealloc)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
// The class cannot be subclassed, as the base-type flag is absent, and its attributes cannot be
// replaced from Python.
PyType_Spec kSpec = {"quorvane.Assumptions", sizeof(AssumptionsObject), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

PyObject* assumptions_type() {
  // Created on the first call and reused afterwards. A null result means a Python error is set,
  // which callers turn into an exception.
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

std::vector<SideCondition> assumption_facts_arg(PyObject* pool_object, PyObject* o, std::string_view name) {
  // The type must be checked first: the next line reads the pool out of the object, which is valid
  // only for an Assumptions instance.
  if (!is_assumptions(o))
    argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'Assumptions'");
  // The facts refer to expressions by id, and an id from another pool would name an unrelated
  // expression.
  require_same_pool(pool_object, as_context(o)->pool);
  // Returned by value, so a later refine does not alter the facts a caller already holds.
  return as_context(o)->context->facts();
}

}  // namespace quorvane::py
