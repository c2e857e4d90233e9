#include "flint/integer_factor.hpp"

#include <flint/flint.h>
#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "flint/integer.hpp"

namespace quorvane {

namespace {

// Runs fmpz_factor on a thread whose working directory is a private temporary
// directory, removed afterwards. False when such a directory cannot be had.
bool factor_in_private_directory(fmpz_factor_struct* out, const fmpz* n) {
  static std::mutex sieve_mutex;
  std::lock_guard lock(sieve_mutex);
  bool done = false;
  std::thread worker([&] {
    // Only this thread's working directory changes; the process keeps its own.
    if (unshare(CLONE_FS) != 0) return;
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/quorvane-sieve-XXXXXX";
    if (!mkdtemp(dir.data())) return;
    if (chdir(dir.c_str()) == 0) {
      fmpz_factor(out, n);
      unlink("siqs.dat");
      done = true;
      if (chdir("/") != 0) {
        // The directory is removed by absolute path below either way.
      }
    }
    rmdir(dir.c_str());
    flint_cleanup();
  });
  worker.join();
  return done;
}

}  // namespace

std::optional<IntegerFactors> factor_integer_safely(const mpz_class& n) {
  const Fmpz fn = fmpz_from_integer(n);
  FmpzFactor f;
  if (fmpz_abs_fits_ui(fn.get())) {
    fmpz_factor(f.get(), fn.get());  // one word: no sieve, no file
  } else if (!factor_in_private_directory(f.get(), fn.get())) {
    FmpzFactor g;
    if (!fmpz_factor_smooth(g.get(), fn.get(), 64, 1)) return std::nullopt;
    std::swap(*f.get(), *g.get());
  }
  IntegerFactors out;
  out.sign = f.get()->sign < 0 ? -1 : 1;
  for (slong j = 0; j < f.get()->num; ++j)
    out.factors.emplace_back(integer_from_fmpz(f.get()->p + j), uint64_t(f.get()->exp[j]));
  return out;
}

}  // namespace quorvane
