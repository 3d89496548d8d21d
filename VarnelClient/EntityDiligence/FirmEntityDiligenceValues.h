#pragma once

#include "EntityDiligence/EntityDiligenceRecords.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// The workbench's tabs, in picker order; the raw value is the case's name.
enum class FirmEntityDiligenceTab { overview, authorizations, sources, relationships, corrections, events };

namespace FirmEntityDiligenceTabs {

inline constexpr std::array<FirmEntityDiligenceTab, 6> allCases {
    FirmEntityDiligenceTab::overview,      FirmEntityDiligenceTab::authorizations, FirmEntityDiligenceTab::sources,
    FirmEntityDiligenceTab::relationships, FirmEntityDiligenceTab::corrections,    FirmEntityDiligenceTab::events,
};
std::string_view rawValue(FirmEntityDiligenceTab tab);
// Exactly one of the six raw values, case-sensitive.
std::optional<FirmEntityDiligenceTab> fromRawValue(std::string_view raw);
QString title(FirmEntityDiligenceTab tab);

} // namespace FirmEntityDiligenceTabs

// Which write form is open. Revoke and resolve carry the record as the row showed it, so the expected version
// sent is the one the user saw; the screen tells sheets apart by id() alone.
struct FirmEntityDiligenceSheet
{
    enum class Kind {
        revokeAuthorization,
        resolveCorrection,
        createSubject,
        createAuthorization,
        createSnapshot,
        createRelationship,
        createCorrection,
    };

    Kind kind = Kind::createSubject;
    std::optional<EntityDiligenceAuthorization> authorization;
    std::optional<EntityDiligenceCorrection> correction;
    std::string decision;

    static FirmEntityDiligenceSheet revoke(EntityDiligenceAuthorization authorization);
    static FirmEntityDiligenceSheet resolve(EntityDiligenceCorrection correction, std::string decision);
    static FirmEntityDiligenceSheet make(Kind kind) { return { kind, std::nullopt, std::nullopt, {} }; }

    std::string id() const;
};

} // namespace varnel
