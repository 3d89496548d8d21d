/*
 * Runs the quote transport against the sandbox service and checks that its prepared quotes decode
 * and that changes to them obey their versions. The single test goes in a fixed order: list and
 * events, a submit, a withdrawal that has to be refused, then a new draft. The refusal depends on
 * the submit before it, so these steps cannot be swapped.
 */
#include "ServiceQuotes/ServiceQuoteTransport.h"

#include "../App/AppTestSupport.h"

#include <set>

using namespace varnel;
using namespace varnel::test;

namespace {

using SandboxServiceQuotesTest = SignedInWindow;

// The demonstration quotes pass the client's strict contract, and the sandbox moves them as the service would.
TEST_F(SandboxServiceQuotesTest, DemonstrationQuotesDecodeAndMove)
{
    signIn();
    const auto session = root->session()->professionalSession();
    ASSERT_TRUE(session);
    const FirmServiceQuoteTransport transport { FirmAPIClient(APIConfiguration { service.baseURL() }) };

    const auto quotes = transport.list("case-2024-001", *session);
    std::set<ServiceQuoteStatus> statuses;
    for (const auto &quote : quotes) {
        statuses.insert(quote.status);
        // A quote has one event for each version it has reached, so one at version 3 must come
        // with three.
        EXPECT_EQ(transport.events(quote.id, *session).size(), std::size_t(quote.version)) << quote.id;
    }
    EXPECT_EQ(statuses, (std::set<ServiceQuoteStatus> { ServiceQuoteStatus::draft, ServiceQuoteStatus::pendingReview,
                                                        ServiceQuoteStatus::approved, ServiceQuoteStatus::issued,
                                                        ServiceQuoteStatus::withdrawn }));

    const ServiceQuote submitted = transport.submit("sq-2024-001-draft", 1, *session);
    EXPECT_EQ(submitted.status, ServiceQuoteStatus::pendingReview);
    EXPECT_EQ(transport.events(submitted.id, *session).size(), 2u);
    try {
        // The submit above took this draft from version 1 to 2, so naming version 1 again is out
        // of date and has to be answered with a 409.
        transport.withdraw("sq-2024-001-draft", 1, "客户决定暂缓", std::string(64, 'f'), *session);
        ADD_FAILURE() << "a stale version was accepted";
    } catch (const FirmProfessionalHTTPError &e) {
        EXPECT_EQ(e.status(), 409);
    }
    const ServiceQuote created = transport.create(
        ServiceQuoteDraft::make("case-2023-118", 7, ServiceQuoteType::annualCounsel, "年度常年法律顾问",
                                ServiceQuoteFeeMethod::annualRetainer, "CNY", "120000", true, { "日常合同审查" },
                                { "每月不超过二十小时" }, { "诉讼代理" }, { "月度法律意见" }, "超出约定工时另行计费", 60,
                                std::string(64, 'a')),
        *session);
    EXPECT_EQ(created.status, ServiceQuoteStatus::draft);
    // The new draft joins the one quote that the case already had.
    EXPECT_EQ(transport.list("case-2023-118", *session).size(), 2u);
}

} // namespace
