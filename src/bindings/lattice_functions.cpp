// Lattice reduction and integer-relation search from Python. Both return
// machine integers and refuse, with OverflowError, an entry beyond 64 bits.
#include <mpfr.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/py_numbers.hpp"
#include "numeric/integer_relation.hpp"

namespace quorvane::py {

namespace {

// Text made only of whitespace comes back empty, which set_decimal refuses. For " 1.5\n" the first
// kept index is 1 and the last is 3, so three characters are returned.
std::string trimmed_text(PyObject* o) {
  const std::string text = str_of(o);
  const size_t lo = text.find_first_not_of(" \t\n\r\f\v");
  if (lo == std::string::npos) return {};
  return text.substr(lo, text.find_last_not_of(" \t\n\r\f\v") - lo + 1);
}

// Parses the whole text as a decimal floating literal at the precision of x.
bool set_decimal(Mpfr& x, const std::string& text) {
  // Empty text needs its own test: the parser would stop where it started, which is also the end,
  // and the comparison below would report success.
  if (text.empty()) return false;
  char* end = nullptr;
  mpfr_strtofr(x.get(), text.c_str(), &end, 10, MPFR_RNDN);
  // The parser stops at the first character it cannot use, so "1.5x" ends before the x and is
  // refused.
  return end == text.c_str() + text.size();
}

// The order of the branches matters: an int goes through mpz and is rounded once to bits, while an
// object with __float__ is first reduced to a double. Digits beyond a double's precision therefore
// have to arrive as a string.
Mpfr constant_value(PyObject* item, uint32_t bits) {
  Mpfr x{mpfr_prec_t(bits)};
  if (PyLong_Check(item)) {
    // A bool is an int whose text ("True") is no number.
    if (PyBool_Check(item)) raise(PyExc_ValueError, "could not parse integer constant as a floating constant");
    mpfr_set_z(x.get(), mpz_from_pylong(item).get_mpz_t(), MPFR_RNDN);
  } else if (PyFloat_Check(item) || (!PyUnicode_Check(item) && (PyObject_HasAttrString(item, "__float__") ||
                                                              PyObject_HasAttrString(item, "__index__")))) {
    const double d = PyFloat_AsDouble(item);
    // -1.0 is also an ordinary value, so it means failure only when Python has an error set.
    if (d == -1.0 && PyErr_Occurred()) throw_error_set();
    mpfr_set_d(x.get(), d, MPFR_RNDN);
  } else if (PyUnicode_Check(item)) {
    if (!set_decimal(x, trimmed_text(item)))
      raise(PyExc_ValueError, "could not parse decimal string as floating constant");
  } else {
    raise(PyExc_TypeError, "each constant must be a float or decimal string");
  }
  return x;
}

mpz_class pyint_to_integer(PyObject* o, std::string_view name) {
  Ref index = Ref::steal(PyNumber_Index(o));
  if (!index) {
    PyErr_Clear();
    argument_error(name, "'" + type_name(o) + "' object cannot be interpreted as an integer");
  }
  return mpz_from_pylong(index.get());
}

// The range test must precede get_si, which would return only the low part of a larger value.
Ref i64_or_overflow(const mpz_class& v, const char* message) {
  if (!v.fits_slong_p()) raise(PyExc_OverflowError, message);
  return from_i64(v.get_si());
}

PyObject* guess_relation_fn(const CallArgs& a) {
  const uint64_t bits64 = a[1] ? to_u64(a, 1) : 664;
  // Tested before the narrowing to uint32_t below, where 2^32 + 64 would otherwise turn into 64.
  if (bits64 > UINT32_MAX) raise(PyExc_OverflowError, "argument 'precision_bits': out of range for u32");
  std::optional<mpz_class> bound;
  if (PyObject* m = a.optional(2)) {
    bound = pyint_to_integer(m, "max_abs_coeff");
    // mpz_sizeinbase ignores the sign, so negatives are tested apart. 2^128 - 1 has 128 binary
    // digits and passes; 2^128 has 129 and is refused.
    if (*bound < 0 || mpz_sizeinbase(bound->get_mpz_t(), 2) > 128 || *bound == (mpz_class(1) << 128))
      raise(PyExc_OverflowError, "argument 'max_abs_coeff': out of range for u128");
  }
  const uint32_t bits = uint32_t(bits64);
  if (bits < 1 || bits > 16777216)
    raise(PyExc_ValueError, "precision must be between 1 and 16777216 bits (got " + std::to_string(bits) + ")");
  if (!PyList_Check(a[0])) raise(PyExc_TypeError, "constants must be a list");
  // The count is judged before any constant is parsed, so a list of unsuitable length costs no
  // conversions.
  if (auto e = relation_count_error(size_t(PyList_Size(a[0])))) raise_coded(e->coded());
  // The search works at no more than kMaxRelationPrecision bits: a value is
  // read at that precision, not at up to 2^24 bits each.
  const uint32_t read_bits = std::min(bits, kMaxRelationPrecision);
  std::vector<Mpfr> values;
  // The size is asked for again on each pass because converting an item can run its Python code,
  // which may change the list.
  for (Py_ssize_t i = 0; i < PyList_Size(a[0]); ++i) {
    Ref item = Ref::borrow(PyList_GetItem(a[0], i));
    values.push_back(constant_value(item.get(), read_bits));
  }
  // The search is told the precision the caller asked for, even when the values were read at the
  // lower read_bits. There are three outcomes: an error raises, an empty result becomes None, and
  // a relation becomes a list.
  auto r = guess_integer_relation(values, bits, bound);
  if (!r) raise_coded(r.error().coded());
  if (!*r) return none().release();
  Ref list = Ref::check(PyList_New(Py_ssize_t((*r)->size())));
  for (size_t i = 0; i < (*r)->size(); ++i)
    if (PyList_SetItem(list.get(), Py_ssize_t(i),
                       i64_or_overflow((**r)[i], "coefficient overflows i64; report for bigint output").release()) < 0)
      throw_error_set();
  return list.release();
}

std::vector<mpz_class> i64_row(PyObject* seq) {
  const Py_ssize_t n = sequence_arg_length(seq, "rows");
  std::vector<mpz_class> out;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(seq, i));
    out.emplace_back(long(to_i64(item.get(), "rows")));
  }
  return out;
}

