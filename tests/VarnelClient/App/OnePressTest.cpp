#include "App/FirmShellView.h"
#include "App/LoginView.h"
#include "App/RootView.h"
#include "Behaviour/OneTimeCodeSheet.h"
#include "Cases/CaseAccessManagementSheet.h"
#include "Cases/CaseDetailView.h"
#include "Cases/CasesView.h"
#include "Dlp/DlpExceptionLifecycleView.h"
#include "Dossier/DossierWorkbenchStore.h"
#include "Dossier/DossierWorkbenchView.h"
#include "EnterpriseProvisioning/EnterpriseClientsView.h"
#include "EntityDiligence/EntityDiligenceWorkbenchView.h"
#include "EntityDiligence/FirmEntityDiligenceCommandSheet.h"
#include "JurisdictionPack/JurisdictionPackActionSheet.h"
#include "JurisdictionPack/JurisdictionPackProfessionalView.h"
#include "LawKnowledge/ControlledLawKnowledgeView.h"
#include "LegalIDE/LegalIDECapabilityStore.h"
#include "LegalIDE/LegalIDECapabilityStrip.h"
#include "LegalWatcher/FirmLegalWatcherView.h"
#include "LocalCounsel/LocalCounselProfessionalView.h"
#include "LocalCounsel/LocalCounselReviewerModel.h"
#include "LocalCounsel/LocalCounselSheets.h"
#include "PrivilegeCustody/PrivilegeCustodyProfessionalView.h"
#include "Professional/BaseF14DueDiligenceView.h"
#include "Professional/ProfessionalActionSheet.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "ServiceOrders/LocalCounselServiceOrderView.h"
#include "ServiceQuotes/ServiceQuoteSection.h"
#include "Session/SessionPersistence.h"
#include "Session/SessionStore.h"
#include "Workspace/FirmSection.h"
#include "Workspace/WorkspaceStore.h"
#include "MemorySession.h"

#include "SandboxData.h"
#include "support/FakeFirmService.h"
#include "support/Motion.h"
#include "support/Screenshot.h"
#include "support/TestSignals.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

class OnePress;

// Fields by name, with what is typed into each.
using Typed = std::vector<std::pair<const char *, QString>>;

// A button that sends a write: the page it is on, how the page is brought to where the button may write, and the
// write it sends.
struct WriteButton
{
    const char *name;
    FirmSection section;
    // The write's path, or a part of it that only its paths hold.
    std::string path;
    std::function<QAbstractButton *(OnePress &)> prepare;
    // The write waits for a one-time code from its prompt.
    bool asksForCode = false;
    // It reads rather than writes: what is counted is the reads whose path ends with `path`.
    bool reads = false;
};

void PrintTo(const WriteButton &row, std::ostream *os)
{
    *os << row.name;
}

// The widget called `name` in any window the application shows.
template <typename T = QWidget>
T *shown(const char *name)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (window->objectName() == QLatin1String(name))
            if (auto *found = qobject_cast<T *>(window))
                return found;
        for (T *found : window->findChildren<T *>(QString::fromLatin1(name))) {
            if (found->isVisible())
                return found;
        }
    }
    return nullptr;
}

OneTimeCodeSheet *shownPrompt()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *prompt = qobject_cast<OneTimeCodeSheet *>(window); prompt && prompt->isVisible())
            return prompt;
    }
    return nullptr;
}

// Where a press lands: a window and a point in it, as the window system reports them.
struct Spot
{
    QPointer<QWindow> window;
    QPointF local;
    QPointF global;
};

bool pressesLandOn(QAbstractButton *button, const Spot &spot)
{
    QWidget *hit = button->window()->childAt(spot.local.toPoint());
    return hit == button || button->isAncestorOf(hit);
}

// Brings `button` into its page's view and tells where its middle is, once a press there lands on it.
Spot spotOf(QAbstractButton *button)
{
    Spot spot;
    EXPECT_TRUE(waitUntil([&] {
        for (QWidget *ancestor = button->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            auto *area = qobject_cast<QScrollArea *>(ancestor);
            if (area && area->widget() && area->widget()->isAncestorOf(button))
                area->ensureWidgetVisible(button, 0, 40);
        }
        QCoreApplication::processEvents();
        QWidget *window = button->window();
        const QPoint middle = button->rect().center();
        spot = { window->windowHandle(), QPointF(button->mapTo(window, middle)), QPointF(button->mapToGlobal(middle)) };
        return pressesLandOn(button, spot);
    })) << "a press lands on the button";
    return spot;
}

// The same place once the first press has been handled: a sheet that closed since leaves the window beneath it
// under the pointer.
Spot samePlace(const Spot &spot, QWidget *beneath)
{
    if (spot.window && spot.window->isVisible())
        return spot;
    return { beneath->windowHandle(), QPointF(beneath->mapFromGlobal(spot.global)), spot.global };
}

// The window system's clock: each gesture starts well after the one before.
int startGesture()
{
    QTest::lastMouseTimestamp += 5000;
    return QTest::lastMouseTimestamp;
}

// A press or release as the window system delivers it, at `time`. Delivered at once; no other event is handled.
void send(const Spot &spot, QEvent::Type type, int time)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    qt_handleMouseEvent(spot.window, spot.local, spot.global, held, Qt::LeftButton, type, Qt::NoModifier, time);
}

void click(const Spot &spot, int time)
{
    send(spot, QEvent::MouseButtonPress, time);
    send(spot, QEvent::MouseButtonRelease, time + 40);
}

// Whether typed keys reach `prompt`'s code field: the prompt is the focus window and its field has the focus.
bool promptHasTheKeyboard(const OneTimeCodeSheet *prompt)
{
    return QGuiApplication::focusWindow() == prompt->windowHandle() && prompt->field()->hasFocus();
}

// The demonstration firm in the window a lawyer uses, signed in.
class OnePress : public ::testing::TestWithParam<WriteButton>
{
public:
    void SetUp() override
    {
        sandbox::install(service, credentials);
        root = std::make_unique<RootView>(APIConfiguration { service.baseURL() }, std::make_shared<MemorySession>());
        root->resize(980, 680);
        root->show();
        ASSERT_TRUE(waitUntil([&] { return !root->session()->isRestoring(); }));
        root->session()->signIn(credentials.username, credentials.password, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return root->session()->requiresProfessionalMFA(); }));
        root->session()->completeProfessionalMFA(credentials.code);
        ASSERT_TRUE(waitUntil([&] { return root->session()->isAuthenticated(); }));
        ASSERT_TRUE(waitUntil([&] { return root->workspace()->lastRefreshNote().has_value(); }));
        root->workspace()->setSelectedSection(GetParam().section);
        ASSERT_TRUE(waitForBackgroundWork());
    }

    void TearDown() override { root.reset(); }

    QWidget *page() const { return root->shellView()->content(); }

    // The widget called `name` once it is shown (a list builds its rows as they come into view).
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        T *found = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (found = shown<T>(name)) != nullptr; })) << name;
        return found;
    }

    void type(const char *field, const QString &text) const
    {
        if (auto *line = child<QLineEdit>(field))
            line->setText(text);
    }

    void type(const Typed &fields) const
    {
        for (const auto &[name, text] : fields)
            type(name, text);
    }

    void choose(const char *picker, int index) const
    {
        if (auto *box = child<QComboBox>(picker)) {
            box->setCurrentIndex(index);
            Q_EMIT box->activated(index);
        }
    }

    // The writes the service received at the row's path. A write that the service answered with a demand for a
    // step-up and that is sent again with its grant is one write.
    std::size_t writes() const
    {
        std::size_t count = 0;
        for (const RecordedRequest &request : service.requests()) {
            if (GetParam().reads ? request.method == "GET" && request.path.ends_with(GetParam().path)
                                 : request.method != "GET" && request.path.find(GetParam().path) != std::string::npos
                        && !request.hasHeader("X-Step-Up-Grant"))
                ++count;
        }
        return count;
    }

    // The row's button brought to where it may write, nothing else running, and where a press lands on it.
    void prepareButton()
    {
        button = GetParam().prepare(*this);
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled());
        ASSERT_TRUE(waitForBackgroundWork());
        before = writes();
        spot = spotOf(button);
        ASSERT_FALSE(HasFailure());
    }

    // The write's code prompt, once it is shown with the keyboard.
    void awaitPrompt()
    {
        ASSERT_TRUE(waitUntil([&] { return (prompt = shownPrompt()) != nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return prompt && promptHasTheKeyboard(prompt); }))
            << "the prompt opens with the keyboard";
    }

    // The code typed where the keyboard is, then Return.
    void answerPrompt()
    {
        const QString code = QString::fromStdString(credentials.code);
        for (const QChar character : code)
            QTest::keyClick(QGuiApplication::focusWindow(), char(character.unicode()));
        EXPECT_TRUE(prompt && prompt->field()->text() == code) << "the typed code is in the prompt's field";
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    }

    FakeFirmService service;
    sandbox::Credentials credentials;
    std::unique_ptr<RootView> root;
    QPointer<QAbstractButton> button;
    Spot spot;
    std::size_t before = 0;
    QPointer<OneTimeCodeSheet> prompt;
};

