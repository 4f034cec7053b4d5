// The window's pool for calls that may wait on the file system, which the drive list and the
// folder dialog ask through.
#include "toolkit/OffThread.h"

#include "support_held.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using toolkit::OffThread;

// Puts a small thread pool through its promises: a call runs on a pool thread, its answer comes
// back on the thread that asked, and a receiver that has gone hears nothing. Run takes a key, a
// receiver, the call and the answer's handler; Await blocks for a limited time instead. Answers
// arrive through the event loop, so the tests spin it with qWaitFor before they look at results.
// Where order matters, a HeldCalls hook keeps calls stuck inside the pool until Release, which
// lets a test arrange what is running and what is queued.
TEST(OffThread, AnswersOnTheWindowsThreadOffIt) {
    OffThread pool(2);
    QObject receiver;
    QThread* ranOn = nullptr;
    QThread* answeredOn = nullptr;
    int answer = 0;
    ASSERT_TRUE(pool.Run(
        {}, &receiver,
        [&ranOn] {
            ranOn = QThread::currentThread();
            return 42;
        },
        [&](const int& value) {
            answeredOn = QThread::currentThread();
            answer = value;
        }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer != 0; }));
    EXPECT_EQ(answer, 42);
    EXPECT_NE(ranOn, QThread::currentThread());
    EXPECT_EQ(answeredOn, QThread::currentThread());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pool.Threads() == 0; })) << "an idle pool keeps none";
}

// A key asked again while its call is out joins it: one call, every receiver still there
// answered, the one gone not; once answered, the key runs afresh.
TEST(OffThread, ACallOutIsJoinedAndRunsAfreshOnceAnswered) {
    OffThread pool(4);
    testsupport::HeldCalls held;
    const auto hold = held.Hook([](const QString&) { return true; });
    int calls = 0;
    const auto call = [&hold, &calls] {
        ++calls;
        hold(QStringLiteral("x"));
        return std::string("answer");
    };
    // One slot per receiver, so a missing answer shows as an empty string in its own place.
    std::vector<std::string> answers(3);
    QObject first, third;
    auto* second = new QObject;
    ASSERT_TRUE(pool.Run("k", &first, call, [&](const std::string& a) { answers[0] = a; }));
    // The first call must be inside the hook before the key is asked again, so that the later asks
    // meet a call already running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting() == 1; }));
    ASSERT_TRUE(pool.Run("k", second, call, [&](const std::string& a) { answers[1] = a; }));
    ASSERT_TRUE(pool.Run("k", &third, call, [&](const std::string& a) { answers[2] = a; }));
    delete second;
    // Four threads are allowed, so a second call for the key would have had room to start; one
    // thread shows that the asks joined.
    EXPECT_EQ(pool.Threads(), 1);
    held.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers[2].empty(); }));
    // One more round of events gives a stray answer for the deleted receiver the chance to land
    // before its slot is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, std::vector<std::string>({"answer", "", "answer"}));
    EXPECT_EQ(calls, 1);
    std::string again;
    ASSERT_TRUE(pool.Run("k", &first, call, [&](const std::string& a) { again = a; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again.empty(); }));
    EXPECT_EQ(calls, 2);
}

// A keyed call left waiting by receivers that all went is not run, and its key runs afresh at
// once: asked again before the window has heard of it, it is answered.
TEST(OffThread, AKeyWhoseCallWasDroppedRunsAfresh) {
    // With a single thread, the held call below keeps the keyed one queued until its receiver is
    // gone.
    OffThread pool(1);
    testsupport::HeldCalls held;
    const auto hold = held.Hook([](const QString&) { return true; });
    QObject first, third;
    ASSERT_TRUE(pool.Run(
        {}, &first,
        [&hold] {
            hold(QStringLiteral("x"));
            return 0;
        },
        [](const int&) {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting() == 1; }));
    auto* gone = new QObject;
    bool ranDropped = false;
    ASSERT_TRUE(pool.Run(
        "k", gone,
        [&ranDropped] {
            ranDropped = true;
            return 1;
        },
        [](const int&) {}));
    delete gone;
    held.Release();
    // This thread's events wait: the pool has dropped the call, and the window not yet heard.
    for (int i = 0; i < 5000 && pool.Threads() != 0; ++i) {
        // Sleeps rather than using qWaitFor, which would process this thread's events and so end
        // the very state under test. The loop gives up after 5000 sleeps of 1 ms, about five
        // seconds.
        QThread::msleep(1);
    }
    ASSERT_EQ(pool.Threads(), 0);
    int answer = 0;
    ASSERT_TRUE(pool.Run(
        "k", &third, [] { return 2; }, [&](const int& a) { answer = a; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer != 0; }));
    // The dropped call would have answered 1, so 2 can only come from the fresh one.
    EXPECT_EQ(answer, 2);
    EXPECT_FALSE(ranDropped);
}

