/*
 * Maps the workbench's tabs to stable strings and shown titles, and builds the values that say
 * which write form is open. Raw strings convert both ways through rawValue, while a sheet's id is
 * put together from its kind and the record it carries.
 */
#include "EntityDiligence/FirmEntityDiligenceValues.h"

namespace varnel {

namespace FirmEntityDiligenceTabs {

std::string_view rawValue(FirmEntityDiligenceTab tab)
{
    switch (tab) {
    case FirmEntityDiligenceTab::overview:
        return "overview";
    case FirmEntityDiligenceTab::authorizations:
        return "authorizations";
    case FirmEntityDiligenceTab::sources:
        return "sources";
    case FirmEntityDiligenceTab::relationships:
        return "relationships";
    case FirmEntityDiligenceTab::corrections:
        return "corrections";
    case FirmEntityDiligenceTab::events:
        return "events";
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new tab lacks a case.
    return "overview";
}

// Compares against rawValue itself, so the two directions cannot disagree; a new tab must also be
// in allCases to be found.
std::optional<FirmEntityDiligenceTab> fromRawValue(std::string_view raw)
{
    for (FirmEntityDiligenceTab tab : allCases)
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

QString title(FirmEntityDiligenceTab tab)
{
    switch (tab) {
    case FirmEntityDiligenceTab::overview:
        return QStringLiteral("概览");
    case FirmEntityDiligenceTab::authorizations:
        return QStringLiteral("授权");
    case FirmEntityDiligenceTab::sources:
        return QStringLiteral("来源");
    case FirmEntityDiligenceTab::relationships:
        return QStringLiteral("关系");
    case FirmEntityDiligenceTab::corrections:
        return QStringLiteral("更正");
    case FirmEntityDiligenceTab::events:
        return QStringLiteral("事件");
    }
    return {};
}

} // namespace FirmEntityDiligenceTabs

FirmEntityDiligenceSheet FirmEntityDiligenceSheet::revoke(EntityDiligenceAuthorization authorization)
{
    return { Kind::revokeAuthorization, std::move(authorization), std::nullopt, {} };
}

FirmEntityDiligenceSheet FirmEntityDiligenceSheet::resolve(EntityDiligenceCorrection correction, std::string decision)
{
    return { Kind::resolveCorrection, std::nullopt, std::move(correction), std::move(decision) };
}

// A revoke of record a1 gives "revoke-a1". The decision is part of a resolve id, so two decisions
// on one correction are different sheets. The create kinds have fixed ids.
std::string FirmEntityDiligenceSheet::id() const
{
    switch (kind) {
    case Kind::revokeAuthorization:
        // A sheet of this kind built through make() has no record and gives just "revoke-".
        return "revoke-" + (authorization ? authorization->id : std::string());
    case Kind::resolveCorrection:
        return "resolve-" + decision + "-" + (correction ? correction->id : std::string());
    case Kind::createSubject:
        return "subject";
    case Kind::createAuthorization:
        return "authorization";
    case Kind::createSnapshot:
        return "snapshot";
    case Kind::createRelationship:
        return "relationship";
    case Kind::createCorrection:
        return "correction";
    }
    return {};
}

} // namespace varnel
