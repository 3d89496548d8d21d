#pragma once

#include "Transport/VarnelError.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

struct FirmCase;
struct FirmRecord;

// The Legal IDE's own refusals; the screens never show them.
class LegalIDEClientError : public VarnelError
{
public:
    enum class Kind { invalidContract, unavailableCapability, unsupportedContext, missingServerContext };

    explicit LegalIDEClientError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    bool operator==(const LegalIDEClientError &other) const noexcept { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

enum class LegalIDEContextKind { legalCase, evidence, document, contract };
inline constexpr std::array allLegalIDEContextKinds { LegalIDEContextKind::legalCase, LegalIDEContextKind::evidence,
                                                      LegalIDEContextKind::document, LegalIDEContextKind::contract };
std::string_view toWire(LegalIDEContextKind kind);
std::optional<LegalIDEContextKind> legalIDEContextKindFromWire(std::string_view wire);

// An identifier the service issued: no surrounding white space, 1 to 160 characters, each scalar a letter, mark
// or digit of any script or one of "-_.:".
bool isSafeServerID(std::string_view id);

// The business object an intent is bound to. Made only from synchronised workspace records, never from input.
class LegalIDEServerContext
{
public:
    // Throw missingServerContext when the identifier fails isSafeServerID; a record whose identifier the client
    // made up is refused too: a chat never names an object the service never issued.
    static LegalIDEServerContext legalCase(const FirmCase &firmCase);
    static LegalIDEServerContext record(const FirmRecord &record, LegalIDEContextKind kind);

    LegalIDEContextKind kind() const noexcept { return m_kind; }
    const std::string &sourceID() const noexcept { return m_sourceID; }
    bool operator==(const LegalIDEServerContext &) const = default;

    nlohmann::ordered_json toJSON() const;

private:
    LegalIDEServerContext(LegalIDEContextKind kind, std::string sourceID)
        : m_kind(kind), m_sourceID(std::move(sourceID))
    {
    }

    LegalIDEContextKind m_kind;
    std::string m_sourceID;
};

inline constexpr std::string_view legalIDEAvailable = "available";

// One server-issued capability, decoded with exactly its seven keys.
struct LegalIDECapability
{
    std::string code;
    std::string name;
    std::string description;
    bool enabled = false;
    std::string availability;
    std::string primarySurface;
    std::vector<LegalIDEContextKind> contextKinds;

    const std::string &id() const noexcept { return code; }
    bool isSelectable() const noexcept { return enabled && availability == legalIDEAvailable; }
    bool supports(LegalIDEContextKind kind) const;
    bool supports(const LegalIDEServerContext &context) const { return supports(context.kind()); }
    bool operator==(const LegalIDECapability &) const = default;

    static LegalIDECapability fromJSON(const nlohmann::json &object);
};

// One catalogue page, decoded with exactly its four keys.
struct LegalIDECapabilityEnvelope
{
    std::vector<LegalIDECapability> items;
    std::int64_t total = 0;
    std::int64_t limit = 0;
    std::int64_t offset = 0;

    bool operator==(const LegalIDECapabilityEnvelope &) const = default;
    static LegalIDECapabilityEnvelope fromJSON(const nlohmann::json &object);
};

// A capability staged for one business object until the user confirms it.
struct LegalIDEPendingIntent
{
    static constexpr std::string_view canonicalCode = "ide.capability.execute";

    // Throws unavailableCapability unless selectable, then unsupportedContext unless it covers the context's kind.
    LegalIDEPendingIntent(const LegalIDECapability &capability, const LegalIDEServerContext &object);

    std::string capabilityCode;
    std::string capabilityName;
    LegalIDEServerContext context;

    std::string id() const;
    std::string_view action() const noexcept { return canonicalCode; }
    bool operator==(const LegalIDEPendingIntent &) const = default;
};

// The chat body: {"action_intent": {"code", "capability_code", "context": {"kind", "source_id"}}}, keys in that
// order. No user text is ever part of it.
std::string legalIDEChatRequestBody(const LegalIDEPendingIntent &intent);

// The service's statement on the legal sources behind an answer. Read by its declared keys; only isValid judges it.
struct FirmQALegalSourceRegistryReceipt
{
    static constexpr std::string_view expectedContractVersion = "base-qa-legal-source-registry.v1";

    std::string contractVersion;
    std::string status;
    std::string freshnessStatus;
    std::optional<std::string> asOf;
    std::optional<std::string> freshnessValidUntil;
    std::int64_t sourceCount = 0;
    std::vector<std::string> staleReasonCodes;
    bool sourcesSuppressed = false;
    std::optional<std::string> bindingSetSHA256;

    bool isValid() const;
    std::string displayText() const;
    bool operator==(const FirmQALegalSourceRegistryReceipt &) const = default;

    static FirmQALegalSourceRegistryReceipt fromJSON(const nlohmann::json &object);
};

// The chat answer, read by its declared keys.
struct LegalIDESubmissionReceipt
{
    std::string answer;
    std::optional<FirmQALegalSourceRegistryReceipt> legalSourceRegistry;

    bool operator==(const LegalIDESubmissionReceipt &) const = default;
    static LegalIDESubmissionReceipt fromJSON(const nlohmann::json &object);
};

} // namespace varnel
