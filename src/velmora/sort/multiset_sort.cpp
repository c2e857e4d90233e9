// Multiset sorts: finite bags over one element sort. A content lists every occurrence,
// ascending by the element's word, so equal bags are equal lists.
#include <algorithm>

#include "velmora/sort/container.hpp"
#include "velmora/sort/container_sorts.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {

namespace {

class MultiSetSort : public ContainerSort {
 public:
  MultiSetSort(Symbol name, ArcSort element) : ContainerSort(name, {std::move(element)}) {}
  void register_primitives(const ArcSort& self, TypeInfo& info) const override;
  std::optional<std::pair<Cost, Term>> extract_term(EGraph& eg, Value v, Extractor& ex, TermDag& dag) const override {
    auto inner = extract_inner(eg, v, ex, dag);
    if (!inner) return std::nullopt;
    return std::pair<Cost, Term>{inner->first, dag.app(Symbol("multiset-of"), inner->second)};
  }
  std::string debug() const override { return debug_fields("MultiSetSort", "multisets"); }

 protected:
  // Occurrences that became equal stay, so multiplicities add and the length is kept.
  void normalize(Content& c) const override { std::sort(c.begin(), c.end(), word_less); }
};

using O = std::optional<Value>;

void MultiSetSort::register_primitives(const ArcSort& self, TypeInfo& info) const {
  auto ms = std::static_pointer_cast<const MultiSetSort>(self);
  const ArcSort& e = slots()[0];
  const ArcSort unit = info.get_sort_by_unit(), i64 = info.get_sort_by_i64();
  info.add_primitive(std::make_shared<AllEqualPrimitive>(
      "multiset-of", std::nullopt, e, self,
      [ms](std::span<const Value> a) -> O { return ms->store_normalized(Content(a.begin(), a.end())); }));
  add_container_primitive(info, "multiset-insert", {self, e, self}, [ms](std::span<const Value> a) -> O {
    Content c = ms->load(a[0]);
    c.insert(std::upper_bound(c.begin(), c.end(), a[1], word_less), a[1]);
    return ms->store(std::move(c));
  });
  add_container_primitive(info, "multiset-contains", {self, e, unit}, [ms](std::span<const Value> a) -> O {
    return sorted_contains(ms->load(a[0]), a[1]) ? O(unit_value()) : O();
  });
  add_container_primitive(info, "multiset-not-contains", {self, e, unit}, [ms](std::span<const Value> a) -> O {
    return sorted_contains(ms->load(a[0]), a[1]) ? O() : O(unit_value());
  });
  add_container_primitive(info, "multiset-remove", {self, e, self}, [ms](std::span<const Value> a) -> O {
    Content c = ms->load(a[0]);
    auto at = std::lower_bound(c.begin(), c.end(), a[1], word_less);
    if (at == c.end() || *at != a[1]) return std::nullopt;
    c.erase(at);
    return ms->store(std::move(c));
  });
  add_container_primitive(info, "multiset-length", {self, i64},
                          [ms](std::span<const Value> a) -> O { return i64_value(int64_t(ms->load(a[0]).size())); });
  add_container_primitive(info, "multiset-pick", {self, e}, [ms](std::span<const Value> a) -> O {
    Content c = ms->load(a[0]);
    if (c.empty()) fatal("Cannot pick from an empty multiset");
    return c.front();
  });
  add_container_primitive(info, "multiset-sum", {self, self, self}, [ms](std::span<const Value> a) -> O {
    Content x = ms->load(a[0]), y = ms->load(a[1]), out;
    out.reserve(x.size() + y.size());
    std::merge(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out), word_less);
    return ms->store(std::move(out));
  });
}

}  // namespace

std::expected<ArcSort, TypeError> make_multiset_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                     const Span&) {
  auto element = container_argument_sorts(info, name, args, 1, "explicit panic",
                                          "Multisets nested with other EqSort containers are not allowed");
  if (!element) return std::unexpected(element.error());
  return std::make_shared<MultiSetSort>(name, (*element)[0]);
}

}  // namespace velmora
