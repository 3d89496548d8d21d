/*
 * Checks the sheet that sends one F21 action: the fields it offers, when its submit button turns
 * on, the drafts it builds and how it reports an outcome. The fixture makes a sheet for a given
 * assignment and counts its completion and failure callbacks, while scripted service answers lead
 * a submit through a read, a write, a code prompt and a second write. The last test listens to
 * accessibility events instead, and collects the alerts in a static list that the event handler
 * and the test share.
 */
#include "JurisdictionPackScreenSupport.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/ThemeWidgets.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace varnel::test {
namespace {

// An alert of the sheet's rule line as a screen reader heard it: where the keyboard was as it was told, and what the
// reader read of it a moment later.
struct RuleAlert
{
    // Turns null if the line is destroyed before the reader gets to it; such an alert is then
    // passed over and stays unread.
    QPointer<QObject> line;
    QString focus;
    // Empty until the alert is read. An empty string is something else: the alert was read and was
    // blank.
    std::optional<QString> read;
};

// Qt takes the update handler as a plain function pointer, which cannot capture a test's locals,
// so the alerts are kept in a static. They outlive the test that gathered them, and a test that
// listens must clear them first.
std::vector<RuleAlert> &ruleAlerts()
{
    static std::vector<RuleAlert> alerts;
    return alerts;
}

// Runs while the alert is being sent, so the focus noted is the one at that moment and not the one
// at the later reading. An event made from an interface alone may have no object, hence the null
// check before the name.
void hearRuleAlerts(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::Alert || !event->object()
        || event->object()->objectName() != QStringLiteral("actionSheetRule"))
        return;
    const QWidget *focus = QApplication::focusWidget();
    ruleAlerts().push_back({ event->object(), focus ? focus->objectName() : QString(), std::nullopt });
}

// The reader reads the alerts it was told once it gets to them: after the next key, when the user types fast.
void readAlertsLate()
{
    // An alert is read once and keeps that text, even if the line shows another rule afterwards.
    // This is how a rule that changed between the telling and the reading comes to light.
    for (RuleAlert &alert : ruleAlerts()) {
        if (alert.read || !alert.line)
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(alert.line);
        alert.read = accessible ? accessible->text(QAccessible::Name) : QString();
    }
}

class F21Sheet : public F21Firm
{
protected:
    // The callbacks capture the fixture, so the sheet must not outlive it. A null `store` means
    // the signed-in session; pass another one to test a sheet without a session. The given clock
    // fixes the time of opening, on which the expected validity date depends.
    std::unique_ptr<JurisdictionPackActionSheet> makeSheet(const JurisdictionPackProfessionalAssignment &item,
                                                           SessionStore *store = nullptr)
    {
        return std::make_unique<JurisdictionPackActionSheet>(
            client, item, [this] { ++completions; },
            [this](std::exception_ptr error) {
                ++failures;
                failure = error;
            },
            store ? store : session.get(), workspace.get(), nullptr, f21Clock);
    }

    // Gives passing values to the references an opinion or a conflict check needs and leaves the
    // optional evidence URL empty, so a test can change just the field it is about. The withdrawal
    // sheet has no such fields.
    void fillReferences(QWidget *sheet)
    {
        typeInto(sheet, "sourceIDField", QStringLiteral("CN-PIPL"));
        typeInto(sheet, "ruleVersionField", QStringLiteral("2021"));
        typeInto(sheet, "sourceURLField", QStringLiteral("https://law.example.cn/pipl"));
        typeInto(sheet, "evidenceSHA256Field", QString::fromStdString(hex64('B')));
    }

    int completions = 0;
    int failures = 0;
    // The last error reported, kept as an exception_ptr so that a test can rethrow it and check
    // its type and contents.
    std::exception_ptr failure;
};

