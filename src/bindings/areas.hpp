/*
 * Declares, for each area of the bindings, a function that takes no arguments and returns that
 * area's tables as an AreaBindings value. The definitions sit with the code of their area, so the
 * tables can stay private to their source file and only these names are shared. A declaration
 * without a definition still compiles and fails at link time once something calls it.
 */
#pragma once
// One function per area of the binding layer; registry.cpp lists them all.
#include "bindings/registry.hpp"

namespace quorvane::py {

// Defined in asymptotic_functions.cpp, where it pairs a table of four functions with a table
// holding the AsymptoticReport class.
AreaBindings asymptotic_area();
AreaBindings acausal_area();
AreaBindings budget_area();
AreaBindings calculus_functions_area();
AreaBindings compiled_function_area();
AreaBindings evaluation_area();
AreaBindings expression_area();
AreaBindings fps_area();
AreaBindings function_constructors_area();
AreaBindings ideal_area();
AreaBindings integrate_functions_area();
AreaBindings parallel_risch_area();
AreaBindings lattice_area();
AreaBindings matrix_area();
AreaBindings modular_area();
AreaBindings multisum_area();
AreaBindings number_theory_area();
AreaBindings numeric_eval_area();
AreaBindings ode_functions_area();
AreaBindings ode_area();
AreaBindings ode_integrate_area();
AreaBindings ode_sensitivity_area();
AreaBindings dae_area();
AreaBindings dae_reduction_area();
AreaBindings poly_area();
AreaBindings primitive_registry_area();
AreaBindings proof_export_area();
AreaBindings diophantine_area();
AreaBindings display_area();
AreaBindings simplify_area();
AreaBindings solve_area();
AreaBindings real_algebra_area();
AreaBindings positivity_area();
AreaBindings series_functions_area();
AreaBindings solve_numerical_area();
AreaBindings satisfiability_area();
AreaBindings source_export_area();
AreaBindings sum_functions_area();
AreaBindings transform_functions_area();
AreaBindings validated_bounds_area();
AreaBindings zeilberger_area();
AreaBindings q_zeilberger_area();
AreaBindings cyclotomic_area();
AreaBindings q_root_of_unity_area();
AreaBindings holonomic_modular_area();
AreaBindings recurrence_asymptotics_area();

}  // namespace quorvane::py
