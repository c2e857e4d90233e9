#pragma once
// The table of primitives keyed by name, and the process-wide copy of the
// fifty-one built-ins that differentiation and ball evaluation consult.
#include <absl/container/flat_hash_map.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kernel/head.hpp"
#include "primitive/capabilities.hpp"
#include "primitive/primitive.hpp"

namespace quorvane {

struct PrimitiveEntry {
  std::unique_ptr<Primitive> primitive;
  uint32_t caps = 0;  // as probed at construction; 0 when built without probing
};

class PrimitiveRegistry {
 public:
  PrimitiveRegistry() = default;
  PrimitiveRegistry(PrimitiveRegistry&&) = default;
  PrimitiveRegistry& operator=(PrimitiveRegistry&&) = default;

  // The fifty-one built-ins in their fixed order; with `probe` each entry's caps
  // are probed, else they stay 0.
  static PrimitiveRegistry with_builtins(bool probe = false);

  // Inserts under the object's name, replacing (and destroying) an earlier entry.
  void register_primitive(std::unique_ptr<Primitive> primitive);
  const PrimitiveEntry* lookup(std::string_view name) const;
  // The primitive of a call named `name` whose head is `head`: a call of a
  // built-in name reads its slot (no hashing of the name), any other goes
  // through the name. Null when nothing is registered under the name.
  const Primitive* find(Head head, std::string_view name) const;
  bool is_registered(std::string_view name) const { return lookup(name) != nullptr; }
  size_t size() const { return entries_.size(); }

  // The entry's bits with the query-time bits added; 0 for an unknown name.
  uint32_t capabilities(std::string_view name) const;
  // Every entry with its capability bits, ascending by name (byte order).
  std::vector<CoverageRow> sorted_names() const;

  // Calls by name; an unregistered name gives no answer. A caller holding the
  // call node passes its Head, which finds a built-in without hashing the name.
  std::optional<ExprId> simplify_by_name(std::string_view name, std::span<const ExprId> args, ExprPool& pool,
                                         Head head = Head::Unknown) const;
  std::optional<Partials> diff_forward_by_name(std::string_view name, std::span<const ExprId> args, ExprPool& pool,
                                               Head head = Head::Unknown) const;
  std::optional<double> numeric_f64_by_name(std::string_view name, std::span<const double> args) const;
  std::optional<ArbBall> numeric_ball_by_name(std::string_view name, std::span<const ArbBall> args) const;

 private:
#define QUORVANE_HEAD_COUNT(n) +1
  static constexpr size_t kHeadSlots = 1 QUORVANE_HEADS(QUORVANE_HEAD_COUNT);
#undef QUORVANE_HEAD_COUNT

  absl::flat_hash_map<std::string, PrimitiveEntry> entries_;
  // The primitive registered under each head's name; the objects stay where
  // they are when the map above grows.
  std::array<const Primitive*, kHeadSlots> by_head_{};
};

// The built-in names. The elementary family registers its own (the first
// fifteen and cbrt); the others are registered in this order.
inline constexpr std::array<std::string_view, 51> kBuiltinPrimitiveNames = {
    "sin",       "cos",       "exp",        "log",        "sqrt",      "tan",       "sinh",    "cosh",
    "tanh",      "asin",      "acos",       "atan",       "asinh",     "acosh",     "atanh",   "erf",
    "erfc",      "EllipticK", "EllipticE",  "EllipticF",  "EllipticPi", "abs",      "sign",    "heaviside",
    "diracdelta", "floor",    "ceil",       "round",      "atan2",     "gamma",     "lambert_w", "digamma",
    "bessel_j0", "bessel_j1", "min",        "max",        "conjugate", "re",        "im",      "arg",
    "Ei",        "li",        "Si",         "Ci",         "Shi",       "Chi",       "fresnels", "fresnelc",
    "dilog",     "trigamma",  "cbrt"};

// The process-wide registry without probing, built once on first use.
const PrimitiveRegistry& builtin_registry();
// A fresh registry of the built-ins with probed capabilities.
PrimitiveRegistry default_registry();

// Factories of the built-in families, in registration order within each.
void register_elementary_primitives(PrimitiveRegistry& registry);
std::unique_ptr<Primitive> make_non_smooth_primitive(std::string_view name);
std::unique_ptr<Primitive> make_special_primitive(std::string_view name);

}  // namespace quorvane
