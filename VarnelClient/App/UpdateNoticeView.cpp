/*
 * Builds the modal sheet for an update check: symbol and title, the message in a scrolling label,
 * then the buttons. The constructor lays everything out once from the stored notice, and the
 * manifest's download URL decides the rest. A URL that passes isSafeHTTPSURL gets a button leading
 * to download(), which hands it to m_openURL and closes the sheet; one that fails is shown as
 * selectable text; without a manifest neither appears.
 */
#include "App/UpdateNoticeView.h"

#include "Behaviour/SheetBehaviour.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/ValueForms.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace varnel {

using MacTheme::TextStyle;

namespace {

// Beyond this the message scrolls, so the sheet keeps to a laptop screen.
constexpr int maximumMessageHeight = 320;

} // namespace

// Both by-value parameters are moved into members, so the body has to read m_notice and m_openURL,
// not the emptied parameters.
UpdateNoticeView::UpdateNoticeView(UpdateNotice notice, URLOpener openURL, QWidget *parent)
    : QDialog(parent), m_notice(std::move(notice)), m_openURL(std::move(openURL))
{
    // An empty opener, the default argument, becomes the desktop's own handler. download() can
    // then call m_openURL unchecked, where an empty std::function would throw.
    if (!m_openURL)
        m_openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("updateNoticeView"));
    setModal(true);
    setWindowTitle(shownText(QString::fromStdString(m_notice.title)));
    setFixedWidth(420);
    // The theme's background, like every other screen.
    setAutoFillBackground(true);
    MacTheme::setBackground(this, MacTheme::elevatedBackground);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto *symbol = new QLabel(this);
    const bool available = m_notice.isUpdateAvailable;
    SymbolIcon::setPicture(symbol, available ? QStringLiteral("arrow.down.circle.fill") : QStringLiteral("checkmark.circle.fill"),
                           24, available ? MacTheme::actionBlue() : MacTheme::success(), SymbolIcon::Weight::semibold);
    symbol->setObjectName(QStringLiteral("noticeSymbol"));
    symbol->setProperty("symbolName", available ? "arrow.down.circle.fill" : "checkmark.circle.fill");
    titleRow->addWidget(symbol);
    auto *title = MacTheme::label(QString::fromStdString(m_notice.title), MacTheme::font(TextStyle::title2, QFont::DemiBold),
                                  MacTheme::primaryText(), this);
    title->setObjectName(QStringLiteral("noticeTitle"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    // Long release notes scroll inside the sheet; the message is never cut.
    auto *notes = new ScrollingLabel(MacTheme::font(TextStyle::body), MacTheme::secondaryText(), maximumMessageHeight,
                                     this);
    notes->setObjectName(QStringLiteral("noticeMessageScroll"));
    notes->label()->setObjectName(QStringLiteral("noticeMessage"));
    notes->setText(QString::fromStdString(m_notice.message));
    // The text wraps at the sheet's fixed width less both margins: 420 - 24 * 2 = 372. A change to
    // either number above has to be made here too, and the text has to be set first, since the
    // height depends on it.
    notes->setFixedHeight(notes->heightForWidth(420 - 24 * 2));
    column->addWidget(notes);

    // False without a manifest as well as for a refused URL, so the next test asks for the
    // manifest again: only a refused URL has an address to show.
    const bool safeURL = m_notice.manifest && isSafeHTTPSURL(m_notice.manifest->downloadURL);
    if (m_notice.manifest && !safeURL) {
        // Not a URL we hand to the system: show it for the user to judge, never open it.
        auto *address = MacTheme::label(QStringLiteral("下载地址：") + QString::fromStdString(m_notice.manifest->downloadURL),
                                        MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), this);
        address->setObjectName(QStringLiteral("noticeDownloadAddress"));
        address->setWordWrap(true);
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(address);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    MacSoftButtonStyle::apply(close, MacTheme::slate(), 30);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    if (safeURL) {
        auto *download = new QPushButton(QStringLiteral("下载更新包"), this);
        download->setObjectName(QStringLiteral("downloadButton"));
        download->setIcon(SymbolIcon::icon(QStringLiteral("square.and.arrow.down"), Qt::white));
        MacPrimaryButtonStyle::apply(download, MacTheme::actionBlue(), Qt::white, 30);
        connect(download, &QPushButton::clicked, this, &UpdateNoticeView::download);
        buttons->addWidget(download);
    }
    column->addLayout(buttons);
    applySheetBehaviour(this, nullptr);
}

void UpdateNoticeView::download()
{
    // Checked again at the point of use, so opening a URL does not rest on the button having been
    // created. StrictMode rejects malformed text instead of repairing it.
    if (m_notice.manifest && isSafeHTTPSURL(m_notice.manifest->downloadURL))
        m_openURL(QUrl(QString::fromStdString(m_notice.manifest->downloadURL), QUrl::StrictMode));
    // Closes the sheet whether or not a URL was opened, with the result Accepted; the close button
    // gives Rejected.
    accept();
}

} // namespace varnel
