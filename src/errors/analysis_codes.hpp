/*
 * Maps each kind of failure to a code, a message template and an optional hint, all as
 * compile-time constants with no mutable state. A row array is wrapped in an ErrorTable that names
 * the exception class, and the row is chosen by the position of the error's variant, so the order
 * of rows must follow the order of variants. A table whose first row answers a later variant says
 * so with a third argument. The `{}` marks in a message stand for the details of the failing case,
 * in order. Hints used by several rows are named constants placed before them.
 */
#pragma once
// Code tables of differential equations, summation and products, and
// holonomic sequences.
#include <string_view>

#include "errors/coded_error.hpp"

namespace quorvane::errors {

// Four tables share the E-ODE prefix and keep apart by range: building from 001, integration from
// 020, the symbolic solver from 040, series solutions from 050. A new code has to stay inside its
// own range, and its row goes where its variant stands, not simply where the number fits.
inline constexpr CodeRow kOdeBuildRows[] = {
    {"E-ODE-001", "variable and RHS count mismatch", "the number of state variables must equal the number of right-hand-side expressions"},
    {"E-ODE-002", "ODE is not first-order", "use lower_to_first_order() to reduce higher-order ODEs to first-order form"},
    {"E-ODE-003", "differentiation error: {}", "check that all functions in the ODE are differentiable; unknown functions block lowering"},
    {"E-ODE-004", "derived system failed verification: {}", "report the system: the derived equations disagree with their independent re-derivation"},
};
// With no third argument the first row answers variant 0, so variant 2, a differentiation error,
// gives E-ODE-003. The other E-ODE tables raise OdeError too, so only the code tells which stage
// failed.
inline constexpr ErrorTable kOdeBuildErrors{ExceptionClass::OdeError, kOdeBuildRows};

// The row for E-ODE-025 takes two values, the length given and then the number of states: two
// values for three states read "has length 2 but ODE has 3 state variables". The step limit in the
// last hint is plain text, so it has to be edited together with the check it describes.
inline constexpr CodeRow kOdeIntegrateRows[] = {
    {"E-ODE-020", "ODE system has no state variables", std::nullopt},
    {"E-ODE-021", "adaptive step size collapsed below minimum — stiff problem or singularity?", "try a larger rtol/atol or check for singularities in the vector field"},
    {"E-ODE-022", "maximum step count exceeded before reaching t_end", "increase max_steps or use a larger step size"},
    {"E-ODE-023", "vector field produced a non-finite value: {}", "check that the vector field is well-defined on [t_start, t_end]"},
    {"E-ODE-024", "unknown symbol in vector field (not t or a state var): {}", "all symbols in the RHS must be either the time variable or a state variable"},
    {"E-ODE-025", "initial condition vector has length {} but ODE has {} state variables", "supply one initial value per state variable"},
    {"E-ODE-026", "t_start must be strictly less than t_end", "set t_end > t_start for forward integration"},
    {"E-ODE-027", "invalid integration setting: {}", "give finite positive steps with h_min <= h_max, finite non-negative tolerances not both zero, finite initial values, and max_steps at most 100000000"},
};
// Codes run in step with the variants here: variant i has code 020 + i, so variant 7, an invalid
// setting, gives E-ODE-027. A row inserted in the middle would shift the code of every later
// variant.
inline constexpr ErrorTable kOdeIntegrateErrors{ExceptionClass::OdeError, kOdeIntegrateRows};

// Consistent initial values of an index-reduced DAE, and the check of a
// differential elimination's basis.
inline constexpr CodeRow kDaeInitRows[] = {
    {"E-DAE-001", "index reduction failed: {}", "check the equations with pantelides before asking for initial values"},
    {"E-DAE-002", "start value given for {}, which is neither a variable, a derivative nor a parameter of the system", "give start values only for symbols of the index-reduced system; set the time with t0"},
    {"E-DAE-003", "start value of {} is not a finite number", "give integer, rational or finite float start values"},
    {"E-DAE-004", "parameter {} has no value", "give every parameter of the equations a value"},
    {"E-DAE-005", "inconsistent initial values: {}", "fix fewer values, or values that satisfy the constraints and their time derivatives"},
    {"E-DAE-006", "underdetermined initial values: {}", "fix one more value per free degree of freedom, for example each differential state"},
    {"E-DAE-007", "several consistent initial values: {}", "give start values (not fixed) near the wanted solution"},
    {"E-DAE-008", "Newton iteration found no consistent initial values: {}", "give start values nearer a consistent point"},
    {"E-DAE-009", "initial values failed verification: {}", "give other start values or fix other symbols; the values found did not pass the final check"},
    {"E-DAE-010", "the system has {} unknowns, more than the cap {}", "initialise a smaller system"},
};
// DaeError also covers the elimination check below, whose code starts at 020. The last row here
// takes two values, the number of unknowns first and the cap second; swapped, they would still
// make a sentence, but a false one.
inline constexpr ErrorTable kDaeInitErrors{ExceptionClass::DaeError, kDaeInitRows};
// DaeBuildError's verification variant (its fifth).
inline constexpr CodeRow kDaeEliminationRows[] = {
    {"E-DAE-020", "differential elimination failed verification: {}", "report the system: two independent basis engines disagree on it"},
};
// The 4 counts from zero, so the single row answers the fifth variant. Without it the row would
// stand for variant 0, and the verification failure would have no row. The four variants before it
// have no text in this table and must not be looked up through it.
inline constexpr ErrorTable kDaeEliminationErrors{ExceptionClass::DaeError, kDaeEliminationRows, 4};

// The symbolic solver of one scalar ODE: an equation outside the implemented
// classes, a candidate the substitution check rejected, a derivative that
// could not be taken.
inline constexpr std::string_view kDsolveHint =
    "dsolve solves first-order separable, linear, Bernoulli, exact, homogeneous, Riccati (with a polynomial particular solution) and Clairaut equations, linear equations with rational constant coefficients of any order, and second-order Euler-Cauchy equations";
// Only the first row carries the list of solvable classes, since that list helps when the equation
// falls outside them. A class added to the solver has to be added to `kDsolveHint` as well, or the
// refusal will describe too little.
inline constexpr CodeRow kDsolveRows[] = {
    {"E-ODE-040", "dsolve: unsupported ODE: {}", kDsolveHint},
    {"E-ODE-041", "dsolve: candidate failed verification: {}", std::nullopt},
    {"E-ODE-042", "dsolve: differentiation error: {}", std::nullopt},
};
// Variants 1 and 2 come out without a hint, so whoever shows these errors has to cope with an
// absent one.
inline constexpr ErrorTable kDsolveErrors{ExceptionClass::OdeError, kDsolveRows};

// Series and Frobenius solutions of p·y'' + q·y' + r·y = 0 about a point.
inline constexpr CodeRow kSeriesSolveRows[] = {
    {"E-ODE-050", "series_solve: not analytic at x₀: {}", "p, q and r must have Taylor series with rational coefficients at a rational x₀"},
    {"E-ODE-051", "series_solve: irregular singular point (no Frobenius series)", std::nullopt},
    {"E-ODE-052", "series_solve: irrational indicial roots are not handled", std::nullopt},
    {"E-ODE-053", "series_solve: leading coefficient p(x) is identically zero", std::nullopt},
    {"E-ODE-054", "series_solve: candidate failed exact-residual check: {}", std::nullopt},
    {"E-ODE-055", "series_solve: second solution declined: {}", std::nullopt},
    {"E-ODE-056", "series_solve: order {} is beyond the cap {}", "ask for fewer coefficients"},
};
// Only the first and last variants have a hint; the five between them state a property of the
// equation or a declined result and stop there. The last row takes the order asked for and then
// the cap, so 500 against a cap of 200 reads "order 500 is beyond the cap 200".
inline constexpr ErrorTable kSeriesSolveErrors{ExceptionClass::OdeError, kSeriesSolveRows};

// Summation and products share one hint across all variants of each type.
inline constexpr std::string_view kSumHint =
    "supported indefinite sums are hypergeometric terms built from polynomials in k, products, and gamma(linear(k)); Zeilberger automation is partial — use verify_wz_pair for certificates. For sums to infinity, only recognized Basel-family even p-series (e.g. sum_definite(1/k**2, k, 1, pool.pos_infinity())) resolve to a closed form (pi^2/6, pi^4/90, ...); other improper sums are refused rather than guessed";
// The middle row has no `{}`: its message is complete without a detail, while the rows on either
// side each take one. Values supplied for a variant have to match the marks in its row.
inline constexpr CodeRow kSumRows[] = {
    {"E-SUM-001", "sum: not hypergeometric: {}", kSumHint},
    {"E-SUM-002", "sum: term is not Gosper-summable", kSumHint},
    {"E-SUM-003", "sum: bound substitution: {}", kSumHint},
};
// Sums and products have separate exception classes, so a handler for SumError does not by that
// cover a failed product.
inline constexpr ErrorTable kSumErrors{ExceptionClass::SumError, kSumRows};

// For example, k² − 1 is covered because it splits into (k − 1)(k + 1), and so is (k + 1)/(2k +
// 3); k² + 1 is not, as it has no linear factors over ℤ.
inline constexpr std::string_view kProductHint =
    "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k";
// The second and third rows are different outcomes: in the second the factorisation itself failed,
// in the third it succeeded but left a factor such as k² + 1. Neither takes a detail, unlike the
// first and last.
inline constexpr CodeRow kProductRows[] = {
    {"E-PROD-001", "product: unsupported term shape: {}", kProductHint},
    {"E-PROD-002", "product: polynomial factorisation failed", kProductHint},
    {"E-PROD-003", "product: term has a non-linear irreducible factor over ℤ", kProductHint},
    {"E-PROD-004", "product: bound substitution: {}", kProductHint},
};
// All four variants resolve to the same hint, so the code and message alone tell them apart.
inline constexpr ErrorTable kProductErrors{ExceptionClass::ProductError, kProductRows};

// Used by the first two rows only; the third fails for reasons of the coefficients and roots,
// which this text would not help with.
inline constexpr std::string_view kLinearRecurrenceHint = "use order 1 or 2 with rational coefficients; initials must match order";
// The maximum order is written out in the first message and again in the shared hint, so a higher
// limit means changing both. In the second row the expected count comes first: order 2 with one
// value reads "expected 2 initial value(s), got 1".
inline constexpr CodeRow kLinearRecurrenceRows[] = {
    {"E-REC-001", "recurrence order {} is not supported (max 2)", kLinearRecurrenceHint},
    {"E-REC-002", "expected {} initial value(s), got {}", kLinearRecurrenceHint},
    {"E-REC-003", "recurrence not supported: {}", "give a non-zero leading coefficient and a characteristic polynomial whose roots are real and not all zero"},
};
// This class is separate from RsolveError below, though both concern recurrences; a handler meant
// for both has to name both or a common base.
inline constexpr ErrorTable kLinearRecurrenceErrors{ExceptionClass::LinearRecurrenceError, kLinearRecurrenceRows};

// For a sequence named a, the shifted term a(n + 1) is written `pool.func("a", [n + 1])`.
inline constexpr std::string_view kRsolveHint =
    "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n";
// The nonlinear row alone takes no detail. The first row has no fixed wording beyond its prefix,
// so the detail passed in has to be readable by itself.
inline constexpr CodeRow kRsolveRows[] = {
    {"E-RSOLVE-001", "rsolve: {}", kRsolveHint},
    {"E-RSOLVE-002", "rsolve: nonlinear term in sequence variable", kRsolveHint},
    {"E-RSOLVE-003", "rsolve: non-polynomial rhs: {}", kRsolveHint},
    {"E-RSOLVE-004", "rsolve: unsupported: {}", kRsolveHint},
    {"E-RSOLVE-005", "rsolve: initial values: {}", kRsolveHint},
};
// Every variant gives the same general hint, even the one for initial values, so what is
// particular to a failure has to be in its detail.
inline constexpr ErrorTable kRsolveErrors{ExceptionClass::RsolveError, kRsolveRows};

// Zeilberger's algorithm: not proper hypergeometric, search exhausted,
// certificate failed verification, invalid input. The display text is the
// error's own.
inline constexpr CodeRow kZeilbergerRows[] = {
    {"E-HOLO-001", "{}", "rewrite the term as R(n,k)*z**k*w**n*prod(gamma(a*n + b*k + c)**e) with integer a, b and rational c; supported function heads are gamma, factorial, binomial, pochhammer"},
    {"E-HOLO-002", "{}", "raise max_order and/or max_degree in ZeilbergerOpts; if the term genuinely has no such recurrence within reach, Zeilberger's algorithm does not apply"},
    {"E-HOLO-003", "{}", "internal: report the term as a minimal failing example"},
    {"E-HOLO-004", "{}", "n and k must be distinct symbols; max_order and max_degree must be positive"},
};
// HolonomicError is raised from four tables. Zeilberger's codes start at 001, the q-analogue's at
// 020 and the double sums' at 040, while the modular table uses 006 to 008 and borrows 004.
inline constexpr ErrorTable kZeilbergerErrors{ExceptionClass::HolonomicError, kZeilbergerRows};

// The first and last rows are easily confused. The first refuses a term of the wrong shape, such
// as one with a bare factor n; the last is for a term whose shape passes but whose shift quotient
// is not rational in q**n and q**k, so rewriting the shape does not help.
inline constexpr CodeRow kQHolonomicRows[] = {
    {"E-HOLO-020", "q-holonomic: not a q-hypergeometric term: {}", "write the summand with qbinomial(N, K), qpochhammer(u, d, v), powers of q with a degree-2 exponent in n and k, and rational functions of q, q**n and q**k; a bare n or k outside an exponent is not q-hypergeometric"},
    {"E-HOLO-021", "q-holonomic: search exhausted: {}", "raise max_order and/or max_degree; if the sum genuinely satisfies no such q-recurrence, q-Zeilberger does not apply"},
    {"E-HOLO-022", "q-holonomic: certificate failed exact verification: {}", "internal: report the term as a minimal failing example"},
    {"E-HOLO-023", "q-holonomic: invalid input: {}", "q, n and k must be three distinct symbols; max_order and max_degree must be at least 1; a q-Pochhammer base step must be at least 1"},
    {"E-HOLO-024", "q-holonomic: unsupported: {}", "the term is q-hypergeometric in shape but its shift quotient is not a rational function of q**n and q**k — e.g. (q; q**2)_k shifted in k. No algorithm in this family applies; close the branch"},
};
// The code of variant i is 020 + i, which holds only while the five rows keep their order.
inline constexpr ErrorTable kQHolonomicErrors{ExceptionClass::HolonomicError, kQHolonomicRows};

// An exhausted search is no proof that a recurrence does not exist: it may lie beyond the bounds
// set, or need a certificate denominator the ansatz cannot express. The message for this row
// should therefore not be reworded as a denial.
inline constexpr CodeRow kTelescoping2dRows[] = {
    {"E-HOLO-040", "telescoping2d: not a proper hypergeometric term: {}", "rewrite the term as R(n,j,k)*z1**j*z2**k*w**n*prod(gamma(a*n+b*j+c*k+d)**e) with integer a, b, c; supported function heads are gamma, factorial, binomial, pochhammer"},
    {"E-HOLO-041", "telescoping2d: search exhausted: {}", "raise max_order, max_a_degree and/or max_cert_degree in Telescoping2dOpts; if the term genuinely has no such double-sum certificate within reach — or needs a certificate denominator this module's fixed-denominator ansatz cannot represent — this method does not apply"},
    {"E-HOLO-042", "telescoping2d: invalid input: {}", "n and every bound index must be pairwise distinct symbols, and at least one bound index must be supplied"},
};
// Three variants only: unlike the two tables above, there is no row for a certificate that failed
// verification.
inline constexpr ErrorTable kTelescoping2dErrors{ExceptionClass::HolonomicError, kTelescoping2dRows};

// ModularHolonomicError; its invalid-input variant shares E-HOLO-004 (and its
// hint) with Zeilberger's algorithm.
inline constexpr CodeRow kModularHolonomicRows[] = {
    {"E-HOLO-006", "holonomic: unsupported modulus: {}", "the modulus must be p**k with p prime, k >= 1 and p**k < 2**62; for a composite modulus, evaluate at each prime power and recombine by CRT"},
    {"E-HOLO-007", "holonomic: not determined p-adically: {}", "no modulus repairs this: the recurrence itself leaves Z_p at that index. Supply more initial terms so the evaluation starts past it, use a recurrence whose leading coefficient does not vanish there, or accept that the sequence is not p-integral and rescale it"},
    {"E-HOLO-008", "holonomic: work limit exceeded: {}", "lower k, use a smaller prime, or ask for an index the recurrence reaches without crossing so many singular steps"},
    {"E-HOLO-004", "holonomic: invalid input: {}", "n and k must be distinct symbols; max_order and max_degree must be positive"},
};
// The row for E-HOLO-004 comes last because position follows the variant, not the number. That
// code therefore does not identify one table, and a change to its hint has to be made in
// `kZeilbergerRows` too. On the modulus rule: 2**61 is within the bound and 2**62 is not, while 12
// has to be split into 4 and 3 and recombined.
inline constexpr ErrorTable kModularHolonomicErrors{ExceptionClass::HolonomicError, kModularHolonomicRows};

// The Laplace transform and its inverse; the code also closes the message text.
inline constexpr CodeRow kLaplaceRows[] = {
    {"E-TRANSFORM-001", "laplace_transform: no rule for {} [E-TRANSFORM-001]", "the tabulated functions are constants, t^n, exp, sin, cos, sinh, cosh of a multiple of t, heaviside and diracdelta of t - a with a >= 0, combined by sums, constant factors, exp(c t), heaviside(t - a) and powers of t"},
    {"E-TRANSFORM-002", "inverse_laplace_transform: cannot invert {} [E-TRANSFORM-002]", "the invertible shapes are rational functions of s with linear poles and quadratic poles of order at most 2, times constants and exp(-a s) with a >= 0"},
    {"E-TRANSFORM-003", "laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]", "pass two different symbols for the time and the frequency variable"},
};
// The code stands twice in each row, as the field and inside the message, and the two have to be
// changed together. The class is the root one, so catching it catches other errors as well, and
// the code is what singles out a transform.
inline constexpr ErrorTable kLaplaceErrors{ExceptionClass::QuorvaneError, kLaplaceRows};

// The Fourier transform and its inverse; the code also closes the message text.
inline constexpr CodeRow kFourierRows[] = {
    {"E-TRANSFORM-011", "fourier_transform: no rule for {} [E-TRANSFORM-011]", "the tabulated functions are constants, diracdelta(x - a), Gaussians exp(-a(x - x0)^2 + k) with a > 0, exp(-a|x|) with a > 0, heaviside(x)*exp(alpha x) with alpha < 0, the Lorentzian 2b/(b^2 + 4 pi^2 x^2) with b > 0 and exp(2 pi I c x), combined by sums, constant factors and modulation"},
    {"E-TRANSFORM-012", "fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]", "pass two different symbols for the space and the frequency variable"},
};
// One row serves an unmatched expression here, where the Laplace and Z tables have separate rows
// for the forward and the inverse direction. The numbers continue the E-TRANSFORM prefix at 011.
inline constexpr ErrorTable kFourierErrors{ExceptionClass::QuorvaneError, kFourierRows};

// The Z transform and its inverse; the code also closes the message text.
inline constexpr CodeRow kZTransformRows[] = {
    {"E-TRANSFORM-101", "z_transform: no rule for {} [E-TRANSFORM-101]", "the tabulated sequences are constants, n, n^2, b^n, sin and cos of a multiple of n, combined by sums, constant factors, a geometric factor b^n and factors n^k"},
    {"E-TRANSFORM-102", "inverse_z_transform: cannot invert {} [E-TRANSFORM-102]", "the invertible shapes are rational functions of z whose partial fractions of X/z have simple or double poles, or simple complex-conjugate poles with a literal discriminant"},
    {"E-TRANSFORM-103", "z_transform: index and frequency variables must differ [E-TRANSFORM-103]", "pass two different symbols for the index and the frequency variable"},
};
// The inverse works on X/z, not X: for X = z/(z − 2) the quotient is 1/(z − 2), a simple pole, and
// the sequence is 2^n. A double pole, as in 2z/(z − 2)^2, gives n·2^n.
inline constexpr ErrorTable kZTransformErrors{ExceptionClass::QuorvaneError, kZTransformRows};

// The asymptotic expansions (asymptotic_expand, coefficient_asymptotics,
// euler_maclaurin) by the position of their variant, then the refusals of
// the growth law of a recurrence.
inline constexpr CodeRow kAsymptoticRows[] = {
    {"E-ASYM-001", "n_terms must be >= 1", "ask for at least one term"},
    {"E-ASYM-002", "could not form a series of f(1/t) at t -> 0", std::nullopt},
    {"E-ASYM-003", "{}", std::nullopt},
    {"E-ASYM-004", "numeric o()-gate rejected the asymptotic expansion", std::nullopt},
    {"E-ASYM-005", "asymptotic scale not supported by current rules", std::nullopt},
    {"E-ASYM-006", "a recurrence needs at least two coefficients p_0, p_1", "give the coefficients p_0, ..., p_r with r >= 1"},
    {"E-ASYM-007", "the last coefficient of the recurrence is zero, so it does not determine the sequence", "drop trailing zero coefficients or give a recurrence whose last coefficient is not zero"},
};
// Variants 0 to 4 belong to the expansions, and the recurrence refusals sit at positions 5 and 6,
// so an expansion variant added after the fifth would push them along. For the last row,
// coefficients (1, −1, 0) are refused, while dropping the zero leaves (1, −1), a recurrence of
// order 1.
inline constexpr ErrorTable kAsymptoticErrors{ExceptionClass::QuorvaneError, kAsymptoticRows};

}  // namespace quorvane::errors
