/*
 * Answers from one atomic load while no context frame is open, so the import and call of the
 * Python hook are paid for only inside one.
 */
#include "bindings/context_frames.hpp"

#include "bindings/domain_class.hpp"

namespace quorvane::py {

Domain ambient_domain() {
  if (g_active_context_frames.load() == 0) return Domain::Real;
  try {
    Ref module = Ref::check(PyImport_ImportModule("quorvane._context"));
    Ref hook = Ref::check(PyObject_GetAttrString(module.get(), "active_domain"));
    Ref result = Ref::check(PyObject_CallNoArgs(hook.get()));
    return parse_domain_arg(result.get());
  } catch (const ErrorAlreadySet&) {
    PyErr_Clear();
    return Domain::Real;
  }
}

}  // namespace quorvane::py
