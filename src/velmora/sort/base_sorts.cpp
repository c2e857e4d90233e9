// Unit, String, bool, i64 and f64 sorts with their primitives, the e-class sort and the
// generic primitives that compare raw value bits.
#include <charconv>
#include <cmath>
#include <limits>

#include "velmora/db/unionfind.hpp"
#include "velmora/sort/sort.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {

// Gives the built-in sorts their names, their primitives and their conversion back into terms.
// Each register_primitives hands TypeInfo closures wrapped either in SimplePrimitive, with a fixed
// list of sorts, or in AllEqualPrimitive, whose arguments share one sort. When a primitive runs,
// its closure decodes the argument bits, computes and encodes the answer; an empty optional means
// there is no result, which is how failed guards, integer overflow and division by zero show up,
// while fatal is kept for broken internal assumptions. Extraction wraps the decoded value in a
// literal of cost 1, except for EqSort, which has no literal form.
void wrong_arity() { fatal("wrong number of arguments"); }

// The symbol id sits in the low 32 bits; the upper half is ignored, and an id of zero is refused
// before from_id sees it.
Symbol as_string_symbol(Value v) {
  if ((v.bits & 0xFFFFFFFFu) == 0) fatal("value is not a string id");
  return Symbol::from_id(uint32_t(v.bits));
}

std::unique_ptr<TypeConstraint> SimplePrimitive::get_type_constraints(const Span& span) const {
  return std::make_unique<SimpleTypeConstraint>(name(), sorts_, span);
}

std::optional<Value> SimplePrimitive::apply(std::span<const Value> args, const std::vector<ArcSort>&,
                                            const ArcSort&, EGraph*) const {
  // sorts_ lists the inputs and then the output, so {i, i, i} means two arguments. The check has
  // to come before fn_, because the closures index a[0] and a[1] without looking at the size.
  if (args.size() + 1 != sorts_.size()) wrong_arity();
  return fn_(args);
}

// exact_length_ counts the output along with the arguments: the two-argument != is registered with
// 3 and the three-argument replace with 4, while + passes nullopt and leaves the number open.
std::unique_ptr<TypeConstraint> AllEqualPrimitive::get_type_constraints(const Span& span) const {
  return std::make_unique<AllEqualTypeConstraint>(name(), span, exact_length_, sort_, output_);
}

bool EqSort::canonicalize(Value& v, UnionFind& uf) const { return uf.find_mut(v); }

std::optional<std::pair<Cost, Term>> EqSort::extract_term(EGraph&, Value, Extractor&, TermDag&) const {
  fatal("not implemented: No extract_term for EqSort " + name_.str());
}

// Builds a new sort object on each call, so two calls for the same kind give different pointers.
// The nullptr after the switch is reached only by a kind outside the listed ones.
ArcSort literal_sort(Literal::Kind k) {
  switch (k) {
    case Literal::Kind::Int: return std::make_shared<I64Sort>();
    case Literal::Kind::Float: return std::make_shared<F64Sort>();
    case Literal::Kind::String: return std::make_shared<StringSort>();
    case Literal::Kind::Bool: return std::make_shared<BoolSort>();
    case Literal::Kind::Unit: return std::make_shared<UnitSort>();
  }
  return nullptr;
}