PyObject* lll_fn(const CallArgs& a) {
  std::vector<LatticeRow> rows;
  for (Py_ssize_t i = 0, n = sequence_arg_length(a[0], "rows"); i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(a[0], i));
    rows.push_back(i64_row(item.get()));
  }
  std::optional<int64_t> num, den;
  if (a.optional(1)) num = to_i64(a, 1);
  if (a.optional(2)) den = to_i64(a, 2);
  // The fraction is used only when both parts are given and the denominator is not zero; one part
  // alone, or a zero denominator, selects the default reduction.
  auto r = (num && den && *den != 0) ? lll_reduce_rows(rows, mpq_class(mpz_class(long(*num)), mpz_class(long(*den))))
                                     : lll_reduce_rows_default(rows);
  if (!r) raise_coded(r.error().coded());
  Ref out = Ref::check(PyList_New(Py_ssize_t(r->size())));
  for (size_t i = 0; i < r->size(); ++i) {
    Ref row = Ref::check(PyList_New(Py_ssize_t((*r)[i].size())));
    for (size_t j = 0; j < (*r)[i].size(); ++j)
      if (PyList_SetItem(row.get(), Py_ssize_t(j), i64_or_overflow((*r)[i][j], "LLL matrix entry overflows i64").release()) < 0)
        throw_error_set();
    // PyList_SetItem consumes the row's reference even when it fails, so the row is released
    // before the result is known.
    if (PyList_SetItem(out.get(), Py_ssize_t(i), row.release()) < 0) throw_error_set();
  }
  return out.release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"lat_lll_reduce_rows", lll_fn>("LLL‑reduce rows of integers (same ambient dimension across rows)."),
    bind<"guess_relation", guess_relation_fn>(
        "Search for `[aᵢ]` such that Σ aᵢ constantsᵢ ≈ 0 (mixed `float` / decimal strings)."),
};

}  // namespace

AreaBindings lattice_area() { return {kFunctions}; }

}  // namespace quorvane::py
