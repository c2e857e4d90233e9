// `compile_expr`, `jit_is_available`, and the classes `CompiledFn` and
// `CompileCache`. Batch calls copy their inputs into private vectors and run
// with the interpreter lock released where the evaluation may be long.
#include <fmt/format.h>

#include <limits>
#include <memory>
#include <vector>

#include "bindings/areas.hpp"
#include "bindings/buffer_view.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/staging_array.hpp"
#include "bindings/value_conversions.hpp"
#include "jit/compile_cache.hpp"
#include "jit/compile_check.hpp"

namespace quorvane::py {

namespace {

// ---- arguments

std::vector<ExprId> input_list(PyObject* pool_object, PyObject* inputs) {
  // Only a real list is accepted, so a tuple raises here. The order of the list is kept, because
  // it fixes which argument feeds which variable.
  if (!PyList_Check(inputs))
    argument_error("inputs", "'" + type_name(inputs) + "' object cannot be converted to 'PyList'");
  std::vector<ExprId> ids;
  for (Py_ssize_t i = 0, n = PyList_Size(inputs); i < n; ++i) {
    PyObject* raw_item = PyList_GetItem(inputs, i);
    // Items go through expr_like before the pool check, and the error names the type of the raw
    // item the caller passed.
    PyObject* item = expr_like(raw_item);
    if (!item) raise(PyExc_TypeError, "'" + type_name(raw_item) + "' object cannot be converted to 'Expr'");
    // Ids are plain handles into one pool, so an id from another pool would silently name a
    // different expression.
    require_same_pool(pool_object, as_expr(item)->pool);
    ids.push_back(expr_id_of(item));
  }
  return ids;
}

// The floats of a sequence (not str), or nothing when it is not one.
std::optional<std::vector<double>> float_sequence(PyObject* o) {
  // A str passes PySequence_Check, so it has to be turned away by name.
  if (PyUnicode_Check(o) || !PySequence_Check(o)) return std::nullopt;
  const Py_ssize_t n = PySequence_Size(o);
  // A failing length raises a Python error. It is cleared because the empty result already tells
  // the caller, which then raises its own message.
  if (n < 0) {
    PyErr_Clear();
    return std::nullopt;
  }
  std::vector<double> out;
  out.reserve(size_t(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_GetItem(o, i);
    // PyFloat_AsDouble reports failure as -1.0 with an error set, and a failed item fetch is
    // mapped to the same value. A genuine -1.0 has no error set and is kept.
    const double v = item ? PyFloat_AsDouble(item) : -1.0;
    Py_XDECREF(item);
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      // One bad item rejects the whole sequence; no partial result is returned.
      return std::nullopt;
    }
    out.push_back(v);
  }
  return out;
}

// PyList_New leaves its slots empty, so each one is filled before the list is handed out.
// PyList_SetItem takes over the reference, hence the release().
Ref float_list(const std::vector<double>& values) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(values.size())));
  for (size_t i = 0; i < values.size(); ++i)
    PyList_SetItem(list.get(), Py_ssize_t(i), Ref::check(PyFloat_FromDouble(values[i])).release());
  return list;
}

// An output of n doubles, refused before allocating when it cannot be held.
std::vector<double> output_vector(uint64_t n) {
  // The point count is not always bounded by the input length: with zero variables, n_vars *
  // n_points is 0 for any n_points, so an empty input list can come with a huge count.
  if (n > uint64_t(PY_SSIZE_T_MAX) / sizeof(double))
    raise(PyExc_MemoryError, fmt::format("{} points do not fit in memory", n));
  return std::vector<double>(size_t(n), 0.0);
}

// ---- CompiledFn

struct CompiledFnObject {
  // The field points to a heap-allocated shared handle, because the object's memory is managed by
  // Python as raw storage and runs no C++ constructors or destructors.
  PyObject_HEAD
  SharedCompiledFn* fn;  // owned handle
};

// Dereferences twice, first to the handle and then to the function. The reference is valid as long
// as self is alive.
const CompiledFn& fn_of(PyObject* self) { return **reinterpret_cast<CompiledFnObject*>(self)->fn; }

PyObject* compiled_fn_type();

// The handle is allocated first and held by a unique_ptr, so a failed object allocation frees it.
// Ownership passes to the object only when nothing more can fail.
Ref new_compiled_fn(SharedCompiledFn fn) {
  PyObject* type = compiled_fn_type();
  if (!type) throw_error_set();
  auto handle = std::make_unique<SharedCompiledFn>(std::move(fn));
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  reinterpret_cast<CompiledFnObject*>(obj.get())->fn = handle.release();
  return obj;
}

