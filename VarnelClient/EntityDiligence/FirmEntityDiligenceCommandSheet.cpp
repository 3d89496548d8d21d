/*
 * Shows one dialog for seven kinds of entity diligence write and turns what the user typed or
 * picked into a single store call. The sheet's kind selects the form, the confirmation text and
 * the command. Inputs are registered under a state name while the form is built, and submitting
 * reads them back by that same name, so both sides must agree on the spelling. The store's change
 * signal refills the record pickers and updates the submit button. A write's result comes back
 * through a completion that either closes the dialog or leaves it open with an error line. The
 * form has to exist before the confirmation signal is connected and the button is first rendered.
 */
#include "EntityDiligence/FirmEntityDiligenceCommandSheet.h"

#include "Behaviour/SheetBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "EntityDiligence/FirmEntityDiligenceStore.h"
#include "Layout/PageScaffold.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace varnel {

namespace {

using Style = MacTheme::TextStyle;
using Kind = FirmEntityDiligenceSheet::Kind;
using Options = std::vector<std::pair<QString, QString>>;

// Makes options whose shown text is also the value sent, for lists that have no separate label.
Options same(std::initializer_list<const char *> values)
{
    Options options;
    for (const char *value : values)
        options.emplace_back(QString::fromUtf8(value), QString::fromUtf8(value));
    return options;
}

// Each pair is the shown label first and the sent value second; addPicker displays the one and
// stores the other as item data. The value named in defaults() has to be in the list, or the
// picker starts without a selection.
const Options &entityTypes()
{
    static const Options options { { QStringLiteral("企业"), QStringLiteral("company") },
                                   { QStringLiteral("律所"), QStringLiteral("law_firm") },
                                   { QStringLiteral("非营利组织"), QStringLiteral("nonprofit") },
                                   { QStringLiteral("政府机构"), QStringLiteral("government_body") },
                                   { QStringLiteral("其他组织"), QStringLiteral("other_organization") } };
    return options;
}

const Options &lawfulPurposes()
{
    static const Options options { { QStringLiteral("交易对手尽调"), QStringLiteral("counterparty_due_diligence") },
                                   { QStringLiteral("供应商准入"), QStringLiteral("supplier_onboarding") },
                                   { QStringLiteral("诉讼冲突检查"), QStringLiteral("litigation_conflict_check") },
                                   { QStringLiteral("委托冲突检查"), QStringLiteral("engagement_conflict_check") } };
    return options;
}

const Options &legalBases()
{
    static const Options options { { QStringLiteral("经评估的合法利益"), QStringLiteral("legitimate_interest_assessed") },
                                   { QStringLiteral("合同必要"), QStringLiteral("contract_necessity") },
                                   { QStringLiteral("法定义务"), QStringLiteral("legal_obligation") },
                                   { QStringLiteral("已记录同意"), QStringLiteral("consent_recorded") },
                                   { QStringLiteral("诉讼权利"), QStringLiteral("litigation_rights") } };
    return options;
}

const Options &noticeStates()
{
    static const Options options { { QStringLiteral("不适用"), QStringLiteral("not_applicable") },
                                   { QStringLiteral("已提供"), QStringLiteral("provided") },
                                   { QStringLiteral("豁免已记录"), QStringLiteral("exempt_documented") } };
    return options;
}

const Options &verificationStates()
{
    static const Options options { { QStringLiteral("未核验"), QStringLiteral("unverified") },
                                   { QStringLiteral("单一来源已核验"), QStringLiteral("single_source_verified") },
                                   { QStringLiteral("交叉来源已核验"), QStringLiteral("cross_source_verified") } };
    return options;
}

// Every state's default; one set serves all seven forms.
const QHash<QString, QString> &defaults()
{
    // The keys are the state names given to addField and addPicker. A name without an entry yields
    // an empty text. Names such as evidenceSHA and statement occur in several forms, so a default
    // added for one of them would appear in all of those forms.
    static const QHash<QString, QString> values {
        { QStringLiteral("entityType"), QStringLiteral("company") },
        { QStringLiteral("jurisdictionCode"), QStringLiteral("CN") },
        { QStringLiteral("lawfulPurpose"), QStringLiteral("counterparty_due_diligence") },
        { QStringLiteral("legalBasis"), QStringLiteral("legitimate_interest_assessed") },
        { QStringLiteral("categories"), QStringLiteral("registration,ownership,control") },
        { QStringLiteral("noticeState"), QStringLiteral("not_applicable") },
        { QStringLiteral("category"), QStringLiteral("registration") },
        { QStringLiteral("sourceType"), QStringLiteral("official_registry_publication") },
        { QStringLiteral("verificationState"), QStringLiteral("unverified") },
        { QStringLiteral("relationshipType"), QStringLiteral("affiliate") },
        { QStringLiteral("reasonCategory"), QStringLiteral("inaccurate") },
    };
    return values;
}

// The whole text of a failure; its line cuts it.
std::string describe(const std::exception_ptr &error)
{
    // Rethrowing is how the stored exception's type is recovered, so the pointer must hold one.
    // The handlers are tried in order, which lets a VarnelError give its own message() before the
    // general what() is considered.
    try {
        std::rethrow_exception(error);
    } catch (const VarnelError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        // Something thrown that is neither of the two types has no text to read, so the result is
        // empty.
        return {};
    }
}

// Gives the number parser a fixed locale, so that the decimal sign is a point whatever locale the
// process runs in. It is created on the first call and kept for the life of the process.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// Shifts the instant by whole seconds and writes it as an RFC 3339 text. An offset of 0 gives the
// instant itself, and 2,592,000 gives the moment 30 days of 86,400 seconds later.
std::string commandDate(std::chrono::sys_seconds instant, std::int64_t plusSeconds)
{
    return formatRFC3339(Instant(instant + std::chrono::seconds(plusSeconds)));
}

} // namespace

