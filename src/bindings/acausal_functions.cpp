// `resistor`, `capacitor`, `voltage_source` and the classes `Port`,
// `Component` and `AcausalSystem`.
#include <fmt/format.h>

#include <memory>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/dae_objects.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/methods.hpp"
#include "ode_systems/acausal.hpp"

namespace quorvane::py {

namespace {

// One owned record and a strong reference to its pool object.
template <class T>
struct Held {
  // Must stay the first member: Python passes the object around by the address of this header, and
  // held() casts that address back.
  PyObject_HEAD
  T* value;
  // The record holds ExprIds, which mean something only together with their pool, so the pool has
  // to live as long as the object.
  PyObject* pool;
};

// An unchecked cast. It is valid for the self of one of this type's own slots, or for an argument
// that has already passed arg_of.
template <class T>
Held<T>* held(PyObject* o) { return reinterpret_cast<Held<T>*>(o); }

// Moves a record to the heap and hands it to a new Python object, which frees it in held_dealloc.
// A null type stands for a failed type creation whose Python error is already set.
template <class T>
Ref wrap(PyObject* type, PyObject* pool_object, T value) {
  if (!type) throw_error_set();
  // The unique_ptr owns the record until the object exists, so a failed allocation does not leak
  // it.
  auto owned = std::make_unique<T>(std::move(value));
  // The allocation is zero-filled, leaving value and pool null until they are assigned, and takes
  // a reference to the heap type that held_dealloc gives back.
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  held<T>(obj.get())->value = owned.release();
  // pool_object is borrowed from the caller; this is the object's own reference.
  Py_INCREF(pool_object);
  held<T>(obj.get())->pool = pool_object;
  return obj;
}

// Undoes wrap. The type is read first because the object's memory is gone after tp_free, and its
// reference is dropped last because an instance of a heap type owns one.
template <class T>
void held_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete held<T>(self)->value;
  Py_XDECREF(held<T>(self)->pool);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// Checks an argument's type and returns the record inside it. The reference is borrowed and lasts
// only as long as the Python object does. Call this before reading the argument's pool through
// held().
template <class T>
T& arg_of(PyObject* type, PyObject* o, std::string_view name, std::string_view class_name) {
  if (!type) throw_error_set();
  if (!PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type)))
    argument_error(name, "'" + type_name(o) + "' object cannot be converted to '" + std::string(class_name) + "'");
  return *held<T>(o)->value;
}

// ---- Port

PyObject* port_type();

PyObject* port_name(PyObject* self, void*) { return slot([&] { return str(held<AcausalPort>(self)->value->name).release(); }); }
// The record stores a bare ExprId; joining it with the held pool makes it a Python expression.
PyObject* port_potential(PyObject* self, void*) {
  return slot([&] { return new_expr(held<AcausalPort>(self)->pool, held<AcausalPort>(self)->value->potential).release(); });
}
PyObject* port_flow(PyObject* self, void*) {
  return slot([&] { return new_expr(held<AcausalPort>(self)->pool, held<AcausalPort>(self)->value->flow).release(); });
}
PyObject* port_repr(PyObject* self) {
  return slot([&] { return str(fmt::format("Port(name=\"{}\")", held<AcausalPort>(self)->value->name)).release(); });
}

PyGetSetDef kPortGetters[] = {
    {"name", port_name, nullptr, "Full port name, e.g. \"R1.p\".", nullptr},
    {"potential", port_potential, nullptr, "The potential symbol \"{port}.v\".", nullptr},
    {"flow", port_flow, nullptr, "The flow symbol \"{port}.i\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Without its own tp_new the type would inherit object's, and an instance made that way would have
// a null value for the getters to dereference.
PyType_Slot kPortSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(held_dealloc<AcausalPort>)},
    {Py_tp_repr, reinterpret_cast<void*>(port_repr)},
    {Py_tp_getset, kPortGetters},
    {0, nullptr},
};
// The basic size must be that of the matching Held, since PyType_GenericAlloc allocates by it.
PyType_Spec kPortSpec = {"quorvane.Port", sizeof(Held<AcausalPort>), 0, Py_TPFLAGS_DEFAULT, kPortSlots};
PyObject* port_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kPortSpec);
}

// ---- Component

PyObject* component_type();
const AcausalComponent& comp(PyObject* self) { return *held<AcausalComponent>(self)->value; }

PyObject* comp_name(PyObject* self, void*) { return slot([&] { return str(comp(self).name).release(); }); }
PyObject* comp_n_ports(PyObject* self, void*) { return slot([&] { return from_u64(comp(self).ports.size()).release(); }); }
PyObject* comp_n_equations(PyObject* self, void*) {
  return slot([&] { return from_u64(comp(self).equations.size()).release(); });
}