// Instances of a heap type hold a reference to that type. The type is read before the memory is
// freed and released last, since its tp_free slot is still needed in between. Deleting the handle
// drops this object's share of the function; other holders keep theirs.
void compiled_fn_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<CompiledFnObject*>(self)->fn;
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// Evaluates a single point. Keywords, argument count, sequence type and length are checked in that
// order, so a caller who passes several arrays gets the message about the calling form and not one
// about lengths.
PyObject* compiled_fn_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return slot([&]() -> PyObject* {
    if (kwargs && PyDict_Size(kwargs) > 0) {
      PyObject* key = nullptr;
      PyObject* value = nullptr;
      Py_ssize_t pos = 0;
      // Fetches just the first keyword, which is enough to name it in the error. An empty keyword
      // dict is accepted.
      PyDict_Next(kwargs, &pos, &key, &value);
      raise(PyExc_TypeError, fmt::format("CompiledFn.__call__() got an unexpected keyword argument '{}'",
                                         to_string(key, "key")));
    }
    const CompiledFn& f = fn_of(self);
    const Py_ssize_t count = PyTuple_Size(args);
    if (count != 1)
      raise(PyExc_TypeError,
            fmt::format("CompiledFn takes one argument: the {} input value(s) as a single sequence, e.g. f([1.0, "
                        "2.0]) \u2014 got {} positional arguments. To evaluate over arrays of points use "
                        "quorvane.numpy_eval(f, xs, ys), which does take one argument per input variable.",
                        f.n_inputs(), count));
    PyObject* arg = PyTuple_GetItem(args, 0);
    auto values = float_sequence(arg);
    if (!values)
      raise(PyExc_TypeError,
            fmt::format("CompiledFn takes the {} input value(s) as a single sequence, e.g. f([1.0, 2.0]); got {}. "
                        "To evaluate over arrays of points use quorvane.numpy_eval(f, xs, ys).",
                        f.n_inputs(), type_name(arg)));
    if (values->size() != f.n_inputs())
      raise(PyExc_ValueError,
            fmt::format("expected {} inputs, got {}; CompiledFn evaluates one point per call \u2014 the sequence "
                        "holds one value per input variable, not one point per element (use "
                        "quorvane.numpy_eval(f, xs, ys) for a batch)",
                        f.n_inputs(), values->size()));
    return Ref::check(PyFloat_FromDouble(f.call(*values))).release();
  });
}

// Columns as slices of one flat variable-major vector.
std::vector<std::span<const double>> columns_of(const std::vector<double>& flat, size_t n_vars, size_t n_points) {
  // With flat = [1, 2, 3, 10, 20, 30], two variables and three points, the columns are [1, 2, 3]
  // and [10, 20, 30]. The spans point into flat, so it must outlive them and must not be resized.
  std::vector<std::span<const double>> cols;
  for (size_t i = 0; i < n_vars; ++i) cols.emplace_back(flat.data() + i * n_points, n_points);
  return cols;
}

// Both variants take the inputs as one flat list. The parallel one releases the interpreter lock
// during evaluation; the other holds it throughout.
template <bool Parallel>
PyObject* call_batch_raw(PyObject* self, const CallArgs& a) {
  const CompiledFn& f = fn_of(self);
  // float_sequence would also refuse a str; testing it here gives that case its own message.
  if (PyUnicode_Check(a[0])) argument_error("inputs_flat", "Can't extract `str` to `Vec`");
  auto flat = float_sequence(a[0]);
  if (!flat) argument_error("inputs_flat", "'" + type_name(a[0]) + "' object cannot be converted to 'Vec<f64>'");
  const uint64_t n_vars = to_u64(a, 1), n_points = to_u64(a, 2);
  // The product is taken in 128 bits because a 64-bit one could wrap: n_vars = 2^63 with n_points
  // = 2 would give 0 and match an empty list. Once it equals the list size, the offsets in
  // columns_of stay within the data.
  unsigned __int128 product = (unsigned __int128)n_vars * n_points;
  if (product != flat->size())
    raise(PyExc_ValueError,
          fmt::format("inputs_flat length {} != n_vars({}) * n_points({})", flat->size(), n_vars, n_points));
  if (n_vars != f.n_inputs()) raise(PyExc_ValueError, fmt::format("expected {} variables, got {}", f.n_inputs(), n_vars));
  std::vector<double> out = output_vector(n_points);
  const auto cols = columns_of(*flat, n_vars, n_points);
  if constexpr (Parallel) {
    // flat and out are local vectors, so no Python code can reach them meanwhile. The scope ends
    // before float_list, which needs the lock again to create objects.
    ReleaseGil unlocked;
    f.call_batch_par(cols, out);
  } else {
    f.call_batch(cols, out);
  }
  return float_list(out).release();
}

