// The single-instance guard's logic over its sockets, without an event loop: the test answers the
// requests itself.
#include <core/InstanceGuard.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace kestrova::core {
namespace {

std::string uniqueMarker(const char* what)
{
    static int counter = 0;
    return std::string("kestrova-core-test-") + what + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(++counter);
}

TEST(InstanceGuardTest, OnlyOneGuardHoldsAMarkerAndItGoesWithItsHolder)
{
    const std::string marker = uniqueMarker("hold");
    auto first = std::make_unique<InstanceGuard>(marker, "kestrova");
    ASSERT_TRUE(first->acquire());
    EXPECT_GE(first->listenerFd(), 0);
    InstanceGuard second(marker, "kestrova");
    EXPECT_FALSE(second.acquire());
    EXPECT_EQ(second.listenerFd(), -1);
    EXPECT_TRUE(InstanceGuard(uniqueMarker("other"), "kestrova").acquire()); // another marker is free
    first.reset();
    EXPECT_TRUE(second.acquire());
}

// What a second copy hears back, by its file name and by whether the holder has a window.
TEST(InstanceGuardTest, TheHolderRaisesItsWindowOnlyForItsOwnFileName)
{
    struct Case
    {
        const char* requester;
        bool hasWindow;
        RaiseReply expected;
        int raises;
    };
    for (const Case& c :
         {Case{"kestrova", true, RaiseReply::Raised, 1}, Case{"kestrova", false, RaiseReply::NoWindow, 1},
          Case{"renamed-client", true, RaiseReply::NoWindow, 0}, Case{"", true, RaiseReply::NoWindow, 0}}) {
        const std::string marker = uniqueMarker("raise");
        InstanceGuard holder(marker, "kestrova");
        ASSERT_TRUE(holder.acquire());
        int raises = 0;
        holder.raiseWindow = [&] {
            ++raises;
            return c.hasWindow;
        };
        RaiseReply reply = RaiseReply::NoAnswer;
        std::thread secondCopy([&] { reply = InstanceGuard::askRunningCopy(marker, c.requester, 5000); });
        pollfd waiting{holder.listenerFd(), POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
        holder.answerRequests();
        secondCopy.join();
        EXPECT_EQ(reply, c.expected) << c.requester << " " << c.hasWindow;
        EXPECT_EQ(raises, c.raises) << c.requester;
    }
}

TEST(InstanceGuardTest, NobodyHoldingTheMarkerMeansNoAnswer)
{
    EXPECT_EQ(InstanceGuard::askRunningCopy(uniqueMarker("nobody"), "kestrova", 200), RaiseReply::NoAnswer);
}

} // namespace
} // namespace kestrova::core