// Builds header, scrolling form, error line and footer from top to bottom, then wires the signals.
// The order matters: makeForm creates m_confirm, and renderSubmit uses both m_confirm and
// m_submit, so neither the connections nor the first render can move above them.
FirmEntityDiligenceCommandSheet::FirmEntityDiligenceCommandSheet(FirmEntityDiligenceSheet sheet,
                                                                 FirmEntityDiligenceStore *store, Clock clock,
                                                                 QWidget *parent)
    : QDialog(parent), m_sheet(std::move(sheet)), m_store(store), m_clock(std::move(clock))
{
    // submit calls the clock without testing it, so an empty one is replaced here by the system
    // clock.
    if (!m_clock)
        m_clock = [] { return std::chrono::system_clock::now(); };
    setObjectName(QStringLiteral("entityDiligenceCommandSheet"));
    setWindowTitle(title());
    setWindowModality(Qt::WindowModal);
    setMinimumSize(600, 500);
    resize(660, 620);
    setAutoFillBackground(true);
    MacTheme::setBackground(this, MacTheme::windowBackground);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *titleLabel = new NaturalWidthLabel(title(), MacTheme::font(Style::title2, QFont::DemiBold),
                                             MacTheme::primaryText(), 2, this);
    titleLabel->setObjectName(QStringLiteral("sheetTitle"));
    // An explicit minimum of 1 replaces the label's own minimum width, so a long title cannot
    // force the dialog wider.
    titleLabel->setMinimumWidth(1);
    header->addWidget(titleLabel, 1);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_cancel, 0, Qt::AlignTop);
    layout->addLayout(header);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    MacTheme::setThemedStyleSheet(line, [] {
        return QStringLiteral("background: %1; border: none;")
            .arg(MacTheme::withOpacity(MacTheme::primaryText(), 0.10).name(QColor::HexArgb));
    });
    layout->addWidget(line);

    auto *scroll = new QScrollArea(this);
    // It holds the form's stops and is none itself: a press on its bar (a drag) leaves the keyboard where it is.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(QStringLiteral("sheetScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal bar and a resizable widget, the form is given the width of the viewport.
    // Its rows have to fit by wrapping, since there is no way to scroll sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // makeForm returns a widget without a parent, and the scroll area takes ownership of it here.
    // The call also fills m_fields, m_pickers and m_confirm, which the code below and submit
    // depend on.
    scroll->setWidget(makeForm());
    layout->addWidget(scroll, 1);

    m_error = new NaturalWidthLabel(QString(), MacTheme::font(Style::footnote), MacTheme::legible(MacTheme::danger()),
                                    0, this);
    m_error->setObjectName(QStringLiteral("sheetError"));
    readAsAlert(m_error);
    m_error->setMinimumWidth(1);
    m_error->setContentsMargins(20, 8, 20, 0);
    // While hidden, the line takes no room in the layout; setError shows it.
    m_error->hide();
    layout->addWidget(m_error);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    footer->setSpacing(6);
    const QFont caption = MacTheme::font(Style::caption);
    auto *keyIcon = new QLabel(this);
    SymbolIcon::setPicture(keyIcon, QStringLiteral("key.horizontal"), QFontMetrics(caption).height(),
                           MacTheme::secondaryText());
    footer->addWidget(keyIcon);
    auto *note = MacTheme::label(QStringLiteral("所有写命令自动附加独立幂等键"), caption, MacTheme::secondaryText(), this);
    note->setObjectName(QStringLiteral("keyNote"));
    footer->addWidget(note, 1);
    m_submit = new QPushButton(QStringLiteral("提交"), this);
    guardWriteButton(m_submit);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    MacPrimaryButtonStyle::apply(m_submit, MacTheme::danger(), Qt::white, 34);
    connect(m_submit, &QPushButton::clicked, this, &FirmEntityDiligenceCommandSheet::submit);
    footer->addWidget(m_submit);
    layout->addLayout(footer);

    // The checkbox is one of the conditions for submitting, so every toggle has to recompute the
    // button.
    connect(m_confirm, &QCheckBox::toggled, this, &FirmEntityDiligenceCommandSheet::renderSubmit);
    if (m_store)
        connect(m_store, &FirmEntityDiligenceStore::changed, this, [this] {
            // A sheet that is not on screen skips the refill because showEvent fills the pickers
            // when it appears. The submit button is updated either way, since the store may have
            // started or finished a write.
            if (isVisible())
                fillRecordPickers(false);
            renderSubmit();
        });
    applySheetBehaviour(this, m_submit);
    // Sets the starting state: the confirmation is still unchecked, so the button begins disabled.
    renderSubmit();
}

