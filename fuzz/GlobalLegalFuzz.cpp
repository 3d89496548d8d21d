// Feeds arbitrary bytes to the global-legal reference and revision-record decoders, which must decode or fail with
// a DecodingError, and as free text through the F07 raw-data scan, which must answer (a hit or not), never crash.

#include "GlobalLegal/DataAIGovernanceProfessionalReadiness.h"
#include "GlobalLegal/GlobalLegalReferences.h"
#include "GlobalLegal/RevisionMetadata.h"
#include "Transport/StrictJSON.h"
#include "Transport/VarnelError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace varnel;

template <typename Record>
void decodeOrFailCleanly(const nlohmann::json &value)
{
    try {
        const Record record = Record::fromJSON(value);
        // What decodes must write back and read again as the same record.
        if (Record::fromJSON(nlohmann::json::parse(record.toJSON().dump())) != record)
            std::abort();
    } catch (const DecodingError &) {
    } catch (...) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        const nlohmann::json value = strict::parse(text);
        decodeOrFailCleanly<GlobalLegalEvidenceReference>(value);
        decodeOrFailCleanly<GlobalLegalScreeningSourceReference>(value);
        decodeOrFailCleanly<GlobalLegalRuleReference>(value);
        decodeOrFailCleanly<WorkforceRevisionMetadata>(value);
        decodeOrFailCleanly<ComplianceRevisionMetadata>(value);
    } catch (const DecodingError &) {
    } catch (...) {
        std::abort();
    }

    DataAIGovernanceProfessionalReadiness::Input input;
    input.textValues = { text };
    input.sourceReferences = { { text, text, text } };
    input.evidenceReferences = { { text, text, text, text } };
    input.rulePackID = text;
    static_cast<void>(DataAIGovernanceProfessionalReadiness::blockers(input));
    return 0;
}
