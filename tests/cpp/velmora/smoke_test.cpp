/*
 * Runs one small program through the engine, requiring success without examining the output.
 */
#include <gtest/gtest.h>

#include "velmora/engine/egraph.hpp"

TEST(Smoke, Runs) {
  velmora::EGraph eg;
  auto r = eg.run_program_text(std::nullopt, "(datatype E (Num i64) (Add E E))\n(let x (Add (Num 1) (Num 2)))\n(extract x)");
  ASSERT_TRUE(r.has_value()) << r.error().text();
}
