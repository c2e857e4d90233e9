// Set sorts: finite sets over one element sort, members kept ascending by their words.
#include <algorithm>

#include "velmora/sort/container.hpp"
#include "velmora/sort/container_sorts.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {

namespace {

// A set is stored as a strictly ascending list of words, and lookups, edits and the two-set
// operations all rely on that. Operations that keep the list strictly ascending may use store;
// others need store_normalized.
class SetSort : public ContainerSort {
 public:
  SetSort(Symbol name, ArcSort element) : ContainerSort(name, {std::move(element)}) {}
  const ArcSort& element() const { return slots()[0]; }
  void register_primitives(const ArcSort& self, TypeInfo& info) const override;
  std::optional<std::pair<Cost, Term>> extract_term(EGraph& eg, Value v, Extractor& ex, TermDag& dag) const override {
    auto inner = extract_inner(eg, v, ex, dag);
    if (!inner) return std::nullopt;
    return std::pair<Cost, Term>{inner->first, dag.app(Symbol("set-of"), inner->second)};
  }
  std::string debug() const override { return debug_fields("SetSort", "sets"); }

 protected:
  // Sorting has to come first, because std::unique drops only adjacent repeats: [5, 2, 5] becomes
  // [2, 5, 5] and then [2, 5].
  void normalize(Content& c) const override {
    std::sort(c.begin(), c.end(), word_less);
    c.erase(std::unique(c.begin(), c.end()), c.end());
  }
};

using O = std::optional<Value>;

void SetSort::register_primitives(const ArcSort& self, TypeInfo& info) const {
  auto ss = std::static_pointer_cast<const SetSort>(self);
  const ArcSort& e = element();
  const ArcSort unit = info.get_sort_by_unit(), i64 = info.get_sort_by_i64();
  info.add_primitive(std::make_shared<RebuildPrimitive>(ss));
  // Arguments come in any order and may repeat, so they are normalized before storing; with no
  // arguments the result is the empty set.
  info.add_primitive(std::make_shared<AllEqualPrimitive>(
      "set-of", std::nullopt, e, self,
      [ss](std::span<const Value> a) -> O { return ss->store_normalized(Content(a.begin(), a.end())); }));
  // The signature holds only the result sort, so a call has no arguments; the check repeats that
  // rule at run time.
  add_container_primitive(info, "set-empty", {self}, [ss](std::span<const Value> a) -> O {
    if (!a.empty()) fatal("assertion failed: values.is_empty()");
    return ss->store({});
  });
  add_container_primitive(info, "set-insert", {self, e, self}, [ss](std::span<const Value> a) -> O {
    Content c = ss->load(a[0]);
    // The lower bound is both the place where the member would be and the place where it must go.
    // Inserting only when it is absent keeps the list strictly ascending, so no normalizing
    // follows.
    auto at = std::lower_bound(c.begin(), c.end(), a[1], word_less);
    if (at == c.end() || *at != a[1]) c.insert(at, a[1]);
    return ss->store(std::move(c));
  });
  // A primitive without a value counts as not holding, so a negative test cannot be had by
  // negating set-contains; it is its own primitive that returns unit on absence.
  add_container_primitive(info, "set-not-contains", {self, e, unit}, [ss](std::span<const Value> a) -> O {
    return sorted_contains(ss->load(a[0]), a[1]) ? O() : O(unit_value());
  });
  add_container_primitive(info, "set-contains", {self, e, unit}, [ss](std::span<const Value> a) -> O {
    return sorted_contains(ss->load(a[0]), a[1]) ? O(unit_value()) : O();
  });
  add_container_primitive(info, "set-remove", {self, e, self}, [ss](std::span<const Value> a) -> O {
    Content c = ss->load(a[0]);
    auto at = std::lower_bound(c.begin(), c.end(), a[1], word_less);
    // Removing an absent member still succeeds and yields the unchanged set, whereas
    // multiset-remove gives no value in that case.
    if (at != c.end() && *at == a[1]) c.erase(at);
    return ss->store(std::move(c));
  });
  add_container_primitive(info, "set-get", {self, i64, e}, [ss](std::span<const Value> a) -> O {
    Content c = ss->load(a[0]);
    // The index counts in ascending word order, not insertion order. Comparing the raw unsigned
    // word also rejects negative indexes, since -1 reads as the largest 64-bit number.
    if (a[1].bits >= c.size()) return std::nullopt;
    return c[a[1].bits];
  });
  add_container_primitive(info, "set-length", {self, i64},
                          [ss](std::span<const Value> a) -> O { return i64_value(int64_t(ss->load(a[0]).size())); });
  // The two-set operations merge the ascending member lists.
  auto combine = [ss](auto op) {
    return [ss, op](std::span<const Value> a) -> O {
      // The operands are named, non-const locals so that begin() has the type It for which the
      // algorithms below are instantiated. Both lists are strictly ascending and the algorithms
      // keep that, so the result goes to plain store. For [1, 3] and [3, 4], union gives [1, 3,
      // 4], difference [1] and intersection [3].
      Content x = ss->load(a[0]), y = ss->load(a[1]), out;
      op(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out), word_less);
      return ss->store(std::move(out));
    };
  };
  using It = Content::iterator;
  using Out = std::back_insert_iterator<Content>;
  // The template arguments are spelled out because a bare algorithm name is an overloaded template
  // and cannot be passed as a value.
  add_container_primitive(info, "set-union", {self, self, self}, combine(std::set_union<It, It, Out, bool (*)(Value, Value)>));
  // Argument order matters: members of the second set are taken out of the first.
  add_container_primitive(info, "set-diff", {self, self, self},
                          combine(std::set_difference<It, It, Out, bool (*)(Value, Value)>));
  add_container_primitive(info, "set-intersect", {self, self, self},
                          combine(std::set_intersection<It, It, Out, bool (*)(Value, Value)>));
}

}  // namespace

// Passes on the error of the argument check, or returns an unregistered sort; register_primitives
// must later receive this same pointer.
std::expected<ArcSort, TypeError> make_set_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                const Span&) {
  auto element = container_argument_sorts(info, name, args, 1, "explicit panic",
                                          "Sets nested with other EqSort containers are not allowed");
  if (!element) return std::unexpected(element.error());
  return std::make_shared<SetSort>(name, (*element)[0]);
}

}  // namespace velmora
