#include "base/guarded.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/threads.h"

namespace velko {
namespace {

constexpr std::size_t STACK = 2 * 1024 * 1024;

TEST(GuardedTest, LockGivesAccessToTheValue) {
    Guarded<std::string> text("Velko");
    text.lock()->append(" Email");
    EXPECT_EQ(*text.lock(), "Velko Email");
    EXPECT_FALSE(text.is_poisoned());
}

TEST(GuardedTest, OneThreadAtATimeChangesTheValue) {
    Guarded<long> counter(0);
    std::vector<Thread> threads;
    for (int t = 0; t < 8; ++t) {
        Result<Thread> thread = start_thread("adder", STACK, [&] {
            for (int i = 0; i < 20000; ++i) {
                auto guard = counter.lock();
                *guard = *guard + 1;
            }
        });
        ASSERT_TRUE(thread.ok());
        threads.push_back(std::move(thread).value());
    }
    for (Thread& thread : threads) EXPECT_EQ(thread.join(), ThreadEnd::returned);
    EXPECT_EQ(*counter.lock(), 8 * 20000);
}

TEST(GuardedTest, APanicWhileHeldPoisonsTheValue) {
    Guarded<double> zoom(1.0);
    try {
        auto guard = zoom.lock();
        *guard = 1.1;
        panic("bad zoom");
    } catch (const Panic&) {
    }
    EXPECT_TRUE(zoom.is_poisoned());
    const int line = __LINE__ + 2;
    try {
        (void)zoom.lock();
        ADD_FAILURE() << "lock of a poisoned value returned";
    } catch (const Panic& p) {
        EXPECT_NE(p.message().find("poisoned"), std::string::npos) << p.message();
        // The panic points at the caller's lock, not into this header.
        EXPECT_EQ(p.where().line(), static_cast<unsigned>(line));
    }
    EXPECT_THROW((void)zoom.lock(), Panic);
}

TEST(GuardedTest, APanicOnAnotherThreadPoisonsItForEveryone) {
    Guarded<int> ready(0);
    ::testing::internal::CaptureStderr();
    Result<Thread> thread = start_thread("check", STACK, [&] {
        auto guard = ready.lock();
        panic("while holding");
    });
    ASSERT_TRUE(thread.ok());
    EXPECT_EQ(thread->join(), ThreadEnd::panicked);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_THROW((void)ready.lock(), Panic);
}

TEST(GuardedTest, APanicCaughtWhileHeldOrRaisedAfterReleaseDoesNotPoison) {
    Guarded<int> value(0);
    {
        auto guard = value.lock();
        try {
            panic("caught inside");
        } catch (const Panic&) {
        }
    }
    try {
        { auto guard = value.lock(); }
        panic("after release");
    } catch (const Panic&) {
    }
    EXPECT_FALSE(value.is_poisoned());
    EXPECT_NO_THROW((void)value.lock());
}

// Takes and releases the lock from its destructor, which may run while a panic unwinds.
struct LocksWhenDestroyed {
    Guarded<int>& value;
    ~LocksWhenDestroyed() { *value.lock() += 1; }
};

TEST(GuardedTest, AGuardTakenDuringUnwindingAndReleasedNormallyDoesNotPoison) {
    Guarded<int> value(0);
    try {
        LocksWhenDestroyed locker{value};
        panic("unwinding through the locker");
    } catch (const Panic&) {
    }
    EXPECT_FALSE(value.is_poisoned());
    EXPECT_EQ(*value.lock(), 1);
}

}  // namespace
}  // namespace velko
