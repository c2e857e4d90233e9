// `EgraphConfig`: an immutable record of the e-graph simplifier's settings.
#include <string_view>

#include "bindings/convert.hpp"
#include "bindings/egraph_config_class.hpp"
#include "bindings/methods.hpp"

namespace quorvane::py {

namespace {

// The settings live inside the Python object, after its header. CPython's allocator knows nothing
// of C++ members, so construct() builds `config` in place and config_dealloc destroys it by hand.
struct EgraphConfigObject {
  PyObject_HEAD
  EgraphConfig config;
};

EgraphConfigObject* as_config(PyObject* o) { return reinterpret_cast<EgraphConfigObject*>(o); }

// Absent arguments keep the record's defaults; None is a value only for the two caps.
PyObject* construct(PyTypeObject* type, const CallArgs& a) {
  // Absent arguments take their values from this default record, not from the text of kSignature,
  // so a changed default has to be changed in both, and in the class doc too.
  EgraphConfig c;
  // Only an absent argument is skipped; an explicit None goes on to to_u64 like any other object.
  auto count = [&](size_t i, std::string_view name, uint64_t& field) {
    if (a[i]) field = to_u64(a[i], name);
  };
  // None leaves the field as the record has it, so it means "no cap" only as long as the record's
  // default is empty. node_limit=0 is different: it stores a cap of 0.
  auto limit = [&](size_t i, std::string_view name, std::optional<uint64_t>& field) {
    if (a[i] && a[i] != Py_None) field = to_u64(a[i], name);
  };
  auto on_off = [&](size_t i, std::string_view name, bool& field) {
    if (a[i]) field = to_bool(a[i], name);
  };
  // The indices are the parameter positions in kSignature, counted from 0, so reordering that text
  // means renumbering these calls.
  count(0, "shrink_iters", c.shrink_iters);
  count(1, "explore_iters", c.explore_iters);
  count(2, "const_fold_iters", c.const_fold_iters);
  limit(3, "node_limit", c.node_limit);
  limit(4, "iter_limit", c.iter_limit);
  on_off(5, "include_trig_rules", c.include_trig_rules);
  on_off(6, "include_log_exp_rules", c.include_log_exp_rules);
  on_off(7, "disjoint_schedule", c.disjoint_schedule);
  // Allocated only after the conversions, which can throw: otherwise a failed call would run
  // config_dealloc on a config that was never constructed.
  Ref obj = Ref::check(PyType_GenericAlloc(type, 0));
  new (&as_config(obj.get())->config) EgraphConfig(c);
  return obj.release();
}

constexpr std::string_view kSignature =
    "EgraphConfig(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, iter_limit=None, "
    "include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)";

PyObject* config_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    // Parsed once, on the first construction, and reused by later calls.
    static const Signature sig = Signature::parse(kSignature);
    CallArgs call(sig, args, kwargs);
    return construct(type, call);
  });
}

void config_dealloc(PyObject* self) {
  // The type is fetched before the memory goes away. An instance of a heap type owns a reference
  // to its type, which is given back last because tp_free is looked up through it.
  PyTypeObject* type = Py_TYPE(self);
  as_config(self)->config.~EgraphConfig();
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

PyObject* count(uint64_t v) { return from_u64(v).release(); }
// Tests for presence, not value: a cap of 0 reads back as 0, and only an empty one as None.
PyObject* cap(const std::optional<uint64_t>& v) { return v ? count(*v) : Py_NewRef(Py_None); }
PyObject* flag(bool v) { return boolean(v).release(); }

// `Get` is a captureless lambda passed as a template argument, so each field gets its own plain
// function with the signature PyGetSetDef expects.
template <auto Get>
PyObject* getter(PyObject* self, void*) {
  return slot([&] { return Get(as_config(self)->config); });
}

PyGetSetDef kGetters[] = {
    {"shrink_iters", getter<[](const EgraphConfig& c) { return count(c.shrink_iters); }>, nullptr, nullptr, nullptr},
    {"explore_iters", getter<[](const EgraphConfig& c) { return count(c.explore_iters); }>, nullptr, nullptr, nullptr},
    {"const_fold_iters", getter<[](const EgraphConfig& c) { return count(c.const_fold_iters); }>, nullptr, nullptr,
     nullptr},
    {"node_limit", getter<[](const EgraphConfig& c) { return cap(c.node_limit); }>, nullptr, nullptr, nullptr},
    {"iter_limit", getter<[](const EgraphConfig& c) { return cap(c.iter_limit); }>, nullptr, nullptr, nullptr},
    {"include_trig_rules", getter<[](const EgraphConfig& c) { return flag(c.include_trig_rules); }>, nullptr, nullptr,
     nullptr},
    {"include_log_exp_rules", getter<[](const EgraphConfig& c) { return flag(c.include_log_exp_rules); }>, nullptr,
     nullptr, nullptr},
    {"disjoint_schedule", getter<[](const EgraphConfig& c) { return flag(c.disjoint_schedule); }>, nullptr, nullptr,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// CPython takes the doc's first line, up to the "--" separator, as the class's text signature and
// shows the rest as its documentation.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "EgraphConfig(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, "
                    "iter_limit=None, include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)\n"
                    "--\n\n"
                    "Python-visible configuration for the e-graph simplifier.\n"
                    "\n"
                    "All arguments are keyword-only and mirror the defaults of the core\n"
                    "`EgraphConfig` record.")},
    {Py_tp_new, reinterpret_cast<void*>(config_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(config_dealloc)},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
// Without Py_TPFLAGS_BASETYPE, Python code cannot subclass this type.
PyType_Spec kSpec = {"quorvane.EgraphConfig", sizeof(EgraphConfigObject), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

PyObject* egraph_config_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

// The reference points into `o` itself, so it is valid only while the caller keeps that object
// alive.
const EgraphConfig& egraph_config_arg(PyObject* o, std::string_view name) {
  PyObject* type = egraph_config_type();
  if (!type) throw_error_set();
  // as_config is an unchecked cast, so this test has to come before it; None is refused here as
  // well.
  if (!PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type)))
    argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'EgraphConfig'");
  return as_config(o)->config;
}

}  // namespace quorvane::py