TEST_F(F21Sheet, TitlesFollowThePreconditions)
{
    const struct
    {
        const char *action;
        const char *title;
    } rows[] = { { "record_opinion", "F21 辖区包元数据意见" },
                 { "withdraw_opinion", "F21 撤回活动意见" },
                 { "conflict_check", "F21 异人冲突检查" },
                 { "none", "F21 无可用动作" } };
    for (const auto &row : rows) {
        auto sheet = makeSheet(f21Assignment(row.action, 7));
        EXPECT_EQ(sheet->title(), QString::fromUtf8(row.title));
        // U+2068 and U+2069 isolate the service's text, so that right-to-left characters in it
        // cannot reorder the words around it. The 7 given to the assignment above comes back as
        // "v7".
        EXPECT_EQ(f21Child<QLabel>(sheet.get(), "actionSheetSubtitle")->text(),
                  QStringLiteral("\u2068CN\u2069 · assignment v7 · 服务端动作"));
        EXPECT_FALSE(sheet->submitButton()->isEnabled()) << row.action;
    }

    // The temporary sheet lives until the end of the full expression, so the label's text is
    // copied out before the sheet goes. An id is cut to ten characters, "0b7a3c1e-5", and the
    // ellipsis follows even an id as short as "op1".
    const auto line = [&](const std::string &opinionID) {
        auto item = f21Assignment("withdraw_opinion");
        item.actionPreconditions.activeOpinionID = opinionID;
        return f21Child<QLabel>(makeSheet(item).get(), "activeOpinionLine")->text();
    };
    EXPECT_EQ(line("op1"), QStringLiteral("活动意见 \u2068op1…\u2069 · v2"));
    EXPECT_EQ(line("0b7a3c1e-5d2f-4a6b-8c9d-1e2f3a4b5c6d"), QStringLiteral("活动意见 \u20680b7a3c1e-5…\u2069 · v2"));
}

