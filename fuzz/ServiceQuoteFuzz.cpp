// Feeds arbitrary bytes to the quote and event decoders (as an answer body), to the chain rule, and to the text,
// item, amount and draft checks: each accepts or fails with a ServiceQuoteClientError, never anything else, and
// what it accepts keeps its own rules.

#include "ServiceQuotes/ServiceQuoteModels.h"
#include "ServiceQuotes/ServiceQuoteTransport.h"
#include "Transport/UnicodeText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace varnel;

// Eight checks run in turn, each reading the whole input afresh and passing nothing on, so a
// refusal in one leaves the others to run. An abort inside a callback is not an exception, so a
// broken rule ends the process even though the callback runs inside a try.
template <typename Call>
void acceptOrRefuse(Call call)
{
    try {
        call();
    } catch (const ServiceQuoteClientError &) {
    } catch (...) {
        std::abort();
    }
}

// Empty pieces are kept, so n separators give n + 1 pieces: "a||b" split at '|' gives "a", "" and
// "b", and an empty text gives one empty piece, not an empty list.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return pieces;
        // After a trailing separator, start equals text.size(). substr() accepts that position and
        // yields a last empty piece.
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    acceptOrRefuse([&] {
        const ServiceQuote quote = FirmServiceQuoteTransport::decodeQuote(input);
        if (quote.stateTermsSHA256 != quote.termsSHA256 || quote.amountMinor < 1 || quote.version < 1)
            std::abort();
        quote.amountMajorText();
    });
    acceptOrRefuse([&] {
        if (FirmServiceQuoteTransport::decodeQuoteList(input).size() > FirmServiceQuoteTransport::maximumListItems)
            std::abort();
    });
    acceptOrRefuse([&] {
        const auto events = FirmServiceQuoteTransport::decodeEvents(input);
        // Sequences count from 1 without gaps or repeats: the event at index 0 must carry 1, the
        // one at index 2 must carry 3.
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].sequence != std::int64_t(i + 1))
                std::abort();
    });
    acceptOrRefuse([&] {
        // The second pass below must use the same bounds, 1 and 500, for the comparison to test
        // the normalisation alone.
        const std::string text = ServiceQuoteContract::text(input, 1, 500);
        // Normalising is idempotent and leaves no white space at the ends.
        if (ServiceQuoteContract::text(text, 1, 500) != text || unicode::trimmed(text) != text)
            std::abort();
    });
    acceptOrRefuse([&] { ServiceQuoteContract::identifier(input); });
    acceptOrRefuse([&] {
        const std::int64_t minor = ServiceQuoteContract::amountMinor(input);
        if (minor < 1 || minor > ServiceQuoteContract::maximumAmountMinor)
            std::abort();
    });
    acceptOrRefuse([&] { ServiceQuoteContract::items(split(input, '\n')); });
    acceptOrRefuse([&] {
        const auto fields = split(input, '\x1f');
        // Fields missing from a short input read as empty. Without any '\x1f' the whole input is
        // field 0, and the other nine are "", so make() is still reached.
        const auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
        const ServiceQuoteDraft draft = ServiceQuoteDraft::make(
            field(0), 4, ServiceQuoteType::litigation, field(1), ServiceQuoteFeeMethod::staged, field(2), field(3), true,
            split(field(4), '\n'), split(field(5), '\n'), split(field(6), '\n'), split(field(7), '\n'), field(8), 30,
            field(9));
        if (!draft.confirmNonBindingDraft)
            std::abort();
        // Encoding runs only for a draft that make() accepted, and may itself refuse with a
        // ServiceQuoteClientError.
        draft.encoded();
    });
    return 0;
}