// A double-click as a window system delivers it (press, release, press, release within the platform's interval;
// the widget sees the second press as a double-click event), its second press arriving once the first press's
// write has been answered and shown, or once its prompt has opened. Every write button sends one write for it.
TEST_P(OnePress, ADoubleClickSendsOneWrite)
{
    ASSERT_NO_FATAL_FAILURE(prepareButton());
    const QPointer<QWidget> shownOn = button->window();
    const int time = startGesture();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    click(spot, time);
    if (GetParam().asksForCode) {
        ASSERT_NO_FATAL_FAILURE(awaitPrompt());
        // The second press lands on the window beneath the prompt, which the window system activates as it is
        // clicked; the prompt takes the keyboard back.
        bool beneathActivated = false;
        const auto watch = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [&](QWindow *focused) {
            beneathActivated = beneathActivated || focused == spot.window;
        });
        click(spot, time + interval / 2);
        spot.window->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return beneathActivated; }));
        QObject::disconnect(watch);
        ASSERT_TRUE(waitUntil([&] { return prompt && promptHasTheKeyboard(prompt); }))
            << "the prompt keeps the keyboard";
        grabScreen(prompt, QStringLiteral("one-press-%1-prompt").arg(QString::fromLatin1(GetParam().name)));
        answerPrompt();
        ASSERT_TRUE(waitUntil([&] { return !prompt || !prompt->isVisible(); })) << "Return submits the code";
    } else {
        ASSERT_TRUE(waitUntil([&] { return writes() > before; }));
        ASSERT_TRUE(waitForBackgroundWork());
        QCoreApplication::processEvents();
        click(samePlace(spot, root.get()), time + interval / 2);
    }
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(writes() - before, 1u);
    // A sheet the write closed is not drawn again: the window shows what the user sees.
    grabScreen(shownOn && shownOn->isVisible() ? shownOn.data() : root.get(),
               QStringLiteral("one-press-%1").arg(QString::fromLatin1(GetParam().name)));
}

// A second press (a click of its own, outside the double-click interval) while the first press's write is still
// in flight is taken by nothing.
TEST_P(OnePress, APressWhileTheWriteRunsSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(prepareButton());
    const int time = startGesture();
    click(spot, time);
    if (GetParam().asksForCode) {
        ASSERT_NO_FATAL_FAILURE(awaitPrompt());
        answerPrompt();
    }
    // No event is handled between the two: whatever the first press started is still running.
    click(samePlace(spot, root.get()), time + 2000);
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(writes() - before, 1u);
}

// Scrolls the page down until `ready` holds: a list builds its rows as they come into view.
bool scrollUntil(QWidget *inside, const std::function<bool()> &ready)
{
    QScrollArea *page = nullptr;
    for (QWidget *ancestor = inside->parentWidget(); ancestor && !page; ancestor = ancestor->parentWidget())
        page = qobject_cast<QScrollArea *>(ancestor);
    return waitUntil([&] {
        if (ready())
            return true;
        if (page)
            page->verticalScrollBar()->setValue(page->verticalScrollBar()->value() + 60);
        return false;
    });
}

template <typename T>
T *panel(OnePress &window)
{
    // The page builds its hosted panels over the frames after its first one.
    T *found = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (found = window.page()->findChild<T *>()) != nullptr; }))
        << "the page holds the panel";
    return found;
}

// The case access sheet of the demo account's own case, loaded.
CaseAccessManagementSheet *openCaseAccess(OnePress &window)
{
    auto *cases = qobject_cast<CasesView *>(window.page());
    EXPECT_TRUE(cases && cases->detailView());
    if (!cases || !cases->detailView())
        return nullptr;
    cases->detailView()->openAccessManagement();
    CaseAccessManagementSheet *sheet = cases->detailView()->accessSheet();
    EXPECT_TRUE(sheet && waitUntil([&] { return sheet->store() && !sheet->store()->isLoading(); }));
    QCoreApplication::processEvents();
    return sheet;
}

// The case's quote `id` chosen in its quote section and the fields of an action on it typed; a review also confirms
// that its reviewer is not the submitter.
std::function<QAbstractButton *(OnePress &)> quoteAction(const char *id, Typed fields, const char *button)
{
    return [=](OnePress &window) -> QAbstractButton * {
        auto *picker = window.child<QComboBox>("quotePicker");
        if (!panel<ServiceQuoteSection>(window) || !picker)
            return nullptr;
        const int index = picker->findData(QString::fromLatin1(id));
        EXPECT_GE(index, 0) << id;
        window.choose("quotePicker", index);
        EXPECT_TRUE(waitForBackgroundWork());
        QCoreApplication::processEvents();
        if (auto *reviewer = shown<QAbstractButton>("quoteSeparatedReviewer"))
            reviewer->setChecked(true);
        window.type(fields);
        return window.child<QAbstractButton>(button);
    };
}

// The task box's first assignment, a conflict check, filled in its sheet.
QAbstractButton *taskBoxConflictCheck(OnePress &window)
{
    auto *taskBox = panel<ProfessionalAssignmentsView>(window);
    if (!taskBox || !waitUntil([&] { return taskBox->rowCount() == 7 && !taskBox->rows().empty(); }))
        return nullptr;
    taskBox->rows().at(0)->actionButton()->click();
    auto *sheet = qobject_cast<ProfessionalActionSheet *>(taskBox->sheet());
    if (!sheet)
        return nullptr;
    window.type({
        { "conflictReferenceField", QStringLiteral("CR-2026-001") },
        { "sourceIDField", QStringLiteral("PRC-LPL") },
        { "ruleVersionField", QStringLiteral("2017") },
        { "evidenceSHA256Field", QString(64, QLatin1Char('a')) },
    });
    return sheet->submitButton();
}

// The local counsel reviewer with an opinion given in this session, so it may be withdrawn.
QAbstractButton *giveLocalCounselOpinion(OnePress &window)
{
    auto *reviewer = panel<LocalCounselProfessionalView>(window);
    if (!reviewer || !waitUntil([&] { return reviewer->cards().size() == 2; }))
        return nullptr;
    reviewer->cards()[0]->opinionButton()->click();
    if (!reviewer->sheet())
        return nullptr;
    window.type({
        { "opinionJurisdictionField", QStringLiteral("sg") }, { "opinionSHA256Field", QString(64, 'a') },
        { "opinionConditionsField", QString(64, 'b') },       { "opinionSourceIDField", QStringLiteral("SG-PDPA") },
        { "opinionRuleVersionField", QStringLiteral("2024") }, { "opinionEvidenceField", QString(64, 'c') },
    });
    return reviewer->sheet()->submitButton();
}

