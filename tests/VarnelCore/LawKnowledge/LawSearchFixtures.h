/*
 * Builds the disclosure, candidate and result JSON that the law search tests script as service
 * answers, plus matching parameters. The defaults fit together, so a test changes just the one
 * value it is about.
 */
#pragma once

#include "LawKnowledge/ControlledLawRetrieval.h"

#include <nlohmann/json.hpp>

#include <string>

namespace varnel::test {

// Records use a's, disclosures b's and responses c's, so a digest taken from the wrong object
// shows up in a comparison.
inline const std::string lawDigest(64, 'a');

// maxResults has to equal the count in the search parameters, or the search refuses the
// disclosure. Both default to 8.
inline nlohmann::json lawDisclosureJSON(int maxResults = 8)
{
    return {
        { "processor",
          { { "legal_entity", ControlledLawSearchDisclosure::expectedLegalEntity },
            { "origin", ControlledLawSearchDisclosure::expectedOrigin },
            { "endpoint", ControlledLawSearchDisclosure::expectedEndpoint },
            { "retention_and_training", "未从开放平台专用条款独立核验" },
            { "processing_region", "未从开放平台专用条款独立核验" } } },
        { "max_results", maxResults },
        { "single_use", true },
        { "data_minimization_warning", "不得输入案件材料。" },
        { "verification_warning", "候选须核验。" },
        { "disclosure_sha256", std::string(64, 'b') },
        { "notice_version", "LEGAL-RETRIEVAL-V1-2026-01" },
    };
}

// The source_url key is present even without a link, holding an empty string.
inline nlohmann::json lawCandidateJSON(const std::string &sourceURL = "")
{
    return {
        { "law_name", "中华人民共和国民法典" },
        { "article", "第四百九十六条" },
        { "content", "格式条款是当事人为了重复使用而预先拟定的条款。" },
        { "status", "现行有效" },
        { "effect_level_1", "法律" },
        { "effect_level_2", "" },
        { "jurisdiction", "全国" },
        { "effective_date", "2021-01-01" },
        { "source", "yuandian-open-platform" },
        { "source_url", sourceURL },
        { "record_sha256", lawDigest },
    };
}

// The count follows the items passed in, so the two agree for an array of any length, including an
// empty one.
inline nlohmann::json lawResultJSON(const nlohmann::json &items, int maxResults = 8)
{
    return {
        { "source", "yuandian-open-platform" },
        { "items", items },
        { "count", items.size() },
        { "max_results", maxResults },
        { "cache_policy", "disabled" },
        { "verification_required", true },
        { "response_sha256", std::string(64, 'c') },
    };
}

inline ControlledLawSearchParameters lawParameters(const std::string &query = "格式条款提示义务", int count = 8)
{
    return ControlledLawSearchParameters::make(query, count, { "现行有效" }, {});
}

// The rest must bring its own leading slash, since none is added after the host.
inline std::string articleURL(const std::string &rest = "/article/1")
{
    return "https://" + ControlledLawCandidate::articleHost + rest;
}

} // namespace varnel::test
