/*
 * Decodes source locators from JSON and binds them to the resource they were asked for.
 * DossierSourceLocator::fromJSON first reads the fields, with the key set chosen by contract
 * version, and then checks their values; envelopes and pages send their locators through it.
 * Decoding alone does not settle whether kind, contract and optional fields fit together:
 * isEgressSafe answers that, and the DossierPersistedLocator constructor demands it along with a
 * matching resource.
 */
#include "Dossier/DossierLocators.h"

#include "Dossier/DossierRules.h"
#include "Dossier/StrictDossier.h"
#include "Transport/UnicodeText.h"

namespace varnel {

using namespace dossier;

namespace {

// Longest charEnd minus charStart; a span of exactly 4000 still passes.
constexpr std::int64_t maximumSpan = 4000;
constexpr std::size_t maximumBoundingBoxes = 64;

DossierSourceLocator decodeLocatorFields(const nlohmann::json &object)
{
    DossierSourceLocator locator;
    // Version and kind are read ahead of the key check because the version picks the key set and
    // the evidence branch tests the kind.
    locator.contractVersion = strict::requireString(object, "contract_version");
    locator.resourceKind = requireWire<DossierResourceKind>(object, "resource_kind");
    // The key set depends on the form: only the document form carries the quote and the scope binding.
    if (locator.contractVersion == DossierSourceLocator::evidenceContractVersion) {
        StrictDossier::requireExactKeys(object,
                                        { "contract_version", "resource_kind", "resource_id", "source_sha256",
                                          "source_version", "extraction_snapshot_id", "page_number", "char_start",
                                          "char_end", "quote_sha256", "anchor_sha256", "bounding_boxes",
                                          "text_direction" });
        // Only this branch ties the contract to a kind. An evidence locator under the document
        // contract still decodes and is turned down later by isEgressSafe.
        requireContract(locator.resourceKind == DossierResourceKind::evidence);
    } else if (locator.contractVersion == DossierSourceLocator::documentContractVersion) {
        StrictDossier::requireExactKeys(object,
                                        { "contract_version", "resource_kind", "resource_id", "source_sha256",
                                          "source_version", "extraction_snapshot_id", "page_number", "char_start",
                                          "char_end", "quote", "quote_sha256", "scope_binding_sha256",
                                          "anchor_sha256", "bounding_boxes", "text_direction" });
    } else {
        failContract();
    }
    locator.resourceID = strict::requireString(object, "resource_id");
    locator.sourceSHA256 = strict::requireString(object, "source_sha256");
    locator.sourceVersion = strict::requireWholeNumber(object, "source_version");
    locator.extractionSnapshotID = strict::requireString(object, "extraction_snapshot_id");
    locator.pageNumber = strict::requireWholeNumber(object, "page_number");
    locator.charStart = strict::requireWholeNumber(object, "char_start");
    locator.charEnd = strict::requireWholeNumber(object, "char_end");
    // In the evidence form the exact key set has already shut out quote and scope_binding_sha256,
    // so both stay empty.
    locator.quote = strict::optionalString(object, "quote");
    locator.quoteSHA256 = strict::requireString(object, "quote_sha256");
    locator.scopeBindingSHA256 = strict::optionalString(object, "scope_binding_sha256");
    locator.anchorSHA256 = strict::requireString(object, "anchor_sha256");
    locator.boundingBoxes = requireRecords<DossierBoundingBox>(object, "bounding_boxes", maximumBoundingBoxes);
    locator.textDirection = requireWire<DossierTextDirection>(object, "text_direction");
    return locator;
}

void checkLocator(const DossierSourceLocator &locator)
{
    requireContract(StrictDossier::isIdentifier(locator.resourceID));
    requireContract(StrictDossier::isDigest(locator.sourceSHA256));
    requireContract(locator.sourceVersion >= 1);
    requireContract(StrictDossier::isIdentifier(locator.extractionSnapshotID));
    // charStart >= 0 first, so the difference cannot overflow.
    requireContract(locator.charStart >= 0 && locator.pageNumber >= 1 && locator.charEnd > locator.charStart
                    && locator.charEnd - locator.charStart <= maximumSpan);
    // The quote must be as long as the span, counted in grapheme clusters: charStart 10 and
    // charEnd 15 need five, and an "e" with a combining accent counts as one. The cast loses
    // nothing, since the check above has limited the difference to 1 through 4000.
    if (locator.quote) {
        const auto span = static_cast<std::size_t>(locator.charEnd - locator.charStart);
        requireContract(unicode::graphemeCount(*locator.quote) == span);
    }
    requireContract(StrictDossier::isDigest(locator.quoteSHA256));
    requireContract(!locator.scopeBindingSHA256 || StrictDossier::isDigest(*locator.scopeBindingSHA256));
    requireContract(StrictDossier::isDigest(locator.anchorSHA256));
}

// Shared by both envelope types, which must be aggregates with the identifier first and the
// locator second. The identifier is only read here, because the two types test it at different
// times.
template <typename Envelope>
Envelope decodeEnvelope(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object, { "id", "locator" });
    return Envelope { strict::requireString(object, "id"),
                      DossierSourceLocator::fromJSON(strict::requireObjectMember(object, "locator")) };
}

} // namespace