// Serves both the window title and the heading inside the dialog. The switch has no default
// branch; the empty text after it is reached only by a value outside the listed kinds.
QString FirmEntityDiligenceCommandSheet::title() const
{
    switch (m_sheet.kind) {
    case Kind::createSubject:
        return QStringLiteral("创建主体");
    case Kind::createAuthorization:
        return QStringLiteral("登记查询授权");
    case Kind::revokeAuthorization:
        return QStringLiteral("撤销查询授权");
    case Kind::createSnapshot:
        return QStringLiteral("录入来源快照");
    case Kind::createRelationship:
        return QStringLiteral("记录主体关系");
    case Kind::createCorrection:
        return QStringLiteral("提交更正申请");
    case Kind::resolveCorrection:
        // Only the exact text "accept" counts as acceptance; another decision is titled as a
        // rejection. makeForm applies the same test to the decision it displays, so the two must
        // change together.
        return m_sheet.decision == "accept" ? QStringLiteral("接受更正") : QStringLiteral("驳回更正");
    }
    return {};
}

// Supplies the label of the confirmation checkbox, worded for what the user affirms with this kind
// of write. The checkbox's state is later passed into the command as its confirm argument.
QString FirmEntityDiligenceCommandSheet::confirmationText() const
{
    switch (m_sheet.kind) {
    case Kind::createSubject:
        return QStringLiteral("确认仅创建人工记录，不触发外部查询");
    case Kind::createAuthorization:
        return QStringLiteral("确认授权范围与数据最小化");
    case Kind::revokeAuthorization:
        return QStringLiteral("确认撤销不产生外部供应商副作用");
    case Kind::createSnapshot:
        return QStringLiteral("确认仅导入已取得的受控文档");
    case Kind::createRelationship:
        return QStringLiteral("确认该关系不是系统推断");
    case Kind::createCorrection:
        return QStringLiteral("确认保留原快照，不静默覆盖");
    case Kind::resolveCorrection:
        return QStringLiteral("确认历史快照继续保留");
    }
    return {};
}

