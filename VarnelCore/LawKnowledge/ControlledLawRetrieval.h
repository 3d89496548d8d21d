#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

inline constexpr std::string_view controlledLawPlatform = "yuandian-open-platform";
inline constexpr std::string_view controlledLawUnverifiedTerms = "未从开放平台专用条款独立核验";

struct ControlledLawFilter
{
    std::optional<std::vector<std::string>> statuses;      // "sxx"
    std::optional<std::vector<std::string>> effectLevels;  // "effect1"

    // A key only for a present list; neither gives {}.
    nlohmann::ordered_json toJSON() const;
    static ControlledLawFilter fromJSON(const nlohmann::json &json);
    bool operator==(const ControlledLawFilter &) const = default;
};

// The question as it may leave the client. Only make() builds one.
class ControlledLawSearchParameters
{
public:
    static constexpr std::size_t maximumQueryCharacters = 500;
    static constexpr int maximumResults = 8;
    static constexpr std::array<std::string_view, 2> allowedStatuses { "现行有效", "尚未生效" };
    static constexpr std::array<std::string_view, 3> allowedEffectLevels { "法律", "司法解释", "行政法规" };

    // NUL removed, split at white space, joined by one space; 2 to 500 characters, 1 to 8 results; filters
    // trimmed, de-duplicated, sorted and checked. Throws FirmAPIError invalidResponse.
    static ControlledLawSearchParameters make(std::string_view query, int returnNumber,
                                              const std::vector<std::string> &statuses,
                                              const std::vector<std::string> &effectLevels);

    const std::string &query() const noexcept { return m_query; }
    int returnNumber() const noexcept { return m_returnNumber; }
    const ControlledLawFilter &filter() const noexcept { return m_filter; }
    bool operator==(const ControlledLawSearchParameters &) const = default;

private:
    ControlledLawSearchParameters() = default;
    std::string m_query;
    int m_returnNumber = 0;
    ControlledLawFilter m_filter;
};

struct ControlledLawDisclosureRequest
{
    std::string query;
    int returnNumber = 0;
    ControlledLawFilter filter;

    nlohmann::ordered_json toJSON() const;
};

struct ControlledLawSearchRequest
{
    std::string query;
    int returnNumber = 0;
    ControlledLawFilter filter;
    bool consentConfirmed = true;
    bool dataMinimizationConfirmed = true;
    std::string clientRequestID;
    std::string noticeVersion;
    std::string disclosureSHA256;

    nlohmann::ordered_json toJSON() const;
};

struct ControlledLawProcessor
{
    std::string legalEntity;
    std::string origin;
    std::string endpoint;
    std::string retentionAndTraining;
    std::string processingRegion;

    static ControlledLawProcessor fromJSON(const nlohmann::json &json);
    bool operator==(const ControlledLawProcessor &) const = default;
};

struct ControlledLawSearchDisclosure
{
    // The build's deployment values, compared exactly.
    static const std::string &expectedLegalEntity;
    static const std::string &expectedOrigin;
    static const std::string &expectedEndpoint;

    ControlledLawProcessor processor;
    long long maxResults = 0;
    bool singleUse = false;
    std::string dataMinimizationWarning;
    std::string verificationWarning;
    std::string disclosureSHA256;
    std::string noticeVersion;

    const std::string &id() const noexcept { return disclosureSHA256; }
    // Declared keys, each present, non-null and of its type; other keys are ignored.
    static ControlledLawSearchDisclosure fromJSON(const nlohmann::json &json);
    // The first failed rule throws FirmAPIError invalidResponse.
    void validate(const ControlledLawSearchParameters &parameters) const;
    bool operator==(const ControlledLawSearchDisclosure &) const = default;
};

struct ControlledLawCandidate
{
    // Public article links must be on this host.
    static const std::string &articleHost;

    std::string lawName;
    std::string article;
    std::string content;
    std::string status;
    std::string effectLevel1;
    std::string effectLevel2;
    std::string jurisdiction;
    std::string effectiveDate;
    std::string source;
    std::string sourceURL;
    std::string recordSHA256;

    const std::string &id() const noexcept { return recordSHA256; }
    bool isValid() const;
    bool isCandidate() const noexcept { return true; }
    // Article, status, effect level and jurisdiction, the empty ones left out, joined by " · ".
    std::string displayMetadata() const;
    static ControlledLawCandidate fromJSON(const nlohmann::json &json);
    bool operator==(const ControlledLawCandidate &) const = default;
};

struct ControlledLawSearchResult
{
    std::string source;
    std::vector<ControlledLawCandidate> items;
    long long count = 0;
    long long maxResults = 0;
    std::string cachePolicy;
    bool verificationRequired = false;
    std::string responseSHA256;

    static ControlledLawSearchResult fromJSON(const nlohmann::json &json);
    void validate(const ControlledLawSearchParameters &parameters) const;
    bool operator==(const ControlledLawSearchResult &) const = default;
};

// The link test on the text as written: "https://", then an authority equal to the host byte for byte (so no
// user information and no port), then nothing or a path, query or fragment.
bool isCandidateSourceURL(std::string_view url, std::string_view host);

} // namespace varnel
