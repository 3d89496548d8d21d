/*
 * Builds the JSON bodies that the case access tests script as server answers. The single-record
 * builders return valid records, and the list builders call them with numbered ids, so a test can
 * take a good body and break one field. Principals come wrapped in an "items" object, assignments
 * as a bare array.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace varnel::test {

// Four runs of the 16 lower-case hex digits, 64 characters in all.
inline const std::string validDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

inline nlohmann::json principalJSON(const std::string &userID, const std::string &name = "张律师")
{
    return { { "principal_user_id", userID }, { "principal_kind", "law_firm_member" },
             { "principal_record_id", "rec-" + userID }, { "display_name", name },
             { "department", "争议解决部" }, { "active", true } };
}

// The user and record ids derive from id, so records with different ids share neither.
inline nlohmann::json assignmentJSON(const std::string &id, const std::string &caseID = "case-1",
                                     std::int64_t version = 1)
{
    return { { "id", id },
             { "case_id", caseID },
             { "principal_user_id", "u-" + id },
             { "principal_kind", "law_firm_member" },
             { "principal_record_id", "rec-" + id },
             { "department_snapshot", "争议解决部" },
             { "permission", "reader" },
             { "conflict_status", "cleared" },
             { "conflict_evidence_sha256", validDigest },
             { "status", "active" },
             { "version", version },
             { "created_at", "2024-05-01T08:00:00Z" },
             { "updated_at", "2024-05-02T08:00:00Z" } };
}

inline nlohmann::json principalListJSON(int count)
{
    // Starts as an explicit array so that a count of 0 gives [] and not null.
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        items.push_back(principalJSON("u" + std::to_string(i)));
    return { { "items", items } };
}

inline nlohmann::json assignmentArrayJSON(int count, const std::string &caseID = "case-1")
{
    nlohmann::json array = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        array.push_back(assignmentJSON("a" + std::to_string(i), caseID));
    return array;
}

} // namespace varnel::test
