/*
 * Builds the table of primitives and answers calls by name or by head. Registration fills two
 * structures together: a hash map that owns the objects, and an array of plain pointers indexed by
 * head for quick access. Lookups go through one or the other, then forward to the primitive, and
 * an unknown name yields an empty answer.
 */
#include "primitive/registry.hpp"

#include <absl/strings/string_view.h>

#include <algorithm>

#include "base/internal_error.hpp"

namespace quorvane {

PrimitiveRegistry PrimitiveRegistry::with_builtins(bool probe) {
  PrimitiveRegistry reg;
  register_elementary_primitives(reg);
  for (std::string_view name : kBuiltinPrimitiveNames) {
    // The elementary names are in the list too but were registered above; the factories below
    // serve the rest.
    if (reg.is_registered(name)) continue;
    std::unique_ptr<Primitive> p = make_non_smooth_primitive(name);
    if (!p) p = make_special_primitive(name);
    if (!p) fatal("no built-in primitive named " + std::string(name));
    reg.register_primitive(std::move(p));
  }
  // Registration stores caps as 0, so probing has to come after it.
  if (probe)
    for (auto& [name, entry] : reg.entries_) entry.caps = probe_capabilities(*entry.primitive);
  return reg;
}

uint32_t PrimitiveRegistry::capabilities(std::string_view name) const {
  const PrimitiveEntry* e = lookup(name);
  return e ? capability_bits(name, e->caps, *e->primitive) : 0;
}

std::vector<CoverageRow> PrimitiveRegistry::sorted_names() const {
  std::vector<CoverageRow> rows;
  rows.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) rows.push_back({name, capability_bits(name, entry.caps, *entry.primitive)});
  // The hash map iterates in no fixed order; sorting makes the report the same from run to run.
  std::stable_sort(rows.begin(), rows.end(), [](const CoverageRow& a, const CoverageRow& b) { return a.name < b.name; });
  return rows;
}

PrimitiveRegistry default_registry() { return PrimitiveRegistry::with_builtins(true); }

void PrimitiveRegistry::register_primitive(std::unique_ptr<Primitive> primitive) {
  // The key, the head and the raw pointer are all taken before the unique_ptr is moved into the
  // map.
  std::string key(primitive->name());
  const Head head = head_from_name(key);
  const Primitive* object = primitive.get();
  entries_.insert_or_assign(std::move(key), PrimitiveEntry{std::move(primitive), 0});
  // Replacing an entry destroys the old object, so the slot must be overwritten here or it would
  // dangle.
  if (head != Head::Unknown) by_head_[size_t(head)] = object;
}

// The returned pointer lasts only until the next registration, since a growing flat map moves its
// entries; the Primitive object itself stays put.
const PrimitiveEntry* PrimitiveRegistry::lookup(std::string_view name) const {
  auto it = entries_.find(absl::string_view(name.data(), name.size()));
  return it == entries_.end() ? nullptr : &it->second;
}

const Primitive* PrimitiveRegistry::find(Head head, std::string_view name) const {
  // With a known head the name is not consulted, so the two must agree.
  if (head != Head::Unknown) return by_head_[size_t(head)];
  const PrimitiveEntry* e = lookup(name);
  return e ? e->primitive.get() : nullptr;
}

std::optional<ExprId> PrimitiveRegistry::simplify_by_name(std::string_view name, std::span<const ExprId> args,
                                                          ExprPool& pool, Head head) const {
  const Primitive* primitive = find(head, name);
  // An unregistered function and one that declines look the same to the caller.
  return primitive ? primitive->simplify(args, pool) : std::nullopt;
}

std::optional<Partials> PrimitiveRegistry::diff_forward_by_name(std::string_view name, std::span<const ExprId> args,
                                                                ExprPool& pool, Head head) const {
  const Primitive* primitive = find(head, name);
  return primitive ? primitive->diff_forward(args, pool) : std::nullopt;
}

std::optional<double> PrimitiveRegistry::numeric_f64_by_name(std::string_view name,
                                                             std::span<const double> args) const {
  const PrimitiveEntry* e = lookup(name);
  return e ? e->primitive->numeric_f64(args) : std::nullopt;
}

std::optional<ArbBall> PrimitiveRegistry::numeric_ball_by_name(std::string_view name,
                                                               std::span<const ArbBall> args) const {
  const PrimitiveEntry* e = lookup(name);
  return e ? e->primitive->numeric_ball(args) : std::nullopt;
}

const PrimitiveRegistry& builtin_registry() {
  // A function-local static is initialised once even under concurrent first calls. Its stored caps
  // stay 0; default_registry is the probed variant.
  static const PrimitiveRegistry registry = PrimitiveRegistry::with_builtins();
  return registry;
}

}  // namespace quorvane
