#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace varnel {

// The sidebar heading a section is listed under. Declaration order is the sidebar's order.
enum class FirmSectionGroup { workbench, operations, tavelin, management };

// Every page of the signed-in window; the one navigation value. Declaration order is `allCases`.
enum class FirmSection {
    dashboard,
    cases,
    globalLegal,
    legalWatcher,
    clients,
    entityDiligence,
    enterpriseClients,
    contacts,
    intakes,
    conflicts,
    schedule,
    finance,
    approvals,
    evidence,
    analysis,
    documents,
    qa,
    knowledgeGraph,
    aiRouter,
    contracts,
    backgroundCheck,
    downloads,
    resources,
    archive,
    audit,
    reports,
    members,
    profile,
};

inline constexpr std::array<FirmSectionGroup, 4> allFirmSectionGroups {
    FirmSectionGroup::workbench, FirmSectionGroup::operations, FirmSectionGroup::tavelin, FirmSectionGroup::management
};

inline constexpr std::array<FirmSection, 28> allFirmSections {
    FirmSection::dashboard,      FirmSection::cases,         FirmSection::globalLegal,     FirmSection::legalWatcher,
    FirmSection::clients,        FirmSection::entityDiligence, FirmSection::enterpriseClients, FirmSection::contacts,
    FirmSection::intakes,        FirmSection::conflicts,     FirmSection::schedule,        FirmSection::finance,
    FirmSection::approvals,      FirmSection::evidence,      FirmSection::analysis,        FirmSection::documents,
    FirmSection::qa,             FirmSection::knowledgeGraph, FirmSection::aiRouter,       FirmSection::contracts,
    FirmSection::backgroundCheck, FirmSection::downloads,    FirmSection::resources,       FirmSection::archive,
    FirmSection::audit,          FirmSection::reports,       FirmSection::members,         FirmSection::profile,
};

std::string_view rawValue(FirmSectionGroup group);
std::string_view title(FirmSectionGroup group);
// Exact match of a raw value (letter case counts, nothing trimmed).
std::optional<FirmSectionGroup> firmSectionGroupFromRawValue(std::string_view text);

// The case name; `id` is the same text.
std::string_view rawValue(FirmSection section);
std::string_view id(FirmSection section);
std::string_view title(FirmSection section);
// Name of the platform symbol drawn beside the title; the app maps it to an icon.
std::string_view systemImage(FirmSection section);
FirmSectionGroup group(FirmSection section);
std::optional<FirmSection> firmSectionFromRawValue(std::string_view text);

} // namespace varnel
