/*
 * Builds ready-made inputs for the legal IDE tests: a session, capability entries, a catalogue
 * page, a legal source registry block and bare workspace records. The JSON builders give the form
 * the service sends, and capability() passes that same JSON through LegalIDECapability::fromJSON,
 * so a test's typed value and its wire value cannot drift apart. Defaults describe an enabled,
 * available capability for cases, and a test overrides just the argument it is about.
 */
#pragma once

#include "LegalIDE/LegalIDEContracts.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Workspace/WorkspaceModels.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace varnel::test {

using json = nlohmann::json;

inline FirmProfessionalNativeSession legalIDESession(std::string jti = "session-jti-0123456789abcdef")
{
    // Sessions made with different jti values are equal in every other field, so a test that
    // passes its own jti varies the session identity alone.
    return { std::move(jti), FirmProfessionalNativeSession::macOSClientID, "device-0123456789abcdef",
             "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
             "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "partner", "mfa" };
}

inline json capabilityJSON(const std::string &code = "c.review", std::vector<std::string> kinds = { "case" },
                           const std::string &surface = "cases", bool enabled = true,
                           const std::string &availability = "available")
{
    return { { "code", code },           { "name", "审查 " + code },           { "description", "能力说明" },
             { "enabled", enabled },     { "availability", availability },   { "primary_surface", surface },
             { "context_kinds", kinds } };
}

inline LegalIDECapability capability(const std::string &code = "c.review", std::vector<std::string> kinds = { "case" },
                                     const std::string &surface = "cases", bool enabled = true,
                                     const std::string &availability = "available")
{
    return LegalIDECapability::fromJSON(capabilityJSON(code, std::move(kinds), surface, enabled, availability));
}

// The total is passed separately from count, so a page can announce more entries than it carries:
// pageJSON(0, 2, 5, 2, 0) holds cap.0 and cap.1 but reports 5.
inline json pageJSON(int first, int count, int total, int limit, int offset)
{
    json items = json::array();
    for (int i = first; i < first + count; ++i)
        items.push_back(capabilityJSON("cap." + std::to_string(i)));
    return { { "items", items }, { "total", total }, { "limit", limit }, { "offset", offset } };
}

// The as_of time and the source count of 3 reappear word for word in the verdict line the store
// test expects, so changing them here breaks that expectation.
inline json currentRegistryJSON()
{
    return { { "contract_version", "base-qa-legal-source-registry.v1" },
             { "status", "current" },
             { "freshness_status", "fresh" },
             { "as_of", "2025-01-01T00:00:00Z" },
             { "freshness_valid_until", "2025-02-01T00:00:00Z" },
             { "source_count", 3 },
             { "stale_reason_codes", json::array() },
             { "sources_suppressed", false },
             { "binding_set_sha256", std::string(64, 'a') } };
}

inline FirmCase caseWithID(std::string id)
{
    FirmCase firmCase;
    firmCase.id = std::move(id);
    return firmCase;
}

inline FirmRecord recordWithID(std::string id, bool local = false)
{
    FirmRecord record;
    record.id = std::move(id);
    record.title = "记录";
    record.identifierIsLocal = local;
    return record;
}

} // namespace varnel::test
