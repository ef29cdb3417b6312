/*
 * Checks that running out of memory, through new or alloc_or_die, ends the program with status 2
 * and a message.
 */
#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define TAV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAV_UNDER_ASAN 1
#endif
#endif

TEST(MemoryDeathTest, ExhaustionIsFatal) {
#ifdef TAV_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reports huge requests itself";
#else
  // The statement runs in a child process, so the exit spares the test run; volatile hides the
  // huge size from the compiler.
  EXPECT_EXIT(
      {
        install_memory_handler();
        volatile std::size_t huge = SIZE_MAX / 2;
        char* p = new char[huge];
        p[0] = 1;
      },
      testing::ExitedWithCode(2), "\\*\\*\\* virtual memory exhausted\\.  Stop\\.");
  EXPECT_EXIT(alloc_or_die(SIZE_MAX / 2), testing::ExitedWithCode(2), "virtual memory exhausted");
#endif
}
