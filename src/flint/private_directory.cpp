#include "flint/private_directory.hpp"

#include <flint/flint.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvane {

namespace {

// The helper thread. It unshares its filesystem attributes (CLONE_FS), so its
// chdir touches no other thread, and it keeps FLINT's per-thread tables warm
// between jobs.
class DirectoryWorker {
 public:
  // The worker of this process. A child made by fork() has no helper thread
  // and may have inherited locked mutexes, so it starts a worker of its own.
  // Workers are never destroyed: the thread outlives static teardown.
  static DirectoryWorker& instance() {
    static std::mutex creation;
    static DirectoryWorker* worker = nullptr;
    static std::once_flag at_fork;
    std::call_once(at_fork, [] {
      pthread_atfork([] { creation.lock(); }, [] { creation.unlock(); },
                     [] {
                       new (&creation) std::mutex();
                       worker = nullptr;
                     });
    });
    std::lock_guard lock(creation);
    if (!worker) worker = new DirectoryWorker();
    return *worker;
  }

  bool run(const std::function<void()>& job) {
    std::lock_guard one_at_a_time(call_mutex_);
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return started_; });
    if (!usable_) return false;
    job_ = &job, pending_ = true;
    wake_.notify_one();
    ready_.wait(lock, [&] { return !pending_; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return done_;
  }

 private:
  DirectoryWorker() { std::thread([this] { loop(); }).detach(); }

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
      done_ = run_in_fresh_directory(*job_);
      pending_ = false;
      lock.unlock();
      ready_.notify_all();
    }
  }

  bool run_in_fresh_directory(const std::function<void()>& job) {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/quorvane-scratch-XXXXXX";
    if (!mkdtemp(dir.data())) return false;
    bool done = false;
    if (chdir(dir.c_str()) == 0) {
      try {
        job();
      } catch (...) {
        failure_ = std::current_exception();  // handed to the caller's thread
      }
      // Every FLINT value of the job is gone; its per-thread caches go too.
      flint_cleanup();
      done = true;
    }
    // Leave the directory before removing it with whatever the job left; "/" always exists.
    done = chdir("/") == 0 && done;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return done;
  }

  std::mutex call_mutex_, mutex_;
  std::condition_variable ready_, wake_;
  bool started_ = false, usable_ = false, pending_ = false, done_ = false;
  const std::function<void()>* job_ = nullptr;
  std::exception_ptr failure_;
};

}  // namespace

bool run_in_private_directory(const std::function<void()>& job) { return DirectoryWorker::instance().run(job); }

}  // namespace quorvane
