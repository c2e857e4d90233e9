#pragma once
// The hash-consed, append-only expression pool. Reads by id take no lock; an
// insertion takes one shard lock plus an atomic slot reservation. While a
// thread works in a private scope (kernel/private_nodes.hpp), the nodes it
// creates are its own until committed (see there).
#include <array>
#include <bit>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/depth_guard.hpp"
#include "base/word_mutex.hpp"
#include "kernel/expr.hpp"
#include "kernel/head.hpp"

namespace quorvane {

// What the pool stores per id; written once, then immutable.
struct PoolEntry {
  ExprData node;
  uint32_t depth;
  bool commutative;
  // Some node reached through operands (of sums, products, powers, calls and
  // BigO) is the symbol ∞, log 0 or 0^(−k): the simplifier's cancelling rules
  // ask this of large subtrees again and again.
  bool unbounded;
  // Some symbol reached through any field is declared positive or non-zero:
  // the only nodes below which collect_symbol_facts finds a fact.
  bool domain_facts;
  // For sums and products, what the simplifier's cleaning rules look for among
  // the operands (OperandFlags bits), so a node without it is declined at once.
  // For calls, the Head of the name (the byte is otherwise unused for them, and
  // a separate field would grow every entry by eight bytes).
  uint8_t operands;
};

namespace operand_flags {
inline constexpr uint8_t Zero = 1;       // an Integer 0
inline constexpr uint8_t One = 2;        // an Integer 1
inline constexpr uint8_t SameKind = 4;   // a sum in a sum, a product in a product
inline constexpr uint8_t Number = 8;     // an Integer or Rational
inline constexpr uint8_t Numbers = 16;   // two of them at least
inline constexpr uint8_t Imaginary = 32; // the symbol I, or a power of it with an Integer exponent
// For powers (whose byte is otherwise unused): the base is I and the exponent an Integer.
inline constexpr uint8_t PowerOfI = 1;
}  // namespace operand_flags

// Most children a flattened sum or product may hold.
inline constexpr size_t kFlattenLimit = size_t(1) << 17;

enum class FlattenKind { Sum, Product };

class PrivateNodes;

class ExprPool {
 public:
  ExprPool();
  ~ExprPool();
  ExprPool(const ExprPool&) = delete;
  ExprPool& operator=(const ExprPool&) = delete;

  // Returns the id of an equal stored node, or stores this one under a fresh id
  // (a private one inside a private scope of this pool).
  ExprId intern(ExprData node);
  // Lock-free view of a published entry; fatal for an id the pool has not published.
  const PoolEntry& entry(ExprId id) const {
    // Written out rather than through slot_if_reserved, whose null would be tested twice.
    const auto [segment, v] = address_of(id);
    const uintptr_t biased = segments_[segment].load(std::memory_order_acquire);
    if (!biased) out_of_range();
    const Slot& s = slot_at(biased, v);
    if (!s.published.load(std::memory_order_acquire)) out_of_range();
    return s.entry();
  }
  const ExprData& node(ExprId id) const { return entry(id).node; }
  NodeKind kind(ExprId id) const { return kind_of(entry(id).node); }
  // The built-in head of a call; Unknown for any other node or an unlisted name.
  Head head(ExprId id) const {
    const PoolEntry& e = entry(id);
    return kind_of(e.node) == NodeKind::Func ? static_cast<Head>(e.operands) : Head::Unknown;
  }
  ExprData get(ExprId id) const;
  size_t len() const { return published_.load(std::memory_order_acquire); }
  // A number no other pool of this process has had, for caches keyed by ids.
  uint64_t identity() const { return identity_; }
  // Whether `id` is a private one (kernel/private_nodes.hpp).
  static bool is_private(ExprId id) { return raw(id) & kPrivateBit; }
  bool contains(ExprId id) const {
    const Slot* s = slot_if_reserved(id);
    return s && s->published.load(std::memory_order_acquire);
  }