// Adds the rows for the sheet's kind and, below them, the confirmation. The second text of each
// addField or addPicker call is the name submit reads. A name that differs between the two raises
// no error: state() would quietly return the default or an empty text.
QWidget *FirmEntityDiligenceCommandSheet::makeForm()
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("sheetForm"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    auto *form = new QFormLayout;
    // Some labels are long, so a row that does not fit puts its field below the label instead of
    // squeezing it.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(10);
    column->addLayout(form);

    switch (m_sheet.kind) {
    case Kind::createSubject:
        addPicker(form, QStringLiteral("主体类型"), QStringLiteral("entityType"), entityTypes());
        addField(form, QStringLiteral("法定名称"), QStringLiteral("legalName"));
        addField(form, QStringLiteral("辖区代码"), QStringLiteral("jurisdictionCode"));
        addField(form, QStringLiteral("登记标识 SHA-256"), QStringLiteral("identifierSHA"), true);
        addField(form, QStringLiteral("登记标识掩码"), QStringLiteral("identifierMasked"));
        addField(form, QStringLiteral("别名（逗号分隔）"), QStringLiteral("aliases"));
        break;
    case Kind::createAuthorization: {
        addPicker(form, QStringLiteral("合法目的"), QStringLiteral("lawfulPurpose"), lawfulPurposes());
        addPicker(form, QStringLiteral("处理依据"), QStringLiteral("legalBasis"), legalBases());
        addField(form, QStringLiteral("目的说明（至少 8 字）"), QStringLiteral("purposeDescription"));
        addField(form, QStringLiteral("允许类别（逗号分隔）"), QStringLiteral("categories"));
        addField(form, QStringLiteral("授权证据 SHA-256"), QStringLiteral("evidenceSHA"), true);
        addPicker(form, QStringLiteral("告知状态"), QStringLiteral("noticeState"), noticeStates());
        // The periods in this note repeat the offsets submit uses: 2,592,000 seconds / 86,400 = 30
        // days and 31,536,000 / 86,400 = 365 days. A change to one needs the same change to the
        // other.
        auto *note = MacTheme::label(QStringLiteral("有效期默认从当前时间起 30 天，留存期 365 天。"),
                                     MacTheme::font(Style::body), MacTheme::primaryText(), body);
        note->setObjectName(QStringLiteral("datesNote"));
        note->setWordWrap(true);
        form->addRow(note);
        break;
    }
    case Kind::revokeAuthorization:
        // The sheet's authorization is optional, so a missing one shows an empty value rather than
        // being dereferenced. The version shown in the next row is the one submit sends.
        addReadOnly(form, QStringLiteral("授权"),
                    m_sheet.authorization ? qtText(m_sheet.authorization->purposeDescription) : QString());
        addReadOnly(form, QStringLiteral("当前版本"),
                    m_sheet.authorization ? QString::number(m_sheet.authorization->version) : QString());
        addField(form, QStringLiteral("撤销原因"), QStringLiteral("statement"));
        addField(form, QStringLiteral("撤销证据 SHA-256"), QStringLiteral("evidenceSHA"), true);
        break;
    case Kind::createSnapshot:
        // Starts empty and unselected; fillRecordPickers supplies the store's records when the
        // sheet comes on screen and again whenever the store changes.
        addPicker(form, QStringLiteral("查询授权"), QStringLiteral("authorizationID"), {});
        addPicker(form, QStringLiteral("资料类别"), QStringLiteral("category"),
                  same({ "registration", "ownership", "control", "litigation_publication", "regulatory_publication",
                         "insolvency_publication", "subject_supplied_financial" }));
        addPicker(form, QStringLiteral("来源类型"), QStringLiteral("sourceType"),
                  same({ "official_registry_publication", "court_publication", "regulator_publication",
                         "subject_supplied_document", "licensed_document_import" }));
        addField(form, QStringLiteral("发布机构"), QStringLiteral("sourcePublisher"));
        addField(form, QStringLiteral("来源引用 SHA-256"), QStringLiteral("referenceSHA"), true);
        addField(form, QStringLiteral("接收凭证 SHA-256"), QStringLiteral("receiptSHA"), true);
        addField(form, QStringLiteral("内容载荷 SHA-256"), QStringLiteral("payloadSHA"), true);
        addPicker(form, QStringLiteral("核验状态"), QStringLiteral("verificationState"), verificationStates());
        addField(form, QStringLiteral("溯源说明（至少 8 字）"), QStringLiteral("provenanceNote"));
        break;
    case Kind::createRelationship:
        addPicker(form, QStringLiteral("查询授权"), QStringLiteral("authorizationID"), {});
        addPicker(form, QStringLiteral("来源快照"), QStringLiteral("snapshotID"), {});
        addField(form, QStringLiteral("关联方显示名"), QStringLiteral("relatedName"));
        // The labels offer this ID and the reference digest below as alternatives. submit passes
        // both through nilIfEmpty, so the one left blank travels as no value instead of as an
        // empty text.
        addField(form, QStringLiteral("关联主体 ID（与摘要二选一）"), QStringLiteral("relatedSubjectID"));
        addField(form, QStringLiteral("关联方引用 SHA-256（与 ID 二选一）"), QStringLiteral("relatedReferenceSHA"), true);
        addPicker(form, QStringLiteral("关系类型"), QStringLiteral("relationshipType"),
                  same({ "shareholder", "beneficial_owner", "controller", "legal_representative", "subsidiary",
                         "affiliate" }));
        // The text is a percentage, while the command carries basis points; ownershipBasisPoints
        // converts it and submit stops if the text is not a number.
        addField(form, QStringLiteral("持有比例 %（股东/受益所有人必填）"), QStringLiteral("ownershipPercent"));
        break;
    case Kind::createCorrection:
        addPicker(form, QStringLiteral("来源快照"), QStringLiteral("snapshotID"), {});
        addPicker(form, QStringLiteral("原因"), QStringLiteral("reasonCategory"),
                  same({ "identity_mismatch", "outdated", "inaccurate", "incomplete", "provenance_disputed", "other" }));
        addField(form, QStringLiteral("更正说明（至少 8 字）"), QStringLiteral("statement"));
        addField(form, QStringLiteral("更正证据 SHA-256"), QStringLiteral("evidenceSHA"), true);
        break;
    case Kind::resolveCorrection:
        addReadOnly(form, QStringLiteral("复核决定"),
                    m_sheet.decision == "accept" ? QStringLiteral("接受") : QStringLiteral("驳回"));
        addReadOnly(form, QStringLiteral("更正内容"),
                    m_sheet.correction ? qtText(m_sheet.correction->statement) : QString());
        addField(form, QStringLiteral("复核说明"), QStringLiteral("resolutionNote"));
        addField(form, QStringLiteral("复核证据 SHA-256"), QStringLiteral("evidenceSHA"), true);
        addField(form, QStringLiteral("替代快照 ID（可选）"), QStringLiteral("replacementSnapshotID"));
        break;
    }

    // Created for every kind, because the constructor connects to it and renderSubmit and submit
    // read it without a null check.
    m_confirm = new QCheckBox(confirmationText(), body);
    MacCheckBoxStyle::apply(m_confirm);
    m_confirm->setObjectName(QStringLiteral("confirmToggle"));
    column->addWidget(m_confirm);
    column->addStretch(1);
    return body;
}

