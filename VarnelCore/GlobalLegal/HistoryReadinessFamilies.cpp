/*
 * Judges the history-based families F08 to F15. Each blockers function holds only its flag table
 * and texts, and passes them with its status list and two window maxima to historyBlockers, which
 * fixes the order of the checks. The missing-API text is unconditional, so no result is empty, and
 * later checks append without returning early. The edition affects only the history window; park
 * adds no text of its own. The Inputs must share the names edition, status, revisionLimit and
 * revisionContainsSnapshotBody, which the template reads.
 */
#include "GlobalLegal/HistoryReadinessFamilies.h"

#include "GlobalLegal/ReadinessChecks.h"

namespace varnel {

namespace {

using readiness::FlagMessage;

// Used by the F10 to F15 tables; F08 and F09 have no source flag. It asks for less than the F17
// text, which also requires a licence and a version.
constexpr std::string_view unsafeSourceMessage = "受控来源只能使用无 userinfo 的 HTTPS URL 与 SHA-256 摘要";

// The common frame: API blocker, status, flags in argument order, the edition's history window, snapshot body.
template <typename Input, std::size_t Statuses, std::size_t Flags>
std::vector<std::string> historyBlockers(std::string_view apiBlocker, std::string_view statusBlocker,
                                         const std::array<std::string_view, Statuses> &supportedStatuses,
                                         std::int64_t basicMaximum, std::int64_t parkMaximum, const Input &input,
                                         const std::array<FlagMessage<Input>, Flags> &flags)
{
    // Present before any check runs, so even an Input that breaks no rule comes back with one
    // text.
    std::vector<std::string> blockers { std::string(apiBlocker) };
    // The list's length is a template parameter because it varies: the F08 text names three
    // statuses, the others two.
    if (!readiness::contains(supportedStatuses, input.status))
        blockers.emplace_back(statusBlocker);
    // Placed between status and window, so a family's own reasons come before the general history
    // rules.
    readiness::appendFlagMessages(blockers, input, flags);
    // Without a limit there is no window to judge, and the dereferences below need a value to be
    // present.
    if (input.revisionLimit) {
        // The enum is taken from the Input's own edition member, so families with separate edition
        // types can share this code.
        const bool park = input.edition == decltype(input.edition)::park;
        // Given maxima of, say, 200 for basic and 100 for park, a limit of 150 would pass in basic
        // and be blocked in park. Anything but park uses the basic maximum.
        const std::int64_t maximum = park ? parkMaximum : basicMaximum;
        // 1 and the maximum itself are accepted. The text is built from the same maximum, so the
        // range it reports is the one that was applied.
        if (*input.revisionLimit < 1 || *input.revisionLimit > maximum)
            blockers.push_back(readiness::windowMessage(readiness::editionLabel(input.edition), "历史读取上限必须为 1...", maximum));
    }
    // Independent of the limit: snapshot content is blocked even when no history window is given.
    if (input.revisionContainsSnapshotBody)
        blockers.emplace_back("历史版本只允许审计元数据，不得包含快照正文");
    return blockers;
}

} // namespace

namespace WorkforceProfessionalReadiness {

// F08. Only flags reach the rules, so the caller must detect raw identities itself; this function
// cannot find them.
std::vector<std::string> blockers(const Input &input)
{
    // The clearance row is worded slightly differently from the one in F09 to F15, and a signature
    // row naming F08 follows it, so the table is not interchangeable with theirs.
    static constexpr std::array<FlagMessage<Input>, 7> flags { {
        { &Input::rawWorkerIdentityPresent, "不得保存原始人员身份信息，只允许服务端生成的 SHA-256 标识" },
        { &Input::governmentSubmissionPerformed, "客户端不得声明已完成政府提交" },
        { &Input::immigrationAuthorizationObtained, "客户端不得声明已取得移民或入境授权" },
        { &Input::visaApproved, "客户端不得声明签证已获批" },
        { &Input::employmentComplianceConfirmed, "客户端不得声明就业合规" },
        { &Input::legalClearanceGranted, "客户端不得声明已取得法律放行" },
        { &Input::localCounselSigned, "F08 无当地律师专业 API，不得生成或伪造当地律师签署" },
    } };
    // The basic maximum goes before the park one. Both are plain integers, so swapping them would
    // compile and give each edition the other's window.
    return historyBlockers("F08 尚无律所专业待办、批准或结果回写 API",
                           "F08 状态只能是 inventory_only、information_insufficient 或 review_required",
                           supportedStatuses, basicMaximumRevisionLimit, parkMaximumRevisionLimit, input, flags);
}

} // namespace WorkforceProfessionalReadiness

namespace TaxFinanceProfessionalReadiness {

// F09. The Input says that an exact amount or identifier is present but does not carry it, so no
// tax or bank data can end up in the returned texts.
std::vector<std::string> blockers(const Input &input)
{
    // The first two rows are about stored data, the rest about claims. A calculated tax amount is
    // blocked apart from an exact amount, so setting both flags gives two texts.
    static constexpr std::array<FlagMessage<Input>, 9> flags { {
        { &Input::rawTaxOrBankIdentifierPresent, "不得保存原始税号、银行账号、IBAN/SWIFT 或受益所有人信息" },
        { &Input::exactAmountPresent, "不得保存或生成精确金额，只允许受控金额区间" },
        { &Input::taxAmountCalculated, "客户端不得生成或声明税额已经计算" },
        { &Input::returnFiled, "客户端不得生成或声明税务申报已经完成" },
        { &Input::kycApproved, "客户端不得生成或声明 KYC 已批准" },
        { &Input::fxApprovalObtained, "客户端不得生成或声明已取得外汇审批" },
        { &Input::fundsTransferred, "客户端不得生成或声明资金已经划转" },
        { &Input::transferPricingProfessionallyConfirmed, "客户端不得声明转让定价方法已经专业确认" },
        { &Input::legalClearanceGranted, "客户端不得生成或声明已取得法律放行" },
    } };
    // The status text spells out the allowed values while the check uses the list, so the two must
    // be changed together.
    return historyBlockers("F09 尚无律所专业待办、冲突、意见写回或 release API",
                           "F09 状态只能是 information_insufficient 或 review_required",
                           supportedStatuses, basicMaximumRevisionLimit, parkMaximumRevisionLimit, input, flags);
}

} // namespace TaxFinanceProfessionalReadiness

namespace IntellectualPropertyProfessionalReadiness {

// F10. Setting officialSearchPerformed and applicationSubmitted yields two texts after the
// missing-API one, in table order and not in the order in which the caller set them.
std::vector<std::string> blockers(const Input &input)
{
    // Row two uses the shared source text. The material row names its forbidden kinds in one
    // sentence, so the caller learns that something was present but not which kind.
    static constexpr std::array<FlagMessage<Input>, 9> flags { {
        { &Input::rawProtectedMaterialPresent, "不得保存原始商标图样、权利要求、源代码、商业秘密、设计文档、私有仓库地址、投诉/目标原文、个人信息或凭据" },
        { &Input::unsafeSourcePresent, unsafeSourceMessage },
        { &Input::officialSearchPerformed, "客户端不得生成或声明已完成官方检索" },
        { &Input::applicationSubmitted, "客户端不得生成或声明已提交申请" },
        { &Input::registrationOrRenewalConfirmed, "客户端不得生成或声明登记或续展已确认" },
        { &Input::customsRecordalCompleted, "客户端不得生成或声明海关备案已完成" },
        { &Input::licenseOrAssignmentEffective, "客户端不得生成或声明许可或转让已经生效" },
        { &Input::takedownOrRemedyConfirmed, "客户端不得生成或声明下架或救济已经确认" },
        { &Input::legalClearanceGranted, "客户端不得生成或声明已取得法律放行" },
    } };
    return historyBlockers("F10 尚无律所 assignment、conflict、opinion 或 release API",
                           "F10 状态只能是 information_insufficient 或 review_required",
                           supportedStatuses, basicMaximumRevisionLimit, parkMaximumRevisionLimit, input, flags);
}

} // namespace IntellectualPropertyProfessionalReadiness

namespace ProductConsumerProfessionalReadiness {

// F11. With status review_required, recallOrRefundExecuted and legalClearanceGranted set and a
// revision limit of 0, the result has four texts: missing API, recall, clearance, window. The
// limit fails whatever the maximum is, being below 1.
std::vector<std::string> blockers(const Input &input)
{
    // Label, terms and marketing approvals are separate rows, so a caller that claims all three
    // gets three texts and can see each one.
    static constexpr std::array<FlagMessage<Input>, 10> flags { {
        { &Input::rawProductConsumerMaterialPresent, "不得保存原始产品文件、标签/说明书、广告文案、消费者条款、投诉正文、健康或未成年人原值、个人信息、账号凭据" },
        { &Input::unsafeSourcePresent, unsafeSourceMessage },
        { &Input::productCertificationConfirmed, "客户端不得生成或声明产品认证已经确认" },
        { &Input::labelOrInstructionApproved, "客户端不得生成或声明标签或说明书已经批准" },
        { &Input::consumerTermsApproved, "客户端不得生成或声明消费者条款已经批准" },
        { &Input::marketingClaimApproved, "客户端不得生成或声明广告主张已经批准" },
        { &Input::platformOrStoreAcceptanceConfirmed, "客户端不得生成或声明平台或应用商店已经接纳" },
        { &Input::recallOrRefundExecuted, "客户端不得生成或声明召回或退款已经执行" },
        { &Input::regulatorNotificationSubmitted, "客户端不得生成或声明监管通知已经提交" },
        { &Input::legalClearanceGranted, "客户端不得生成或声明已取得法律放行" },
    } };
    return historyBlockers("F11 尚无律所 assignment、conflict、opinion 或 release API",
                           "F11 状态只能是 information_insufficient 或 review_required",
                           supportedStatuses, basicMaximumRevisionLimit, parkMaximumRevisionLimit, input, flags);
}

} // namespace ProductConsumerProfessionalReadiness

namespace IntegrityCompetitionProfessionalReadiness {

// F12. A favourable finding is still blocked: sanctionsCleared set to true adds a text, while
// false adds none and does not mean that the screening failed.
std::vector<std::string> blockers(const Input &input)
{
    // Flag and text are paired by position within a row, and nothing checks that they belong
    // together. When adding or moving rows, keep each pair intact.
    static constexpr std::array<FlagMessage<Input>, 11> flags { {
        { &Input::rawIntegrityMaterialPresent, "不得保存原始受益所有人、PEP/负面媒体、收件人、举报人、证人、指控、调查/会议记录、个人信息、账户/精确金额或凭据" },
        { &Input::unsafeSourcePresent, unsafeSourceMessage },
        { &Input::beneficialOwnerVerified, "客户端不得生成或声明受益所有人已经核验" },
        { &Input::pepOrAdverseMediaCleared, "客户端不得生成或声明 PEP 或负面媒体已经清除" },
        { &Input::sanctionsCleared, "客户端不得生成或声明制裁筛查已经清除" },
        { &Input::giftOrHospitalityApproved, "客户端不得生成或声明礼品或招待已经批准" },
        { &Input::paymentApproved, "客户端不得生成或声明付款已经批准" },
        { &Input::competitionClearanceGranted, "客户端不得生成或声明已取得竞争法放行" },
        { &Input::disciplinaryActionConfirmed, "客户端不得生成或声明纪律处分已经确认" },
        { &Input::regulatoryReportSubmitted, "客户端不得生成或声明已提交监管报告" },
        { &Input::legalClearanceGranted, "客户端不得生成或声明已取得法律放行" },
    } };
    return historyBlockers("F12 尚无律所 assignment、conflict、opinion 或 release API",
                           "F12 状态只能是 information_insufficient 或 review_required",
                           supportedStatuses, basicMaximumRevisionLimit, parkMaximumRevisionLimit, input, flags);
}

} // namespace IntegrityCompetitionProfessionalReadiness

namespace ESGSupplyChainProfessionalReadiness {

// F13. The flags are judged one by one without reference to each other, so remediationCompleted is
// blocked even when no risk flag is set.
std::vector<std::string> blockers(const Input &input)
{
    // The array length is part of the type and is deduced by historyBlockers, so a longer table
    // needs a new number here but no change in the frame.
    static constexpr std::array<FlagMessage<Input>, 13> flags { {
        { &Input::rawESGMaterialPresent, "不得保存原始供应商问卷、工人/受益所有人、访谈/审计记录、工资工时健康与未成年人信息、精确环境数值、合同/融资条款、个人信息、账户/精确金额或凭据" },
        { &Input::unsafeSourcePresent, unsafeSourceMessage },
        { &Input::forcedLaborCleared, "客户端不得生成或声明强迫劳动风险已经清除" },
        { &Input::humanRightsCleared, "客户端不得生成或声明人权风险已经清除" },
        { &Input::conflictMineralsCleared, "客户端不得生成或声明冲突矿产风险已经清除" },
        { &Input::responsibleSourcingConfirmed, "客户端不得生成或声明负责任采购已经确认" },
        { &Input::environmentalPermitConfirmed, "客户端不得生成或声明环境许可证已经确认" },
        { &Input::emissionsOrWasteComplianceConfirmed, "客户端不得生成或声明排放或废物合规已经确认" },
        { &Input::sustainabilityDisclosureApproved, "客户端不得生成或声明可持续披露已经批准" },
        { &Input::greenClaimApproved, "客户端不得生成或声明绿色声明已经批准" },
        { &Input::remediationCompleted, "客户端不得生成或声明整改已经完成" },
        { &Input::importClearanceGranted, "客户端不得生成或声明已取得进口放行" },
        { &Input::legalClearanceGranted, "客户端不得生成或声明已取得法律放行" },
    } };
    return historyBlockers("F13 尚无律所 assignment、conflict、opinion 或 release API",
                           "F13 状态只能是 information_insufficient 或 review_required",
                           supportedStatuses, basicMaximumRevisionLimit, parkMaximumRevisionLimit, input, flags);
}

} // namespace ESGSupplyChainProfessionalReadiness

namespace InvestmentTransactionProfessionalReadiness {

// F14. The deal steps have no order here: closingCompleted without signingCompleted adds the
// closing text alone, and nothing is said about the missing signing.
std::vector<std::string> blockers(const Input &input)
{
    // The table is static and constant, so it is not rebuilt on each call and concurrent calls can
    // read it; the result vector is the only thing made anew.
    static constexpr std::array<FlagMessage<Input>, 14> flags { {
        { &Input::rawTransactionMaterialPresent, "不得保存原始目标公司、股东/受益所有人、员工、数据室或交易文件、精确金额、账户/银行/资金路径、个人信息或凭据" },
        { &Input::unsafeSourcePresent, unsafeSourceMessage },
        { &Input::dataRoomComplete, "客户端不得生成或声明数据室已经完整" },
        { &Input::dueDiligenceCompleted, "客户端不得生成或声明交易尽调已经完成" },
        { &Input::investmentApprovalConfirmed, "客户端不得生成或声明投资审批已经确认" },
        { &Input::nationalSecurityClearanceConfirmed, "客户端不得生成或声明国家安全审查已经通过" },
        { &Input::mergerControlClearanceConfirmed, "客户端不得生成或声明经营者集中审查已经通过" },
        { &Input::industryApprovalConfirmed, "客户端不得生成或声明行业审批已经确认" },
        { &Input::financingCommitted, "客户端不得生成或声明融资承诺已经落实" },
        { &Input::fundsTransferCompleted, "客户端不得生成或声明资金划转已经完成" },
        { &Input::signingCompleted, "客户端不得生成或声明签约已经完成" },
        { &Input::closingCompleted, "客户端不得生成或声明交割已经完成" },
        { &Input::postClosingIntegrationCompleted, "客户端不得生成或声明投后整合已经完成" },
        { &Input::legalClearanceGranted, "客户端不得生成或声明已取得法律放行" },
    } };
    // The template's Input type is fixed by two arguments, input and flags, so a table written for
    // another family's Input would not compile.
    return historyBlockers("F14 尚无律所 assignment、conflict、opinion 或 release API",
                           "F14 状态只能是 information_insufficient 或 review_required",
                           supportedStatuses, basicMaximumRevisionLimit, parkMaximumRevisionLimit, input, flags);
}

} // namespace InvestmentTransactionProfessionalReadiness

namespace DisputeCrisisExitProfessionalReadiness {

// F15. The longest result has 22 texts: the missing API, the status, all 18 flags, the window and
// the snapshot rule.
std::vector<std::string> blockers(const Input &input)
{
    // Some rows lie close together, such as wind-down, redundancy and contract termination. They
    // are separate claims, and setting one flag does not imply or replace another.
    static constexpr std::array<FlagMessage<Input>, 18> flags { {
        { &Input::rawDisputeMaterialPresent, "不得保存原始案情、当事人/员工/证人/举报人信息、诉状/证据/沟通/特权材料、账户/银行/精确金额、个人信息或凭据" },
        { &Input::unsafeSourcePresent, unsafeSourceMessage },
        { &Input::jurisdictionConfirmed, "客户端不得生成或声明管辖权已经确认" },
        { &Input::governingLawConfirmed, "客户端不得生成或声明适用法已经确认" },
        { &Input::limitationPeriodConfirmed, "客户端不得生成或声明时效期间已经确认" },
        { &Input::filingOrServiceCompleted, "客户端不得生成或声明提交或送达已经完成" },
        { &Input::interimReliefGranted, "客户端不得生成或声明保全或临时救济已经取得" },
        { &Input::privilegeConfirmed, "客户端不得生成或声明特权已经确认" },
        { &Input::regulatoryNotificationSubmitted, "客户端不得生成或声明监管通知已经提交" },
        { &Input::judgmentOrAwardRecognized, "客户端不得生成或声明判决或裁决已经承认" },
        { &Input::enforcementOrRecoveryCompleted, "客户端不得生成或声明执行或追偿已经完成" },
        { &Input::settlementExecuted, "客户端不得生成或声明和解已经执行" },
        { &Input::windDownOrLiquidationCompleted, "客户端不得生成或声明退出或清算已经完成" },
        { &Input::redundancyOrTerminationCompleted, "客户端不得生成或声明裁员或解约已经完成" },
        { &Input::contractTerminationCompleted, "客户端不得生成或声明合同终止已经完成" },
        { &Input::dataDeletionCompleted, "客户端不得生成或声明数据删除已经完成" },
        { &Input::fundsRepatriated, "客户端不得生成或声明资金已经汇回" },
        { &Input::legalClearanceGranted, "客户端不得生成或声明已取得法律放行" },
    } };
    // The status list is passed as an array and its length deduced, so a further status needs no
    // change in this call beyond the text that names the values.
    return historyBlockers("F15 尚无律所 assignment、conflict、opinion 或 release API",
                           "F15 状态只能是 information_insufficient 或 review_required",
                           supportedStatuses, basicMaximumRevisionLimit, parkMaximumRevisionLimit, input, flags);
}

} // namespace DisputeCrisisExitProfessionalReadiness

} // namespace varnel
