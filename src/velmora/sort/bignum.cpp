// BigInt and BigRat sorts: exact integers and rationals interned in process-wide tables.
#include "velmora/sort/bignum.hpp"

#include <mpfr.h>

#include <deque>
#include <mutex>
#include <unordered_map>

#include "velmora/sort/sort.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {

namespace {

// Represents each distinct big integer or rational by its position in a table, so that equal
// numbers have equal value bits. A primitive copies its operands out through Z or Q, computes with
// GMP, and usually returns a numeric result through big or rat, which give no result above
// kMaxBigBits and intern the rest. Rationals must be in canonical form before they are interned,
// or one number could get two values. Extraction writes numbers as decimal text under from-string,
// with bigrat joining the two halves of a rational, so its terms depend on those primitive names.
uint64_t hash_mpz(mpz_srcptr z, uint64_t h) {
  h = hash_word(h, uint64_t(mpz_sgn(z) + 1));
  size_t n = mpz_size(z);
  h = hash_word(h, n);
  for (size_t i = 0; i < n; ++i) h = hash_word(h, mpz_getlimbn(z, i));
  return h;
}

// One insertion-ordered table per number kind, each behind its own mutex; the lock is
// held for one find-or-append or one copy only.
template <class T>
struct NumberTable {
  // Hash and Eq look through the pointers, so the address of a caller's temporary finds an equal
  // number already stored.
  struct Hash {
    size_t operator()(const T* t) const;
  };
  struct Eq {
    bool operator()(const T* a, const T* b) const { return *a == *b; }
  };
  std::mutex mu;
  // The index keys point into this deque. push_back leaves existing elements where they are; a
  // vector would move them when it grows and leave the keys dangling.
  std::deque<T> items;
  std::unordered_map<const T*, uint64_t, Hash, Eq> index;

