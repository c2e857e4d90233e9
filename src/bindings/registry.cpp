/*
 * Collects the binding areas into one list and finds the parsed signature of a function by name.
 * Signatures come from the registration rows, are all parsed at the first lookup, and are then
 * shared by the trampolines, each of which keeps a reference to its own entry.
 */
#include "bindings/registry.hpp"

#include <absl/container/flat_hash_map.h>

#include <string>

#include "base/internal_error.hpp"
#include "bindings/areas.hpp"
#include "bindings/registration_list.hpp"

namespace quorvane::py {

std::span<const AreaBindings> binding_areas() {
  // Static, so the returned span stays valid after the call. An area missing here is not seen by
  // code that walks the list.
  static const AreaBindings kAreas[] = {
      asymptotic_area(),
      acausal_area(),
      budget_area(),
      calculus_functions_area(),
      compiled_function_area(),
      evaluation_area(),
      expression_area(),
      fps_area(),
      function_constructors_area(),
      ideal_area(),
      integrate_functions_area(),
      parallel_risch_area(),
      lattice_area(),
      matrix_area(),
      modular_area(),
      multisum_area(),
      number_theory_area(),
      numeric_eval_area(),
      ode_functions_area(),
      ode_area(),
      ode_integrate_area(),
      ode_sensitivity_area(),
      dae_area(),
      dae_reduction_area(),
      poly_area(),
      primitive_registry_area(),
      diophantine_area(),
      solve_area(),
      solve_numerical_area(),
      display_area(),
      simplify_area(),
      real_algebra_area(),
      positivity_area(),
      series_functions_area(),
      source_export_area(),
      sum_functions_area(),
      proof_export_area(),
      transform_functions_area(),
      validated_bounds_area(),
      zeilberger_area(),
      q_zeilberger_area(),
      cyclotomic_area(),
      q_root_of_unity_area(),
      holonomic_modular_area(),
      recurrence_asymptotics_area(),
  };
  return kAreas;
}

const Signature& registered_signature(std::string_view function) {
  // The map is never freed or changed after it is built. Both matter, because callers keep
  // references to its entries and a flat_hash_map moves them when it grows.
  static const auto* kSignatures = [] {
    auto* map = new absl::flat_hash_map<std::string, Signature>();
    // Other kinds of row are skipped, as only functions carry a signature. If a name occurs twice,
    // emplace keeps the first.
    for (const RegistrationRow& row : kRegistrationRows)
      if (row.kind == RowKind::Function) map->emplace(row.name, Signature::parse(row.signature));
    return map;
  }();
  auto it = kSignatures->find(std::string(function));
  // The iterator is dereferenced next, so fatal must not return.
  if (it == kSignatures->end()) fatal("function not in the registration list: " + std::string(function));
  return it->second;
}

}  // namespace quorvane::py
