#pragma once
// Candidates of the Euler substitutions come back with √P written in several
// forms inside nested fractions. Here every maximal part that is a rational
// function of x and √P is rewritten as A/D + (B/D)·√P, computed exactly in
// Q(x)[S]/(S² − P). The caller simplifies and certifies the result, and keeps
// the candidate as it came when the polished form is not accepted.
#include <cstdint>
#include <optional>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// (a + b·S)/d; normalised: no common factor of degree ≥ 1 and d monic.
struct SqrtFieldElement {
  QPoly a, b, d;
};

// Components past this degree are not represented, and integer powers
// are formed only up to this magnitude: both bound every polynomial formed.
inline constexpr int64_t kSqrtFieldMaxDegree = 64;
inline constexpr int64_t kSqrtFieldMaxExponent = 32;

// F with its parts in x and √R rewritten; F itself when R is no polynomial in
// x of degree ≥ 1 or nothing applies.
ExprId sqrt_normal_form(ExprId F, ExprId R, ExprId x, ExprPool& pool);

// e with every written form of √P (sqrt(P'), P'^(1/2) for P' equal to P as a
// polynomial) replaced by the one node S.
ExprId unify_sqrt_radicand(ExprId e, const QPoly& P, ExprId x, ExprId S, ExprPool& pool);

// e with its maximal convertible parts as A·D⁻¹ + B·D⁻¹·S (not simplified).
ExprId rewrite_in_sqrt_field(ExprId e, ExprId S, const QPoly& P, ExprId x, ExprPool& pool);

// e as an element of the field; none when e holds S in another form, a
// symbolic constant, a non-integer or too large exponent, or passes the
// degree limit.
std::optional<SqrtFieldElement> to_sqrt_field_element(ExprId e, ExprId S, const QPoly& P, ExprId x, ExprPool& pool);

SqrtFieldElement sqrt_field_one();
SqrtFieldElement sqrt_field_mul(const SqrtFieldElement& u, const SqrtFieldElement& v, const QPoly& P);
// uᵏ; none for |k| > 32, a zero norm when k < 0, or a component past the degree limit.
std::optional<SqrtFieldElement> sqrt_field_pow(const SqrtFieldElement& u, int64_t k, const QPoly& P);
SqrtFieldElement sqrt_field_normalize(QPoly a, QPoly b, QPoly d);

}  // namespace quorvane