TEST_F(F21Sheet, EnableRules)
{
    // The shortest conflict reference has three characters: "CC" keeps the button off and "CC1"
    // turns it on, with all other needed fields already valid.
    auto conflict = makeSheet(f21Assignment("conflict_check"));
    fillReferences(conflict.get());
    typeInto(conflict.get(), "conflictReferenceField", QStringLiteral("CC"));
    EXPECT_FALSE(conflict->submitButton()->isEnabled());
    typeInto(conflict.get(), "conflictReferenceField", QStringLiteral("CC1"));
    EXPECT_TRUE(conflict->submitButton()->isEnabled());

    // A refused field says which rule it breaks, under the form; an empty one only keeps the button off.
    const struct
    {
        const char *field;
        QString text;
        bool enabled;
        // Null when no rule line is to show, either because the text passes or because the field
        // is empty.
        const char *rule;
    } rows[] = {
        { "sourceIDField", QStringLiteral("C"), false, "法源 ID" },
        { "ruleVersionField", QString(), false, nullptr },
        { "sourceURLField", QString(), false, nullptr },
        { "sourceURLField", QStringLiteral("http://law.example.cn"), false, "法源 URL" },
        { "evidenceSHA256Field", QString::fromStdString(hex64().substr(1)), false, "证据 SHA-256" },
        { "evidenceSHA256Field", QString::fromStdString(hex64() + "a"), false, "证据 SHA-256" },
        { "evidenceSHA256Field", QString::fromStdString(hex64().substr(1) + "g"), false, "证据 SHA-256" },
        { "evidenceSHA256Field", QString::fromStdString(hex64('F')), true, nullptr },
        { "evidenceURLField", QStringLiteral("https://evidence.example.cn/1"), true, nullptr },
        { "evidenceURLField", QStringLiteral("https://u:p@evidence.example.cn/1"), false, "证据 URL" },
        // The draft's own rules also hold before sending, so a typo keeps the button off instead of failing the
        // write with the contract text.
        { "sourceURLField", QStringLiteral("https://law.example.cn/secret-rules"), false, "法源 URL" },
        { "conflictReferenceField", QStringLiteral("CC1 "), false, "冲突检查引用" },
        { "conflictReferenceField", QStringLiteral("张三@律所"), false, "冲突检查引用" },
        { "ruleVersionField", QStringLiteral("2021\n"), false, "法源版本" },
    };
    // Each row gets a new sheet with valid values and then changes one field, so that field alone
    // decides the result. The refused digests are one character short, one too long, or of the
    // right length with a "g" that is no hex digit; upper-case digits pass.
    for (const auto &row : rows) {
        auto sheet = makeSheet(f21Assignment("conflict_check"));
        fillReferences(sheet.get());
        typeInto(sheet.get(), "conflictReferenceField", QStringLiteral("CC1"));
        typeInto(sheet.get(), row.field, row.text);
        EXPECT_EQ(sheet->submitButton()->isEnabled(), row.enabled) << row.field << " " << row.text.toStdString();
        const auto *rule = f21Child<MessageLine>(sheet.get(), "actionSheetRule");
        // The sheet is not shown here, so isVisible() would be false whatever the rule;
        // isVisibleTo() tells whether the line would show along with the sheet.
        EXPECT_EQ(rule->isVisibleTo(sheet.get()), row.rule != nullptr) << row.field << " " << row.text.toStdString();
        if (row.rule) {
            EXPECT_EQ(rule->text(), QString::fromUtf8(row.rule) + QStringLiteral(" 不是允许的受控元数据。")) << row.field;
        }
        if (row.rule && std::string_view(row.field) == "conflictReferenceField")
            grabScreen(sheet.get(), QStringLiteral("f21-sheet-rule-text"));
    }

    auto opinion = makeSheet(f21Assignment("record_opinion"));
    fillReferences(opinion.get());
    typeInto(opinion.get(), "opinionSHA256Field", QString::fromStdString(hex64('A')));
    EXPECT_TRUE(opinion->submitButton()->isEnabled());
    // The conditions digest is optional, and the button was on while it was empty. Once it holds
    // text it must be a whole digest, so "12" turns the button off.
    typeInto(opinion.get(), "conditionsSHA256Field", QStringLiteral("12"));
    EXPECT_FALSE(opinion->submitButton()->isEnabled());

    auto withdraw = makeSheet(f21Assignment("withdraw_opinion"));
    EXPECT_EQ(f21Child<QLineEdit>(withdraw.get(), "sourceIDField"), nullptr) << "no reference fields";
    // Two full-width letters take the place of two digits, which keeps the length; full-width hex
    // digits count as valid here.
    typeInto(withdraw.get(), "withdrawalReasonSHA256Field", QString::fromStdString("ＡＢ" + hex64().substr(2)));
    EXPECT_TRUE(withdraw->submitButton()->isEnabled());

    // No native session: every action stays off.
    SessionStore signedOut(auth, auth, nullptr);
    auto locked = makeSheet(f21Assignment("withdraw_opinion"), &signedOut);
    typeInto(locked.get(), "withdrawalReasonSHA256Field", QString::fromStdString(hex64()));
    EXPECT_FALSE(locked->submitButton()->isEnabled());
    // Called directly, submit() bypasses the disabled button, so it has to check the session
    // itself: nothing starts and no request is sent.
    locked->submit();
    EXPECT_FALSE(locked->isSubmitting());
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST(F21SheetURL, OptionalHTTPSURL)
{
    // Empty text passes because the field is optional. The scheme is compared without regard to
    // case, a host is required, and a user name is refused with or without a password.
    const struct
    {
        const char *text;
        bool passes;
    } rows[] = { { "", true },
                 { "https://law.example.cn/a?b=c", true },
                 { "HTTPS://law.example.cn/a?b=c", true },
                 { "http://law.example.cn", false },
                 { "https://", false },
                 { "https://user@law.example.cn", false },
                 { "https://user:pw@law.example.cn", false } };
    for (const auto &row : rows)
        EXPECT_EQ(JurisdictionPackActionSheet::isOptionalHTTPSURL(QString::fromUtf8(row.text)), row.passes) << row.text;
}

TEST_F(F21Sheet, DraftsAsTyped)
{
    auto opinion = makeSheet(f21Assignment("record_opinion"));
    fillReferences(opinion.get());
    typeInto(opinion.get(), "opinionSHA256Field", QString::fromStdString(hex64('A')));
    // The draft is built from what the fields hold now. The digest keeps the upper case it was
    // typed in, and an optional field left empty becomes nullopt, not an empty string.
    const auto draft = opinion->opinionDraft();
    EXPECT_EQ(draft.validUntil, "2026-12-18T00:00:00Z") << "five days after the sheet opened, UTC";
    EXPECT_EQ(draft.conditionsSnapshotSHA256, std::nullopt);
    ASSERT_EQ(draft.evidenceReferences.size(), 1u);
    EXPECT_EQ(draft.evidenceReferences[0], (JurisdictionPackEvidenceDraft { hex64('B'), std::nullopt, std::nullopt }));
    EXPECT_EQ(draft.sourceReferences[0].sourceURL, "https://law.example.cn/pipl");
    EXPECT_TRUE(grabScreen(opinion.get(), QStringLiteral("f21-sheet-opinion")));

    auto conflict = makeSheet(f21Assignment("conflict_check"));
    fillReferences(conflict.get());
    typeInto(conflict.get(), "evidenceURLField", QStringLiteral("https://evidence.example.cn/1"));
    // The conflict reference is still empty: a draft can be built from a form that could not yet
    // be submitted.
    EXPECT_EQ(conflict->conflictDraft().evidenceReferences[0].sourceURL, "https://evidence.example.cn/1");
    EXPECT_TRUE(grabScreen(conflict.get(), QStringLiteral("f21-sheet-conflict")));
    conflict->resize(conflict->minimumSize());
    EXPECT_TRUE(grabScreen(conflict.get(), QStringLiteral("f21-sheet-conflict-minimum")));
    EXPECT_TRUE(grabScreen(makeSheet(f21Assignment("withdraw_opinion")).get(), QStringLiteral("f21-sheet-withdraw")));
    EXPECT_TRUE(grabScreen(makeSheet(f21Assignment("none")).get(), QStringLiteral("f21-sheet-none")));
}

TEST_F(F21Sheet, FailureMap)
{
    // Submitting reads the assignment again before it writes. The failures are scripted on that
    // read, so no answer for the write is needed.
    const std::string readPath = f21Base + "/" + f21AssignmentID;
    const struct
    {
        int status;
        QString text;
    } rows[] = {
        { 403, QStringLiteral("当前专业主体无权执行该 F21 动作；会话已保留。") },
        { 404, QStringLiteral("该 F21 动作当前不可见或已失效。") },
        { 409, QStringLiteral("F21 分派或资源版本已变化，请刷新后重试。") },
        { 500, QStringLiteral("服务端拒绝 <b>HTML</b>。") },
    };
    // 403, 404 and 409 have fixed texts of their own; for 500 the service's message is shown, with
    // its markup left as plain characters. The count of failures is reset so that each row waits
    // for exactly one.
    for (const auto &row : rows) {
        failures = 0;
        service.answer("GET", readPath, f21HTTPError(row.status, "服务端拒绝 <b>HTML</b>。"));
        auto sheet = makeSheet(f21Assignment("withdraw_opinion"));
        typeInto(sheet.get(), "withdrawalReasonSHA256Field", QString::fromStdString(hex64()));
        sheet->submit();
        ASSERT_TRUE(waitUntil([&] { return failures == 1; })) << row.status;
        EXPECT_EQ(sheet->errorMessage(), row.text) << row.status;
        EXPECT_FALSE(sheet->isSubmitting());
        // The callback receives the HTTP error itself and not the text shown in the sheet, so its
        // receiver can still decide by status.
        try {
            std::rethrow_exception(failure);
        } catch (const FirmProfessionalHTTPError &e) {
            EXPECT_EQ(e, FirmProfessionalHTTPError(row.status, "denied", "服务端拒绝 <b>HTML</b>。", std::nullopt));
        } catch (...) {
            ADD_FAILURE() << "not the HTTP error";
        }
    }

    // 401: the context is cleared, then the user signed out; the screen hears nothing.
    failures = 0;
    service.answer("GET", readPath, f21HTTPError(401));
    auto sheet = makeSheet(f21Assignment("withdraw_opinion"));
    typeInto(sheet.get(), "withdrawalReasonSHA256Field", QString::fromStdString(hex64()));
    sheet->submit();
    // No failure callback comes for a 401, so the test waits for the session to end instead.
    ASSERT_TRUE(waitUntil([&] { return !session->isAuthenticated(); }));
    EXPECT_EQ(session->errorMessage(), "F21 原生专业会话已失效，请重新登录。");
    EXPECT_EQ(workspace->refreshErrorMessage(), "登录已过期，请重新登录。");
    EXPECT_FALSE(sheet->errorMessage().has_value());
    EXPECT_EQ(failures, 0);
}

TEST_F(F21Sheet, CodePromptCompletesOrCancels)
{
    const std::string readPath = f21Base + "/" + f21AssignmentID;
    const std::string withdrawPath = f21Base + "/opinions/" + f21OpinionID + "/withdraw";
    service.answer("GET", readPath, f21OK(f21AssignmentJSON("withdraw_opinion")));
    // The first PATCH is answered with a demand for a code, which opens the prompt; the second,
    // sent after the code is verified, succeeds.
    service.answerSequence("PATCH", withdrawPath, { f21StepUp(), f21OK(f21OpinionJSON("withdrawn")) });
    service.answer("POST", f21VerifyPath, f21GrantAnswer());

    auto sheet = makeSheet(f21Assignment("withdraw_opinion"));
    sheet->show();
    typeInto(sheet.get(), "withdrawalReasonSHA256Field", QString::fromStdString(hex64()));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    // The button goes off within the click, before any answer has come, which closes the gap for a
    // double press.
    EXPECT_FALSE(sheet->submitButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return sheet->totpBroker()->isPresented(); }));
    sheet->submit();
    EXPECT_EQ(service.requests("GET", readPath).size(), 1u) << "a second press while submitting does nothing";
    EXPECT_TRUE(grabScreen(sheet->codeSheet(), QStringLiteral("f21-code-prompt-over-sheet")));
    QTest::keyClicks(f21Child<QLineEdit>(sheet->codeSheet(), "codeField"), QStringLiteral("654321"));
    QTest::mouseClick(sheet->codeSheet()->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(sheet->isSubmitting());
    EXPECT_FALSE(sheet->errorMessage().has_value());
    EXPECT_EQ(service.requestCount(), 5u);

    // Closing the sheet while the prompt asks ends the write with the cancellation.
    service.resetRecords();
    service.answerSequence("PATCH", withdrawPath, { f21StepUp() });
    sheet->submit();
    ASSERT_TRUE(waitUntil([&] { return sheet->totpBroker()->isPresented(); }));
    sheet->done(QDialog::Rejected);
    ASSERT_TRUE(waitUntil([&] { return failures == 1; }));
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("操作已取消。"));
    // The read and the first write. After the cancellation no code is verified and the write is
    // not sent again.
    EXPECT_EQ(service.requestCount(), 2u);
}

