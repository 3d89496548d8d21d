#pragma once

#include "Dossier/DossierResources.h"
#include "Dossier/DossierWire.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// One rectangle of a span, in page coordinates between 0 and 1.
struct DossierBoundingBox
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static DossierBoundingBox fromJSON(const nlohmann::json &object);
    bool operator==(const DossierBoundingBox &) const = default;
};

enum class DossierTextDirection { ltr, rtl, vertical };
template <>
struct DossierWireNames<DossierTextDirection>
{
    static constexpr std::array<DossierWireName<DossierTextDirection>, 3> names { {
        { DossierTextDirection::ltr, "ltr" },
        { DossierTextDirection::rtl, "rtl" },
        { DossierTextDirection::vertical, "vertical" },
    } };
};

// The service's durable pointer to one span of one page of one source version. Two forms, told apart by the
// contract version: the document form quotes the span and carries a scope binding, the evidence form is
// metadata only.
struct DossierSourceLocator
{
    static constexpr std::string_view documentContractVersion = "dossier-source-locator.v1";
    static constexpr std::string_view evidenceContractVersion = "evidence-source-locator-metadata.v1";

    std::string contractVersion;
    DossierResourceKind resourceKind = DossierResourceKind::evidence;
    std::string resourceID;
    std::string sourceSHA256;
    std::int64_t sourceVersion = 0;
    std::string extractionSnapshotID;
    std::int64_t pageNumber = 0;
    std::int64_t charStart = 0;
    std::int64_t charEnd = 0;
    std::optional<std::string> quote;
    std::string quoteSHA256;
    std::optional<std::string> scopeBindingSHA256;
    std::string anchorSHA256;
    std::vector<DossierBoundingBox> boundingBoxes;
    DossierTextDirection textDirection = DossierTextDirection::ltr;

    static DossierSourceLocator fromJSON(const nlohmann::json &object);
    // The form its kind requires: a document locator of the document contract with quote and scope binding,
    // an evidence locator of the evidence contract with neither.
    bool isEgressSafe() const;
    bool operator==(const DossierSourceLocator &) const = default;
};

// The answer of a locator resolution; the identifier is tested when the locator is bound.
struct DossierLocatorEnvelope
{
    std::string id;
    DossierSourceLocator locator;

    static DossierLocatorEnvelope fromJSON(const nlohmann::json &object);
    bool operator==(const DossierLocatorEnvelope &) const = default;
};

// One item of a locator page; its identifier is tested at decoding.
struct DossierLocatorEnvelopeView
{
    std::string id;
    DossierSourceLocator locator;

    static DossierLocatorEnvelopeView fromJSON(const nlohmann::json &object);
    bool operator==(const DossierLocatorEnvelopeView &) const = default;
};

// One page of a source version's locator list; no next cursor on the last page.
struct DossierLocatorPage
{
    static constexpr std::size_t maximumItems = 100;

    std::vector<DossierLocatorEnvelopeView> items;
    std::optional<std::string> nextCursor;

    static DossierLocatorPage fromJSON(const nlohmann::json &object);
    bool operator==(const DossierLocatorPage &) const = default;
};

// A locator bound to the case resource it was asked for. Only this form reaches the snapshot, the export
// context and the screens.
class DossierPersistedLocator
{
public:
    // Throws invalidInput for a bad expected resource, resourceMismatch for a bad identifier or a locator that
    // is not the resource's or not egress-safe. Identifiers are compared under canonical equivalence.
    DossierPersistedLocator(std::string id, DossierSourceLocator locator, DossierResource expectedResource);

    const std::string &id() const noexcept { return m_id; }
    const DossierSourceLocator &locator() const noexcept { return m_locator; }
    const DossierResource &resource() const noexcept { return m_resource; }

    bool operator==(const DossierPersistedLocator &) const = default;

private:
    std::string m_id;
    DossierSourceLocator m_locator;
    DossierResource m_resource;
};

} // namespace varnel
