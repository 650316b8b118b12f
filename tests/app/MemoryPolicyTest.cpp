#include <app/MemoryPolicy.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>

namespace kestrova::app {
namespace {

constexpr std::size_t kBufferSize = 3 * 1024 * 1024 + 123;

void* makeBuffer()
{
    void* buffer = std::malloc(kBufferSize);
    std::memset(buffer, 1, kBufferSize);
    // Keeps the compiler from dropping the allocation it can see is freed unread.
    asm volatile("" : : "r"(buffer) : "memory");
    return buffer;
}

// A window resized makes its framebuffers anew: the buffer made after one of the same size was
// freed must not land in the heap, where its hole would stay resident after it is freed.
TEST(MemoryPolicy, ALargeBufferMadeAgainAfterOneWasFreedHasAMappingOfItsOwn)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#endif
    keepLargeBuffersMappedApart();
    std::free(makeBuffer());
    const auto mappedBefore = static_cast<long long>(::mallinfo2().hblkhd);
    void* again = makeBuffer();
    const auto mappedWith = static_cast<long long>(::mallinfo2().hblkhd);
    std::free(again);
    EXPECT_GE(mappedWith - mappedBefore, static_cast<long long>(kBufferSize));
    EXPECT_LT(static_cast<long long>(::mallinfo2().hblkhd), mappedWith) << "the freed buffer stays mapped";
}

} // namespace
} // namespace kestrova::app
