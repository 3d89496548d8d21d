// Feeds arbitrary bytes to the DLP exception decoders, as a single record and as the pending list: each must
// decode or fail with DlpExceptionClientError. A record that decodes must survive its own wire form unchanged,
// and the bytes taken as an identifier must never form a decision path that leaves its segment.

#include "Dlp/DlpExceptionCalls.h"
#include "Dlp/DlpExceptionLifecycle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace varnel;

void checkRecord(const DlpExceptionRequest &record)
{
    if (!(DlpExceptionRequest::fromJSON(record.toJSON()) == record))
        std::abort();
    static_cast<void>(record.canBeReviewed("reviewer-1"));
    static_cast<void>(record.policyBinding());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    try {
        checkRecord(DlpExceptionContractDecoder::decodeRequest(body));
    } catch (const DlpExceptionClientError &) {
    } catch (...) {
        std::abort();
    }
    try {
        for (const DlpExceptionRequest &record : DlpExceptionContractDecoder::decodeList(body))
            checkRecord(record);
    } catch (const DlpExceptionClientError &) {
    } catch (...) {
        std::abort();
    }
    try {
        const std::string path = dlpDecisionPath(std::string(body), "approve");
        const std::string_view segment = std::string_view(path).substr(16, path.size() - 16 - 8);
        if (!path.starts_with("/dlp-exceptions/") || !path.ends_with("/approve")
            || segment.find_first_of("/?#") != std::string_view::npos || segment == "." || segment == "..")
            std::abort();
    } catch (const DlpExceptionClientError &) {
    } catch (...) {
        std::abort();
    }
    return 0;
}
