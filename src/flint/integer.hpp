#pragma once
// The one crossing point of integers between GMP and FLINT, and the owner of
// one FLINT integer. Values cross through fmpz_set_mpz / fmpz_get_mpz, which
// copy the limbs exactly; nothing else reads FLINT's representation.
#include <flint/fmpz.h>
#include <gmpxx.h>

#include <string>

namespace quorvane {

// Owns exactly one fmpz; never copied implicitly.
class Fmpz {
 public:
  Fmpz() { fmpz_init(v_); }
  ~Fmpz() { fmpz_clear(v_); }
  Fmpz(const Fmpz&) = delete;
  Fmpz& operator=(const Fmpz&) = delete;
  Fmpz(Fmpz&& o) noexcept {
    fmpz_init(v_);
    fmpz_swap(v_, o.v_);
  }
  Fmpz& operator=(Fmpz&& o) noexcept {
    fmpz_swap(v_, o.v_);
    return *this;
  }

  fmpz* get() { return v_; }
  const fmpz* get() const { return v_; }

 private:
  fmpz_t v_;
};

mpz_class integer_from_fmpz(const Fmpz& x);
mpz_class integer_from_fmpz(const fmpz* x);
Fmpz fmpz_from_integer(const mpz_class& n);
void fmpz_assign_integer(fmpz* out, const mpz_class& n);

std::string fmpz_to_decimal(const Fmpz& x);
std::string integer_to_decimal(const mpz_class& n);

}  // namespace quorvane
