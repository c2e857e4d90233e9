#pragma once
// Exact conversion of Python integers and fractions to GMP values. Integers
// travel as hex text: Python refuses decimal text past 4300 digits, and a
// power-of-two base is linear on both sides anyway.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/py.hpp"
#include "kernel/numbers.hpp"

namespace quorvane::py {

// The value of a Python int (an exact int object; no __index__ call).
mpz_class mpz_from_pylong(PyObject* pylong);

// The integer of a Python object: an int or anything with __index__ exactly;
// otherwise str(obj) read as base-10 text (white space, one sign, digits and
// underscores), else OverflowError "integer literal out of range or invalid: {}".
BigInt big_integer_from_py(PyObject* obj);

// The decimal text of an integer argument that an engine reads as text: an int
// converts exactly, as big_integer_from_py converts it (str() of an int refuses
// more than 4300 digits); any other object, a bool included, gives str(obj)
// for the engine to judge.
std::string integer_text_from_py(PyObject* obj);

// Base-10 integer text: optional space, at most one sign, optional space, a
// digit, then digits, spaces and underscores (which are dropped).
std::optional<mpz_class> parse_decimal_text(std::string_view s);

// Whether o is a fractions.Fraction (or a subclass).
bool is_fraction(PyObject* o);
// The exact value of a Fraction.
mpq_class mpq_from_fraction(PyObject* fraction);

inline constexpr uint64_t kMaxPrecisionBits = kMaxFloatPrec;
// 1 to 16777216 bits, else ValueError "precision must be between 1 and {} bits (got {})".
uint32_t check_precision_bits(uint64_t prec);

}  // namespace quorvane::py
