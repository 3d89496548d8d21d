/*
 * Reads assignments over the native professional channel and sends a professional's decision on
 * one of them as a step-up write. The reads check the session, send a GET and decode the answer,
 * with decoding failures reported as invalidServerResponse. The write gives runStepUpWrite a
 * policy whose prepare callback reads the assignment again and builds scope, path and body from
 * that copy, and whose grant callback ties the grant to a scope and an expiry. Nothing is cached
 * between calls, so a scope's versions come from the read just made.
 */
#include "Professional/ProfessionalTaskBox.h"

#include "Transport/StrictJSON.h"
#include "Transport/ValueForms.h"

#include <QString>

#include <algorithm>

namespace varnel {

namespace {

using Kind = BaseProfessionalClientError::Kind;

// Shared by the list and the single read. The writes spell out their own prefix in
// prepareProfessionalAction, so a changed base path has to be edited in both places.
constexpr std::string_view assignmentsPath = "/company/global-legal/professional/assignments";

std::string encodedSegment(std::string_view identifier)
{
    // The listed characters have a meaning of their own in a URL: a slash starts another segment,
    // "?" the query, "#" the fragment and "%" an escape. An empty result falls back to the
    // identifier as given.
    const std::string encoded = percentEncodePath(identifier, "/?#%");
    return encoded.empty() ? std::string(identifier) : encoded;
}

// Parsing and decoding share one try, so malformed JSON and well-formed JSON with a bad field
// reach the caller as the same error kind.
template <typename Decode>
auto decodeProfessional(std::string_view body, Decode decode)
{
    try {
        return decode(strict::parse(body));
    } catch (const std::exception &) {
        throw BaseProfessionalClientError(Kind::invalidServerResponse);
    }
}

// UUID text may spell its hexadecimal digits in either case, so "AB12" and "ab12" must match. No
// other difference is forgiven.
bool sameUUID(std::string_view a, std::string_view b)
{
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive)
        == 0;
}

} // namespace

std::vector<BaseProfessionalAssignment> decodeProfessionalAssignments(std::string_view body)
{
    return decodeProfessional(body, [](const nlohmann::json &json) {
        // A range-for over a JSON object walks its values, and over null it finds nothing, so
        // without this check null would pass as an empty list.
        if (!json.is_array())
            throw DecodingError("列表响应无效");
        std::vector<BaseProfessionalAssignment> assignments;
        assignments.reserve(json.size());
        for (const auto &item : json)
            assignments.push_back(BaseProfessionalAssignment::fromJSON(item));
        return assignments;
    });
}

BaseProfessionalAssignment decodeProfessionalAssignment(std::string_view body)
{
    return decodeProfessional(body, [](const nlohmann::json &json) { return BaseProfessionalAssignment::fromJSON(json); });
}

std::vector<BaseProfessionalAssignment>
loadProfessionalAssignments(const FirmAPIClient &client, const FirmProfessionalNativeSession &session,
                            std::optional<BaseProfessionalResourceType> resourceType, std::string_view status,
                            std::int64_t limit, std::int64_t offset, std::stop_token stop)
{
    session.validate();
    // Out-of-range paging is pulled to the nearest bound, not refused: limit 500 is sent as 200,
    // limit 0 as 1 and offset -5 as 0.
    QueryItems query { { "status", std::string(status) },
                       { "limit", std::to_string(std::clamp<std::int64_t>(limit, 1, 200)) },
                       { "offset", std::to_string(std::clamp<std::int64_t>(offset, 0, 10000)) } };
    if (resourceType)
        query.emplace_back("resource_type", std::string(toWire(*resourceType)));
    const HttpRequest request = client.makeNativeProfessionalRequest(session, "GET", assignmentsPath, std::nullopt, query);
    return decodeProfessionalAssignments(client.sendNativeProfessional(request, FirmAPIClient::nativeMaximumResponseBytes, stop));
}

BaseProfessionalAssignment loadProfessionalAssignment(const FirmAPIClient &client, const std::string &id,
                                                      const FirmProfessionalNativeSession &session,
                                                      std::stop_token stop)
{
    session.validate();
    if (!StrictBaseProfessionalDecoding::isUUID(id))
        throw BaseProfessionalClientError(Kind::invalidDraft);
    const std::string path = std::string(assignmentsPath) + "/" + encodedSegment(id);
    const HttpRequest request = client.makeNativeProfessionalRequest(session, "GET", path);
    BaseProfessionalAssignment assignment = decodeProfessionalAssignment(client.sendNativeProfessional(request, FirmAPIClient::nativeMaximumResponseBytes, stop));
    if (!sameUUID(assignment.id, id))
        throw BaseProfessionalClientError(Kind::invalidServerResponse);
    return assignment;
}