TEST(OffThread, CallsBeyondTheBoundWaitTheirTurn) {
    OffThread pool(2);
    testsupport::HeldCalls held;
    const auto hold = held.Hook([](const QString&) { return true; });
    QObject receiver;
    int answered = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(pool.Run(
            {}, &receiver,
            [&hold] {
                hold(QStringLiteral("x"));
                return true;
            },
            [&](const bool&) { ++answered; }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting() == 2; }));
    // Gives a third call time to start if the bound of two did not hold.
    QTest::qWait(30);
    EXPECT_EQ(held.Waiting(), 2);
    EXPECT_EQ(pool.Threads(), 2);
    held.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 6; }));
    // The count does not fall on release: it was 2 while the calls were held, and reaches 6 once
    // the four queued ones have passed the hook too.
    EXPECT_EQ(held.Waiting(), 6);
}

TEST(OffThread, ACallThatThrowsAnswersTheEmptyValue) {
    OffThread pool(1);
    QObject receiver;
    // A separate flag is needed because the expected answer is itself empty and could not be
    // waited for.
    bool answered = false;
    std::string answer = "untouched";
    ASSERT_TRUE(pool.Run(
        {}, &receiver, []() -> std::string { throw std::runtime_error("no"); },
        [&](const std::string& a) {
            answer = a;
            answered = true;
        }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }));
    EXPECT_EQ(answer, "");
}

TEST(OffThread, WithNoThreadToBeHadNothingRunsAndALaterAskDoes) {
    OffThread pool(1);
    QObject receiver;
    int answered = 0;
    // The switch is static, not the pool's own, so it must be turned back before the later ask.
    // The checks in between are EXPECTs: a failing ASSERT would leave the test with it still on.
    OffThread::FailThreadStarts(true);
    EXPECT_FALSE(pool.Run(
        {}, &receiver, [] { return 1; }, [&](const int&) { ++answered; }));
    EXPECT_FALSE(pool.Await([] { return 1; }, std::chrono::seconds(1)).has_value());
    OffThread::FailThreadStarts(false);
    EXPECT_TRUE(pool.Run(
        {}, &receiver, [] { return 1; }, [&](const int&) { ++answered; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 1; }));
    // Time for an answer to the refused ask to turn up, which would make the count 2.
    QTest::qWait(20);
    EXPECT_EQ(answered, 1);
}

TEST(OffThread, AwaitGivesTheAnswerOrNothingWhenItIsLate) {
    OffThread pool(2);
    EXPECT_EQ(pool.Await([] { return 7; }, std::chrono::seconds(5)), std::optional<int>(7));
    testsupport::HeldCalls held;
    const auto hold = held.Hook([](const QString&) { return true; });
    // The call is held past the 50 ms limit, so Await returns an empty optional while the call is
    // still running.
    const auto late = pool.Await(
        [&hold] {
            hold(QStringLiteral("x"));
            return 8;
        },
        std::chrono::milliseconds(50));
    EXPECT_FALSE(late.has_value());
    held.Release();
    // The late call still uses the hook by reference, and the hook's locals are destroyed before
    // the pool, so the thread must be finished before the test returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pool.Threads() == 0; }));
    QCoreApplication::processEvents();
}

} // namespace
