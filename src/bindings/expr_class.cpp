// The Python `Expr` class: one expression as (pool object, id). Immutable;
// Python code cannot construct one.
#include <cstring>

#include "bindings/display_functions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_operators.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"

namespace quorvane::py {

namespace {

// SipHash-1-3 (one compression round, three finalisation rounds).
uint64_t siphash13(uint64_t k0, uint64_t k1, const unsigned char* data, size_t len) {
  // The four words hold the whole hash state. The two lambdas below change them in place through
  // their captures, so the order of the statements decides the result.
  uint64_t v0 = 0x736f6d6570736575ULL ^ k0, v1 = 0x646f72616e646f6dULL ^ k1;
  uint64_t v2 = 0x6c7967656e657261ULL ^ k0, v3 = 0x7465646279746573ULL ^ k1;
  auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  auto compress = [&](uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  };
  // Whole words are read least significant byte first whatever the host's byte order. A four-byte
  // id is too short for this loop and goes entirely into the last word.
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t m = 0;
    for (int j = 0; j < 8; ++j) m |= uint64_t(data[i + j]) << (8 * j);
    compress(m);
  }
  // The final word has the length in its top byte and up to seven leftover bytes below it. For id
  // 5 the input is 05 00 00 00 with length 4, so the word is 0x0400000000000005.
  uint64_t last = uint64_t(len & 0xff) << 56;
  for (size_t j = 0; i + j < len; ++j) last |= uint64_t(data[i + j]) << (8 * j);
  compress(last);
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// An instance of a heap type owns a reference to its type. The type is therefore read first, used
// to find the free function, and released only after the memory is gone. Dropping the pool
// reference may destroy the pool if this was its last user.
void expr_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_XDECREF(as_expr(self)->pool);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

PyObject* expr_str(PyObject* self) {
  return slot([&] { return str(render_expr_strict(kernel_pool(as_expr(self)->pool), expr_id_of(self))).release(); });
}

// From the id alone: equal expressions of one pool always hash alike.
Py_hash_t expr_hash(PyObject* self) {
  const uint32_t id = as_expr(self)->id;
  // Shifts rather than a memory copy fix the byte order, so an id hashes alike on little-endian
  // and big-endian hosts.
  const unsigned char bytes[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
  const auto h = static_cast<Py_hash_t>(siphash13(0, 0, bytes, 4));
  // Python reserves -1 from a hash slot for a raised error, so a real hash of -1 is moved to -2.
  return h == -1 ? -2 : h;
}

// Equality means the same pool object and the same id; no mathematical comparison takes place.
// Equal ids from two pools share a hash but compare unequal here, without the pool error that
// arithmetic raises.
PyObject* expr_richcompare(PyObject* self, PyObject* other, int op) {
  return slot([&]() -> PyObject* {
    if (op == Py_EQ) {
      // Declining lets Python ask the other operand and then fall back to identity, so comparing
      // with an unrelated object gives False instead of an error.
      if (!is_expr(other)) return Py_NewRef(Py_NotImplemented);
      return boolean(as_expr(self)->pool == as_expr(other)->pool && as_expr(self)->id == as_expr(other)->id)
          .release();
    }
    if (op == Py_NE) {
      // Going through the full Python comparison gives the other operand's own equality its turn,
      // which keeps != the opposite of ==. That foreign code can return any object or fail, hence
      // the separate truth test.
      Ref eq = Ref::check(PyObject_RichCompare(self, other, Py_EQ));
      int truth = PyObject_IsTrue(eq.get());
      if (truth < 0) throw_error_set();
      return boolean(!truth).release();
    }
    // Ordering is declined; when the other side declines too, Python raises TypeError.
    return Py_NewRef(Py_NotImplemented);
  });
}

PyObject* pow_expr(PyObject* self, const CallArgs& a) {
  PyObject* pool_object = as_expr(self)->pool;
  // Unlike the ** operator, this conversion takes no plain numbers: an int exponent is an argument
  // error.
  const ExprId exp = expr_arg_in(pool_object, a[0], "exp");
  return new_expr(pool_object, kernel_pool(pool_object).pow(expr_id_of(self), exp)).release();
}

PyObject* node_tag(PyObject* self) {
  switch (kernel_pool(as_expr(self)->pool).kind(expr_id_of(self))) {
    case NodeKind::Symbol: return str("symbol").release();
    case NodeKind::Integer: return str("integer").release();
    default: return str("other").release();
  }
}

PyObject* node(PyObject* self) { return node_view(as_expr(self)->pool, expr_id_of(self)).release(); }

PyMethodDef kMethods[] = {
    noargs_method<"display_latex($self)\n--\n\n", expr_display_latex>(),
    noargs_method<"display_unicode($self)\n--\n\n", expr_display_unicode>(),
    method<"pow_expr($self, exp)\n--\n\n", pow_expr>(),
    noargs_method<"node_tag($self)\n--\n\n", node_tag>(),
    noargs_method<"node($self)\n--\n\n", node>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(expr_dealloc)},
    {Py_tp_str, reinterpret_cast<void*>(expr_str)},
    {Py_tp_repr, reinterpret_cast<void*>(expr_str)},
    {Py_tp_hash, reinterpret_cast<void*>(expr_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(expr_richcompare)},
    {Py_tp_methods, kMethods},
    {Py_nb_add, reinterpret_cast<void*>(expr_add)},
    {Py_nb_subtract, reinterpret_cast<void*>(expr_subtract)},
    {Py_nb_multiply, reinterpret_cast<void*>(expr_multiply)},
    {Py_nb_true_divide, reinterpret_cast<void*>(expr_true_divide)},
    {Py_nb_power, reinterpret_cast<void*>(expr_power)},
    {Py_nb_negative, reinterpret_cast<void*>(expr_negative)},
    {Py_nb_absolute, reinterpret_cast<void*>(expr_absolute)},
    {0, nullptr},
};
// Without the base type flag Python code cannot subclass Expr, and the immutable flag stops it
// from changing attributes of the class.
PyType_Spec kSpec = {"quorvane.Expr", sizeof(ExprObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

PyObject* expr_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

}  // namespace quorvane::py
