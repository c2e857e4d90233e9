// `rosenfeld_groebner`, `dae_index_reduce` and their result classes
// `RosenfeldGroebnerResult` and `DaeIndexReduction`.
#include <fmt/format.h>

#include <memory>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/dae_objects.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/ideal_objects.hpp"
#include "bindings/methods.hpp"
#include "ode_systems/elimination.hpp"

namespace quorvane::py {

namespace {

// ---- RosenfeldGroebnerResult

struct RgObject {
  // The header has to come first: as_rg casts between PyObject* and RgObject*, which works only
  // with the header at offset 0.
  PyObject_HEAD
  RosenfeldGroebnerResult* result;  // owned
  PyObject* pool;                   // strong reference
};

RgObject* as_rg(PyObject* o) { return reinterpret_cast<RgObject*>(o); }
const RosenfeldGroebnerResult& rg_of(PyObject* o) { return *as_rg(o)->result; }

// Declared ahead because new_rg needs the type, while the type's spec needs the method and getter
// tables that follow.
PyObject* rg_type();

// Wraps a result in a Python object. The record goes into a unique_ptr before the allocation,
// which can throw, and is released to the object only once that exists, so a failed allocation
// frees the record instead of leaking it.
Ref new_rg(PyObject* pool_object, RosenfeldGroebnerResult r) {
  PyObject* type = rg_type();
  if (!type) throw_error_set();
  auto owned = std::make_unique<RosenfeldGroebnerResult>(std::move(r));
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  as_rg(obj.get())->result = owned.release();
  // The record's ids mean something only in this pool, so the object keeps the pool alive for as
  // long as it lives; rg_dealloc gives the reference back.
  Py_INCREF(pool_object);
  as_rg(obj.get())->pool = pool_object;
  return obj;
}

// Frees the record, then the pool reference, then the memory. The type is read first, because it
// cannot be read from self after the free, and released last, because each instance of a heap type
// holds a reference to its type. Null fields do no harm, as both delete and Py_XDECREF accept
// them.
void rg_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete as_rg(self)->result;
  Py_XDECREF(as_rg(self)->pool);
  // PyType_GetSlot reads tp_free without touching the fields of PyTypeObject, which the limited
  // API keeps opaque.
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// This and the getters below run inside slot() because the interpreter calls them directly and a
// C++ exception must not pass through it.
PyObject* rg_consistent(PyObject* self, void*) { return slot([&] { return boolean(rg_of(self).consistent).release(); }); }
PyObject* rg_truncated(PyObject* self, void*) { return slot([&] { return boolean(rg_of(self).truncated).release(); }); }
PyObject* rg_rounds(PyObject* self, void*) {
  return slot([&] { return from_u64(rg_of(self).prolongation_rounds).release(); });
}
PyObject* rg_variables(PyObject* self) { return exprs_to_pylist(as_rg(self)->pool, rg_of(self).variables).release(); }
PyObject* rg_final_basis(PyObject* self) {
  const auto& r = rg_of(self);
  if (!r.final_basis) return none().release();
  // The basis is wrapped together with the variables, because their order says which variable each
  // exponent slot belongs to.
  return wrap_basis(*r.final_basis, as_rg(self)->pool, r.variables).release();
}
// The stored result is const, so the working DAE is copied: every call gives a new DAE object that
// can outlive this one.
PyObject* rg_working_dae(PyObject* self) { return new_dae(as_rg(self)->pool, rg_of(self).working_dae).release(); }

PyObject* rg_repr(PyObject* self) {
  return slot([&] {
    const auto& r = rg_of(self);
    return str(fmt::format("RosenfeldGroebnerResult(consistent={}, truncated={})", r.consistent, r.truncated)).release();
  });
}

PyMethodDef kRgMethods[] = {
    noargs_method<"variables($self)\n--\n\nThe jet variables indexing the basis, in exponent-slot order.",
                  rg_variables>(),
    noargs_method<"final_basis($self)\n--\n\nThe saturated Groebner basis, or None when the system is "
                  "inconsistent; final_basis().to_exprs() gives the eliminated relations.",
                  rg_final_basis>(),
    noargs_method<"working_dae($self)\n--\n\nThe prolonged DAE: the input system plus the derivative jets "
                  "introduced while differentiating it.",
                  rg_working_dae>(),
    {nullptr, nullptr, 0, nullptr},
};

// These attributes have no setter and are read-only, in keeping with a result that does not change
// after new_rg has filled it.
PyGetSetDef kRgGetters[] = {
    {"consistent", rg_consistent, nullptr,
     "False exactly when the unit ideal was reached: the equations are contradictory.", nullptr},
    {"truncated", rg_truncated, nullptr,
     "True when prolongation stopped at max_prolong_rounds rather than because the differential chain "
     "saturated; the basis is then a sound but possibly incomplete set of consequences.",
     nullptr},
    {"prolongation_rounds", rg_rounds, nullptr, "Number of prolongation rounds that contributed new relations.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// With tp_new refusing, new_rg is the one way to an instance, so rg_of can dereference the record
// without testing it for null.
PyType_Slot kRgSlots[] = {
    {Py_tp_doc, const_cast<char*>("Result of Rosenfeld-Groebner-style differential elimination returned by "
                                  "rosenfeld_groebner; the relations are in final_basis.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(rg_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(rg_repr)},
    {Py_tp_methods, kRgMethods},
    {Py_tp_getset, kRgGetters},
    {0, nullptr},
};
PyType_Spec kRgSpec = {"quorvane.RosenfeldGroebnerResult", sizeof(RgObject), 0, Py_TPFLAGS_DEFAULT, kRgSlots};

// Gives null with a Python error pending when the type cannot be created, which new_rg tests
// before it allocates.
PyObject* rg_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kRgSpec);
}

// ---- DaeIndexReduction

struct ReductionObject {
  // Laid out like RgObject, with the header first for the cast in as_red.
  PyObject_HEAD
  DaeIndexReduction* reduction;  // owned
  PyObject* pool;                // strong reference
};

ReductionObject* as_red(PyObject* o) { return reinterpret_cast<ReductionObject*>(o); }
const DaeIndexReduction& red_of(PyObject* o) { return *as_red(o)->reduction; }
// The result is a variant, and this pointer is how the methods below tell its cases apart:
// non-null when Pantelides did the reduction, and null taken to mean that it holds a
// RosenfeldGroebnerResult.
const PantelidesResult* pantelides_of(PyObject* o) { return std::get_if<PantelidesResult>(&red_of(o).result); }

// Keeps the order of rg_dealloc: record, pool reference, memory, and the type last.
void red_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete as_red(self)->reduction;
  Py_XDECREF(as_red(self)->pool);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// Both cases hold a DAE under a different name, `dae` or `working_dae`. Either one is copied into
// a new object with its own pool reference, so it stays usable after the reduction object is gone.
PyObject* red_dae(PyObject* self) {
  if (const auto* p = pantelides_of(self)) return new_dae(as_red(self)->pool, p->dae).release();
  return new_dae(as_red(self)->pool, std::get<RosenfeldGroebnerResult>(red_of(self).result).working_dae).release();
}
// Copies the elimination result into a RosenfeldGroebnerResult object, the same class that
// rosenfeld_groebner returns. After a Pantelides reduction there is no such result, and the answer
// is None.
PyObject* red_rg(PyObject* self) {
  if (pantelides_of(self)) return none().release();
  return new_rg(as_red(self)->pool, std::get<RosenfeldGroebnerResult>(red_of(self).result)).release();
}
// This flag and the next test the same pointer for opposite outcomes, so exactly one of them is
// true on a given object.
PyObject* red_used_pantelides(PyObject* self, void*) {
  return slot([&] { return boolean(pantelides_of(self) != nullptr).release(); });
}
PyObject* red_used_rg(PyObject* self, void*) {
  return slot([&] { return boolean(pantelides_of(self) == nullptr).release(); });
}
PyObject* red_repr(PyObject* self) {
  return slot([&] {
    // The number printed as differentiation_steps is the equations_added count of the Pantelides
    // result.
    if (const auto* p = pantelides_of(self))
      return str(fmt::format("DaeIndexReduction(pantelides, differentiation_steps={})", p->equations_added)).release();
    return str("DaeIndexReduction(rosenfeld_groebner)").release();
  });
}

PyMethodDef kRedMethods[] = {
    noargs_method<"dae($self)\n--\n\nPantelides-reduced DAE if Pantelides succeeded; else Rosenfeld working DAE.",
                  red_dae>(),
    noargs_method<"rosenfeld_groebner_result($self)\n--\n\n", red_rg>(),
    {nullptr, nullptr, 0, nullptr},
};

// The null in the doc position leaves __doc__ as None on both attributes.
PyGetSetDef kRedGetters[] = {
    {"used_pantelides", red_used_pantelides, nullptr, nullptr, nullptr},
    {"used_rosenfeld_groebner", red_used_rg, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// As with the other result class, Python cannot construct one: an instance without a reduction
// would make red_of dereference null. dae_index_reduce_py is where instances are made.
PyType_Slot kRedSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(red_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(red_repr)},
    {Py_tp_methods, kRedMethods},
    {Py_tp_getset, kRedGetters},
    {0, nullptr},
};
PyType_Spec kRedSpec = {"quorvane.DaeIndexReduction", sizeof(ReductionObject), 0, Py_TPFLAGS_DEFAULT, kRedSlots};

PyObject* red_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kRedSpec);
}

// ---- module functions

// Grevlex when absent or not a known name: elimination always runs in a graded order unless asked.
ideal::MonomialOrder rg_order_arg(PyObject* o) {
  if (!o) return ideal::MonomialOrder::Grevlex;
  // Only the text is treated leniently: a value that is not a str still raises the argument error
  // from to_string.
  return ideal::parse_monomial_order(to_string(o, "order")).value_or(ideal::MonomialOrder::Grevlex);
}

// Runs the elimination and sorts its failures into three kinds: an engine failure goes to the
// Groebner basis errors, a verification failure is raised with its code, and anything else becomes
// a ValueError with the plain message.
PyObject* rosenfeld_groebner_py(const CallArgs& a) {
  DaeArg d = dae_arg(a[0], "dae");
  const ideal::MonomialOrder order = rg_order_arg(a.optional(1));
  // A negative count does not get past to_u64, which raises OverflowError for it.
  const uint64_t rounds = a.optional(2) ? to_u64(a, 2) : kDefaultProlongRounds;
  // The limit itself is allowed: with the documented maximum of 64, a request for 64 runs and one
  // for 65 is refused before any basis is computed.
  if (rounds > kMaxProlongRounds)
    raise(PyExc_ValueError, fmt::format("argument 'max_prolong_rounds': {} exceeds the largest budget {}", rounds,
                                        kMaxProlongRounds));
  auto r = rosenfeld_groebner(d.dae, kernel_pool(d.pool_object), order, rounds);
  if (!r) {
    if (auto* e = std::get_if<DaeBuildError::Engine>(&r.error().kind)) raise_gb_failure(e->failure);
    if (std::holds_alternative<DaeBuildError::Verification>(r.error().kind)) raise_coded(r.error().coded());
    raise(PyExc_ValueError, r.error().message());
  }
  // The result is moved into the Python object, so r must not be read afterwards.
  return new_rg(d.pool_object, std::move(*r)).release();
}

// Takes no round budget, unlike rosenfeld_groebner, and raises every failure of the reduction with
// its code. Which of the two methods succeeded stays in the result's variant and is read through
// the flags of DaeIndexReduction.
PyObject* dae_index_reduce_py(const CallArgs& a) {
  DaeArg d = dae_arg(a[0], "dae");
  const ideal::MonomialOrder order = rg_order_arg(a.optional(1));
  auto r = dae_index_reduce(d.dae, kernel_pool(d.pool_object), order);
  if (!r) raise_coded(r.error().coded());
  PyObject* type = red_type();
  if (!type) throw_error_set();
  // The same order as in new_rg: the record has an owner before the allocation can throw, and
  // passes to the object only afterwards.
  auto owned = std::make_unique<DaeIndexReduction>(std::move(*r));
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  as_red(obj.get())->reduction = owned.release();
  // The reference that red_dealloc releases; d.pool_object itself is only borrowed from the
  // argument.
  Py_INCREF(d.pool_object);
  as_red(obj.get())->pool = d.pool_object;
  return obj.release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"rosenfeld_groebner", rosenfeld_groebner_py>(
        "Rosenfeld-Groebner-style differential elimination: prolong the system and compute a Groebner\n"
        "basis after each round until differentiating adds nothing new or the round budget runs out.\n"
        "order is \"grevlex\" (default), \"grlex\" or \"lex\" (lex for elimination-ordered generators);\n"
        "max_prolong_rounds is the prolongation budget (default 8, at most 64), and hitting it is normal\n"
        "and sets truncated. Read the relations with result.final_basis().to_exprs()."),
    bind<"dae_index_reduce", dae_index_reduce_py>(),
};

constexpr ClassBinding kClasses[] = {
    {"DaeIndexReduction", red_type},
    {"RosenfeldGroebnerResult", rg_type},
};

}  // namespace

AreaBindings dae_reduction_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
