// ctest runs the host tests on glibc's checking allocator (tests/host/CMakeLists.txt): a wrapper or
// the plug-in writing past a heap block aborts the test that did it instead of corrupting memory
// for a later one.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
    bool isMappedIntoThisProcess (const std::string& library)
    {
        std::ifstream maps ("/proc/self/maps");
        for (std::string line; std::getline (maps, line);)
            if (line.find (library) != std::string::npos)
                return true;

        return false;
    }

    std::string environmentValue (const char* name)
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? value : "(unset)";
    }
}

TEST (CheckingAllocator, RunsUnderCtestAndAbortsOnABlockWrittenPastItsEnd)
{
    if (std::string (TOLLVANE_CHECKING_ALLOCATOR).empty())
        GTEST_SKIP() << "glibc's libc_malloc_debug.so.0 was not found when the build was configured";

    if (std::getenv ("TOLLVANE_TEST_SUITE") == nullptr)
        GTEST_SKIP() << "the checking allocator is set up by ctest: run this test through ctest";

    EXPECT_TRUE (isMappedIntoThisProcess ("libc_malloc_debug.so"))
        << "LD_PRELOAD=" << environmentValue ("LD_PRELOAD");
    EXPECT_EQ (environmentValue ("MALLOC_CHECK_"), "3");

    // 20 bytes take a 24-byte slot, so the plain allocator never notices the 21st byte written.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            auto* block = static_cast<char*> (std::malloc (20));
            // The compiler sees the write is out of bounds and would drop it: hide where block
            // came from.
            asm volatile(""
                         : "+r"(block)
                         :
                         : "memory");
            block[20] = 0x55;
            asm volatile(""
                         :
                         : "r"(block)
                         : "memory");
            std::free (block);
            std::exit (0);
        },
        ::testing::KilledBySignal (SIGABRT), "");
}
