#pragma once
// Code tables of ideals and parametric Gröbner bases, equation solvers and
// real algebra (CAD, sums of squares), and validated numerics.
#include "errors/coded_error.hpp"

namespace quorvane::errors {

// IdealError, raised as the root class. The fourth variant carries its own
// text; when a refusal note of radical or primary decomposition is on the
// thread, one of the two refusal rows replaces it with the note's text (see
// ideal_refusal_error, wrapped_errors.hpp).
inline constexpr CodeRow kIdealRows[] = {
    {"E-IDEAL-001", "ideal generators must be non-empty", "pass at least one generator"},
    {"E-IDEAL-002", "inconsistent n_vars across generators", "all generators must be polynomials in the same variable list"},
    {"E-IDEAL-003", "primary decomposition exceeded recursion depth", "the saturation split recursed past its depth limit; simplify the generating set"},
    {"E-IDEAL-004", "{}", "report the generating set as a minimal failing example"},
};
inline constexpr ErrorTable kIdealErrors{ExceptionClass::QuorvaneError, kIdealRows};
inline constexpr CodeRow kIdealRadicalRefusalRow = {"E-IDEAL-005", "{}", "radical is certified for monomial, principal and zero-dimensional ideals; intersect the associated primes of a primary decomposition if one is available"};
inline constexpr CodeRow kIdealPrimaryRefusalRow = {"E-IDEAL-006", "{}", "primary decomposition is certified for monomial and principal ideals, for saturation/CRT splits of them, and for shape-position zero-dimensional ideals; no general algorithm is implemented"};

inline constexpr CodeRow kParamGroebnerRows[] = {
    {"E-PARAMGB-001", "a parametric Gröbner basis needs at least one generator", "pass at least one polynomial"},
    {"E-PARAMGB-002", "generator shape mismatch: expected {} variables and {} parameters, got {} and {}", "build every generator against the same variable and parameter lists"},
    {"E-PARAMGB-003", "specialisation needs one value per parameter: expected {}, got {}", "supply exactly one value per parameter, in the parameter list's order"},
    {"E-PARAMGB-004", "parameter point is on the degeneracy locus: {} of the basis's conditions vanish there, so this basis does not describe that point", "compute the basis directly over ℚ at that parameter point, or move the vanishing factors into the generators and recompute"},
};
inline constexpr ErrorTable kParamGroebnerErrors{ExceptionClass::ParamGroebnerError, kParamGroebnerRows};

inline constexpr CodeRow kSolveRows[] = {
    {"E-SOLVE-001", "not a polynomial: {}", "ensure all equations are polynomial in the declared variables; transcendental functions are not supported"},
    {"E-SOLVE-002", "back-substitution requires solving a degree-{} univariate polynomial (only degree ≤ 2 is currently supported)", "degree > 2 univariate solving is not yet implemented symbolically; retry with numeric=True or method=\"homotopy\""},
    {"E-SOLVE-003", "number of equations must equal number of variables for zero-dimensional solving", "provide one equation per variable for zero-dimensional system solving"},
};
inline constexpr ErrorTable kSolveErrors{ExceptionClass::SolverError, kSolveRows};

inline constexpr CodeRow kDiophantineRows[] = {
    {"E-DIOPH-001", "diophantine: {}", "pass a single polynomial equation in the listed symbols with integer/rational coefficients"},
    {"E-DIOPH-002", "diophantine: coefficients must be rational integers", "rewrite so all coefficients are integers (no fractional parameters)"},
    {"E-DIOPH-003", "diophantine: unsupported: {}", "supported: linear two-variable, x²+y²=n, x²−D·y²=N (no xy term); huge integers may need a smaller instance"},
    {"E-DIOPH-004", "diophantine: no integer solution", "check divisibility for linear equations; for quadratics verify solvability over ℤ"},
};
inline constexpr ErrorTable kDiophantineErrors{ExceptionClass::DiophantineError, kDiophantineRows};

// HomotopyError. Its first variant wraps a SolveError and is raised from
// kSolveErrors as SolverError, so the table starts at variant 1 (there is no
// E-HOMOTOPY-001).
inline constexpr CodeRow kHomotopyRows[] = {
    {"E-HOMOTOPY-002", "Bézout path budget {} exceeds HomotopyOpts::max_bezout_paths — use mixed-volume starts for large sparse systems", "raise HomotopyOpts::max_bezout_paths or switch to polyhedral continuation"},
    {"E-HOMOTOPY-003", "singular Jacobian", "try HomotopyOpts::gamma_angle_seed or rescale equations"},
    {"E-HOMOTOPY-004", "path tracker failed: {}", "adjust dt_initial, relax tolerances, or increase max_tracker_steps"},
};
inline constexpr ErrorTable kHomotopyErrors{ExceptionClass::HomotopyError, kHomotopyRows, 1};
// Refused before any path is tracked: the enclosures are built at this
// precision, and 0 or a size no ball should have is the caller's mistake.
inline constexpr CodeRow kHomotopyPrecisionRow = {"E-HOMOTOPY-005", "certification precision out of range: {} bits (expected {} to {})", "pass certify_prec_bits within the range; 128 is the default"};

// CadError. Variants 0 to 3 wrap a conversion, differentiation, resultant or
// real-root error and keep its row (see cad_wrapping, wrapped_errors.hpp);
// variant 4 wraps a logic error, which has no hint; variant 5 is CAD's own.
inline constexpr CodeRow kCadRows[] = {
    {"E-LOGIC-001", "{}", std::nullopt},
    {"E-CAD-001", "CAD: {}", "use a purely polynomial constraint in one or two real variables with at most a 2-quantifier prefix; deeper nesting and full multivariate QE are incremental"},
};
inline constexpr ErrorTable kCadErrors{ExceptionClass::CadError, kCadRows, 4};

inline constexpr CodeRow kSosRows[] = {
    {"E-SOS-001", "sos: not a polynomial: {}", "positivity certificates are for polynomials in the listed variables; expand or clear denominators first, and pass every symbol that occurs as a variable"},
    {"E-SOS-002", "sos: no certificate found: {}", "record this as unknown, not as a closed branch: raise basis_degree (unconstrained) or level (constrained); the search covers the diagonally dominant subcone, so this is not a proof that no SOS decomposition exists, and still less that the inequality is false — quorvane.decide is the complete (and far more expensive) fallback"},
    {"E-SOS-003", "sos: the target is negative somewhere: {}", "the witness point in the message satisfies the constraints and makes the target negative; the claim is false as stated"},
    {"E-SOS-004", "sos: invalid input: {}", "pass at least one variable, and keep basis_degree/level within the supported range"},
    {"E-SOS-005", "sos: certificate failed exact verification: {}", "internal: report the target and constraints as a minimal failing example"},
};
inline constexpr ErrorTable kSosErrors{ExceptionClass::SosError, kSosRows};

inline constexpr CodeRow kValidatedRows[] = {
    {"E-VALIDATED-001", "no rigorous Taylor model rule for {}", "rewrite the expression using +, -, *, /, integer powers, exp, log, sqrt, sin, cos, tan, asin, acos, atan, sinh, cosh, tanh, asinh, acosh, atanh, erf or erfc; piecewise and non-smooth nodes cannot be Taylor-modelled"},
    {"E-VALIDATED-002", "symbol `{}` has no interval in the box", "give every free symbol an interval in the box argument"},
    {"E-VALIDATED-003", "domain violation on the box: {}", "shrink the box so the argument stays strictly inside the function's domain, or split the box around the singularity and bound each piece separately"},
    {"E-VALIDATED-004", "enclosure is not finite: {}", "raise the working precision, lower the Taylor order, or shrink the box — the intermediate enclosure overflowed"},
    {"E-VALIDATED-005", "invalid request: {}", "check that lo <= hi for every variable and that order >= 1"},
};
inline constexpr ErrorTable kValidatedErrors{ExceptionClass::ValidatedError, kValidatedRows};

}  // namespace quorvane::errors
