/*
 * Stores expression nodes so that equal shared ones have a single id. A constructor hashes the
 * fields it is given, probes one shard's table without a lock, and on a miss stores the new node
 * under that shard's lock, or in the calling thread's private scope. Storing a shared node follows
 * a fixed order: settle its summary, reserve an index, construct the entry, publish it, then put
 * its id in the table. The summary is built from the entries of the direct children, so children
 * must be in the pool before their parent.
 */
#include "kernel/pool.hpp"

#include <bit>
#include <cstdlib>
#include <mutex>
#include <new>
#include <random>

#include <absl/container/flat_hash_set.h>

#include "base/internal_error.hpp"
#include "kernel/children.hpp"
#include "kernel/node_meter.hpp"
#include "kernel/private_nodes.hpp"

namespace quorvane {

namespace {

// The counter moves by an odd constant on each call, so pools get different keys even if the
// random device repeats its output.
uint64_t fresh_hash_key() {
  static std::atomic<uint64_t> counter{0};
  std::random_device rd;
  return (uint64_t(rd()) << 32 | rd()) ^ counter.fetch_add(0x9e3779b97f4a7c15ULL);
}

// Stops at the maximum, because a depth that wrapped to 0 would pass for a shallow one.
constexpr uint32_t saturating_inc(uint32_t d) { return d == UINT32_MAX ? d : d + 1; }

// Raised before the lookup, so a hit and a miss count alike and the pool's earlier contents make
// no difference.
thread_local uint64_t t_nodes_requested = 0;

}  // namespace

uint64_t nodes_requested() { return t_nodes_requested; }

struct ExprPool::MapTable {
  // A slot holds the complement of (hash's low half, id), so an empty slot is
  // 0 and a fresh table is ready once zeroed: no shared id reaches 2^32 − 1.
  static constexpr uint64_t kEmpty = 0;
  // The capacity must be a power of two, or the mask would not reach every slot. The trailing ()
  // zeroes the array, which makes every slot empty.
  explicit MapTable(size_t capacity) : mask(capacity - 1), slots(new std::atomic<uint64_t>[capacity]()) {}
  static uint64_t pack(uint64_t hash, ExprId id) { return ~((hash & 0xffffffffu) << 32 | raw(id)); }
  // The tag lets a probe reject most other nodes without reading their entries.
  static uint64_t tag_of(uint64_t slot) { return ~slot >> 32; }
  static ExprId id_of(uint64_t slot) { return expr_id(uint32_t(~slot)); }
  size_t mask;
  std::unique_ptr<std::atomic<uint64_t>[]> slots;
};

namespace {
// Starts at 1, so the first pools never carry identity 0.
std::atomic<uint64_t> next_pool_identity{1};
}  // namespace

ExprPool::ExprPool()
    : hash_key_(fresh_hash_key()),
      identity_(next_pool_identity.fetch_add(1, std::memory_order_relaxed)),
      shards_(new Shard[size_t(1) << kShardBits]) {
  for (auto& id : small_integers_) id.store(kNoId, std::memory_order_relaxed);
}

// The slots are raw calloc memory, so each entry is destroyed by hand. A reserved index may have
// no published entry, and then there is no object to destroy.
ExprPool::~ExprPool() {
  auto destroy = [&](uint64_t n, uint32_t bit) {
    for (uint64_t i = 0; i < n; ++i) {
      Slot* s = slot_if_reserved(expr_id(uint32_t(i) | bit));
      if (s && s->published.load(std::memory_order_acquire)) s->entry().~PoolEntry();
    }
  };
  destroy(reserved_.load(), 0);
  destroy(private_reserved_.load(), kPrivateBit);
  // Undoing the bias gives back the pointer calloc returned, the only one free accepts.
  for (unsigned segment = 0; segment < segments_.size(); ++segment)
    if (const uintptr_t biased = segments_[segment].load())
      std::free(reinterpret_cast<void*>(biased - 1 + segment_slots(segment) * sizeof(Slot)));
}

// Writers holding different shard locks can need the same new segment at once. Each may allocate,
// one exchange succeeds, and the loser frees its copy and uses the winner's.
ExprPool::Slot& ExprPool::slot_for_write(ExprId id) {
  // Id 0 gives v = 1024, the first slot of segment 0. Id 1024 gives v = 2048, the first slot of
  // segment 2, and the private id with index 0 starts segment 1.
  const auto [segment, v] = address_of(id);
  if (segments_[segment].load(std::memory_order_acquire) == 0) {
    // calloc: pages stay untouched (and published flags zero) until used.
    auto* fresh = static_cast<Slot*>(std::calloc(segment_slots(segment), sizeof(Slot)));
    if (!fresh) throw std::bad_alloc();
    // Released once the segment is zeroed: a reader never sees its base before.
    uintptr_t expected = 0;
    if (!segments_[segment].compare_exchange_strong(expected, biased_base(fresh, segment), std::memory_order_acq_rel))
      std::free(fresh);
  }
  return *slot_if_reserved(id);
}

void ExprPool::out_of_range() { fatal("ExprPool: ExprId out of range"); }

ExprData ExprPool::get(ExprId id) const { return entry(id).node; }

namespace {

bool is_integer_zero(const ExprData& n) {
  const auto* i = std::get_if<node::Integer>(&n);
  return i && sgn(i->value.inner) == 0;
}

// ∞ itself, log 0, or 0^(−k) with a negative exact exponent.
bool unbounded_here(const ExprPool& pool, const ExprData& node) {
  // Judges this node's own form only; compute_meta adds what the operands carry.
  switch (kind_of(node)) {
    case NodeKind::Symbol: return std::get<node::Symbol>(node).name == "\u221e";
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(node);
      // The base must be an Integer 0. With it, exponents −1 and −1/2 count as unbounded, but a
      // Float exponent does not.
      if (!is_integer_zero(pool.node(p.base))) return false;
      const ExprData& e = pool.node(p.exp);
      if (const auto* i = std::get_if<node::Integer>(&e)) return sgn(i->value.inner) < 0;
      if (const auto* q = std::get_if<node::Rational>(&e)) return sgn(q->value.inner) < 0;
      return false;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(node);
      return f.name == "log" && f.args.size() == 1 && is_integer_zero(pool.node(f.args[0]));
    }
    default: return false;
  }
}

// The id in `t` under `hash` that `match` accepts: linear probing over
// slots holding the hash's low half beside the id.
template <class Table, class Match>
std::optional<ExprId> probe(const Table* t, uint64_t hash, Match&& match) {
  // A shard has no table until its first insertion.
  if (!t) return std::nullopt;
  const uint64_t tag = hash & 0xffffffffu;
  // The loop ends because at least half the slots stay empty. Entries are never removed, so an
  // empty slot proves that the node is not further along.
  for (size_t i = hash & t->mask;; i = (i + 1) & t->mask) {
    // Pairs with the release store in insert_locked, so the entry behind a visible id is visible
    // too.
    const uint64_t s = t->slots[i].load(std::memory_order_acquire);
    if (s == Table::kEmpty) return std::nullopt;
    const ExprId id = Table::id_of(s);
    // Different nodes can share a tag, so equality is settled by match, which runs only after the
    // cheap test.
    if (Table::tag_of(s) == tag && match(id)) return id;
  }
}

}  // namespace

