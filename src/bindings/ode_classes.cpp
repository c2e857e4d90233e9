// The classes `ODE`, `Event` and `HybridODE` and the function
// `lower_to_first_order`.
#include <fmt/format.h>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/methods.hpp"
#include "bindings/ode_objects.hpp"
#include "bindings/poly_objects.hpp"

namespace quorvane::py {

namespace {

// Read-only access to the record inside self. The methods below never change an ODE; those that
// alter something build a new object in the same pool.
const Ode& record_of(PyObject* self) { return value_of<Ode>(self); }
PyObject* ode_pool(PyObject* self) { return pool_of<Ode>(self); }

// Turns a build error into its coded Python exception, otherwise moves the record out. The
// dereference relies on raise_coded not returning.
template <class T>
T value_or_raise(std::expected<T, OdeBuildError> r) {
  if (!r) raise_coded(r.error().coded());
  return std::move(*r);
}

// Types are checked for all arguments first, so type errors come in parameter
// order; then every item must belong to the pool of `time_var`.
Ref build_ode(PyObject* state_vars, PyObject* rhs, PyObject* time_var) {
  check_expr_list(state_vars, "state_vars");
  check_expr_list(rhs, "rhs");
  PyObject* t = expr_arg(time_var, "time_var");
  // The time variable decides the pool, although it is the last parameter; state variables and
  // right-hand sides are then resolved against it.
  PyObject* pool_object = as_expr(t)->pool;
  auto states = expr_list_arg_in(pool_object, state_vars, "state_vars");
  auto rhs_ids = expr_list_arg_in(pool_object, rhs, "rhs");
  // Checks that concern the system as a whole are left to ode_new, whose error becomes a Python
  // exception before any object is created.
  Ode ode = value_or_raise(ode_new(std::move(states), std::move(rhs_ids), expr_id_of(t), kernel_pool(pool_object)));
  return new_ode_object(pool_object, std::move(ode));
}

// Entry for ODE(...). It shares build_ode with the static new, so both spellings apply the same
// checks. The type argument can be ignored because the class does not allow subclasses.
PyObject* ode_new_py(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    static const Signature sig = Signature::parse("ODE(state_vars, rhs, time_var)");
    CallArgs a(sig, args, kwargs);
    return build_ode(a[0], a[1], a[2]).release();
  });
}

PyObject* ode_new_static(PyObject*, const CallArgs& a) { return build_ode(a[0], a[1], a[2]).release(); }

// Both expressions must belong to the system's own pool. The receiver is left as it was, so the
// caller has to keep the returned system.
PyObject* ode_with_ic_py(PyObject* self, const CallArgs& a) {
  const ExprId var = expr_arg_in(ode_pool(self), a[0], "var");
  const ExprId value = expr_arg_in(ode_pool(self), a[1], "value");
  return new_ode_object(ode_pool(self), ode_with_ic(record_of(self), var, value)).release();
}

// The pool is passed as mutable since simplifying can add nodes to it; the record in self keeps
// its old right-hand sides.
PyObject* ode_simplify_rhs_py(PyObject* self) {
  return new_ode_object(ode_pool(self), ode_simplify_rhs(record_of(self), kernel_pool(ode_pool(self)))).release();
}

PyObject* ode_is_autonomous_py(PyObject* self) {
  return boolean(ode_is_autonomous(record_of(self), kernel_pool(ode_pool(self)))).release();
}

PyObject* ode_state_vars_py(PyObject* self) { return exprs_to_pylist(ode_pool(self), record_of(self).state_vars).release(); }
PyObject* ode_derivatives_py(PyObject* self) {
  return exprs_to_pylist(ode_pool(self), record_of(self).derivatives).release();
}
PyObject* ode_rhs_py(PyObject* self) { return exprs_to_pylist(ode_pool(self), record_of(self).rhs).release(); }

// This counts state variables, not the order of some original equation. The two agree after
// lowering: a third-order scalar equation has the states y, y' and y'', so order is 3.
PyObject* ode_get_order(PyObject* self, void*) {
  return slot([&] { return from_u64(record_of(self).order()).release(); });
}

// Needs the pool because the record holds only ids, which have no printable form of their own.
PyObject* ode_repr(PyObject* self) {
  return slot([&] { return str("ODE(\n" + ode_ic_lines(record_of(self), kernel_pool(ode_pool(self))) + "\n)").release(); });
}