// Evaluates over buffers in stages: take views, check shapes, copy the inputs in, evaluate without
// the lock, copy the results out. Unlike call_batch_raw, both variants release the lock.
template <bool Parallel>
PyObject* call_batch_buffer(PyObject* self, const CallArgs& a) {
  const CompiledFn& f = fn_of(self);
  std::vector<std::unique_ptr<BufferView>> inputs;
  for (Py_ssize_t i = 0, n = sequence_arg_length(a[0], "inputs"); i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(a[0], i));
    // The view keeps its own reference to the exporting object, so item may be dropped at the end
    // of each pass. BufferView cannot be copied or moved, which is why the vector holds pointers.
    inputs.push_back(std::make_unique<BufferView>(item.get(), "inputs"));
  }
  BufferView output(a[1], "output");
  // The output's size sets the number of points, and each input must match it. With no inputs it
  // is the only source for that number.
  const size_t n_points = output.items();
  if (inputs.size() != f.n_inputs())
    raise(PyExc_ValueError, fmt::format("expected {} input array(s), got {}", f.n_inputs(), inputs.size()));
  // Private copies: other threads may change the arrays while the lock is released.
  std::vector<std::unique_ptr<StagingArray>> copies;
  for (auto& in : inputs) {
    if (in->items() != n_points)
      raise(PyExc_ValueError, fmt::format("all input arrays must have length {}, got {}", n_points, in->items()));
    // Inputs must be contiguous, whereas the output is not checked for it: PyBuffer_FromContiguous
    // spreads the results over a strided output.
    if (!PyBuffer_IsContiguous(&in->view(), 'C'))
      raise(PyExc_ValueError, "input arrays must be C-contiguous (use np.ascontiguousarray)");
    auto copy = std::make_unique<StagingArray>(n_points);
    if (PyBuffer_ToContiguous(copy->data(), &in->view(), in->view().len, 'C') != 0) {
      PyErr_Clear();
      raise(PyExc_ValueError, "failed to read input buffer: BufferError: cannot read the buffer");
    }
    copies.push_back(std::move(copy));
  }
  // Results are staged here and written back only after evaluation, so an output that shares
  // memory with an input cannot disturb the values being read.
  StagingArray out(n_points);
  std::vector<std::span<const double>> cols;
  for (auto& c : copies) cols.emplace_back(c->span());
  {
    // Only the private copies, the staging array and the compiled function are used in this scope.
    // The Python calls after it need the lock back.
    ReleaseGil unlocked;
    if constexpr (Parallel) f.call_batch_par(cols, out.span());
    else f.call_batch(cols, out.span());
  }
  if (output.view().readonly)
    raise(PyExc_ValueError, "failed to write output buffer: BufferError: cannot write to read-only buffer");
  // Copies in C order, honouring the strides of the output. The lengths agree because n_points was
  // derived from this same view.
  if (PyBuffer_FromContiguous(&output.view(), out.data(), output.view().len, 'C') != 0) {
    PyErr_Clear();
    raise(PyExc_ValueError, "failed to write output buffer: BufferError: cannot write the buffer");
  }
  return none().release();
}

// Reports the number of values a call must supply, which is also the number of columns the batch
// methods expect.
PyObject* get_n_inputs(PyObject* self, void*) { return slot([&] { return from_u64(fn_of(self).n_inputs()).release(); }); }

PyObject* compiled_fn_repr(PyObject* self) {
  return slot([&] { return str(fmt::format("<CompiledFn n_inputs={}>", fn_of(self).n_inputs())).release(); });
}

