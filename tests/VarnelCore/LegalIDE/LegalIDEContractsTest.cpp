/*
 * Tests the LegalIDE value types without any network. Capabilities and their page envelope decode
 * from JSON under strict rules. A server context names a business object, and a pending intent
 * joins one capability with one context before it is written as a chat body. The receipt tests
 * cover the way back, where a source registry that breaks the rules is kept and shown as failed,
 * while missing keys or wrong types throw. The last test maps capabilities to surfaces.
 */
#include "LegalIDE/LegalIDEContracts.h"
#include "LegalIDE/LegalIDESurface.h"

#include "LegalIDEFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace varnel::test {
namespace {

// Catches LegalIDEClientError alone, so an exception of another type escapes and fails the test.
// After a call that does not throw, the returned kind just satisfies the signature; the failure is
// already recorded.
LegalIDEClientError::Kind clientErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const LegalIDEClientError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "no LegalIDEClientError";
    return LegalIDEClientError::Kind::invalidContract;
}

TEST(LegalIDECapabilityContract, DecodesOnlyExactKeysAndRules)
{
    struct Row
    {
        const char *label;
        std::function<void(json &)> change;
        bool accepted;
    };
    // Lengths are tested on both sides of the limit for the code, where 120 characters pass and
    // 121 fail; a description of 501 is refused. The description may be empty but not absent or
    // null, while an empty name is refused. A code may use letters of other scripts and the signs
    // - _ . and :, but no slash or space. Context kinds need at least one known entry and no
    // repeats.
    const std::vector<Row> rows {
        { "as issued", [](json &) {}, true },
        { "an eighth key", [](json &c) { c["version"] = "1"; }, false },
        { "no description", [](json &c) { c.erase("description"); }, false },
        { "empty description", [](json &c) { c["description"] = ""; }, true },
        { "description with a leading space", [](json &c) { c["description"] = " 说明"; }, false },
        { "501-character description", [](json &c) { c["description"] = std::string(501, 'd'); }, false },
        { "121-character code", [](json &c) { c["code"] = std::string(121, 'c'); }, false },
        { "120-character code", [](json &c) { c["code"] = std::string(120, 'c'); }, true },
        { "code with /", [](json &c) { c["code"] = "c/review"; }, false },
        { "code with a space", [](json &c) { c["code"] = "c review"; }, false },
        { "code of any script", [](json &c) { c["code"] = "审查-α_1.v:2"; }, true },
        { "name ending in a tab", [](json &c) { c["name"] = "审查\t"; }, false },
        { "empty name", [](json &c) { c["name"] = ""; }, false },
        { "availability with a space", [](json &c) { c["availability"] = "not available"; }, false },
        { "empty primary surface", [](json &c) { c["primary_surface"] = ""; }, false },
        { "kinds []", [](json &c) { c["context_kinds"] = json::array(); }, false },
        { "kinds duplicated", [](json &c) { c["context_kinds"] = { "case", "case" }; }, false },
        { "kinds case and document", [](json &c) { c["context_kinds"] = { "case", "document" }; }, true },
        { "kind matter", [](json &c) { c["context_kinds"] = { "matter" }; }, false },
        { "enabled as text", [](json &c) { c["enabled"] = "true"; }, false },
        { "null description", [](json &c) { c["description"] = nullptr; }, false },
    };
    for (const Row &row : rows) {
        // Each row starts from a fresh valid object, so its change is the one reason for the
        // result.
        json object = capabilityJSON();
        row.change(object);
        bool accepted = true;
        try {
            LegalIDECapability::fromJSON(object);
        } catch (const std::exception &) {
            accepted = false;
        }
        EXPECT_EQ(accepted, row.accepted) << row.label;
    }
    const LegalIDECapability decoded = capability("c.review", { "case", "document" });
    EXPECT_EQ(decoded.id(), "c.review");
    EXPECT_TRUE(decoded.isSelectable());
    EXPECT_TRUE(decoded.supports(LegalIDEContextKind::document));
    EXPECT_FALSE(decoded.supports(LegalIDEContextKind::evidence));
    // Being enabled is not enough, since the availability word must allow it too. The next line
    // shows the reverse: a capability that is not enabled can't be selected either.
    EXPECT_FALSE(capability("c", { "case" }, "cases", true, "maintenance").isSelectable());
    EXPECT_FALSE(capability("c", { "case" }, "cases", false).isSelectable());
}

