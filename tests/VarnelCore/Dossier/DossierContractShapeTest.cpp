// Every record against its key set and field types: the valid fixture decodes, and one extra key, each missing
// key, each null and each wrong JSON type fail with invalidContract unless the record allows it. An integer sent
// as 3.0 reads as 3; 3.5 fails.

#include "Dossier/DossierExportJobs.h"
#include "Dossier/DossierLocators.h"
#include "Dossier/DossierPreflights.h"
#include "Dossier/DossierQuality.h"
#include "Dossier/DossierResources.h"
#include "Dossier/DossierStatements.h"

#include "DossierFixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace varnel;
using namespace varnel::test;

// One row of the table: how to decode a record, a value that decodes, and the members that are let
// off the strict rules. The defaults are empty sets and false, so a row that names no exceptions
// is held to all of the rules.
struct Shape
{
    std::string record;
    std::function<void(const std::string &)> decode;
    Json valid;
    std::set<std::string> nullable = {};   // null decodes (an optional, or a value never read)
    std::set<std::string> mayBeAbsent = {}; // the key may be missing (known-key and declared-key records)
    std::set<std::string> unread = {};     // any value decodes
    bool extraKeyAccepted = false;
};

// Hides the record type behind a plain function, so different records share one table. The decoded
// value is dropped, because the tests only ask whether decoding throws.
template <typename T>
std::function<void(const std::string &)> decoder()
{
    return [](const std::string &body) { DossierContractDecoder::decode<T>(body); };
}

// Some replacements look close to the right value, such as "true" for a boolean or "7" for a
// number, so a decoder that converts between types would be caught. Numbers reach the default
// branch. A member that is null in the fixture gets 7.
Json wrongType(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return 7;
    case Json::value_t::boolean:
        return "true";
    case Json::value_t::array:
        return Json::object();
    case Json::value_t::object:
        return Json::array();
    case Json::value_t::null:
        return 7;
    default:
        return "7";
    }
}

std::vector<Shape> shapes()
{
    // For evidence, file_type may be null or absent but is not in the unread set below, so a wrong
    // type for it still fails; source and created_at take any value.
    const std::set<std::string> evidenceExtras {"file_type", "source", "created_at"};
    const std::set<std::string> documentExtras {"content", "updated_at"};
    // The sets are positional: nullable, may be absent, unread. The locator has two rows because
    // its document form has members that may be null and its evidence form has none. Retrieval
    // criteria are the one record that accepts an extra key.
    return {
        {"DossierEvidence", decoder<DossierEvidence>(), evidenceJSON(), evidenceExtras, evidenceExtras,
         {"source", "created_at"}},
        {"DossierDocument", decoder<DossierDocument>(), documentJSON(), documentExtras, documentExtras,
         documentExtras},
        {"DossierSourceIndex", decoder<DossierSourceIndex>(), sourceIndexJSON()},
        {"DossierSourcePage", decoder<DossierSourcePage>(), sourcePageJSON()},
        {"DossierBoundingBox", decoder<DossierBoundingBox>(), boundingBoxJSON()},
        {"DossierSourceLocator evidence form", decoder<DossierSourceLocator>(), evidenceLocatorJSON()},
        {"DossierSourceLocator document form", decoder<DossierSourceLocator>(), documentLocatorJSON(),
         {"quote", "scope_binding_sha256"}},
        {"DossierLocatorEnvelope", decoder<DossierLocatorEnvelope>(), locatorEnvelopeJSON()},
        {"DossierLocatorEnvelopeView", decoder<DossierLocatorEnvelopeView>(), locatorEnvelopeJSON()},
        {"DossierLocatorPage", decoder<DossierLocatorPage>(), locatorPageJSON(), {"next_cursor"}},
        {"DossierDocumentRepresentationPreflight", decoder<DossierDocumentRepresentationPreflight>(),
         documentPreflightJSON(), {"exception_status"}},
        {"DossierEvidenceTextAccessSelection", decoder<DossierEvidenceTextAccessSelection>(), selectionJSON()},
        {"DossierEvidenceTextAccessPreflight", decoder<DossierEvidenceTextAccessPreflight>(), evidencePreflightJSON()},
        {"DossierEvidenceControlledSourcePage", decoder<DossierEvidenceControlledSourcePage>(), controlledPageJSON()},
        {"DossierQuality", decoder<DossierQuality>(), qualityJSON()},
        {"DossierRetrievalCriteria", decoder<DossierRetrievalCriteria>(), criteriaJSON(), {"date_from", "date_to"},
         {"date_from", "date_to"}, {}, true},
        {"DossierRetrievalDecision", decoder<DossierRetrievalDecision>(), decisionJSON(), {"event_date"}},
        {"DossierRetrievalPlan", decoder<DossierRetrievalPlan>(), planJSON()},
        {"DossierStatement", decoder<DossierStatement>(), statementJSON(), {"object", "occurred_at", "place"}},
        {"DossierStatementRelation", decoder<DossierStatementRelation>(), relationJSON()},
        {"DossierStatementBundle", decoder<DossierStatementBundle>(), bundleJSON()},
        {"DossierExportStage", decoder<DossierExportStage>(), stageJSON()},
        {"DossierExportJobStatus", decoder<DossierExportJobStatus>(), jobStatusJSON()},
        {"DossierExportJobList", decoder<DossierExportJobList>(), jobListJSON()},
        {"DossierExportSummaryCoverage", decoder<DossierExportSummaryCoverage>(), coverageJSON()},
        {"DossierExportManifestItem", decoder<DossierExportManifestItem>(), manifestItemJSON()},
        {"DossierExportManifest", decoder<DossierExportManifest>(), manifestJSON()},
        {"DossierExportJobResult", decoder<DossierExportJobResult>(), jobResultJSON()},
    };
}