// An action on the legal watcher's first candidate; a decision carries the evidence digest.
std::function<QAbstractButton *(OnePress &)> watcherAction(const char *button, bool decides = false)
{
    return [=](OnePress &window) {
        if (decides)
            window.type("digestField", QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
        return window.child<QAbstractButton>(button);
    };
}

// The legal watcher's first candidate, claimed, so its lease may be renewed or released.
QAbstractButton *claimed(OnePress &window, const char *button)
{
    auto *watcher = qobject_cast<FirmLegalWatcherView *>(window.page());
    if (!watcher)
        return nullptr;
    window.child<QAbstractButton>("claimButton")->click();
    EXPECT_TRUE(waitForBackgroundWork() && watcher->selected() && watcher->selected()->leaseFenceToken >= 1);
    return window.child<QAbstractButton>(button);
}

// The dossier of the first case with every locator chosen and a statement's subject and action typed.
DossierWorkbenchView *dossierReady(OnePress &window)
{
    auto *dossier = qobject_cast<DossierWorkbenchView *>(window.page());
    if (!dossier || !waitUntil([&] { return dossier->store()->caseID() && !dossier->store()->isLoading(); }))
        return nullptr;
    for (const auto &locator : dossier->store()->locators())
        dossier->setLocatorSelected(locator.id(), true);
    window.type("subjectField", QStringLiteral("华远科技"));
    window.type("actionField", QStringLiteral("交付货物"));
    return dossier;
}

ControlledLawKnowledgeView *lawQuestion(OnePress &window)
{
    auto *law = qobject_cast<ControlledLawKnowledgeView *>(window.page());
    if (law)
        law->queryField()->setPlainText(QStringLiteral("格式条款提示义务"));
    return law;
}

DlpExceptionCard *reviewableCard(OnePress &window)
{
    auto *review = panel<DlpExceptionLifecycleView>(window);
    if (!review || !waitUntil([&] { return !review->cards().empty(); }))
        return nullptr;
    for (DlpExceptionCard *card : review->cards()) {
        if (card->approveButton()->isEnabled()) {
            card->reasonField()->setText(QStringLiteral("经复核确认该例外符合最小必要原则"));
            return card;
        }
    }
    ADD_FAILURE() << "no request another reviewer may decide";
    return nullptr;
}

// The entity diligence workbench's sheet for a new subject, opened.
FirmEntityDiligenceCommandSheet *newSubjectSheet(OnePress &window)
{
    auto *workbench = qobject_cast<EntityDiligenceWorkbenchView *>(window.page());
    if (!workbench)
        return nullptr;
    window.child<QAbstractButton>("newSubjectButton")->click();
    return workbench->commandSheet();
}

const std::string taskBoxPath = "/company/global-legal/professional/";
const std::string f21Path = "/company/global-legal/professional/jurisdiction-pack-assignments/";
const std::string localCounselPath = "/company/global-legal/professional/local-counsel/";
const std::string serviceOrdersPath = "/company/global-legal/professional/local-counsel/v2/service-orders/";

const WriteButton writeButtons[] = {
    { "caseAccessCreate", FirmSection::cases, "/cases/case-2024-001/access-assignments",
      [](OnePress &w) -> QAbstractButton * {
          if (!openCaseAccess(w))
              return nullptr;
          w.choose("principalPicker", 2);
          w.type("createDigestField", QString(64, QLatin1Char('a')));
          return w.child<QAbstractButton>("createAssignmentButton");
      } },
    { "caseAccessSave", FirmSection::cases, "/cases/case-2024-001/access-assignments/",
      [](OnePress &w) -> QAbstractButton * {
          return openCaseAccess(w) ? w.child<QAbstractButton>("saveAssignmentButton") : nullptr;
      } },
    { "caseAccessRevoke", FirmSection::cases, "/cases/case-2024-001/access-assignments/",
      [](OnePress &w) -> QAbstractButton * {
          return openCaseAccess(w) ? w.child<QAbstractButton>("revokeAssignmentButton") : nullptr;
      } },
    { "quoteSaveDraft", FirmSection::cases, "/service-quotes",
      [](OnePress &w) -> QAbstractButton * {
          if (!panel<ServiceQuoteSection>(w))
              return nullptr;
          w.child<QAbstractButton>("quoteEditorToggle")->setChecked(true);
          w.type("quoteTitleField", QStringLiteral("采购合同争议一审法律服务"));
          w.type("quoteAmountField", QStringLiteral("12888.90"));
          for (const char *items : { "quoteScopeItems", "quoteAssumptions", "quoteExclusions", "quoteDeliverables" })
              w.child<QPlainTextEdit>(items)->setPlainText(QStringLiteral("一审代理"));
          w.child<QPlainTextEdit>("quoteAdjustmentTerms")->setPlainText(QStringLiteral("案情发生重大变化时另行协商调整费用。"));
          w.type("quoteCounterpartyHash", QString(64, QLatin1Char('a')));
          return w.child<QAbstractButton>("quoteSaveDraftButton");
      } },
    { "quoteSubmit", FirmSection::cases, "/service-quotes/", quoteAction("sq-2024-001-draft", {}, "quoteSubmitButton") },
    { "quoteReview", FirmSection::cases, "/service-quotes/",
      quoteAction("sq-2024-001-review",
                  { { "quoteReviewNote", QStringLiteral("范围与收费政策已复核") },
                    { "quoteConflictHash", QString(64, QLatin1Char('b')) },
                    { "quoteFeePolicyHash", QString(64, QLatin1Char('c')) } },
                  "quoteReviewButton") },
    { "quoteIssue", FirmSection::cases, "/service-quotes/",
      quoteAction("sq-2024-001-approved", { { "quoteAuthorityHash", QString(64, QLatin1Char('d')) } },
                  "quoteIssueButton") },
    { "quoteExternalDecision", FirmSection::cases, "/service-quotes/",
      quoteAction("sq-2024-001-issued", { { "quoteExternalEvidenceHash", QString(64, QLatin1Char('e')) } },
                  "quoteExternalButton") },
    { "quoteWithdraw", FirmSection::cases, "/service-quotes/",
      quoteAction("sq-2024-001-draft",
                  { { "quoteWithdrawalReason", QStringLiteral("客户决定暂缓") },
                    { "quoteWithdrawalAuthorityHash", QString(64, QLatin1Char('f')) } },
                  "quoteWithdrawButton") },
    { "taskBoxAction", FirmSection::globalLegal, taskBoxPath, taskBoxConflictCheck, true },
    { "f14Opinion", FirmSection::globalLegal, "/company/global-legal/due-diligence/professional/assignments/",
      [](OnePress &w) -> QAbstractButton * {
          auto *taskBox = panel<ProfessionalAssignmentsView>(w);
          if (!taskBox || !scrollUntil(taskBox, [&] { return taskBox->rows().size() == 7; }))
              return nullptr;
          taskBox->rows().at(6)->actionButton()->click();
          auto *review = qobject_cast<BaseF14DueDiligenceView *>(taskBox->sheet());
          if (!review || !waitUntil([&] { return !review->isLoading() && review->rows().size() == 4; }))
              return nullptr;
          w.type("f14OpinionDigest", QString(64, QLatin1Char('a')));
          w.type("f14EvidenceDigest", QString(64, QLatin1Char('b')));
          return review->submitButton();
      },
      true },
    { "f21Action", FirmSection::globalLegal, f21Path,
      [](OnePress &w) -> QAbstractButton * {
          auto *f21 = panel<JurisdictionPackProfessionalView>(w);
          if (!f21 || !waitUntil([&] { return f21->rowCount() == 4; }))
              return nullptr;
          f21->rows().at(0)->actionButton()->click();
          JurisdictionPackActionSheet *sheet = f21->sheet();
          if (!sheet)
              return nullptr;
          w.type({
              { "conflictReferenceField", QStringLiteral("CC-2026-001") },
              { "sourceIDField", QStringLiteral("CN-PIPL") },
              { "ruleVersionField", QStringLiteral("2021") },
              { "sourceURLField", QStringLiteral("https://law.example.cn/pipl") },
              { "evidenceSHA256Field", QString(64, QLatin1Char('a')) },
          });
          return sheet->submitButton();
      },
      true },
    { "localCounselConflict", FirmSection::globalLegal, localCounselPath,
      [](OnePress &w) -> QAbstractButton * {
          auto *reviewer = panel<LocalCounselProfessionalView>(w);
          if (!reviewer || !waitUntil([&] { return reviewer->queueRows().size() == 1; }))
              return nullptr;
          reviewer->queueRows()[0]->conflictButton()->click();
          if (!reviewer->sheet())
              return nullptr;
          w.type({
              { "conflictReferenceField", QStringLiteral("CC-DE-7") },
              { "conflictSourceIDField", QStringLiteral("DE-BRAO") },
              { "conflictRuleVersionField", QStringLiteral("2024") },
              { "conflictEvidenceField", QString(64, 'e') },
          });
          return reviewer->sheet()->submitButton();
      } },
    { "localCounselOpinion", FirmSection::globalLegal, localCounselPath, giveLocalCounselOpinion },
    { "localCounselWithdraw", FirmSection::globalLegal, localCounselPath,
      [](OnePress &w) -> QAbstractButton * {
          QAbstractButton *opinion = giveLocalCounselOpinion(w);
          if (!opinion)
              return nullptr;
          opinion->click();
          auto *reviewer = panel<LocalCounselProfessionalView>(w);
          if (!waitUntil([&] { return !reviewer->sheet() && reviewer->model()->latestOpinions().size() == 1; })
              || !waitForBackgroundWork())
              return nullptr;
          // The withdrawal row shows once the card has taken the opinion.
          const auto card = [reviewer] { return reviewer->cards().empty() ? nullptr : reviewer->cards()[0]; };
          if (!waitUntil([&] { return card() && card()->withdrawalField() && card()->withdrawalField()->isVisible(); }))
              return nullptr;
          QTest::keyClicks(card()->withdrawalField(), QString(64, 'D'));
          QAbstractButton *withdraw = nullptr;
          waitUntil([&] { return (withdraw = card()->withdrawButton()) && withdraw->isVisible() && withdraw->isEnabled(); });
          return withdraw;
      } },
    { "serviceOrderTerms", FirmSection::globalLegal, serviceOrdersPath,
      [](OnePress &w) -> QAbstractButton * {
          auto *orders = panel<LocalCounselServiceOrderView>(w);
          if (!orders || !waitUntil([&] { return orders->rows().size() == 2; }))
              return nullptr;
          orders->rows()[0]->findChild<QAbstractButton *>(QStringLiteral("confirmTermsButton"))->click();
          LocalCounselTermsConfirmationSheet *terms = orders->termsSheet();
          if (!terms)
              return nullptr;
          terms->totpField()->setText(QString::fromStdString(w.credentials.code));
          return terms->submitButton();
      } },
    { "serviceOrderDelivery", FirmSection::globalLegal, serviceOrdersPath,
      [](OnePress &w) -> QAbstractButton * {
          auto *orders = panel<LocalCounselServiceOrderView>(w);
          if (!orders || !waitUntil([&] { return orders->rows().size() == 2; }))
              return nullptr;
          const auto buttons =
              orders->rows()[1]->findChildren<QAbstractButton *>(QStringLiteral("submitDeliveryButton"));
          if (buttons.size() != 2)
              return nullptr;
          buttons[1]->click();
          LocalCounselDeliverySheet *delivery = orders->deliverySheet();
          if (!delivery)
              return nullptr;
          delivery->deliveryField()->setText(QString(64, QLatin1Char('7')));
          delivery->evidenceField()->setText(QString(64, QLatin1Char('8')));
          delivery->totpField()->setText(QString::fromStdString(w.credentials.code));
          return delivery->submitButton();
      } },
    { "privilegeCustodyOpinion", FirmSection::globalLegal,
      "/company/global-legal/privilege-custody/professional/assignments/",
      [](OnePress &w) -> QAbstractButton * {
          auto *custody = panel<PrivilegeCustodyProfessionalView>(w);
          if (!custody || !waitUntil([&] { return custody->rows().size() == 2; }))
              return nullptr;
          custody->rows()[0]->selectButton()->click();
          if (!waitUntil([&] { return !custody->isLoading() && custody->entries().size() == 2; }))
              return nullptr;
          w.type({
              { "privilegeCustodyReasoningField", QString(64, QLatin1Char('1')) },
              { "privilegeCustodyEvidenceField", QString(64, QLatin1Char('2')) },
              { "privilegeCustodyCodeField", QString::fromStdString(w.credentials.code) },
          });
          return w.child<QAbstractButton>("privilegeCustodySubmitButton");
      } },
    { "dlpApprove", FirmSection::approvals, "/dlp-exceptions/",
      [](OnePress &w) -> QAbstractButton * {
          DlpExceptionCard *card = reviewableCard(w);
          return card ? card->approveButton() : nullptr;
      } },
    { "dlpReject", FirmSection::approvals, "/dlp-exceptions/",
      [](OnePress &w) -> QAbstractButton * {
          DlpExceptionCard *card = reviewableCard(w);
          return card ? card->rejectButton() : nullptr;
      } },
    { "dlpRevoke", FirmSection::approvals, "/dlp-exceptions/",
      [](OnePress &w) -> QAbstractButton * {
          DlpExceptionCard *card = reviewableCard(w);
          return card ? card->revokeButton() : nullptr;
      } },
    { "enterpriseCreate", FirmSection::enterpriseClients, "/firm/enterprise-provisioning",
      [](OnePress &w) -> QAbstractButton * {
          w.child<QAbstractButton>("createButton")->click();
          auto *sheet = shown<QDialog>("enterpriseProvisioningCreateView");
          if (!sheet)
              return nullptr;
          w.choose("clientPicker", 1);
          w.choose("planPicker", 1);
          w.choose("lawyerPicker", 1);
          w.type({
              { "creditCodeField", QStringLiteral("91110105MA01234XY8") },
              { "contactNameField", QStringLiteral("陈静") },
              { "contactEmailField", QStringLiteral("chenjing@huayuan.example") },
          });
          return sheet->findChild<QAbstractButton *>(QStringLiteral("submitButton"));
      } },
    { "enterpriseResendInvite", FirmSection::enterpriseClients, "/firm/enterprise-provisioning/",
      [](OnePress &w) -> QAbstractButton * { return w.child<QAbstractButton>("resendInviteButton"); } },
    { "enterpriseScheduleSuspension", FirmSection::enterpriseClients, "/firm/enterprise-provisioning/",
      [](OnePress &w) -> QAbstractButton * { return w.child<QAbstractButton>("scheduleSuspensionButton"); } },
    { "entityDiligenceCommand", FirmSection::entityDiligence, "/entity-diligence/subjects",
      [](OnePress &w) -> QAbstractButton * {
          FirmEntityDiligenceCommandSheet *sheet = newSubjectSheet(w);
          if (!sheet)
              return nullptr;
          sheet->field(QStringLiteral("legalName"))->setText(QStringLiteral("新主体有限公司"));
          sheet->field(QStringLiteral("identifierSHA"))->setText(QString(64, QLatin1Char('d')));
          sheet->field(QStringLiteral("identifierMasked"))->setText(QStringLiteral("9131****0002"));
          sheet->confirmToggle()->setChecked(true);
          return sheet->submitButton();
      } },
    { "legalWatcherConfirm", FirmSection::legalWatcher, "/legal-watchers/candidates/",
      watcherAction("confirmButton", true) },
    { "legalWatcherDismiss", FirmSection::legalWatcher, "/legal-watchers/candidates/",
      watcherAction("dismissButton", true) },
    { "legalWatcherClaim", FirmSection::legalWatcher, "/legal-watchers/candidates/", watcherAction("claimButton") },
    { "legalWatcherTakeover", FirmSection::legalWatcher, "/legal-watchers/candidates/",
      watcherAction("takeoverButton") },
    { "legalWatcherRecalculate", FirmSection::legalWatcher, "/legal-watchers/candidates/",
      watcherAction("recalculateButton") },
    { "legalWatcherHeartbeat", FirmSection::legalWatcher, "/legal-watchers/candidates/",
      [](OnePress &w) { return claimed(w, "heartbeatButton"); } },
    { "legalWatcherRelease", FirmSection::legalWatcher, "/legal-watchers/candidates/",
      [](OnePress &w) { return claimed(w, "releaseButton"); } },
    { "legalWatcherAcknowledge", FirmSection::legalWatcher, "/legal-watchers/notification-intents/",
      [](OnePress &w) -> QAbstractButton * { return w.child<QAbstractButton>("acknowledgeButton"); } },
    { "dossierStatement", FirmSection::analysis, "/dossier/statement-bundle",
      [](OnePress &w) -> QAbstractButton * {
          return dossierReady(w) ? w.child<QAbstractButton>("buildStatementButton") : nullptr;
      } },
    { "dossierExport", FirmSection::analysis, "/dossier/export-jobs",
      [](OnePress &w) -> QAbstractButton * {
          DossierWorkbenchView *dossier = dossierReady(w);
          if (!dossier)
              return nullptr;
          w.child<QAbstractButton>("buildStatementButton")->click();
          if (!waitForBackgroundWork() || !dossier->store()->statementBundle())
              return nullptr;
          return w.child<QAbstractButton>("createExportButton");
      },
      true },
    { "legalIDEConfirm", FirmSection::cases, "/qa/chat",
      [](OnePress &w) -> QAbstractButton * {
          auto *strip = w.page()->findChild<LegalIDECapabilityStrip *>();
          if (!strip || !waitUntil([&] { return !w.root->legalIDE()->capabilities().empty(); }))
              return nullptr;
          QCoreApplication::processEvents();
          const auto open = strip->findChildren<QAbstractButton *>(QStringLiteral("legalIDEOpenButton"));
          if (open.empty())
              return nullptr;
          open.front()->click();
          QCoreApplication::processEvents();
          return waitForBackgroundWork() ? w.child<QAbstractButton>("legalIDEConfirmButton") : nullptr;
      } },
    { "lawSearchDisclosure", FirmSection::knowledgeGraph,
      "/lawyer-knowledge-graph/yuandian/law-search/processing-disclosure",
      [](OnePress &w) -> QAbstractButton * {
          ControlledLawKnowledgeView *law = lawQuestion(w);
          return law ? law->searchButton() : nullptr;
      } },
    { "lawSearch", FirmSection::knowledgeGraph, "/lawyer-knowledge-graph/yuandian/law-search",
      [](OnePress &w) -> QAbstractButton * {
          ControlledLawKnowledgeView *law = lawQuestion(w);
          if (!law)
              return nullptr;
          law->searchButton()->click();
          if (!waitUntil([&] { return law->noticeSheet() != nullptr; }))
              return nullptr;
          law->noticeSheet()->processorBox()->click();
          law->noticeSheet()->minimizationBox()->click();
          return law->noticeSheet()->confirmButton();
      } },
    { "signIn", FirmSection::dashboard, "/auth/firm/login",
      [](OnePress &w) -> QAbstractButton * {
          w.root->session()->signOut();
          if (!waitUntil([&] { return w.root->loginView() != nullptr; }) || !waitForBackgroundWork())
              return nullptr;
          QCoreApplication::processEvents();
          w.type({
              { "firmNameInput", QString::fromStdString(w.credentials.firmName) },
              { "usernameInput", QString::fromStdString(w.credentials.username) },
              { "passwordInput", QString::fromStdString(w.credentials.password) },
          });
          return w.root->loginView()->findChild<QAbstractButton *>(QStringLiteral("submitButton"));
      } },
};

INSTANTIATE_TEST_SUITE_P(WriteButtons, OnePress, ::testing::ValuesIn(writeButtons),
                         [](const auto &row) { return std::string(row.param.name); });


// The case access form's create button, pressed as the window system delivers a double-click once the sheet has
// settled: its answer comes at once and changes the sheet (a success line, a new card) before the second press.
class CaseAccessDoubleClick : public OnePress
{
protected:
    // The button's place on the screen.
    QPoint placeOnScreen() const { return button ? button->mapToGlobal(QPoint(0, 0)) : QPoint(); }

    // The first press, answered, and the sheet settled after it.
    void pressOnceAndSettle(int time)
    {
        click(spot, time);
        ASSERT_TRUE(waitUntil([&] { return writes() > before; })) << "the first press writes";
        ASSERT_TRUE(waitForBackgroundWork());
        ASSERT_TRUE(waitForAnimations());
        ASSERT_TRUE(button && button->isVisible());
    }
};

// What the answer shows goes where it does not move the button: the second press lands on the button, and is no
// second write.
TEST_P(CaseAccessDoubleClick, TheButtonStaysUnderThePointerAndTheSecondPressWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(prepareButton());
    const QPoint pressedAt = placeOnScreen();
    const int time = startGesture();
    ASSERT_NO_FATAL_FAILURE(pressOnceAndSettle(time));
    EXPECT_LE((placeOnScreen() - pressedAt).manhattanLength(), 2) << "the button stays where it was pressed";
    EXPECT_TRUE(pressesLandOn(button, spot)) << "the pointer is still on the button";
    grabScreen(button->window(), QStringLiteral("one-press-case-access-answered"));
    click(spot, time + QGuiApplication::styleHints()->mouseDoubleClickInterval() / 2);
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(writes() - before, 1u);
}

// Whatever moved the button between the presses (here the sheet scrolled), a second press on it within the
// double-click interval belongs to the same double-click, wherever on the button it lands.
TEST_P(CaseAccessDoubleClick, ASecondPressOnTheMovedButtonWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(prepareButton());
    const int time = startGesture();
    ASSERT_NO_FATAL_FAILURE(pressOnceAndSettle(time));
    QScrollArea *area = nullptr;
    for (QWidget *ancestor = button->parentWidget(); ancestor && !area; ancestor = ancestor->parentWidget())
        area = qobject_cast<QScrollArea *>(ancestor);
    ASSERT_TRUE(area);
    QScrollBar *bar = area->verticalScrollBar();
    const int moveBy = QGuiApplication::styleHints()->mouseDoubleClickDistance() + 30;
    bar->setValue(bar->value() + moveBy < bar->maximum() ? bar->value() + moveBy : bar->value() - moveBy);
    ASSERT_TRUE(waitForAnimations());
    const Spot moved = spotOf(button);
    ASSERT_GT((moved.global - spot.global).manhattanLength(), QGuiApplication::styleHints()->mouseDoubleClickDistance());
    // The pointer goes there, as a window system reports a press somewhere else.
    qt_handleMouseEvent(moved.window, moved.local, moved.global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove,
                        Qt::NoModifier, time + 100);
    click(moved, time + QGuiApplication::styleHints()->mouseDoubleClickInterval() / 2);
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(writes() - before, 1u);
}

INSTANTIATE_TEST_SUITE_P(CaseAccess, CaseAccessDoubleClick, ::testing::Values(writeButtons[0]),
                         [](const auto &row) { return std::string(row.param.name); });

// Every sheet of the application, opened and filled as a user does, with the field Return is typed in.
struct SheetKeys
{
    // The row of writeButtons or sheetButtons that opens the sheet and gives its submit.
    const char *name;
    // A field of the sheet that takes Return, or none (a sheet of only checkboxes).
    const char *field;
    // Its submit may be pressed in a test (the update notice's opens a browser).
    bool submits = true;
};

const WriteButton sheetButtons[] = {
    { "taskBoxReview", FirmSection::globalLegal, "/company/global-legal/professional/contracts/",
      [](OnePress &w) -> QAbstractButton * {
          auto *taskBox = panel<ProfessionalAssignmentsView>(w);
          if (!taskBox || !waitUntil([&] { return taskBox->rowCount() == 7 && taskBox->rows().size() > 1; }))
              return nullptr;
          taskBox->rows().at(1)->actionButton()->click();
          auto *sheet = qobject_cast<ProfessionalActionSheet *>(taskBox->sheet());
          if (!sheet)
              return nullptr;
          w.type({ { "reasonField", QStringLiteral("条款已逐项复核") }, { "evidenceSHA256Field", QString(64, 'c') } });
          return sheet->submitButton();
      },
      true },
    { "updateNotice", FirmSection::dashboard, "/desktop/varnel/",
      [](OnePress &w) -> QAbstractButton * {
          auto *shell = w.root->shellView();
          shell->findChild<QAbstractButton *>(QStringLiteral("updateButton"))->click();
          if (!waitUntil([&] { return shell->noticeView() && !shell->isCheckingForUpdate(); }))
              return nullptr;
          return shell->noticeView()->findChild<QAbstractButton *>(QStringLiteral("downloadButton"));
      } },
};

const SheetKeys sheetKeys[] = {
    { "taskBoxAction", "conflictReferenceField" },
    { "taskBoxReview", "reasonField" },
    { "f14Opinion", "f14OpinionDigest" },
    { "f21Action", "conflictReferenceField" },
    { "localCounselConflict", "conflictReferenceField" },
    { "localCounselOpinion", "opinionSHA256Field" },
    { "serviceOrderTerms", "totpField" },
    { "serviceOrderDelivery", "deliverySHA256Field" },
    { "enterpriseCreate", "contactNameField" },
    { "entityDiligenceCommand", "legalName" },
    { "lawSearch", nullptr },
    { "caseAccessCreate", "createDigestField" },
    { "caseAccessSave", "assignmentDigest" },
    { "updateNotice", nullptr, false },
};

// The buttons named by `specs` (a table of rows with a `name`), in the table's order, found in `tables`.
template <typename Spec>
std::vector<WriteButton> buttonsNamedIn(std::span<const Spec> specs,
                                        std::initializer_list<std::span<const WriteButton>> tables)
{
    std::vector<WriteButton> rows;
    for (const Spec &spec : specs) {
        for (const auto &table : tables)
            for (const WriteButton &button : table)
                if (std::string_view(button.name) == spec.name)
                    rows.push_back(button);
    }
    return rows;
}

// The row of `specs` that names `button`.
template <typename Spec>
const Spec &specOf(std::span<const Spec> specs, const WriteButton &button)
{
    for (const Spec &spec : specs)
        if (std::string_view(button.name) == spec.name)
            return spec;
    throw std::logic_error("no such row");
}

std::vector<WriteButton> sheetRows()
{
    return buttonsNamedIn(std::span<const SheetKeys>(sheetKeys), { writeButtons, sheetButtons });
}

const SheetKeys &sheetKeysOf(const WriteButton &button)
{
    return specOf(std::span<const SheetKeys>(sheetKeys), button);
}

// Keys as the X server sends them, on a sheet and its code prompt.
class SheetReturn : public OnePress
{
protected:
    void SetUp() override
    {
        OnePress::SetUp();
        ASSERT_NO_FATAL_FAILURE(prepareButton());
        sheet = button->window();
        ASSERT_NE(sheet.data(), root.get()) << "the button is on a sheet";
        requestsBefore = service.requests().size();
    }

    // Whether the window system gives `window` the keys.
    static bool hasTheKeys(const QWidget *window)
    {
        return window && window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle();
    }

    // `control` of a sheet or prompt, given the keyboard as Tab gives it.
    void focus(QWidget *control)
    {
        ASSERT_TRUE(control);
        // The window manager activates the window the user looks at.
        if (!hasTheKeys(control->window()))
            control->window()->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return hasTheKeys(control->window()); })) << "the window has the keys";
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
    }

    // The sheet's cancel or close, as its title reads.
    QAbstractButton *dismissButton() const
    {
        for (QAbstractButton *candidate : sheet->findChildren<QAbstractButton *>())
            if (candidate->isVisible() && candidate->window() == sheet
                && (candidate->text() == QStringLiteral("取消") || candidate->text() == QStringLiteral("关闭")))
                return candidate;
        return nullptr;
    }

    std::size_t count(const std::function<bool(const RecordedRequest &)> &which) const
    {
        const std::vector<RecordedRequest> requests = service.requests();
        return std::size_t(std::count_if(requests.begin() + std::ptrdiff_t(requestsBefore), requests.end(), which));
    }
    std::size_t writesSent() const
    {
        return count([](const RecordedRequest &request) { return request.method != "GET"; });
    }
    std::size_t verifications() const
    {
        return count([](const RecordedRequest &request) { return request.path.ends_with("/action-step-up/verify"); });
    }
    std::size_t grantedWrites() const
    {
        return count([this](const RecordedRequest &request) {
            return request.method != "GET" && request.path.find(GetParam().path) != std::string::npos
                && request.hasHeader("X-Step-Up-Grant");
        });
    }

    QPointer<QWidget> sheet;
    std::size_t requestsBefore = 0;
    ServerClock clock;
};

