/*
 * Gives the container sorts their common handling of contents, which are flat word lists.
 * Operations that change a container load a copy of its content, alter the words and store the
 * result, so the outcome may be a different value while the old content stays as it was. A word's
 * sort is chosen by its position modulo the number of slots, so one loop serves both single-word
 * entries and key and value pairs. Changed words can break the sort's order, so they pass through
 * normalize before they are stored.
 */
#include "velmora/sort/container.hpp"

#include <algorithm>

#include "velmora/db/extract.hpp"
#include "velmora/db/unionfind.hpp"
#include "velmora/engine/egraph.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {

// Needs `c` ascending by word_less; in an unsorted content the search can miss a member that is
// present.
bool sorted_contains(const Content& c, Value x) { return std::binary_search(c.begin(), c.end(), x, word_less); }

bool ContainerSort::is_eq_container_sort() const {
  for (auto& s : slots_)
    if (s->is_eq_sort()) return true;
  return false;
}

bool ContainerSort::canonicalize(Value& v, UnionFind& uf) const {
  Content c = load(v);
  bool changed = false;
  // The `|=` does not short-circuit, so later words are still canonicalized after one has changed.
  for (size_t i = 0; i < c.size(); ++i) changed |= slots_[i % slots_.size()]->canonicalize(c[i], uf);
  if (changed) normalize(c);
  // An unchanged content finds its own entry again, so `v` keeps its position.
  v = store(std::move(c));
  return changed;
}

std::vector<std::pair<ArcSort, Value>> ContainerSort::inner_values(Value v) const {
  Content c = load(v);
  std::vector<std::pair<ArcSort, Value>> out;
  out.reserve(c.size());
  for (size_t i = 0; i < c.size(); ++i) out.emplace_back(slots_[i % slots_.size()], c[i]);
  return out;
}

Value ContainerSort::rebuild(Value v, UnionFind& uf) const {
  Content c = load(v);
  // Words of other sorts stay as they are. If ids 3 and 7 now share root 3, a set of both becomes
  // 3, 3 and normalizing merges them.
  for (size_t i = 0; i < c.size(); ++i)
    if (slots_[i % slots_.size()]->is_eq_sort()) c[i] = Value{uf.find(c[i].bits)};
  return store_normalized(std::move(c));
}

std::optional<std::pair<Cost, std::vector<Term>>> ContainerSort::extract_inner(EGraph&, Value v, Extractor& ex,
                                                                              TermDag& dag) const {
  Content c = load(v);
  Cost cost = 0;
  std::vector<Term> terms;
  terms.reserve(c.size());
  for (size_t i = 0; i < c.size(); ++i) {
    auto best = ex.find_best(c[i], dag, slots_[i % slots_.size()]);
    // One held value without a term leaves the whole container without one.
    if (!best) return std::nullopt;
    cost = add_cost(cost, best->first);
    terms.push_back(std::move(best->second));
  }
  return std::pair<Cost, std::vector<Term>>{cost, std::move(terms)};
}

std::string ContainerSort::debug_fields(const char* cls, const char* store_field) const {
  std::string out = std::string(cls) + " { name: \"" + name_.str() + "\", ";
  if (slots_.size() == 1) {
    out += "element: " + slots_[0]->debug();
  } else {
    out += "key: " + slots_[0]->debug() + ", value: " + slots_[1]->debug();
  }
  return out + ", " + store_field + ": ContentStore { len: " + std::to_string(store_.size()) + " } }";
}

std::unique_ptr<TypeConstraint> RebuildPrimitive::get_type_constraints(const Span& span) const {
  ArcSort s = sort_;
  return std::make_unique<SimpleTypeConstraint>(name(), std::vector<ArcSort>{s, s}, span);
}

std::optional<Value> RebuildPrimitive::apply(std::span<const Value> args, const std::vector<ArcSort>&,
                                             const ArcSort&, EGraph* egraph) const {
  if (args.size() != 1) wrong_arity();
  // Inside a query there is no engine to read roots from; values there are canonical
  // already after the rebuild that precedes every search.
  if (!egraph) return args[0];
  return sort_->rebuild(args[0], egraph->union_find());
}

void add_container_primitive(TypeInfo& info, const char* name, std::vector<ArcSort> sorts, PrimFn fn) {
  info.add_primitive(std::make_shared<SimplePrimitive>(name, std::move(sorts), std::move(fn)));
}

}  // namespace velmora