// The entry for new is static, so its signature text has no $self and its function ignores the
// first parameter. The other entries act on an instance.
PyMethodDef kOdeMethods[] = {
    method<"new(state_vars, rhs, time_var)\n--\n\n"
           "Build the explicit first-order system \"d(state_vars)/dt = rhs\", right-hand sides\n"
           "\"one per state variable and in the same order\". ODE(state_vars, rhs, time_var) is a\n"
           "synonym. Implicit systems are DAE objects; a scalar higher-order equation is\n"
           "lowered by lower_to_first_order.",
           ode_new_static>(METH_STATIC),
    method<"with_ic($self, var, value)\n--\n\nA new ODE with the initial condition var(0) = value appended.",
           ode_with_ic_py>(),
    noargs_method<"state_vars($self)\n--\n\nThe state variables, in order.", ode_state_vars_py>(),
    noargs_method<"derivatives($self)\n--\n\nThe derivative symbols d{name}/dt, one per state variable.",
                  ode_derivatives_py>(),
    noargs_method<"rhs($self)\n--\n\nThe right-hand sides, one per state variable.", ode_rhs_py>(),
    noargs_method<"simplify_rhs($self)\n--\n\nA new ODE with every right-hand side simplified.", ode_simplify_rhs_py>(),
    noargs_method<"is_autonomous($self)\n--\n\nWhether no right-hand side mentions the time variable.",
                  ode_is_autonomous_py>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kOdeGetters[] = {
    {"order", ode_get_order, nullptr, "Number of state variables (the order of the system).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kOdeSlots[] = {
    {Py_tp_doc, const_cast<char*>("ODE(state_vars, rhs, time_var)\n--\n\n"
                                  "Symbolic system of first-order ordinary differential equations.\n"
                                  "d(state_vars)/dt = rhs, driven by time_var, one right-hand side per state variable.")},
    {Py_tp_new, reinterpret_cast<void*>(ode_new_py)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<Ode>)},
    {Py_tp_repr, reinterpret_cast<void*>(ode_repr)},
    {Py_tp_methods, kOdeMethods},
    {Py_tp_getset, kOdeGetters},
    {0, nullptr},
};
// Without the base-type flag Python cannot derive from ODE, which the constructor relies on when
// it ignores the requested type. The size must match the type that value_dealloc is instantiated
// for.
PyType_Spec kOdeSpec = {"quorvane.ODE", sizeof(ValueObject<Ode>), 0, Py_TPFLAGS_DEFAULT, kOdeSlots};

// ---- Event

// The pool of the event's expressions is kept so that a system of another
// pool refuses the event instead of reading its ids as unrelated nodes.
Event& event_of(PyObject* self) { return value_of<Event>(self); }

// Declared ahead because event_new_static creates instances, while the type's method table in turn
// refers to event_new_static.
PyObject* event_type();

// Reads a sequence of (variable, new value) tuples into id pairs, keeping their order and any
// repeated variables. Both members are resolved against the pool of the guard condition. An empty
// sequence gives no resets.
std::vector<std::pair<ExprId, ExprId>> reset_pairs(PyObject* o, PyObject* pool_object) {
  constexpr std::string_view name = "reset_map";
  std::vector<std::pair<ExprId, ExprId>> pairs;
  for (Py_ssize_t i = 0, n = sequence_arg_length(o, name); i < n; ++i) {
    // item owns the tuple for this pass, which keeps its borrowed members alive. Only ids leave
    // the loop, so no tuple has to be kept longer.
    Ref item = Ref::check(PySequence_GetItem(o, i));
    // Only real tuples count as pairs; a two-item list is refused.
    if (!PyTuple_Check(item.get()))
      argument_error(name, "'" + type_name(item.get()) + "' object cannot be converted to 'PyTuple'");
    if (PyTuple_Size(item.get()) != 2)
      raise(PyExc_ValueError, fmt::format("expected tuple of length 2, but got tuple of length {}", PyTuple_Size(item.get())));
    const ExprId var = expr_arg_in(pool_object, PyTuple_GetItem(item.get(), 0), name);
    const ExprId value = expr_arg_in(pool_object, PyTuple_GetItem(item.get(), 1), name);
    pairs.emplace_back(var, value);
  }
  return pairs;
}

// The condition fixes the pool, so it is read before the reset map, whose expressions are checked
// against it. The direction starts at 0, meaning that neither rising nor falling has been chosen.
PyObject* event_new_static(PyObject*, const CallArgs& a) {
  std::string name = to_string(a[0], "name");
  PyObject* condition = expr_arg(a[1], "condition");
  PyObject* pool_object = as_expr(condition)->pool;
  auto pairs = reset_pairs(a[2], pool_object);
  return new_value_object(event_type(), Event{std::move(name), std::move(pairs), expr_id_of(condition), 0}, pool_object)
      .release();
}

// Changes the event in place and returns None, so calls cannot be chained: create the event, call
// rising(), then pass it on.
PyObject* event_rising(PyObject* self) {
  event_of(self).direction = 1;
  return none().release();
}
// Overwrites whatever was set before; after rising() and then falling() the direction is -1.
PyObject* event_falling(PyObject* self) {
  event_of(self).direction = -1;
  return none().release();
}

// Shows only the name and direction; the guard and resets are left out. An event named hit prints
// Event(name='hit', direction=1) after rising(). The cast makes the direction print as a number.
PyObject* event_repr(PyObject* self) {
  return slot([&] {
    const Event& e = event_of(self);
    return str(fmt::format("Event(name='{}', direction={})", e.name, int(e.direction))).release();
  });
}

PyMethodDef kEventMethods[] = {
    method<"new(name, condition, reset_map)\n--\n\n", event_new_static>(METH_STATIC),
    noargs_method<"rising($self)\n--\n\n", event_rising>(),
    noargs_method<"falling($self)\n--\n\n", event_falling>(),
    {nullptr, nullptr, 0, nullptr},
};

// Event(...) is refused, which leaves Event.new as the way to create one from Python.
PyType_Slot kEventSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<Event>)},
    {Py_tp_repr, reinterpret_cast<void*>(event_repr)},
    {Py_tp_methods, kEventMethods},
    {0, nullptr},
};
PyType_Spec kEventSpec = {"quorvane.Event", sizeof(ValueObject<Event>), 0, Py_TPFLAGS_DEFAULT, kEventSlots};