// Return on the sheet's cancel or close sends nothing and closes it, as a click does.
TEST_P(SheetReturn, ReturnOnItsCancelOrCloseSendsNothingAndClosesIt)
{
    QAbstractButton *dismiss = dismissButton();
    ASSERT_NO_FATAL_FAILURE(focus(dismiss));
    tapKey(Qt::Key_Return, clock);
    EXPECT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); })) << "it closes";
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(writesSent(), 0u) << "nothing is sent";
    EXPECT_FALSE(shownPrompt()) << "no code is asked for";
}

// Return on the sheet's submit presses it once; on its code prompt, with the code typed, Return on 验证 verifies once.
TEST_P(SheetReturn, ReturnOnItsSubmitPressesItOnce)
{
    if (!sheetKeysOf(GetParam()).submits)
        GTEST_SKIP() << "its submit leaves the application";
    ASSERT_NO_FATAL_FAILURE(focus(button));
    tapKey(Qt::Key_Return, clock);
    ASSERT_TRUE(waitUntil([&] { return writes() > before; })) << "it submits";
    if (GetParam().asksForCode) {
        ASSERT_NO_FATAL_FAILURE(awaitPrompt());
        tapKeys(QString::fromStdString(credentials.code), clock);
        ASSERT_TRUE(waitUntil([&] { return prompt && prompt->submitButton()->isEnabled(); }));
        ASSERT_NO_FATAL_FAILURE(focus(prompt->submitButton()));
        tapKey(Qt::Key_Return, clock);
        ASSERT_TRUE(waitUntil([&] { return grantedWrites() == 1; })) << "验证 verifies and the write goes with its grant";
    }
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(writes() - before, 1u);
    if (GetParam().asksForCode) {
        EXPECT_EQ(verifications(), 1u);
        EXPECT_EQ(grantedWrites(), 1u);
    }
}

