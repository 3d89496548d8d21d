/*
 * Checks that long texts on four screens can still be read whole when there is no room to paint
 * them. One test signs in once, shrinks the shared window and runs a table of checks, each of
 * which opens its own page, finds the long item, scrolls it into view and compares what is offered
 * with the full text. Two scrolling helpers carry this: one hunts for a widget that may not be
 * built yet, the other settles a known widget in view. The checks also pin the lengths of the
 * sample texts, so they fail if the data stops being long.
 */
#include "App/FirmShellView.h"
#include "Dossier/DossierWorkbenchStore.h"
#include "Dossier/DossierWorkbenchView.h"
#include "EntityDiligence/EntityDiligenceWorkbenchView.h"
#include "EntityDiligence/FirmEntityDiligenceStore.h"
#include "GlobalLegal/GlobalLegalReadinessView.h"
#include "LocalCounsel/LocalCounselProfessionalView.h"
#include "LocalCounsel/LocalCounselReviewerModel.h"
#include "Operations/OperationsView.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"

#include "AppTestSupport.h"
#include "VarnelClient/Theme/WholeTextChecks.h"

#include <QAccessible>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>
#include <optional>

using namespace varnel;
using namespace varnel::test;

namespace {

// Service texts their screens cut, or used to cut, in the hostile firm at the narrowest window: each keeps its
// whole text where a user can reach it.
class CutTextReachable : public HostileWindow
{
protected:
    // Scrolls each area around `widget` until the point `at` of it is in view (a lazily built list may move it
    // as rows are built above it).
    static bool bringIntoView(QWidget *widget, QPoint at = { 10, 10 })
    {
        // Empty at first, so the first look can never count as settled: at least two looks must
        // find the point at the same place in the window.
        std::optional<QPoint> last;
        return waitUntil([&] {
            // Goes from the innermost area outwards, because scrolling an inner area moves the
            // widget within the outer ones. Only QScrollArea ancestors are moved; a QListView is
            // not one, so a row must first be scrolled into its list by the caller.
            for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
                if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
                    // ensureVisible takes coordinates of the area's content, not of its viewport,
                    // hence the mapping to the content widget.
                    const QPoint inContent = widget->mapTo(area->widget(), at);
                    area->ensureVisible(inContent.x(), inContent.y(), 20, 20);
                }
            }
            QCoreApplication::processEvents();
            // In view, and where it was at the last look: what the scroll built has been laid out.
            const QPoint inWindow = widget->mapTo(widget->window(), at);
            // visibleRegion leaves out what ancestors clip, so a point scrolled out of an area is
            // not in it even though the widget itself counts as shown.
            const bool settled = widget->visibleRegion().contains(at) && last == inWindow;
            last = inWindow;
            return settled;
        });
    }

    // Scrolls the page down a step at a time until `found` gives what it looks for (seats are built as they come
    // into view; on a busy machine, or under the sanitizers, the hostile page takes minutes to build that far, so
    // the wait lasts while the page moves on).
    template <typename Find>
    static auto scrollUntil(QWidget *page, Find found)
    {
        // The area with the tallest content is taken for the page's own, as inner areas hold less.
        // With no area at all this stays null: nothing scrolls, and `found` is simply asked again.
        QScrollArea *outer = nullptr;
        for (auto *area : page->findChildren<QScrollArea *>()) {
            if (area->widget() && (!outer || area->widget()->height() > outer->widget()->height()))
                outer = area;
        }
        // Starts as a null result, which is also what the caller gets if the page stops advancing
        // before anything is found.
        decltype(found()) result {};
        // For as long as the page moves down or grows.
        const auto advanced = [outer]() -> qint64 {
            // Height goes in the upper 32 bits and scroll position in the lower, so a change in
            // either changes the number. A page growing from 5000 to 5400 raises it even while the
            // scroll bar stands still at its end.
            return outer ? qint64(outer->widget()->height()) << 32 | outer->verticalScrollBar()->value() : 0;
        };
        waitWhileAdvancing(
            [&] {
                // Looks before scrolling, so the page stays where the item turned up. At the
                // bottom setValue is clamped, and only growth of the page then counts as progress.
                result = found();
                if (!result && outer)
                    outer->verticalScrollBar()->setValue(outer->verticalScrollBar()->value() + 200);
                QCoreApplication::processEvents();
                return bool(result);
            },
            advanced);
        return result;
    }
};

