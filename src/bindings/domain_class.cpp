#include "bindings/domain_class.hpp"

#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "bindings/exceptions.hpp"
#include "bindings/methods.hpp"
#include "errors/kernel_codes.hpp"

namespace quorvane::py {

namespace {

struct DomainObject {
  PyObject_HEAD
  uint8_t value;
};

constexpr std::array<std::string_view, kDomainCount> kLowerNames = {"real",     "complex", "integer",
                                                                    "positive", "nonneg",  "nonzero"};

uint8_t value_of(PyObject* o) { return reinterpret_cast<DomainObject*>(o)->value; }

bool is_domain(PyObject* o) {
  return PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(domain_type()));
}

PyObject* domain_repr(PyObject* self) {
  return slot([&] { return str(std::string("Domain.") + domain_name(Domain(value_of(self)))).release(); });
}

PyObject* domain_str(PyObject* self) { return slot([&] { return str(kLowerNames[value_of(self)]).release(); }); }

PyObject* domain_int(PyObject* self) { return PyLong_FromLong(value_of(self)); }

// Equal to an integer of the same value or to the same Domain; NotImplemented otherwise.
PyObject* domain_richcompare(PyObject* self, PyObject* other, int op) {
  return slot([&]() -> PyObject* {
    if (op != Py_EQ && op != Py_NE) return Py_NewRef(Py_NotImplemented);
    std::optional<bool> equal;
    if (PyIndex_Check(other)) {
      Ref index = Ref::check(PyNumber_Index(other));
      int overflow = 0;
      long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
      if (v == -1 && PyErr_Occurred()) throw_error_set();
      if (!overflow) equal = v == value_of(self);
    }
    if (!equal && is_domain(other)) equal = value_of(other) == value_of(self);
    if (!equal) return Py_NewRef(Py_NotImplemented);
    return boolean(*equal == (op == Py_EQ)).release();
  });
}

void domain_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Python-visible symbol domain (matches :class:`quorvane_core::kernel::Domain`).")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(domain_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(domain_repr)},
    {Py_tp_str, reinterpret_cast<void*>(domain_str)},
    {Py_tp_richcompare, reinterpret_cast<void*>(domain_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_nb_int, reinterpret_cast<void*>(domain_int)},
    {0, nullptr},
};
PyType_Spec kSpec = {"quorvane.Domain", sizeof(DomainObject), 0, Py_TPFLAGS_DEFAULT, kSlots};

}  // namespace

PyObject* domain_type() {
  static PyObject* type = nullptr;
  if (type) return type;
  Ref created = Ref::steal(PyType_FromSpec(&kSpec));
  if (!created) return nullptr;
  static constexpr const char* kAttributes[] = {"Real", "Complex", "Integer", "Positive", "NonNegative", "NonZero"};
  for (int i = 0; i < kDomainCount; ++i) {
    // The class attribute holds the only reference: these six are the only Domain objects.
    Ref obj = Ref::steal(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(created.get()), 0));
    if (!obj) return nullptr;
    reinterpret_cast<DomainObject*>(obj.get())->value = uint8_t(i);
    if (PyObject_SetAttrString(created.get(), kAttributes[i], obj.get()) < 0) return nullptr;
  }
  type = created.release();
  return type;
}

Domain parse_domain_arg(PyObject* o) {
  if (o == nullptr || o == Py_None) return Domain::Real;
  if (!domain_type()) throw_error_set();
  if (is_domain(o)) return Domain(value_of(o));
  if (!PyUnicode_Check(o)) raise(PyExc_TypeError, "domain must be a str (e.g. 'real') or quorvane.Domain");
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);
  if (!s) throw_error_set();
  const std::string_view name(s, size_t(n));
  // The lower-case names str() gives, the names the class shows (Domain.NonNegative),
  // and "nonnegative": compared without case, so every spelling the documentation
  // uses reads back to its own domain. Any other word is refused: a misspelt
  // domain would otherwise build a Real symbol, and the algorithms would answer
  // for a domain nobody asked for.
  std::string lower(name);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "nonnegative") return Domain::NonNegative;
  for (int i = 0; i < kDomainCount; ++i)
    if (lower == kLowerNames[i]) return Domain(i);
  raise_coded(errors::coded(errors::kSymbolDomainErrors, 0, {name}));
}

}  // namespace quorvane::py
