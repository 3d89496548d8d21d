#pragma once

#include "EntityDiligence/FirmEntityDiligenceValues.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varnel {

class FirmEntityDiligenceStore;

// The one form of the seven entity-diligence writes: a window-modal sheet whose "提交" builds the validated
// command and hands it to the store; it closes only once the store's write and reload have ended.
class FirmEntityDiligenceCommandSheet : public QDialog
{
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::string_view busyText = "另一条写命令正在提交，请稍后重试。";
    static constexpr std::string_view percentageText = "持有比例须为数字（如 25 或 12.5），不含空格或百分号。";
    // Before a chosen record that is no longer in its picker's list.
    static constexpr std::string_view unlistedPrefix = "已不在列表中 · ";

    FirmEntityDiligenceCommandSheet(FirmEntityDiligenceSheet sheet, FirmEntityDiligenceStore *store, Clock clock = {},
                                    QWidget *parent = nullptr);

    const FirmEntityDiligenceSheet &sheet() const noexcept { return m_sheet; }
    QString title() const;
    QString confirmationText() const;
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    // The current text of a state ("legalName", "authorizationID" …): a field's text or a picker's value.
    std::string state(const QString &name) const;
    QLineEdit *field(const QString &name) const { return m_fields.value(name); }
    QComboBox *picker(const QString &name) const { return m_pickers.value(name); }
    QCheckBox *confirmToggle() const { return m_confirm; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *cancelButton() const { return m_cancel; }

    void submit();

    // Cut at every ASCII comma, each piece trimmed, empty pieces dropped; order and duplicates kept.
    static std::vector<std::string> split(std::string_view text);
    // Trimmed, or none when nothing is left.
    static std::optional<std::string> nilIfEmpty(std::string_view text);

    // The ownership percentage as basis points: none for an empty text; refused for a text that is not wholly a
    // number in the C syntax (untrimmed) or whose basis points are not finite within 64 bits.
    struct Ownership
    {
        bool refused = false;
        std::optional<std::int64_t> basisPoints;
        bool operator==(const Ownership &) const = default;
    };
    static Ownership ownershipBasisPoints(const std::string &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeForm();
    QLineEdit *addField(QFormLayout *form, const QString &label, const QString &state, bool monospaced = false);
    QComboBox *addPicker(QFormLayout *form, const QString &label, const QString &state,
                         const std::vector<std::pair<QString, QString>> &options);
    void addReadOnly(QFormLayout *form, const QString &label, const QString &value);
    // `preselect`: the sheet comes on screen, so each picker chooses its first record; otherwise the choice stays.
    void fillRecordPickers(bool preselect);
    // (identifier, shown text) of each record a picker offers.
    using RecordOptions = std::vector<std::pair<QString, QString>>;
    // The record's own text of a picker entry, without the no-longer-listed mark.
    static constexpr int recordTextRole = Qt::UserRole + 1;
    static void offer(QComboBox *picker, const RecordOptions &options, bool preselect);
    // `toolTip`: the whole text when `text` cuts it.
    void setError(const QString &text, const QString &toolTip = {});
    void renderSubmit();

    FirmEntityDiligenceSheet m_sheet;
    QPointer<FirmEntityDiligenceStore> m_store;
    Clock m_clock;
    QHash<QString, QLineEdit *> m_fields;
    QHash<QString, QComboBox *> m_pickers;
    QCheckBox *m_confirm = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_cancel = nullptr;
    std::optional<QString> m_errorMessage;
};

} // namespace varnel
