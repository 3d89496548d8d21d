/*
 * Collects the reasons that stand against an F07 action, and converts revision metadata from and
 * to JSON. blockers() runs through its rules in a fixed order and adds one message for each that
 * fails, without stopping at the first, so an empty list means that no rule objected. The helpers
 * for sources, evidence and raw data return true for a failure and stop at the first bad item. The
 * one piece of shared state is the set of compiled patterns, built on first use and then read.
 */
#include "GlobalLegal/DataAIGovernanceProfessionalReadiness.h"

#include "GlobalLegal/ReadinessChecks.h"
#include "Transport/NeverDestroyed.h"
#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <QRegularExpression>
#include <QString>

namespace varnel {

ComplianceRevisionMetadata ComplianceRevisionMetadata::fromJSON(const nlohmann::json &object)
{
    strict::requireObject(object);
    // The values fill the members by position, so their order must match the declaration.
    // snapshot_sha256 and created_at are both strings, and swapping them would still compile.
    return { strict::requireWholeNumber(object, "version"), strict::requireStringArray(object, "change_types"),
             strict::optionalString(object, "reason"), strict::requireString(object, "snapshot_sha256"),
             strict::requireString(object, "created_at") };
}

nlohmann::ordered_json ComplianceRevisionMetadata::toJSON() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["version"] = version;
    object["change_types"] = changeTypes;
    if (reason)
        object["reason"] = *reason;
    object["snapshot_sha256"] = snapshotSHA256;
    object["created_at"] = createdAt;
    return object;
}