// Return typed in a field of a filled sheet submits it, once; on its code prompt, Return on 取消 cancels: nothing is
// verified and no grant is sent.
TEST_P(SheetReturn, ReturnInAFieldSubmitsAValidDraft)
{
    const char *field = sheetKeysOf(GetParam()).field;
    if (!field)
        GTEST_SKIP() << "no field takes Return";
    ASSERT_NO_FATAL_FAILURE(focus(sheet->findChild<QLineEdit *>(QString::fromLatin1(field))));
    tapKey(Qt::Key_Return, clock);
    ASSERT_TRUE(waitUntil([&] { return writes() > before; })) << "it submits";
    if (GetParam().asksForCode) {
        ASSERT_NO_FATAL_FAILURE(awaitPrompt());
        ASSERT_NO_FATAL_FAILURE(focus(prompt->cancelButton()));
        tapKey(Qt::Key_Return, clock);
        EXPECT_TRUE(waitUntil([&] { return !prompt || !prompt->isVisible(); })) << "取消 cancels";
    }
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(writes() - before, 1u);
    if (GetParam().asksForCode) {
        EXPECT_EQ(verifications(), 0u);
        EXPECT_EQ(grantedWrites(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetReturn, ::testing::ValuesIn(sheetRows()),
                         [](const auto &row) { return std::string(row.param.name); });

// Buttons that only read, held as a write button is: one press, one read.
const WriteButton readButtons[] = {
    { "quoteReadEvents", FirmSection::cases, "/events",
      [](OnePress &w) -> QAbstractButton * {
          return panel<ServiceQuoteSection>(w) ? w.child<QAbstractButton>("quoteReadEventsButton") : nullptr;
      },
      false, true },
    { "quoteRefresh", FirmSection::cases, "/service-quotes",
      [](OnePress &w) -> QAbstractButton * {
          return panel<ServiceQuoteSection>(w) ? w.child<QAbstractButton>("quoteRefreshButton") : nullptr;
      },
      false, true },
    { "localCounselEvents", FirmSection::globalLegal, "/events",
      [](OnePress &w) -> QAbstractButton * {
          auto *reviewer = panel<LocalCounselProfessionalView>(w);
          if (!reviewer || !waitUntil([&] { return reviewer->cards().size() == 2; }))
              return nullptr;
          return reviewer->cards()[0]->eventsButton();
      },
      false, true },
    { "localCounselRefresh", FirmSection::globalLegal, "/engagements",
      [](OnePress &w) -> QAbstractButton * {
          auto *reviewer = panel<LocalCounselProfessionalView>(w);
          return reviewer && waitUntil([&] { return reviewer->cards().size() == 2; }) ? reviewer->refreshButton()
                                                                                      : nullptr;
      },
      false, true },
    { "sync", FirmSection::dashboard, "/cases",
      [](OnePress &w) -> QAbstractButton * {
          return w.root->shellView()->findChild<QAbstractButton *>(QStringLiteral("syncButton"));
      },
      false, true },
    { "entityDiligenceCancel", FirmSection::entityDiligence, "/entity-diligence/",
      [](OnePress &w) -> QAbstractButton * {
          FirmEntityDiligenceCommandSheet *sheet = newSubjectSheet(w);
          return sheet ? sheet->cancelButton() : nullptr;
      } },
};

// Windows shown while armed: what a held key's repeats may not open.
class WindowsShown : public QObject
{
public:
    WindowsShown() { qApp->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (armed && event->type() == QEvent::Show)
            if (auto *window = qobject_cast<QWidget *>(watched); window && window->isWindow()
                && window->windowType() != Qt::ToolTip && window->windowType() != Qt::Popup)
                names << QString(window->objectName() + QLatin1Char(' ') + QLatin1String(window->metaObject()->className()));
        return false;
    }
    bool armed = false;
    QStringList names;
};

// A held key and what it may send: one write, or none (a cancel).
struct HeldOn
{
    const char *name;
    std::size_t sends = 1;
};

const HeldOn heldOn[] = {
    { "dlpApprove" },         { "dlpReject" },          { "caseAccessCreate" },  { "caseAccessRevoke" },
    { "localCounselWithdraw" }, { "taskBoxAction" },    { "f14Opinion" },        { "entityDiligenceCommand" },
    { "entityDiligenceCancel", 0 }, { "lawSearch" },    { "dossierStatement" },  { "quoteReadEvents" },
    { "quoteRefresh" },       { "localCounselEvents" }, { "localCounselRefresh" }, { "sync" },
};

// A key held on a write button as the X server repeats it on a busy machine: unmarked release and press pairs, the
// write's answer landing between a pair's halves (the button enabled again, its sheet closed, its card gone and the
// keyboard on the next control), halves lost to a window closing, the last release late. One write, and the repeats
// open no window. A code prompt the press opened takes none of them: its field stays empty and nothing is verified;
// Return held there with the code typed verifies once, and the repeats press nothing the success brings back.
class HeldKeyOnAWrite : public OnePress
{
protected:
    // Holds Return where the keyboard is; the first repeat (whose release a closing window may take) comes once
    // `sent` holds and every answer has been shown (or, where the write waits for its code, once its prompt has the
    // keyboard), as on a quiet machine; a later one's halves are split by the event loop's work.
    void holdReturn(const std::function<bool()> &sent, bool waitsForCode = false)
    {
        const auto answered = [&] {
            if (!waitsForCode)
                return waitForBackgroundWork();
            return waitUntil([&] { return (prompt = shownPrompt()) && promptHasTheKeyboard(prompt); });
        };
        int call = 0;
        holdKey(Qt::Key_Return, 12, clock, Repeats::busy, [&] {
            ++call;
            if (call == 1) {
                ASSERT_TRUE(waitUntil(sent));
                windows.armed = true;
                ASSERT_TRUE(answered());
                QCoreApplication::processEvents();
            } else if (call == 3) {
                ASSERT_TRUE(answered());
                QCoreApplication::processEvents();
            }
        });
        QTest::qWait(100);
        ASSERT_TRUE(answered());
        windows.armed = false;
    }

    ServerClock clock;
    WindowsShown windows;
};

TEST_P(HeldKeyOnAWrite, SendsOneWriteAndOpensNothing)
{
    const HeldOn &held = specOf(std::span<const HeldOn>(heldOn), GetParam());
    ASSERT_NO_FATAL_FAILURE(prepareButton());
    const std::size_t requestsBefore = service.requests().size();
    const auto verifications = [&] {
        const std::vector<RecordedRequest> requests = service.requests();
        return std::count_if(requests.begin() + std::ptrdiff_t(requestsBefore), requests.end(),
                             [](const RecordedRequest &request) { return request.path.ends_with("/action-step-up/verify"); });
    };
    // The window manager gives the keyboard to the window the button is on (a sheet its preparing closed has left).
    if (QGuiApplication::focusWindow() != button->window()->windowHandle())
        button->window()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == button->window()->windowHandle(); }));
    button->setFocus(Qt::TabFocusReason);
    ASSERT_NO_FATAL_FAILURE(holdReturn(
        [&] { return (held.sends == 0 || writes() > before) && (!GetParam().asksForCode || shownPrompt()); },
        GetParam().asksForCode));
    EXPECT_EQ(windows.names, QStringList()) << "no window opened by a repeat";
    if (GetParam().asksForCode) {
        ASSERT_NO_FATAL_FAILURE(awaitPrompt());
        EXPECT_EQ(prompt->field()->text(), QString()) << "no repeat typed into the prompt";
        EXPECT_EQ(verifications(), 0) << "no repeat submitted the prompt";
        tapKeys(QString::fromStdString(credentials.code), clock);
        windows.names.clear();
        ASSERT_NO_FATAL_FAILURE(holdReturn([&] { return verifications() > 0; }));
        EXPECT_TRUE(!prompt || !prompt->isVisible()) << "Return in the field verifies";
        EXPECT_EQ(windows.names, QStringList()) << "no window opened by a repeat after the success";
    }
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(writes() - before, held.sends);
    EXPECT_EQ(verifications(), GetParam().asksForCode ? 1 : 0);
}

