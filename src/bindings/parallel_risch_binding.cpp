// `integrate_parallel_risch` and its `ParallelRischResult`: the Risch–Norman
// heuristic on its own, without the routing of `integrate`. A decline is a
// result with its reason, never an exception and never a verdict on the
// integrand.
#include <optional>
#include <string>

#include "bindings/areas.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "integrate/risch_norman/risch_norman.hpp"

namespace quorvane::py {

namespace {

// Runs the Risch-Norman integrator and reports the outcome as a Python value object, whether it
// solved the integral or declined. The entry point reads its arguments with the interpreter lock
// held, integrates with the lock released, then folds the two-way result into one record. The
// presence of reason decides which state the record is in, and the accessors depend on that: the
// antiderivative is meaningful only when there is no reason. The pool is stored beside the record,
// so the antiderivative can be wrapped or printed later.
struct ParallelRischRecord {
  std::optional<std::string> reason;  // set exactly when declined
  // Keeps its default id after a decline, so check reason before using it.
  ExprId antiderivative{};
  const char* verification = nullptr;  // "exact" or "numeric" when solved
};

const ParallelRischRecord& record(PyObject* self) { return value_of<ParallelRischRecord>(self); }

// Derived from reason and not stored, so the two attributes cannot contradict each other.
PyObject* get_solved(PyObject* self, void*) { return slot([&] { return boolean(!record(self).reason).release(); }); }
PyObject* get_reason(PyObject* self, void*) {
  return slot([&] {
    const auto& r = record(self).reason;
    return r ? str(*r).release() : Ref::borrow(Py_None).release();
  });
}
PyObject* get_verification(PyObject* self, void*) {
  return slot([&] {
    const char* v = record(self).verification;
    return v ? str(v).release() : Ref::borrow(Py_None).release();
  });
}

PyObject* antiderivative_method(PyObject* self, PyObject*) {
  return slot([&] {
    const ParallelRischRecord& r = record(self);
    // Without this test a declined result would wrap the default id as if it were an answer.
    if (r.reason) return Ref::borrow(Py_None).release();
    return new_expr(pool_of<ParallelRischRecord>(self), r.antiderivative).release();
  });
}

// The declined case returns first, because verification is then null and the antiderivative is
// only a default id. The reason is quoted through debug_quoted, whereas the antiderivative is
// printed bare, as an expression.
PyObject* result_repr(PyObject* self) {
  return slot([&] {
    const ParallelRischRecord& r = record(self);
    if (r.reason)
      return str("ParallelRischResult(solved=False, reason=" + debug_quoted(str(*r.reason).get()) + ")").release();
    const std::string F = whole_text(unicode_print, kernel_pool(pool_of<ParallelRischRecord>(self)), r.antiderivative);
    return str(std::string("ParallelRischResult(solved=True, verification=") + debug_quoted(str(r.verification).get()) +
               ", antiderivative=" + F + ")")
        .release();
  });
}

PyMethodDef kMethods[] = {
    {"antiderivative", antiderivative_method, METH_NOARGS,
     "antiderivative($self)\n--\n\nThe verified antiderivative as an Expr, or None when declined."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetters[] = {
    {"solved", get_solved, nullptr, "True when a verified antiderivative was found.", nullptr},
    {"reason", get_reason, nullptr,
     "Why the heuristic declined, or None when solved. Informational only: a decline is never a statement that "
     "the integrand has no elementary antiderivative.",
     nullptr},
    {"verification", get_verification, nullptr,
     "\"exact\" (d/dx F - f is zero) or \"numeric\" (agreement at sample points) when solved, None when declined.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "The outcome of integrate_parallel_risch: solved, with the antiderivative and how it was "
                    "verified, or declined, with a reason. There is no third state: a declined result never means "
                    "that no elementary antiderivative exists, only that the Risch-Norman ansatz did not find one.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<ParallelRischRecord>)},
    {Py_tp_repr, reinterpret_cast<void*>(result_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
// The immutable flag stops Python code from replacing attributes on the type itself. The size must
// name the same record type as value_dealloc in the slots above.
PyType_Spec kSpec = {"quorvane.ParallelRischResult", sizeof(ValueObject<ParallelRischRecord>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

PyObject* parallel_risch_result_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

PyObject* integrate_parallel_risch_py(const CallArgs& a) {
  // Arguments are converted before the lock is released, since that work touches Python objects.
  // The block below must not create Python objects or change reference counts.
  const IntegrandArgs in = integrand_args(a);
  // Declared outside the block so that the result is still there once the lock has been taken
  // back.
  NormanResult r;
  {
    // A budget stop unwinds through this scope, so the lock is held again
    // before the trampoline raises it.
    ReleaseGil released;
    r = risch_norman_integrate(in.f, in.var, kernel_pool(in.pool_object));
  }
  ParallelRischRecord out;
  // The result is a variant. Whatever is not NormanSolved is read as NormanDecline, and std::get
  // would throw if a third alternative were ever added.
  if (const auto* s = std::get_if<NormanSolved>(&r)) {
    out.antiderivative = s->antiderivative;
    // Code 0 maps to "exact" and other values to "numeric". The record keeps a bare pointer, which
    // is enough because both texts are string literals that live as long as the program.
    out.verification = s->verification == 0 ? "exact" : "numeric";
  } else {
    out.reason = std::get<NormanDecline>(r).text();
  }
  // The pool object is passed along so that pool_of can find it when the antiderivative is read or
  // printed.
  return new_value_object(parallel_risch_result_type(), std::move(out), in.pool_object).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"integrate_parallel_risch", integrate_parallel_risch_py>(
        "Experimental: the Risch-Norman (parallel) integrator on its own, returning a\n"
        "ParallelRischResult. It does not raise on failure and does not go through\n"
        "``integrate``'s routing; read the ParallelRischResult documentation before\n"
        "acting on a declined result. The interpreter lock is released during the\n"
        "call; the caller's Budget frame applies and a spent budget raises\n"
        "BudgetExceededError."),
};

constexpr ClassBinding kClasses[] = {
    {"ParallelRischResult", parallel_risch_result_type},
};

}  // namespace

AreaBindings parallel_risch_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
