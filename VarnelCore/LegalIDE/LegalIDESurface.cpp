/*
 * Decides which capabilities belong on which screen. matches first asks whether a capability
 * supports the kind of object the surface binds, then falls back to comparing its primary surface
 * with the surface's names. Kind, names and wire form sit in separate switches over one enum, so a
 * new surface has to be added to each of them and to allSurfaces.
 */
#include "LegalIDE/LegalIDESurface.h"

#include <algorithm>
#include <array>
#include <vector>

namespace varnel {

namespace {

// legalIDESurfaceFromWire walks this list, so a surface left out would still encode but no longer
// decode.
constexpr std::array allSurfaces { LegalIDESurface::cases,     LegalIDESurface::evidence,
                                   LegalIDESurface::analysis,  LegalIDESurface::documents,
                                   LegalIDESurface::contracts, LegalIDESurface::backgroundCheck,
                                   LegalIDESurface::globalLegal };

} // namespace

std::optional<LegalIDEContextKind> legalIDEContextKind(LegalIDESurface surface)
{
    switch (surface) {
    case LegalIDESurface::cases: return LegalIDEContextKind::legalCase;
    case LegalIDESurface::evidence:
    case LegalIDESurface::analysis: return LegalIDEContextKind::evidence;
    case LegalIDESurface::documents: return LegalIDEContextKind::document;
    case LegalIDESurface::contracts:
    case LegalIDESurface::backgroundCheck: return LegalIDEContextKind::contract;
    case LegalIDESurface::globalLegal: return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// The first name equals the toWire form; the others count only in matches. So "litigation" belongs
// to cases, yet legalIDESurfaceFromWire does not decode it.
std::vector<std::string_view> names(LegalIDESurface surface)
{
    switch (surface) {
    case LegalIDESurface::cases: return { "cases", "litigation", "clinic" };
    case LegalIDESurface::evidence: return { "evidence" };
    case LegalIDESurface::analysis: return { "analysis" };
    case LegalIDESurface::documents: return { "documents" };
    case LegalIDESurface::contracts: return { "contracts", "commercial", "corporate" };
    case LegalIDESurface::backgroundCheck: return { "background_check" };
    case LegalIDESurface::globalLegal: return { "global_legal", "intellectual_property", "employment" };
    }
    return {};
}

} // namespace

std::string_view toWire(LegalIDESurface surface)
{
    switch (surface) {
    case LegalIDESurface::cases: return "cases";
    case LegalIDESurface::evidence: return "evidence";
    case LegalIDESurface::analysis: return "analysis";
    case LegalIDESurface::documents: return "documents";
    case LegalIDESurface::contracts: return "contracts";
    case LegalIDESurface::backgroundCheck: return "background_check";
    case LegalIDESurface::globalLegal: return "global_legal";
    }
    return {};
}

std::optional<LegalIDESurface> legalIDESurfaceFromWire(std::string_view wire)
{
    for (LegalIDESurface surface : allSurfaces) {
        if (toWire(surface) == wire)
            return surface;
    }
    return std::nullopt;
}

bool matches(LegalIDESurface surface, const LegalIDECapability &capability)
{
    // A shared kind is enough by itself: a capability for evidence shows on both evidence and
    // analysis, whatever its primary surface. globalLegal has no kind and goes by name alone.
    if (const auto kind = legalIDEContextKind(surface); kind && capability.supports(*kind))
        return true;
    const auto surfaceNames = names(surface);
    return std::find(surfaceNames.begin(), surfaceNames.end(), capability.primarySurface) != surfaceNames.end();
}

} // namespace varnel