std::vector<WriteButton> heldKeyRows()
{
    return buttonsNamedIn(std::span<const HeldOn>(heldOn), { writeButtons, readButtons });
}

INSTANTIATE_TEST_SUITE_P(HeldReturn, HeldKeyOnAWrite, ::testing::ValuesIn(heldKeyRows()),
                         [](const auto &row) { return std::string(row.param.name); });
// Every connection the client may open to the service, taken by reads that the service answers only on release():
// a write started meanwhile waits in the client, not yet sent.
class HeldConnections
{
public:
    HeldConnections(FakeFirmService &service, const FirmAPIClient &client, const std::string &token)
    {
        ScriptedAnswer held = ScriptedAnswer::json(200, "{}");
        held.gate = m_gate;
        service.answer("GET", "/held", held);
        const std::size_t before = service.requests("GET", "/held").size();
        for (int i = 0; i < HttpSession::maximumConnectionsPerHost; ++i) {
            m_readers.emplace_back([client, token] {
                try {
                    client.sendForBody(client.makeFetchRequest("/held", token, {}, {}));
                } catch (...) {
                }
            });
        }
        m_holding = waitUntil([&] {
            return service.requests("GET", "/held").size() == before + HttpSession::maximumConnectionsPerHost;
        });
    }
    ~HeldConnections() { release(); }