// Builds a new list on each call. Every Port owns a copy of its record, so it stays usable after
// the component is gone.
PyObject* comp_ports(PyObject* self) {
  Ref list = Ref::check(PyList_New(0));
  for (const AcausalPort& p : comp(self).ports)
    if (PyList_Append(list.get(), wrap(port_type(), held<AcausalComponent>(self)->pool, p).get()) != 0)
      throw_error_set();
  return list.release();
}

PyObject* comp_port(PyObject* self, const CallArgs& a) {
  const std::string name = to_string(a[0], "name");
  // Points into the component's record; wrap takes its parameter by value, so the returned Port
  // has its own copy.
  const AcausalPort* p = comp(self).port(name);
  return p ? wrap(port_type(), held<AcausalComponent>(self)->pool, *p).release() : none().release();
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  // Unsigned, so bytes of multi-byte UTF-8 characters compare as 0x80 and above and pass through
  // unchanged; as negative chars they would count as control bytes.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += fmt::format("\\{}", char(c));
    else if (c < 0x20 || c == 0x7f) out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : fmt::format("\\u{{{:x}}}", c);
    else out += char(c);
  }
  return out + "\"";
}

PyObject* comp_repr(PyObject* self) {
  return slot([&] {
    const AcausalComponent& c = comp(self);
    return str(fmt::format("Component(name={}, n_ports={}, n_equations={})", quoted(c.name), c.ports.size(),
                           c.equations.size()))
        .release();
  });
}

PyMethodDef kCompMethods[] = {
    noargs_method<"ports($self)\n--\n\nThe ports in declaration order.", comp_ports>(),
    method<"port($self, name)\n--\n\nThe port with this full name (e.g. \"R1.p\"), or None if absent.", comp_port>(),
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kCompGetters[] = {
    {"name", comp_name, nullptr, nullptr, nullptr},
    {"n_ports", comp_n_ports, nullptr, "Number of external connection ports.", nullptr},
    {"n_equations", comp_n_equations, nullptr,
     "Number of equations contributed by the component (its law, then p.i + n.i = 0).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kCompSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(held_dealloc<AcausalComponent>)},
    {Py_tp_repr, reinterpret_cast<void*>(comp_repr)},
    {Py_tp_methods, kCompMethods},
    {Py_tp_getset, kCompGetters},
    {0, nullptr},
};
PyType_Spec kCompSpec = {"quorvane.Component", sizeof(Held<AcausalComponent>), 0, Py_TPFLAGS_DEFAULT, kCompSlots};
PyObject* component_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kCompSpec);
}

// ---- AcausalSystem

PyObject* system_type();

// Starts an empty network bound to one pool for its whole life. The pool's type is checked here
// because later methods use the stored object without checking it again.
PyObject* system_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // Static, so the signature is parsed on the first call only.
    static const Signature sig = Signature::parse("AcausalSystem(pool)");
    CallArgs a(sig, args, kwargs);
    PyObject* ptype = pool_type();
    if (!ptype) throw_error_set();
    if (!PyObject_TypeCheck(a[0], reinterpret_cast<PyTypeObject*>(ptype)))
      argument_error("pool", "'" + type_name(a[0]) + "' object cannot be converted to 'ExprPool'");
    return wrap(reinterpret_cast<PyObject*>(type), a[0], AcausalSystem{}).release();
  });
}

// A mutable reference: add_component and connect work on the record in place.
AcausalSystem& sys(PyObject* self) { return *held<AcausalSystem>(self)->value; }

// Turns a refusal from the network into a Python ValueError carrying its text.
void or_raise(std::expected<void, AcausalError> r) {
  if (!r) raise(PyExc_ValueError, r.error().text);
}

// The order matters: arg_of proves the argument is a Component before its pool is read, and the
// pools are compared before the system is touched, because an ExprId from another pool would name
// a different expression here.
PyObject* system_add(PyObject* self, const CallArgs& a) {
  const AcausalComponent& c = arg_of<AcausalComponent>(component_type(), a[0], "component", "Component");
  require_same_pool(held<AcausalSystem>(self)->pool, held<AcausalComponent>(a[0])->pool);
  or_raise(sys(self).add_component(c));
  return none().release();
}

// Both arguments are converted before connect runs, so a wrong type in either leaves the network
// unchanged.
PyObject* system_connect(PyObject* self, const CallArgs& a) {
  const AcausalPort& pa = arg_of<AcausalPort>(port_type(), a[0], "port_a", "Port");
  const AcausalPort& pb = arg_of<AcausalPort>(port_type(), a[1], "port_b", "Port");
  or_raise(sys(self).connect(pa, pb));
  return none().release();
}

