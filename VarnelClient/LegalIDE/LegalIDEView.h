#pragma once

#include "LegalIDE/LegalIDECapabilityStrip.h"
#include "LegalIDE/LegalIDEContracts.h"
#include "Transport/FirmAPIClient.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace varnel {

class ActivityLine;
class LazyStack;
class NaturalWidthLabel;
class PressOutcome;
class WholeTextView;
class SegmentedPicker;
class StatusPill;

// The areas of the calibration card, in tab order.
enum class CalibrationArea { versions, tests, approvals };
QString calibrationTitle(CalibrationArea area);
QString calibrationDetail(CalibrationArea area, std::size_t approvalCount);

// One catalogue entry of the page: name, code and surface, description, and whether it can be used.
class LegalIDECatalogRow : public QWidget
{
    Q_OBJECT

public:
    explicit LegalIDECatalogRow(const LegalIDECapability &capability, QWidget *parent = nullptr);
    void setCapability(const LegalIDECapability &capability);

private:
    NaturalWidthLabel *m_name;
    NaturalWidthLabel *m_code;
    NaturalWidthLabel *m_description;
    StatusPill *m_pill;
};

// The Legal IDE page: the native session's state, the one pending intent with its confirmation (then the answer
// and its legal-source verdict), the whole catalogue, and the calibration notes. Stages nothing itself; the
// catalogue, intent and texts live in the shared store and outlast the page.
class LegalIDEView : public QWidget
{
    Q_OBJECT

public:
    LegalIDEView(LegalIDEEnvironment environment, FirmAPIClient apiClient, QWidget *parent = nullptr);

    CalibrationArea calibrationSelection() const noexcept { return m_calibration; }
    void loadCatalogIfPossible();
    // Sends the intent the user pressed on, unless it was replaced or cancelled meanwhile.
    void confirm(const LegalIDEPendingIntent &intent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makePendingCard();
    QWidget *makeCatalogCard();
    QWidget *makeCalibrationCard();
    void render();
    void onSessionChanged();
    // The keyboard waiting at the page's start goes to 确认并提交 while an intent waits for it.
    void takeKeyboardAtConfirmation();
    std::optional<std::string> sessionKey() const;

    LegalIDEEnvironment m_environment;
    FirmAPIClient m_apiClient;
    CalibrationArea m_calibration = CalibrationArea::versions;
    bool m_appeared = false;
    std::optional<std::string> m_loadedKey;

    StatusPill *m_sessionPill = nullptr;
    QWidget *m_pendingBox = nullptr;
    QLabel *m_intentName = nullptr;
    QLineEdit *m_intentLine = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    QWidget *m_idleBox = nullptr;
    // "尚无待确认操作" and the hint under it: where the keyboard rests once the intent is gone.
    QWidget *m_idleNote = nullptr;
    NaturalWidthLabel *m_idleText = nullptr;
    NaturalWidthLabel *m_verdict = nullptr;
    WholeTextView *m_answer = nullptr;
    QLabel *m_catalogCount = nullptr;
    ActivityLine *m_catalogLoading = nullptr;
    LazyStack *m_catalogList = nullptr;
    QLabel *m_catalogNoSession = nullptr;
    QLabel *m_catalogEmpty = nullptr;
    NaturalWidthLabel *m_catalogError = nullptr;
    // The error line sits under the catalogue: a failed confirmation is repeated beside its button.
    PressOutcome *m_pressOutcome = nullptr;
    SegmentedPicker *m_calibrationPicker = nullptr;
    QLabel *m_calibrationDetail = nullptr;
    std::vector<LegalIDECapability> m_listed;
};

} // namespace varnel
