// Canonical constructors: flatten and order sums and products, normalise numbers.
#include <algorithm>
#include <numeric>
#include <optional>

#include <absl/container/inlined_vector.h>

#include "base/internal_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

namespace {
[[gnu::always_inline]] inline const std::vector<ExprId>* spliceable(const ExprData& n, FlattenKind kind) {
  if (kind == FlattenKind::Sum) {
    if (auto* a = std::get_if<node::Add>(&n)) return &a->children;
  } else if (auto* m = std::get_if<node::Mul>(&n)) {
    return &m->children;
  }
  return nullptr;
}
[[gnu::always_inline]] inline const std::vector<ExprId>* spliceable(const ExprPool& pool, ExprId id, FlattenKind kind) {
  return spliceable(pool.node(id), kind);
}

// Orders `ids`, whose first `sorted` entries are in order already. Operand
// lists are short and mostly sorted up to a few late entries (a rewrite keeps
// the order of the operands it leaves alone): inserting those few into the
// sorted prefix costs less than std::sort's pass over the whole list.
template <class Ids>
void order_from(Ids& ids, size_t sorted) {
  constexpr size_t kInsertionLimit = 32;
  if (ids.size() > kInsertionLimit) {
    std::sort(ids.begin(), ids.end());
    return;
  }
  ExprId* a = ids.data();
  for (size_t i = sorted; i < ids.size(); ++i) {
    const ExprId v = a[i];
    size_t j = i;
    if (v < a[0]) {
      for (; j > 0; --j) a[j] = a[j - 1];
    } else {
      // a[0] ≤ v bounds the walk down.
      for (; v < a[j - 1]; --j) a[j] = a[j - 1];
    }
    a[j] = v;
  }
}

// Rebuilt sums and products mostly arrive in order already: a check is cheaper than a sort.
void sort_ids(std::vector<ExprId>& ids) {
  const auto first_out = std::ranges::is_sorted_until(ids);
  if (first_out != ids.end()) order_from(ids, size_t(first_out - ids.begin()));
}

constexpr uint32_t one_deeper(uint32_t d) { return d == UINT32_MAX ? d : d + 1; }

// What interning a sum or product of these operands records about them
// (ExprPool::compute_meta), gathered while flatten looks at them anyway.
struct OperandSummary {
  uint32_t deepest = 0;
  bool unbounded = false;
  bool domain_facts = false;
  uint8_t flags = 0;  // operand_flags but SameKind: summaries are kept only for flat results

  // The operands of `e`, which is spliced in: its own facts are theirs (a sum
  // or product is one deeper than its deepest operand, unbounded or holding a
  // fact exactly when one of them is, and notes their Zero/One flags).
  void add_spliced(const PoolEntry& e) {
    deepest = std::max(deepest, e.depth - 1);
    unbounded |= e.unbounded;
    domain_facts |= e.domain_facts;
    flags |= e.operands & (operand_flags::Zero | operand_flags::One | operand_flags::Imaginary);
    if (e.operands & operand_flags::Numbers) flags |= operand_flags::Number | operand_flags::Numbers;
    if (e.operands & operand_flags::Number) count_number();
  }
  // Runs once per operand of every sum and product built: the facts are
  // or-ed without branches.
  void add(const PoolEntry& e) {
    deepest = std::max(deepest, e.depth);
    unbounded |= e.unbounded;
    domain_facts |= e.domain_facts;
    switch (kind_of(e.node)) {
      case NodeKind::Integer: {
        count_number();
        const BigInt& z = std::get<node::Integer>(e.node).value;
        if (z.is_zero()) flags |= operand_flags::Zero;
        if (z.is_one()) flags |= operand_flags::One;
        break;
      }
      case NodeKind::Rational: count_number(); break;
      case NodeKind::Symbol:
        // Only a complex symbol can be I: the domain settles nearly all of them without the call.
        if (std::get<node::Symbol>(e.node).domain == Domain::Complex && imaginary_operand(e))
          flags |= operand_flags::Imaginary;
        break;
      case NodeKind::Pow:
        // imaginary_operand's answer for a power, noted when it was stored.
        if (e.operands & operand_flags::PowerOfI) flags |= operand_flags::Imaginary;
        break;
      default: break;
    }
  }
  void count_number() { flags |= flags & operand_flags::Number ? operand_flags::Numbers : operand_flags::Number; }
};

// flatten_children, also telling whether every operand commutes. A spliced
// product commutes exactly when all its factors do (the pool records that at
// interning), so the answer for the given list is the answer for the flat one.
// When the result is flat after splicing at most one level, `summary`
// receives the facts of its operands.
std::vector<ExprId> flatten(const ExprPool& pool, std::vector<ExprId> children, FlattenKind kind, bool& commute,
                            std::optional<OperandSummary>* summary = nullptr) {
  // One level of nesting, the usual case, is spliced without the stack below.
  // A child stands for at most max(1, its own count) entries at any moment of
  // that walk, so within `bound` the walk would not have met the limit either.
  bool any = false;
  size_t bound = 0;
  OperandSummary facts;
  for (ExprId c : children) {
    const PoolEntry& e = pool.entry(c);
    commute = commute && e.commutative;
    const auto* kids = spliceable(e.node, kind);
    any = any || kids;
    bound += kids ? std::max<size_t>(1, kids->size()) : 1;
    if (summary) {
      if (kids)
        facts.add_spliced(e);
      else
        facts.add(e);
    }
  }
  if (!any) {
    if (summary) *summary = facts;
    return children;
  }
  if (bound <= kFlattenLimit) {
    std::vector<ExprId> out;
    out.reserve(bound);
    bool deeper = false;
    for (ExprId c : children) {
      const PoolEntry& e = pool.entry(c);
      const auto* kids = spliceable(e.node, kind);
      if (!kids) {
        out.push_back(c);
        continue;
      }
      // Whether a spliced operand holds another level was noted at its interning.
      deeper = deeper || (e.operands & operand_flags::SameKind);
      out.insert(out.end(), kids->begin(), kids->end());
    }
    if (!deeper) {
      if (summary) *summary = facts;
      return out;
    }
  }

  std::vector<ExprId> out;
  std::vector<ExprId> stack(children.rbegin(), children.rend());
  while (!stack.empty()) {
    ExprId cur = stack.back();
    stack.pop_back();
    if (const auto* kids = spliceable(pool, cur, kind)) {
      if (out.size() + stack.size() + kids->size() > kFlattenLimit) return children;
      stack.insert(stack.end(), kids->rbegin(), kids->rend());
    } else {
      out.push_back(cur);
    }
  }
  return out;
}
}  // namespace

