#include "App/PageEntrance.h"

#include "App/FreedMemory.h"
#include "Behaviour/Animation.h"
#include "Theme/MacButtonStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QtMath>

#include <cmath>

namespace varnel {

namespace {

// How far into the slide its first frame is: one frame of the animation clock.
constexpr int firstFrame = 16;

// A picture of `widget` in device pixels.
QSize pictureSize(const QWidget *widget)
{
    const qreal ratio = widget->devicePixelRatioF();
    return { qCeil(widget->width() * ratio), qCeil(widget->height() * ratio) };
}

} // namespace

PageEntrance::PageEntrance(QWidget *column) : QWidget(column)
{
    setObjectName(QStringLiteral("pageChange"));
    // Every frame paints all of it: the pages under it are not painted meanwhile.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

PageEntrance::~PageEntrance()
{
    qApp->removeEventFilter(this);
}

QColor PageEntrance::ground() const
{
    return parentWidget()->palette().color(QPalette::Window);
}

// On the column's ground, as the column shows it. A render draws a widget with an effect as its shadow alone: the
// effects are off for it, and a button's shadow is painted after, under the button painted again over it.
void PageEntrance::draw(QImage &image, QWidget *widget) const
{
    const QSize size = pictureSize(widget);
    if (image.size() != size)
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(widget->devicePixelRatioF());
    image.fill(ground());
    QList<QWidget *> shadowed;
    for (QWidget *each : widget->findChildren<QWidget *>()) {
        if (QGraphicsEffect *effect = each->graphicsEffect(); effect && effect->isEnabled()) {
            effect->setEnabled(false);
            shadowed << each;
        }
    }
    widget->render(&image);
    {
        QPainter painter(&image);
        for (QWidget *each : std::as_const(shadowed)) {
            auto *button = qobject_cast<QAbstractButton *>(each);
            if (!button || !button->isVisibleTo(widget))
                continue;
            // As far as the parts around it show it (a page's view cuts a button scrolled half out).
            QRect shown = widget->rect();
            for (QWidget *around = button->parentWidget(); around && around != widget; around = around->parentWidget())
                shown &= QRect(around->mapTo(widget, QPoint(0, 0)), around->size());
            const QPoint at = button->mapTo(widget, QPoint(0, 0));
            if (!shown.intersects(QRect(at, button->size())))
                continue;
            painter.save();
            painter.setClipRect(shown);
            paintButtonShadow(painter, button, at);
            button->render(&painter, at, QRegion(), QWidget::DrawChildren);
            painter.restore();
        }
    }
    for (QWidget *each : std::as_const(shadowed))
        each->graphicsEffect()->setEnabled(true);
}

// What the window shows at `widget`'s place, as it was last painted, from the window's buffer when it is an image in
// memory: exactly what the user sees, for the price of a copy.
bool PageEntrance::copyShown(QImage &image, QWidget *widget) const
{
    QBackingStore *store = widget->window()->backingStore();
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return false;
    const auto *shown = static_cast<const QImage *>(device);
    const qreal ratio = widget->devicePixelRatioF();
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    const QRect place(qRound(at.x() * ratio), qRound(at.y() * ratio), qCeil(widget->width() * ratio),
                      qCeil(widget->height() * ratio));
    if (shown->depth() != 32 || !shown->rect().contains(place))
        return false;
    const QImage part(shown->constScanLine(place.top()) + place.left() * 4, place.width(), place.height(),
                      shown->bytesPerLine(), shown->format());
    if (image.size() != place.size())
        image = QImage(place.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, part);
    }
    image.setDevicePixelRatio(ratio);
    return true;
}

void PageEntrance::leave(QWidget *page)
{
    if (!isUnderWay()) {
        if (!copyShown(m_leaving, page))
            draw(m_leaving, page);
        m_area = page->geometry();
    } else {
        // On its way in, the next change leaves from the frame shown now; while it waits, from the page left.
        if (m_hasEntering) {
            QImage frame;
            if (!copyShown(frame, this))
                draw(frame, this);
            m_leaving = std::move(frame);
        }
        m_area = geometry();
    }
    m_hasLeaving = true;
}

void PageEntrance::enter(QWidget *page)
{
    if (!m_hasLeaving) {
        finish();
        return;
    }
    stop();
    const quint64 change = m_change;
    m_hasEntering = false;
    m_shown = 0;
    m_page = page;
    page->installEventFilter(this);
    // A key meant for the new page ends the change, so the keyboard never works on what is not shown; and what the
    // page takes meanwhile is seen on its way in.
    qApp->installEventFilter(this);
    connect(page, &QObject::destroyed, this, [this, change] {
        if (change == m_change)
            finish();
    });

    auto *animation = new QVariantAnimation(page);
    animation->setObjectName(QStringLiteral("pageEntrance"));
    animation->setDuration(180);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    m_animation = animation;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, change](const QVariant &value) {
        if (change == m_change && m_hasEntering)
            step(value.toReal());
    });
    connect(animation, &QVariantAnimation::finished, this, [this, change] {
        if (change == m_change)
            finish();
    });
    MacTheme::startAnimation(animation, QAbstractAnimation::DeleteWhenStopped);
    // Held still until the page has been shown and laid out, in the next pass.
    if (animation->state() == QAbstractAnimation::Running)
        animation->pause();

    setGeometry(m_area);
    show();
    raise();
    update();
    QTimer::singleShot(0, this, [this, change] {
        if (change == m_change)
            slide();
    });
}

