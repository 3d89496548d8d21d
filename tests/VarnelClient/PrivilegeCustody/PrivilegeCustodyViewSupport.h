/*
 * Lookup and hosting helpers for tests of the privilege custody card. Widgets are found by object
 * name, and a missing one is reported as a test failure by that name, while the card is shown
 * inside a scrolling page like the real one.
 */
#pragma once

#include "PrivilegeCustody/PrivilegeCustodyProfessionalView.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Theme/MacTheme.h"
#include "Theme/StatusPill.h"

#include "../../VarnelCore/PrivilegeCustody/PrivilegeCustodyFixtures.h"
#include "support/Screenshot.h"
#include "support/TestSignals.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace varnel::test {

// Uses EXPECT because the function returns a value, which ASSERT does not allow; a missing widget
// still comes back as null.
template <typename T = QPushButton>
T *child(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The card in a scrolling page column of the minimum window size, as the global-legal page hosts it.
inline void placeInScrollPage(QWidget *window, QWidget *panel)
{
    window->resize(980, 680);
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(window);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    auto *column = new QVBoxLayout(page);
    column->addWidget(panel);
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);
}

// Joins the texts of the labels inside the named widget with nothing between them. A widget that
// is absent or not visible gives an empty string.
inline QString shownText(QWidget *view, const char *line)
{
    auto *widget = view->findChild<QWidget *>(QString::fromLatin1(line));
    if (!widget || !widget->isVisible())
        return {};
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts.join(QString());
}

} // namespace varnel::test
