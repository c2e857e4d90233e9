/*
 * Holds the constant rows and tables that give failures of polynomial arithmetic, number theory
 * and pool files their code, message and hint. Each table joins an array of rows to the exception
 * class they are raised with, and a failure finds its row by position, not by the number in its
 * code. The two can differ, because some code series are shared between tables or have gaps. A
 * hint of std::nullopt means that the error offers no remedy. Several areas wrap one another's
 * errors, so a row's text can surface under another class.
 */
#pragma once
// Code tables of polynomials, number theory and pool files.
#include "errors/coded_error.hpp"

namespace quorvane::errors {

// ConversionErrorKind; a CadError wrapping one keeps these rows.
inline constexpr CodeRow kConversionRows[] = {
    {"E-POLY-001", "unexpected free symbol '{}' in polynomial expression", "pass all free variables in the `vars` argument to poly_normal"},
    {"E-POLY-002", "non-integer coefficient (rational or float) in polynomial", "rational/float coefficients not allowed; multiply through by the denominator"},
    {"E-POLY-003", "negative exponent yields a rational function, not a polynomial", "negative exponent yields a rational function; use RationalFunction::from_symbolic instead"},
    {"E-POLY-004", "exponent exceeds u32::MAX", "exponent exceeds u32::MAX; consider working with rational functions"},
    {"E-POLY-005", "exponent is not a constant integer", "symbolic exponents are not supported; substitute concrete values first"},
    {"E-POLY-006", "function '{}' cannot appear in a polynomial", "not a polynomial; wrap in the function only after rational reduction"},
    {"E-POLY-007", "denominator is zero", std::nullopt},
    {"E-POLY-011", "polynomial result beyond the size limit", "the expanded result would exceed the size caps; keep the expression unexpanded or lower the degree"},
};
// E-POLY-011 is at position 7 here because 008 to 010 belong to kFactorRows. SizeLimitError::coded
// looks it up by its code text and takes the class from this table, so the row can move within the
// array, but renaming or removing it ends in fatal.
inline constexpr ErrorTable kConversionErrors{ExceptionClass::ConversionError, kConversionRows};

// The codes continue the E-POLY series, so position 0 is E-POLY-008. None of these messages has a
// slot.
inline constexpr CodeRow kFactorRows[] = {
    {"E-POLY-008", "cannot factor the zero polynomial", "factorization is only defined for non-zero polynomials"},
    {"E-POLY-009", "modulus must be at least 2", "use a modulus ≥ 2 that fits in a machine word (FLINT `nmod`)"},
    {"E-POLY-010", "polynomial factorization failed internally (FLINT)", "report the polynomial as a minimal failing example"},
};
inline constexpr ErrorTable kFactorErrors{ExceptionClass::FactorError, kFactorRows};

// ResultantErrorKind; the slot of row 0 is the wrapped conversion error's
// message. There is no E-RES-002.
inline constexpr CodeRow kResultantRows[] = {
    {"E-RES-001", "not a polynomial: {}", "ensure both arguments are polynomial expressions with integer coefficients in the given variable"},
    {"E-RES-003", "FLINT resultant computation failed (E-RES-003)", std::nullopt},
};
// Position 1 is E-RES-003 because of the gap in the numbering; an index worked out from the code's
// number would run past the end. cad_wrapping accepts errors of this class and changes only the
// class, so E-RES codes also appear on a CadError.
inline constexpr ErrorTable kResultantErrors{ExceptionClass::ResultantError, kResultantRows};

// RealRootErrorKind; the slot of row 0 is the wrapped conversion error's message.
inline constexpr CodeRow kRealRootRows[] = {
    {"E-ROOT-001", "not a polynomial: {}", "ensure the input is a polynomial expression with integer coefficients in a single variable"},
    {"E-ROOT-002", "zero polynomial has infinitely many roots (E-ROOT-002)", "real_roots is only defined for non-zero polynomials"},
};
// Also one of the classes cad_wrapping accepts: a CadError may carry E-ROOT-001 or E-ROOT-002 with
// the text unchanged.
inline constexpr ErrorTable kRealRootErrors{ExceptionClass::RealRootError, kRealRootRows};

// E-INTERP-002 takes three slots in the order prime, term bound, twice the term bound. Prime 101
// with term bound 60 reads "need prime > 2·T = 120". The doubled value is passed in as text; the
// row does not compute it.
inline constexpr CodeRow kSparseInterpRows[] = {
    {"E-INTERP-001", "invalid prime {}: must be a prime ≥ 3", "choose a prime p ≥ 3, e.g. 1009, 32749, 1000003"},
    {"E-INTERP-002", "prime {} is too small for term_bound {}: need prime > 2·T = {}", "increase the prime so that p > 2 * term_bound"},
    {"E-INTERP-003", "could not find the expected number of roots in F_p; the prime may be too small or the oracle is inconsistent", "choose a prime larger than the maximum degree in the polynomial"},
    {"E-INTERP-004", "Vandermonde system is singular; try a different seed or a larger prime", "retry with a different seed or use a larger prime"},
    {"E-INTERP-005", "sparse interpolation refused: {}", "use a prime whose p − 1 has small prime factors, and keep term_bound and exponents within the stated limits"},
};
// sparse_gcd_wrapping compares an error's class with the class named here and treats a different
// one as fatal.
inline constexpr ErrorTable kSparseInterpErrors{ExceptionClass::SparseInterpError, kSparseInterpRows};

// SparseGcdError; row 1 wraps a sparse-interpolation error but keeps its own
// code, see sparse_gcd_wrapping (wrapped_errors.hpp).
inline constexpr CodeRow kSparseGcdRows[] = {
    {"E-INTERP-010", "polynomials have incompatible variable lists", "ensure both polynomials share the same variable list in the same order"},
    {"E-INTERP-011", "interpolation step failed: {}", "retry with a larger term_bound, degree_bound, or a different seed"},
    {"E-INTERP-012", "CRT lifting failed: {}", "provide more primes or use a larger prime product threshold"},
    {"E-INTERP-013", "sparse GCD refused: {}", "retry with a larger term_bound or degree_bound, or use the FLINT-backed MultiPoly gcd"},
};
// Position 1, E-INTERP-011, is fixed by number in sparse_gcd_wrapping, so a row inserted before it
// would put interpolation messages into the wrong text. The codes start at 010 and stay apart from
// those of kSparseInterpRows, though both use the E-INTERP series.
inline constexpr ErrorTable kSparseGcdErrors{ExceptionClass::SparseGcdError, kSparseGcdRows};

// The bound in E-MOD-004 grows with the product M of the primes. With primes 101 and 103, M is
// 10403 and ⌊√(M/2)⌋ is 72, so a coefficient of 100 is out of reach; it needs M above 2·100² =
// 20000, which a third prime such as 107 provides.
inline constexpr CodeRow kModularRows[] = {
    {"E-MOD-001", "invalid modulus {}: must be prime ≥ 2", "use a prime modulus p ≥ 2, e.g. 101, 1009, 32749"},
    {"E-MOD-002", "polynomials have incompatible variable lists or moduli", "ensure all images share the same variable ordering and modulus"},
    {"E-MOD-003", "CRT lifting requires at least one modular image", "provide at least one (MultiPolyFp, prime) pair"},
    {"E-MOD-004", "rational reconstruction failed: no a/b ≤ ⌊√(M/2)⌋ with a/b ≡ n (mod M)", "provide more modular images so the prime product M exceeds 2 * max_coeff²"},
    {"E-MOD-005", "select_lucky_prime: no suitable prime found below 1_000_000", "pass fewer used primes, or an avoid divisor with fewer small prime factors"},
    {"E-MOD-006", "modulus {} repeats or differs from its image's modulus", "pair each image with its own prime and use every prime once"},
    {"E-MOD-007", "total degree {} is too large for a coefficient bound", "split the polynomial or lower its degree"},
};
inline constexpr ErrorTable kModularErrors{ExceptionClass::ModularError, kModularRows};

// The slots of E-LAT-002 are the row, its length and the expected dimension, in that order. The
// lower limit in E-LAT-003 comes from size reduction: the Gram–Schmidt coefficients are at most ½
// in size, their squares at most ¼, and the LLL length bounds need δ − ¼ to be positive. With δ =
// ¾ that difference is ½.
inline constexpr CodeRow kLatticeRows[] = {
    {"E-LAT-001", "LLL expects at least one basis row", "pass a non-empty list of equally long integer coefficient rows"},
    {"E-LAT-002", "row {} has length {}; expected ambient dimension {}", "pad or trim rows so every basis vector lies in ℤ^m for fixed m"},
    {"E-LAT-003", "LLL Lovász factor δ must lie strictly between ¼ and 1", "use the default δ = ¾, or choose another rational strictly between ¼ and 1"},
    {"E-LAT-004", "LLL reduction aborted after {} swaps (degenerate span or oversized basis)", "check for rank-deficient rows, reduce dimension, or report a bug with a minimal basis"},
};
inline constexpr ErrorTable kLatticeErrors{ExceptionClass::LatticeError, kLatticeRows};

// PslqErrorKind; its fourth variant wraps a lattice error, which keeps its own row.
inline constexpr CodeRow kPslqRows[] = {
    {"E-PSLQ-001", "guess_integer_relation needs at least two floating scalars", "pass [x₀,…,x_{n−1}] with n ≥ 2"},
    {"E-PSLQ-002", "scaled magnitudes vanished (check precision or literals)", "use higher-precision inputs (strings or MPFR literals)"},
    {"E-PSLQ-003", "precision_bits ({}); require ≥64 MPFR bits", "raise precision_bits — ≈664 bits ≈ 200 decimal digits"},
};
// Only positions 0 to 2 exist here. A wrapped lattice error, the fourth variant, has to be sent to
// kLatticeErrors before any lookup, since position 3 is past the end. The figure in the E-PSLQ-003
// hint follows from 200 · log₂10 ≈ 664.
inline constexpr ErrorTable kPslqErrors{ExceptionClass::PslqError, kPslqRows};

// NumberTheoryErrorKind; the first two variants carry their own message text.
inline constexpr CodeRow kNumberTheoryRows[] = {
    {"E-NT-001", "{}", "pass arbitrary-precision integers as decimal strings without spaces"},
    {"E-NT-002", "{}", "check parity, positivity, and defined ranges"},
    {"E-NT-003", "no discrete logarithm or modular root exists", "verify solvability: residue in ⟨base⟩, or quadratic residue for k=2"},
    {"E-NT-004", "operation requires a prime modulus", "use a prime field modulus where the FLINT primitives apply"},
    {"E-NT-005", "nth root modulo p requires k=2 or gcd(k,p−1)=1", "use sqrt (k=2) or primes with gcd(k,p−1)=1; Tonelli–Shanks chains are deferred"},
    {"E-NT-006", "{}", "use a modulus whose p−1 has smaller prime factors, or a smaller input"},
};
// Position 5, E-NT-006, is a bare slot like positions 0 and 1, so for these three the slot text is
// the whole message and has to make sense alone. The condition in E-NT-005 is the one that makes
// k-th roots unique modulo p: for k = 3 it holds at p = 11, as gcd(3,10) = 1, and fails at p = 7,
// as gcd(3,6) = 3.
inline constexpr ErrorTable kNumberTheoryErrors{ExceptionClass::NumberTheoryError, kNumberTheoryRows};

// PoolIoError: Io, BadMagic, UnsupportedVersion, Truncated, InvalidUtf8,
// UnknownDomainTag, UnknownNodeTag, UnknownPredicateKind, InvalidNumeric.
inline constexpr CodeRow kPoolIoRows[] = {
    {"E-IO-001", "io error: {}", std::nullopt},
    {"E-IO-002", "not an quorvane pool file (bad magic)", "file is not an quorvane pool; check the path or regenerate with ExprPool::checkpoint()"},
    {"E-IO-003", "unsupported pool file version {}; run `quorvane migrate-pool`", "run the `quorvane migrate-pool` CLI to upgrade the file, or regenerate from source"},
    {"E-IO-004", "pool file truncated or incomplete", "file was truncated (likely a crash during checkpoint); rerun from source and checkpoint again"},
    {"E-IO-005", "pool file contains invalid UTF-8", std::nullopt},
    {"E-IO-006", "pool file has unknown domain tag {}", std::nullopt},
    {"E-IO-007", "pool file has unknown node tag {}", std::nullopt},
    {"E-IO-008", "pool file has unknown predicate kind {}", std::nullopt},
    {"E-IO-009", "pool file has invalid numeric: {}", std::nullopt},
};
// The class is the general IoError, so the E-IO code is what tells a damaged pool file from a
// failed read. The rows follow the variant order listed above, and a new variant needs its row at
// the same position. Six of the nine rows carry no hint.
inline constexpr ErrorTable kPoolIoErrors{ExceptionClass::IoError, kPoolIoRows};

}  // namespace quorvane::errors
