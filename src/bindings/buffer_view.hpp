#pragma once
// Float64 buffers handed in by Python (NumPy arrays, array.array('d'), ...):
// a view checked for element type and alignment, released with the object.
#include <cstdint>
#include <string>
#include <string_view>

#include "bindings/args.hpp"
#include "bindings/py.hpp"

namespace quorvane::py {

// A float64 buffer view, released with the object.
class BufferView {
 public:
  BufferView(PyObject* o, std::string_view name) {
    if (PyObject_GetBuffer(o, &view_, PyBUF_FULL_RO) != 0) {
      if (PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        argument_error(name, "'" + type_name(o) + "' object does not support the buffer protocol");
      }
      throw_error_set();
    }
    held_ = true;
    const std::string_view format = view_.format ? view_.format : "B";
    const bool f64 = view_.itemsize == 8 && (format == "d" || format == "<d" || format == "=d" || format == "@d");
    if (!f64) argument_error(name, "buffer contents are not compatible with 64-bit floats");
    if (reinterpret_cast<uintptr_t>(view_.buf) % alignof(double) != 0)
      argument_error(name, "buffer is insufficiently aligned for 64-bit floats");
  }
  ~BufferView() {
    if (held_) PyBuffer_Release(&view_);
  }
  BufferView(const BufferView&) = delete;
  BufferView& operator=(const BufferView&) = delete;

  size_t items() const { return size_t(view_.len / view_.itemsize); }
  Py_buffer& view() { return view_; }

 private:
  Py_buffer view_{};
  bool held_ = false;
};

// Copies `values` into a writable output buffer of exactly that many items.
inline void write_output(BufferView& out, const double* values, size_t n, std::string_view name) {
  if (out.items() != n)
    raise(PyExc_ValueError, std::string(name) + " must hold " + std::to_string(n) + " float64 items, got " +
                                std::to_string(out.items()));
  if (out.view().readonly)
    raise(PyExc_ValueError, "failed to write output buffer: BufferError: cannot write to read-only buffer");
  if (PyBuffer_FromContiguous(&out.view(), values, out.view().len, 'C') != 0) {
    PyErr_Clear();
    raise(PyExc_ValueError, "failed to write output buffer: BufferError: cannot write the buffer");
  }
}

}  // namespace quorvane::py