  // Canonical constructors: sums and products are flattened and ordered; nothing is folded.
  ExprId symbol(std::string_view name, Domain domain);
  ExprId imaginary_unit();
  ExprId pos_infinity();
  ExprId integer_i32(int32_t v);
  ExprId integer_i64(int64_t v);
  ExprId integer(BigInt v);
  ExprId from_rational(const mpq_class& v);
  ExprId from_rational_owned(mpq_class v);
  ExprId rational_from_integers(mpz_class num, mpz_class den);
  ExprId rational_i32(int32_t num, int32_t den);
  ExprId float_(uint32_t prec, double value);
  ExprId add(std::vector<ExprId> children);
  ExprId mul(std::vector<ExprId> children);
  // The same over operands the caller keeps: a node the pool holds already is
  // found from the span (flattened and ordered on the stack when needed), and a
  // list is built only for a new node.
  ExprId add_of(std::span<const ExprId> children) { return variadic_of(FlattenKind::Sum, children); }
  ExprId mul_of(std::span<const ExprId> children) { return variadic_of(FlattenKind::Product, children); }
  ExprId add(std::initializer_list<ExprId> children) { return add_of({children.begin(), children.size()}); }
  ExprId mul(std::initializer_list<ExprId> children) { return mul_of({children.begin(), children.size()}); }
  ExprId pow(ExprId base, ExprId exp);
  ExprId func(std::string_view name, std::vector<ExprId> args);
  // The same over arguments the caller keeps: a call the pool holds already is
  // found from the name and the span, and the node is built only when new.
  ExprId func_of(std::string_view name, std::span<const ExprId> args) { return intern_call(name, args, nullptr); }
  ExprId func(std::string_view name, std::initializer_list<ExprId> args) {
    return func_of(name, {args.begin(), args.size()});
  }
  ExprId big_o(ExprId arg);
  ExprId piecewise(std::vector<std::pair<ExprId, ExprId>> branches, ExprId default_value);
  ExprId forall(ExprId var, ExprId body);
  ExprId exists(ExprId var, ExprId body);
  ExprId predicate(PredicateKind kind, std::vector<ExprId> args);
  ExprId lt(ExprId a, ExprId b) { return predicate(PredicateKind::Lt, {a, b}); }
  ExprId le(ExprId a, ExprId b) { return predicate(PredicateKind::Le, {a, b}); }
  ExprId gt(ExprId a, ExprId b) { return predicate(PredicateKind::Gt, {a, b}); }
  ExprId ge(ExprId a, ExprId b) { return predicate(PredicateKind::Ge, {a, b}); }
  ExprId pred_eq(ExprId a, ExprId b) { return predicate(PredicateKind::Eq, {a, b}); }
  ExprId pred_ne(ExprId a, ExprId b) { return predicate(PredicateKind::Ne, {a, b}); }
  ExprId pred_and(std::vector<ExprId> args) { return predicate(PredicateKind::And, std::move(args)); }
  ExprId pred_or(std::vector<ExprId> args) { return predicate(PredicateKind::Or, std::move(args)); }
  ExprId pred_not(ExprId a) { return predicate(PredicateKind::Not, {a}); }
  ExprId pred_true() { return predicate(PredicateKind::True, {}); }
  ExprId pred_false() { return predicate(PredicateKind::False, {}); }

 private:
  // A node-table slot: the entry's storage plus its published flag. Slots live
  // in segments of doubling size that never move once allocated.
  struct Slot {
    alignas(PoolEntry) unsigned char storage[sizeof(PoolEntry)];
    std::atomic<bool> published;

