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
  bool run(fmpz_factor_struct* out, const fmpz* n) {
    std::lock_guard one_at_a_time(call_mutex_);
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return started_; });
    if (!usable_) return false;
    out_ = out, n_ = n, pending_ = true;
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
      fmpz_factor(out_, n_);
      unlink("siqs.dat");
      // FLINT's per-thread caches would otherwise outlive every caller as leaks.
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
  fmpz_factor_struct* out_ = nullptr;
  const fmpz* n_ = nullptr;
};

}  // namespace

std::optional<IntegerFactors> factor_integer_safely(const mpz_class& n) {
  const Fmpz fn = fmpz_from_integer(n);
  FmpzFactor f;
  if (fmpz_abs_fits_ui(fn.get())) {
    fmpz_factor(f.get(), fn.get());  // one word: no sieve, no file
  } else if (!SieveWorker::instance().run(f.get(), fn.get())) {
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
