#include "bindings/exceptions.hpp"

#include <array>
#include <new>
#include <stdexcept>

#include "base/depth_limit_reached.hpp"
#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "errors/size_limit_error.hpp"
#include "errors/wrapped_errors.hpp"

namespace quorvane::py {

namespace {
// One slot per class, filled under the interpreter lock and never cleared.
std::array<PyObject*, errors::kExceptionClasses.size()> g_classes{};
}  // namespace

PyObject* exception_class(errors::ExceptionClass cls) {
  const size_t i = static_cast<size_t>(cls);
  if (g_classes[i]) return g_classes[i];
  const auto& info = errors::exception_class_info(cls);
  PyObject* base = info.base ? exception_class(*info.base) : PyExc_ValueError;
  if (!base) return nullptr;
  std::string name = errors::qualified_type_name(cls);
  PyObject* created = PyErr_NewException(name.c_str(), base, nullptr);
  if (!created) fatal("Failed to initialize new exception type.");
  if (g_classes[i]) {  // filled meanwhile: the first one wins
    Py_DECREF(created);
  } else {
    g_classes[i] = created;
  }
  return g_classes[i];
}

void set_coded_error(const errors::CodedError& e) {
  // A cancel that an interrupt signal caused: the signal's handler has raised,
  // or raises now, its own error (KeyboardInterrupt) in place of the budget error.
  if (e.code == "E-BUDGET-003" && (PyErr_Occurred() || PyErr_CheckSignals() < 0)) return;
  PyObject* cls = exception_class(e.cls);
  Ref message = Ref::steal(PyUnicode_FromString(e.full_message().c_str()));
  if (!message) return;
  Ref instance = Ref::steal(PyObject_CallFunctionObjArgs(cls, message.get(), nullptr));
  if (!instance) return;
  auto set_attr = [&](const char* name, PyObject* value) {
    if (!value || PyObject_SetAttrString(instance.get(), name, value) < 0) PyErr_Clear();
  };
  Ref code = Ref::steal(PyUnicode_FromString(e.code.c_str()));
  set_attr("code", code.get());
  Ref hint = e.remediation ? Ref::steal(PyUnicode_FromString(e.remediation->c_str())) : none();
  set_attr("remediation", hint.get());
  set_attr("span", Py_None);
  PyErr_SetObject(cls, instance.get());
}

void raise_coded(const errors::CodedError& e) {
  set_coded_error(e);
  throw_error_set();
}

namespace {
// The interpreter runs a signal's handler once; the error it set stays pending,
// so a poll after the one that ran it (in a caller of a rewrite run that
// stopped there and returned what it had) still sees the signal.
bool interpreter_signal_raised() { return PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0; }
}  // namespace

InterruptCheckScope::InterruptCheckScope() : previous_(set_interrupt_check(&interpreter_signal_raised)) {}
InterruptCheckScope::~InterruptCheckScope() { set_interrupt_check(previous_); }

void set_error_from_current_exception() {
  try {
    throw;
  } catch (const BudgetExhausted& e) {
    // A signal handler's own exception (KeyboardInterrupt) is what the user sees.
    if (!(e.signal_pending && PyErr_Occurred())) set_coded_error(e.error.coded());
  } catch (const ErrorAlreadySet&) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  } catch (const DepthLimitReached& e) {
    set_coded_error(errors::coded_depth_limit(e.detail));
  } catch (const InternalError& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError, "out of memory while computing the result");
  } catch (const errors::SizeLimitError&) {
    set_coded_error(errors::SizeLimitError::coded());
  } catch (const std::length_error&) {
    PyErr_SetString(PyExc_MemoryError, "the result is too large to allocate");
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown internal error");
  }
}

}  // namespace quorvane::py
