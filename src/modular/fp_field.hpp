#pragma once
// The prime-field kit of sparse interpolation and the sparse GCD: a seeded
// xorshift generator, dense polynomials over F_p, Gauss–Jordan solving, dense
// interpolation at 1..n, primitive roots, discrete logarithms and roots in F_p.
// Every value is one word; products go through 128 bits.
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

using FpPoly = std::vector<uint64_t>;  // constant term first; [] and [0] are both zero

struct XorShift64 {
  uint64_t state;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

std::vector<uint64_t> random_nonzero_residues(XorShift64& rng, uint64_t p, size_t count);
std::vector<uint64_t> random_residues(XorShift64& rng, uint64_t p, size_t count);

int64_t fp_poly_degree(const FpPoly& a);  // -1 for zero
std::optional<std::pair<FpPoly, FpPoly>> fp_poly_divrem(const FpPoly& a, const FpPoly& b, uint64_t p);
FpPoly fp_poly_mulmod(const FpPoly& a, const FpPoly& b, const FpPoly& m, uint64_t p);
FpPoly fp_poly_powmod(const FpPoly& a, uint64_t e, const FpPoly& m, uint64_t p);
FpPoly fp_poly_monic(FpPoly a, uint64_t p);
FpPoly fp_poly_gcd(FpPoly a, FpPoly b, uint64_t p);

// Absent when singular. Square rows, one right-hand side entry per row.
std::optional<std::vector<uint64_t>> fp_solve_linear(std::vector<std::vector<uint64_t>> rows,
                                                     std::vector<uint64_t> rhs, uint64_t p);
// The same elimination for several right-hand sides at once (rhs[r][c]: row r of system c).
std::optional<std::vector<std::vector<uint64_t>>> fp_solve_linear_many(std::vector<std::vector<uint64_t>> rows,
                                                                       std::vector<std::vector<uint64_t>> rhs,
                                                                       uint64_t p);
// (coefficient, exponent) pairs of the polynomial of degree < n taking
// values[i] at i + 1, ascending in the exponent; empty when singular (n > p).
std::vector<std::pair<uint64_t, uint32_t>> fp_dense_interpolate(const std::vector<uint64_t>& values, uint64_t p);

// The smallest primitive root of the prime p.
uint64_t primitive_root(uint64_t p);

// e with g^e ≡ h (mod p), the smallest such. Pohlig–Hellman with capped
// baby-step tables: a prime factor of p - 1 beyond the search cap is an error
// (FpSearchCap), never a wrong "no logarithm".
struct FpSearchCap {};
std::expected<std::optional<uint64_t>, FpSearchCap> discrete_log_bsgs(uint64_t g, uint64_t h, uint64_t p);

// Appends the roots of f in F_p by random equal-degree splitting; false when
// no split is found after 256 attempts and exhaustive search is too large.
bool roots_mod_p(const FpPoly& f, uint64_t p, XorShift64& rng, std::vector<uint64_t>& roots);

}  // namespace quorvane