TEST(LegalIDECapabilityContract, EnvelopeBounds)
{
    // The arguments are first index, item count, total, limit and offset. A page may be exactly
    // full, as here with 2 items for limit 2, or empty with total 0.
    EXPECT_NO_THROW(LegalIDECapabilityEnvelope::fromJSON(pageJSON(0, 2, 2, 2, 0)));
    EXPECT_NO_THROW(LegalIDECapabilityEnvelope::fromJSON(pageJSON(0, 0, 0, 1, 0)));
    EXPECT_ANY_THROW(LegalIDECapabilityEnvelope::fromJSON(pageJSON(0, 3, 3, 2, 0))) << "3 items, limit 2";
    EXPECT_ANY_THROW(LegalIDECapabilityEnvelope::fromJSON(pageJSON(0, 0, 0, 0, 0))) << "limit 0";
    EXPECT_ANY_THROW(LegalIDECapabilityEnvelope::fromJSON(pageJSON(0, 0, -1, 1, 0))) << "total -1";
    EXPECT_ANY_THROW(LegalIDECapabilityEnvelope::fromJSON(pageJSON(0, 0, 0, 1, -1))) << "offset -1";
    // JSON does not separate 2 from 2.0, so a number with no fraction is accepted in either form.
    // 2.5 is refused and not rounded.
    json whole = pageJSON(0, 2, 2, 2, 0);
    whole["total"] = 2.0;
    whole["limit"] = 2.0;
    whole["offset"] = 0.0;
    EXPECT_EQ(LegalIDECapabilityEnvelope::fromJSON(whole).limit, 2) << "2.0 reads as 2";
    whole["limit"] = 2.5;
    EXPECT_ANY_THROW(LegalIDECapabilityEnvelope::fromJSON(whole)) << "limit 2.5";
    // An unknown key is refused even when its value is null.
    json extra = pageJSON(0, 1, 1, 1, 0);
    extra["next"] = nullptr;
    EXPECT_ANY_THROW(LegalIDECapabilityEnvelope::fromJSON(extra)) << "a fifth key";
    // The first item is good and the second is not. The page is refused as a whole, so no
    // capability goes missing unnoticed.
    json bad = pageJSON(0, 2, 2, 2, 0);
    bad["items"][1]["name"] = "";
    EXPECT_ANY_THROW(LegalIDECapabilityEnvelope::fromJSON(bad)) << "one bad capability fails the page";
}

TEST(LegalIDEServerContextRule, FactoriesAcceptOnlyServiceIdentifiers)
{
    struct Row
    {
        const char *label;
        std::string id;
        bool safe;
    };
    // Length is counted in characters, not bytes: 160 times "案" passes although it takes 480 bytes
    // in UTF-8. A combining mark is accepted, an invisible direction mark is not. That literal is
    // split before the 1 because a hex escape takes in each hex digit that follows it.
    const std::vector<Row> rows {
        { "plain", "K-1", true },
        { "160 characters", std::string(160, 'k'), true },
        { "161 characters", std::string(161, 'k'), false },
        { "160 Chinese characters", [] { std::string s; for (int i = 0; i < 160; ++i) s += "案"; return s; }(), true },
        { "empty", "", false },
        { "trailing space", "K-1 ", false },
        { "leading tab", "\tK-1", false },
        { "slash", "K/1", false },
        { "Chinese", "案件-二〇二五_1", true },
        { "combining mark", "Ke\xCC\x81-1", true },
        { "right-to-left mark", "K\xE2\x80\x8F" "1", false },
        { "percent", "K%2F1", false },
    };
    for (const Row &row : rows) {
        // The free function and the factory must agree on each id, so a caller that tests the id
        // first is not surprised by the factory.
        EXPECT_EQ(isSafeServerID(row.id), row.safe) << row.label;
        if (row.safe) {
            const auto context = LegalIDEServerContext::legalCase(caseWithID(row.id));
            EXPECT_EQ(context.kind(), LegalIDEContextKind::legalCase);
            // The id is kept exactly as given, with no trimming or other normalising.
            EXPECT_EQ(context.sourceID(), row.id);
        } else {
            EXPECT_EQ(clientErrorOf([&] { LegalIDEServerContext::legalCase(caseWithID(row.id)); }),
                      LegalIDEClientError::Kind::missingServerContext)
                << row.label;
        }
    }
    EXPECT_EQ(LegalIDEServerContext::record(recordWithID("E1"), LegalIDEContextKind::evidence).sourceID(), "E1");
    // An identifier the client made up names nothing on the service.
    EXPECT_EQ(clientErrorOf([] {
                  LegalIDEServerContext::record(recordWithID("0b7a3c1e-5d2f-4a6b-8c9d-1e2f3a4b5c6d", true),
                                                LegalIDEContextKind::evidence);
              }),
              LegalIDEClientError::Kind::missingServerContext);
    EXPECT_EQ(LegalIDEClientError(LegalIDEClientError::Kind::missingServerContext).message(),
              "请先从已同步的业务对象进入司法答疑 IDE。");
}

