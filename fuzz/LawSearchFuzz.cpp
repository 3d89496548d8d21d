// Feeds arbitrary bytes to the law search: the question's normalisation with arbitrary filters, and the
// disclosure and result decoders with their checks. Each must give an answer or FirmAPIError, never crash or
// throw anything else, and what passes must keep the properties checked below.

#include "LawKnowledge/ControlledLawRetrieval.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/FirmAPIError.h"
#include "Transport/UnicodeText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnel;

// One input drives both halves of a search: its bytes first supply the filters, count and
// question, and what is left becomes the answer body. The parameters made from the question are
// then what the disclosure and the result are validated against, so the order of consumption
// matters. A broken property aborts rather than throws, so no catch clause can mistake it for a
// refusal.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

std::optional<ControlledLawSearchParameters> normalise(FuzzedDataProvider &data)
{
    // The range reaches past both ends of the 1 to 8 that returnNumber() must keep, so -1, 0, 9
    // and 10 try the limits.
    const int count = data.ConsumeIntegralInRange<int>(-1, 10);
    std::vector<std::string> statuses;
    std::vector<std::string> levels;
    for (int i = data.ConsumeIntegralInRange<int>(0, 3); i > 0; --i)
        statuses.push_back(data.ConsumeRandomLengthString(24));
    for (int i = data.ConsumeIntegralInRange<int>(0, 3); i > 0; --i)
        levels.push_back(data.ConsumeRandomLengthString(24));
    const std::string query = data.ConsumeRandomLengthString(4096);
    try {
        auto parameters = ControlledLawSearchParameters::make(query, count, statuses, levels);
        const std::string &normalised = parameters.query();
        require(unicode::isValidUTF8(normalised));
        require(normalised.find('\0') == std::string::npos);
        require(unicode::trimmed(normalised) == normalised);
        require(normalised.find("  ") == std::string::npos);
        // Length is counted in graphemes, not bytes: "格式条款" counts as 4, though it takes 12 bytes
        // in UTF-8.
        const std::size_t characters = unicode::graphemeCount(normalised);
        require(characters >= 2 && characters <= ControlledLawSearchParameters::maximumQueryCharacters);
        require(parameters.returnNumber() >= 1 && parameters.returnNumber() <= 8);
        // A filter without values must be absent, not an empty list. When the loop above draws 0
        // statuses, the optional has to be unset.
        require(!parameters.filter().statuses || !parameters.filter().statuses->empty());
        require(!parameters.filter().effectLevels || !parameters.filter().effectLevels->empty());
        // Normalising the normalised question changes nothing.
        const auto again = ControlledLawSearchParameters::make(normalised, count, statuses, levels);
        require(again == parameters);
        return parameters;
    } catch (const FirmAPIError &e) {
        // Only FirmAPIError is caught here. Any other exception leaves the entry point uncaught,
        // which libFuzzer also reports as a crash.
        require(e.kind() == FirmAPIError::Kind::invalidResponse);
        return std::nullopt;
    }
}

template <typename Record>
void decodeAndCheck(std::string_view body, const ControlledLawSearchParameters &parameters)
{
    try {
        const Record record = FirmAPIClient::decodeBody(body, [](const nlohmann::json &json) { return Record::fromJSON(json); });
        record.validate(parameters);
        if constexpr (std::is_same_v<Record, ControlledLawSearchResult>) {
            require(record.items.size() <= std::size_t(parameters.returnNumber()));
            for (const auto &item : record.items)
                require(item.isValid());
        } else {
            // The disclosure must repeat the count that was asked for: with the fallback question
            // below, maxResults has to be 3.
            require(record.singleUse && record.maxResults == parameters.returnNumber());
        }
    } catch (const FirmAPIError &e) {
        require(e.kind() == FirmAPIError::Kind::invalidResponse || e.kind() == FirmAPIError::Kind::decodingFailed);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const auto normalised = normalise(data);
    // A refused question must not keep the body from the decoders, so a fixed one takes its place.
    // This call has no try around it, so its arguments must stay acceptable to make().
    const auto parameters = normalised ? *normalised : ControlledLawSearchParameters::make("格式条款", 3, {}, {});
    // This takes everything that is left, so it must come after normalise() has drawn its values.
    const std::string body = data.ConsumeRemainingBytesAsString();
    decodeAndCheck<ControlledLawSearchDisclosure>(body, parameters);
    decodeAndCheck<ControlledLawSearchResult>(body, parameters);
    return 0;
}