bool imaginary_operand(const PoolEntry& e) {
  switch (kind_of(e.node)) {
    case NodeKind::Symbol: {
      const auto& s = std::get<node::Symbol>(e.node);
      return s.domain == Domain::Complex && s.name == "I";
    }
    // PowerOfI has the same bit value as Zero in a sum or product, so the byte may be read this
    // way only once the kind is known to be Pow.
    case NodeKind::Pow: return e.operands & operand_flags::PowerOfI;
    default: return false;
  }
}

// Reads only the direct children, whose entries already summarise all that lies below them, so the
// cost follows the child count and not the size of the tree. A child id that is not published is
// fatal in entry.
ExprPool::Meta ExprPool::compute_meta(const ExprData& node) const {
  const NodeKind kind = kind_of(node);
  switch (kind) {
    case NodeKind::Symbol: {
      const auto& s = std::get<node::Symbol>(node);
      const bool facts = s.domain == Domain::Positive || s.domain == Domain::NonZero;
      return {1, s.commutative, unbounded_here(*this, node), facts, 0};
    }
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return {1, true, false, false, 0};
    default: break;
  }
  uint32_t deepest = 0;
  bool comm = true, unbounded = false, facts = false;
  uint8_t flags = 0;
  const bool variadic = kind == NodeKind::Add || kind == NodeKind::Mul;
  auto visit = [&](ExprId c) {
    const PoolEntry& e = entry(c);
    if (e.depth > deepest) deepest = e.depth;
    comm = comm && e.commutative;
    unbounded = unbounded || e.unbounded;
    facts = facts || e.domain_facts;
    if (!variadic) return;
    const NodeKind ck = kind_of(e.node);
    if (ck == kind) flags |= operand_flags::SameKind;
    // The first exact number sets Number, and a later one finds that bit and sets Numbers. The
    // operands 2, 3/4 and x thus give 8 + 16 = 24.
    if (ck == NodeKind::Integer || ck == NodeKind::Rational)
      flags |= flags & operand_flags::Number ? operand_flags::Numbers : operand_flags::Number;
    if (ck == NodeKind::Integer) {
      const BigInt& z = std::get<node::Integer>(e.node).value;
      if (z.is_zero()) flags |= operand_flags::Zero;
      if (z.is_one()) flags |= operand_flags::One;
    }
    if (imaginary_operand(e)) flags |= operand_flags::Imaginary;
  };
  if (const auto* r = std::get_if<node::RootSum>(&node)) {
    // The bound variable counts neither for depth nor for commutativity, but must exist.
    facts = entry(r->var).domain_facts;
    visit(r->poly);
    visit(r->body);
  } else {
    for_each_child(node, Children::All, visit);
  }
  // Only operands carry ∞ upwards; for these kinds they are all the children.
  const bool operands = kind == NodeKind::Add || kind == NodeKind::Mul || kind == NodeKind::Pow ||
                        kind == NodeKind::Func || kind == NodeKind::BigO;
  // Other kinds drop the flag, so a predicate on ∞ is not itself unbounded.
  unbounded = operands && (unbounded || unbounded_here(*this, node));
  if (const auto* f = std::get_if<node::Func>(&node)) flags = static_cast<uint8_t>(head_from_name(f->name));
  // The call needs this-> because the local variable kind hides the method.
  if (const auto* p = std::get_if<node::Pow>(&node))
    if (this->kind(p->exp) == NodeKind::Integer && is_imaginary_unit(*this, p->base)) flags = operand_flags::PowerOfI;
  // A sum of leaves has depth 2, and a childless node that is not a leaf kind has depth 1.
  return {saturating_inc(deepest), comm, unbounded, facts, flags};
}