// The serial and parallel entries are instances of the same two templates. Python keeps pointers
// into this table, so it must have static lifetime and end with the empty entry.
PyMethodDef kCompiledFnMethods[] = {
    method<"call_batch_raw($self, inputs_flat, n_vars, n_points)\n--\n\n"
           "Evaluate at n_points points given var-major: all n_points values of the first\n"
           "input, then all of the second, and so on. Returns a list of floats.",
           call_batch_raw<false>>(),
    method<"call_batch_raw_par($self, inputs_flat, n_vars, n_points)\n--\n\n"
           "call_batch_raw with the points distributed across all available CPU cores,\n"
           "the interpreter lock released.",
           call_batch_raw<true>>(),
    method<"call_batch_buffer($self, inputs, output)\n--\n\n"
           "Evaluate over buffers: exactly `n_inputs` buffers, each of length `n_points`,\n"
           "C-contiguous, and holding `float64` elements; `output` is a writable buffer of the\n"
           "same shape (e.g. `numpy.empty`).",
           call_batch_buffer<false>>(),
    method<"call_batch_buffer_par($self, inputs, output)\n--\n\n"
           "call_batch_buffer with the points distributed across all available CPU cores,\n"
           "the interpreter lock released.",
           call_batch_buffer<true>>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kCompiledFnGetters[] = {
    {"n_inputs", get_n_inputs, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Py_tp_new is set to refuse_construction, so objects come from new_compiled_fn, which fills in
// fn. The other slots rely on this, since fn_of does not test for null.
PyType_Slot kCompiledFnSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(compiled_fn_dealloc)},
    {Py_tp_call, reinterpret_cast<void*>(compiled_fn_call)},
    {Py_tp_repr, reinterpret_cast<void*>(compiled_fn_repr)},
    {Py_tp_methods, kCompiledFnMethods},
    {Py_tp_getset, kCompiledFnGetters},
    {0, nullptr},
};
// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed from Python, so the object layout
// stays exactly CompiledFnObject.
PyType_Spec kCompiledFnSpec = {"quorvane.CompiledFn", sizeof(CompiledFnObject), 0, Py_TPFLAGS_DEFAULT,
                               kCompiledFnSlots};

// The static pointer keeps the type between calls. A null result means a Python error is set, and
// new_compiled_fn turns it into an exception.
PyObject* compiled_fn_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kCompiledFnSpec);
}

// ---- CompileCache

struct CacheObject {
  // Each Python object owns a separate cache, so entries and counters are not shared between
  // CompileCache instances.
  PyObject_HEAD
  CompileCache* cache;  // owned
};

CompileCache& cache_of(PyObject* self) { return *reinterpret_cast<CacheObject*>(self)->cache; }

// The signature is parsed on the first call and reused. The cache is built before the object, so a
// failed allocation leaves the unique_ptr to free it, and no object is ever returned with a null
// cache.
PyObject* cache_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig = Signature::parse("CompileCache()");
    CallArgs parsed(sig, args, kwargs);
    auto cache = std::make_unique<CompileCache>();
    PyObject* obj = PyType_GenericAlloc(type, 0);
    if (!obj) throw_error_set();
    reinterpret_cast<CacheObject*>(obj)->cache = cache.release();
    return obj;
  });
}

// Deletes the cache first, then the object's memory, then the reference to the heap type, for the
// same reason as in compiled_fn_dealloc. Functions already handed out hold their own handles.
void cache_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<CacheObject*>(self)->cache;
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// The refusal test comes before the cache is consulted, so a refused pair raises without reaching
// the cache. The result is wrapped in a new Python object even when the function was already
// cached, so two calls do not return the identical object.
PyObject* cache_compile(PyObject* self, const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  // The same guard as compile_expr: compiling walks the expression's depth.
  if (!PyList_Check(a[1])) argument_error("inputs", "'" + type_name(a[1]) + "' object cannot be converted to 'PyList'");
  require_depth(kernel_pool(pool_object), expr_id_of(expr));
  const std::vector<ExprId> inputs = input_list(pool_object, a[1]);
  if (auto refused = compile_refusal(expr_id_of(expr), inputs, kernel_pool(pool_object))) raise_coded(*refused);
  return new_compiled_fn(cache_of(self).compile(expr_id_of(expr), inputs, kernel_pool(pool_object))).release();
}

// Does not compile, so it skips the depth guard and the refusal test. The inputs are still
// validated: a wrong type or a foreign pool raises and does not answer False.
PyObject* cache_contains(PyObject* self, const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const std::vector<ExprId> inputs = input_list(pool_object, a[1]);
  return boolean(cache_of(self).contains(expr_id_of(expr), inputs, kernel_pool(pool_object))).release();
}

PyObject* cache_clear(PyObject* self) {
  cache_of(self).clear();
  return none().release();
}

