/*
 * Checks that a button in a lazily built row acts on the record that row shows, even when rows are
 * built from the end of the list. A table describes each list: the section it lives in, how to
 * read its records, which buttons to press and how to observe the outcome. One test walks that
 * table in a single signed-in window, building rows backwards until one offers a usable button. It
 * then compares the record at that row's index with the path of the request sent or with the
 * page's selection.
 */
#include "Dlp/DlpExceptionLifecycleStore.h"
#include "Dlp/DlpExceptionLifecycleView.h"
#include "EnterpriseProvisioning/EnterpriseClientsView.h"
#include "JurisdictionPack/JurisdictionPackPanelModel.h"
#include "JurisdictionPack/JurisdictionPackProfessionalView.h"
#include "Layout/LazyStack.h"
#include "LegalWatcher/FirmLegalWatcherView.h"
#include "LocalCounsel/LocalCounselProfessionalView.h"
#include "LocalCounsel/LocalCounselReviewerModel.h"
#include "PrivilegeCustody/PrivilegeCustodyProfessionalView.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "ServiceOrders/LocalCounselServiceOrderView.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"

#include <QPushButton>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <utility>

using namespace varnel;
using namespace varnel::test;

namespace {

// A list's rows and the identifier of the record at an index, as its screen holds them.
struct LastRecord
{
    // Null while the page doesn't yet hold the view or its list, which is why the test polls for
    // it.
    LazyStack *list = nullptr;
    // Reads the view's records when called, not when created, so a press that changes the list can
    // change the answer.
    std::function<std::string(int index)> id;
};

// One kind of lazily built list with row buttons. A press either sends a request naming its record in the path, or
// takes its record into a sheet or a choice (`taken`).
struct RowAim
{
    const char *name;
    FirmSection section;
    std::function<LastRecord(QWidget *page)> last;
    std::vector<const char *> buttons;
    // Both this and the path stay null when `taken` is set. Without `taken` both are required,
    // since they are compared with the recorded requests.
    const char *method = nullptr;
    const char *path = nullptr;
    std::function<std::optional<std::string>(QWidget *page)> taken = {};
};

// findChild searches descendants only, so the page itself is tried first. The result is null if
// neither matches.
template <class View>
View *viewIn(QWidget *page)
{
    if (auto *view = qobject_cast<View *>(page))
        return view;
    return page->findChild<View *>();
}

// Builds the lookup for one screen. The returned id function keeps a plain pointer to the view, so
// it may be used only while that page is alive; an index outside the records throws from at().
template <class View, class Records>
std::function<LastRecord(QWidget *)> lastOf(const char *list, Records records)
{
    return [list, records](QWidget *page) {
        View *view = viewIn<View>(page);
        if (!view)
            return LastRecord {};
        return LastRecord { view->template findChild<LazyStack *>(QString::fromLatin1(list)),
                            [view, records](int index) { return std::string(records(view).at(std::size_t(index)).id); } };
    };
}

// Several lists share the globalLegal section, so the view type given to lastOf is what tells them
// apart. Where two buttons are named, a row offering either one will do.
const RowAim rowAims[] = {
    { "enterprise", FirmSection::enterpriseClients,
      lastOf<EnterpriseClientsView>("provisioningRows", [](auto *view) -> const auto & { return view->records(); }),
      { "scheduleSuspensionButton", "resendInviteButton" }, "POST", "/firm/enterprise-provisioning/" },
    { "dlp", FirmSection::approvals,
      lastOf<DlpExceptionLifecycleView>("dlpList", [](auto *view) -> const auto & { return view->store()->requests(); }),
      { "dlpApprove" }, "POST", "/dlp-exceptions/" },
    { "legalWatcher", FirmSection::legalWatcher,
      lastOf<FirmLegalWatcherView>("intentRows", [](auto *view) -> const auto & { return view->intents(); }),
      { "acknowledgeButton" }, "POST", "/legal-watchers/notification-intents/" },
    { "taskBox", FirmSection::globalLegal,
      lastOf<ProfessionalAssignmentsView>("assignmentsList", [](auto *view) -> const auto & { return view->assignments(); }),
      { "assignmentActionButton" }, nullptr, nullptr,
      [](QWidget *page) -> std::optional<std::string> {
          // With nothing chosen the result is nullopt, which never equals a record's id, so a
          // press that selects nothing fails the check.
          const auto &chosen = viewIn<ProfessionalAssignmentsView>(page)->selectedAssignment();
          return chosen ? std::optional(chosen->id) : std::nullopt;
      } },
    { "f21", FirmSection::globalLegal,
      lastOf<JurisdictionPackProfessionalView>("jurisdictionPackList",
                                               [](auto *view) -> const auto & { return view->model()->assignments(); }),
      { "jurisdictionPackActionButton" }, nullptr, nullptr,
      [](QWidget *page) -> std::optional<std::string> {
          const auto &chosen = viewIn<JurisdictionPackProfessionalView>(page)->model()->selectedAssignment();
          return chosen ? std::optional(chosen->id) : std::nullopt;
      } },
    { "privilegeCustody", FirmSection::globalLegal,
      lastOf<PrivilegeCustodyProfessionalView>("privilegeCustodyQueue",
                                               [](auto *view) -> const auto & { return view->assignments(); }),
      { "privilegeCustodySelectButton" }, "GET", "/company/global-legal/privilege-custody/professional/assignments/" },
    { "localCounselCards", FirmSection::globalLegal,
      lastOf<LocalCounselProfessionalView>("localCounselCards",
                                           [](auto *view) -> const auto & { return view->model()->engagements(); }),
      { "eventsButton" }, "GET", "/company/global-legal/professional/local-counsel/" },
    { "serviceOrders", FirmSection::globalLegal,
      lastOf<LocalCounselServiceOrderView>("serviceOrdersList", [](auto *view) -> const auto & { return view->orders(); }),
      { "orderEventsButton" }, "GET", "/company/global-legal/professional/local-counsel/v2/service-orders/" },
};

// Matches the id as a whole path segment, raw or percent-encoded. For id "a-1", "/x/a-1/events"
// and "/x/a-1" match, but "/x/a-12" doesn't, so a neighbour with a similar id can't pass.
bool names(const std::string &path, const std::string &id)
{
    const std::string encoded = QUrl::toPercentEncoding(QString::fromStdString(id)).toStdString();
    for (const std::string &form : { id, encoded }) {
        if (path.find("/" + form + "/") != std::string::npos || path.ends_with("/" + form))
            return true;
    }
    return false;
}

} // namespace