// Starts the field with its default and registers it for state(). The state name is also the
// object name. Within one form a name may be used once only, since a second insert would replace
// the first widget in the map and its text would no longer be read.
QLineEdit *FirmEntityDiligenceCommandSheet::addField(QFormLayout *form, const QString &label, const QString &state,
                                                     bool monospaced)
{
    auto *field = new QLineEdit(defaults().value(state));
    field->setObjectName(state);
    field->setAccessibleName(label);
    field->setMinimumWidth(120);
    if (monospaced)
        field->setFont(monospacedFont(Style::body));
    form->addRow(label, field);
    m_fields.insert(state, field);
    return field;
}

// Builds a picker that shows the first text of each option and keeps the second as the value
// state() returns. An empty option list is allowed and is used for the record pickers.
QComboBox *FirmEntityDiligenceCommandSheet::addPicker(QFormLayout *form, const QString &label, const QString &state,
                                                      const Options &options)
{
    auto *picker = new QComboBox;
    picker->setObjectName(state);
    picker->setAccessibleName(label);
    picker->setMinimumWidth(120);
    picker->setMaximumWidth(420);
    // The width comes from the minimum length of 12 characters below, not from the longest item,
    // so a long authorization text cannot stretch the form.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(12);
    for (const auto &[shown, value] : options) {
        // The value is attached to the last item, which relies on each call appending exactly one
        // item at the end.
        addPickerItem(picker, shown);
        picker->setItemData(picker->count() - 1, value);
    }
    // Selects by value, not by position: the default "affiliate" is the sixth relationship type,
    // so index 5 is chosen. When no item matches, findData gives -1. Setting that explicitly
    // matters, because a combo box selects its first item by itself when items are added.
    const int chosen = picker->findData(defaults().value(state));
    picker->setCurrentIndex(chosen);
    form->addRow(label, picker);
    m_pickers.insert(state, picker);
    return picker;
}

// Shows a value of the record the sheet was opened for. It is not registered in m_fields, so
// state() cannot return it; submit takes such values from m_sheet.
void FirmEntityDiligenceCommandSheet::addReadOnly(QFormLayout *form, const QString &label, const QString &value)
{
    // On the trailing side: a short value sits at the right edge, a long one wraps across the field's width. The
    // record the user decides on is shown whole; the form scrolls.
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto *shown = new NaturalWidthLabel(value, MacTheme::font(Style::body), MacTheme::secondaryText(),
                                        NaturalWidthLabel::wholeText, holder);
    shown->setMinimumWidth(1);
    shown->setObjectName(QStringLiteral("readOnlyValue"));
    QSizePolicy policy = shown->sizePolicy();
    // Maximum lets the label shrink below its preferred width but not grow past it, leaving the
    // spare room to the stretch on its left.
    policy.setHorizontalPolicy(QSizePolicy::Maximum);
    shown->setSizePolicy(policy);
    row->addWidget(shown);
    form->addRow(label, holder);
}

void FirmEntityDiligenceCommandSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each time the sheet comes on screen; a window coming back from the dock is not a new appearance.
    if (!event->spontaneous())
        fillRecordPickers(true);
}

