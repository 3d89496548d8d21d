#include "App/FirmSidebarView.h"
#include "App/UpdateNoticeView.h"
#include "LawKnowledge/ControlledLawKnowledgeView.h"
#include "Theme/MacTheme.h"

#include <QLabel>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace varnel;

namespace {

// A right-to-left override the service sent before a field; shown, the field reads in its own order.
const QString hostile = QChar(0x202E) + QStringLiteral("partner +86 138 0000 0000 付款审批");
const QString natural = QStringLiteral("partner +86 138 0000 0000 付款审批");

struct Screen
{
    const char *screen;
    const char *field;
    // The screen built with `hostile` in the field.
    std::function<std::unique_ptr<QWidget>()> build;
    // What the field shows a reader.
    std::function<QString(QWidget *)> shown;
};

QString labelText(QWidget *screen, const char *field)
{
    auto *label = screen->findChild<QLabel *>(QString::fromLatin1(field));
    return label ? label->text() : QStringLiteral("<no field>");
}

QString plainOf(const QString &toolTip)
{
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// The law-search notice's line naming the processor.
std::unique_ptr<QWidget> processorLine()
{
    return std::unique_ptr<QWidget>(ControlledLawKnowledgeView::disclosureLine(QStringLiteral("处理方法人"), hostile));
}

// The notice of an update check whose title came from the update service.
std::unique_ptr<QWidget> updateNotice()
{
    UpdateNotice notice;
    notice.title = hostile.toStdString();
    notice.message = "1.2";
    return std::make_unique<UpdateNoticeView>(notice);
}

// The toolbar's sync state after a refresh failed with the service's text.
std::unique_ptr<QWidget> syncBadge()
{
    auto badge = std::make_unique<SyncStatusBadge>();
    badge->setState(hostile, MacTheme::warning(), false, true);
    return badge;
}

TEST(ServiceTextOnScreen, AFieldAfterAnOverrideReadsInItsNaturalOrder)
{
    const Screen screens[] = {
        { "law-search notice", "disclosureValue",
          processorLine,
          [](QWidget *screen) { return labelText(screen, "disclosureValue"); } },
        { "update notice", "windowTitle",
          updateNotice,
          [](QWidget *screen) { return screen->windowTitle(); } },
        { "toolbar sync state", "syncStatusBadge",
          syncBadge,
          [](QWidget *screen) { return static_cast<SyncStatusBadge *>(screen)->label(); } },
        { "toolbar sync state", "syncStatusBadge tooltip",
          syncBadge,
          [](QWidget *screen) { return plainOf(screen->toolTip()); } },
    };
    for (const Screen &row : screens) {
        SCOPED_TRACE(std::string(row.screen) + " / " + row.field);
        const std::unique_ptr<QWidget> screen = row.build();
        screen->show();
        EXPECT_EQ(row.shown(screen.get()).toStdString(), natural.toStdString());
    }
}

} // namespace
