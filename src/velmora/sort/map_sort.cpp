// Map sorts: finite maps from a key sort to a value sort, entries kept ascending by the
// key's word. A content is the flat list key, value, key, value, ...
#include <algorithm>

#include "velmora/sort/container.hpp"
#include "velmora/sort/container_sorts.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {

namespace {

using Entry = std::pair<Value, Value>;

std::vector<Entry> entries(const Content& c) {
  std::vector<Entry> out;
  out.reserve(c.size() / 2);
  for (size_t i = 0; i + 1 < c.size(); i += 2) out.emplace_back(c[i], c[i + 1]);
  return out;
}

// Does not sort, so the caller must pass entries already ascending by key with no key repeated.
Content flatten(const std::vector<Entry>& es) {
  Content out;
  out.reserve(es.size() * 2);
  for (auto& [k, v] : es) {
    out.push_back(k);
    out.push_back(v);
  }
  return out;
}

// Position of the key's entry, or of where it would go.
std::vector<Entry>::iterator key_position(std::vector<Entry>& es, Value key) {
  return std::lower_bound(es.begin(), es.end(), key, [](const Entry& e, Value k) { return e.first.bits < k.bits; });
}
// Expects `at` from key_position for the same key. That position may hold the next larger key or
// be the end, so both are ruled out before the entry counts as found.
bool has_key(std::vector<Entry>& es, std::vector<Entry>::iterator at, Value key) {
  return at != es.end() && at->first == key;
}

// Slot 0 is the key's sort and slot 1 the value's, so the shared loops treat even words as keys
// and odd words as values.
class MapSort : public ContainerSort {
 public:
  MapSort(Symbol name, ArcSort key, ArcSort value) : ContainerSort(name, {std::move(key), std::move(value)}) {}
  void register_primitives(const ArcSort& self, TypeInfo& info) const override;
  std::optional<std::pair<Cost, Term>> extract_term(EGraph& eg, Value v, Extractor& ex, TermDag& dag) const override {
    auto inner = extract_inner(eg, v, ex, dag);
    if (!inner) return std::nullopt;
    // The innermost insertion holds the largest key, so the term reads smallest key first.
    const std::vector<Term>& t = inner->second;
    Term term = dag.app(Symbol("map-empty"), {});
    // Walks the key and value pairs from the back. For k1, v1, k2, v2 it first inserts k2 into the
    // empty map at i = 4, then wraps that with k1 at i = 2.
    for (size_t i = t.size(); i >= 2; i -= 2) term = dag.app(Symbol("map-insert"), {term, t[i - 2], t[i - 1]});
    return std::pair<Cost, Term>{inner->first, term};
  }
  std::string debug() const override { return debug_fields("MapSort", "maps"); }

 protected:
  // Sorted stably by key; of equal keys the entry that came last supplies the value.
  void normalize(Content& c) const override {
    std::vector<Entry> es = entries(c);
    // Stability matters: the loop below lets a later equal key overwrite the value, so equal keys
    // must keep their former order. If keys 3 and 7 both become 3, the entries (3, a), (3, b) end
    // as (3, b).
    std::stable_sort(es.begin(), es.end(), [](const Entry& a, const Entry& b) { return a.first.bits < b.first.bits; });
    std::vector<Entry> out;
    for (auto& e : es) {
      if (!out.empty() && out.back().first == e.first) out.back().second = e.second;
      else out.push_back(e);
    }
    c = flatten(out);
  }
};

using O = std::optional<Value>;

// The functions capture `ms`, which keeps the sort and its store alive as long as they exist. They
// work on loaded copies, so a map value already handed out keeps its content. An empty optional
// means the primitive yields no value.
void MapSort::register_primitives(const ArcSort& self, TypeInfo& info) const {
  auto ms = std::static_pointer_cast<const MapSort>(self);
  const ArcSort &k = slots()[0], &v = slots()[1];
  const ArcSort unit = info.get_sort_by_unit(), i64 = info.get_sort_by_i64();
  info.add_primitive(std::make_shared<RebuildPrimitive>(ms));
  add_container_primitive(info, "map-empty", {self}, [ms](std::span<const Value> a) -> O {
    if (!a.empty()) fatal("assertion failed: values.is_empty()");
    // The empty content is stored once, so the empty maps of this sort are one value.
    return ms->store({});
  });
  add_container_primitive(info, "map-insert", {self, k, v, self}, [ms](std::span<const Value> a) -> O {
    std::vector<Entry> es = entries(ms->load(a[0]));
    // Inserting at this position keeps the keys ascending, so the result can be stored without
    // normalize: key 5 goes between 3 and 8. A key already present only has its value replaced,
    // which leaves the order alone.
    auto at = key_position(es, a[1]);
    if (has_key(es, at, a[1])) at->second = a[2];
    else es.insert(at, Entry{a[1], a[2]});
    return ms->store(flatten(es));
  });
  add_container_primitive(info, "map-get", {self, k, v}, [ms](std::span<const Value> a) -> O {
    std::vector<Entry> es = entries(ms->load(a[0]));
    auto at = key_position(es, a[1]);
    // A missing key yields no value rather than a stop.
    return has_key(es, at, a[1]) ? O(at->second) : O();
  });
  // Shared by the two membership tests below, which answer with unit or with no value; for a given
  // map and key exactly one of them succeeds.
  auto bound = [ms](std::span<const Value> a) {
    std::vector<Entry> es = entries(ms->load(a[0]));
    return has_key(es, key_position(es, a[1]), a[1]);
  };
  add_container_primitive(info, "map-not-contains", {self, k, unit},
                          [bound](std::span<const Value> a) -> O { return bound(a) ? O() : O(unit_value()); });
  add_container_primitive(info, "map-contains", {self, k, unit},
                          [bound](std::span<const Value> a) -> O { return bound(a) ? O(unit_value()) : O(); });
  add_container_primitive(info, "map-remove", {self, k, self}, [ms](std::span<const Value> a) -> O {
    std::vector<Entry> es = entries(ms->load(a[0]));
    auto at = key_position(es, a[1]);
    // Removing an absent key stores an equal content, which gives back the same map value.
    if (has_key(es, at, a[1])) es.erase(at);
    return ms->store(flatten(es));
  });
  // An entry takes two words, so a content of six words has length 3.
  add_container_primitive(info, "map-length", {self, i64},
                          [ms](std::span<const Value> a) -> O { return i64_value(int64_t(ms->load(a[0]).size() / 2)); });
}

}  // namespace

std::expected<ArcSort, TypeError> make_map_sort(TypeInfo& info, Symbol name, const std::vector<Expr>& args,
                                                const Span&) {
  const char* reason = "Maps nested with other EqSort containers are not allowed";
  auto sorts = container_argument_sorts(info, name, args, 2, "explicit panic", reason);
  if (!sorts) return std::unexpected(sorts.error());
  // Stricter than the check already made on both arguments: a map's value sort may not be a
  // container at all, even one without e-class ids, while such a container is still accepted as
  // the key sort.
  if ((*sorts)[1]->is_container_sort()) return std::unexpected(disallowed_sort(name, args[1].span, reason));
  return std::make_shared<MapSort>(name, (*sorts)[0], (*sorts)[1]);
}

}  // namespace velmora
