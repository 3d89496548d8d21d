#pragma once

#include "LocalCounsel/LocalCounselRecords.h"
#include "LocalCounsel/LocalCounselSheets.h"
#include "Session/AccountModels.h"
#include "Theme/MacCard.h"
#include "Transport/FirmAPIClient.h"

#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace varnel {

class ActivityLine;
class ClippedLines;
class LazyStack;
class LocalCounselReviewerModel;
class MessageLine;
class NaturalWidthLabel;
class PressOutcome;

// One entry of the manager's conflict queue: the subject digests, the version and "登记异人冲突".
class LocalCounselQueueRow : public QWidget
{
    Q_OBJECT

public:
    explicit LocalCounselQueueRow(QWidget *parent = nullptr);
    void setItem(const LocalCounselConflictTodo &item);
    const LocalCounselConflictTodo &item() const noexcept { return m_item; }
    QPushButton *conflictButton() const noexcept { return m_button; }

Q_SIGNALS:
    void conflictRequested(const LocalCounselConflictTodo &item);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LocalCounselConflictTodo m_item;
    QLabel *m_subject;
    QLabel *m_digests;
    QPushButton *m_button;
};

// One engagement: title and digests, "出具受控意见", the withdrawal row of an opinion this panel obtained, and the
// engagement's events on request. It reads what it shows from the model each time the model changes.
class LocalCounselEngagementCard : public QWidget
{
    Q_OBJECT

public:
    // `outcome` (if any) follows the withdrawal button, which is made only once the card has an opinion to withdraw.
    LocalCounselEngagementCard(LocalCounselReviewerModel *model, PressOutcome *outcome, QWidget *parent = nullptr);
    void setEngagement(const LocalCounselEngagement &engagement);
    // True when what the card shows took another shape (event lines, the withdrawal row).
    bool refresh();

    const LocalCounselEngagement &engagement() const noexcept { return m_engagement; }
    QPushButton *opinionButton() const noexcept { return m_opinion; }
    // The withdrawal row and its controls: null until this session obtained an opinion for the engagement.
    QWidget *withdrawalRow() const noexcept { return m_withdrawalRow; }
    QLineEdit *withdrawalField() const noexcept { return m_withdrawalField; }
    QPushButton *withdrawButton() const noexcept { return m_withdraw; }
    QPushButton *eventsButton() const noexcept { return m_eventsButton; }
    // The texts of the event lines, in order.
    QStringList eventLines() const;
    ClippedLines *eventList() const noexcept { return m_events; }
    // The event lines go above "读取连续哈希事件" (true) or under it.
    void placeEventsAbove(bool above);

Q_SIGNALS:
    void opinionRequested(const LocalCounselEngagement &engagement);
    // One of its buttons was pressed: the user works in this card.
    void pressed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void makeWithdrawalRow();

    LocalCounselReviewerModel *m_model;
    PressOutcome *m_outcome;
    LocalCounselEngagement m_engagement;
    NaturalWidthLabel *m_title;
    QLabel *m_summary;
    QLabel *m_digests;
    QPushButton *m_opinion;
    QWidget *m_withdrawalRow = nullptr;
    QLabel *m_opinionLabel = nullptr;
    QLineEdit *m_withdrawalField = nullptr;
    QPushButton *m_withdraw = nullptr;
    QPushButton *m_eventsButton;
    std::vector<LocalCounselEvent> m_shownEvents;
    ClippedLines *m_events;
};

// The local-counsel panel of the global-legal page: the engagements assigned to the account, for a manager also
// the conflict-check queue, the two sheets, opinion withdrawal and event reads. Token channel only.
class LocalCounselProfessionalView : public MacCard
{
    Q_OBJECT

public:
    LocalCounselProfessionalView(FirmAPIClient apiClient, std::string token, FirmAccount account,
                                 QWidget *parent = nullptr);

    LocalCounselReviewerModel *model() const noexcept { return m_model; }
    QWidget *queueSection() const noexcept { return m_queueSection; }
    QPushButton *refreshButton() const noexcept { return m_refresh; }
    std::vector<LocalCounselQueueRow *> queueRows() const;
    std::vector<LocalCounselEngagementCard *> cards() const;
    LocalCounselSheet *sheet() const { return m_sheet; }

    // By value: a press keeps the record it acts on whatever the rows show once it renders.
    void openConflictSheet(LocalCounselConflictTodo item);
    void openOpinionSheet(LocalCounselEngagement item);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void presentSheet(LocalCounselSheet *sheet, int ticket);
    // A sheet's success shows as the keyboard comes back from the sheet, and takes it: the control the sheet came
    // from may leave as the lists are read again, and the keyboard would land on the outcome a second time then.
    void landOnSuccessAsKeyboardComesBack();
    // The card the user works in: the one holding the keyboard, or the one pressed last while the keyboard rests on
    // this panel's own outcome lines.
    LocalCounselEngagementCard *workedCard() const;
    // `card` took another shape, its bottom having been `bottom` in the page's view: the page moves by as much as the
    // bottom did, so what is below the card stays where it was, as far as the keyboard stays in view.
    void keepWhatIsBelowStill(LocalCounselEngagementCard *card, int bottom);
    // `card` took another shape while the keyboard was on `held` in it, at `top` in the page's view: `held` stays
    // under the pointer. Event lines just come for "读取连续哈希事件" (`held`) go above it where they show whole there
    // and the page can follow, so what is below stays too; else under it, pushing what is below.
    void keepHeldStill(LocalCounselEngagementCard *card, QWidget *held, int top, bool eventsCame);

    LocalCounselReviewerModel *m_model;
    bool m_appeared = false;
    QPointer<LocalCounselSheet> m_sheet;
    int m_sheetTicket = 0;

    QPushButton *m_refresh;
    MessageLine *m_error;
    MessageLine *m_success;
    QWidget *m_queueSection;
    QLabel *m_queueEmpty;
    LazyStack *m_queue;
    ActivityLine *m_loading;
    QLabel *m_empty;
    LazyStack *m_cards;
    // The feedback lines head the card, above lists of any length: an outcome is repeated beside its row.
    PressOutcome *m_pressOutcome = nullptr;
    QPointer<LocalCounselEngagementCard> m_pressedCard;
    bool m_successAwaitsKeyboard = false;
    bool m_successLoadStarted = false;
    QMetaObject::Connection m_keyboardBack;
};

} // namespace varnel
