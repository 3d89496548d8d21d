/*
 * Fetches the published update manifest, decodes it and decides whether it is newer than the
 * running program. The update check and the downloads record send the same GET request; the check
 * returns the manifest beside the running version and build for a later comparison, while the
 * record path spends budget and turns the manifest into display text. Decoding insists on a
 * version and a download URL and lets the other members be missing. Comparison turns dotted
 * versions into integer lists and looks at the build only when those lists match exactly.
 */
#include "Workspace/AppUpdate.h"

#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Workspace/RequestLimiter.h"
#include "Workspace/TolerantJSON.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace varnel {

namespace {

constexpr const char *manifestPath = "/desktop/varnel/update-intel.json";

// Signed 64-bit decimal of ASCII digits with an optional sign and nothing else; anything else, overflow included,
// is 0.
std::int64_t strictDecimal(std::string_view text)
{
    // The sign is stripped only for the digit test, so "-7" passes it and is parsed with its sign
    // as -7, while "+" alone leaves no digits and gives 0.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // from_chars takes a minus sign but not a plus sign.
    const std::string_view parsed = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (error != std::errc() || end != parsed.data() + parsed.size())
        return 0;
    return value;
}

// A dotted version's integer components. Works on user-perceived characters: a digit carrying a combining mark is
// one numeric character that is not an ASCII digit, and a dot carrying one is no separator.
class ComparableAppVersion
{
public:
    // Splits on dots and drops empty pieces, so "1..2" and "1.2" both give the components 1 and 2.
    // The last piece has no dot after it, hence the extra addPiece.
    explicit ComparableAppVersion(std::string_view text)
    {
        std::vector<std::u32string> piece;
        for (std::u32string &character : unicode::graphemeClusters(text)) {
            if (character == U".") {
                addPiece(piece);
                piece.clear();
            } else {
                piece.push_back(std::move(character));
            }
        }
        addPiece(piece);
    }

    // Compares the lists as they stand, so 1.2 and 1.2.0 are unequal here, although operator<
    // treats missing components as zero and puts neither first.
    bool operator==(const ComparableAppVersion &) const = default;

    friend bool operator<(const ComparableAppVersion &a, const ComparableAppVersion &b)
    {
        const std::size_t length = std::max(a.m_components.size(), b.m_components.size());
        for (std::size_t i = 0; i < length; ++i) {
            const std::int64_t left = i < a.m_components.size() ? a.m_components[i] : 0;
            const std::int64_t right = i < b.m_components.size() ? b.m_components[i] : 0;
            if (left != right)
                return left < right;
        }
        return false;
    }

private:
    void addPiece(const std::vector<std::u32string> &piece)
    {
        if (!piece.empty())
            m_components.push_back(component(piece));
    }

    // The leading run of numeric characters, read as a decimal; 0 unless the run is plain ASCII digits.
    static std::int64_t component(const std::vector<std::u32string> &piece)
    {
        // The run ends at the first non-numeric character: "12beta" gives 12 and "beta" gives 0. A
        // numeric character other than an ASCII digit within the run makes the whole piece 0, even
        // after good digits.
        std::string digits;
        for (const std::u32string &character : piece) {
            if (!unicode::isNumeric(character.front()))
                break;
            if (character.size() != 1 || character.front() < U'0' || character.front() > U'9')
                return 0;
            digits += static_cast<char>(character.front());
        }
        return digits.empty() ? 0 : strictDecimal(digits);
    }

    std::vector<std::int64_t> m_components;
};

HttpRequest makeManifestRequest(const FirmAPIClient &client)
{
    HttpRequest request;
    request.method = "GET";
    request.url = client.configuration().url(manifestPath);
    request.setHeader("Accept", "application/json");
    // The manifest carries no credential, so it may be served through a redirect to another origin.
    request.redirects = RedirectScope::anyOrigin;
    return request;
}

std::optional<bool> firstBool(const nlohmann::json &object, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys) {
        // Tests whether a value exists, not whether it is true: a false under the first key ends
        // the search.
        if (auto value = strict::optionalBool(object, key))
            return value;
    }
    return std::nullopt;
}

} // namespace

