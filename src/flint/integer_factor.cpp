#include "flint/integer_factor.hpp"

#include <flint/flint.h>
#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "flint/integer.hpp"

namespace quorvane {

namespace {

IntegerFactors from_flint(FmpzFactor& f) {
  IntegerFactors out;
  out.sign = f.get()->sign < 0 ? -1 : 1;
  for (slong j = 0; j < f.get()->num; ++j)
    out.factors.emplace_back(integer_from_fmpz(f.get()->p + j), uint64_t(f.get()->exp[j]));
  return out;
}

// FLINT's factorisation of n on the calling thread, returned as GMP integers, so
// that no FLINT value crosses between threads.
IntegerFactors factor_here(const mpz_class& n) {
  const Fmpz fn = fmpz_from_integer(n);
  FmpzFactor f;
  fmpz_factor(f.get(), fn.get());
  return from_flint(f);
}

// One long-lived helper thread runs every multi-word factorisation. It has a
// working directory of its own (unshare(CLONE_FS)), so changing it touches no
// other thread, and it keeps FLINT's per-thread tables warm between calls.
// Each job gets a fresh private directory, removed afterwards.
class SieveWorker {
 public:
  // The worker of this process. A child made by fork() has no helper thread
  // and may have inherited locked mutexes, so it starts a worker of its own.
  // Workers are never destroyed: the thread outlives static teardown.
  static SieveWorker& instance() {
    static std::mutex creation;
    static SieveWorker* worker = nullptr;
    static std::once_flag at_fork;
    std::call_once(at_fork, [] {
      pthread_atfork([] { creation.lock(); }, [] { creation.unlock(); },
                     [] {
                       new (&creation) std::mutex();
                       worker = nullptr;
                     });
    });
    std::lock_guard lock(creation);
    if (!worker) worker = new SieveWorker();
    return *worker;
  }

  // False when the helper thread cannot have a private working directory.
  bool run(IntegerFactors& out, const mpz_class& n) {
    std::lock_guard one_at_a_time(call_mutex_);
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return started_; });
    if (!usable_) return false;
    out_ = &out, n_ = &n, pending_ = true;
    wake_.notify_one();
    ready_.wait(lock, [&] { return !pending_; });
    return done_;
  }

 private:
  SieveWorker() { std::thread([this] { loop(); }).detach(); }

  void loop() {
    const bool usable = unshare(CLONE_FS) == 0;
    {
      std::lock_guard lock(mutex_);
      started_ = true, usable_ = usable;
    }
    ready_.notify_all();
    if (!usable) return;
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return pending_; });
      done_ = factor_in_fresh_directory();
      pending_ = false;
      lock.unlock();
      ready_.notify_all();
    }
  }

  bool factor_in_fresh_directory() {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/quorvane-sieve-XXXXXX";
    if (!mkdtemp(dir.data())) return false;
    bool done = false;
    if (chdir(dir.c_str()) == 0) {
      *out_ = factor_here(*n_);
      unlink("siqs.dat");
      // Every FLINT value of the job is gone; its per-thread caches go too.
      flint_cleanup();
      done = true;
    }
    // Leave the directory before removing it; "/" always exists.
    done = chdir("/") == 0 && done;
    rmdir(dir.c_str());
    return done;
  }

  std::mutex call_mutex_, mutex_;
  std::condition_variable ready_, wake_;
  bool started_ = false, usable_ = false, pending_ = false, done_ = false;
  IntegerFactors* out_ = nullptr;
  const mpz_class* n_ = nullptr;
};

}  // namespace

std::optional<IntegerFactors> factor_integer_safely(const mpz_class& n) {
  if (mpz_fits_ulong_p(mpz_class(abs(n)).get_mpz_t())) return factor_here(n);  // one word: no sieve, no file
  IntegerFactors out;
  if (SieveWorker::instance().run(out, n)) return out;
  // No private directory: the sieve-free methods, when they finish.
  const Fmpz fn = fmpz_from_integer(n);
  FmpzFactor f;
  if (!fmpz_factor_smooth(f.get(), fn.get(), 64, 1)) return std::nullopt;
  return from_flint(f);
}

}  // namespace quorvane