    bool holding() const { return m_holding; }
    void release()
    {
        m_gate->open();
        for (std::thread &reader : m_readers)
            if (reader.joinable())
                reader.join();
    }

private:
    std::shared_ptr<AnswerGate> m_gate = std::make_shared<AnswerGate>();
    std::vector<std::thread> m_readers;
    bool m_holding = false;
};

// A write a press started, and what the user entered that its request carries.
struct OutlivingWrite
{
    const char *name;
    std::string entered;
    // Sent first without a grant and once more with it; the one that counts is the granted one.
    bool stepUp = false;
};

const OutlivingWrite outlivingWrites[] = {
    { "entityDiligenceCommand", "新主体有限公司" },
    { "enterpriseResendInvite", "ent-001" },
    { "enterpriseScheduleSuspension", "ent-001" },
    { "legalWatcherClaim", "\"lease_seconds\":300" },
    { "dossierExport", "华远科技", true },
    { "dlpReject", "经复核确认该例外符合最小必要原则" },
    { "caseAccessCreate", std::string(64, 'a') },
    // Already so before: their controls.
    { "privilegeCustodyOpinion", std::string(64, '1'), true },
    { "quoteSubmit", "sq-2024-001-draft" },
    { "f21Action", "CC-2026-001", true },
    { "taskBoxAction", "CR-2026-001", true },
};

