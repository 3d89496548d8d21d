#include "Transport/BackgroundTask.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QSemaphore>
#include <QThreadPool>

#include <memory>
#include <string>
#include <vector>

namespace varnel {
namespace {

using test::waitUntil;

// Answers that came back together are handed over in the order they came, each once what the one before it
// queued has run: a panel's own follow-up never waits behind the next panel's answer, nor shares its pass.
TEST(BackgroundAnswersTest, AnswersArrivingTogetherAreTakenInTurnAfterWhatEachQueued)
{
    QObject context;
    QThreadPool pool;
    QSemaphore hold;
    std::vector<std::string> seen;
    for (int each = 1; each <= 3; ++each) {
        runInBackground(&context, &pool, [&hold, each] { hold.acquire(); return each; },
                        [&seen, &context](const std::shared_future<int> &answer) {
            const std::string number = std::to_string(answer.get());
            seen.push_back("answer " + number);
            QMetaObject::invokeMethod(&context, [&seen, number] { seen.push_back("queued by " + number); },
                                      Qt::QueuedConnection);
        });
    }
    hold.release(3);
    pool.waitForDone();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 6; }));
    // The workers may end in any order: each answer is followed by what it queued, before the next answer.
    for (std::size_t i = 0; i < seen.size(); i += 2) {
        ASSERT_EQ(seen[i].rfind("answer ", 0), 0u) << seen[i];
        EXPECT_EQ(seen[i + 1], "queued by " + seen[i].substr(7));
    }
}

// Work started from a mark on is in flight until its answer has been handed over, or dropped with its context;
// work started before the mark does not count.
TEST(BackgroundAnswersTest, WorkIsInFlightUntilItsAnswerIsHandedOverOrDropped)
{
    QThreadPool pool;
    QSemaphore earlier;
    QObject earlierContext;
    runInBackground(&earlierContext, &pool, [&earlier] { earlier.acquire(); return 0; }, [](const std::shared_future<int> &) {});

    const quint64 mark = BackgroundAnswers::next();
    EXPECT_TRUE(BackgroundAnswers::allAnsweredFrom(mark)) << "the work before the mark is not waited on";

    QSemaphore hold;
    bool answered = false;
    QObject kept;
    runInBackground(&kept, &pool, [&hold] { hold.acquire(); return 1; },
                    [&answered](const std::shared_future<int> &) { answered = true; });
    auto dropped = std::make_unique<QObject>();
    runInBackground(dropped.get(), &pool, [&hold] { hold.acquire(); return 2; }, [](const std::shared_future<int> &) {
        ADD_FAILURE() << "an answer for a context gone is dropped";
    });
    EXPECT_FALSE(BackgroundAnswers::allAnsweredFrom(mark));

    dropped.reset();
    hold.release(2);
    ASSERT_TRUE(waitUntil([&] { return BackgroundAnswers::allAnsweredFrom(mark); }));
    EXPECT_TRUE(answered);

    earlier.release();
    pool.waitForDone();
}

} // namespace
} // namespace varnel