// The far edges are checked as well as the origin: x 0.75 with width 0.25 ends at 1.0 and passes,
// with width 0.5 it ends at 1.25 and fails. A box without width or height is refused.
DossierBoundingBox DossierBoundingBox::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object, { "x", "y", "width", "height" });
    const DossierBoundingBox box { strict::requireNumber(object, "x"), strict::requireNumber(object, "y"),
                                   strict::requireNumber(object, "width"), strict::requireNumber(object, "height") };
    // Written so that a value no comparison holds for fails.
    requireContract(box.x >= 0 && box.y >= 0 && box.width > 0 && box.height > 0 && box.x + box.width <= 1.0
                    && box.y + box.height <= 1.0);
    return box;
}

DossierSourceLocator DossierSourceLocator::fromJSON(const nlohmann::json &object)
{
    // Turns away anything but an object before decodeLocatorFields looks up members in it.
    strict::requireObject(object);
    DossierSourceLocator locator = decodeLocatorFields(object);
    checkLocator(locator);
    return locator;
}

// Goes by the kind first and then asks for the whole matching form, so a document locator that
// lacks only its scope binding fails.
bool DossierSourceLocator::isEgressSafe() const
{
    if (resourceKind == DossierResourceKind::document)
        return contractVersion == documentContractVersion && quote.has_value() && scopeBindingSHA256.has_value();
    return contractVersion == evidenceContractVersion && !quote.has_value() && !scopeBindingSHA256.has_value();
}

DossierLocatorEnvelope DossierLocatorEnvelope::fromJSON(const nlohmann::json &object)
{
    return decodeEnvelope<DossierLocatorEnvelope>(object);
}

DossierLocatorEnvelopeView DossierLocatorEnvelopeView::fromJSON(const nlohmann::json &object)
{
    auto view = decodeEnvelope<DossierLocatorEnvelopeView>(object);
    // A bad identifier in a page fails the decoding of the whole page, whereas one in a
    // DossierLocatorEnvelope surfaces as resourceMismatch when the locator is bound.
    requireContract(StrictDossier::isIdentifier(view.id));
    return view;
}

DossierLocatorPage DossierLocatorPage::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object, { "items", "next_cursor" });
    DossierLocatorPage page { requireRecords<DossierLocatorEnvelopeView>(object, "items", maximumItems),
                              strict::optionalString(object, "next_cursor") };
    // An empty cursor is valid and marks the last page; one that is present must have identifier
    // form.
    requireContract(!page.nextCursor || StrictDossier::isIdentifier(*page.nextCursor));
    return page;
}

DossierPersistedLocator::DossierPersistedLocator(std::string id, DossierSourceLocator locator,
                                                 DossierResource expectedResource)
    : m_id(std::move(id)), m_locator(std::move(locator)), m_resource(std::move(expectedResource))
{
    // The parameters have been moved from, so the checks read the members. The expected resource
    // is validated first, so that a bad one is reported as such and not as a mismatch.
    m_resource.validate();
    const bool bound = StrictDossier::isIdentifier(m_id) && m_locator.resourceKind == m_resource.kind()
        && unicode::nfcEquals(m_locator.resourceID, m_resource.id()) && m_locator.isEgressSafe();
    if (!bound)
        throw DossierClientError(DossierClientError::Kind::resourceMismatch);
}

} // namespace varnel