AppUpdateManifest AppUpdateManifest::fromJSON(const nlohmann::json &object)
{
    strict::requireObject(object);
    AppUpdateManifest manifest;
    manifest.version = strict::requireString(object, "version");

    // "0" stands when the member is missing. A string is kept as sent, and one that is not a
    // decimal counts as 0 in isNewer.
    manifest.build = "0";
    if (const nlohmann::json *build = strict::presentMember(object, "build")) {
        if (build->is_string()) {
            manifest.build = build->get<std::string>();
        } else {
            // Any other value that is not a whole number within int64 is swallowed and leaves "0".
            try {
                manifest.build = std::to_string(strict::requireWholeNumber(object, "build"));
            } catch (const DecodingError &) {
            }
        }
    }

    manifest.downloadURL = strict::requireString(object, "download_url");
    // StrictMode makes QUrl refuse malformed text instead of repairing it. Only the syntax is
    // tested, so the scheme is left open.
    if (manifest.downloadURL.empty() || !QUrl(QString::fromStdString(manifest.downloadURL), QUrl::StrictMode).isValid())
        throw DecodingError("下载地址无效");

    manifest.releaseNotes = strict::optionalString(object, "release_notes").value_or("");
    manifest.minimumSystemVersion = tolerant::firstText(object, { "min_system_version", "minimum_system_version" });
    manifest.mandatory = firstBool(object, { "mandatory", "required" }).value_or(false);
    manifest.checksumSHA256 = tolerant::firstText(object, { "checksum_sha256", "sha256" });
    return manifest;
}

bool AppUpdateManifest::isNewer(std::string_view thanVersion, std::string_view runningBuild) const
{
    const ComparableAppVersion published(version);
    const ComparableAppVersion running(thanVersion);
    // Different lists settle the question whatever the builds say: published 1.2.0 against running
    // 1.2 is not newer even with a higher build. With equal lists, build 10 beats build 9 because
    // builds compare as numbers, and equal builds give false.
    if (!(published == running))
        return running < published;
    return strictDecimal(runningBuild) < strictDecimal(build);
}

AppUpdateCheckResult checkForUpdate(const FirmAPIClient &client, const std::string &currentVersion,
                                    const std::string &currentBuild, std::stop_token stop)
{
    return { currentVersion, currentBuild, client.send<AppUpdateManifest>(makeManifestRequest(client), stop) };
}

FirmRecord makeDownloadsRecord(const AppUpdateManifest &manifest)
{
    std::string detail;
    // The newline goes before a line and only when text already exists, so empty release notes
    // leave no blank first line.
    auto addLine = [&detail](const std::string &line) {
        if (line.empty())
            return;
        if (!detail.empty())
            detail += '\n';
        detail += line;
    };
    addLine(manifest.releaseNotes);
    addLine("下载地址：" + manifest.downloadURL);
    if (manifest.checksumSHA256)
        addLine("SHA256：" + *manifest.checksumSHA256);

    FirmRecord record;
    record.id = "varnel-" + manifest.version + "-" + manifest.build;
    record.title = "macOS 律所客户端 " + manifest.version + " (" + manifest.build + ")";
    record.subtitle = manifest.minimumSystemVersion ? "最低系统版本 " + *manifest.minimumSystemVersion : "线上发布包";
    record.status = manifest.mandatory ? "必要更新" : "可下载";
    record.category = "macOS";
    record.owner = "线上更新服务";
    record.detail = std::move(detail);
    return record;
}

FirmRecord fetchUpdateManifestRecord(const FirmAPIClient &client, RequestBudget &budget, std::stop_token stop)
{
    // The unit is taken before the request is sent, and a failed request does not give it back
    // here.
    budget.consume();
    return makeDownloadsRecord(client.send<AppUpdateManifest>(makeManifestRequest(client), stop));
}

AppUpdateCheckResult FirmAPIAppUpdateService::checkForUpdate(const std::string &currentVersion,
                                                             const std::string &currentBuild, std::stop_token stop)
{
    // The qualifier is needed: inside the class the plain name finds this three-argument member,
    // which hides the free function.
    return varnel::checkForUpdate(m_client, currentVersion, currentBuild, stop);
}

} // namespace varnel
