#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "kernel/id_pages.hpp"

using namespace quorvane;

namespace {

std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The highest shared id a pool can hand out.
constexpr uint32_t kTop = (uint32_t(1) << 31) - 1;

}  // namespace

TEST(IdPages, EachMemoSeesOnlyWhatItWrote) {
  const uint32_t ids[] = {0, 1, 1023, 1024, 70'000, 3'000'000, kTop};
  for (int round = 0; round < 3; ++round) {
    // Memos made one after another on one thread, and nested ones, start empty.
    IdPages<uint32_t> outer;
    for (uint32_t i : ids) EXPECT_EQ(outer.find(i), nullptr) << round << " " << i;
    for (uint32_t i : ids) outer.at(i) = i + 1;
    {
      IdPages<uint32_t> inner;
      for (uint32_t i : ids) EXPECT_EQ(inner.find(i), nullptr);
      inner.at(5) = 9;
    }
    for (uint32_t i : ids) EXPECT_EQ(*outer.find(i), i + 1);
    EXPECT_EQ(*outer.find(5), 0u);  // on a written page, never written
    IdPages<uint32_t> moved(std::move(outer));
    EXPECT_EQ(*moved.find(kTop), kTop + 1);
    moved.reset();
    for (uint32_t i : ids) EXPECT_EQ(*moved.find(i), 0u);
  }
}

TEST(IdPages, AMemoCostsThePagesItWritesNotTheRangeOfIds) {
  // A small expression in a large pool has ids near the pool's end: a memo
  // that paid for every page below its largest id (a directory of 2^21
  // pointers here) took seconds for these thousand.
  const auto start = thread_cpu_time();
  uint64_t seen = 0;
  for (int k = 0; k < 1000; ++k) {
    IdPages<uint8_t> memo;
    memo.at(0) = 1;
    memo.at(kTop - 4) = 2;
    seen += *memo.find(0) + *memo.find(kTop - 4);
  }
  EXPECT_EQ(seen, 3000u);
  EXPECT_LT(thread_cpu_time() - start, std::chrono::milliseconds(500));
}
