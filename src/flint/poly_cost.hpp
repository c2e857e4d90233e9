#pragma once
// The estimated work of single FLINT calls on integer polynomials, in the
// steps of zassenhaus_steps (about 2^24 a second): no poll reaches inside such
// a call, so callers price it before it starts. Lengths are coefficient
// counts, bits the widest coefficient's. Each estimate was fitted on measured
// times so that it lies above them, by a factor of at most a few where the
// work is large.
#include <cstdint>

namespace quorvane {

// a·b: about output bits · log2(output bits) / 256 (two random polynomials of
// length 10^6 with 20-bit coefficients: 0.45 s, priced 0.8 s), doubled for a
// short operand, where the product of coefficients is schoolbook.
double product_steps(int64_t len_a, int64_t bits_a, int64_t len_b, int64_t bits_b);

// p^e: the cheaper of the two ways FLINT forms it, squaring and multiplying
// (the sum of its products, the coefficients of p^k taken as wide as
// k·(bits + log2 len); 10^6 coefficients of 20 bits cubed: 2 s, priced 3.8 s)
// and, for a short base, the recurrence of its coefficients.
double power_steps(int64_t len, int64_t bits, uint64_t e);

// gcd(a, b): a modular gcd of the shorter length m (m·log2(m)^2, one or two
// primes; more for wide coefficients) and a pass over the longer one
// (length 10^5 with 64-bit coefficients: 2.1 s, priced 3.5 s).
double gcd_steps(int64_t len_a, int64_t len_b, int64_t bits);

// The pseudo-division l^d·a = q·b + r, d = len_a - len_b + 1: its quotient and
// remainder hold about (d^2/2 + len_b·d)·(bits_b + 1) bits, formed at some 2^25
// bits a second, or less than half that with a divisor shorter than 16, where
// FLINT divides term by term (length 10^4 by 5000 with 20-bit coefficients:
// 8.6 s, priced 15 s).
double pseudo_division_steps(int64_t len_a, int64_t bits_a, int64_t len_b, int64_t bits_b);

// The inverse of a modulo m of length len over Q, bits the wider of the two
// (numerators over their common denominator): an extended gcd whose
// cofactors grow to about len times the operands' width, measured close to
// len^2 · bits^2 (length 17 by 500 bits: 1.7 ms, priced 1.9 ms; by 3000 bits:
// 0.02 s, priced 0.04 s; length 33 by 4900 bits: 0.24 s, priced 0.41 s; by
// 20500 bits: 3.5 s, priced 6.8 s).
double inverse_mod_steps(int64_t len, int64_t bits);

}  // namespace quorvane
