#include "validated/taylor/bernoulli.hpp"

namespace quorvane {

namespace {

std::vector<mpq_class> build() {
  std::vector<mpq_class> b{mpq_class(1)};
  for (unsigned long m = 1; m < kBernoulliCount; ++m) {
    mpq_class sum = 0;
    mpz_class binom;
    for (unsigned long k = 0; k < m; ++k) {
      mpz_bin_uiui(binom.get_mpz_t(), m + 1, k);
      sum += mpq_class(binom) * b[k];
    }
    mpq_class bm = -sum / mpq_class(mpz_class(m + 1));
    bm.canonicalize();
    b.push_back(std::move(bm));
  }
  return b;
}

}  // namespace

const std::vector<mpq_class>& bernoulli_table() {
  // A function-local static is built once, other threads waiting for it.
  static const std::vector<mpq_class> table = build();
  return table;
}

}  // namespace quorvane
