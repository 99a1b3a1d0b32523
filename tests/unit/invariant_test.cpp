// The invariant check itself, switched on here whatever the build: a broken invariant
// ends the process naming the condition and its place; one that holds does nothing.
#ifndef IMGDIR_CHECK_INVARIANTS
#define IMGDIR_CHECK_INVARIANTS 1
#endif
#include "runtime/invariant.hpp"

#include <gtest/gtest.h>

namespace imgdir::runtime {
namespace {

TEST(InvariantDeathTest, ABrokenOneEndsTheProcessNamingIt) {
  volatile int length = 255;
  EXPECT_DEATH(IMGDIR_ASSERT(length <= 254),
               "invariant failed at .*invariant_test\\.cpp:[0-9]+: length <= 254");
  int evaluated = 0;
  IMGDIR_ASSERT(++evaluated == 1);  // one that holds is evaluated once, and passes
  EXPECT_EQ(evaluated, 1);
}

}  // namespace
}  // namespace imgdir::runtime
