/*
 * Reads a reviewer's queue and the entries of one assignment, and posts an opinion on one entry
 * through a step-up write. Work narrows from the queue: the assignment is looked up there by
 * identifier, its matter then bounds the entries, and the entry is picked from those. The decoders
 * refuse a whole answer if a row belongs to another reviewer or matter. Submission hands the
 * freshly read assignment and entry to runStepUpWrite as the scope of the write, then checks the
 * answer against the same identifiers.
 */
#include "PrivilegeCustody/PrivilegeCustodyCalls.h"

#include "Transport/StrictJSON.h"

#include <set>

namespace varnel {

namespace {

using Kind = PrivilegeCustodyProfessionalError::Kind;
using Assignment = PrivilegeCustodyProfessionalAssignment;
using Entry = PrivilegeCustodyProfessionalEntry;

// Being noreturn lets a function end in a call to it, as the catch block of
// decodePrivilegeCustodyOpinion does, without a return value.
[[noreturn]] void fail(Kind kind)
{
    throw PrivilegeCustodyProfessionalError(kind);
}

// A strict array of records; the feature's own errors pass, any other decoding failure is invalidServerResponse.
template <typename Record>
std::vector<Record> decodeArray(std::string_view body, std::size_t maximum)
{
    std::vector<Record> records;
    try {
        const nlohmann::json json = strict::parse(body);
        // The type is tested as well as the size because size() also works on objects and null.
        // The maximum itself is accepted: with 200, a list of 200 passes and one of 201 fails.
        if (!json.is_array() || json.size() > maximum)
            fail(Kind::invalidServerResponse);
        records.reserve(json.size());
        for (const auto &item : json)
            records.push_back(Record::fromJSON(item));
    } catch (const PrivilegeCustodyProfessionalError &) {
        // Has to stay ahead of the general handler, so that an error of this feature keeps its own
        // kind.
        throw;
    } catch (const std::exception &) {
        fail(Kind::invalidServerResponse);
    }
    // The views point into the records' own identifiers, so the vector must not grow or change
    // while the set is in use. A repeated identifier fails the whole answer: for "a", "b", "a",
    // the third insert reports false.
    std::set<std::string_view> ids;
    for (const Record &record : records) {
        if (!ids.insert(record.id).second)
            fail(Kind::invalidServerResponse);
    }
    return records;
}

std::string get(const FirmAPIClient &client, const FirmProfessionalNativeSession &session, std::string_view path,
                std::stop_token stop)
{
    const HttpRequest request = client.makeNativeProfessionalRequest(session, "GET", path);
    return client.sendNativeProfessional(request, FirmAPIClient::nativeMaximumResponseBytes, stop);
}

// Looks the assignment up in a newly loaded queue on each call, so the result reflects the
// service's current answer and not a record the caller held.
Assignment privilegeCustodyAssignment(const FirmAPIClient &client, std::string_view assignmentID,
                                      const FirmProfessionalNativeSession &session, std::stop_token stop)
{
    const auto queue = loadPrivilegeCustodyProfessionalQueue(client, session, stop);
    const Assignment *found = nullptr;
    for (const Assignment &assignment : queue) {
        if (assignment.id != assignmentID)
            continue;
        if (found)
            fail(Kind::assignmentUnavailable);
        found = &assignment;
    }
    // The null test must come first, as the second operand dereferences the pointer. A missing
    // assignment and one that can't take an opinion give the same error, so callers can't tell
    // them apart.
    if (!found || !found->canSubmitOpinion())
        fail(Kind::assignmentUnavailable);
    return *found;
}

std::vector<Entry> privilegeCustodyEntries(const FirmAPIClient &client, const Assignment &assignment,
                                           const FirmProfessionalNativeSession &session, std::stop_token stop)
{
    const std::string body = get(client, session, PrivilegeCustodyProfessionalContract::entryPath(assignment.id), stop);
    return decodePrivilegeCustodyEntries(body, assignment.matterID);
}

Entry privilegeCustodyEntry(const FirmAPIClient &client, std::string_view entryID, const Assignment &assignment,
                            const FirmProfessionalNativeSession &session, std::stop_token stop)
{
    const auto entries = privilegeCustodyEntries(client, assignment, session, stop);
    const Entry *found = nullptr;
    for (const Entry &entry : entries) {
        if (entry.id != entryID || entry.matterID != assignment.matterID)
            continue;
        if (found)
            fail(Kind::assignmentUnavailable);
        found = &entry;
    }
    if (!found)
        fail(Kind::assignmentUnavailable);
    // Returned by value, since the pointer refers into a local vector that ends with this call.
    return *found;
}

// What the write is bound to: the assignment and the entry as read, every field.
struct OpinionScope
{
    Assignment assignment;
    Entry entry;