  Value intern(const T& x) {
    std::lock_guard lock(mu);
    auto it = index.find(&x);
    if (it != index.end()) return Value{it->second};
    items.push_back(x);
    uint64_t pos = items.size() - 1;
    // The key must be the address of the stored copy, not of x, which may be gone once the caller
    // returns. Positions start at 0 and nothing is erased, so a value stays good for the life of
    // the process.
    index.emplace(&items.back(), pos);
    return Value{pos};
  }
  // Returns a copy rather than a reference, so the caller computes on its own number after the
  // lock is released.
  T lookup(Value v) {
    std::lock_guard lock(mu);
    if (v.bits >= items.size()) fatal("big number value outside its table");
    return items[v.bits];
  }
};
template <>
size_t NumberTable<mpz_class>::Hash::operator()(const mpz_class* z) const { return hash_mpz(z->get_mpz_t(), 0); }
// The numerator's hash seeds the denominator's, so order matters: 2/3 and 3/2 feed different
// sequences.
template <>
size_t NumberTable<mpq_class>::Hash::operator()(const mpq_class* q) const {
  return hash_mpz(mpq_denref(q->get_mpq_t()), hash_mpz(mpq_numref(q->get_mpq_t()), 0));
}

// Allocated once on first use and not destroyed, so the table stays usable while other static
// objects are torn down at exit.
NumberTable<mpz_class>& int_table() {
  static auto* t = new NumberTable<mpz_class>();
  return *t;
}
NumberTable<mpq_class>& rat_table() {
  static auto* t = new NumberTable<mpq_class>();
  return *t;
}

using O = std::optional<Value>;
// In base 2 mpz_sizeinbase is exact and ignores the sign, so a number of exactly kMaxBigBits bits
// still fits.
bool too_big(const mpz_class& z) { return mpz_sizeinbase(z.get_mpz_t(), 2) > kMaxBigBits; }
O big(const mpz_class& z) { return too_big(z) ? O() : O(intern_big_int(z)); }
// Canonicalizing comes first because the table compares numerator and denominator separately: 2/4
// must become 1/2 to find the same entry. The denominator must be nonzero on entry.
O rat(mpq_class q) {
  q.canonicalize();
  if (too_big(q.get_num()) || too_big(q.get_den())) return O();
  return intern_big_rat(q);
}
O unit_if(bool b) { return b ? O(unit_value()) : O(); }

void add(TypeInfo& info, std::string name, std::vector<ArcSort> sorts, PrimFn fn) {
  info.add_primitive(std::make_shared<SimplePrimitive>(std::move(name), std::move(sorts), std::move(fn)));
}

mpz_class Z(Value v) { return lookup_big_int(v); }
mpq_class Q(Value v) { return lookup_big_rat(v); }

// Floor division by 2^n.
mpz_class shift_right(const mpz_class& a, uint64_t n) {
  mpz_class r;
  mpz_fdiv_q_2exp(r.get_mpz_t(), a.get_mpz_t(), n);
  return r;
}

// Accepts one optional sign and then digits, with underscores allowed after the first digit:
// "-1_000" gives -1000. A '-' or '+' followed by '+' is left in place, so "-+5" and "++5" fail in
// the digit loop, as does "--5" on its second minus.
std::optional<mpz_class> parse_bigint(std::string t) {
  bool neg = false;
  if (!t.empty() && t[0] == '-' && !(t.size() > 1 && t[1] == '+')) {
    neg = true;
    t.erase(0, 1);
  }
  if (!t.empty() && t[0] == '+' && !(t.size() > 1 && t[1] == '+')) t.erase(0, 1);
  if (t.empty() || t[0] == '_') return std::nullopt;
  std::string digits;
  for (char c : t) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  if (digits.empty()) return std::nullopt;
  // A decimal digit carries more than 3 bits, so a number with more significant digits than this
  // is over the limit anyway; refusing here avoids converting a very long string.
  if (digits.size() > kMaxBigBits / 3) return std::nullopt;
  mpz_class z(digits, 10);
  if (neg) z = -z;
  return z;
}

double rat_to_double(const mpq_class& q) {
  // Correctly rounded, with gradual underflow to subnormals.
  mpfr_exp_t old_min = mpfr_get_emin(), old_max = mpfr_get_emax();
  // MPFR significands lie in [0.5, 1), so these exponents match double: the smallest subnormal is
  // 0.5 * 2^-1073 = 2^-1074, and finite values stay below 2^1024.
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_t x;
  mpfr_init2(x, 53);
  // t records which way the result was rounded. It is passed along so that mpfr_subnormalize,
  // which shortens the significand for tiny results, can avoid rounding twice.
  int t = mpfr_set_q(x, q.get_mpq_t(), MPFR_RNDN);
  t = mpfr_check_range(x, t, MPFR_RNDN);
  mpfr_subnormalize(x, t, MPFR_RNDN);
  double d = mpfr_get_d(x, MPFR_RNDN);
  mpfr_clear(x);
  // The exponent range is MPFR state that outlasts this call, so it is put back for other users of
  // the library.
  mpfr_set_emin(old_min);
  mpfr_set_emax(old_max);
  return d;
}

}  // namespace

Value intern_big_int(const mpz_class& z) { return int_table().intern(z); }
mpz_class lookup_big_int(Value v) { return int_table().lookup(v); }
// Stores q as given, without reducing it or checking its size; callers other than rat must pass a
// canonical fraction.
Value intern_big_rat(const mpq_class& q) { return rat_table().intern(q); }
mpq_class lookup_big_rat(Value v) { return rat_table().lookup(v); }

Symbol BigIntSort::name() const {
  static const Symbol s("BigInt");
  return s;
}

