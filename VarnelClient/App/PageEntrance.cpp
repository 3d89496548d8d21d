#include "App/PageEntrance.h"

#include "App/FreedMemory.h"
#include "Behaviour/Animation.h"
#include "Theme/MacButtonStyle.h"
#include "Transport/BackgroundTask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>

#include <cmath>

namespace varnel {

namespace {

// How long a new page waits for its reads before it comes in all the same, showing that they are under way.
constexpr qint64 longestAnswerWaitMs = 200;
constexpr int quietChecks = 3;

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
    m_answers.setTimerType(Qt::PreciseTimer);
    m_answers.setInterval(2);
    connect(&m_answers, &QTimer::timeout, this, &PageEntrance::checkAnswers);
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

void PageEntrance::enter(QWidget *page, quint64 firstRead)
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
    m_firstRead = firstRead;
    page->installEventFilter(this);
    // A key meant for the new page ends the change, so the keyboard never works on what is not shown.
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
        if (change != m_change || !m_hasEntering)
            return;
        m_shown = value.toReal();
        update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, change] {
        if (change == m_change)
            finish();
    });
    MacTheme::startAnimation(animation, QAbstractAnimation::DeleteWhenStopped);
    // Held still while the page waits: a wait longer than the change must not end it unseen.
    if (animation->state() == QAbstractAnimation::Running)
        animation->pause();

    setGeometry(m_area);
    show();
    raise();
    update();
    waitForAnswers();
}

// Ends what the change under way runs; what it left queued is dropped.
void PageEntrance::stop()
{
    ++m_change;
    m_answers.stop();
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
    // The new page's picture is not kept between changes: it is made again, in a pass that has room, while the
    // next page waits for its reads.
    if (!m_entering.isNull()) {
        m_entering = QImage();
        releaseFreedMemory();
    }
}

// Once the page has been laid out and shown, and its panels have started their reads.
void PageEntrance::waitForAnswers()
{
    QTimer::singleShot(0, this, [this, change = m_change] {
        QTimer::singleShot(0, this, [this, change] {
            if (change != m_change)
                return;
            // The new page's picture is taken from the system now, its pages touched once, so the frame that draws
            // the page into it is not the one that waits for them.
            if (const QSize size = m_page ? pictureSize(m_page) : QSize(); !size.isEmpty() && m_entering.size() != size) {
                m_entering = QImage(size, QImage::Format_ARGB32_Premultiplied);
                m_entering.fill(Qt::transparent);
            }
            m_quiet = 0;
            m_waited.start();
            m_answers.start();
            checkAnswers();
        });
    });
}

void PageEntrance::checkAnswers()
{
    // A panel may start its reads once another has answered: the page has its answers when none has been under way
    // for a few checks.
    m_quiet = BackgroundAnswers::allAnsweredFrom(m_firstRead) ? m_quiet + 1 : 0;
    if (m_quiet < quietChecks && m_waited.elapsed() < longestAnswerWaitMs)
        return;
    m_answers.stop();
    slide();
}

void PageEntrance::slide()
{
    if (!m_page || !m_animation || m_animation->state() == QAbstractAnimation::Stopped) {
        finish();
        return;
    }
    // The page's first frame, in a pass of its own; the frames of the slide only move and blend images.
    draw(m_entering, m_page);
    m_hasEntering = true;
    m_animation->setCurrentTime(0);
    if (m_animation->state() == QAbstractAnimation::Paused)
        m_animation->resume();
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

bool PageEntrance::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_page)
        return false;
    if (watched == m_page && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // Laid out while it waits: the change covers its place. Resized on its way in: its image no longer fits.
        if (!m_hasEntering)
            setGeometry(m_page->geometry());
        else if (event->type() == QEvent::Resize)
            finish();
        return false;
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *receiver = static_cast<QWidget *>(watched);
        if (receiver == m_page || m_page->isAncestorOf(receiver))
            finish();
    }
    return false;
}

} // namespace varnel