// Called with true when the sheet appears and with false when the store changes. A form that lacks
// one of the two pickers gets null from the map lookup and skips that part.
void FirmEntityDiligenceCommandSheet::fillRecordPickers(bool preselect)
{
    // The store's records as they are now, on every change; only coming on screen moves the selection.
    if (!m_store)
        return;
    // Only the records of the subject the sheet writes for: a subject chosen from the keyboard is shown before its
    // records are read, and the lists still hold the previous subject's.
    const std::optional<std::string> &subject = m_store->selectedSubjectID();
    // Without a selected subject the test fails for every record, so both pickers are offered an
    // empty list.
    const auto ofSubject = [&subject](const auto &record) { return subject && record.subjectID == *subject; };
    if (QComboBox *picker = m_pickers.value(QStringLiteral("authorizationID"))) {
        RecordOptions options;
        for (const EntityDiligenceAuthorization &authorization : m_store->authorizations()) {
            // An authorization that stops being valid is no longer offered. If the user had
            // already chosen it, offer keeps it as an unlisted entry.
            if (authorization.isCurrentlyValid && ofSubject(authorization))
                options.emplace_back(qtText(authorization.id), qtText(authorization.purposeDescription));
        }
        offer(picker, options, preselect);
    }
    if (QComboBox *picker = m_pickers.value(QStringLiteral("snapshotID"))) {
        RecordOptions options;
        for (const EntityDiligenceSnapshot &snapshot : m_store->snapshots()) {
            if (ofSubject(snapshot))
                options.emplace_back(qtText(snapshot.id), qtText(snapshot.sourcePublisher) + QStringLiteral(" · ")
                                                              + qtText(snapshot.category));
        }
        offer(picker, options, preselect);
    }
}

// Rebuilds the items and restores the selection by record ID. With preselect, the first option is
// chosen, or none if the list is empty. Without it, the current choice is kept: if B was chosen
// and the new options are A and C, the picker holds A, C and a marked B, with index 2 selected. A
// picker with no selection stays that way on a refresh, even when records have arrived.
void FirmEntityDiligenceCommandSheet::offer(QComboBox *picker, const RecordOptions &options, bool preselect)
{
    // A user's choice is never replaced: a chosen record that left the list stays chosen, marked as no longer
    // listed, and is sent as chosen; the service decides.
    QString chosen;
    // Holds the record's text without the unlisted prefix. It is stored under its own role, so
    // repeated refreshes of a vanished record build the label from the plain text and do not stack
    // prefixes.
    QString chosenText;
    if (preselect && !options.empty()) {
        chosen = options.front().first;
    } else if (!preselect && picker->currentIndex() >= 0) {
        chosen = picker->currentData().toString();
        chosenText = picker->currentData(recordTextRole).toString();
    }
    // Clearing and refilling moves the current index through passing states. Blocking the picker's
    // signals keeps listeners from reacting to them, and the block ends when the method returns.
    const QSignalBlocker blocker(picker);
    picker->clear();
    QStringList texts;
    for (const auto &option : options)
        texts << option.second;
    addPickerItems(picker, texts);
    // Item i is paired with option i, so the picker must have been emptied first and the texts
    // added one for one in the same order.
    for (int i = 0; i < picker->count(); ++i) {
        picker->setItemData(i, options[std::size_t(i)].first);
        picker->setItemData(i, options[std::size_t(i)].second, recordTextRole);
    }
    // The search is by ID, so a chosen record that is still listed but has a changed text is
    // simply shown with the new text and gets no extra entry.
    if (!chosen.isEmpty() && picker->findData(chosen) < 0) {
        addPickerItem(picker, qtText(unlistedPrefix) + isolated(chosenText));
        picker->setItemData(picker->count() - 1, chosen);
        picker->setItemData(picker->count() - 1, chosenText, recordTextRole);
    }
    // An empty choice is tested first so that it leaves the picker unselected instead of searching
    // for an empty ID.
    picker->setCurrentIndex(chosen.isEmpty() ? -1 : picker->findData(chosen));
}

// Looks up the name among the fields, then the pickers, and only then in the defaults. Field text
// is returned as typed, converted to UTF-8; trimming is left to split and nilIfEmpty.
std::string FirmEntityDiligenceCommandSheet::state(const QString &name) const
{
    if (const QLineEdit *field = m_fields.value(name))
        return field->text().toStdString();
    // A picker without a selection gives an empty text and does not fall back to the default.
    if (const QComboBox *picker = m_pickers.value(name))
        return picker->currentIndex() < 0 ? std::string() : picker->currentData().toString().toStdString();
    return defaults().value(name).toStdString();
}