// The whole text of a painted row, as its tooltip and what assistive technology reads.
void expectRowReachable(QListView *list, const QModelIndex &index, const QString &whole, const char *what)
{
    // Only the part of the row inside the viewport counts, so its centre is a point the mouse can
    // reach. A row 100 high starting at -40 leaves 0 to 59, and the tooltip is asked for at 29,
    // not at the row's own centre of 9.
    const QRect row = list->visualRect(index) & list->viewport()->rect();
    ASSERT_FALSE(row.isEmpty()) << what << ": the row is in view";
    EXPECT_TRUE(holdsWhole(index.data(Qt::ToolTipRole).toString(), whole)) << what << ": the item's tooltip";
    EXPECT_TRUE(holdsWhole(toolTipAt(list->viewport(), row.center()), whole)) << what << ": the tooltip shown";
}

// The checks share one signed-in window. A failed ASSERT inside a check returns from that lambda
// only, so the remaining screens are still tested.
TEST_F(CutTextReachable, PerScreen)
{
    signIn();
    root->resize(980, 680);
    QCoreApplication::processEvents();

    struct Row
    {
        const char *screen;
        std::function<void()> check;
    };
    const Row rows[] = {
        { "local counsel: a 300-character reference and a 200-character status on the engagement line, whole",
          [&] {
              QWidget *page = show(FirmSection::globalLegal);
              LocalCounselEngagementCard *card = scrollUntil(page, [&]() -> LocalCounselEngagementCard * {
                  // Searched afresh on each pass, since cards appear only as the page scrolls.
                  for (auto *candidate : page->findChildren<LocalCounselEngagementCard *>()) {
                      if (candidate->engagement().id == "lc-eng-h-1003")
                          return candidate;
                  }
                  return nullptr;
              });
              ASSERT_TRUE(card);
              const LocalCounselEngagement &engagement = card->engagement();
              // Counted in code points: QString::size counts UTF-16 units and would give 2 for a
              // character outside the basic plane.
              ASSERT_EQ(QString::fromStdString(engagement.engagementReference).toUcs4().size(), 300);
              ASSERT_TRUE(bringIntoView(card));
              grabScreen(root.get(), QStringLiteral("cut-text-local-counsel"));
              auto *summary = card->findChild<NaturalWidthLabel *>(QStringLiteral("engagementSummary"));
              ASSERT_TRUE(summary);
              // For reference R, version 2 and status S the line must read "R · v2 · S".
              EXPECT_EQ(withoutIsolation(summary->text()),
                        QString::fromStdString(engagement.engagementReference) + QStringLiteral(" · v")
                            + QString::number(engagement.version) + QStringLiteral(" · ")
                            + QString::fromStdString(engagement.status));
              EXPECT_FALSE(summary->isElided());
              // A wrapped label can be unelided and still be clipped by its layout, so its height
              // must also cover all its lines at the current width.
              EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
          } },
        { "entity diligence: a cut event line keeps its whole text as tooltip and accessible text",
          [&] {
              auto *view = qobject_cast<EntityDiligenceWorkbenchView *>(show(FirmSection::entityDiligence));
              ASSERT_TRUE(view);
              ASSERT_TRUE(waitUntil([&] { return !view->store()->events().empty(); }, std::chrono::seconds(30)));
              view->setTab(FirmEntityDiligenceTab::events);
              QCoreApplication::processEvents();
              auto *list = view->findChild<QListView *>(QStringLiteral("eventList"));
              ASSERT_TRUE(list && list->isVisible());
              int cut = 0;
              // Looks at no more than the first eight rows; those under 300 UTF-16 units are
              // passed over as short.
              for (int row = 0; row < list->model()->rowCount() && row < 8; ++row) {
                  const QModelIndex index = list->model()->index(row, 0);
                  const QString whole = index.data(Qt::DisplayRole).toString();
                  if (whole.size() < 300)
                      continue;
                  ++cut;
                  ASSERT_TRUE(bringIntoView(list->viewport(), list->visualRect(index).center()));
                  EXPECT_TRUE(index.data(Qt::AccessibleTextRole).toString().contains(spokenText(whole)));
                  // Each line of the event is looked for in the tooltip by itself, so a failure
                  // shows which line is missing.
                  for (const QString &line : whole.split(QLatin1Char('\n')))
                      EXPECT_TRUE(holdsWhole(index.data(Qt::ToolTipRole).toString(), line));
                  expectRowReachable(list, index, whole, "event row");
              }
              grabScreen(root.get(), QStringLiteral("cut-text-entity-events"));
              // Guards the loop as well: had no row been long enough, nothing in it would have
              // been checked.
              EXPECT_EQ(cut, 1) << "the firm's one long event";
          } },
        { "status pill: a pill cut to its width shows its whole text as tooltip and accessible name",
          [&] {
              QWidget *page = show(FirmSection::approvals);
              StatusPill *pill = nullptr;
              for (auto *candidate : page->findChildren<StatusPill *>()) {
                  if (candidate->isVisible() && candidate->text().size() > 1000)
                      pill = candidate;
              }
              ASSERT_TRUE(pill);
              ASSERT_TRUE(bringIntoView(pill, pill->rect().center()));
              grabScreen(root.get(), QStringLiteral("cut-text-status-pill"));
              // A precondition: on a pill that fits, the tooltip and name would prove nothing
              // about cut text.
              ASSERT_TRUE(pill->isElided());
              EXPECT_TRUE(holdsWhole(toolTipAt(pill, pill->rect().center()), pill->text()));
              // Qt keeps and owns this interface, so it must not be deleted here.
              QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(pill);
              ASSERT_TRUE(accessible);
              EXPECT_EQ(accessible->text(QAccessible::Name), spokenText(pill->text()));
          } },
        { "dossier locator: a cut row keeps its description and its primary line, a quote of 4,000 characters, "
          "reachable; it is read as its id and the whole primary line",
          [&] {
              auto *dossier = qobject_cast<DossierWorkbenchView *>(show(FirmSection::analysis));
              ASSERT_TRUE(dossier);
              // Both conditions are needed: an idle store may not have begun loading, and a
              // loading one may still be empty.
              ASSERT_TRUE(waitUntil([&] { return !dossier->store()->isLoading() && !dossier->store()->locators().empty(); }));
              QCoreApplication::processEvents();
              auto *list = dossier->findChild<QListView *>(QStringLiteral("locatorList"));
              ASSERT_TRUE(list);
              auto *delegate = dynamic_cast<ClippedRowDelegate *>(list->itemDelegate());
              ASSERT_TRUE(delegate);
              ASSERT_TRUE(bringIntoView(list));
              grabScreen(root.get(), QStringLiteral("cut-text-dossier-locators"));
              const auto &locators = dossier->store()->locators();
              int longestCut = 0;
              for (int row = 0; row < list->model()->rowCount(); ++row) {
                  SCOPED_TRACE(row);
                  const QModelIndex index = list->model()->index(row, 0);
                  // Moves the list itself; bringIntoView then moves the areas around it. The row's
                  // rectangle is read again afterwards because scrolling has shifted it.
                  list->scrollTo(index);
                  ASSERT_TRUE(bringIntoView(list->viewport(), list->visualRect(index).center()));
                  // The delegate decides at the row's present width, so only rows that really lose
                  // text are held to the checks below.
                  if (!delegate->cutsText(list->visualRect(index), index))
                      continue;
                  // The model row doubles as the index into the store's locators, so both must
                  // keep the same order.
                  const QString description = dossier->locatorDescription(locators[std::size_t(row)]);
                  const QString primary = index.data(Qt::DisplayRole).toString();
                  longestCut = std::max(longestCut, int(primary.size()));
                  expectRowReachable(list, index, description, "description");
                  expectRowReachable(list, index, primary, "primary line");
                  EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(),
                            spokenText(QStringLiteral("选择定位 ") + QString::fromStdString(locators[std::size_t(row)].id())
                                       + QStringLiteral("，") + primary))
                      << "what assistive technology reads";
              }
              // Stays 0 if no row was cut, so this also fails when the loop checked nothing.
              EXPECT_EQ(longestCut, 4000) << "the hostile firm's longest quote is among the cut rows";
          } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.screen);
        row.check();
    }
}

} // namespace