// Every value is stored as a float, including the counts, so two entries read as 2.0 here but as
// the integer 2 through the len property.
PyObject* cache_stats(PyObject* self) {
  const CompileCache& c = cache_of(self);
  const uint64_t total = c.compiles() + c.hits();
  Ref d = Ref::check(PyDict_New());
  auto put = [&](const char* key, double v) {
    // PyDict_SetItemString takes its own reference, so value releases the local one when the
    // lambda returns.
    Ref value = Ref::check(PyFloat_FromDouble(v));
    if (PyDict_SetItemString(d.get(), key, value.get()) != 0) throw_error_set();
  };
  put("len", double(c.len()));
  put("compiles", double(c.compiles()));
  put("hits", double(c.hits()));
  // One compile and three hits give 3 / 4 = 0.75. A cache that has not been used reports 0.0,
  // which avoids dividing zero by zero.
  put("hit_rate", total == 0 ? 0.0 : double(c.hits()) / double(total));
  return d.release();
}

PyObject* get_len(PyObject* self, void*) { return slot([&] { return from_u64(cache_of(self).len()).release(); }); }
PyObject* get_is_empty(PyObject* self, void*) {
  return slot([&] { return boolean(cache_of(self).is_empty()).release(); });
}

PyObject* cache_repr(PyObject* self) {
  return slot([&] {
    const CompileCache& c = cache_of(self);
    return str(fmt::format("<CompileCache len={} hits={} compiles={}>", c.len(), c.hits(), c.compiles())).release();
  });
}

PyMethodDef kCacheMethods[] = {
    method<"compile($self, expr, inputs)\n--\n\n"
           "Compile `expr` over `inputs`; the first call for a pair compiles, later calls\n"
           "return the cached function.",
           cache_compile>(),
    method<"contains($self, expr, inputs)\n--\n\nWhether the pair has been compiled into this cache.",
           cache_contains>(),
    noargs_method<"clear($self)\n--\n\n"
                  "Remove every entry; CompiledFn objects obtained earlier stay valid.",
                  cache_clear>(),
    noargs_method<"stats($self)\n--\n\nA dict with the keys ``len``, ``compiles``, ``hits``, ``hit_rate``.",
                  cache_stats>(),
    {nullptr, nullptr, 0, nullptr},
};

// These are properties, not methods: Python code reads cache.len without calling it, and there is
// no setter.
PyGetSetDef kCacheGetters[] = {
    {"len", get_len, nullptr, nullptr, nullptr},
    {"is_empty", get_is_empty, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no sequence length slot, so the built-in len() does not work on a cache; the len
// property serves instead.
PyType_Slot kCacheSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(cache_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(cache_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(cache_repr)},
    {Py_tp_methods, kCacheMethods},
    {Py_tp_getset, kCacheGetters},
    {0, nullptr},
};
// Not subclassable either, so cache_new always receives this type and the allocation matches
// CacheObject.
PyType_Spec kCacheSpec = {"quorvane.CompileCache", sizeof(CacheObject), 0, Py_TPFLAGS_DEFAULT, kCacheSlots};

PyObject* compile_cache_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kCacheSpec);
}

// ---- module functions

PyObject* compile_expr_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  if (!PyList_Check(a[1])) argument_error("inputs", "'" + type_name(a[1]) + "' object cannot be converted to 'PyList'");
  // Runs after the list check, so a wrong inputs argument is reported before an expression that is
  // too deep, and before compile_refusal sees the expression.
  require_depth(kernel_pool(pool_object), expr_id_of(expr));
  const std::vector<ExprId> inputs = input_list(pool_object, a[1]);
  if (auto refused = compile_refusal(expr_id_of(expr), inputs, kernel_pool(pool_object))) raise_coded(*refused);
  return new_compiled_fn(compile_expr_default(expr_id_of(expr), inputs, kernel_pool(pool_object))).release();
}

PyObject* jit_is_available_py() { return boolean(true).release(); }

constexpr FunctionBinding kFunctions[] = {
    bind<"compile_expr", compile_expr_py>(
        "Compile `expr` over the input variables `inputs` (a list of Expr, in argument\n"
        "order) into a callable Python object: native code for large expressions, an\n"
        "interpreter otherwise."),
    bind_noargs<"jit_is_available", jit_is_available_py>("Whether a native backend is available."),
};

// Holds the functions that return the types and not the types themselves, because a type object
// does not exist until its function is first called.
constexpr ClassBinding kClasses[] = {
    {"CompiledFn", compiled_fn_type},
    {"CompileCache", compile_cache_type},
};

}  // namespace

AreaBindings compiled_function_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