TEST(LegalIDEPendingIntentRule, ChecksAvailabilityBeforeKindAndNamesItsObject)
{
    // An evidence context does not suit a capability for cases. The first two intents therefore
    // break both rules, and the kind of error shows which one is checked first.
    const auto evidence = LegalIDEServerContext::record(recordWithID("E1"), LegalIDEContextKind::evidence);
    EXPECT_EQ(clientErrorOf([&] { LegalIDEPendingIntent(capability("C", { "case" }, "cases", false), evidence); }),
              LegalIDEClientError::Kind::unavailableCapability);
    EXPECT_EQ(LegalIDEClientError(LegalIDEClientError::Kind::unavailableCapability).message(), "该能力当前不可执行。");
    EXPECT_EQ(clientErrorOf([&] { LegalIDEPendingIntent(capability("C", { "case" }, "cases", true, "paused"), evidence); }),
              LegalIDEClientError::Kind::unavailableCapability);
    // Now the capability is available, so the check of the context kind is reached and gives its
    // own error.
    EXPECT_EQ(clientErrorOf([&] { LegalIDEPendingIntent(capability("C", { "case" }), evidence); }),
              LegalIDEClientError::Kind::unsupportedContext);
    const LegalIDEPendingIntent intent(capability("C", { "evidence" }), evidence);
    // The id joins the capability code, the context kind and the source id with colons, so the
    // same capability on another object gets a different id.
    EXPECT_EQ(intent.id(), "C:evidence:E1");
    EXPECT_EQ(intent.action(), "ide.capability.execute");
    EXPECT_EQ(intent.capabilityName, "审查 C");

    const LegalIDEPendingIntent onCase(capability("c.review"), LegalIDEServerContext::legalCase(caseWithID("K-1")));
    // The enumerator legalCase is written as "case" on the wire. The whole text is compared, so
    // key order and spacing count too.
    EXPECT_EQ(legalIDEChatRequestBody(onCase),
              R"({"action_intent":{"code":"ide.capability.execute","capability_code":"c.review","context":{"kind":"case","source_id":"K-1"}}})");
}