// Every kind of long list, its last row built first (Shift+Tab coming into the list from below does so), then that
// row's button pressed: the press acts on the record the row shows, the list's last, never on one bound to the row by
// the order the rows were built in.
TEST_F(HostileWindow, APressActsOnTheRecordItsRowShowsHoweverTheRowsWereBuilt)
{
    signIn();
    root->resize(980, 680);
    for (const RowAim &aim : rowAims) {
        SCOPED_TRACE(aim.name);
        QWidget *page = show(aim.section);
        ASSERT_TRUE(page);
        LastRecord last;
        // The lookup is repeated on each poll because the view, its list and its rows may appear
        // only after the section is shown.
        ASSERT_TRUE(waitUntil([&] {
            last = aim.last(page);
            return last.list && last.list->count() >= 60;
        })) << "the list is not long";
        // Some rows must still be unbuilt, or building from the end would be no different from
        // building in order.
        ASSERT_FALSE(last.list->isWhole()) << "the list was built whole";
        // The last row offering the button, built from the list's end up (a record at the end may offer none).
        const int count = last.list->count();
        QPushButton *button = nullptr;
        int at = count;
        // Tries at most the last ten rows. The decrement also runs after the pass that finds a
        // button, so `at` ends as that row's index: with 60 rows and a button in the last, the
        // pass starts at 60, inspects item 59 and leaves `at` at 59.
        for (; at > count - 10 && !button; --at) {
            ASSERT_TRUE(last.list->buildBefore(at));
            QWidget *row = last.list->itemAt(at - 1);
            ASSERT_TRUE(row);
            for (const char *name : aim.buttons) {
                for (QPushButton *each : row->findChildren<QPushButton *>(QString::fromLatin1(name))) {
                    // The first usable button is kept, as later passes see `button` already set.
                    // isHidden ignores hidden ancestors, so only the button's own state counts.
                    if (!button && !each->isHidden() && each->isEnabled())
                        button = each;
                }
            }
        }
        ASSERT_TRUE(button) << "the last rows offer no button to press";
        // `at` is now the pressed row's own index, so this requires the row just above it to be
        // unbuilt.
        ASSERT_FALSE(last.list->itemAt(at - 1)) << "the rows were built in order";
        // Read before the click, because the press may change the records or their order.
        const std::string id = last.id(at);

        // Requests pile up over the whole table, so only those recorded from this position on can
        // belong to this press.
        const std::size_t before = service.requests().size();
        button->click();
        if (aim.taken) {
            EXPECT_EQ(aim.taken(page), id);
        } else {
            std::vector<RecordedRequest> sent;
            ASSERT_TRUE(waitUntil([&] {
                sent.clear();
                const auto requests = service.requests();
                for (std::size_t index = before; index < requests.size(); ++index) {
                    if (requests[index].method == aim.method && requests[index].path.starts_with(aim.path))
                        sent.push_back(requests[index]);
                }
                return !sent.empty();
            })) << "the press sent nothing";
            // Each matching request must name the record, so one correct request can't hide
            // another sent for a different row.
            for (const RecordedRequest &request : sent)
                EXPECT_TRUE(names(request.path, id)) << request.method << " " << request.path << ", not " << id;
        }
        // Lets this list's background calls finish first, so that late requests aren't counted
        // against the next entry, which may share its section and path prefix.
        ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(60)));
    }
}
