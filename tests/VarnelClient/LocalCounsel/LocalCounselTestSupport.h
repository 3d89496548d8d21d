/*
 * Helpers for driving the local counsel panel against a scripted firm service. Accounts and JSON
 * lists are built here, the sheets are filled by looking up their fields by object name, and the
 * panel is hosted in a scrolling page. A test deriving from the fixture scripts both lists first,
 * then builds its model or view on the fixture's client, waits for loading to end and only then
 * looks at the result.
 */
#pragma once

#include "LocalCounsel/LocalCounselProfessionalView.h"
#include "LocalCounsel/LocalCounselReviewerModel.h"
#include "LocalCounsel/LocalCounselSheets.h"

#include "LocalCounselFixtures.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/TestSignals.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace varnel::test {

// The list paths hang off this prefix, which already ends in a slash, so they append their last
// segment without one.
inline const std::string lcPrefix = "/company/global-legal/professional/local-counsel/";
inline const std::string engagementsPath = lcPrefix + "engagements";
inline const std::string queuePath = lcPrefix + "conflict-checks";
inline constexpr const char *lcToken = "lc-token-0123456789";

// With canManage as nullopt the manage flag stays unset, which is a different account from one
// where it is false.
inline FirmAccount lcAccount(std::optional<bool> canManage = true, std::string type = "member", std::string id = "acct-1")
{
    FirmAccount account;
    account.id = std::move(id);
    account.username = "lin";
    account.accountType = std::move(type);
    account.lawFirmID = "firm-1";
    account.memberRole = "partner";
    account.firmName = "示范律师事务所";
    account.canManageEnterpriseClients = canManage;
    return account;
}

inline std::string array(std::initializer_list<nlohmann::json> items)
{
    return nlohmann::json(items).dump();
}

// The search goes through the whole subtree and yields null when nothing of type T has that object
// name.
template <typename T = QPushButton>
T *child(const QObject *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// Replaces what the field held, so a sheet can be filled again with one changed value.
inline void type(QWidget *sheet, const char *field, const QString &text)
{
    auto *edit = child<QLineEdit>(sheet, field);
    edit->setText(text);
}

// The defaults fill the whole sheet; a test passes only the value it wants to differ. The evidence
// is 64 characters in upper case, the length of a SHA-256 digest in hex.
inline void fillConflict(QWidget *sheet, const QString &reference = QStringLiteral("CC-2026"),
                         const QString &sourceID = QStringLiteral("PRC-LAWYERS"),
                         const QString &version = QStringLiteral("1"), const QString &evidence = QString(64, 'E'))
{
    type(sheet, "conflictReferenceField", reference);
    type(sheet, "conflictSourceIDField", sourceID);
    type(sheet, "conflictRuleVersionField", version);
    type(sheet, "conflictEvidenceField", evidence);
}

inline void fillOpinion(QWidget *sheet, const QString &conditions = QString(64, 'C'))
{
    type(sheet, "opinionJurisdictionField", QStringLiteral("sg"));
    type(sheet, "opinionSHA256Field", QString(64, 'A'));
    type(sheet, "opinionConditionsField", conditions);
    type(sheet, "opinionSourceIDField", QStringLiteral("SG-PDPA"));
    type(sheet, "opinionRuleVersionField", QStringLiteral("2"));
    // U+FF22 is the full-width form of the letter B, so this field gets 64 characters that are not
    // ASCII.
    type(sheet, "opinionEvidenceField", QString(64, QChar(0xFF22)));
}

// The panel in a scrolling page column of the minimum window size, as the global-legal page hosts it.
inline void placeInScrollPage(QWidget *window, QWidget *panel, QSize size = { 980, 680 })
{
    window->resize(size);
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(window);
    // Lets the page follow the viewport's width, so the panel is laid out at the window's width
    // and scrolls only for height.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    auto *column = new QVBoxLayout(page);
    column->addWidget(panel);
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);
}

// False means the wait ran out, so callers have to assert on the result.
inline bool settled(const LocalCounselReviewerModel *model)
{
    return waitUntil([&] { return !model->isLoading(); });
}

class LocalCounselFirm : public ::testing::Test
{
protected:
    void answerLists(std::string engagements, std::string queue = "[]")
    {
        service.answer("GET", engagementsPath, ScriptedAnswer::json(200, std::move(engagements)));
        service.answer("GET", queuePath, ScriptedAnswer::json(200, std::move(queue)));
    }

    // The service must stay declared before the client, whose initialiser asks it for its address.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
};

} // namespace varnel::test
