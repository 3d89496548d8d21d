/*
 * Checks that the sandbox's lists respect the window a request asks for, and that the client
 * accepts what they serve. A row per list, built by routes(), says where the list lives, which
 * window parameters it takes, how to grow it and how the client reads it. The test makes a fresh
 * firm for its row, grows the list, compares a small window with the same part of the full answer
 * and then runs the client's read. Direct reads and writes call the route handlers in process,
 * while the client is given the service's address.
 */
#include "Dlp/DlpExceptionCalls.h"
#include "EntityDiligence/FirmEntityDiligenceAPI.h"
#include "JurisdictionPack/JurisdictionPackClient.h"
#include "LegalIDE/LegalIDECalls.h"
#include "LegalWatcher/FirmLegalWatcherAPI.h"
#include "LocalCounsel/LocalCounselCalls.h"
#include "Professional/BaseF14Review.h"
#include "Professional/ProfessionalTaskBox.h"
#include "ServiceOrders/LocalCounselServiceOrderCalls.h"
#include "ServiceQuotes/ServiceQuoteTransport.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include "SandboxDlp.h"
#include "SandboxEntityDiligence.h"
#include "SandboxJurisdictionPack.h"
#include "SandboxLegalIDE.h"
#include "SandboxLegalWatcher.h"
#include "SandboxLocalCounsel.h"
#include "SandboxProfessional.h"
#include "SandboxServiceOrders.h"
#include "SandboxServiceQuotes.h"
#include "support/FakeFirmService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

constexpr const char *token = "sandbox-token";
constexpr const char *f14Assignment = "a1000000-0000-4000-8000-000000000007";
constexpr const char *quotedCase = "case-2024-001";

// The session id, the three identity ids, the role and the assurance level equal those
// SignInScript answers with.
FirmProfessionalNativeSession nativeSession()
{
    return { "session-jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID, "device-0123456789abcdef",
             "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
             "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "partner", "mfa" };
}

// The hostile firm's lists, every request let in.
class HostileLists
{
public:
    HostileLists()
    {
        const sandbox::HostileTexts *hostile = &sandbox::hostileTexts();
        const auto anyone = [](const RecordedRequest &) { return true; };
        const auto anySession = [](const std::string &) { return true; };
        sandbox::installEntityDiligence(service, anyone, hostile);
        // The jurisdiction-pack routes need the gate this returns, so the professional routes are
        // installed first.
        const auto gate = sandbox::installProfessional(service, "123456", anySession, hostile);
        sandbox::installJurisdictionPack(service, gate, anySession, hostile);
        sandbox::installServiceOrders(service, "123456", anySession, hostile);
        sandbox::installServiceQuotes(service, anySession, hostile);
        sandbox::installLegalIDE(service, anySession, hostile);
        sandbox::installLegalWatcher(service, anyone, hostile);
        sandbox::installLocalCounsel(service, "acct-demo-0001", anyone, hostile);
        sandbox::installDlpExceptions(service, "acct-demo-0001", anyone, hostile);
    }

    // The records a GET of `path` answers with (an envelope's items).
    json get(const std::string &path, const std::string &query) const
    {
        const FirmProfessionalNativeSession session = nativeSession();
        // Built by hand and given straight to the handler, so no HTTP layer comes between; the
        // session headers have to be filled in here.
        RecordedRequest request { "GET", path, "/api/v1" + path, query,
                                  { { "X-Tavelin-Client-ID", session.clientID }, { "X-Tavelin-Device-ID", session.deviceID },
                                    { "X-Tavelin-Session-JTI", session.sessionJTI } },
                                  {} };
        // handlerFor() returns an empty function for a path without a route, and calling that
        // throws std::bad_function_call.
        const ScriptedAnswer answer = service.handlerFor("GET", path)(request);
        EXPECT_EQ(answer.status, 200) << path << "?" << query << ": " << answer.body.substr(0, 200);
        const json body = json::parse(answer.body, nullptr, false);
        // An envelope without `items` gives null, whose size is 0.
        return body.is_object() ? body.value("items", json()) : body;
    }

    // A write as a user makes it: a gateway may refuse a path's first attempt, the next one reaches the service.
    void post(const std::string &path, const json &body)
    {
        // Static, so the numbering runs on across firms. Each attempt takes a new key (grow-1,
        // then grow-2), so a retry does not carry the key of the refused attempt.
        static int key = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            RecordedRequest request { "POST", path, "/api/v1" + path, {},
                                      { { "Idempotency-Key", "grow-" + std::to_string(++key) } }, body.dump() };
            const int status = service.handlerFor("POST", path)(request).status;
            // Integer division keeps the hundreds: 201 gives 2 and returns, 409 gives 4 and goes
            // round again.
            if (status / 100 == 2)
                return;
        }
        ADD_FAILURE() << "POST " << path << " was refused twice";
    }

    // Declared before `client`, whose initialiser asks it for its address; members are initialised
    // in this order.
    FakeFirmService service;
    const FirmAPIClient client { APIConfiguration { service.baseURL() } };
};

