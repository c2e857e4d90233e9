// Vector sorts: finite sequences over one element sort, order and repetition significant.
#include "velmora/sort/container.hpp"
#include "velmora/sort/container_sorts.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {

namespace {

// Position carries meaning here, so the primitives below use plain store and nothing ever reorders
// or merges elements. Unlike sets and multisets, the content cannot be searched by bisection.
class VecSort : public ContainerSort {
 public:
  VecSort(Symbol name, ArcSort element) : ContainerSort(name, {std::move(element)}) {}
  const ArcSort& element() const { return slots()[0]; }
  void register_primitives(const ArcSort& self, TypeInfo& info) const override;
  // An empty vector is written as vec-empty and any other as vec-of over its elements. The cost is
  // that of the inner extraction, with nothing added for the head.
  std::optional<std::pair<Cost, Term>> extract_term(EGraph& eg, Value v, Extractor& ex, TermDag& dag) const override {
    auto inner = extract_inner(eg, v, ex, dag);
    if (!inner) return std::nullopt;
    Symbol head(inner->second.empty() ? "vec-empty" : "vec-of");
    return std::pair<Cost, Term>{inner->first, dag.app(head, inner->second)};
  }
  std::string debug() const override { return debug_fields("VecSort", "vecs"); }

 protected:
  // Left empty on purpose: sorting would change which sequence the value stands for, and elements
  // that become equal must keep their places.
  void normalize(Content&) const override {}
};

using O = std::optional<Value>;

void VecSort::register_primitives(const ArcSort& self, TypeInfo& info) const {
  // The shared pointer is copied into each lambda, so the sort lives as long as its primitives.
  // The cast is unchecked and needs self to own this object.
  auto vs = std::static_pointer_cast<const VecSort>(self);
  const ArcSort& e = element();
  const ArcSort unit = info.get_sort_by_unit(), i64 = info.get_sort_by_i64();
  info.add_primitive(std::make_shared<RebuildPrimitive>(vs));
  // Keeps call order and repeats, so arguments 3, 1, 3 are stored as [3, 1, 3].
  info.add_primitive(std::make_shared<AllEqualPrimitive>(
      "vec-of", std::nullopt, e, self,
      [vs](std::span<const Value> a) -> O { return vs->store(Content(a.begin(), a.end())); }));
  // The null output makes the result share the sort of the arguments, so vectors go in and a
  // vector comes out. Any number is accepted: [1, 2] and [3] give [1, 2, 3], and no arguments give
  // the empty vector.
  info.add_primitive(
      std::make_shared<AllEqualPrimitive>("vec-append", std::nullopt, self, nullptr, [vs](std::span<const Value> a) -> O {
        Content out;
        for (Value v : a) {
          Content c = vs->load(v);
          out.insert(out.end(), c.begin(), c.end());
        }
        return vs->store(std::move(out));
      }));
  add_container_primitive(info, "vec-empty", {self}, [vs](std::span<const Value> a) -> O {
    if (!a.empty()) fatal("assertion failed: values.is_empty()");
    return vs->store({});
  });
  add_container_primitive(info, "vec-push", {self, e, self}, [vs](std::span<const Value> a) -> O {
    Content c = vs->load(a[0]);
    c.push_back(a[1]);
    return vs->store(std::move(c));
  });
  add_container_primitive(info, "vec-pop", {self, self}, [vs](std::span<const Value> a) -> O {
    Content c = vs->load(a[0]);
    // The guard is needed because pop_back on an empty list is undefined; popping an empty vector
    // yields the empty vector again, not a failed match.
    if (!c.empty()) c.pop_back();
    return vs->store(std::move(c));
  });
  // A linear scan, since the elements are in no particular order. Both tests below copy this one
  // closure, so for the same arguments exactly one of them holds.
  auto contains = [vs](std::span<const Value> a) {
    Content c = vs->load(a[0]);
    return std::find(c.begin(), c.end(), a[1]) != c.end();
  };
  add_container_primitive(info, "vec-not-contains", {self, e, unit},
                          [contains](std::span<const Value> a) -> O { return contains(a) ? O() : O(unit_value()); });
  add_container_primitive(info, "vec-contains", {self, e, unit},
                          [contains](std::span<const Value> a) -> O { return contains(a) ? O(unit_value()) : O(); });
  add_container_primitive(info, "vec-length", {self, i64},
                          [vs](std::span<const Value> a) -> O { return i64_value(int64_t(vs->load(a[0]).size())); });
  add_container_primitive(info, "vec-get", {self, i64, e}, [vs](std::span<const Value> a) -> O {
    Content c = vs->load(a[0]);
    // Indexes start at 0. The raw word is compared unsigned, so -1 turns into a huge number and is
    // refused along with indexes past the end. On an empty vector no index passes.
    if (a[1].bits >= c.size()) return std::nullopt;
    return c[a[1].bits];
  });
  // An index outside the vector gives no value, as "vec-get" does, so a rule that reaches
  // past the end fails to match instead of stopping the program.
  add_container_primitive(info, "vec-set", {self, i64, e, self}, [vs](std::span<const Value> a) -> O {
    Content c = vs->load(a[0]);
    if (a[1].bits >= c.size()) return std::nullopt;
    // Only the local list is changed; the edited vector becomes a value through the store call,
    // and its length stays the same.
    c[a[1].bits] = a[2];
    return vs->store(std::move(c));
  });
  // Takes a position, not an element as set-remove does. Later elements move down by one, so [7,
  // 8, 9] without index 1 is [7, 9], and an index out of range gives no value.
  add_container_primitive(info, "vec-remove", {self, i64, self}, [vs](std::span<const Value> a) -> O {
    Content c = vs->load(a[0]);
    if (a[1].bits >= c.size()) return std::nullopt;
    // The bounds check must come first, because erasing at end() is undefined.
    c.erase(c.begin() + ptrdiff_t(a[1].bits));
    return vs->store(std::move(c));
  });
}

}  // namespace

// Returns the bare sort or the error of the argument check. The vector primitives exist only after
// register_primitives has been called with the returned pointer.
std::expected<ArcSort, TypeError> make_vec_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                 const Span&) {
  auto element = container_argument_sorts(info, name, args, 1, "Vec sort must have sort as argument. Got ",
                                          "Vectors nested with other EqSort containers are not allowed");
  if (!element) return std::unexpected(element.error());
  return std::make_shared<VecSort>(name, (*element)[0]);
}

}  // namespace velmora
