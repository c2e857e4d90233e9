#include "simplify/exact_root.hpp"

#include <array>

namespace quorvane {

namespace {

constexpr unsigned long kMaxRootIndex = 64;
// Radicands past this many bits are left as they are: trial division is
// linear in the size, the exact root of the cofactor is not.
constexpr size_t kMaxRadicandBits = 4096;

constexpr std::array<unsigned long, 25> kSmallPrimes = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
                                                        43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97};

// n = a^k·s for n > 0; returns a and leaves s in n.
mpz_class take_powers(mpz_class& n, unsigned long k) {
  mpz_class a = 1, left = 1, pk;
  for (unsigned long p : kSmallPrimes) {
    if (n < p) break;
    unsigned long v = 0;
    while (mpz_divisible_ui_p(n.get_mpz_t(), p)) {
      mpz_divexact_ui(n.get_mpz_t(), n.get_mpz_t(), p);
      ++v;
    }
    mpz_ui_pow_ui(pk.get_mpz_t(), p, v / k);
    a *= pk;
    mpz_ui_pow_ui(pk.get_mpz_t(), p, v % k);
    left *= pk;
  }
  // What is left has no small prime: one exact root takes it whole or not at all.
  mpz_class r;
  if (n > 1 && mpz_root(r.get_mpz_t(), n.get_mpz_t(), k) != 0) {
    a *= r;
    n = 1;
  }
  n *= left;
  return a;
}

}  // namespace

std::optional<RootSplit> split_root(const mpq_class& r, unsigned long k) {
  if (sgn(r) == 0 || k < 2 || k > kMaxRootIndex) return std::nullopt;
  if (mpz_sizeinbase(r.get_num_mpz_t(), 2) > kMaxRadicandBits || mpz_sizeinbase(r.get_den_mpz_t(), 2) > kMaxRadicandBits)
    return std::nullopt;
  mpz_class num = abs(r.get_num()), den = r.get_den();
  const mpz_class a = take_powers(num, k);
  const mpz_class b = take_powers(den, k);
  if (a == 1 && b == 1) return std::nullopt;
  mpq_class outside(a, b), inside(num, den);
  outside.canonicalize();
  inside.canonicalize();
  if (sgn(r) < 0) inside = -inside;
  return RootSplit{outside, inside};
}

}  // namespace quorvane