// Keeps one type object for the process. hybrid_add_event compares against it, so events made by
// event_new_static pass that check.
PyObject* event_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kEventSpec);
}

// ---- HybridODE

const HybridOde& hybrid_of(PyObject* self) { return value_of<HybridOde>(self); }
PyObject* hybrid_pool(PyObject* self) { return pool_of<HybridOde>(self); }

// Declared ahead for new_hybrid, since the spec behind the type is only defined after the methods.
PyObject* hybrid_type();

// Single place where hybrid systems become Python objects, used by both new and add_event, so each
// result gets its pool in the same way.
Ref new_hybrid(PyObject* pool_object, HybridOde h) { return new_value_object(hybrid_type(), std::move(h), pool_object); }

// Starts with no events and takes over the pool of the ODE, against which later events are
// checked.
PyObject* hybrid_new_static(PyObject*, const CallArgs& a) {
  OdeArg o = ode_arg(a[0], "ode");
  return new_hybrid(o.pool_object, HybridOde{o.ode, {}}).release();
}

// Returns an extended system and leaves self unchanged, so the result must be assigned: h =
// h.add_event(e). Dropping it loses the event.
PyObject* hybrid_add_event(PyObject* self, const CallArgs& a) {
  PyObject* type = event_type();
  // Creating the type can fail, leaving a null pointer and a pending exception; that has to be
  // caught before the pointer is used in the type check.
  if (!type) throw_error_set();
  // Must come before event_of, which reads the object as a stored Event and gives no usable answer
  // for anything else.
  if (!PyObject_TypeCheck(a[0], reinterpret_cast<PyTypeObject*>(type)))
    argument_error("event", "'" + type_name(a[0]) + "' object cannot be converted to 'Event'");
  const Event& e = event_of(a[0]);
  require_same_pool(hybrid_pool(self), pool_of<Event>(a[0]));
  return new_hybrid(hybrid_pool(self), hybrid_of(self).add_event(e)).release();
}

PyObject* hybrid_guards(PyObject* self) {
  return exprs_to_pylist(hybrid_pool(self), hybrid_of(self).guards()).release();
}

