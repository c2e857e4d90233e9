#pragma once
// Behaviour shared by the container sorts: canonicalisation after unions, the inner values
// a container holds, the "rebuild" primitive and extraction of container terms.
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velmora/sort/content_store.hpp"
#include "velmora/sort/sort.hpp"

namespace velmora {

// Members of sets and multisets are ordered by their words read as unsigned integers.
inline bool word_less(Value a, Value b) { return a.bits < b.bits; }
bool sorted_contains(const Content& c, Value x);

class ContainerSort : public Sort {
 public:
  // `slots`: the sort of each word of an entry (one for vectors and sets, key and value
  // for maps); the content is a repetition of such entries.
  ContainerSort(Symbol name, std::vector<ArcSort> slots) : name_(name), slots_(std::move(slots)) {}

  Symbol name() const override { return name_; }
  bool is_container_sort() const override { return true; }
  bool is_eq_container_sort() const override;
  bool canonicalize(Value& v, UnionFind& uf) const override;

  // The held values in content order, each with its sort.
  std::vector<std::pair<ArcSort, Value>> inner_values(Value v) const;
  template <class F>
  void foreach_tracked_values(Value v, F&& visit) const {
    for (auto& [s, x] : inner_values(v))
      if (s->is_eq_sort()) visit(s, x);
  }

  Value store(Content c) const { return store_.store(std::move(c)); }
  Content load(Value v) const { return store_.load(v); }
  // Stores `c` after restoring the sort's order invariant.
  Value store_normalized(Content c) const {
    normalize(c);
    return store(std::move(c));
  }
  const ContentStore& content_store() const { return store_; }
  const std::vector<ArcSort>& slots() const { return slots_; }

  // Replaces e-class ids by their roots in the engine's union-find and re-stores.
  Value rebuild(Value v, UnionFind& uf) const;

 protected:
  // Puts a content whose words may have changed back into the sort's order (sets sort and
  // merge, maps sort stably by key with the last of equal keys winning).
  virtual void normalize(Content& c) const = 0;
  // The (cost, term) of each held value in content order; nothing when any has none.
  std::optional<std::pair<Cost, std::vector<Term>>> extract_inner(EGraph& egraph, Value v, Extractor& ex,
                                                                   TermDag& dag) const;
  std::string debug_fields(const char* cls, const char* store_field) const;

 private:
  Symbol name_;
  std::vector<ArcSort> slots_;
  mutable ContentStore store_;
};

// The "rebuild" primitive of a container sort: `S` -> `S`.
class RebuildPrimitive : public Primitive {
 public:
  explicit RebuildPrimitive(std::shared_ptr<const ContainerSort> sort) : sort_(std::move(sort)) {}
  Symbol name() const override { return Symbol("rebuild"); }
  std::unique_ptr<TypeConstraint> get_type_constraints(const Span& span) const override;
  std::optional<Value> apply(std::span<const Value> args, const std::vector<ArcSort>&, const ArcSort&,
                             EGraph* egraph) const override;

 private:
  std::shared_ptr<const ContainerSort> sort_;
};

// The primitive named `name` of one fixed signature whose function reads the container sort.
void add_container_primitive(TypeInfo& info, const char* name, std::vector<ArcSort> sorts, PrimFn fn);

}  // namespace velmora