// Which window parameters a route is asked with; for `none` the test sends neither and skips the
// window comparison.
enum class Window { limitAndOffset, limitOnly, none };

// A list the sandbox serves, and how it is made to hold more than its window shows.
struct ListRoute
{
    const char *name;
    std::string path;
    std::string query;   // what the route is asked with besides its window
    std::size_t maximum; // the records its contract lets a list hold
    Window window;
    // Adds records to the list, each like its first, as its own writes do.
    std::function<void(HostileLists &)> grow;
    // The client's own read of the list, as its screen asks for it (a catalogue page after page): the number of
    // records it accepted.
    std::function<std::size_t(const HostileLists &)> read;
    // The part asked for to see the window, past the first record, and the records that takes.
    std::size_t limit = 2;
    // Offset 1 with limit 2 covers records 1 and 2, counted from 0. With at least 4 records, one
    // is left out before the window and one after it, so a route that ignored either parameter
    // would give a different answer.
    std::size_t offset = 1;
    std::size_t holdsAtLeast = 4;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages rather
// than the raw bytes of the struct.
void PrintTo(const ListRoute &route, std::ostream *out)
{
    *out << route.name;
}

// `status=active` and `limit=2&offset=1` give `status=active&limit=2&offset=1`; an empty query
// gives the second part alone, without a separator.
std::string joined(const std::string &query, const std::string &more)
{
    return query.empty() ? more : query + "&" + more;
}

// `count` more records like the list's first, through the route's own create.
std::function<void(HostileLists &)> copiesOfTheFirst(const std::string &path, int count, json extra = json::object())
{
    // Captured by value, because the function runs inside the test, after these arguments are
    // gone.
    return [=](HostileLists &firm) {
        // at(0) throws on an empty array, so the list must already hold a record to copy. It is
        // read once, so the copies share one body and differ only in their idempotency key.
        json first = firm.get(path, {}).at(0);
        first.update(extra);
        for (int n = 0; n < count; ++n)
            firm.post(path, first);
    };
}

std::string entityPath(const char *list)
{
    return std::string(FirmEntityDiligenceAPI::root) + "/subj-huadong/" + list;
}

FirmEntityDiligenceAPI entityAPI(const HostileLists &firm)
{
    return FirmEntityDiligenceAPI(firm.client, token);
}

// The values of a row follow the order of ListRoute's fields; a row that names no limit, offset or
// minimum takes the defaults. A row with `none` for growing relies on the records the firm starts
// with. The functions are only stored here and receive their firm from the test.
std::vector<ListRoute> routes()
{
    const std::string professional = "/company/global-legal/professional/";
    const std::string orders = professional + "local-counsel/v2/service-orders";
    const auto none = [](HostileLists &) {};
    return {
        // The hostile firm holds the 100 subjects a list may; one creation makes 101.
        { "entity subjects", std::string(FirmEntityDiligenceAPI::root), {}, 100, Window::limitAndOffset,
          copiesOfTheFirst(std::string(FirmEntityDiligenceAPI::root), 1),
          [](const HostileLists &firm) { return entityAPI(firm).listSubjects().size(); } },
        { "entity authorizations", entityPath("authorizations"), {}, 100, Window::limitAndOffset,
          copiesOfTheFirst(entityPath("authorizations"), 2),
          [](const HostileLists &firm) { return entityAPI(firm).authorizations("subj-huadong").size(); } },
        { "entity snapshots", entityPath("snapshots"), {}, 100, Window::limitAndOffset,
          copiesOfTheFirst(entityPath("snapshots"), 2),
          [](const HostileLists &firm) { return entityAPI(firm).snapshots("subj-huadong").size(); } },
        { "entity relationships", entityPath("relationships"), {}, 100, Window::limitAndOffset,
          copiesOfTheFirst(entityPath("relationships"), 2),
          [](const HostileLists &firm) { return entityAPI(firm).relationships("subj-huadong").size(); } },
        { "entity corrections", entityPath("corrections"), {}, 100, Window::limitAndOffset,
          copiesOfTheFirst(entityPath("corrections"), 3),
          [](const HostileLists &firm) { return entityAPI(firm).corrections("subj-huadong").size(); } },
        { "professional assignments", professional + "assignments", "status=active", 200, Window::limitAndOffset, none,
          [](const HostileLists &firm) {
              return loadProfessionalAssignments(firm.client, nativeSession(), std::nullopt, "active", 200, 0).size();
          } },
        { "F14 cells", "/company/global-legal/due-diligence/professional/assignments/" + std::string(f14Assignment) + "/cells",
          {}, 100, Window::limitAndOffset, none,
          [](const HostileLists &firm) {
              // The cells are read through an assignment object, so the client has to load that
              // first, with the same session values.
              const auto assignment = loadProfessionalAssignment(firm.client, f14Assignment, nativeSession());
              return loadBaseF14DueDiligenceCells(firm.client, assignment, nativeSession()).size();
          } },
        { "jurisdiction-pack assignments", professional + "jurisdiction-pack-assignments", {}, 200,
          Window::limitAndOffset, none,
          [](const HostileLists &firm) { return loadJurisdictionPackAssignments(firm.client, nativeSession(), 200, 0).size(); } },
        { "local-counsel engagements", professional + "local-counsel/engagements", {}, 200, Window::limitAndOffset,
          none, [](const HostileLists &firm) { return loadLocalCounselEngagements(firm.client, token, 200, 0).size(); } },
        // The queue holds one check, and no write adds one: the window past it is empty.
        { "local-counsel conflict checks", professional + "local-counsel/conflict-checks", {}, 200,
          Window::limitAndOffset, none,
          [](const HostileLists &firm) { return loadLocalCounselConflictChecks(firm.client, token, 200, 0).size(); }, 1, 1, 1 },
        // The hostile engagement with 2,500 events.
        { "local-counsel events", professional + "local-counsel/engagements/lc-eng-h-1000/events", {}, 200,
          Window::limitAndOffset, none,
          [](const HostileLists &firm) { return loadLocalCounselEvents(firm.client, "lc-eng-h-1000", token, 200, 0).size(); } },
        { "service orders", orders, {}, 200, Window::limitAndOffset, none,
          [](const HostileLists &firm) { return loadLocalCounselServiceOrders(firm.client, nativeSession(), 200, 0).size(); } },
        // The hostile order with 5,000 events.
        { "service-order events", orders + "/so-h-1000/events", {}, 200, Window::limitAndOffset, none,
          [](const HostileLists &firm) {
              return loadLocalCounselServiceOrderEvents(firm.client, "so-h-1000", nativeSession(), 200, 0).size();
          } },
        { "pending DLP exceptions", "/dlp-exceptions", "status=pending", 200, Window::limitOnly, none,
          [](const HostileLists &firm) { return loadPendingDlpExceptions(firm.client, token, 200).size(); } },
        { "legal-watcher candidates", "/legal-watchers/candidates", {}, 100, Window::limitOnly, none,
          [](const HostileLists &firm) { return legalWatcherCandidates(firm.client, token, std::nullopt, 100).size(); } },
        { "legal-watcher intents", "/legal-watchers/notification-intents", {}, 100, Window::limitOnly, none,
          [](const HostileLists &firm) {
              return legalWatcherNotificationIntents(firm.client, token, std::nullopt, 100).size();
          } },
        // Already served page by page: the client reads the whole catalogue.
        { "legal IDE capabilities", "/qa/ide/capabilities", {}, 100, Window::limitAndOffset, none,
          [](const HostileLists &firm) { return loadLegalIDECapabilities(firm.client, nativeSession()).size(); } },
        // Created until the case has 101 quotes.
        { "service quotes", "/service-quotes", std::string("case_id=") + quotedCase, 100, Window::none,
          [](HostileLists &firm) {
              const json quotes = firm.get("/service-quotes", std::string("case_id=") + quotedCase);
              json first = quotes.at(0);
              // A listed quote holds its case version as `case_version_snapshot`; the create
              // request sends the same value as `expected_case_version`.
              first["expected_case_version"] = first["case_version_snapshot"];
              // Posts 101 minus the quotes already held: with 3 held the loop runs from 3 to 100,
              // which is 98 posts. The list is not read again meanwhile, so the count relies on
              // each post adding one quote.
              for (std::size_t held = quotes.size(); held <= 100; ++held)
                  firm.post("/service-quotes", first);
          },
          [](const HostileLists &firm) {
              return FirmServiceQuoteTransport(firm.client).list(quotedCase, nativeSession()).size();
          } },
    };
}

class SandboxLists : public ::testing::TestWithParam<ListRoute>
{
};

// Each list is served within its window, however many records the sandbox holds: at most its limit (the
// contract's maximum when none is asked for) from its offset, and the client's own read of it passes its checks.
TEST_P(SandboxLists, AreServedWithinTheirLimitAndOffset)
{
    const ListRoute &route = GetParam();
    // A firm per row, so what grow() adds cannot leak into another list's counts.
    HostileLists firm;
    route.grow(firm);

    const std::string maximum = "limit=" + std::to_string(route.maximum);
    // The reference answer: the largest part the contract allows, from the first record. A `none`
    // route is sent no limit, so there the cap has to come from the route itself.
    const json whole = firm.get(route.path, joined(route.query, route.window == Window::limitAndOffset ? maximum + "&offset=0"
                                                                : route.window == Window::limitOnly     ? maximum
                                                                                                        : std::string()));
    EXPECT_LE(whole.size(), route.maximum);

    if (route.window != Window::none) {
        // More records than the limit, from an offset.
        const std::size_t offset = route.window == Window::limitAndOffset ? route.offset : 0;
        // Asserted rather than expected, since the slice below would start past the end of a list
        // shorter than the offset.
        ASSERT_GE(whole.size(), route.holdsAtLeast) << "too few records to show a window";
        const std::string window = "limit=" + std::to_string(route.limit)
            + (route.window == Window::limitAndOffset ? "&offset=" + std::to_string(offset) : std::string());
        // Cut to the list: 4 records give min(1 + 2, 4) = 3, so records 1 and 2 are expected. The
        // single conflict check gives min(1 + 1, 1) = 1, so start and end meet and an empty array
        // is expected.
        const std::size_t end = std::min(offset + route.limit, whole.size());
        EXPECT_EQ(firm.get(route.path, joined(route.query, window)),
                  json(std::vector<json>(whole.begin() + std::ptrdiff_t(offset), whole.begin() + std::ptrdiff_t(end))));
    }

    std::size_t read = 0;
    // An exception becomes a failure that carries its text; `read` then stays 0, so the check
    // after it fails as well.
    try {
        read = route.read(firm);
    } catch (const std::exception &error) {
        ADD_FAILURE() << "the client refused the list: " << error.what();
    }
    EXPECT_GT(read, 0u);
}

// GoogleTest takes only letters, digits and underscores in these names, and they must differ from
// each other: `service-order events` becomes `service_order_events`.
INSTANTIATE_TEST_SUITE_P(Routes, SandboxLists, ::testing::ValuesIn(routes()), [](const auto &test) {
    std::string name = test.param.name;
    for (char &c : name)
        if (c == ' ' || c == '-')
            c = '_';
    return name;
});

} // namespace
