// `ode_integrate_rk4`, `ode_integrate_rk45` and their result class `OdeTrajectory`.
#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "bindings/areas.hpp"
#include "bindings/buffer_view.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/methods.hpp"
#include "bindings/ode_objects.hpp"
#include "ode_systems/integrate.hpp"

namespace quorvane::py {

namespace {

// Runs the two Runge-Kutta integrators on a Python ODE object and wraps the sampled solution in a
// read-only Python type. Both entry points convert their arguments, fill the options with defaults
// and integrate; trajectory_or_raise then raises the coded error or passes the trajectory to
// new_trajectory. From there the Python object is the sole owner of the heap record: the getters
// copy out of it and trajectory_dealloc deletes it. States sit in one flat row-major array, so
// sample i starts at offset i * dim.
struct TrajectoryObject {
  PyObject_HEAD
  OdeTrajectory* traj;  // owned
};

const OdeTrajectory& traj_of(PyObject* self) { return *reinterpret_cast<TrajectoryObject*>(self)->traj; }

// Declared early because new_trajectory needs the type, while the type's slot table needs
// functions defined further down.
PyObject* trajectory_type();

// The record goes to the heap before the Python object is allocated, so a failed allocation still
// frees it through the unique_ptr. Nothing between the allocation and the pointer store can throw,
// so no object is left without its trajectory.
Ref new_trajectory(OdeTrajectory traj) {
  PyObject* type = trajectory_type();
  if (!type) throw_error_set();
  auto owned = std::make_unique<OdeTrajectory>(std::move(traj));
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  reinterpret_cast<TrajectoryObject*>(obj.get())->traj = owned.release();
  return obj;
}

// An instance of a heap type holds a reference to its type. The type is therefore read first and
// released last, after its tp_free slot has been used to free the instance.
void trajectory_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<TrajectoryObject*>(self)->traj;
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// PyList_New(n) leaves the slots null and PyList_SetItem steals the reference it is given, hence
// the release(). If a float cannot be created, dropping the half-filled list is fine, because list
// deallocation accepts null slots.
Ref float_list(const double* values, size_t n) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(n)));
  for (size_t i = 0; i < n; ++i)
    PyList_SetItem(list.get(), Py_ssize_t(i), Ref::check(PyFloat_FromDouble(values[i])).release());
  return list;
}

PyObject* get_t(PyObject* self, void*) {
  return slot([&] { return float_list(traj_of(self).t.data(), traj_of(self).t.size()).release(); });
}

// Builds one inner list per sample, and does so anew on each read, so indexing traj.y inside a
// Python loop copies the whole trajectory each time. With dim 2 and 3 samples the rows start at
// offsets 0, 2 and 4 of the flat array.
PyObject* get_y(PyObject* self, void*) {
  return slot([&] {
    const OdeTrajectory& tr = traj_of(self);
    Ref list = Ref::check(PyList_New(Py_ssize_t(tr.len())));
    for (size_t i = 0; i < tr.len(); ++i)
      PyList_SetItem(list.get(), Py_ssize_t(i), float_list(tr.y.data() + i * tr.dim, tr.dim).release());
    return list.release();
  });
}

PyObject* get_t_final(PyObject* self, void*) {
  return slot([&] {
    const OdeTrajectory& tr = traj_of(self);
    // The empty test has to come first, since back() on an empty vector is undefined.
    return tr.t.empty() ? none().release() : Ref::check(PyFloat_FromDouble(tr.t.back())).release();
  });
}

PyObject* get_dim(PyObject* self, void*) { return slot([&] { return from_u64(traj_of(self).dim).release(); }); }

PyObject* y_final(PyObject* self) {
  const OdeTrajectory& tr = traj_of(self);
  if (tr.t.empty()) return none().release();
  // The last row starts at (len - 1) * dim: with 3 samples of dim 2 that is offset 4. The early
  // return above keeps len - 1 from being formed for an empty trajectory.
  return float_list(tr.y.data() + (tr.len() - 1) * tr.dim, tr.dim).release();
}

PyObject* write_buffers(PyObject* self, const CallArgs& a) {
  const OdeTrajectory& tr = traj_of(self);
  // Both buffers are opened before either is written, so a y_out that cannot be opened leaves
  // t_out untouched. A failure while y_out is being written comes after t_out has already been
  // filled.
  BufferView t_out(a[0], "t_out");
  BufferView y_out(a[1], "y_out");
  write_output(t_out, tr.t.data(), tr.t.size(), "t_out");
  write_output(y_out, tr.y.data(), tr.y.size(), "y_out");
  return none().release();
}