PreparedStepUpWrite<BaseProfessionalActionScope>
prepareProfessionalAction(const BaseProfessionalAssignment &assignment, const BaseProfessionalActionDraft &draft,
                          const FirmProfessionalNativeSession &session, Instant now)
{
    const BaseProfessionalAction action = actionOf(draft);
    // Has to precede the encoding below, which relies on the action having been accepted.
    assignment.requireAction(action);
    std::string body = encodeProfessionalActionBody(assignment, draft, now);

    const std::string prefix = "/company/global-legal/professional/";
    std::string method = "PATCH";
    std::string path;
    std::optional<std::string> opinionID;
    std::optional<std::int64_t> opinionVersion;
    // There is no default case: a new action needs its own branch, or its path stays empty.
    switch (action) {
    case BaseProfessionalAction::conflictCheck:
        path = prefix + "assignments/" + encodedSegment(assignment.id) + "/conflict-check";
        break;
    case BaseProfessionalAction::contractReview:
        // Contract reviews and screening releases address the resource itself; the assignment they
        // belong to is recorded in the scope.
        path = prefix + "contracts/" + encodedSegment(assignment.resourceID) + "/review";
        break;
    case BaseProfessionalAction::screeningRelease:
        path = prefix + "screening-cases/" + encodedSegment(assignment.resourceID) + "/release";
        break;
    case BaseProfessionalAction::recordOpinion:
        method = "POST";
        path = prefix + "assignments/" + encodedSegment(assignment.id) + "/opinions";
        break;
    case BaseProfessionalAction::withdrawOpinion:
        // The draft carries just the withdrawal reason, so the opinion's identifier and version
        // are taken from the assignment. Both enter the scope, which makes scopes for two
        // different opinions unequal.
        opinionID = assignment.actionPreconditions.activeOpinionID;
        opinionVersion = assignment.actionPreconditions.expectedOpinionVersion;
        path = prefix + "opinions/" + encodedSegment(opinionID.value_or("")) + "/withdraw";
        break;
    }

    // Filled by position, so the order must follow the struct's fields; two swapped strings would
    // still compile. Method and path are copied here because the return below moves them away.
    BaseProfessionalActionScope scope { session.principalID,
                                        session.actorUserID,
                                        session.lawFirmID,
                                        session.sessionJTI,
                                        session.clientID,
                                        session.deviceID,
                                        "native",
                                        "global_legal_professional",
                                        method,
                                        path,
                                        action,
                                        assignment.id,
                                        assignment.version,
                                        assignment.resourceType,
                                        assignment.resourceID,
                                        assignment.resourceVersion,
                                        opinionID,
                                        opinionVersion };
    return { std::move(scope), std::move(method), std::move(path), std::move(body) };
}

void performProfessionalAction(const FirmAPIClient &client, const std::string &assignmentID,
                               const BaseProfessionalActionDraft &draft, const FirmProfessionalNativeSession &session,
                               const OneTimeCodeProvider &requestTOTP, const InstantClock &now, std::stop_token stop)
{
    StepUpWritePolicy<BaseProfessionalActionScope> policy;
    policy.now = now;
    // Reads the assignment and the clock anew each time it runs, so a version that moved between
    // two runs yields an unequal scope. The by-reference captures last as long as this blocking
    // call.
    policy.prepare = [&] {
        const BaseProfessionalAssignment fresh = loadProfessionalAssignment(client, assignmentID, session, stop);
        return prepareProfessionalAction(fresh, draft, session, now());
    };
    policy.grantPolicy = [&now](const ProfessionalStepUpGrantResponse &grant, const BaseProfessionalActionScope &scope,
                                Instant at) {
        // The expiry counts from the instant handed in: with expiresIn 60 and 10:00:00 it is
        // 10:01:00. The wrapper is local and consumed at once, so it cannot be used for a second
        // write.
        SingleUseNativeGrant single(grant.stepUpGrant, scope, at + std::chrono::seconds(grant.expiresIn), now);
        return single.consume(scope);
    };
    runStepUpWrite(client, session, policy, requestTOTP, stop);
}

} // namespace varnel
