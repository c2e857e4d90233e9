/*
 * Fills and queries the registry of sorts, presorts, primitives, functions and globals, and
 * decides which function or primitive a typed call means. The constructor registers the base
 * sorts, and add_sort lets a sort add its primitives as it enters. A lookup by name gives null
 * when nothing is found, while a lookup by class is fatal. resolve_call needs the sorts already
 * inferred: it matches functions by sort names and tests primitives through primitive_accepts,
 * which solves a small problem of its own.
 */
#include "velmora/typecheck/type_info.hpp"

#include "velmora/sort/container_sorts.hpp"
#include "velmora/typecheck/solver.hpp"

namespace velmora {

namespace {

// Takes the first sort whose dynamic type is T, whatever name it is registered under; full_name
// serves only the message.
template <class T>
ArcSort by_class(const TypeInfo& info, const char* full_name) {
  for (auto& [name, s] : info.sorts)
    if (std::dynamic_pointer_cast<const T>(s)) return s;
  fatal(std::string("Failed to lookup sort: ") + full_name);
}

const Span& registry_span() {
  static const Span s = Span::internal("velmora/typecheck/type_info.cpp", 1, 1);
  return s;
}

}  // namespace

TypeInfo::TypeInfo() {
  // The order counts if register_primitives looks up other sorts: while one entry registers,
  // by_class finds it and those before it, but is fatal for those after it.
  const ArcSort base[] = {std::make_shared<UnitSort>(), std::make_shared<StringSort>(), std::make_shared<BoolSort>(),
                          std::make_shared<I64Sort>(),  std::make_shared<F64Sort>(),    std::make_shared<BigIntSort>(),
                          std::make_shared<BigRatSort>()};
  for (auto& s : base)
    if (!add_sort(s, registry_span())) fatal("base sort registered twice");
  // Each presort reserves the names of its primitives, so no function may take them.
  struct Presort {
    const char* name;
    std::vector<const char*> reserved;
    PresortCtor make;
  };
  const Presort presort_table[] = {
      {"Map", {"rebuild", "map-empty", "map-insert", "map-get", "map-not-contains", "map-contains", "map-remove",
               "map-length"}, make_map_sort},
      {"Set", {"set-of", "set-empty", "set-insert", "set-not-contains", "set-contains", "set-remove", "set-union",
               "set-diff", "set-intersect", "set-get", "set-length"}, make_set_sort},
      {"Vec", {"vec-of", "vec-append", "vec-empty", "vec-push", "vec-pop", "vec-not-contains", "vec-contains",
               "vec-length", "vec-get", "vec-set", "vec-remove"}, make_vec_sort},
      {"UnstableFn", {"unstable-fn", "unstable-app"}, make_function_sort},
      {"MultiSet", {"multiset-of", "multiset-insert", "multiset-contains", "multiset-not-contains",
                    "multiset-remove", "multiset-length", "multiset-sum", "unstable-multiset-map"}, make_multiset_sort},
  };
  for (auto& p : presort_table) {
    presorts.emplace(Symbol(p.name), p.make);
    // check_function_decl refuses these names, so a function called map-get fails even while no
    // primitive of that name is registered.
    for (const char* r : p.reserved) reserved_.insert(Symbol(r));
  }
  add_primitive(std::make_shared<AllEqualPrimitive>(
      "value-eq", 3, nullptr, std::make_shared<UnitSort>(), [](std::span<const Value> a) -> std::optional<Value> {
        if (a.size() != 2) fatal("assertion failed: values.len() == 2");
        // Unequal values give no result at all, not a false value.
        return a[0] == a[1] ? std::optional<Value>(unit_value()) : std::nullopt;
      }));
}

std::expected<void, TypeError> TypeInfo::add_sort(ArcSort sort, const Span& span) {
  Symbol name = sort->name();
  // A duplicate name returns before the registry is touched.
  if (sorts.contains(name)) return std::unexpected(TypeError::named(TypeError::Kind::SortAlreadyBound, name, span));
  // Entered before register_primitives runs, so the sort can already be found in the registry by
  // then.
  sorts.emplace(name, sort);
  sort->register_primitives(sort, *this);
  return {};
}

// Appends, so one name can hold several overloads; call_constraints makes each of them an
// alternative.
void TypeInfo::add_primitive(PrimitiveRef p) { prims[p->name()].push_back(std::move(p)); }

ArcSort TypeInfo::get_sort_by_unit() const { return by_class<UnitSort>(*this, "velmora::sort::unit::UnitSort"); }
ArcSort TypeInfo::get_sort_by_string() const { return by_class<StringSort>(*this, "velmora::sort::string::StringSort"); }
ArcSort TypeInfo::get_sort_by_bool() const { return by_class<BoolSort>(*this, "velmora::sort::bool::BoolSort"); }
ArcSort TypeInfo::get_sort_by_i64() const { return by_class<I64Sort>(*this, "velmora::sort::i64::I64Sort"); }
ArcSort TypeInfo::get_sort_by_f64() const { return by_class<F64Sort>(*this, "velmora::sort::f64::F64Sort"); }
ArcSort TypeInfo::get_sort_by_bigint() const { return by_class<BigIntSort>(*this, "velmora::sort::bigint::BigIntSort"); }
ArcSort TypeInfo::get_sort_by_bigrat() const { return by_class<BigRatSort>(*this, "velmora::sort::bigrat::BigRatSort"); }

ArcSort TypeInfo::sort(Symbol name) const {
  auto it = sorts.find(name);
  return it == sorts.end() ? nullptr : it->second;
}
const std::vector<PrimitiveRef>* TypeInfo::primitives(Symbol name) const {
  auto it = prims.find(name);
  return it == prims.end() ? nullptr : &it->second;
}
const FuncType* TypeInfo::func(Symbol name) const {
  auto it = funcs.find(name);
  return it == funcs.end() ? nullptr : &it->second;
}
ArcSort TypeInfo::global(Symbol name) const {
  auto it = globals.find(name);
  return it == globals.end() ? nullptr : it->second;
}

// Tests a primitive against known sorts, output last, by solving its constraints. The integer
// literals 0, 1, 2 and so on stand for the positions, so two arguments of one sort remain separate
// terms. No constraint from literal_sort is added here, and the range is empty, so a term without
// a sort is no failure.
bool primitive_accepts(const PrimitiveRef& p, const std::vector<ArcSort>& sorts, const TypeInfo& info) {
  Problem problem;
  std::vector<AtomTerm> terms;
  for (size_t i = 0; i < sorts.size(); ++i) {
    terms.push_back(AtomTerm::literal(Span(), Literal::of_int(int64_t(i))));
    problem.constraints.push_back(Constraint::assign(terms.back(), sorts[i]));
  }
  for (auto& c : p->get_type_constraints(Span())->get(terms, info)) problem.constraints.push_back(std::move(c));
  return problem.solve().has_value();
}

ResolvedCallPtr resolve_call(Symbol name, const std::vector<ArcSort>& sorts, const TypeInfo& info) {
  // The list ends with the output, so even a call without arguments has one entry; back() and
  // end() - 1 below rely on that.
  if (sorts.empty()) fatal("Ambiguous resolution for " + name.str());
  std::vector<ResolvedCallPtr> candidates;
  if (const FuncType* f = info.func(name)) {
    bool match = f->input.size() + 1 == sorts.size() && f->output->name() == sorts.back()->name();
    for (size_t i = 0; match && i < f->input.size(); ++i) match = f->input[i]->name() == sorts[i]->name();
    if (match) {
      auto rc = std::make_shared<ResolvedCall>();
      rc->is_func = true;
      rc->func = *f;
      candidates.push_back(rc);
    }
  }
  if (auto* ps = info.primitives(name)) {
    for (auto& p : *ps) {
      if (!primitive_accepts(p, sorts, info)) continue;
      auto rc = std::make_shared<ResolvedCall>();
      rc->is_func = false;
      rc->prim.primitive = p;
      rc->prim.input.assign(sorts.begin(), sorts.end() - 1);
      rc->prim.output = sorts.back();
      candidates.push_back(rc);
    }
  }
  // No candidate and several candidates both end in fatal, not in a TypeError.
  if (candidates.size() != 1) fatal("Ambiguous resolution for " + name.str());
  return candidates[0];
}

}  // namespace velmora