// time_var is resolved against the system's own pool, flatten builds in that pool, and the DAE is
// wrapped with it, so all the ids in the result belong together.
PyObject* system_flatten(PyObject* self, const CallArgs& a) {
  PyObject* pool_object = held<AcausalSystem>(self)->pool;
  const ExprId t = expr_arg_in(pool_object, a[0], "time_var");
  return new_dae(pool_object, sys(self).flatten(t, kernel_pool(pool_object))).release();
}

PyMethodDef kSystemMethods[] = {
    method<"add_component($self, component)\n--\n\nAdd a component (the \"component\" entry of a constructor's "
           "dict); a second component of the same name is refused.",
           system_add>(),
    method<"connect($self, port_a, port_b)\n--\n\nConnect two ports of added components: equates their potentials "
           "and balances their flows (`a.potential == b.potential`, `a.flow + b.flow == 0`, and so on for every "
           "port joined to the same node).",
           system_connect>(),
    method<"flatten($self, time_var)\n--\n\nConvert the network into a DAE with as many equations as variables: "
           "the component equations, per node the equal potentials and the flow balance, and one ground port "
           "gnd{k} (potential 0) per connected circuit, on the negative pin of its first component.",
           system_flatten>(),
    {nullptr, nullptr, 0, nullptr},
};
PyType_Slot kSystemSlots[] = {
    {Py_tp_doc, const_cast<char*>("AcausalSystem(pool)\n--\n\nA network of acausal components over `pool`.")},
    {Py_tp_new, reinterpret_cast<void*>(system_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(held_dealloc<AcausalSystem>)},
    {Py_tp_methods, kSystemMethods},
    {0, nullptr},
};
PyType_Spec kSystemSpec = {"quorvane.AcausalSystem", sizeof(Held<AcausalSystem>), 0, Py_TPFLAGS_DEFAULT, kSystemSlots};
PyObject* system_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSystemSpec);
}

// ---- constructors

template <AcausalComponent (*Make)(const std::string&, ExprId, ExprPool&)>
PyObject* make_component(const CallArgs& a) {
  // Make is a template argument, so each constructor is its own instantiation of this body and
  // needs no runtime dispatch.
  const std::string name = to_string(a, 0);
  // The second parameter's name is taken from the signature because it differs between the
  // constructors sharing this code.
  PyObject* value = expr_arg(a[1], a.param(1).name);
  // The component lives in the pool of its value expression, so no pool argument is needed. The
  // pointer is borrowed; wrap takes its own reference.
  PyObject* pool_object = as_expr(value)->pool;
  AcausalComponent c = Make(name, expr_id_of(value), kernel_pool(pool_object));
  Ref d = Ref::check(PyDict_New());
  auto put = [&](const char* key, Ref v) {
    // PyDict_SetItemString does not steal the reference, so v still releases its own.
    if (PyDict_SetItemString(d.get(), key, v.get()) != 0) throw_error_set();
  };
  put("name", str(c.name));
  put("n_equations", from_u64(c.equations.size()));
  put("n_ports", from_u64(c.ports.size()));
  // Must come last: the move empties c, whose name and counts the entries above read.
  put("component", wrap(component_type(), pool_object, std::move(c)));
  return d.release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"resistor", make_component<resistor>>(
        "An ideal resistor (v_p - v_n = R * i_p, i_p + i_n = 0): a dict {\"name\", \"n_equations\", \"n_ports\",\n"
        "\"component\"} whose \"component\" entry is usable with AcausalSystem.add_component and .port(name)."),
    bind<"capacitor", make_component<capacitor>>(
        "An ideal capacitor (C * dv/dt = i, i_p + i_n = 0): a dict {\"name\", \"n_equations\", \"n_ports\",\n"
        "\"component\"} whose \"component\" entry is usable with AcausalSystem.add_component and .port(name)."),
    bind<"voltage_source", make_component<voltage_source>>(
        "An ideal source (v_p - v_n = V, i_p + i_n = 0): a dict {\"name\", \"n_equations\", \"n_ports\",\n"
        "\"component\"} whose \"component\" entry is usable with AcausalSystem.add_component and .port(name)."),
};

// Lists functions rather than type objects, so a type is created when its function is called, not
// during static initialisation.
constexpr ClassBinding kClasses[] = {
    {"Port", port_type},
    {"Component", component_type},
    {"AcausalSystem", system_type},
};

}  // namespace

// The only name here with external linkage; the rest is reached through these two tables.
AreaBindings acausal_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