// Ends what the change under way runs; what it left queued is dropped.
void PageEntrance::stop()
{
    ++m_change;
    qApp->removeEventFilter(this);
    if (m_page)
        m_page->removeEventFilter(this);
    if (m_animation && m_animation->state() != QAbstractAnimation::Stopped)
        m_animation->stop();
    m_animation = nullptr;
    m_page = nullptr;
}

void PageEntrance::finish()
{
    stop();
    m_hasLeaving = false;
    m_hasEntering = false;
    hide();
    // The new page's picture is not kept between changes: it is made again as the next slide starts.
    if (!m_entering.isNull()) {
        m_entering = QImage();
        releaseFreedMemory();
    }
}

void PageEntrance::slide()
{
    if (!m_page || !m_animation || m_animation->state() == QAbstractAnimation::Stopped) {
        finish();
        return;
    }
    // The page as it stands, laid out: its loading state where its reads are under way.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!m_page)
        return;
    m_hasEntering = true;
    m_stale = true;
    // The first frame drawn is already under way: one at the start would show just the page left, and the eye would
    // wait a frame longer for the change.
    m_animation->setCurrentTime(firstFrame);
    if (m_stale)
        step(m_animation->currentValue().toReal());
    if (m_animation->state() == QAbstractAnimation::Paused)
        m_animation->resume();
}

// A frame of the slide: it moves and blends the two pictures, and draws the page's again when the page has changed
// since or a part of it is in motion, so that what arrives on the way lands in place.
void PageEntrance::step(qreal shown)
{
    if (m_stale || MacTheme::isAnimatingWithin(m_page, m_animation)) {
        m_drawing = true;
        draw(m_entering, m_page);
        m_drawing = false;
        m_stale = false;
    }
    m_shown = shown;
    update();
}

void PageEntrance::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ground());
    // Both go towards the trailing edge: the page left out of it, the new page in from it.
    const int trailing = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    const auto offset = [&](qreal share) { return QPoint(trailing * int(std::lround(share * width())), 0); };
    if (m_hasLeaving && m_shown < 1) {
        painter.setOpacity(1 - m_shown);
        painter.drawImage(offset(m_shown), m_leaving);
    }
    if (m_hasEntering && m_shown > 0) {
        painter.setOpacity(m_shown);
        painter.drawImage(offset(1 - m_shown), m_entering);
    }
}

// A press on a page that is not yet in place would land on something the user does not see: the page stands in
// place instead, and the next press acts on what is shown.
void PageEntrance::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    finish();
}

void PageEntrance::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    finish();
}

void PageEntrance::wheelEvent(QWheelEvent *event)
{
    event->accept();
    finish();
}

namespace {

// Events by which a part of a page shows otherwise: it comes, goes, moves, is laid out again or restyled.
bool changesWhatIsShown(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        return static_cast<QChildEvent *>(event)->child()->isWidgetType();
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::ContentsRectChange:
    case QEvent::UpdateLater:
        return true;
    default:
        return false;
    }
}

} // namespace

bool PageEntrance::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_page || !watched->isWidgetType())
        return false;
    auto *receiver = static_cast<QWidget *>(watched);
    if (receiver == m_page && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        // The change covers the page's place, and its picture is drawn again at its size.
        setGeometry(m_page->geometry());
    if (event->type() == QEvent::KeyPress && (receiver == m_page || m_page->isAncestorOf(receiver))) {
        finish();
        return false;
    }
    if (!m_drawing && changesWhatIsShown(event) && (receiver == m_page || m_page->isAncestorOf(receiver)))
        m_stale = true;
    return false;
}

} // namespace varnel