namespace DataAIGovernanceProfessionalReadiness {

namespace detail {

bool findsOrFails(const QRegularExpression &expression, const QString &text)
{
    const QRegularExpressionMatch match = expression.match(text);
    // hasMatch() alone is false both when nothing was found and when the search broke off, and the
    // second case would let the text through. An expression that failed to compile also gives an
    // invalid match and so counts as a hit.
    return !match.isValid() || match.hasMatch();
}

} // namespace detail

namespace {

// Unicode properties keep \d, \s and \S to their Unicode meaning (any decimal digit, any white space).
const std::array<QRegularExpression, 5> &rawDataPatterns()
{
    static const auto &patterns = neverDestroyed([] {
        const QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        // The digit patterns look at both neighbours: a run of 12 digits matches neither the
        // 11-digit nor the 18-character form, since each possible start or end has another digit
        // beside it.
        std::array<QRegularExpression, 5> compiled {
            // An e-mail address.
            QRegularExpression(QStringLiteral(R"((?i)[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})"), options),
            // A mainland mobile number: 11 digits not inside a longer run of digits.
            QRegularExpression(QStringLiteral(R"((?<!\d)1[3-9]\d{9}(?!\d))"), options),
            // An 18-character resident identity number.
            QRegularExpression(QStringLiteral(R"((?<!\d)\d{17}[0-9Xx](?!\d))"), options),
            // Credential words and secret-key prefixes.
            QRegularExpression(QStringLiteral(R"((?i)(api[_-]?key|password|secret\s*=|bearer\s+|sk-[a-z0-9]))"), options),
            // An account label followed by a value; the colon may be ASCII or full-width.
            QRegularExpression(QStringLiteral(R"((?i)(account|账号|账户)\s*[:=：]\s*\S+)"), options),
        };
        // Compiles the patterns now, so that the first scan does not have to.
        for (auto &pattern : compiled)
            pattern.optimize();
        return compiled;
    }());
    return patterns;
}

// Invalid UTF-8 becomes U+FFFD in the conversion and the rest of the text is still scanned. Every
// pattern needs at least one character, so empty text gives false.
bool containsRawPersonalDataOrCredential(std::string_view text)
{
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (const auto &pattern : rawDataPatterns()) {
        if (detail::findsOrFails(pattern, string))
            return true;
    }
    return false;
}

// Absent passes; present must parse with an https scheme, a host and no user information.
bool isValidOptionalHTTPSURL(const std::optional<std::string> &text)
{
    if (!text)
        return true;
    const URLForm form = inspectURL(*text);
    return form.parsed && form.schemeIsHTTPS && form.hasHost && !form.hasUserInfo;
}

// An empty list fails, and so does a list with one bad entry. The identifier is measured after
// trimming: " a " counts as 1 character and fails, "ab" passes.
bool sourcesFail(const std::vector<DataAIGovernanceSourceReference> &sources)
{
    if (sources.empty())
        return true;
    for (const auto &source : sources) {
        if (readiness::trimmedCharacterCount(source.sourceID) < 2 || unicode::trimmed(source.ruleVersion).empty()
            || !isValidOptionalHTTPSURL(source.sourceURL))
            return true;
    }
    return false;
}

// At least one reference is required. Each must have a well-formed digest, while its URL may be
// absent.
bool evidenceFails(const std::vector<GlobalLegalEvidenceReference> &evidence)
{
    if (evidence.empty())
        return true;
    for (const auto &reference : evidence) {
        if (!isSHA256HexAnyForm(reference.sha256) || !isValidOptionalHTTPSURL(reference.sourceURL))
            return true;
    }
    return false;
}

// Every free text the action would store; rule versions and digests are not free text and are not scanned.
bool storesRawData(const Input &input)
{
    // An absent text is scanned as an empty one and so is no hit.
    const auto hits = [](const std::optional<std::string> &text) {
        return containsRawPersonalDataOrCredential(text ? std::string_view(*text) : std::string_view());
    };
    // These are the texts the caller chose to pass; a free text left out of textValues is not seen
    // by this scan.
    for (const auto &text : input.textValues) {
        if (containsRawPersonalDataOrCredential(text))
            return true;
    }
    for (const auto &source : input.sourceReferences) {
        if (containsRawPersonalDataOrCredential(source.sourceID) || hits(source.sourceURL))
            return true;
    }
    for (const auto &reference : input.evidenceReferences) {
        if (hits(reference.evidenceID) || hits(reference.reviewerID) || hits(reference.sourceURL))
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> blockers(const Input &input)
{
    std::vector<std::string> blockers;
    // Here and in the next check false is what blocks, so an Input left at its defaults does not
    // pass.
    if (!input.professionalAPIAvailable)
        blockers.emplace_back("F07 尚无律所专业待办、批准或回写 API");
    if (!input.jurisdictionPackPublished)
        blockers.emplace_back("辖区规则包未发布");
    if (!readiness::contains(supportedStatuses, input.status))
        blockers.emplace_back("F07 状态只能是 information_insufficient 或 review_required");
    // The length of a UUID in text form; its characters are the service's business.
    if (!input.rulePackID || readiness::trimmedCharacterCount(*input.rulePackID) != 36)
        blockers.emplace_back("规则包标识无效");
    // The action's own rule version; the versions inside the sources are checked by sourcesFail.
    if (readiness::isBlank(input.ruleVersion))
        blockers.emplace_back("规则版本缺失");
    if (sourcesFail(input.sourceReferences))
        blockers.emplace_back("受控来源必须包含标识、规则版本及安全 HTTPS URL（如提供）");
    if (evidenceFails(input.evidenceReferences))
        blockers.emplace_back("证据必须包含有效 SHA-256 及安全 HTTPS URL（如提供）");
    // One message covers every text scanned, without saying which one was hit.
    if (storesRawData(input))
        blockers.emplace_back("不得保存原始个人数据、账号值或凭据");
    // For this and the next two flags true is what blocks: each is a claim the client must not
    // make.
    if (input.governmentSubmissionPerformed)
        blockers.emplace_back("客户端不得声明已完成政务提交");
    if (input.legalClearanceGranted)
        blockers.emplace_back("客户端不得声明已取得法律批准");
    if (input.aiComplianceConfirmed)
        blockers.emplace_back("园区 AI 合规不得由律所客户端本地确认");
    // 1 and 200 pass, 0 and 201 fail, and so does the default of 0. The message spells out
    // 1...200, so a change to maximumRevisionLimit has to be made there too.
    if (input.revisionLimit < 1 || input.revisionLimit > maximumRevisionLimit)
        blockers.emplace_back("历史版本读取上限必须为 1...200");
    if (input.revisionContainsSnapshotBody)
        blockers.emplace_back("历史版本只允许审计元数据，不得包含快照正文");
    return blockers;
}

} // namespace DataAIGovernanceProfessionalReadiness

} // namespace varnel
