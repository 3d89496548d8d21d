// Feeds arbitrary bytes to the transport and session helpers: the error-message extraction and the native error
// envelope, the text predicates, RFC 3339, the form, query and path encoders, and the grant and account
// decoders. Each must give an answer or its own error, never crash or throw anything else, and the helpers
// must keep the properties checked below.

#include "Session/AccountModels.h"
#include "Session/FirmProfessionalNativeAuth.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/FirmEndpointBuilder.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/ProfessionalStepUp.h"
#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace varnel;

// Aborts rather than throws, so a broken property ends the run even inside decodeOrFail, whose
// handlers would swallow some exceptions. Unlike assert, it still works when NDEBUG is defined.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Lower-case hex digits give -1 on purpose: percentDecoded then returns nullopt for "%2f", so an
// encoder that wrote lower-case escapes would fail the comparisons in checkEncoders.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes upper-case percent-encoding (and "+" for a space when asked); nullopt for a malformed escape.
std::optional<std::string> percentDecoded(std::string_view encoded, bool plusIsSpace)
{
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            // Both digits must lie inside the text. With i at 0, "%4" has size 2 and is refused,
            // while "%41" has size 3 and goes on.
            if (i + 2 >= encoded.size())
                return std::nullopt;
            const int high = hexValue(encoded[i + 1]);
            const int low = hexValue(encoded[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%41" gives 4 * 16 + 1 = 65, the letter A. Values above 0x7F become single raw
            // bytes, so a multi-byte character is rebuilt byte by byte.
            out.push_back(static_cast<char>(high * 16 + low));
            // Skips the two digits; the loop's own increment steps past the percent sign.
            i += 2;
        } else {
            out.push_back(plusIsSpace && encoded[i] == '+' ? ' ' : encoded[i]);
        }
    }
    return out;
}

void checkText(const std::string &text, const std::string &other)
{
    // A text is well-formed exactly when decoding and encoding again gives back its bytes.
    const bool valid = unicode::isValidUTF8(text);
    // Checked in both directions: a valid text must survive unchanged, and an ill-formed one must
    // come back different.
    require(valid == (unicode::toUtf8(unicode::codePoints(text)) == text));

    const std::string trimmed = unicode::trimmed(text);
    const std::string trimmedExceptTab = unicode::trimmedExceptTab(text);
    require(unicode::trimmed(trimmed) == trimmed);
    // Trimming may only cut at the ends, so the result is a contiguous part of the text. A text
    // trimmed to nothing passes too, since an empty string is found at position 0.
    require(text.find(trimmed) != std::string::npos);
    require(trimmedExceptTab.find(trimmed) != std::string::npos);
    require(!unicode::containsWhiteSpaceOrNewlineExceptTab(text) || unicode::containsWhiteSpaceOrNewline(text));
    if (valid)
        require(unicode::graphemeCount(text) <= unicode::scalarCount(text));
    (void)unicode::containsControlOrFormat(text);
    (void)unicode::nfcEquals(text, other);
    // The results must be exact negatives, not merely opposite in sign, so a comparison returning
    // 2 one way and -1 the other would fail.
    require(unicode::compareCodePoints(text, other) == -unicode::compareCodePoints(other, text));
    require(unicode::compareCodePoints(text, text) == 0);

    (void)isUUIDText(text);
    (void)isLowerHexSHA256(text);
    (void)isFutureTimestamp(text);
    if (isSafeHTTPSURL(text))
        require(!text.empty() && valid);

    if (const auto instant = parseRFC3339(text)) {
        // Within four-digit years the formatted instant reads back as itself, to the millisecond.
        using namespace std::chrono;
        // floor rounds towards the past, so an instant before 1970 falls on its own day;
        // truncation towards zero would put it on the next one.
        const int year = static_cast<int>(year_month_day { floor<days>(*instant) }.year());
        if (year >= 0 && year <= 9999) {
            const auto again = parseRFC3339(formatRFC3339(*instant, true));
            require(again && *again == floor<milliseconds>(*instant));
        }
    }
}