void BigIntSort::register_primitives(const ArcSort&, TypeInfo& info) const {
  ArcSort i = info.get_sort_by_i64(), z = info.get_sort_by_bigint(), u = info.get_sort_by_unit(),
          b = info.get_sort_by_bool(), s = info.get_sort_by_string();
  // Decimal text carries the full int64_t range whatever the width of long on the platform. No
  // size check is applied on this path.
  add(info, "bigint", {i, z}, [](auto a) { return O(intern_big_int(mpz_class(std::to_string(as_i64(a[0]))))); });
  auto binop = [&](const char* n, auto f) {
    add(info, n, {z, z, z}, [f](std::span<const Value> a) -> O { return f(Z(a[0]), Z(a[1])); });
  };
  binop("+", [](const mpz_class& x, const mpz_class& y) { return big(x + y); });
  binop("-", [](const mpz_class& x, const mpz_class& y) { return big(x - y); });
  binop("*", [](const mpz_class& x, const mpz_class& y) -> O {
    // A product of p-bit and q-bit numbers has p + q - 1 or p + q bits, so above kMaxBigBits + 1
    // it cannot fit and is not computed. At exactly that sum it may fit, and big decides.
    if (mpz_sizeinbase(x.get_mpz_t(), 2) + mpz_sizeinbase(y.get_mpz_t(), 2) > kMaxBigBits + 1) return O();
    return big(x * y);
  });
  // Truncates toward zero, and % takes the sign of the dividend: -7 / 2 is -3 and -7 % 2 is -1.
  binop("/", [](const mpz_class& x, const mpz_class& y) -> O {
    if (y == 0) return O();
    mpz_class r;
    mpz_tdiv_q(r.get_mpz_t(), x.get_mpz_t(), y.get_mpz_t());
    return big(r);
  });
  binop("%", [](const mpz_class& x, const mpz_class& y) -> O {
    if (y == 0) return O();
    mpz_class r;
    mpz_tdiv_r(r.get_mpz_t(), x.get_mpz_t(), y.get_mpz_t());
    return big(r);
  });
  binop("&", [](const mpz_class& x, const mpz_class& y) { return big(x & y); });
  binop("|", [](const mpz_class& x, const mpz_class& y) { return big(x | y); });
  binop("^", [](const mpz_class& x, const mpz_class& y) { return big(x ^ y); });
  add(info, "<<", {z, i, z}, [](auto a) -> O {
    int64_t n = as_i64(a[1]);
    mpz_class x = Z(a[0]);
    if (n < 0) return O();
    // Zero stays zero however far it is shifted, so it skips the size test, which would count it
    // as one bit and refuse large shifts.
    if (x == 0) return big(x);
    if (uint64_t(n) + mpz_sizeinbase(x.get_mpz_t(), 2) > kMaxBigBits) return O();
    mpz_class r;
    mpz_mul_2exp(r.get_mpz_t(), x.get_mpz_t(), uint64_t(n));
    return big(r);
  });
  // Rounds down for negative numbers, as an arithmetic shift does: -5 >> 1 is -3.
  add(info, ">>", {z, i, z}, [](auto a) -> O {
    int64_t n = as_i64(a[1]);
    if (n < 0) return O();
    return big(shift_right(Z(a[0]), uint64_t(n)));
  });
  // Two's complement inversion without a fixed width: 5 becomes -6.
  add(info, "not-Z", {z, z}, [](auto a) { return big(-Z(a[0]) - 1); });
  add(info, "bits", {z, z}, [](auto a) {
    mpz_class x = abs(Z(a[0]));
    // mpz_sizeinbase reports 1 for zero, so zero is handled apart to give 0 bits; 8 gives 4, and
    // the sign is ignored.
    return big(x == 0 ? mpz_class(0) : mpz_class(std::to_string(mpz_sizeinbase(x.get_mpz_t(), 2))));
  });
  auto add_cmp = [&](const char* n, auto f) {
    // cmp promises only the sign of its result, so f must test against 0 and not against 1 or -1.
    add(info, n, {z, z, u}, [f](std::span<const Value> a) { return unit_if(f(cmp(Z(a[0]), Z(a[1])))); });
  };
  add_cmp("<", [](int c) { return c < 0; });
  add_cmp(">", [](int c) { return c > 0; });
  add_cmp("<=", [](int c) { return c <= 0; });
  add_cmp(">=", [](int c) { return c >= 0; });
  auto add_bcmp = [&](const char* n, auto f) {
    add(info, n, {z, z, b}, [f](std::span<const Value> a) { return O(bool_value(f(cmp(Z(a[0]), Z(a[1]))))); });
  };
  add_bcmp("bool-=", [](int c) { return c == 0; });
  add_bcmp("bool-<", [](int c) { return c < 0; });
  add_bcmp("bool->", [](int c) { return c > 0; });
  add_bcmp("bool-<=", [](int c) { return c <= 0; });
  add_bcmp("bool->=", [](int c) { return c >= 0; });
  binop("min", [](const mpz_class& x, const mpz_class& y) { return big(y < x ? y : x); });
  binop("max", [](const mpz_class& x, const mpz_class& y) { return big(y > x ? y : x); });
  add(info, "to-string", {z, s}, [](auto a) { return O(string_value(Symbol(Z(a[0]).get_str(10)))); });
  add(info, "from-string", {s, z}, [](auto a) -> O {
    auto zz = parse_bigint(as_string_symbol(a[0]).str());
    return zz ? big(*zz) : O();
  });
}

