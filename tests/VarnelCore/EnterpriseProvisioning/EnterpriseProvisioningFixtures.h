/*
 * Supplies the JSON documents that the provisioning tests decode. Records are built one at a time
 * and gathered in an array, which the list builder then wraps. A call returns a fresh value, so a
 * test may erase or overwrite keys without touching another test's data.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace varnel::test {

// The second client carries just id and name, which lets tests see what absent contact fields
// decode to.
inline nlohmann::json enterpriseOptionsJSON()
{
    return nlohmann::json::parse(R"({
        "can_manage": true, "verified": true, "feature_enabled": true,
        "quota": 10, "quota_used": 3, "quota_remaining": 7,
        "plans": [{"id": "plan-basic", "name": "基础版", "monthly_price": 99.5, "yearly_price": 999.9, "max_users": 20}],
        "clients": [{"id": "c1", "name": "星河科技", "contact_name": "王敏", "phone": "13800000000",
                     "email": "wang@xinghe.cn", "unified_social_credit_code": "91310000MA1K00001X"},
                    {"id": "c2", "name": "远山贸易"}],
        "service_lawyers": [{"user_id": "u1", "name": "李律师", "is_owner": true}]
    })");
}

inline nlohmann::json enterpriseRecordJSON(const std::string &id = "p1", const std::string &status = "pending_activation")
{
    nlohmann::json record = nlohmann::json::parse(R"({
        "company_name": "星河科技", "unified_social_credit_code": "91310000MA1K00001X",
        "contact_name": "王敏", "contact_phone": "13800000000", "contact_email": "wang@xinghe.cn",
        "plan": {"id": "plan-basic", "name": "基础版"},
        "service_lawyer": {"user_id": "u1", "name": "李律师"},
        "sponsor_start_at": "2026-01-01T00:00:00Z", "sponsor_end_at": "2027-01-01T00:00:00Z",
        "invite_expires_at": "2026-01-08T00:00:00Z"
    })");
    record["id"] = id;
    record["status"] = status;
    return record;
}

inline nlohmann::json enterpriseListJSON(const nlohmann::json &items)
{
    // The total is counted from the items, so an array of two records gives 2.
    return nlohmann::json { { "items", items }, { "total", items.size() } };
}

} // namespace varnel::test
