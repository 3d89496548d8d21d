/*
 * Holds the table of list routes and builds the JSON bodies that the loader tests feed to the
 * substitute service. scriptFullWorkspace walks the table and answers only the first path of each
 * list, and the tests then replace single answers or use the other paths to check the fallback.
 * The functions and constants are inline, so several test sources can include this header without
 * duplicate definitions.
 */
#pragma once

#include "support/FakeFirmService.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

// Scripts the substitute service with a whole workspace: the statistics, the case list, the sixteen record lists
// and the update manifest, each list on the first of its candidate paths.
namespace varnel::test::workspace {

// Ties a list to its fallback chain. The list of paths must not be empty, because
// scriptFullWorkspace takes its front() unchecked.
struct ListRoute
{
    std::string name;                // the snapshot field it fills
    std::vector<std::string> paths;  // candidate paths, in the order the loader must try them
};

// Reads 2 to 18, in read order.
inline const std::vector<ListRoute> &listRoutes()
{
    // Both orders are part of what the tests check. The statistics are read 1, so the first three
    // rows complete the first wave of four and intakes opens the second, which the timing test
    // relies on. The rows hold 50 paths in total, and with the statistics and the manifest they
    // make the 52 requests expected when everything is missing.
    static const std::vector<ListRoute> routes {
        { "cases", { "/cases", "/cases/", "/firm/cases" } },
        { "clients", { "/firm/clients", "/firm/practice/clients", "/clients" } },
        { "contacts", { "/firm/contacts", "/firm/practice/contacts", "/contacts" } },
        { "intakes", { "/firm/intakes", "/firm/practice/intakes", "/intakes" } },
        { "conflicts", { "/firm/conflicts", "/firm/practice/conflicts", "/conflicts" } },
        { "tasks", { "/firm/schedule/tasks", "/firm/practice/schedule", "/tasks" } },
        { "invoices", { "/firm/finance/invoices", "/firm/practice/finance", "/invoices" } },
        { "approvals", { "/firm/approvals", "/firm/practice/approvals", "/approvals" } },
        { "evidence", { "/evidences", "/evidences/", "/evidence", "/firm/evidence" } },
        { "documents", { "/documents", "/documents/" } },
        { "knowledge", { "/lawyer-knowledge-graph/cards", "/firm/knowledge" } },
        { "contracts", { "/contracts", "/contracts/", "/firm/contracts" } },
        { "members", { "/members", "/firm/members", "/firm/subaccounts" } },
        { "resources", { "/firm/resources", "/firm/practice/resources", "/resources" } },
        { "archive", { "/firm/archive", "/firm/practice/archive", "/archive" } },
        { "audit", { "/firm/audit", "/firm/practice/audit", "/audit" } },
        { "reports", { "/firm/reports", "/firm/practice/reports", "/reports" } },
    };
    return routes;
}

// Finds a list by name with a linear search and throws on an unknown one, so a misspelt name fails
// at once. The reference stays valid because the table is static.
inline const ListRoute &route(const std::string &name)
{
    for (const ListRoute &r : listRoutes()) {
        if (r.name == name)
            return r;
    }
    throw std::invalid_argument("no list " + name);
}

// The statistics are read first and the manifest last. Neither has an alternative path, and
// neither request carries a page size.
inline constexpr const char *statsPath = "/dashboard/stats";
inline constexpr const char *manifestPath = "/desktop/varnel/update-intel.json";

// `count` records with the identifiers prefix-0, prefix-1, ...
inline std::string recordsBody(int count, const std::string &prefix)
{
    // Starts as an explicit array so that a count of 0 gives [] and not null.
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        // nlohmann::json turns a braced list of key and value pairs into an object. The amount is
        // sent as text on purpose, so decoding has to convert it.
        items.push_back({ { "id", prefix + "-" + std::to_string(i) },
                          { "title", prefix + " 记录 " + std::to_string(i) },
                          { "client_name", "华东精密制造有限公司" },
                          { "status", "待复核" },
                          { "owner_name", "周律师" },
                          { "due_date", "2025-03-18" },
                          { "amount", "12800.50" },
                          { "description", "第二轮补充材料已提交，等待合伙人复核后对外发送。" } });
    }
    // Records come wrapped under "items" while casesBody returns a bare array, so a full load
    // exercises both accepted shapes.
    return nlohmann::json { { "items", items } }.dump();
}

// Cases need their own body because they decode into FirmCase, with a numeric version and
// progress. Every case belongs to user u-1 and has version 3.
inline std::string casesBody(int count)
{
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        items.push_back({ { "id", "case-" + std::to_string(i) },
                          { "user_id", "u-1" },
                          { "version", 3 },
                          { "name", "张三诉李四买卖合同纠纷 " + std::to_string(i) },
                          { "case_type", "民事" },
                          { "status", "审理中" },
                          { "court", "上海市浦东新区人民法院" },
                          { "progress", 0.5 } });
    }
    return items.dump();
}

inline std::string manifestBody()
{
    // The build is a number here, and the loader joins it with the version to form the identifier
    // varnel-0.2.0-57.
    return R"({"version":"0.2.0","build":57,"download_url":"https://downloads.example.com/varnel-0.2.0.dmg",)"
           R"("release_notes":"修复同步问题"})";
}

// The statistics (with every metric), every list on its first path (`recordsPerList` each) and the manifest,
// each answered after `delay`.
inline void scriptFullWorkspace(FakeFirmService &service, int recordsPerList = 2,
                                std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    auto answer = [&](const std::string &path, std::string body) {
        ScriptedAnswer scripted = ScriptedAnswer::json(200, std::move(body));
        scripted.delay = delay;
        service.answer("GET", path, scripted);
    };
    // The six numbers all differ, so a value that lands in the wrong field shows up in a
    // comparison.
    answer(statsPath, R"({"open_cases":5,"pending_tasks":4,"evidence_items":12,"generated_documents":3,)"
                      R"("active_contracts":2,"pending_invoices":1})");
    for (const ListRoute &r : listRoutes())
        answer(r.paths.front(), r.name == "cases" ? casesBody(recordsPerList) : recordsBody(recordsPerList, r.name));
    // The manifest gets the same delay as the lists, so a slow workspace is slow in every read.
    answer(manifestPath, manifestBody());
}

} // namespace varnel::test::workspace