// Takes text that is ready to show; callers with an exception bound it first. The tooltip is set
// on every call, so one belonging to an earlier error cannot remain beside the new message.
void FirmEntityDiligenceCommandSheet::setError(const QString &text, const QString &toolTip)
{
    m_errorMessage = text;
    m_error->setText(text);
    m_error->setToolTip(toolTip);
    m_error->show();
}

// Needs the confirmation, a store and no write in progress. The last condition belongs to the
// store rather than to this sheet, which is why the store's change signal also leads here.
void FirmEntityDiligenceCommandSheet::renderSubmit()
{
    m_submit->setEnabled(m_confirm->isChecked() && m_store && !m_store->isSubmitting());
}

// Cuts at ASCII commas, trims the pieces and drops the empty ones, so " a, ,b," gives "a" and "b".
// Order and duplicates are kept.
std::vector<std::string> FirmEntityDiligenceCommandSheet::split(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Equality is allowed so that the part after a trailing comma is also visited. For "a," the
    // second pass starts at 2, the size of the text, takes an empty piece, drops it and ends the
    // loop. An empty text makes one such pass and returns no pieces.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        std::string piece = unicode::trimmed(text.substr(start, end - start));
        if (!piece.empty())
            pieces.push_back(std::move(piece));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return pieces;
}

// A text of white space only counts as not given; otherwise the trimmed text is returned, not the
// original.
std::optional<std::string> FirmEntityDiligenceCommandSheet::nilIfEmpty(std::string_view text)
{
    std::string value = unicode::trimmed(text);
    if (value.empty())
        return std::nullopt;
    return value;
}

// Converts a percentage text into whole basis points: "12.5" gives 1250. An empty text returns
// early, so a blank field is not treated as a malformed number; text that is not wholly a number,
// or does not fit, is marked as refused.
FirmEntityDiligenceCommandSheet::Ownership FirmEntityDiligenceCommandSheet::ownershipBasisPoints(const std::string &text)
{
    if (text.empty())
        return {};
    // strtod skips leading white space itself; the whole text has to be the number.
    const unsigned char first = static_cast<unsigned char>(text.front());
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    // Together with the space these are the characters strtod would skip, so " 5" is refused here
    // instead of being read as 5.
    if (first == ' ' || (first >= '\t' && first <= '\r'))
        return { true, std::nullopt };
    char *end = nullptr;
    // The fixed locale makes "12.5" read the same everywhere. With a comma, "12,5" stops after 12
    // and is refused by the next check.
    const double percent = strtod_l(text.c_str(), &end, cLocale());
    // The parse has to end exactly at the end of the text. This refuses "25%" and trailing spaces,
    // and also text with no number in it, where the end pointer stays at the start.
    if (end != text.c_str() + text.size())
        return { true, std::nullopt };
    // Rounding corrects the binary fraction: 0.29 * 100 comes out slightly below 29, and a plain
    // cast would cut it to 28.
    const double basisPoints = std::round(percent * 100.0);
    // 2^63 is exact in a double; anything at or past it has no int64 value.
    if (!std::isfinite(basisPoints) || basisPoints < -9223372036854775808.0 || basisPoints >= 9223372036854775808.0)
        return { true, std::nullopt };
    // The cast is defined only for values inside the int64 range, so it must stay after the check
    // above. That check also stops "inf" and "nan", which strtod accepts as numbers.
    return { false, static_cast<std::int64_t>(basisPoints) };
}