std::optional<ExprId> ExprPool::find_in(const MapTable* t, uint64_t hash, const ExprData& node) const {
  return probe(t, hash, [&](ExprId id) { return node_equal(entry(id).node, node); });
}

// The caller holds the shard's lock, has made sure the node is absent and has published its entry.
// The lock is why the relaxed loads here are enough.
void ExprPool::insert_locked(Shard& shard, uint64_t hash, ExprId id) {
  MapTable* t = shard.table.load(std::memory_order_relaxed);
  // Keep the load at most one half so probes stay short.
  const size_t count = shard.count.load(std::memory_order_relaxed);
  // A table of 16 slots takes 8 entries; the ninth gives 18 > 16 and doubles it to 32.
  if (!t || (count + 1) * 2 > t->mask + 1) {
    auto grown = std::make_unique<MapTable>(t ? (t->mask + 1) * 2 : 16);
    if (t)
      for (size_t i = 0; i <= t->mask; ++i) {
        uint64_t s = t->slots[i].load(std::memory_order_relaxed);
        if (s == MapTable::kEmpty) continue;
        // The tag is the hash's low 32 bits, enough to find the home slot in the larger table
        // without hashing the node again.
        size_t j = MapTable::tag_of(s) & grown->mask;
        while (grown->slots[j].load(std::memory_order_relaxed) != MapTable::kEmpty) j = (j + 1) & grown->mask;
        grown->slots[j].store(s, std::memory_order_relaxed);
      }
    t = grown.get();
    shard.tables.push_back(std::move(grown));
    // Readers see the new table only once it is filled. One still probing the old table can miss
    // later entries, which intern_absent makes good by looking again under the lock.
    shard.table.store(t, std::memory_order_release);
  }
  size_t j = hash & t->mask;
  while (t->slots[j].load(std::memory_order_relaxed) != MapTable::kEmpty) j = (j + 1) & t->mask;
  t->slots[j].store(MapTable::pack(hash, id), std::memory_order_release);
  // Comes after the slot store: a count raised first could make a writer trust a miss that never
  // saw the entry.
  shard.count.store(count + 1, std::memory_order_release);
}