TEST(LegalIDERegistryReceipt, ValidityAndDisplayText)
{
    const std::string failed = "法源版本回执校验失败，相关来源不可依赖";
    const std::string hidden = "法源状态已变化或无法确认，相关来源已隐藏；请按当前规则重新生成";
    // A receipt of unknown status is valid without a timestamp or digest, and it has to give a
    // reason and hide its sources.
    const json unknown = { { "contract_version", "base-qa-legal-source-registry.v1" },
                           { "status", "unknown" },
                           { "freshness_status", "unknown" },
                           { "source_count", 0 },
                           { "stale_reason_codes", { "registry_unreachable" } },
                           { "sources_suppressed", true } };
    json notApplicable = currentRegistryJSON();
    // The update overwrites the named keys and leaves the rest of the current receipt in place.
    // The null matters: a row below puts a time back and is refused.
    notApplicable.update({ { "status", "not_applicable" },
                           { "freshness_status", "not_applicable" },
                           { "source_count", 0 },
                           { "freshness_valid_until", nullptr } });
    json stale = currentRegistryJSON();
    // A stale receipt needs at least one reason code, none empty or repeated. Hiding the sources
    // is part of the stale state, whereas a current receipt that hides them is refused.
    stale.update({ { "status", "stale" },
                   { "freshness_status", "stale" },
                   { "stale_reason_codes", { "amended" } },
                   { "sources_suppressed", true } });
    struct Row
    {
        const char *label;
        json base;
        std::function<void(json &)> change;
        std::string text;
    };
    // A current receipt needs 1 to 32 sources, so 0 and 33 fail. Times need a date, whole seconds
    // and either Z or an offset, and are shown as written, not converted to UTC. The digest is 64
    // characters with no capitals; the Unicode row has 62 letters and 2 two-byte digits, which is
    // 64 characters but 66 bytes.
    const std::vector<Row> rows {
        { "current", currentRegistryJSON(), [](json &) {}, "法源版本已核验 · 截至 2025-01-01T00:00:00Z · 3 项" },
        { "current with an offset", currentRegistryJSON(), [](json &r) { r["as_of"] = "2025-01-01T08:00:00+08:00"; },
          "法源版本已核验 · 截至 2025-01-01T08:00:00+08:00 · 3 项" },
        { "current, 32 sources", currentRegistryJSON(), [](json &r) { r["source_count"] = 32; },
          "法源版本已核验 · 截至 2025-01-01T00:00:00Z · 32 项" },
        { "current, Unicode digits in the digest", currentRegistryJSON(),
          [](json &r) { r["binding_set_sha256"] = std::string(62, 'a') + "\xD9\xA3\xD9\xA4"; },
          "法源版本已核验 · 截至 2025-01-01T00:00:00Z · 3 项" },
        { "fractional seconds", currentRegistryJSON(), [](json &r) { r["as_of"] = "2025-01-01T00:00:00.5Z"; }, failed },
        { "32 sources written 32.0", currentRegistryJSON(), [](json &r) { r["source_count"] = 32.0; },
          "法源版本已核验 · 截至 2025-01-01T00:00:00Z · 32 项" },
        { "33 sources", currentRegistryJSON(), [](json &r) { r["source_count"] = 33; }, failed },
        { "no sources", currentRegistryJSON(), [](json &r) { r["source_count"] = 0; }, failed },
        { "another contract version", currentRegistryJSON(),
          [](json &r) { r["contract_version"] = "base-qa-legal-source-registry.v2"; }, failed },
        { "upper-case digest", currentRegistryJSON(), [](json &r) { r["binding_set_sha256"] = std::string(64, 'A'); }, failed },
        { "63-character digest", currentRegistryJSON(), [](json &r) { r["binding_set_sha256"] = std::string(63, 'a'); }, failed },
        { "no digest", currentRegistryJSON(), [](json &r) { r["binding_set_sha256"] = nullptr; }, failed },
        { "date only", currentRegistryJSON(), [](json &r) { r["freshness_valid_until"] = "2025-02-01"; }, failed },
        { "suppressed", currentRegistryJSON(), [](json &r) { r["sources_suppressed"] = true; }, failed },
        { "unknown status word", currentRegistryJSON(), [](json &r) { r["status"] = "fresh"; }, failed },
        { "stale", stale, [](json &) {}, hidden },
        { "stale, empty code", stale, [](json &r) { r["stale_reason_codes"] = { "amended", "" }; }, failed },
        { "stale, repeated code", stale, [](json &r) { r["stale_reason_codes"] = { "amended", "amended" }; }, failed },
        { "stale, no code", stale, [](json &r) { r["stale_reason_codes"] = json::array(); }, failed },
        { "unknown", unknown, [](json &) {}, hidden },
        { "unknown with a timestamp", unknown, [](json &r) { r["as_of"] = "2025-01-01T00:00:00Z"; }, failed },
        { "not applicable", notApplicable, [](json &) {}, "本回答未引用需绑定的本地法源" },
        { "not applicable with freshness_valid_until", notApplicable,
          [](json &r) { r["freshness_valid_until"] = "2025-02-01T00:00:00Z"; }, failed },
    };
    for (const Row &row : rows) {
        json object = row.base;
        row.change(object);
        // Decoding succeeds for each row, even the ones that break a rule. The breach is reported
        // by isValid and displayText, so the answer that carries the receipt can still be read.
        const auto receipt = FirmQALegalSourceRegistryReceipt::fromJSON(object);
        EXPECT_EQ(receipt.displayText(), row.text) << row.label;
        // The hidden text belongs to a valid receipt: stale or unknown is a proper state, while
        // the failed text means the receipt contradicts itself.
        EXPECT_EQ(receipt.isValid(), row.text != failed) << row.label;
    }
}