// Collects the inputs, builds the command for the sheet's kind and hands it to the store with a
// completion. The dialog stays open until the completion reports success, so after an error the
// inputs are still there for another attempt.
void FirmEntityDiligenceCommandSheet::submit()
{
    if (!m_store)
        return;
    const bool confirm = m_confirm->isChecked();
    // The clock is read once and cut to whole seconds, so all dates of one command are measured
    // from the same instant.
    const auto instant = std::chrono::time_point_cast<std::chrono::seconds>(m_clock());
    // The user can cancel while a write is running. The completion therefore holds a QPointer,
    // which becomes null when the dialog is destroyed, and does nothing in that case.
    QPointer<FirmEntityDiligenceCommandSheet> guard(this);
    FirmEntityDiligenceStore::WriteCompletion completion = [guard](const FirmEntityDiligenceStore::WriteResult &result) {
        if (!guard)
            return;
        // Only done closes the dialog, through accept(). The other two results leave it open with
        // a message.
        switch (result.status) {
        case FirmEntityDiligenceStore::WriteResult::Status::done:
            guard->accept();
            break;
        case FirmEntityDiligenceStore::WriteResult::Status::failed: {
            const std::string text = describe(result.error);
            guard->setError(boundedErrorText(text), boundedErrorToolTip(text));
            break;
        }
        // This result carries no exception to describe, so a fixed busy text is shown.
        case FirmEntityDiligenceStore::WriteResult::Status::notAccepted:
            guard->setError(qtText(busyText));
            break;
        }
    };
    // Building the command happens inside the block too, so an exception thrown by a make function
    // is shown in the error line just like a failed write. One case runs per call, so the
    // completion is moved at most once.
    try {
        switch (m_sheet.kind) {
        case Kind::createSubject:
            m_store->createSubject(EntitySubjectCreate::make(state("entityType"), state("legalName"),
                                                             state("jurisdictionCode"), state("identifierSHA"),
                                                             state("identifierMasked"), split(state("aliases")), confirm),
                                   std::move(completion));
            break;
        case Kind::createAuthorization:
            // The three dates are the instant itself, 30 days later and 365 days later, matching
            // the note shown in the form.
            m_store->createAuthorization(
                EntityAuthorizationCreate::make(state("lawfulPurpose"), state("legalBasis"), state("purposeDescription"),
                                                split(state("categories")), state("evidenceSHA"), state("noticeState"),
                                                commandDate(instant, 0), commandDate(instant, 2'592'000),
                                                commandDate(instant, 31'536'000), confirm),
                std::move(completion));
            break;
        case Kind::revokeAuthorization: {
            // Works on the record the sheet was opened with, not on a fresh look at the store's
            // list. The version sent is therefore the one the user saw in the form.
            const EntityDiligenceAuthorization authorization = m_sheet.authorization.value_or(EntityDiligenceAuthorization {});
            m_store->revokeAuthorization(authorization,
                                         EntityAuthorizationRevoke::make(authorization.version, state("statement"),
                                                                         state("evidenceSHA"), confirm),
                                         std::move(completion));
            break;
        }
        case Kind::createSnapshot:
            // The dates are the instant itself and 7,776,000 seconds later, which is 90 days. The
            // form has no input for the optional value between them, so it is sent as absent.
            m_store->createSnapshot(
                EntitySnapshotCreate::make(state("authorizationID"), state("category"), state("sourceType"),
                                           state("sourcePublisher"), state("referenceSHA"), state("receiptSHA"),
                                           state("payloadSHA"), commandDate(instant, 0), std::nullopt,
                                           commandDate(instant, 7'776'000), state("verificationState"),
                                           state("provenanceNote"), confirm),
                std::move(completion));
            break;
        case Kind::createRelationship: {
            // Converted before the store is called, so a malformed percentage starts no write. The
            // return leaves submit altogether and the completion is dropped without being called.
            const Ownership ownership = ownershipBasisPoints(state("ownershipPercent"));
            if (ownership.refused)
                return setError(qtText(percentageText));
            m_store->createRelationship(
                EntityRelationshipCreate::make(state("authorizationID"), state("snapshotID"),
                                               nilIfEmpty(state("relatedSubjectID")),
                                               nilIfEmpty(state("relatedReferenceSHA")), state("relatedName"),
                                               state("relationshipType"), ownership.basisPoints, std::nullopt,
                                               std::nullopt, confirm),
                std::move(completion));
            break;
        }
        case Kind::createCorrection:
            m_store->createCorrection(EntityCorrectionCreate::make(state("snapshotID"), state("reasonCategory"),
                                                                   state("statement"), state("evidenceSHA"), confirm),
                                      std::move(completion));
            break;
        case Kind::resolveCorrection: {
            // As with a revocation, the version comes from the record held by the sheet. The
            // decision text is passed on unchanged, and a blank replacement ID is sent as no
            // value.
            const EntityDiligenceCorrection correction = m_sheet.correction.value_or(EntityDiligenceCorrection {});
            m_store->resolveCorrection(correction,
                                       EntityCorrectionResolve::make(correction.version, m_sheet.decision,
                                                                     state("resolutionNote"), state("evidenceSHA"),
                                                                     nilIfEmpty(state("replacementSnapshotID")),
                                                                     confirm),
                                       std::move(completion));
            break;
        }
        }
    } catch (...) {
        // Inside a handler current_exception is not null, which is what describe requires. The
        // full text goes into the bounding helpers, which prepare the line and its tooltip
        // separately.
        const std::string text = describe(std::current_exception());
        setError(boundedErrorText(text), boundedErrorToolTip(text));
    }
}

} // namespace varnel