    PoolEntry& entry() { return *std::launder(reinterpret_cast<PoolEntry*>(storage)); }
    const PoolEntry& entry() const { return *std::launder(reinterpret_cast<const PoolEntry*>(storage)); }
  };
  struct SlotAddress {
    unsigned segment;  // into segments_
    uint32_t v;        // the index plus 2^kFirstSegmentBits
  };
  // Intern-map table of one shard: open addressing over packed (hash low 32
  // bits, id) words, read without any lock. Tables only grow; a replaced table
  // is kept until the pool dies, so a reader can never touch freed memory.
  struct MapTable;
  struct alignas(64) Shard {
    WordMutex mu;  // serialises writers; readers take no lock
    std::atomic<MapTable*> table{nullptr};
    // Entries inserted; written under `mu` after the entry is visible, so a
    // reader that saw this number saw every entry it counts.
    std::atomic<size_t> count{0};
    std::vector<std::unique_ptr<MapTable>> tables;  // current last, older ones retired
  };

  friend class PrivateNodes;
  // Private ids carry this bit: they sort after every shared id, as nodes
  // created later than all others do.
  static constexpr uint32_t kPrivateBit = uint32_t(1) << 31;

  std::optional<ExprId> find_in(const MapTable* t, uint64_t hash, const ExprData& node) const;
  std::optional<ExprId> find_operands(const MapTable* t, uint64_t hash, NodeKind kind,
                                      std::span<const ExprId> ids) const;
  std::optional<ExprId> find_pow(const MapTable* t, uint64_t hash, ExprId base, ExprId exp) const;
  std::optional<ExprId> find_word_rational(const MapTable* t, uint64_t hash, int64_t num, int64_t den) const;
  std::optional<ExprId> find_call(const MapTable* t, uint64_t hash, std::string_view name,
                                  std::span<const ExprId> args) const;
  ExprId intern_private(PrivateNodes& scope, ExprData node, uint64_t hash);
  void insert_locked(Shard& shard, uint64_t hash, ExprId id);

  static constexpr unsigned kShardBits = 6;
  static constexpr unsigned kFirstSegmentBits = 10;
  // Segments of one kind of id (shared or private); v = index + 2^kFirstSegmentBits
  // stays below 2^32 for every index below 2^31.
  static constexpr unsigned kSegments = 32 - kFirstSegmentBits;

  // Index i (without the private bit) lives in segment s = bit_width(v) − 1 −
  // kFirstSegmentBits, which holds 2^(s + kFirstSegmentBits) slots, at v minus
  // that count. Shared segment s is segments_[2s], private segment s is
  // segments_[2s + 1]: one bit scan and one add find either.
  static SlotAddress address_of(ExprId id) {
    const uint32_t v = (raw(id) & ~kPrivateBit) + (uint32_t(1) << kFirstSegmentBits);
    const unsigned s = unsigned(std::bit_width(v)) - 1 - kFirstSegmentBits;
    return {2 * s + (raw(id) >> 31), v};
  }
  // Slots in a segment, which is also the v of its first slot.
  static uintptr_t segment_slots(unsigned segment) { return uintptr_t(1) << (segment / 2 + kFirstSegmentBits); }
  // What segments_ holds for a segment whose first slot is at `base`: base
  // minus the segment's first v slots, plus one, so that slot v is at this
  // minus one plus v slots (a lookup is one multiply-add) and a set segment
  // is never zero (a base is even).
  static uintptr_t biased_base(const Slot* base, unsigned segment) {
    return reinterpret_cast<uintptr_t>(base) - segment_slots(segment) * sizeof(Slot) + 1;
  }
  static Slot& slot_at(uintptr_t biased, uint32_t v) {
    return *reinterpret_cast<Slot*>(biased - 1 + uintptr_t(v) * sizeof(Slot));
  }
  Slot* slot_if_reserved(ExprId id) const {
    const auto [segment, v] = address_of(id);
    const uintptr_t biased = segments_[segment].load(std::memory_order_acquire);
    return biased ? &slot_at(biased, v) : nullptr;
  }
  [[noreturn]] static void out_of_range();
  Slot& slot_for_write(ExprId id);
  struct Meta {
    uint32_t depth;
    bool commutative;
    bool unbounded;
    bool domain_facts;
    uint8_t operands;
  };
  Meta compute_meta(const ExprData& node) const;
  // intern, with the node's Meta already known (from the look at its operands
  // the constructors make anyway) or computed here when `known` is null.
  ExprId intern(ExprData node, const Meta* known);
  // The rest of intern once the shared table (holding `seen` entries then) lacked the node.
  ExprId intern_absent(ExprData&& node, uint64_t hash, Shard& shard, size_t seen, const Meta* known);
  // The lookup every constructor shares: the node `find` finds in the table
  // of hash `h`'s shard, else the node `make` builds, stored by intern_absent.
  template <class Find, class Make>
  ExprId find_or_intern(uint64_t h, Find&& find, Make&& make, const Meta* known) {
    Shard& shard = shards_[h >> (64 - kShardBits)];
    const size_t seen = shard.count.load(std::memory_order_acquire);
    if (auto id = find(shard.table.load(std::memory_order_acquire))) return *id;
    return intern_absent(make(), h, shard, seen, known);
  }
  ExprId variadic_of(FlattenKind kind, std::span<const ExprId> children);
  // The sum or product (`kind`) of flat, ordered `ids`, found or stored.
  ExprId intern_operands(NodeKind kind, std::span<const ExprId> ids, const Meta& meta);
  // The call name(args), found or stored; a new node takes its arguments from
  // `list` when given (holding the same ids as `args`), else copies them.
  ExprId intern_call(std::string_view name, std::span<const ExprId> args, std::vector<ExprId>* list);