namespace {

std::pair<Cost, Term> literal_term(TermDag& dag, Literal l) { return {1, dag.lit(l)}; }

void add(TypeInfo& info, std::string name, std::vector<ArcSort> sorts, PrimFn fn) {
  info.add_primitive(std::make_shared<SimplePrimitive>(std::move(name), std::move(sorts), std::move(fn)));
}

std::optional<Value> some(Value v) { return v; }
// Turns a test into a guard: true gives the unit value, and false gives no result at all rather
// than a false value.
std::optional<Value> holds(bool b) { return b ? std::optional<Value>(unit_value()) : std::nullopt; }

template <class F>
PrimFn i64_binop(F f) {
  // f is captured by copy because the closure outlives the registration call that built it.
  return [f](std::span<const Value> a) -> std::optional<Value> { return f(as_i64(a[0]), as_i64(a[1])); };
}
template <class F>
PrimFn f64_binop(F f) {
  return [f](std::span<const Value> a) -> std::optional<Value> { return f(as_f64(a[0]), as_f64(a[1])); };
}

std::string text_of(Value v) { return as_string_symbol(v).str(); }

// Uses the shortest digits that read back as the same double. Zero and magnitudes from 1e-4 up to,
// but not including, 1e16 are written plainly, and a whole number gains ".0" so that 1 becomes
// "1.0" and stays distinct from an integer.
std::string f64_to_string(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  double m = std::fabs(d);
  // Far more room than either format needs for the magnitudes it is given, which is why r.ec is
  // not consulted.
  char buf[512];
  if (d == 0 || (m >= 1e-4 && m < 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string t(buf, r.ptr);
    if (t.find('.') == std::string::npos) t += ".0";
    return t;
  }
  // to_chars writes a signed exponent of at least two digits, such as "1e+16" or "1e-05"; going
  // through stoi drops the plus and the padding, giving "1e16" and "1e-5".
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string t(buf, r.ptr);
  size_t e = t.find('e');
  std::string mant = t.substr(0, e);
  int exp = std::stoi(t.substr(e + 1));
  return mant + "e" + std::to_string(exp);
}

}  // namespace

// ---- Unit ----
Symbol UnitSort::name() const {
  static const Symbol s("Unit");
  return s;
}
// Only the output sort is named here, not the sort of the arguments. Inequality is decided on the
// values themselves, so it relies on equal things having equal bits.
void UnitSort::register_primitives(const ArcSort& self, TypeInfo& info) const {
  info.add_primitive(std::make_shared<AllEqualPrimitive>(
      "!=", 3, nullptr, self, [](std::span<const Value> a) { return holds(a[0] != a[1]); }));
}
std::optional<std::pair<Cost, Term>> UnitSort::extract_term(EGraph&, Value, Extractor&, TermDag& dag) const {
  return literal_term(dag, Literal::unit());
}

// ---- String ----
Symbol StringSort::name() const {
  static const Symbol s("String");
  return s;
}
void StringSort::register_primitives(const ArcSort& self, TypeInfo& info) const {
  info.add_primitive(std::make_shared<AllEqualPrimitive>("+", std::nullopt, self, nullptr, [](std::span<const Value> a) {
    std::string out;
    for (Value v : a) out += text_of(v);
    return some(string_value(Symbol(out)));
  }));
  info.add_primitive(std::make_shared<AllEqualPrimitive>("replace", 4, self, nullptr, [](std::span<const Value> a) {
    std::string s = text_of(a[0]), from = text_of(a[1]), to = text_of(a[2]);
    // An empty pattern matches at each character boundary, so "ab" with "-" gives "-a-b-". It
    // needs its own branch: in the loop below, find would match at i with length zero and i would
    // never advance.
    if (from.empty()) {
      std::string out = to;
      for (size_t i = 0; i < s.size();) {
        size_t len = 1;
        unsigned char c = s[i];
        // The lead byte tells how long a UTF-8 character is, so the inserted text does not split
        // one. substr clamps at the end if the last sequence is cut short.
        if (c >= 0xF0) len = 4; else if (c >= 0xE0) len = 3; else if (c >= 0xC0) len = 2;
        out += s.substr(i, len) + to;
        i += len;
      }
      return some(string_value(Symbol(out)));
    }
    std::string out;
    size_t i = 0;
    // Matches are taken left to right without overlap, and inserted text is not searched again:
    // "aaa" with "aa" replaced by "b" gives "ba".
    for (size_t j; (j = s.find(from, i)) != std::string::npos; i = j + from.size()) out += s.substr(i, j - i) + to;
    out += s.substr(i);
    return some(string_value(Symbol(out)));
  }));
}
std::optional<std::pair<Cost, Term>> StringSort::extract_term(EGraph&, Value v, Extractor&, TermDag& dag) const {
  return literal_term(dag, Literal::of_string(as_string_symbol(v)));
}

// ---- bool ----
Symbol BoolSort::name() const {
  static const Symbol s("bool");
  return s;
}
void BoolSort::register_primitives(const ArcSort&, TypeInfo& info) const {
  ArcSort b = info.get_sort_by_bool();
  add(info, "not", {b, b}, [](auto a) { return some(bool_value(a[0].bits == 0)); });
  add(info, "and", {b, b, b}, [](auto a) { return some(bool_value(a[0].bits && a[1].bits)); });
  add(info, "or", {b, b, b}, [](auto a) { return some(bool_value(a[0].bits || a[1].bits)); });
  // Both sides are reduced to zero or nonzero first, since comparing raw bits would treat two
  // different nonzero values as one true and one false.
  add(info, "xor", {b, b, b}, [](auto a) { return some(bool_value((a[0].bits != 0) != (a[1].bits != 0))); });
  add(info, "=>", {b, b, b}, [](auto a) { return some(bool_value(!a[0].bits || a[1].bits)); });
}
std::optional<std::pair<Cost, Term>> BoolSort::extract_term(EGraph&, Value v, Extractor&, TermDag& dag) const {
  return literal_term(dag, Literal::of_bool(v.bits != 0));
}

// ---- i64 ----
Symbol I64Sort::name() const {
  static const Symbol s("i64");
  return s;
}
void I64Sort::register_primitives(const ArcSort& self, TypeInfo& info) const {
  // Picks the smaller by unsigned comparison of the raw bits, so bits 3 and 5 give 3. That is a
  // consistent order for whatever sort is passed, not necessarily its numeric or alphabetical one.
  info.add_primitive(std::make_shared<AllEqualPrimitive>("ordering-min", 3, nullptr, nullptr, [](std::span<const Value> a) {
    if (a.size() != 2) fatal("assertion failed: values.len() == 2");
    return some(a[0].bits < a[1].bits ? a[0] : a[1]);
  }));
  info.add_primitive(std::make_shared<AllEqualPrimitive>("ordering-max", 3, nullptr, nullptr, [](std::span<const Value> a) {
    if (a.size() != 2) fatal("assertion failed: values.len() == 2");
    return some(a[0].bits > a[1].bits ? a[0] : a[1]);
  }));
  ArcSort i = info.get_sort_by_i64(), u = info.get_sort_by_unit(), b = info.get_sort_by_bool(),
          s = info.get_sort_by_string();
  using O = std::optional<Value>;
  auto arith = [&](const char* n, auto f) { add(info, n, {i, i, i}, i64_binop(f)); };
  // The overflow builtins report a sum that does not fit instead of running into undefined signed
  // overflow: INT64_MAX + 1 has no result.
  arith("+", [](int64_t x, int64_t y) -> O { int64_t r; return __builtin_add_overflow(x, y, &r) ? O() : i64_value(r); });
  arith("-", [](int64_t x, int64_t y) -> O { int64_t r; return __builtin_sub_overflow(x, y, &r) ? O() : i64_value(r); });
  arith("*", [](int64_t x, int64_t y) -> O { int64_t r; return __builtin_mul_overflow(x, y, &r) ? O() : i64_value(r); });
  // Truncates toward zero, so -7 / 2 is -3. INT64_MIN / -1 would be 2^63, one past the largest
  // int64_t, and is undefined in C++; the remainder below must exclude the same pair.
  arith("/", [](int64_t x, int64_t y) -> O {
    if (y == 0 || (x == INT64_MIN && y == -1)) return O();
    return i64_value(x / y);
  });
  arith("%", [](int64_t x, int64_t y) -> O {
    if (y == 0 || (x == INT64_MIN && y == -1)) return O();
    return i64_value(x % y);
  });
  arith("&", [](int64_t x, int64_t y) -> O { return i64_value(x & y); });
  arith("|", [](int64_t x, int64_t y) -> O { return i64_value(x | y); });
  arith("^", [](int64_t x, int64_t y) -> O { return i64_value(x ^ y); });
  // The cast makes a negative count huge, so one test rejects both negative counts and those of 64
  // or more. The shift is done unsigned and simply drops high bits, unlike * which checks: 1 << 63
  // gives INT64_MIN.
  arith("<<", [](int64_t x, int64_t y) -> O {
    if (uint64_t(y) >= 64) return O();
    return i64_value(int64_t(uint64_t(x) << y));
  });
  arith(">>", [](int64_t x, int64_t y) -> O {
    if (uint64_t(y) >= 64) return O();
    return i64_value(x >> y);
  });
  add(info, "not-i64", {i, i}, [](auto a) { return some(i64_value(~as_i64(a[0]))); });
  // Rounds down: 10 has 60 leading zeros, so the result is 63 - 60 = 3. The guard also keeps zero
  // away from __builtin_clzll, which is undefined for it.
  add(info, "log2", {i, i}, [](auto a) -> O {
    int64_t x = as_i64(a[0]);
    if (x <= 0) return O();
    return i64_value(63 - __builtin_clzll(uint64_t(x)));
  });
  auto cmp = [&](const char* n, auto f) { add(info, n, {i, i, u}, i64_binop([f](int64_t x, int64_t y) { return holds(f(x, y)); })); };
  cmp("<", [](int64_t x, int64_t y) { return x < y; });
  cmp(">", [](int64_t x, int64_t y) { return x > y; });
  cmp("<=", [](int64_t x, int64_t y) { return x <= y; });
  cmp(">=", [](int64_t x, int64_t y) { return x >= y; });
  // The same tests as cmp, but the outcome is a bool value, so a false comparison still produces a
  // result.
  auto bcmp = [&](const char* n, auto f) {
    add(info, n, {i, i, b}, i64_binop([f](int64_t x, int64_t y) { return some(bool_value(f(x, y))); }));
  };
  bcmp("bool-=", [](int64_t x, int64_t y) { return x == y; });
  bcmp("bool-<", [](int64_t x, int64_t y) { return x < y; });
  bcmp("bool->", [](int64_t x, int64_t y) { return x > y; });
  bcmp("bool-<=", [](int64_t x, int64_t y) { return x <= y; });
  bcmp("bool->=", [](int64_t x, int64_t y) { return x >= y; });
  arith("min", [](int64_t x, int64_t y) -> O { return i64_value(y < x ? y : x); });
  arith("max", [](int64_t x, int64_t y) -> O { return i64_value(y > x ? y : x); });
  add(info, "to-string", {i, s}, [](auto a) { return some(string_value(Symbol(std::to_string(as_i64(a[0]))))); });
  info.add_primitive(std::make_shared<AllEqualPrimitive>("count-matches", 3, s, self, [](std::span<const Value> a) {
    std::string t = text_of(a[0]), p = text_of(a[1]);
    int64_t n = 0;
    // An empty pattern matches around each character, hence characters plus one: "abc" gives 4.
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted.
    if (p.empty()) {
      for (size_t k = 0; k < t.size(); ++k)
        if ((static_cast<unsigned char>(t[k]) & 0xC0) != 0x80) ++n;
      return some(i64_value(n + 1));
    }
    // Stepping by the whole pattern keeps matches from overlapping, so "aaa" contains "aa" once.
    for (size_t k = 0; (k = t.find(p, k)) != std::string::npos; k += p.size()) ++n;
    return some(i64_value(n));
  }));
}
std::optional<std::pair<Cost, Term>> I64Sort::extract_term(EGraph&, Value v, Extractor&, TermDag& dag) const {
  return literal_term(dag, Literal::of_int(as_i64(v)));
}

// ---- f64 ----
Symbol F64Sort::name() const {
  static const Symbol s("f64");
  return s;
}
void F64Sort::register_primitives(const ArcSort&, TypeInfo& info) const {
  ArcSort f = info.get_sort_by_f64(), i = info.get_sort_by_i64(), u = info.get_sort_by_unit(),
          s = info.get_sort_by_string();
  using O = std::optional<Value>;
  auto arith = [&](const char* n, auto fn) { add(info, n, {f, f, f}, f64_binop(fn)); };
  arith("+", [](double x, double y) -> O { return f64_value(x + y); });
  arith("-", [](double x, double y) -> O { return f64_value(x - y); });
  arith("*", [](double x, double y) -> O { return f64_value(x * y); });
  // Negative zero equals 0 and is refused too, while a NaN divisor passes the test and gives NaN.
  arith("/", [](double x, double y) -> O { return y == 0 ? O() : O(f64_value(x / y)); });
  arith("%", [](double x, double y) -> O { return y == 0 ? O() : O(f64_value(std::fmod(x, y))); });
  arith("^", [](double x, double y) -> O { return f64_value(std::pow(x, y)); });
  // Flips only the sign bit, so 0.0 becomes -0.0 and a NaN keeps its payload.
  add(info, "neg", {f, f}, [](auto a) { return some(Value{a[0].bits ^ (uint64_t(1) << 63)}); });
  auto cmp = [&](const char* n, auto fn) { add(info, n, {f, f, u}, f64_binop([fn](double x, double y) { return holds(fn(x, y)); })); };
  cmp("<", [](double x, double y) { return x < y; });
  cmp(">", [](double x, double y) { return x > y; });
  cmp("<=", [](double x, double y) { return x <= y; });
  cmp(">=", [](double x, double y) { return x >= y; });
  // A NaN on one side yields the other side: if y is NaN the second test picks x, and if x is NaN
  // both tests fail and y is picked. max works the same way.
  arith("min", [](double x, double y) -> O { return f64_value((x < y || std::isnan(y)) ? x : y); });
  arith("max", [](double x, double y) -> O { return f64_value((x > y || std::isnan(y)) ? x : y); });
  add(info, "abs", {f, f}, [](auto a) { return some(Value{a[0].bits & ~(uint64_t(1) << 63)}); });
  add(info, "to-f64", {i, f}, [](auto a) { return some(f64_value(double(as_i64(a[0])))); });
  // Truncates toward zero and saturates, because casting a double outside the int64_t range is
  // undefined. NaN is tested first, as it would pass both range tests. The upper bound is 2^63 -
  // 1024, the largest double below 2^63, so anything greater is at least 2^63; -2^63 itself fits.
  add(info, "to-i64", {f, i}, [](auto a) {
    double d = as_f64(a[0]);
    if (std::isnan(d)) return some(i64_value(0));
    if (d > 9223372036854774784.0) return some(i64_value(INT64_MAX));
    if (d < -9223372036854775808.0) return some(i64_value(INT64_MIN));
    return some(i64_value(int64_t(d)));
  });
  add(info, "to-string", {f, s}, [](auto a) { return some(string_value(Symbol(f64_to_string(as_f64(a[0]))))); });
}
std::optional<std::pair<Cost, Term>> F64Sort::extract_term(EGraph&, Value v, Extractor&, TermDag& dag) const {
  return literal_term(dag, Literal::of_float(as_f64(v)));
}

}  // namespace velmora