// A user types fast, field after field, and a screen reader reads each alert a moment late, once the next key is in:
// no alert it reads is blank or the rule of a field the keyboard was not in, and the rule of the field the user stops
// in is heard, in its own words.
TEST_F(F21Sheet, ARuleIsHeardInItsOwnWordsWhereTheUserStopsTyping)
{
    ruleAlerts().clear();
    // Qt drops accessibility updates while accessibility is inactive, as it is in a run without a
    // screen reader, so the handler would hear nothing without this.
    QAccessible::setActive(true);
    QAccessible::installUpdateHandler(&hearRuleAlerts);
    announceFocusWhereItStays();
    // A failed ASSERT returns from the test early; the destructor takes the handler down on that
    // path too, or later tests would go on filling the list. The sheet is made after it and so is
    // destroyed first.
    struct Restore
    {
        ~Restore()
        {
            QAccessible::installUpdateHandler(nullptr);
            announceFocusWhereItStays();
            QAccessible::setActive(false);
        }
    } restore;

    auto sheet = makeSheet(f21Assignment("record_opinion"));
    sheet->show();
    sheet->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return sheet->isActiveWindow(); }));
    const auto typeFast = [&](const char *field, const QString &text) {
        auto *edit = f21Child<QLineEdit>(sheet.get(), field);
        edit->setFocus(Qt::TabFocusReason);
        // The first key then replaces what the field held, which matters for the URL field, typed
        // into twice.
        edit->selectAll();
        // The alerts told so far are read after the key but before its events are worked off. An
        // alert told in the pause after one key is therefore read once the next is in, when the
        // line may already have changed. toLatin1() limits the typed text to Latin-1 characters.
        for (const QChar character : text) {
            QTest::keyClick(edit, character.toLatin1());
            readAlertsLate();
            for (int pass = 0; pass < 10; ++pass)
                QCoreApplication::processEvents();
        }
    };
    const auto heardIn = [&](const char *field) {
        return std::any_of(ruleAlerts().begin(), ruleAlerts().end(),
                           [&](const RuleAlert &alert) { return alert.focus == QLatin1String(field); });
    };
    // Refused for a key ("S"), then right: the rule comes and goes.
    typeFast("sourceIDField", QStringLiteral("SRC-1"));
    typeFast("evidenceSHA256Field", QStringLiteral("abc"));
    // "abc" can never be a whole digest, so its rule stands when the typing stops, and its alert
    // may come after a pause.
    ASSERT_TRUE(waitUntil([&] { return heardIn("evidenceSHA256Field"); }));
    readAlertsLate();
    // Refused, then right, while the evidence field still breaks its rule: the line goes back to that field's rule.
    typeFast("sourceURLField", QStringLiteral("https://law.example.cn/pipl"));
    typeFast("sourceURLField", QStringLiteral("ftp://x"));
    ASSERT_TRUE(waitUntil([&] { return heardIn("sourceURLField"); }));
    readAlertsLate();

    const std::map<QString, QString> labels = { { QStringLiteral("sourceIDField"), QStringLiteral("法源 ID") },
                                                { QStringLiteral("sourceURLField"), QStringLiteral("法源 URL") },
                                                { QStringLiteral("evidenceSHA256Field"), QStringLiteral("证据 SHA-256") } };
    QStringList heard;
    for (const RuleAlert &alert : ruleAlerts()) {
        ASSERT_TRUE(alert.read.has_value());
        EXPECT_FALSE(alert.read->isEmpty()) << "a blank alert, told in " << alert.focus.toStdString();
        // The label is dereferenced below, so an alert told anywhere but in these three fields
        // must end the test here.
        const auto label = labels.find(alert.focus);
        ASSERT_NE(label, labels.end()) << alert.focus.toStdString();
        EXPECT_TRUE(alert.read->startsWith(label->second))
            << alert.read->toStdString() << " told in " << alert.focus.toStdString();
        heard << *alert.read;
    }
    // Exactly two alerts, one for each field left with its rule broken. The source ID ended valid,
    // so its passing refusal must not be heard, and neither must the return to the evidence rule.
    EXPECT_EQ(heard.join(QStringLiteral(" | ")).toStdString(),
              "证据 SHA-256 不是允许的受控元数据。 | 法源 URL 不是允许的受控元数据。");
}

} // namespace
} // namespace varnel::test