  uint64_t hash_key_;
  uint64_t identity_;
  std::unique_ptr<Shard[]> shards_;
  // Biased bases (biased_base) of the shared and private segments, zero until allocated.
  std::array<std::atomic<uintptr_t>, 2 * kSegments> segments_{};
  std::atomic<uint64_t> reserved_{0};
  std::atomic<uint64_t> published_{0};
  // Private nodes: never in the intern map, never counted by len(), never saved.
  std::atomic<uint64_t> private_reserved_{0};
  // Live outermost private tables of this pool: while there are none,
  // interning does not look for the calling thread's scope.
  std::atomic<uint32_t> private_tables_{0};
  // Shared ids of the small integers once interned (kNoId before): the rules
  // make 0, 1 and −1 at almost every step, and hashing a BigInt costs more.
  static constexpr int64_t kSmallInteger = 64;
  static constexpr uint32_t kNoId = ~uint32_t(0);
  std::array<std::atomic<uint32_t>, 2 * kSmallInteger + 1> small_integers_;
};

// Splices nested sums (or products) into one list, left to right; returns the
// input unchanged when nothing needs splicing or the result would exceed kFlattenLimit.
std::vector<ExprId> flatten_children(const ExprPool& pool, std::vector<ExprId> children, FlattenKind kind);

ExprId intern_rational_i64(ExprPool& pool, int64_t num, int64_t den);
bool is_imaginary_unit(const ExprPool& pool, ExprId id);
// Whether the entry is I or an Integer power of it (what operand_flags::Imaginary notes).
bool imaginary_operand(const PoolEntry& e);
std::optional<std::vector<ExprId>> mul_factors(const ExprPool& pool, ExprId id);
// Names of symbols reachable through Add, Mul, Pow and Func nodes only.
void collect_symbol_names(const ExprPool& pool, ExprId id, std::set<std::string>& names);

// The depth guard applied to pool entries (their depth is recorded at interning).
inline std::expected<void, DepthLimitExceeded> check_depth(const ExprPool& pool, ExprId id) {
  return check_depth(pool.entry(id).depth);
}
inline std::expected<void, DepthLimitExceeded> check_depth_all(const ExprPool& pool, std::span<const ExprId> ids) {
  for (ExprId id : ids)
    if (auto r = check_depth(pool, id); !r) return r;
  return {};
}

}  // namespace quorvane
