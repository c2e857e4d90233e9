// Multiset sorts: finite bags over one element sort. A content lists every occurrence,
// ascending by the element's word, so equal bags are equal lists.
#include <algorithm>

#include "velmora/sort/container.hpp"
#include "velmora/sort/container_sorts.hpp"
#include "velmora/sort/function_sort.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {

namespace {

// A bag is stored as one word that stands for its ascending content. Primitives that can disturb
// the order go through store_normalized; those that keep it while editing call store directly. A
// new primitive must follow the same split, or two equal bags would be stored as different lists
// and stop comparing equal.
class MultiSetSort : public ContainerSort {
 public:
  MultiSetSort(Symbol name, ArcSort element) : ContainerSort(name, {std::move(element)}) {}
  void register_primitives(const ArcSort& self, TypeInfo& info) const override;
  // The cost is that of the inner extraction alone, with nothing added for the multiset-of call
  // itself. When the inner extraction yields nothing, the whole bag has no term.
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

// Maps each distinct element once through a function value, keeping its multiplicity.
class MultiSetMap : public Primitive {
 public:
  MultiSetMap(std::shared_ptr<const MultiSetSort> ms, std::shared_ptr<const FunctionSort> fs)
      : ms_(std::move(ms)), fs_(std::move(fs)) {}
  Symbol name() const override { return Symbol("unstable-multiset-map"); }
  std::unique_ptr<TypeConstraint> get_type_constraints(const Span& span) const override {
    return std::make_unique<SimpleTypeConstraint>(name(), std::vector<ArcSort>{fs_, ms_, ms_}, span);
  }
  // The e-graph is required because the mapped function value is applied through it; a null
  // pointer ends the program. The arguments are the function value first, then the bag.
  std::optional<Value> apply(std::span<const Value> args, const std::vector<ArcSort>&, const ArcSort&,
                             EGraph* egraph) const override {
    if (!egraph) fatal("`unstable-multiset-map` is not supported yet in facts.");
    if (args.size() != 2) wrong_arity();
    Content c = ms_->load(args[1]);
    // Equal elements sit side by side in the ascending content, so each run needs one function
    // call. The inner loop overwrites only positions already passed, so a result equal to a later
    // element is not mapped a second time. With 3 to 9 and 5 to 4, [3, 3, 5] becomes [9, 9, 4].
    for (size_t i = 0; i < c.size();) {
      const Value from = c[i];
      const Value to = fs_->apply(args[0], std::span<const Value>(&from, 1), *egraph);
      for (; i < c.size() && c[i] == from; ++i) c[i] = to;
    }
    // Mapped words need not be ascending: [9, 9, 4] from the loop above has to be stored as [4, 9,
    // 9].
    return ms_->store_normalized(std::move(c));
  }

 private:
  std::shared_ptr<const MultiSetSort> ms_;
  std::shared_ptr<const FunctionSort> fs_;
};

void MultiSetSort::register_primitives(const ArcSort& self, TypeInfo& info) const {
  // The lambdas below outlive this call, so they capture a shared pointer that keeps the sort
  // alive instead of a raw this. The cast is unchecked: self must be the pointer that owns this
  // very object.
  auto ms = std::static_pointer_cast<const MultiSetSort>(self);
  const ArcSort& e = slots()[0];
  const ArcSort unit = info.get_sort_by_unit(), i64 = info.get_sort_by_i64();
  // Takes any number of arguments of the element sort, in call order, hence the normalizing store:
  // arguments 3, 1, 3 are stored as [1, 3, 3].
  info.add_primitive(std::make_shared<AllEqualPrimitive>(
      "multiset-of", std::nullopt, e, self,
      [ms](std::span<const Value> a) -> O { return ms->store_normalized(Content(a.begin(), a.end())); }));
  add_container_primitive(info, "multiset-insert", {self, e, self}, [ms](std::span<const Value> a) -> O {
    Content c = ms->load(a[0]);
    // Inserting after the last equal occurrence keeps the list ascending, so plain store is
    // enough. No check for presence is made, since a repeated element must raise its multiplicity.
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
    // The search lands on the first occurrence and only that one is erased, so [2, 2, 5] without 2
    // is [2, 5]. An absent element gives no value, unlike set-remove, which returns the set as it
    // was.
    auto at = std::lower_bound(c.begin(), c.end(), a[1], word_less);
    if (at == c.end() || *at != a[1]) return std::nullopt;
    c.erase(at);
    return ms->store(std::move(c));
  });
  add_container_primitive(info, "multiset-length", {self, i64},
                          [ms](std::span<const Value> a) -> O { return i64_value(int64_t(ms->load(a[0]).size())); });
  add_container_primitive(info, "multiset-pick", {self, e}, [ms](std::span<const Value> a) -> O {
    // The pick is the element with the smallest word. An empty bag is fatal here, not a failed
    // match.
    Content c = ms->load(a[0]);
    if (c.empty()) fatal("Cannot pick from an empty multiset");
    return c.front();
  });
  add_container_primitive(info, "multiset-sum", {self, self, self}, [ms](std::span<const Value> a) -> O {
    Content x = ms->load(a[0]), y = ms->load(a[1]), out;
    out.reserve(x.size() + y.size());
    // Merging two ascending lists keeps duplicates from both sides: [1, 2] and [2] give [1, 2, 2].
    // This is why the result needs no normalizing.
    std::merge(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out), word_less);
    return ms->store(std::move(out));
  });
  // Only function sorts declared before this sort, from its element sort to itself.
  for (auto& [n, s] : info.sorts) {
    auto fs = std::dynamic_pointer_cast<const FunctionSort>(s);
    // Sorts are matched by name. The break stops at the first match in iteration order, so at most
    // one map primitive is added for this sort.
    if (fs && fs->inputs().size() == 1 && fs->inputs()[0]->name() == e->name() && fs->output()->name() == e->name()) {
      info.add_primitive(std::make_shared<MultiSetMap>(ms, fs));
      break;
    }
  }
}

}  // namespace

// Builds the sort object only. Its primitives appear once register_primitives is called with the
// returned pointer as self, and a failed argument check is handed back as the error.
std::expected<ArcSort, TypeError> make_multiset_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                     const Span&) {
  auto element = container_argument_sorts(info, name, args, 1, "explicit panic",
                                          "Multisets nested with other EqSort containers are not allowed");
  if (!element) return std::unexpected(element.error());
  return std::make_shared<MultiSetSort>(name, (*element)[0]);
}

}  // namespace velmora