void checkEncoders(const std::string &text, const std::string &removed)
{
    const std::string path = percentEncodePath(text, removed);
    // An empty optional never equals a string, so this fails for a malformed escape as well as for
    // a wrong byte.
    require(percentDecoded(path, false) == text);
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%') {
            // The digits of an escape are not literal characters: with "2" in `removed`, the "2"
            // of "%20" must not count as a leftover. The comparison above has already shown that
            // two digits follow each percent sign.
            i += 2;
            continue;
        }
        require(path[i] != ';' && path[i] != '?' && path[i] != '#' && static_cast<unsigned char>(path[i]) > 0x20
                && static_cast<unsigned char>(path[i]) < 0x7F && removed.find(path[i]) == std::string::npos);
    }

    const std::string form = FirmEndpointBuilder::formEncode(text);
    // A literal plus has to be escaped by the form encoder, because an unescaped one would decode
    // to a space here and differ from the text.
    require(percentDecoded(form, true) == text);
    require(form.find_first_of("&= ") == std::string::npos);
    const std::string query = FirmEndpointBuilder::queryEncode(text);
    require(percentDecoded(query, false) == text);
    // Here a bare plus is barred as well, as a reader using form rules would take it for a space.
    require(query.find_first_of("&=+# ") == std::string::npos);
}

// Parsing happens inside the try, so a body that is not JSON counts as an ordinary failure. Any
// exception type other than the two caught leaves the function and ends the run.
template <typename Decode>
void decodeOrFail(const std::string &body, Decode decode)
{
    try {
        decode(strict::parse(body));
    } catch (const DecodingError &) {
    } catch (const nlohmann::json::exception &) {
    }
}

void checkDecoders(const std::string &body)
{
    const std::string message = FirmAPIClient::errorMessage(body);
    require(unicode::isValidUTF8(message));
    (void)decodeProfessionalErrorEnvelope(body);

    decodeOrFail(body, [](const nlohmann::json &value) {
        const auto grant = ProfessionalStepUpGrantResponse::fromJSON(value);
        // A grant that decodes must last from 1 to 300, both included; for 0 or 301, fromJSON has
        // to throw instead of returning.
        require(grant.expiresIn >= 1 && grant.expiresIn <= 300);
    });
    decodeOrFail(body, [](const nlohmann::json &value) { (void)AuthToken::fromJSON(value); });
    decodeOrFail(body, [](const nlohmann::json &value) {
        // What the keychain holds reads back as the same session.
        const auto session = AuthenticatedFirmSession::fromJSON(value);
        require(AuthenticatedFirmSession::fromJSON(strict::parse(encodeJSON(session.toJSON()))) == session);
    });

    // The token channel turns every failure into its own error, strict or tolerant.
    for (const auto reading : { JSONReading::strict, JSONReading::tolerant }) {
        // The try sits inside the loop so that a failure in the strict reading does not keep the
        // tolerant one from running.
        try {
            (void)FirmAPIClient::decodeBody(body, FirmAccount::fromJSON, reading);
        } catch (const FirmAPIError &) {
        }
    }
}

void checkNativeSession(FuzzedDataProvider &input)
{
    // Braced initialisers are evaluated left to right, so the strings are drawn from the input in
    // a fixed order and a saved input replays identically.
    FirmProfessionalNativeSession session { input.ConsumeRandomLengthString(64),
                                            FirmProfessionalNativeSession::macOSClientID,
                                            input.ConsumeRandomLengthString(64),
                                            input.ConsumeRandomLengthString(40),
                                            "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
                                            "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
                                            input.ConsumeRandomLengthString(48),
                                            "mfa" };
    try {
        session.validate();
    } catch (const BaseProfessionalClientError &) {
    }
    // Has its own try, so the challenge is built from the session's values even when validate has
    // refused them.
    try {
        (void)FirmProfessionalLoginChallenge(session.sessionJTI, session.deviceID);
    } catch (const FirmProfessionalNativeAuthError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // The order and the length limits of these draws decide which bytes reach which check;
    // changing them gives saved inputs a different meaning.
    const std::string text = input.ConsumeRandomLengthString(300);
    const std::string other = input.ConsumeRandomLengthString(300);
    const std::string removed = input.ConsumeRandomLengthString(6);
    checkText(text, other);
    checkEncoders(text, removed);
    checkNativeSession(input);
    // Must stay last, because it takes all the bytes that are left and any later draw would come
    // back empty.
    checkDecoders(input.ConsumeRemainingBytesAsString());
    return 0;
}