// Counts the events of this object only; a system derived from it by add_event has its own count.
PyObject* hybrid_get_n_events(PyObject* self, void*) {
  return slot([&] { return from_u64(hybrid_of(self).events.size()).release(); });
}

PyObject* hybrid_repr(PyObject* self) {
  return slot([&] { return str(hybrid_of(self).describe(kernel_pool(hybrid_pool(self)))).release(); });
}

PyMethodDef kHybridMethods[] = {
    method<"new(ode)\n--\n\n", hybrid_new_static>(METH_STATIC),
    method<"add_event($self, event)\n--\n\n", hybrid_add_event>(),
    noargs_method<"guards($self)\n--\n\n", hybrid_guards>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kHybridGetters[] = {
    {"n_events", hybrid_get_n_events, nullptr, "Number of registered discrete events.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kHybridSlots[] = {
    {Py_tp_doc, const_cast<char*>("Ordinary differential equation system with discrete events.\n\n"
                                  "Wraps a continuous ODE and a list of Event objects; each event has a guard\n"
                                  "condition and a reset map applied when the guard crosses zero. Built by\n"
                                  "HybridODE.new(ode) and hybrid.add_event(event), which returns the new system.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<HybridOde>)},
    {Py_tp_repr, reinterpret_cast<void*>(hybrid_repr)},
    {Py_tp_methods, kHybridMethods},
    {Py_tp_getset, kHybridGetters},
    {0, nullptr},
};
// Allows no subclasses, and its slots refuse direct construction, so instances arise only through
// new_hybrid.
PyType_Spec kHybridSpec = {"quorvane.HybridODE", sizeof(ValueObject<HybridOde>), 0, Py_TPFLAGS_DEFAULT, kHybridSlots};

PyObject* hybrid_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kHybridSpec);
}

// ---- module function

PyObject* lower_to_first_order_py(const CallArgs& a) {
  // Here the dependent variable decides the pool, not the time variable as in build_ode. The
  // remaining arguments are then read in parameter order.
  PyObject* var = expr_arg(a[0], "var");
  PyObject* pool_object = as_expr(var)->pool;
  const ExprId rhs = expr_arg_in(pool_object, a[1], "rhs");
  const uint64_t order = to_u64(a, 2);
  const ExprId t = expr_arg_in(pool_object, a[3], "time_var");
  // The lowered state has one entry per derivative order, so the bound is checked before the
  // kernel starts to build it.
  if (order > kMaxLoweringOrder)
    raise(PyExc_ValueError, fmt::format("argument 'order': {} exceeds the largest supported order {}", order,
                                        kMaxLoweringOrder));
  // For y'' = -y, passed as var y, rhs -y and order 2, the result has the states y and y' with the
  // right-hand sides y' and -y.
  Ode ode = value_or_raise(lower_to_first_order(expr_id_of(var), rhs, order, t, kernel_pool(pool_object)));
  return new_ode_object(pool_object, std::move(ode)).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"lower_to_first_order", lower_to_first_order_py>(
        "Lower the scalar equation d^order(var)/dt^order = rhs (its pieces, not an ODE) to a\n"
        "first-order system whose state is [var, var', ..., var^(order-1)]."),
};

constexpr ClassBinding kClasses[] = {
    {"ODE", ode_type},
    {"Event", event_type},
    {"HybridODE", hybrid_type},
};

}  // namespace

// Defined outside the unnamed namespace so that other binding sources can link to it; the cached
// pointer makes them all see the same class.
PyObject* ode_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kOdeSpec);
}

// Common exit for every function here that yields an ODE. The ids in the record must belong to
// pool_object, which the callers have already ensured.
Ref new_ode_object(PyObject* pool_object, Ode ode) { return new_value_object(ode_type(), std::move(ode), pool_object); }

// Unwraps an ODE argument, naming the parameter in the error if the object has another type. It
// takes no reference itself, so the caller has to keep o alive while using the result.
OdeArg ode_arg(PyObject* o, std::string_view name) {
  PyObject* type = ode_type();
  // A failed type creation leaves null with an exception set, which is passed on before the
  // pointer is used.
  if (!type) throw_error_set();
  if (!PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type)))
    argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'ODE'");
  return {record_of(o), ode_pool(o)};
}

AreaBindings ode_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
