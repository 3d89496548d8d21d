#pragma once

#include "App/FirmShellView.h"
#include "App/RootView.h"
#include "Session/SessionPersistence.h"
#include "Session/SessionStore.h"
#include "Transport/ValueForms.h"
#include "Workspace/WorkspaceStore.h"

#include "SandboxData.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/TestSignals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace varnel::test {

// The dialog the window shows now (a sheet), if any.
inline QDialog *shownDialog()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Nothing a screen shows reaches past the window's right edge, whatever its texts.
inline void expectInsideTheWindow(QWidget *window, const char *screen)
{
    for (const QScrollArea *scroll : window->findChildren<QScrollArea *>()) {
        if (scroll->isVisible() && scroll->widget()) {
            EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width() + 1) << screen;
        }
    }
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->visibleRegion().isEmpty())
            continue;
        const int right = button->mapTo(window, QPoint(button->width(), 0)).x();
        EXPECT_LE(right, window->width()) << screen << " " << button->objectName().toStdString();
    }
}

// No call of the window's is running and no scroll area of it has moved or grown for a few passes: lists above
// build their rows a few at a time, and the page follows.
inline bool still(QWidget *window)
{
    const auto extent = [window] {
        std::vector<int> ranges;
        for (const QScrollArea *area : window->findChildren<QScrollArea *>())
            ranges.push_back(area->verticalScrollBar()->maximum() * 2 + area->verticalScrollBar()->value());
        return ranges;
    };
    int quietPasses = 0;
    return waitUntil(
        [&] {
            const auto before = extent();
            if (!backgroundCallsSettled())
                return (quietPasses = 0), false;
            quietPasses = extent() == before ? quietPasses + 1 : 0;
            return quietPasses >= 5;
        },
        std::chrono::seconds(90));
}

// Whether all of `widget` shows through every view it is in (a list's inside the page's).
inline bool wholeInView(const QWidget *widget)
{
    if (!widget->isVisible())
        return false;
    for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(ancestor);
        const QRect shown = area ? QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size()) : QRect();
        if (area && !area->viewport()->rect().contains(shown))
            return false;
    }
    return true;
}

// The sandbox firm over loopback and a root view pointed at it, with a keychain item of the test's own.
class SignedInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sandbox::install(service, credentials);
        keychain = std::make_shared<KeychainSessionPersistence>("varnel-test-" + makeLowerUUID(), "firm-session");
    }

    void TearDown() override
    {
        root.reset();
        try {
            keychain->clear();
        } catch (...) {
        }
    }

    void openWindow()
    {
        root = std::make_unique<RootView>(APIConfiguration { service.baseURL() }, keychain);
        root->resize(1180, 760);
        root->show();
        ASSERT_TRUE(waitUntil([&] { return !root->session()->isRestoring(); }));
    }

    // Both sign-in steps through the session store, then the first workspace load.
    void signIn()
    {
        openWindow();
        root->session()->signIn(credentials.username, credentials.password, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return root->session()->requiresProfessionalMFA(); }));
        root->session()->completeProfessionalMFA(credentials.code);
        ASSERT_TRUE(waitUntil([&] { return root->session()->isAuthenticated(); }));
        ASSERT_TRUE(waitUntil([&] { return root->workspace()->lastRefreshNote().has_value(); }));
        QCoreApplication::processEvents();
    }

    FakeFirmService service;
    sandbox::Credentials credentials;
    std::shared_ptr<KeychainSessionPersistence> keychain;
    std::unique_ptr<RootView> root;
};

// The same window serving the hostile firm.
// The signed-in window over the demonstration firm, or the hostile one when the parameter is true.
class EitherFirmWindow : public SignedInWindow, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        SignedInWindow::SetUp();
        if (GetParam())
            sandbox::installHostile(service, credentials);
    }
};

class HostileWindow : public SignedInWindow
{
protected:
    void SetUp() override
    {
        SignedInWindow::SetUp();
        sandbox::installHostile(service, credentials);
    }

    // Shows `section` once every call it started has been answered.
    QWidget *show(FirmSection section)
    {
        root->workspace()->setSelectedSection(section);
        EXPECT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
        QCoreApplication::processEvents();
        return root->shellView()->content();
    }
};

} // namespace varnel::test