Py_ssize_t trajectory_len(PyObject* self) { return Py_ssize_t(traj_of(self).len()); }

// Shortest round-trip form; exponent form for tiny and huge magnitudes.
std::string time_text(double v) {
  const double a = std::abs(v);
  // Zero is kept out because it is below 1e-4 yet has no finite log10. NaN fails both comparisons
  // and so takes the plain path at the end.
  if (a != 0 && (a < 1e-4 || a >= 1e16)) {
    std::string s = fmt::format("{:e}", v);
    // {:e} is not shortest; use the shortest digits with an exponent instead.
    s = fmt::format("{}", v);
    // When the shortest text has no exponent, one is built by hand: for 20000000000000000 the
    // floor of log10 is 16 and the mantissa is 2, which gives 2e16.
    if (s.find('e') == std::string::npos) {
      const int exp10 = int(std::floor(std::log10(a)));
      const double mant = v / std::pow(10.0, exp10);
      s = fmt::format("{}e{}", mant, exp10);
    } else {
      // fmt writes a sign and at least two exponent digits. The steps below strip the plus sign
      // and the padding zero, so 1e+16 becomes 1e16.
      const auto e = s.find('e');
      std::string exp = s.substr(e + 1);
      if (exp[0] == '+') exp = exp.substr(1);
      while (exp.size() > 1 && exp[0] == '0') exp = exp.substr(1);
      // A negative exponent needs its own step, because the zero sits behind the sign: "-05"
      // becomes "-5", so 1e-05 prints as 1e-5. An exponent such as "-12" has no zero there and
      // stays as it is.
      if (exp.size() > 2 && exp[0] == '-' && exp[1] == '0') exp = "-" + exp.substr(2);
      s = s.substr(0, e) + "e" + exp;
    }
    return s;
  }
  std::string s = fmt::format("{}", v);
  // A whole number gets ".0" so that it reads as a float: 2 prints as 2.0. The 'n' in the search
  // set keeps nan from turning into nan.0.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// Here steps is the number of stored samples, the same value as len(). Three samples ending at
// time 1 print as OdeTrajectory(steps=3, t_final=Some(1.0)).
PyObject* trajectory_repr(PyObject* self) {
  return slot([&] {
    const OdeTrajectory& tr = traj_of(self);
    const std::string tf = tr.t.empty() ? "None" : "Some(" + time_text(tr.t.back()) + ")";
    return str(fmt::format("OdeTrajectory(steps={}, t_final={})", tr.len(), tf)).release();
  });
}

// The text before the "--" line is the signature that Python parses for __text_signature__, so its
// layout matters. CPython finds the end of the table by the null entry.
PyMethodDef kTrajectoryMethods[] = {
    noargs_method<"y_final($self)\n--\n\nThe last state vector, or None for an empty trajectory.", y_final>(),
    method<"write_buffers($self, t_out, y_out)\n--\n\n"
           "Copy the samples into writable C-contiguous float64 buffers (e.g. numpy.empty):\n"
           "t_out of len(traj) items, y_out of len(traj) * dim items (row-major, one row per sample).",
           write_buffers>(),
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make these attributes read-only: assigning to one raises AttributeError.
PyGetSetDef kTrajectoryGetters[] = {
    {"t", get_t, nullptr, "The time points, t_start included (one more than the accepted steps).", nullptr},
    {"y", get_y, nullptr, "y[i][j] is state variable j at time t[i].", nullptr},
    {"t_final", get_t_final, nullptr, "The final time point, or None for an empty trajectory.", nullptr},
    {"dim", get_dim, nullptr, "Number of state variables per sample.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Refusing tp_new matters because the getters dereference traj without a null test, and an
// instance made from Python would have none.
PyType_Slot kTrajectorySlots[] = {
    {Py_tp_doc, const_cast<char*>("Sampled ODE trajectory returned by ode_integrate_rk4 and ode_integrate_rk45.\n\n"
                                  "t: the time points, t_start included, one more than the number of accepted steps;\n"
                                  "y: entry [i][j] is state variable j at time t[i].")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(trajectory_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(trajectory_repr)},
    {Py_sq_length, reinterpret_cast<void*>(trajectory_len)},
    {Py_mp_length, reinterpret_cast<void*>(trajectory_len)},
    {Py_tp_methods, kTrajectoryMethods},
    {Py_tp_getset, kTrajectoryGetters},
    {0, nullptr},
};
// The type needs no garbage collector support, as its instances hold a C++ record and no Python
// objects that could form a cycle.
PyType_Spec kTrajectorySpec = {"quorvane.OdeTrajectory", sizeof(TrajectoryObject), 0, Py_TPFLAGS_DEFAULT,
                               kTrajectorySlots};

PyObject* trajectory_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kTrajectorySpec);
}

// The length is read once, before the loop. Converting an item may run Python code that shrinks
// the sequence; the next PySequence_GetItem then fails and the error is raised instead of reading
// past the end.
std::vector<double> y0_arg(PyObject* o) {
  constexpr std::string_view name = "y0";
  std::vector<double> out;
  for (Py_ssize_t i = 0, n = sequence_arg_length(o, name); i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(o, i));
    out.push_back(to_f64(item.get(), name));
  }
  return out;
}

// A null slot means the optional argument was left out. Values that were passed go through the
// normal conversion, with its own errors.
double f64_or(const CallArgs& a, size_t i, double fallback) { return a[i] ? to_f64(a, i) : fallback; }
uint64_t u64_or(const CallArgs& a, size_t i, uint64_t fallback) { return a[i] ? to_u64(a, i) : fallback; }

Ref trajectory_or_raise(std::expected<OdeTrajectory, OdeIntegrateError> r) {
  if (!r) raise_coded(r.error().coded());
  return new_trajectory(std::move(*r));
}

PyObject* rk4_py(const CallArgs& a) {
  OdeArg o = ode_arg(a[0], "ode");
  const std::vector<double> y0 = y0_arg(a[1]);
  const double t0 = to_f64(a, 2), t1 = to_f64(a, 3);
  Rk4Options opt;
  // These defaults are repeated in the Python help texts at the end, so change both together.
  opt.h = f64_or(a, 4, 0.01);
  opt.max_steps = u64_or(a, 5, 1000000);
  return trajectory_or_raise(ode_integrate_rk4(o.ode, y0, opt, kernel_pool(o.pool_object), t0, t1)).release();
}

// The indices follow the Python parameter order: 4 to 6 are the step sizes h_init, h_min and
// h_max, 7 and 8 the tolerances, 9 the step limit. Swapping two of them would still compile, since
// five of the six are plain doubles.
PyObject* rk45_py(const CallArgs& a) {
  OdeArg o = ode_arg(a[0], "ode");
  const std::vector<double> y0 = y0_arg(a[1]);
  const double t0 = to_f64(a, 2), t1 = to_f64(a, 3);
  Rk45Options opt;
  opt.h_init = f64_or(a, 4, 0.01);
  opt.h_min = f64_or(a, 5, 1e-12);
  opt.h_max = f64_or(a, 6, 1.0);
  opt.rtol = f64_or(a, 7, 1e-6);
  opt.atol = f64_or(a, 8, 1e-9);
  opt.max_steps = u64_or(a, 9, 1000000);
  // o.ode is a reference into the Python ODE object, not a copy, so that argument has to stay
  // alive until the integrator returns.
  return trajectory_or_raise(ode_integrate_rk45(o.ode, y0, opt, kernel_pool(o.pool_object), t0, t1)).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"ode_integrate_rk4", rk4_py>(
        "Integrate the first-order system dy/dt = f(t, y) (an ODE) from t_start to t_end > t_start\n"
        "with the classical fixed-step Runge-Kutta method (h 0.01, max_steps 1_000_000 by default).\n"
        "Returns the sampled trajectory (.t, .y); raises OdeError on any integration failure."),
    bind<"ode_integrate_rk45", rk45_py>(
        "Integrate the first-order system dy/dt = f(t, y) (an ODE) from t_start to t_end > t_start\n"
        "with the adaptive Dormand-Prince 5(4) method (defaults h_init 0.01, h_min 1e-12, h_max 1.0,\n"
        "rtol 1e-6, atol 1e-9, max_steps 1_000_000 counting accepted steps). A step is accepted only\n"
        "when its error estimate is within tolerance. Returns the sampled trajectory (.t, .y); raises\n"
        "OdeError on any integration failure."),
};

constexpr ClassBinding kClasses[] = {
    {"OdeTrajectory", trajectory_type},
};

}  // namespace

AreaBindings ode_integrate_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