std::vector<ExprId> flatten_children(const ExprPool& pool, std::vector<ExprId> children, FlattenKind kind) {
  bool commute = true;
  return flatten(pool, std::move(children), kind, commute);
}

bool is_imaginary_unit(const ExprPool& pool, ExprId id) {
  const auto* s = std::get_if<node::Symbol>(&pool.node(id));
  // The domain first: the rules ask this of every symbol factor, and one byte
  // settles nearly all of them before any text is compared.
  return s && s->domain == Domain::Complex && s->name == "I";
}

ExprId ExprPool::symbol(std::string_view name, Domain domain) {
  return intern(node::Symbol{std::string(name), domain, true});
}
ExprId ExprPool::imaginary_unit() { return symbol("I", Domain::Complex); }
ExprId ExprPool::pos_infinity() { return symbol("\u221e", Domain::Positive); }

namespace {
// The value of `z` when it lies in [−limit, limit].
std::optional<int64_t> small_value(mpz_srcptr z, int64_t limit) {
  if (z->_mp_size == 0) return 0;
  if (z->_mp_size != 1 && z->_mp_size != -1) return std::nullopt;
  const mp_limb_t magnitude = z->_mp_d[0];
  if (magnitude > mp_limb_t(limit)) return std::nullopt;
  return z->_mp_size > 0 ? int64_t(magnitude) : -int64_t(magnitude);
}
}  // namespace

// Small integers go through the table of known ids: the same node either way,
// made at the same moment when it is new, without hashing a BigInt each time.
ExprId ExprPool::integer(BigInt v) {
  if (auto small = small_value(v.inner.get_mpz_t(), kSmallInteger)) return integer_i64(*small);
  return intern(node::Integer{std::move(v)});
}
ExprId ExprPool::integer_i32(int32_t v) { return integer_i64(v); }
ExprId ExprPool::integer_i64(int64_t v) {
  if (v < -kSmallInteger || v > kSmallInteger) return intern(node::Integer{BigInt::from_i64(v)});
  std::atomic<uint32_t>& known = small_integers_[size_t(v + kSmallInteger)];
  if (const uint32_t id = known.load(std::memory_order_acquire); id != kNoId) return expr_id(id);
  // Interning finds a shared node before a private one, so a shared id is the answer from now on.
  const ExprId id = intern(node::Integer{BigInt::from_i64(v)});
  if (!is_private(id)) known.store(raw(id), std::memory_order_release);
  return id;
}

ExprId ExprPool::from_rational(const mpq_class& v) {
  // An integer needs no copy and no gcd; the small ones not even a BigInt.
  if (v.get_den() == 1) {
    if (auto small = small_value(v.get_num_mpz_t(), kSmallInteger)) return integer_i64(*small);
    return integer(BigInt(mpz_class(v.get_num())));
  }
  return from_rational_owned(v);
}

ExprId ExprPool::from_rational_owned(mpq_class v) {
  if (v.get_den() == 0) fatal("division by zero");
  v.canonicalize();
  if (v.get_den() == 1) return integer(BigInt(mpz_class(v.get_num())));
  return intern(node::Rational{BigRat(std::move(v))});
}

ExprId ExprPool::rational_from_integers(mpz_class num, mpz_class den) {
  return intern(node::Rational{BigRat::from_parts(std::move(num), std::move(den))});
}