std::vector<WriteButton> outlivingButtons()
{
    return buttonsNamedIn(std::span<const OutlivingWrite>(outlivingWrites), { writeButtons });
}

const OutlivingWrite &outliving(const WriteButton &button)
{
    return specOf(std::span<const OutlivingWrite>(outlivingWrites), button);
}

// Every text the window shows, and which windows are up.
QStringList shownTexts()
{
    QStringList texts;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        texts << window->objectName();
        for (QLabel *label : window->findChildren<QLabel *>())
            if (label->isVisible())
                texts << label->text();
    }
    return texts;
}

// The texts once the window has stopped changing (a new page builds its parts over a few frames).
QStringList settledTexts()
{
    QStringList last = shownTexts();
    int unchanged = 0;
    waitUntil([&] {
        const QStringList now = shownTexts();
        unchanged = now == last ? unchanged + 1 : 0;
        last = now;
        return unchanged >= 5;
    });
    return last;
}

class WriteOutlivesItsPage : public OnePress
{
};

// The user presses, the write waits for a connection (or its code is already given), the user goes to another
// section and the page is deleted: once the connections free up, the write still reaches the service, once, with
// what the user entered, and nothing of its outcome shows anywhere.
TEST_P(WriteOutlivesItsPage, AWriteStartedBeforeLeavingThePageReachesTheServiceOnce)
{
    const OutlivingWrite &write = outliving(GetParam());
    ASSERT_NO_FATAL_FAILURE(prepareButton());
    const std::string token = root->session()->token()->accessToken;
    std::optional<HeldConnections> held;
    if (GetParam().asksForCode) {
        // The first attempt is answered with the demand for a code; the code is given with every connection held.
        click(spot, startGesture());
        ASSERT_NO_FATAL_FAILURE(awaitPrompt());
        held.emplace(service, root->currentAPIClient(), token);
        ASSERT_TRUE(held->holding());
        answerPrompt();
        ASSERT_TRUE(waitUntil([&] { return !prompt || !prompt->isVisible(); }));
    } else {
        held.emplace(service, root->currentAPIClient(), token);
        ASSERT_TRUE(held->holding());
        // The page may have laid itself out again meanwhile.
        spot = spotOf(button);
        click(spot, startGesture());
        QCoreApplication::processEvents();
        EXPECT_EQ(writes(), before) << "held in the client, not sent";
    }

    const QPointer<QWidget> left = page();
    root->workspace()->setSelectedSection(FirmSection::dashboard);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(left) << "the page is gone";
    QWidget *elsewhere = page();
    const QStringList texts = settledTexts();

    held->release();
    const auto sent = [&] {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest &request : service.requests())
            if (request.method != "GET" && request.path.find(GetParam().path) != std::string::npos
                && (!write.stepUp || request.hasHeader("X-Step-Up-Grant")))
                found.push_back(request);
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return sent().size() > (write.stepUp ? 0 : before); }))
        << "the write reaches the service";
    ASSERT_TRUE(waitForBackgroundWork());
    const auto writes = sent();
    ASSERT_EQ(writes.size(), write.stepUp ? 1u : before + 1) << "once";
    const RecordedRequest &last = writes.back();
    EXPECT_TRUE(last.path.find(write.entered) != std::string::npos || last.body.find(write.entered) != std::string::npos)
        << "with what the user entered";
    QCoreApplication::processEvents();
    EXPECT_EQ(page(), elsewhere) << "the section the user went to stays";
    QStringList added;
    for (const QString &text : settledTexts())
        if (!texts.contains(text))
            added << text;
    EXPECT_TRUE(added.isEmpty()) << "no outcome shows on another page: " << added.join(QStringLiteral(" | ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(LeavingThePage, WriteOutlivesItsPage, ::testing::ValuesIn(outlivingButtons()),
                         [](const auto &row) { return std::string(row.param.name); });

std::vector<WriteButton> buttonsAskingForACode()
{
    std::vector<WriteButton> rows;
    for (const WriteButton &button : writeButtons)
        if (button.asksForCode)
            rows.push_back(button);
    return rows;
}

class SigningOutWhileACodeIsAsked : public OnePress
{
};

// Signing out takes the shell and its prompts: a write still waiting for its code ends there, and neither the code's
// verification nor the granted attempt is ever sent.
TEST_P(SigningOutWhileACodeIsAsked, TheWriteEndsWithItsPrompt)
{
    ASSERT_NO_FATAL_FAILURE(prepareButton());
    click(spot, startGesture());
    ASSERT_NO_FATAL_FAILURE(awaitPrompt());
    const std::size_t sentSoFar = service.requests().size();
    root->session()->signOut();
    ASSERT_TRUE(waitUntil([&] { return root->loginView() != nullptr; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(prompt && prompt->isVisible()) << "the prompt goes with the shell";
    ASSERT_TRUE(waitForBackgroundWork());
    const std::vector<RecordedRequest> requests = service.requests();
    for (std::size_t i = sentSoFar; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].path.find("/action-step-up/verify"), std::string::npos) << requests[i].path;
        EXPECT_FALSE(requests[i].hasHeader("X-Step-Up-Grant")) << requests[i].path;
    }
}

INSTANTIATE_TEST_SUITE_P(SigningOut, SigningOutWhileACodeIsAsked, ::testing::ValuesIn(buttonsAskingForACode()),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