std::optional<DossierClientError> decodeError(const Shape &shape, const Json &value)
{
    // Goes back through text, so parsing and decoding both take part, as they do for a response.
    return errorOf([&] { shape.decode(value.dump()); });
}

void expectOutcome(const Shape &shape, const Json &value, bool accepted)
{
    // A refusal has to be invalidContract; another error fails the test just as success does.
    if (accepted)
        EXPECT_EQ(decodeError(shape, value), std::nullopt);
    else
        EXPECT_EQ(decodeError(shape, value), invalidContract());
}

TEST(DossierContractShape, EveryRecordHoldsToItsKeySetAndTypes)
{
    for (const auto &shape : shapes()) {
        SCOPED_TRACE(shape.record);
        {
            // The unchanged value must decode first, since a refusal below means something only if
            // the one change made is its cause.
            SCOPED_TRACE("valid fixture");
            expectOutcome(shape, shape.valid, true);
        }
        {
            SCOPED_TRACE("one extra key");
            Json value = shape.valid;
            value["unexpected"] = 1;
            expectOutcome(shape, value, shape.extraKeyAccepted);
        }
        // Json("{}") is a JSON string that holds two braces, not an empty object.
        for (const Json &notAnObject : {Json::array(), Json("{}"), Json(nullptr)}) {
            SCOPED_TRACE("not an object: " + notAnObject.dump());
            expectOutcome(shape, notAnObject, false);
        }
        // Walks the members of the valid value and changes a fresh copy each time, so the changes
        // do not add up. An optional member that the fixture leaves out is not tried here.
        for (const auto &member : shape.valid.items()) {
            const std::string key = member.key();
            {
                SCOPED_TRACE("missing " + key);
                Json value = shape.valid;
                value.erase(key);
                expectOutcome(shape, value, shape.mayBeAbsent.contains(key));
            }
            {
                SCOPED_TRACE("null " + key);
                Json value = shape.valid;
                value[key] = nullptr;
                expectOutcome(shape, value, shape.nullable.contains(key) || shape.unread.contains(key));
            }
            {
                SCOPED_TRACE("wrong type for " + key);
                Json value = shape.valid;
                value[key] = wrongType(member.value());
                // Being nullable does not help here: an optional member that is present must have
                // the right type, so only unread ones pass.
                expectOutcome(shape, value, shape.unread.contains(key));
            }
            if (member.value().is_number_integer()) {
                SCOPED_TRACE("integer " + key + " written with a fraction part");
                Json value = shape.valid;
                // Converting to double makes dump write a decimal point, so 3 goes out as 3.0;
                // adding 0.5 gives 3.5, which passes only for an unread member.
                value[key] = member.value().get<double>();
                expectOutcome(shape, value, true);
                value[key] = member.value().get<double>() + 0.5;
                expectOutcome(shape, value, shape.unread.contains(key));
            }
        }
    }
}

// Integers are numbers with an integer value within 64 bits: 3.0 reads as 3.
TEST(DossierContractShape, IntegersAreStrict)
{
    // The value 9223372036854775808 is 2 to the power of 63, one more than a signed 64-bit integer
    // can hold. It is given as an unsigned integer and as a floating-point number, because the
    // library stores the two as different types and both must be refused.
    for (const Json &notAnInteger :
         {Json(2.5), Json("3"), Json(true), Json(9223372036854775808ULL), Json(9223372036854775808.0)}) {
        SCOPED_TRACE(notAnInteger.dump());
        Json value = qualityJSON();
        value["case_version"] = notAnInteger;
        EXPECT_EQ(errorOf([&] { decodeJSON<DossierQuality>(value); }), invalidContract());
    }
    Json whole = qualityJSON();
    // Comparing whole records shows that the float is read as the same version, not just accepted.
    whole["case_version"] = Json(static_cast<double>(qualityJSON()["case_version"].get<std::int64_t>()));
    EXPECT_EQ(decodeJSON<DossierQuality>(whole), decodeJSON<DossierQuality>(qualityJSON()));
}

} // namespace
