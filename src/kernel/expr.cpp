/*
 * Gives pool nodes their equality, keyed hash and diagnostic text. Children are compared, hashed
 * and printed as ids and are not followed, so the work depends on the one node and not on the
 * expression below it. The hash functions that take loose parts must feed Hasher the same words in
 * the same order as node_hash does for the finished node, or a lookup by parts would miss it.
 * node_equal and node_hash change together: a field hashed but not compared would let equal nodes
 * hash apart.
 */
#include "kernel/expr.hpp"

#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quorvane {

// The enumerator's number is the index, so the table follows the order of Domain, and a value
// outside the enum would read past its end. The two tables below work the same way.
const char* domain_name(Domain d) {
  static constexpr const char* kNames[] = {"Real", "Complex", "Integer", "Positive", "NonNegative", "NonZero"};
  return kNames[static_cast<int>(d)];
}

const char* predicate_kind_name(PredicateKind k) {
  static constexpr const char* kNames[] = {"Lt", "Le", "Gt", "Ge", "Eq", "Ne", "And", "Or", "Not", "True", "False"};
  return kNames[static_cast<int>(k)];
}

// The order is also that of the ExprData alternatives, since kind_of casts the variant index to
// NodeKind.
const char* node_kind_name(NodeKind k) {
  static constexpr const char* kNames[] = {"Symbol", "Integer", "Rational", "Float", "Add", "Mul", "Pow",
                                           "Func", "Piecewise", "Predicate", "Forall", "Exists", "BigO",
                                           "RootSum"};
  return kNames[static_cast<int>(k)];
}

namespace {

// Joins lambdas into one callable for std::visit. Without a catch-all lambda, a node kind that has
// no case fails to compile.
template <class... F>
struct Overloaded : F... { using F::operator()...; };
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A small multiply-xorshift hasher; the per-pool key keeps collision patterns pool-specific.
class Hasher {
 public:
  explicit Hasher(uint64_t key) : h_(key ^ 0x243f6a8885a308d3ULL) {}
  // One multiply per word: every node is hashed once per interning, and the
  // full mix at finish() spreads the state over the bits the tables use.
  // Each step is a bijection of the state for a given word, so lists of equal
  // length collide no more often than the final mix makes them.
  void word(uint64_t w) { h_ = (std::rotl(h_, 23) ^ w) * 0x9e3779b97f4a7c15ULL; }
  void bytes(std::string_view s) {
    // The length goes in first because the tail is padded with zeros: "a" and "a" followed by a
    // zero byte would otherwise give the same word. An 11-byte name writes 11, one full word and
    // one word holding 3 bytes.
    word(s.size());
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      word(w);
    }
    if (i < s.size()) {
      // Must start at zero: the copy fills only the first bytes, and leftovers in the rest would
      // make equal names hash differently.
      uint64_t w = 0;
      std::memcpy(&w, s.data() + i, s.size() - i);
      word(w);
    }
  }
  void mpz(mpz_srcptr z) {
    // Writes sign, limb count, then the limbs from the least significant. word_sized repeats this
    // layout, so the two must change together.
    word(uint64_t(int64_t(mpz_sgn(z))));
    size_t n = mpz_size(z);
    word(n);
    for (size_t i = 0; i < n; ++i) word(mpz_getlimbn(z, i));
  }
  // mpz() of a value that fits a word, without the GMP integer.
  void word_sized(int64_t v) {
    // With 64-bit limbs these are the words mpz() writes: -5 gives sign -1, count 1, limb 5, and 0
    // gives sign 0, count 0 and no limb.
    word(uint64_t(int64_t(v > 0) - int64_t(v < 0)));
    word(v != 0);
    // Negated as unsigned, because -v overflows for the least int64_t; this way it gives 2^63.
    if (v != 0) word(v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v));
  }
  // Two 32-bit ids per mixed word: sums and products are hashed at every rebuild.
  void ids(std::span<const ExprId> v) {
    // Without the count, [7] and [0, 7] would both write the single word 7.
    word(v.size());
    size_t i = 0;
    for (; i + 2 <= v.size(); i += 2) word(uint64_t(raw(v[i])) << 32 | raw(v[i + 1]));
    if (i < v.size()) word(raw(v[i]));
  }
  uint64_t finish() const { return mix(h_ ^ (h_ >> 29)); }

 private:
  // Each step can be undone (xor with a right shift, multiplication by an odd number), so
  // different states stay different.
  static uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
  }
  uint64_t h_;
};