ExprId ExprPool::intern(ExprData node) { return intern(std::move(node), nullptr); }

// Compares the ids in order, so the caller must pass them flattened and sorted; another order
// would count as a different node.
std::optional<ExprId> ExprPool::find_operands(const MapTable* t, uint64_t hash, NodeKind kind,
                                             std::span<const ExprId> ids) const {
  return probe(t, hash, [&](ExprId id) {
    const ExprData& n = entry(id).node;
    if (kind_of(n) != kind) return false;
    const auto& kids = kind == NodeKind::Add ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children;
    return std::ranges::equal(kids, ids);
  });
}

ExprId ExprPool::intern_operands(NodeKind kind, std::span<const ExprId> ids, const Meta& meta) {
  ++t_nodes_requested;
  const uint64_t h = operands_hash(kind, ids, hash_key_);
  // The operand list is allocated only in the second function, which runs on a miss.
  return find_or_intern(
      h, [&](const MapTable* t) { return find_operands(t, h, kind, ids); },
      [&] {
        std::vector<ExprId> list(ids.begin(), ids.end());
        return kind == NodeKind::Add ? ExprData(node::Add{std::move(list)}) : ExprData(node::Mul{std::move(list)});
      },
      &meta);
}

// Powers and calls are looked up from their fields, as sums and products are
// from their operands: a hit (the usual case) builds no node and no name, and
// a miss stores the very node intern would have, at the same moment.
std::optional<ExprId> ExprPool::find_pow(const MapTable* t, uint64_t hash, ExprId base, ExprId exp) const {
  return probe(t, hash, [&](ExprId id) {
    const auto* p = std::get_if<node::Pow>(&entry(id).node);
    return p && p->base == base && p->exp == exp;
  });
}

std::optional<ExprId> ExprPool::find_call(const MapTable* t, uint64_t hash, std::string_view name,
                                         std::span<const ExprId> args) const {
  return probe(t, hash, [&](ExprId id) {
    const auto* f = std::get_if<node::Func>(&entry(id).node);
    // Ids are compared before the name because comparing integers is cheaper than comparing text.
    return f && std::ranges::equal(f->args, args) && f->name == name;
  });
}

// Compares numerator and denominator separately with a stored value in lowest terms, so 2/4 would
// not find 1/2.
std::optional<ExprId> ExprPool::find_word_rational(const MapTable* t, uint64_t hash, int64_t num,
                                                  int64_t den) const {
  return probe(t, hash, [&](ExprId id) {
    const auto* q = std::get_if<node::Rational>(&entry(id).node);
    return q && mpz_cmp_si(q->value.inner.get_num_mpz_t(), long(num)) == 0 &&
           mpz_cmp_si(q->value.inner.get_den_mpz_t(), long(den)) == 0;
  });
}

ExprId ExprPool::pow(ExprId base, ExprId exp) {
  ++t_nodes_requested;
  const uint64_t h = pow_hash(base, exp, hash_key_);
  return find_or_intern(
      h, [&](const MapTable* t) { return find_pow(t, h, base, exp); }, [&] { return ExprData(node::Pow{base, exp}); },
      nullptr);
}

ExprId ExprPool::intern_call(std::string_view name, std::span<const ExprId> args, std::vector<ExprId>* list) {
  ++t_nodes_requested;
  const uint64_t h = call_hash(name, args, hash_key_);
  return find_or_intern(
      h, [&](const MapTable* t) { return find_call(t, h, name, args); },
      [&] {
        // args may view the contents of *list. The move is harmless because the lookup is over by
        // now, and on a hit the caller's list stays untouched.
        std::vector<ExprId> owned = list ? std::move(*list) : std::vector<ExprId>(args.begin(), args.end());
        return ExprData(node::Func{std::string(name), std::move(owned)});
      },
      nullptr);
}

ExprId ExprPool::intern(ExprData node, const Meta* known) {
  ++t_nodes_requested;
  const uint64_t h = node_hash(node, hash_key_);
  // The node is handed on by reference, so the lookup can still read it and it is moved from only
  // after a miss.
  return find_or_intern(
      h, [&](const MapTable* t) { return find_in(t, h, node); }, [&]() -> ExprData&& { return std::move(node); },
      known);
}

