/*
 * Lists the due-diligence cells of one F14 assignment and sends a reviewer's opinion on one of
 * them. Both public calls first fetch the assignment again and compare it with the caller's copy;
 * the write also looks the cell up in a fresh list. A mismatch ends in stateDrift before that
 * preparation yields a request, while an answer that fails to decode or to echo the write ends in
 * invalidServerResponse. Nothing is kept between calls; within one write, the scope built during
 * preparation links the request to the check of its answer.
 */
#include "Professional/BaseF14Review.h"

#include "Professional/ProfessionalTaskBox.h"
#include "Transport/StrictJSON.h"
#include "Transport/ValueForms.h"

#include <set>

namespace varnel {

namespace {

using Kind = BaseProfessionalClientError::Kind;

constexpr std::string_view f14Prefix = "/company/global-legal/due-diligence/professional/assignments/";

std::string encodedSegment(std::string_view identifier)
{
    const std::string encoded = percentEncodePath(identifier, "/?#%");
    return encoded.empty() ? std::string(identifier) : encoded;
}

// The comparison is with a one-element list, so an empty list or one with a second action fails
// just as a different action does.
bool isF14OpinionAssignment(const BaseProfessionalAssignment &assignment)
{
    return assignment.resourceType == BaseProfessionalResourceType::investmentTransaction
        && assignment.availableActions == std::vector { BaseProfessionalAction::recordOpinion };
}

// The held copy is tested first, so a caller's assignment of another type or action also ends in
// stateDrift. Status, conflict status, expiry and the precondition flags are left out of the
// comparison: a later valid_until with the same versions and digest is not drift.
void requireSameBaseF14Assignment(const BaseProfessionalAssignment &held, const BaseProfessionalAssignment &fresh)
{
    const bool same = isF14OpinionAssignment(held) && fresh.id == held.id
        && fresh.resourceType == BaseProfessionalResourceType::investmentTransaction
        && fresh.resourceID == held.resourceID && fresh.resourceVersion == held.resourceVersion
        && fresh.version == held.version && fresh.resourceInputSnapshotSHA256 == held.resourceInputSnapshotSHA256
        && fresh.availableActions == held.availableActions;
    if (!same)
        throw BaseProfessionalClientError(Kind::stateDrift);
}

std::vector<BaseF14DueDiligenceCell> loadBaseF14Cells(const FirmAPIClient &client,
                                                      const BaseProfessionalAssignment &assignment,
                                                      const FirmProfessionalNativeSession &session,
                                                      std::stop_token stop)
{
    // One page is requested, and its limit of 100 matches the ceiling in decodeBaseF14Cells;
    // raising the limit alone would turn a fuller page into invalidServerResponse.
    const std::string path = std::string(f14Prefix) + encodedSegment(assignment.id) + "/cells";
    const HttpRequest request = client.makeNativeProfessionalRequest(session, "GET", path, std::nullopt,
                                                                     { { "limit", "100" }, { "offset", "0" } });
    return decodeBaseF14Cells(client.sendNativeProfessional(request, FirmAPIClient::nativeMaximumResponseBytes, stop));
}

// Builds one attempt from scratch, taking versions and digest from the records just read.
// policy.prepare calls it, so a repeated attempt repeats the drift checks and reuses no earlier
// reading.
PreparedStepUpWrite<BaseF14WriteScope> prepareBaseF14Write(const FirmAPIClient &client,
                                                           const BaseProfessionalAssignment &discovered,
                                                           const BaseF14DueDiligenceCell &discoveredCell,
                                                           const BaseF14DueDiligenceCellSubmission &submission,
                                                           const FirmProfessionalNativeSession &session,
                                                           std::stop_token stop)
{
    const BaseProfessionalAssignment fresh = loadProfessionalAssignment(client, discovered.id, session, stop);
    requireSameBaseF14Assignment(discovered, fresh);
    const auto cells = loadBaseF14Cells(client, fresh, session, stop);
    const auto listed = std::find_if(cells.begin(), cells.end(),
                                     [&](const BaseF14DueDiligenceCell &cell) { return cell.id == discoveredCell.id; });
    // The whole cell is compared, not just its version, so a changed risk candidate or evidence
    // count stops the write even at an unchanged version. A cell gone from the list counts as
    // drift too, and that test must come first because the end iterator cannot be dereferenced.
    if (listed == cells.end() || !(*listed == discoveredCell))
        throw BaseProfessionalClientError(Kind::stateDrift);

    std::string path = std::string(f14Prefix) + encodedSegment(fresh.id) + "/cells/" + encodedSegment(listed->id)
        + "/opinions";
    // Filled by position: the first two members are both 64-bit integers, so swapping the
    // assignment version and the cell version would compile and send the wrong expectations.
    const BaseF14OpinionRequest body { fresh.version,
                                       listed->version,
                                       fresh.resourceInputSnapshotSHA256,
                                       submission.outcome(),
                                       submission.opinionSnapshotSHA256(),
                                       submission.evidenceSnapshotSHA256() };
    // The scope copies path before the return statement moves it away; built later, it would hold
    // a moved-from string.
    BaseF14WriteScope scope { path,           fresh.id, fresh.version, fresh.resourceID, fresh.resourceVersion,
                              fresh.resourceInputSnapshotSHA256, *listed };
    return { std::move(scope), "POST", std::move(path), body.encoded() };
}

} // namespace

std::vector<BaseF14DueDiligenceCell> decodeBaseF14Cells(std::string_view body)
{
    std::vector<BaseF14DueDiligenceCell> cells;
    try {
        const nlohmann::json json = strict::parse(body);
        if (!json.is_array())
            throw DecodingError("列表响应无效");
        for (const auto &item : json)
            cells.push_back(BaseF14DueDiligenceCell::fromJSON(item));
    } catch (const std::exception &) {
        throw BaseProfessionalClientError(Kind::invalidServerResponse);
    }
    // The set drops repeats: three cells with identifiers a, b, a give 2 against 3, and the whole
    // list is refused. prepareBaseF14Write needs this, since it takes the first cell that matches.
    // An empty list passes.
    std::set<std::string> ids;
    for (const auto &cell : cells)
        ids.insert(cell.id);
    if (cells.size() > 100 || ids.size() != cells.size())
        throw BaseProfessionalClientError(Kind::invalidServerResponse);
    return cells;
}

BaseF14DueDiligenceCellOpinion decodeBaseF14Opinion(std::string_view body)
{
    try {
        return BaseF14DueDiligenceCellOpinion::fromJSON(strict::parse(body));
    } catch (const std::exception &) {
        throw BaseProfessionalClientError(Kind::invalidServerResponse);
    }
}

std::vector<BaseF14DueDiligenceCell> loadBaseF14DueDiligenceCells(const FirmAPIClient &client,
                                                                  const BaseProfessionalAssignment &assignment,
                                                                  const FirmProfessionalNativeSession &session,
                                                                  std::stop_token stop)
{
    const BaseProfessionalAssignment fresh = loadProfessionalAssignment(client, assignment.id, session, stop);
    requireSameBaseF14Assignment(assignment, fresh);
    return loadBaseF14Cells(client, fresh, session, stop);
}

BaseF14DueDiligenceCellOpinion
submitBaseF14DueDiligenceCellOpinion(const FirmAPIClient &client, const BaseProfessionalAssignment &assignment,
                                     const BaseF14DueDiligenceCell &cell,
                                     const BaseF14DueDiligenceCellSubmission &submission,
                                     const FirmProfessionalNativeSession &session,
                                     const OneTimeCodeProvider &requestTOTP, std::stop_token stop)
{
    StepUpWritePolicy<BaseF14WriteScope> policy;
    policy.isChallenge = BaseF14Contract::isOpaque;
    // Overwritten on each run of prepare, so it ends up with the scope of the latest preparation.
    // The dereference further down relies on runStepUpWrite calling prepare before it returns a
    // body.
    std::optional<BaseF14WriteScope> lastScope;
    policy.prepare = [&] {
        auto prepared = prepareBaseF14Write(client, assignment, cell, submission, session, stop);
        lastScope = prepared.scope;
        return prepared;
    };
    const std::string body = runStepUpWrite(client, session, policy, requestTOTP, stop);

    const BaseF14DueDiligenceCellOpinion opinion = decodeBaseF14Opinion(body);
    // This check comes after the send, so a throw here does not mean that the opinion went
    // unrecorded. If the request expected assignment version 4 and cell version 7, the answer must
    // name 4 and 7; one naming cell version 8 is refused.
    const bool echoes = opinion.assignmentID == assignment.id && opinion.cellID == cell.id
        && opinion.reviewID == cell.reviewID && opinion.assignmentVersion == lastScope->assignmentVersion
        && opinion.cellVersion == lastScope->cell.version && opinion.outcome == submission.outcome()
        && opinion.opinionSnapshotSHA256 == submission.opinionSnapshotSHA256()
        && opinion.evidenceSnapshotSHA256 == submission.evidenceSnapshotSHA256();
    if (!echoes)
        throw BaseProfessionalClientError(Kind::invalidServerResponse);
    return opinion;
}

} // namespace varnel