void hash_float(Hasher& h, const BigFloat& f) {
  // The precision is part of the hash, so one value held at two precisions hashes differently. The
  // words after it mark the class: NaN, zero, the two infinities, or 3 for a finite value followed
  // by its exponent and mantissa.
  h.word(f.prec);
  mpfr_srcptr x = f.inner.get();
  if (mpfr_nan_p(x)) return h.word(0x6e616e);  // every NaN alike
  if (mpfr_zero_p(x)) return h.word(0);        // both zeros alike
  if (mpfr_inf_p(x)) return h.word(mpfr_signbit(x) ? 2 : 1);
  // Exact value as odd mantissa × 2^exp, independent of the inner precision.
  mpz_class m;
  // Gives x = m × 2^e with m as wide as the inner precision. For 6 at 53 bits m is 6 × 2^50 and e
  // is -50; the shift of 51 leaves 3 and exponent 1. At 64 bits e is -61 and the shift 62, which
  // again leaves 3 and 1.
  mpfr_exp_t e = mpfr_get_z_2exp(m.get_mpz_t(), x);
  // Zero has returned above, so a set bit exists. The bits shifted out are all zero, so the
  // division is exact for negative m too.
  mp_bitcnt_t shift = mpz_scan1(m.get_mpz_t(), 0);
  mpz_tdiv_q_2exp(m.get_mpz_t(), m.get_mpz_t(), shift);
  h.word(3);
  h.word(uint64_t(int64_t(e) + int64_t(shift)));
  h.mpz(m.get_mpz_t());
}

}  // namespace

bool node_equal(const ExprData& a, const ExprData& b) {
  // Equal indices are what lets each std::get below name x's own type for b without throwing.
  if (a.index() != b.index()) return false;
  return std::visit(
      Overloaded{
          [&](const node::Symbol& x) {
            const auto& y = std::get<node::Symbol>(b);
            return x.commutative == y.commutative && x.domain == y.domain && x.name == y.name;
          },
          [&](const node::Integer& x) { return x.value == std::get<node::Integer>(b).value; },
          [&](const node::Rational& x) { return x.value == std::get<node::Rational>(b).value; },
          [&](const node::Float& x) { return x.value == std::get<node::Float>(b).value; },
          [&](const node::Add& x) { return x.children == std::get<node::Add>(b).children; },
          [&](const node::Mul& x) { return x.children == std::get<node::Mul>(b).children; },
          [&](const node::Pow& x) {
            const auto& y = std::get<node::Pow>(b);
            return x.base == y.base && x.exp == y.exp;
          },
          [&](const node::Func& x) {
            const auto& y = std::get<node::Func>(b);
            return x.args == y.args && x.name == y.name;
          },
          [&](const node::Piecewise& x) {
            const auto& y = std::get<node::Piecewise>(b);
            return x.default_value == y.default_value && x.branches == y.branches;
          },
          [&](const node::Predicate& x) {
            const auto& y = std::get<node::Predicate>(b);
            return x.kind == y.kind && x.args == y.args;
          },
          [&](const node::Forall& x) {
            const auto& y = std::get<node::Forall>(b);
            return x.var == y.var && x.body == y.body;
          },
          [&](const node::Exists& x) {
            const auto& y = std::get<node::Exists>(b);
            return x.var == y.var && x.body == y.body;
          },
          [&](const node::BigO& x) { return x.arg == std::get<node::BigO>(b).arg; },
          [&](const node::RootSum& x) {
            const auto& y = std::get<node::RootSum>(b);
            return x.poly == y.poly && x.var == y.var && x.body == y.body;
          },
      },
      a);
}

// Agrees with node_hash for Add and Mul only. A Predicate, for one, writes its own kind between
// the tag and the ids.
uint64_t operands_hash(NodeKind kind, std::span<const ExprId> ids, uint64_t key) {
  Hasher h(key);
  h.word(uint64_t(kind));  // the variant index, as node_hash writes it
  h.ids(ids);
  return h.finish();
}

// Base and exponent go in as separate words, in this order, so x^2 and 2^x are told apart.
uint64_t pow_hash(ExprId base, ExprId exp, uint64_t key) {
  Hasher h(key);
  h.word(uint64_t(NodeKind::Pow));
  h.word(raw(base));
  h.word(raw(exp));
  return h.finish();
}

uint64_t call_hash(std::string_view name, std::span<const ExprId> args, uint64_t key) {
  Hasher h(key);
  h.word(uint64_t(NodeKind::Func));
  h.bytes(name);
  h.ids(args);
  return h.finish();
}

// Must match the Rational case in node_hash, numerator before denominator. The parts are hashed as
// given: 2/4 does not hash like a stored 1/2.
uint64_t word_rational_hash(int64_t num, int64_t den, uint64_t key) {
  Hasher h(key);
  h.word(uint64_t(NodeKind::Rational));
  h.word_sized(num);
  h.word_sized(den);
  return h.finish();
}