TEST(LegalIDESubmissionReceiptContract, ReadsDeclaredKeysOnly)
{
    // A null registry is read as no registry, and the undeclared trace key is ignored.
    const auto plain = LegalIDESubmissionReceipt::fromJSON({ { "answer", "结论" }, { "legal_source_registry", nullptr },
                                                             { "trace", "x" } });
    EXPECT_EQ(plain.answer, "结论");
    EXPECT_FALSE(plain.legalSourceRegistry);
    json registry = currentRegistryJSON();
    // An extra key inside the registry is ignored too, unlike in a capability or its envelope,
    // where it is refused. The empty answer below is also accepted.
    registry["extra"] = 1;
    const auto withRegistry = LegalIDESubmissionReceipt::fromJSON({ { "answer", "" }, { "legal_source_registry", registry } });
    ASSERT_TRUE(withRegistry.legalSourceRegistry);
    EXPECT_TRUE(withRegistry.legalSourceRegistry->isValid());
    EXPECT_ANY_THROW(LegalIDESubmissionReceipt::fromJSON({ { "text", "结论" } })) << "no answer";
    // A missing key is a decoding error and throws for the whole submission receipt, in contrast
    // to a wrong value, which just makes the registry invalid.
    json missing = currentRegistryJSON();
    missing.erase("sources_suppressed");
    EXPECT_ANY_THROW(LegalIDESubmissionReceipt::fromJSON({ { "answer", "a" }, { "legal_source_registry", missing } }));
    json wrongType = currentRegistryJSON();
    // The text "3" is not converted to a number.
    wrongType["source_count"] = "3";
    EXPECT_ANY_THROW(LegalIDESubmissionReceipt::fromJSON({ { "answer", "a" }, { "legal_source_registry", wrongType } }));
}

TEST(LegalIDESurfaceTable, MatchesByKindElseByPrimarySurface)
{
    // Each capability pairs a context kind with a primary surface of a different area, so the
    // table can show which of the two made the match.
    const auto corporate = capability("c.corp", { "contract" }, "corporate");
    const auto employment = capability("c.emp", { "evidence" }, "employment");
    const auto litigation = capability("c.lit", { "document" }, "litigation");
    struct Row
    {
        LegalIDESurface surface;
        bool corporate, employment, litigation;
    };
    // Contracts takes the corporate capability, whose kind is contract, and documents takes the
    // litigation one, whose kind is document. Cases finds no capability of kind case here, so it
    // takes the litigation one by its primary surface.
    const std::vector<Row> rows {
        { LegalIDESurface::cases, false, false, true },       { LegalIDESurface::evidence, false, true, false },
        { LegalIDESurface::analysis, false, true, false },    { LegalIDESurface::documents, false, false, true },
        { LegalIDESurface::contracts, true, false, false },   { LegalIDESurface::backgroundCheck, true, false, false },
        { LegalIDESurface::globalLegal, false, true, false },
    };
    for (const Row &row : rows) {
        const std::string label(toWire(row.surface));
        EXPECT_EQ(matches(row.surface, corporate), row.corporate) << label;
        EXPECT_EQ(matches(row.surface, employment), row.employment) << label;
        EXPECT_EQ(matches(row.surface, litigation), row.litigation) << label;
        // The wire name must lead back to the same surface, so a name changed on one side alone
        // fails here.
        EXPECT_EQ(legalIDESurfaceFromWire(label), row.surface);
    }
    // An unknown name gives an empty result and no exception, and a different capital letter is
    // enough to make it unknown.
    EXPECT_FALSE(legalIDESurfaceFromWire("Cases"));
    // The kind contract does not suit the cases surface, so the match rests on the primary
    // surface. Lower-case "litigation" matched in the table, which leaves the capital L as the
    // reason for the refusal.
    EXPECT_FALSE(matches(LegalIDESurface::cases, capability("c", { "contract" }, "Litigation"))) << "case-sensitive";
}

} // namespace
} // namespace varnel::test
