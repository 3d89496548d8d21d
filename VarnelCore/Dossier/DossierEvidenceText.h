#pragma once

// The wire records of an evidence page's text access and the statement request; only the dossier client sends
// or reads them.

#include "Dossier/DossierPreflights.h"
#include "Dossier/DossierStatements.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The body of an evidence page's text-access preflight.
struct DossierEvidenceTextAccessPreflightRequest
{
    std::int64_t sourceVersion = 0;
    std::int64_t pageNumber = 0;

    nlohmann::ordered_json toJSON() const;
};

// The 428 answer of a text-access preflight: {"detail": {…}} with exactly the eight keys, each by its rule.
struct DossierEvidenceTextStepUpEnvelope
{
    static constexpr std::string_view stepUpCode = "evidence_text_step_up_required";

    struct Detail
    {
        std::string code;
        std::string message;
        std::string challenge;
        std::string authMethod;
        std::int64_t expiresIn = 0;
        std::string evidenceID;
        DossierEvidenceTextRepresentation representation = DossierEvidenceTextRepresentation::sourcePage;
        DossierEvidenceTextPurpose purpose = DossierEvidenceTextPurpose::caseReview;

        bool operator==(const Detail &) const = default;
    };

    Detail detail;

    static DossierEvidenceTextStepUpEnvelope fromJSON(const nlohmann::json &object);
    bool operator==(const DossierEvidenceTextStepUpEnvelope &) const = default;
};

// The code exchange at the evidence's own step-up endpoint.
struct DossierEvidenceTextStepUpRequest
{
    std::string challenge;
    std::string code;

    nlohmann::ordered_json toJSON() const;
};

// The evidence's own grant, kept apart from the shared step-up grant; used for one retry. Its lifetime is
// checked for form only.
struct DossierEvidenceTextStepUpGrant
{
    std::string stepUpGrant;
    std::int64_t expiresIn = 0;

    static DossierEvidenceTextStepUpGrant fromJSON(const nlohmann::json &object);
    bool operator==(const DossierEvidenceTextStepUpGrant &) const = default;
};

// The body of a statement request: the case version last read and the drafts in the caller's order.
struct DossierStatementBundleCommand
{
    static constexpr std::size_t maximumDrafts = 64;

    std::int64_t expectedCaseVersion = 0;
    std::vector<DossierStatementDraft> drafts;

    nlohmann::ordered_json toJSON() const;
};

// Exactly six characters, each a single number scalar in Unicode's sense; nothing is trimmed.
bool isDossierOneTimeCode(std::string_view code);

} // namespace varnel