    // Relies on the records' own equality, so a field left out of theirs would also go unnoticed
    // here.
    bool operator==(const OpinionScope &) const = default;
};

} // namespace

std::vector<Assignment> decodePrivilegeCustodyQueue(std::string_view body, std::string_view principalID)
{
    auto assignments = decodeArray<Assignment>(body, 200);
    for (const Assignment &assignment : assignments) {
        // One foreign row rejects the answer instead of being filtered out. An empty queue passes.
        if (assignment.reviewerID != principalID)
            fail(Kind::invalidServerResponse);
    }
    return assignments;
}

std::vector<Entry> decodePrivilegeCustodyEntries(std::string_view body, std::string_view matterID)
{
    auto entries = decodeArray<Entry>(body, 100);
    for (const Entry &entry : entries) {
        if (entry.matterID != matterID)
            fail(Kind::invalidServerResponse);
    }
    return entries;
}

PrivilegeCustodyProfessionalOpinion decodePrivilegeCustodyOpinion(std::string_view body)
{
    try {
        return PrivilegeCustodyProfessionalOpinion::fromJSON(strict::parse(body));
    } catch (const PrivilegeCustodyProfessionalError &) {
        throw;
    } catch (const std::exception &) {
        fail(Kind::invalidServerResponse);
    }
}

std::vector<Assignment> loadPrivilegeCustodyProfessionalQueue(const FirmAPIClient &client,
                                                              const FirmProfessionalNativeSession &session,
                                                              std::stop_token stop)
{
    const std::string body = get(client, session, PrivilegeCustodyProfessionalContract::queuePath, stop);
    return decodePrivilegeCustodyQueue(body, session.principalID);
}

std::vector<Entry> loadPrivilegeCustodyProfessionalEntries(const FirmAPIClient &client, std::string_view assignmentID,
                                                           const FirmProfessionalNativeSession &session,
                                                           std::stop_token stop)
{
    // Checked before any request. What follows takes two reads, queue then entries, and entries
    // are fetched only for an assignment that can take an opinion.
    if (!PrivilegeCustodyStrict::isUUID(assignmentID))
        fail(Kind::invalidDraft);
    const Assignment assignment = privilegeCustodyAssignment(client, assignmentID, session, stop);
    return privilegeCustodyEntries(client, assignment, session, stop);
}

PrivilegeCustodyProfessionalOpinion submitPrivilegeCustodyProfessionalOpinion(
    const FirmAPIClient &client, std::string_view assignmentID, std::string_view entryID,
    const PrivilegeCustodyProfessionalOpinionDraft &draft, const FirmProfessionalNativeSession &session,
    const OneTimeCodeProvider &requestTOTP, std::stop_token stop)
{
    if (!PrivilegeCustodyStrict::isUUID(assignmentID) || !PrivilegeCustodyStrict::isUUID(entryID))
        fail(Kind::invalidDraft);
    const std::string path = PrivilegeCustodyProfessionalContract::opinionPath(assignmentID, entryID);
    // Encoded once: both attempts send these bytes.
    const std::string body = draft.encoded();
    // Filled by prepare and read after the write, so it lives outside the lambda. If prepare runs
    // again, the latest value counts.
    std::string matterID;

    StepUpWritePolicy<OpinionScope> policy;
    policy.isChallenge = PrivilegeCustodyStrict::isChallenge;
    // The policy's lambdas capture locals by reference, so the policy must not outlive this call.
    policy.prepare = [&] {
        Assignment assignment = privilegeCustodyAssignment(client, assignmentID, session, stop);
        Entry entry = privilegeCustodyEntry(client, entryID, assignment, session, stop);
        // Must be copied before the next statement moves the assignment away.
        matterID = assignment.matterID;
        return PreparedStepUpWrite<OpinionScope> { { std::move(assignment), std::move(entry) }, "POST", path, body };
    };
    policy.failure = [](BaseProfessionalClientError::Kind kind) {
        using Base = BaseProfessionalClientError::Kind;
        switch (kind) {
        case Base::missingStepUpChallenge:
            return std::make_exception_ptr(PrivilegeCustodyProfessionalError(Kind::missingStepUpChallenge));
        case Base::invalidTOTP: return std::make_exception_ptr(PrivilegeCustodyProfessionalError(Kind::invalidTOTP));
        case Base::stateDrift: return std::make_exception_ptr(PrivilegeCustodyProfessionalError(Kind::stateDrift));
        case Base::secondStepUpRejected:
            return std::make_exception_ptr(PrivilegeCustodyProfessionalError(Kind::secondStepUpRejected));
        // Other kinds keep the base error type, so callers have to handle both exception types.
        default: return std::make_exception_ptr(BaseProfessionalClientError(kind));
        }
    };
    const std::string answer = runStepUpWrite(client, session, policy, requestTOTP, stop);

    PrivilegeCustodyProfessionalOpinion opinion = decodePrivilegeCustodyOpinion(answer);
    // By now the service has answered the POST, so invalidServerResponse from here doesn't mean
    // that no opinion was recorded.
    if (opinion.assignmentID != assignmentID || opinion.entryID != entryID || opinion.matterID != matterID
        || opinion.reviewerID != session.principalID)
        fail(Kind::invalidServerResponse);
    return opinion;
}

} // namespace varnel
