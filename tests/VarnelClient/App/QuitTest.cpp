#include "Session/SessionPersistence.h"
#include "Transport/ValueForms.h"
#include "Workspace/WorkspaceModels.h"

#include "SandboxData.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// Answers of the sandbox held back at the gate once `holding` is set, counting those that arrive from then on.
struct Held
{
    std::atomic<bool> holding = false;
    std::atomic<int> arrived = 0;
    std::shared_ptr<AnswerGate> gate = std::make_shared<AnswerGate>();
};

FakeFirmService::Handler heldBack(FakeFirmService::Handler original, std::shared_ptr<Held> held)
{
    return [original = std::move(original), held = std::move(held)](const RecordedRequest &request) {
        ScriptedAnswer answer = original(request);
        if (held->holding) {
            ++held->arrived;
            answer.gate = held->gate;
        }
        return answer;
    };
}

// Every path a workspace load may read.
std::vector<std::string> workspaceReadPaths()
{
    std::vector<std::string> paths { "/dashboard/stats", "/cases", "/cases/", "/firm/cases" };
    for (const WorkspaceRecordList &list : workspaceRecordLists())
        paths.insert(paths.end(), list.paths.begin(), list.paths.end());
    return paths;
}

// Until the child has written `line` on its standard output, or has ended.
bool awaitLine(QProcess &child, const QByteArray &line)
{
    const QByteArray whole = line + QByteArray("\n");
    QByteArray output;
    waitUntil([&] {
        output += child.readAllStandardOutput();
        return output.contains(whole) || child.state() == QProcess::NotRunning;
    });
    return output.contains(whole);
}

// The child's keychain item, removed however the test ends.
struct KeychainItem
{
    std::string service = "varnel-test-" + makeLowerUUID();

    ~KeychainItem()
    {
        try {
            KeychainSessionPersistence(service, "firm-session").clear();
        } catch (...) {
        }
    }
};

} // namespace

// The user closes the window while a sync holds every connection the service allows and an approval waits for one.
// The sync stops with the window, which frees the connections; the approval then goes out, once, from a window that
// is gone, and the program's way out returns only after its answer, with nothing left running in the background
// for the exit to pull from under it.
TEST(Quitting, LoadsStopWithTheWindowAndAPressedWriteEndsBeforeTheProgramLeaves)
{
    FakeFirmService service;
    const sandbox::Credentials credentials;
    sandbox::install(service, credentials);
    auto reads = std::make_shared<Held>();
    for (const std::string &path : workspaceReadPaths()) {
        if (FakeFirmService::Handler original = service.handlerFor("GET", path))
            service.answerWith("GET", path, heldBack(std::move(original), reads));
    }
    auto approval = std::make_shared<Held>();
    approval->holding = true;
    const std::string decisions = "/dlp-exceptions/";
    service.answerPrefix("POST", decisions, heldBack(service.handlerFor("POST", decisions), approval));

    const KeychainItem keychain;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VARNEL_KEYCHAIN_SERVICE"), QString::fromStdString(keychain.service));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(VARNEL_QUIT_CHILD), { QString::fromStdString(service.baseURL()) });
    ASSERT_TRUE(child.waitForStarted());

    ASSERT_TRUE(awaitLine(child, "prepared")) << child.readAllStandardError().toStdString();
    reads->holding = true;
    child.write("load\n");
    ASSERT_TRUE(waitUntil([&] { return reads->arrived == 4; })) << "the sync holds four connections";
    child.write("press\n");
    // Only a read the closed window stopped frees a connection for it.
    ASSERT_TRUE(waitUntil([&] { return approval->arrived == 1 || child.state() == QProcess::NotRunning; }));
    approval->gate->open();

    const bool finished = waitUntil([&] { return child.state() == QProcess::NotRunning; }, std::chrono::minutes(2));
    const std::string errors = child.readAllStandardError().toStdString();
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(finished) << errors;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    EXPECT_EQ(approval->arrived, 1) << "the approval reaches the service once";
    EXPECT_EQ(reads->arrived, 4) << "the sync stopped with the window: no later read went out";
}
