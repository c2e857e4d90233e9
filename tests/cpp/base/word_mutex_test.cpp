#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/word_mutex.hpp"

using namespace quorvane;

namespace {

TEST(WordMutex, ExcludesUnderContention) {
  // More threads than the test machine may have cores, each taking the lock
  // often for a short while: holders get preempted and others sleep on the word.
  WordMutex mu;
  constexpr int kThreads = 8, kRounds = 20000;
  long counter = 0;                // written only under the lock
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard lock(mu);
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        ++counter;
        inside.fetch_sub(1);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, long(kThreads) * kRounds);
}

TEST(WordMutex, ReleaseWakesEverySleeper) {
  // The lock is held while the others reach it and go to sleep; one release
  // must lead, one hand-over after another, to every one of them getting it.
  // A lost wake-up hangs here (ctest's timeout reports it).
  WordMutex mu;
  constexpr int kWaiters = 6;
  std::atomic<int> arrived{0};
  int got = 0;  // under the lock
  mu.lock();
  std::vector<std::thread> threads;
  for (int t = 0; t < kWaiters; ++t)
    threads.emplace_back([&] {
      arrived.fetch_add(1);
      std::lock_guard lock(mu);
      ++got;
    });
  while (arrived.load() != kWaiters) std::this_thread::yield();
  // Give the waiters time to get past their first attempt and sleep; the
  // outcome does not depend on whether they all did.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  mu.unlock();
  for (auto& th : threads) th.join();
  std::lock_guard lock(mu);
  EXPECT_EQ(got, kWaiters);
}

}  // namespace
