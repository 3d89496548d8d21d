#pragma once

#include "LegalIDE/LegalIDEContracts.h"

#include <optional>
#include <string_view>

namespace varnel {

// The business surface of a screen hosting the capability strip; it decides which catalogue entries belong there.
enum class LegalIDESurface { cases, evidence, analysis, documents, contracts, backgroundCheck, globalLegal };

std::string_view toWire(LegalIDESurface surface);
std::optional<LegalIDESurface> legalIDESurfaceFromWire(std::string_view wire);
// The kind of object the surface's screens bind (none for the global-legal page, which has no object).
std::optional<LegalIDEContextKind> legalIDEContextKind(LegalIDESurface surface);
// The entry covers the surface's context kind, or else names one of the surface's names as its primary surface
// (exact comparison). Enabled and availability are not looked at.
bool matches(LegalIDESurface surface, const LegalIDECapability &capability);

} // namespace varnel