// The second look and the insertion share one lock, so two threads that miss the same node at once
// still end with one id.
ExprId ExprPool::intern_absent(ExprData&& node, uint64_t h, Shard& shard, size_t seen, const Meta* known) {
  if (private_tables_.load(std::memory_order_relaxed) != 0)
    if (PrivateNodes* scope = current_private_nodes(); scope && scope->pool_ == this)
      return intern_private(*scope, std::move(node), h);
  std::lock_guard lock(shard.mu);
  // Only an entry inserted since the look above can be the node: with none,
  // that look's miss stands and the table is not probed twice.
  if (shard.count.load(std::memory_order_relaxed) != seen)
    if (auto id = find_in(shard.table.load(std::memory_order_relaxed), h, node)) return *id;

  // Worked out before an index is taken, and only for a node that is really new.
  const Meta meta = known ? *known : compute_meta(node);

  const uint64_t index = reserved_.fetch_add(1, std::memory_order_relaxed);
  // Ids with the top bit set are private ones.
  if (index >= kPrivateBit) {
    // Gives the index back, since the destructor walks every index below this counter.
    reserved_.fetch_sub(1, std::memory_order_relaxed);
    fatal("ExprPool: the 31-bit id range is exhausted");
  }
  const ExprId id = expr_id(uint32_t(index));
  Slot& slot = slot_for_write(id);
  new (slot.storage) PoolEntry{std::move(node), meta.depth, meta.commutative, meta.unbounded, meta.domain_facts, meta.operands};
  // Pairs with the acquire load in entry: a reader that sees the flag sees a fully built entry. It
  // must precede insert_locked, which lets other threads find the id.
  slot.published.store(true, std::memory_order_release);
  published_.fetch_add(1, std::memory_order_acq_rel);
  insert_locked(shard, h, id);
  return id;
}

ExprId ExprPool::intern_private(PrivateNodes& scope, ExprData node, uint64_t hash) {
  // Searches from the innermost scope outwards, so a nested scope reuses the nodes of those around
  // it.
  for (const PrivateNodes* s = &scope; s; s = s->parent_)
    if (auto id = s->find(hash, node)) return *id;
  const Meta meta = compute_meta(node);
  const uint64_t index = private_reserved_.fetch_add(1, std::memory_order_relaxed);
  // The largest id stays unused: it marks an empty slot in several tables.
  if (index >= kPrivateBit - 1) {
    private_reserved_.fetch_sub(1, std::memory_order_relaxed);
    fatal("ExprPool: the private id range is exhausted");
  }
  // Index 5 becomes id 0x80000005.
  const ExprId id = expr_id(kPrivateBit | uint32_t(index));
  Slot& slot = slot_for_write(id);
  new (slot.storage) PoolEntry{std::move(node), meta.depth, meta.commutative, meta.unbounded, meta.domain_facts, meta.operands};
  slot.published.store(true, std::memory_order_release);
  // Records the node in the scope alone. It enters no shard table and published_ is not raised, so
  // other threads cannot find it by lookup.
  scope.add(hash, id);
  return id;
}

std::optional<std::vector<ExprId>> mul_factors(const ExprPool& pool, ExprId id) {
  // Returns a copy of the list. Anything but a product gives nullopt, not a list of one factor.
  if (const auto* m = std::get_if<node::Mul>(&pool.node(id))) return m->children;
  return std::nullopt;
}

void collect_symbol_names(const ExprPool& pool, ExprId id, std::set<std::string>& names) {
  // Each node once: a shared subexpression may stand for exponentially many in the tree.
  absl::flat_hash_set<ExprId> seen;
  // An explicit stack keeps a deep expression from exhausting the call stack.
  std::vector<ExprId> stack{id};
  while (!stack.empty()) {
    ExprId cur = stack.back();
    stack.pop_back();
    // An id can be pushed by several parents before it is first visited, so the check is made when
    // it is popped.
    if (!seen.insert(cur).second) continue;
    const ExprData& n = pool.node(cur);
    switch (kind_of(n)) {
      // Symbols that differ only in domain add one name between them.
      case NodeKind::Symbol: names.insert(std::get<node::Symbol>(n).name); break;
      default:
        for_each_child(n, Children::Operands, [&](ExprId c) { stack.push_back(c); });
        break;
    }
  }
}

}  // namespace quorvane