ExprId ExprPool::rational_i32(int32_t num, int32_t den) {
  if (den == 0) fatal("division by zero");
  // Reduced in machine words (both parts fit with their signs flipped): the
  // same Rational node as rational_from_integers, without a BigInt for
  // either part or a gcd in GMP.
  int64_t n = num, d = den;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const int64_t g = std::gcd(n, d);
  n /= g;
  d /= g;
  // Looked up from the words: the GMP rational, two allocations and their
  // release, is made only for a new node.
  const uint64_t h = word_rational_hash(n, d, hash_key_);
  // Set in the node it is interned as: every move of a GMP rational on the
  // way there would initialise (and allocate) the one it leaves behind.
  ExprData node;
  return find_or_intern(
      h, [&](const MapTable* t) { return find_word_rational(t, h, n, d); },
      [&]() -> ExprData&& {
        node.emplace<node::Rational>();
        mpq_set_si(std::get<node::Rational>(node).value.inner.get_mpq_t(), long(n), static_cast<unsigned long>(d));
        return std::move(node);
      },
      nullptr);
}

ExprId ExprPool::float_(uint32_t prec, double value) {
  return intern(node::Float{BigFloat::from_double(prec, value)});
}

ExprId ExprPool::add(std::vector<ExprId> children) {
  bool all_commute = true;
  std::optional<OperandSummary> facts;
  children = flatten(*this, std::move(children), FlattenKind::Sum, all_commute, &facts);
  sort_ids(children);
  if (!facts) return intern(node::Add{std::move(children)});
  const Meta meta{one_deeper(facts->deepest), all_commute, facts->unbounded, facts->domain_facts, facts->flags};
  return intern(node::Add{std::move(children)}, &meta);
}

ExprId ExprPool::mul(std::vector<ExprId> children) {
  bool all_commute = true;
  std::optional<OperandSummary> facts;
  children = flatten(*this, std::move(children), FlattenKind::Product, all_commute, &facts);
  if (all_commute) sort_ids(children);
  if (!facts) return intern(node::Mul{std::move(children)});
  const Meta meta{one_deeper(facts->deepest), all_commute, facts->unbounded, facts->domain_facts, facts->flags};
  return intern(node::Mul{std::move(children)}, &meta);
}

ExprId ExprPool::variadic_of(FlattenKind kind, std::span<const ExprId> children) {
  // flatten's look at the operands, without a list of its own: the usual
  // operands are flat already, or splice one level deep into the buffer.
  bool commute = true, any = false;
  size_t bound = 0;
  OperandSummary facts;
  for (ExprId c : children) {
    const PoolEntry& e = entry(c);
    commute = commute && e.commutative;
    const auto* kids = spliceable(e.node, kind);
    if (kids) {
      any = true;
      bound += std::max<size_t>(1, kids->size());
      facts.add_spliced(e);
    } else {
      bound += 1;
      facts.add(e);
    }
  }
  auto listed = [&] {
    std::vector<ExprId> list(children.begin(), children.end());
    return kind == FlattenKind::Sum ? add(std::move(list)) : mul(std::move(list));
  };
  absl::InlinedVector<ExprId, 32> buffer;
  std::span<const ExprId> ids = children;
  if (any) {
    // Deeper nests and lists past the limit take the general path.
    if (bound > kFlattenLimit) return listed();
    buffer.reserve(bound);
    for (ExprId c : children) {
      const PoolEntry& e = entry(c);
      const auto* kids = spliceable(e.node, kind);
      if (!kids) {
        buffer.push_back(c);
        continue;
      }
      if (e.operands & operand_flags::SameKind) return listed();
      buffer.insert(buffer.end(), kids->begin(), kids->end());
    }
    ids = buffer;
  }
  if (kind == FlattenKind::Sum || commute) {
    const size_t sorted = size_t(std::ranges::is_sorted_until(ids) - ids.begin());
    if (sorted != ids.size()) {
      if (!any) buffer.assign(children.begin(), children.end());
      order_from(buffer, sorted);
      ids = buffer;
    }
  }
  const Meta meta{one_deeper(facts.deepest), commute, facts.unbounded, facts.domain_facts, facts.flags};
  return intern_operands(kind == FlattenKind::Sum ? NodeKind::Add : NodeKind::Mul, ids, meta);
}

ExprId ExprPool::func(std::string_view name, std::vector<ExprId> args) { return intern_call(name, args, &args); }
ExprId ExprPool::big_o(ExprId arg) { return intern(node::BigO{arg}); }
ExprId ExprPool::piecewise(std::vector<std::pair<ExprId, ExprId>> branches, ExprId default_value) {
  return intern(node::Piecewise{std::move(branches), default_value});
}
ExprId ExprPool::forall(ExprId var, ExprId body) { return intern(node::Forall{var, body}); }
ExprId ExprPool::exists(ExprId var, ExprId body) { return intern(node::Exists{var, body}); }
ExprId ExprPool::predicate(PredicateKind kind, std::vector<ExprId> args) {
  return intern(node::Predicate{kind, std::move(args)});
}

ExprId intern_rational_i64(ExprPool& pool, int64_t num, int64_t den) {
  return pool.rational_from_integers(BigInt::from_i64(num).inner, BigInt::from_i64(den).inner);
}

}  // namespace quorvane
