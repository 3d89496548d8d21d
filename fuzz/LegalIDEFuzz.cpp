// Feeds arbitrary bytes to the Legal IDE's decoders as an answer body (catalogue page, capability, chat answer and
// its registry receipt, judged and displayed) and to the server-identifier rule: each decodes or fails with
// FirmAPIError, and an identifier the rule accepts always makes a context that round-trips into the chat body.

#include "LegalIDE/LegalIDEContracts.h"
#include "Transport/FirmAPIClient.h"
#include "Workspace/WorkspaceModels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace varnel;

template <typename Decode>
void decodeOrFailCleanly(std::string_view body, Decode decode)
{
    try {
        FirmAPIClient::decodeBody(body, decode);
    } catch (const FirmAPIError &) {
    } catch (...) {
        std::abort();
    }
}

void checkIdentifier(std::string_view text)
{
    FirmCase firmCase;
    firmCase.id = std::string(text);
    const bool safe = isSafeServerID(text);
    try {
        const LegalIDEServerContext context = LegalIDEServerContext::legalCase(firmCase);
        if (!safe || context.sourceID() != text)
            std::abort();
        LegalIDECapability capability { "c", "n", "", true, "available", "cases", { LegalIDEContextKind::legalCase } };
        const std::string body = legalIDEChatRequestBody(LegalIDEPendingIntent(capability, context));
        const auto parsed = nlohmann::json::parse(body);
        if (parsed["action_intent"]["context"]["source_id"] != context.sourceID())
            std::abort();
    } catch (const LegalIDEClientError &) {
        if (safe)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    decodeOrFailCleanly(bytes, [](const nlohmann::json &json) { return LegalIDECapabilityEnvelope::fromJSON(json); });
    decodeOrFailCleanly(bytes, [](const nlohmann::json &json) { return LegalIDECapability::fromJSON(json); });
    decodeOrFailCleanly(bytes, [](const nlohmann::json &json) {
        const auto receipt = LegalIDESubmissionReceipt::fromJSON(json);
        if (receipt.legalSourceRegistry) {
            const bool valid = receipt.legalSourceRegistry->isValid();
            const std::string text = receipt.legalSourceRegistry->displayText();
            if (valid == (text == "法源版本回执校验失败，相关来源不可依赖"))
                std::abort();
        }
        return receipt;
    });
    decodeOrFailCleanly(bytes, [](const nlohmann::json &json) {
        const auto receipt = FirmQALegalSourceRegistryReceipt::fromJSON(json);
        return receipt.displayText();
    });
    checkIdentifier(bytes);
    return 0;
}