std::optional<std::pair<Cost, Term>> BigIntSort::extract_term(EGraph&, Value v, Extractor&, TermDag& dag) const {
  Term lit = dag.lit(Literal::of_string(Symbol(lookup_big_int(v).get_str(10))));
  return std::pair<Cost, Term>{1, dag.app(Symbol("from-string"), {lit})};
}

Symbol BigRatSort::name() const {
  static const Symbol s("BigRat");
  return s;
}

void BigRatSort::register_primitives(const ArcSort&, TypeInfo& info) const {
  ArcSort q = info.get_sort_by_bigrat(), z = info.get_sort_by_bigint(), f = info.get_sort_by_f64(),
          u = info.get_sort_by_unit();
  auto binop = [&](const char* n, auto fn) {
    add(info, n, {q, q, q}, [fn](std::span<const Value> a) -> O { return fn(Q(a[0]), Q(a[1])); });
  };
  auto unop = [&](const char* n, auto fn) {
    add(info, n, {q, q}, [fn](std::span<const Value> a) -> O { return fn(Q(a[0])); });
  };
  binop("+", [](const mpq_class& x, const mpq_class& y) { return rat(x + y); });
  binop("-", [](const mpq_class& x, const mpq_class& y) { return rat(x - y); });
  binop("*", [](const mpq_class& x, const mpq_class& y) { return rat(x * y); });
  binop("/", [](const mpq_class& x, const mpq_class& y) -> O { return y == 0 ? O() : rat(x / y); });
  binop("min", [](const mpq_class& x, const mpq_class& y) { return rat(y < x ? y : x); });
  binop("max", [](const mpq_class& x, const mpq_class& y) { return rat(y < x ? x : y); });
  unop("neg", [](const mpq_class& x) { return rat(-x); });
  unop("abs", [](const mpq_class& x) { return rat(abs(x)); });
  unop("floor", [](const mpq_class& x) {
    mpz_class r;
    mpz_fdiv_q(r.get_mpz_t(), x.get_num_mpz_t(), x.get_den_mpz_t());
    return rat(mpq_class(r));
  });
  unop("ceil", [](const mpq_class& x) {
    mpz_class r;
    mpz_cdiv_q(r.get_mpz_t(), x.get_num_mpz_t(), x.get_den_mpz_t());
    return rat(mpq_class(r));
  });
  // t is x truncated toward zero and frac the distance left. The sign of the step comes from x,
  // because t may be 0: -1/2 truncates to 0 and becomes -1.
  unop("round", [](const mpq_class& x) {
    mpz_class t;
    mpz_tdiv_q(t.get_mpz_t(), x.get_num_mpz_t(), x.get_den_mpz_t());
    mpq_class frac = abs(x - mpq_class(t));
    // Halves go away from zero.
    if (frac * 2 >= 1) t += (x >= 0 ? 1 : -1);
    return rat(mpq_class(t));
  });
  add(info, "bigrat", {z, z, q}, [](auto a) -> O {
    mpz_class n = Z(a[0]), d = Z(a[1]);
    // Must precede rat, whose canonicalize would divide by zero. Otherwise any sign and common
    // factor are settled there: 4 over -6 becomes -2/3.
    if (d == 0) return O();
    return rat(mpq_class(n, d));
  });
  add(info, "numer", {q, z}, [](auto a) { return big(Q(a[0]).get_num()); });
  add(info, "denom", {q, z}, [](auto a) { return big(Q(a[0]).get_den()); });
  add(info, "to-f64", {q, f}, [](auto a) { return O(f64_value(rat_to_double(Q(a[0])))); });
  binop("pow", [](const mpq_class& a, const mpq_class& b) -> O {
    if (b.get_den() != 1) return O();
    // Zero is settled first, since a negative exponent would invert it below: 0^0 is 1, a positive
    // power is 0 and a negative one has no result.
    if (a == 0) {
      if (b == 0) return rat(mpq_class(1));
      return b > 0 ? rat(mpq_class(0)) : O();
    }
    mpq_class base = a;
    mpz_class e = b.get_num();
    if (e < 0) {
      base = 1 / a;
      e = -e;
    }
    if (!e.fits_ulong_p() || e > mpz_class("9223372036854775807")) return O();
    unsigned long n = e.get_ui();
    size_t bits = std::max(mpz_sizeinbase(base.get_num_mpz_t(), 2), mpz_sizeinbase(base.get_den_mpz_t(), 2));
    // The larger part is at least 2^(bits - 1), so its n-th power exceeds n * (bits - 1) bits;
    // past the limit it is refused before being computed. With bits at 1 the base is 1 or -1,
    // which does not grow, and the division would be by zero.
    if (bits > 1 && n > kMaxBigBits / (bits - 1)) return O();
    mpq_class r;
    // Raising the two parts separately is enough, because powers of coprime numbers stay coprime.
    mpz_pow_ui(mpq_numref(r.get_mpq_t()), base.get_num_mpz_t(), n);
    mpz_pow_ui(mpq_denref(r.get_mpq_t()), base.get_den_mpz_t(), n);
    return rat(r);
  });
  // 1 is the only rational whose natural logarithm is rational, so other inputs have no exact
  // answer.
  unop("log", [](const mpq_class& x) -> O { return x == 1 ? rat(mpq_class(0)) : O(); });
  unop("sqrt", [](const mpq_class& x) -> O {
    if (x <= 0) return O();
    mpz_class r = sqrt(x.get_num()), s = sqrt(x.get_den());
    // GMP's sqrt rounds down, so squaring back tests for a perfect square. In lowest terms a
    // fraction is a square only if both parts are: 9/4 gives 3/2, while 2 has no result.
    if (r * r != x.get_num() || s * s != x.get_den()) return O();
    return rat(mpq_class(r, s));
  });
  unop("cbrt", [](const mpq_class& x) -> O { return x == 1 ? rat(mpq_class(1)) : O(); });
  auto add_cmp = [&](const char* n, auto fn) {
    add(info, n, {q, q, u}, [fn](std::span<const Value> a) { return unit_if(fn(cmp(Q(a[0]), Q(a[1])))); });
  };
  add_cmp("<", [](int c) { return c < 0; });
  add_cmp(">", [](int c) { return c > 0; });
  add_cmp("<=", [](int c) { return c <= 0; });
  add_cmp(">=", [](int c) { return c >= 0; });
}

std::optional<std::pair<Cost, Term>> BigRatSort::extract_term(EGraph&, Value v, Extractor&, TermDag& dag) const {
  // The parts are stored canonically, so the sign is in the numerator and the term for -2/3 is
  // bigrat of from-string "-2" and from-string "3". The cost is a flat 1 despite the nested
  // applications.
  mpq_class q = lookup_big_rat(v);
  Symbol from_string("from-string");
  Term n = dag.lit(Literal::of_string(Symbol(q.get_num().get_str(10))));
  Term nn = dag.app(from_string, {n});
  Term d = dag.lit(Literal::of_string(Symbol(q.get_den().get_str(10))));
  Term dd = dag.app(from_string, {d});
  return std::pair<Cost, Term>{1, dag.app(Symbol("bigrat"), {nn, dd})};
}

}  // namespace velmora
