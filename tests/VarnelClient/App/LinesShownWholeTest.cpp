/*
 * Opens six screens of the signed-in window at one small size and checks that their long texts are
 * drawn in full or up to a set number of lines. A table pairs a screen name with a check; the loop
 * at the end runs them in order on the same window and session. A check opens its section, waits
 * for the data where it loads late, lets the layout settle, saves a picture and then measures the
 * widgets. Since the window is shared, a check that opens a sheet has to close it again.
 */
#include "App/FirmShellView.h"
#include "Cases/CaseAccessManagementSheet.h"
#include "Cases/CaseDetailView.h"
#include "Cases/CasesView.h"
#include "Dlp/DlpExceptionLifecycleView.h"
#include "Dossier/DossierWorkbenchStore.h"
#include "Dossier/DossierWorkbenchView.h"
#include "EnterpriseProvisioning/EnterpriseClientsView.h"
#include "LawKnowledge/ControlledLawKnowledgeView.h"
#include "Operations/OperationsView.h"
#include "Theme/ThemeWidgets.h"

#include "AppTestSupport.h"

#include <QFontMetrics>
#include <QListView>

#include <functional>

using namespace varnel;
using namespace varnel::test;

namespace {

// Service texts that their screens show whole (a label and its value, a requester line, a sheet's names), or to
// the lines the screen allows, in the hostile firm at the narrowest window.
class LinesShownWhole : public HostileWindow
{
};

// A label shows every line of its text: none cut, and the height those lines need.
void expectWhole(const NaturalWidthLabel *label, const char *what)
{
    // findChild gives null when no label has the wanted name; stopping here keeps the two checks
    // below from reading through it.
    ASSERT_TRUE(label) << what;
    EXPECT_FALSE(label->isElided()) << what;
    // A label can hold unshortened text and still be squeezed by its layout, so its height is
    // compared with what the text needs at the present width. More height than needed is fine.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << what;
}

TEST_F(LinesShownWhole, PerScreen)
{
    signIn();
    // The size is set before a screen is opened, and the events are run, so the screens below are
    // laid out at 980 pixels wide.
    root->resize(980, 680);
    QCoreApplication::processEvents();

    struct Row
    {
        // Becomes the trace printed with a failure, so a failed label check can be tied to its
        // screen.
        const char *screen;
        std::function<void()> check;
    };
    const Row rows[] = {
        { "case detail: each info value wraps whole",
          [&] {
              auto *cases = qobject_cast<CasesView *>(show(FirmSection::cases));
              ASSERT_TRUE(cases && cases->detailView());
              // The checks below count on this case's data: three info values, the third of them
              // with four lines.
              ASSERT_EQ(cases->detailView()->firmCase().id, "case-2024-001");
              const auto values = cases->detailView()->findChildren<NaturalWidthLabel *>(QStringLiteral("infoValue"));
              // Asserted before the loop because values[0] to values[2] are read by index.
              ASSERT_EQ(values.size(), 3);
              for (int i = 0; i < 3; ++i) {
                  // Each row's first 600 pixels: a runaway court wraps over many more.
                  QWidget *row = values[i]->parentWidget();
                  // Only the picture is cropped: a row 2400 pixels tall is saved as its top 600, a
                  // row of 90 is saved whole. The label checks below do not depend on it.
                  row->grab(QRect(0, 0, row->width(), std::min(row->height(), 600)))
                      .save(QCoreApplication::applicationDirPath()
                            + QStringLiteral("/screenshots/lines-whole-case-detail-row%1.png").arg(i));
              }
              // The first 20 characters name the value in a failure; the temporary UTF-8 bytes
              // live until the call returns.
              for (const NaturalWidthLabel *value : values)
                  expectWhole(value, value->text().left(20).toUtf8().constData());
              // 下一动作 of four lines shows four.
              EXPECT_EQ(values[2]->shownLines(values[2]->width()),
                        QStringList({ QStringLiteral("第一行"), QStringLiteral("第二行"), QStringLiteral("第三行"),
                                      QStringLiteral("第四行") }));
          } },
        { "case access sheet: the case name, each assignment's name and caption whole",
          [&] {
              auto *cases = qobject_cast<CasesView *>(show(FirmSection::cases));
              ASSERT_TRUE(cases && cases->detailView());
              cases->detailView()->openAccessManagement();
              CaseAccessManagementSheet *sheet = cases->detailView()->accessSheet();
              ASSERT_TRUE(sheet);
              // The store is tested for null first, as it may not be there yet when the sheet has
              // just opened.
              ASSERT_TRUE(waitUntil([&] { return sheet->store() && !sheet->store()->isLoading(); }));
              QCoreApplication::processEvents();
              grabScreen(sheet, QStringLiteral("lines-whole-case-access"));
              auto *name = sheet->findChild<NaturalWidthLabel *>(QStringLiteral("sheetCaseName"));
              expectWhole(name, "case name");
              // A label that is not elided could still have been given a shortened text, so the
              // text itself is compared with the case's name.
              EXPECT_EQ(name->text(), cases->detailView()->firmCase().name.c_str());
              const auto names = sheet->findChildren<NaturalWidthLabel *>(QStringLiteral("assignmentName"));
              // With no labels found the loop below would pass without checking a thing.
              ASSERT_GE(names.size(), 2);
              for (const NaturalWidthLabel *label : names)
                  expectWhole(label, "assignment name");
              for (const NaturalWidthLabel *label : sheet->findChildren<NaturalWidthLabel *>(QStringLiteral("assignmentCaption")))
                  expectWhole(label, "assignment caption");
              // Wrapping names makes the sheet taller; it still has to fit the window's height.
              EXPECT_LE(sheet->height(), root->height());
              // Closes the sheet and lets the events finish, because the next row uses the same
              // window.
              sheet->reject();
              QCoreApplication::processEvents();
          } },
        { "DLP review card: the requester line keeps its revision in view",
          [&] {
              auto *page = qobject_cast<OperationsView *>(show(FirmSection::approvals));
              ASSERT_TRUE(page && page->review());
              ASSERT_TRUE(waitUntil([&] { return page->review()->card("dlp-h-1000"); }));
              QCoreApplication::processEvents();
              DlpExceptionCard *card = page->review()->card("dlp-h-1000");
              grabScreen(card, QStringLiteral("lines-whole-dlp-card"));
              auto *requester = card->findChild<NaturalWidthLabel *>(QStringLiteral("dlpRequester"));
              expectWhole(requester, "requester");
              // The revision stands at the end of the line, the part a cut would remove first, so
              // the last line shown must end with it.
              EXPECT_TRUE(requester->shownLines(requester->width()).last().endsWith(QStringLiteral("修订：1")));
          } },
        { "enterprise clients: a record's company, plan and contact lines wrap whole",
          [&] {
              auto *view = qobject_cast<EnterpriseClientsView *>(show(FirmSection::enterpriseClients));
              ASSERT_TRUE(view);
              // Waiting for rows as well as for the end of loading matters: rows().front() below
              // needs at least one.
              ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && !view->rows().empty(); }));
              QCoreApplication::processEvents();
              grabScreen(root.get(), QStringLiteral("lines-whole-enterprise"));
              for (const char *line : { "companyName", "planLine", "contactLine" })
                  expectWhole(view->rows().front()->findChild<NaturalWidthLabel *>(QString::fromLatin1(line)), line);
          } },
        { "law knowledge: a knowledge card's title and subtitle wrap whole",
          [&] {
              auto *view = qobject_cast<ControlledLawKnowledgeView *>(show(FirmSection::knowledgeGraph));
              ASSERT_TRUE(view);
              QCoreApplication::processEvents();
              grabScreen(root.get(), QStringLiteral("lines-whole-knowledge"));
              const QWidget *card = view->findChild<QWidget *>(QStringLiteral("knowledgeCard"));
              ASSERT_TRUE(card);
              expectWhole(card->findChild<NaturalWidthLabel *>(QStringLiteral("knowledgeTitle")), "title");
              expectWhole(card->findChild<NaturalWidthLabel *>(QStringLiteral("knowledgeSubtitle")), "subtitle");
          } },
        { "dossier locator rows: the primary line on up to three lines",
          [&] {
              auto *dossier = qobject_cast<DossierWorkbenchView *>(show(FirmSection::analysis));
              ASSERT_TRUE(dossier);
              ASSERT_TRUE(waitUntil([&] { return !dossier->store()->isLoading() && !dossier->store()->locators().empty(); }));
              QCoreApplication::processEvents();
              auto *list = dossier->findChild<QListView *>(QStringLiteral("locatorList"));
              ASSERT_TRUE(list);
              list->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/lines-whole-locators.png"));
              // The bounds for long rows are counted in lines of the body font, so they follow the
              // font of the machine.
              const int lineSpacing = QFontMetrics(MacTheme::font(MacTheme::TextStyle::body)).lineSpacing();
              int longRows = 0;
              int shortRows = 0;
              for (int row = 0; row < list->model()->rowCount(); ++row) {
                  const QModelIndex index = list->model()->index(row, 0);
                  const int height = list->visualRect(index).height();
                  // Splits the rows by text length. With a line spacing of 20, a long row has to
                  // be 61 to 99 pixels high: room for three lines and some padding, but not for
                  // five lines.
                  if (index.data(Qt::DisplayRole).toString().size() > 200) {
                      // 300 characters take more than three lines at this width: three are shown, no more.
                      EXPECT_GT(height, 3 * lineSpacing) << row;
                      EXPECT_LT(height, 5 * lineSpacing) << row;
                      ++longRows;
                  } else {
                      EXPECT_EQ(height, 54) << row;
                      ++shortRows;
                  }
              }
              // Both kinds must occur, or one of the two branches above would have tested nothing.
              EXPECT_GT(longRows, 0);
              EXPECT_GT(shortRows, 0);
              EXPECT_EQ(list->height(), [&] {
                  int height = 2;
                  // A list with fewer than eight rows is summed over those it has. Eight short
                  // rows of 54 give 2 + 432 = 434; three give 164.
                  for (int row = 0; row < std::min(list->model()->rowCount(), 8); ++row)
                      height += list->visualRect(list->model()->index(row, 0)).height();
                  return height;
              }()) << "the list is as tall as its first eight rows";
          } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.screen);
        // An ASSERT inside a check returns from that lambda only, so the screens after a failed
        // one are still checked.
        row.check();
    }
}

} // namespace