uint64_t node_hash(const ExprData& d, uint64_t key) {
  // The kinds the constructors make most often skip the visit's dispatch.
  if (const auto* m = std::get_if<node::Mul>(&d)) return operands_hash(NodeKind::Mul, m->children, key);
  if (const auto* a = std::get_if<node::Add>(&d)) return operands_hash(NodeKind::Add, a->children, key);
  if (const auto* p = std::get_if<node::Pow>(&d)) return pow_hash(p->base, p->exp, key);
  if (const auto* f = std::get_if<node::Func>(&d)) return call_hash(f->name, f->args, key);
  Hasher h(key);
  // The same number the helpers write as NodeKind, because enum and variant share one order.
  h.word(d.index());
  // The catch-all at the end makes this visit compile for a new node kind that has no case, and
  // reaching it is undefined behaviour. Add a case here whenever ExprData grows.
  std::visit(Overloaded{
                 [&](const node::Symbol& x) {
                   h.bytes(x.name);
                   // The domain is shifted to leave the low bit for the flag: Positive (3) and
                   // commutative gives 7.
                   h.word(uint64_t(x.domain) << 1 | uint64_t(x.commutative));
                 },
                 [&](const node::Integer& x) { h.mpz(x.value.inner.get_mpz_t()); },
                 [&](const node::Rational& x) {
                   h.mpz(x.value.inner.get_num_mpz_t());
                   h.mpz(x.value.inner.get_den_mpz_t());
                 },
                 [&](const node::Float& x) { hash_float(h, x.value); },
                 [&](const node::Piecewise& x) {
                   // The count comes before the pairs so that lists of different length start
                   // differently; the default value closes the sequence.
                   h.word(x.branches.size());
                   for (auto [c, v] : x.branches) h.word(uint64_t(raw(c)) << 32 | raw(v));
                   h.word(raw(x.default_value));
                 },
                 [&](const node::Predicate& x) {
                   h.word(uint64_t(x.kind));
                   h.ids(x.args);
                 },
                 [&](const node::Forall& x) { h.word(uint64_t(raw(x.var)) << 32 | raw(x.body)); },
                 [&](const node::Exists& x) { h.word(uint64_t(raw(x.var)) << 32 | raw(x.body)); },
                 [&](const node::BigO& x) { h.word(raw(x.arg)); },
                 [&](const node::RootSum& x) {
                   h.word(raw(x.poly));
                   h.word(raw(x.var));
                   h.word(raw(x.body));
                 },
                 // Sums, products, powers and calls were hashed above.
                 [](const auto&) { std::unreachable(); },
             },
             d);
  return h.finish();
}

std::string diagnostic_text(ExprId id) { return fmt::format("ExprId({})", raw(id)); }

namespace {
// Ids 4 and 9 give [ExprId(4), ExprId(9)]; an empty list gives [].
std::string ids_text(const std::vector<ExprId>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + diagnostic_text(v[i]);
  return s + "]";
}
}  // namespace

// Needs no pool, since children appear only as ids: a power of nodes 3 and 7 prints as Pow { base:
// ExprId(3), exp: ExprId(7) }. Doubled braces in the formats are fmt's escape for a single one.
std::string diagnostic_text(const ExprData& d) {
  using fmt::format;
  return std::visit(
      Overloaded{
          [](const node::Symbol& x) {
            return format("Symbol {{ name: \"{}\", domain: {}, commutative: {} }}", x.name,
                          domain_name(x.domain), x.commutative);
          },
          [](const node::Integer& x) { return format("Integer(BigInt({}))", x.value.decimal()); },
          [](const node::Rational& x) { return format("Rational(BigRat({}))", x.value.text()); },
          [](const node::Float& x) {
            return format("Float(BigFloat {{ inner: {}, prec: {} }})", float_decimal_text(x.value.inner.get()),
                          x.value.prec);
          },
          [](const node::Add& x) { return format("Add({})", ids_text(x.children)); },
          [](const node::Mul& x) { return format("Mul({})", ids_text(x.children)); },
          [](const node::Pow& x) {
            return format("Pow {{ base: {}, exp: {} }}", diagnostic_text(x.base), diagnostic_text(x.exp));
          },
          [](const node::Func& x) { return format("Func {{ name: \"{}\", args: {} }}", x.name, ids_text(x.args)); },
          [](const node::Piecewise& x) {
            std::string b = "[";
            for (size_t i = 0; i < x.branches.size(); ++i)
              b += format("{}({}, {})", i ? ", " : "", diagnostic_text(x.branches[i].first),
                          diagnostic_text(x.branches[i].second));
            // The closing bracket stands in this format string, as b only opens the list; with no
            // branches the two still make [].
            return format("Piecewise {{ branches: {}], default: {} }}", b, diagnostic_text(x.default_value));
          },
          [](const node::Predicate& x) {
            return format("Predicate {{ kind: {}, args: {} }}", predicate_kind_name(x.kind), ids_text(x.args));
          },
          [](const node::Forall& x) {
            return format("Forall {{ var: {}, body: {} }}", diagnostic_text(x.var), diagnostic_text(x.body));
          },
          [](const node::Exists& x) {
            return format("Exists {{ var: {}, body: {} }}", diagnostic_text(x.var), diagnostic_text(x.body));
          },
          [](const node::BigO& x) { return format("BigO({})", diagnostic_text(x.arg)); },
          [](const node::RootSum& x) {
            return format("RootSum {{ poly: {}, var: {}, body: {} }}", diagnostic_text(x.poly),
                          diagnostic_text(x.var), diagnostic_text(x.body));
          },
      },
      d);
}

}  // namespace quorvane
