/*
 * Copies integers between GMP and FLINT and prints them in decimal; a FLINT value is printed by
 * way of a GMP copy.
 */
#include "flint/integer.hpp"

namespace quorvane {

mpz_class integer_from_fmpz(const fmpz* x) {
  mpz_class out;
  fmpz_get_mpz(out.get_mpz_t(), x);
  return out;
}

mpz_class integer_from_fmpz(const Fmpz& x) { return integer_from_fmpz(x.get()); }

// out must already be initialised; its old value is replaced.
void fmpz_assign_integer(fmpz* out, const mpz_class& n) { fmpz_set_mpz(out, n.get_mpz_t()); }

Fmpz fmpz_from_integer(const mpz_class& n) {
  Fmpz out;
  fmpz_assign_integer(out.get(), n);
  return out;
}

std::string integer_to_decimal(const mpz_class& n) { return n.get_str(10); }

std::string fmpz_to_decimal(const Fmpz& x) { return integer_to_decimal(integer_from_fmpz(x)); }

}  // namespace quorvane
