/*
 * Turns a caller-filled Input into an ordered list of blocker texts for F17, F18 and F20. F17 and
 * F18 pass their flag tables, texts and limits to one template, eventListBlockers; F20 runs its
 * own sequence, since it adds a layer count, a risk rule and a window that varies by edition. The
 * checks only append and none returns early, so one call reports all the reasons together, and the
 * order of the statements is the order of the texts. The first text is unconditional, so no Input
 * yields an empty result. Out-of-range windows are reported, not clamped.
 */
#include "GlobalLegal/EventMetadataReadinessFamilies.h"

#include "GlobalLegal/ReadinessChecks.h"

namespace varnel {

namespace {

using readiness::FlagMessage;

// Used by the F17/F18 frame and by F20, so the same broken rule reads alike in all three. The view
// points at a literal; emplace_back makes an owned string from it.
constexpr std::string_view snapshotMessage = "事件只允许审计元数据，不得包含快照正文";
// Shared by the F17 and F20 tables, whose flags for it have different names. F18 has no such flag.
constexpr std::string_view legalConclusionMessage = "客户端不得生成或声明已形成法律结论";

// Both bounds are inclusive and an absent value counts as inside: with 1 and 200, the values 1 and
// 200 pass while 0 and 201 are outside.
bool outside(const std::optional<std::int64_t> &value, std::int64_t lowest, std::int64_t highest)
{
    // The presence test has to come first, because dereferencing an empty optional is undefined.
    return value && (*value < lowest || *value > highest);
}

// F17 and F18 share their frame; their window texts name the basic edition in either edition.
template <typename Input, std::size_t Flags>
std::vector<std::string> eventListBlockers(std::string_view apiBlocker, std::string_view parkBlocker,
                                           std::string_view statusBlocker, bool statusSupported, const Input &input,
                                           const std::array<FlagMessage<Input>, Flags> &flags,
                                           std::int64_t maximumListLimit, std::int64_t maximumOffset)
{
    // The conversion is spelled out because std::string is only explicitly constructible from a
    // string_view.
    std::vector<std::string> blockers { std::string(apiBlocker) };
    // decltype picks the enum of the Input at hand, F17Edition or F18Edition, so the template
    // needs an edition member whose enum has a park case.
    if (input.edition == decltype(input.edition)::park)
        blockers.emplace_back(parkBlocker);
    // The caller does the lookup, which keeps the family's status list out of this template's
    // parameters.
    if (!statusSupported)
        blockers.emplace_back(statusBlocker);
    readiness::appendFlagMessages(blockers, input, flags);
    // The maximum comes in as an argument but the text spells out 200, so a new limit must be
    // changed in both places. The same goes for the offset and its 10000.
    if (outside(input.listLimit, 1, maximumListLimit))
        blockers.emplace_back("基础版列表读取上限必须为 1...200");
    // Zero is a valid offset, the start of the list, whereas a limit of zero is blocked.
    if (outside(input.offset, 0, maximumOffset))
        blockers.emplace_back("基础版列表偏移必须为 0...10000");
    if (input.eventContainsSnapshotBody)
        blockers.emplace_back(snapshotMessage);
    return blockers;
}

} // namespace

namespace LegalUpdatesTrainingProfessionalReadiness {

// A basic Input with status review_required, legalConclusionGranted set and listLimit 201 gets
// three texts in this order: missing API, legal conclusion, list window.
std::vector<std::string> blockers(const Input &input)
{
    // Row order is output order. A flag added to Input has no effect until it gets a row here, and
    // the array size must stay equal to the number of rows.
    static constexpr std::array<FlagMessage<Input>, 11> flags { {
        { &Input::rawLicensedContentPresent, "不得保存或展示法规、判例、课程、答题、报告或引文正文" },
        { &Input::unsafeSourcePresent, "受控来源只能使用无 userinfo 的 HTTPS URL、有效许可、版本与 SHA-256 摘要" },
        { &Input::legalApplicabilityConfirmed, "客户端不得生成或声明法律适用性已经确认" },
        { &Input::clientNotificationConfirmed, "客户端不得生成或声明客户通知已经完成" },
        { &Input::remediationEffective, "客户端不得生成或声明整改已经生效" },
        { &Input::reportApproved, "客户端不得生成或声明知识报告已经批准" },
        { &Input::trainingCompletionConfirmed, "客户端不得生成或声明培训已完成" },
        { &Input::quizPassedConfirmed, "客户端不得生成或声明测验已通过" },
        { &Input::policyAcknowledgementConfirmed, "客户端不得生成或声明政策确认已完成" },
        { &Input::completionCertificateIssued, "客户端不得生成或声明已签发完成证书" },
        { &Input::legalConclusionGranted, legalConclusionMessage },
    } };
    // The three leading texts have one type and so do the two closing limits; swapping them would
    // still compile and would report the wrong reason.
    return eventListBlockers("F17 尚无律所 assignment、conflict、opinion 或 confirm API",
                             "园区 F17 仅有企业工作区路由，律所无专业 API 或可信 tenant + law-firm workspace 会话",
                             "F17 状态只能是 information_insufficient 或 review_required",
                             readiness::contains(supportedStatuses, input.status), input, flags, maximumListLimit,
                             maximumOffset);
}

} // namespace LegalUpdatesTrainingProfessionalReadiness

namespace FileTranslationDeliveryProfessionalReadiness {

// Runs the same frame as F17 with its own table, so the two differ in texts and flags but not in
// the order of the checks.
std::vector<std::string> blockers(const Input &input)
{
    // True is the blocking value even where it sounds favourable, as with virusScanClean or
    // receiptConfirmed: the rule is about the client making the claim, not about the outcome.
    static constexpr std::array<FlagMessage<Input>, 15> flags { {
        { &Input::rawFileMaterialPresent, "不得读取、保存或展示文件名、路径、正文、摘要或原始文件内容" },
        { &Input::sourceURLPresent, "source_url 仅可由企业端服务入参校验，律所客户端不得保存、返回或展示" },
        { &Input::generatedDownloadURLPresent, "客户端不得生成下载 URL" },
        { &Input::localFileIOAttempted, "F18 候选不得执行本地文件 I/O、OCR、翻译或发送" },
        { &Input::networkProcessingAttempted, "F18 候选不得调用网络处理、翻译或外部交付服务" },
        { &Input::sourceFormatVerified, "客户端不得生成或声明源格式已经核验" },
        { &Input::virusScanClean, "客户端不得生成或声明病毒扫描已经通过" },
        { &Input::ocrCompleted, "客户端不得生成或声明 OCR 已完成" },
        { &Input::machineTranslationCompleted, "客户端不得生成或声明机器翻译已完成" },
        { &Input::humanTranslationCompleted, "客户端不得生成或声明人工翻译已完成" },
        { &Input::legalReviewCompleted, "客户端不得生成或声明法律复核已完成" },
        { &Input::deliveryApproved, "客户端不得生成或声明交付已经批准" },
        { &Input::externalDeliveryCompleted, "客户端不得生成或声明外部交付已经完成" },
        { &Input::receiptConfirmed, "客户端不得生成或声明收件已经确认" },
        { &Input::terminologyResolved, "术语一致性发现必须保持 review_required 且 resolved=false" },
    } };
    return eventListBlockers("F18 尚无律所 assignment、conflict、opinion 或 release API",
                             "园区 F18 仅有企业工作区路由，律所无专业 API 或可信 tenant + law-firm workspace 会话",
                             "F18 状态只能是 information_insufficient 或 review_required",
                             readiness::contains(supportedStatuses, input.status), input, flags, maximumListLimit,
                             maximumOffset);
}

} // namespace FileTranslationDeliveryProfessionalReadiness

namespace GlobalLegalAssistantProfessionalReadiness {

// A park Input with status context_ready, highOrCriticalRisk set and listLimit 150 gets four
// texts: missing API, park routes, escalation, and a window text with maximum 100. With status
// human_escalation_required the third one goes away and the others stay.
std::vector<std::string> blockers(const Input &input)
{
    // Holds only the claims. The content and source flags are tested by hand further up, because
    // their texts come before the layer count and these come after it.
    static constexpr std::array<FlagMessage<Input>, 6> claims { {
        { &Input::modelExecutionAllowed, "客户端不得允许或声明模型已经执行" },
        { &Input::answerGenerated, "客户端不得生成或声明 AI 已经回答" },
        { &Input::legalConclusionConfirmed, legalConclusionMessage },
        { &Input::humanReviewCompleted, "客户端不得生成或声明人工复核已经完成" },
        { &Input::customerReleased, "客户端不得生成或声明结果已经向客户发布" },
        { &Input::billableAIDelivery, "客户端不得生成或声明存在可计费 AI 交付" },
    } };
    std::vector<std::string> blockers { "F20 尚无律所 professional assignment、opinion 或 release API" };
    if (input.edition == F20Edition::park)
        blockers.emplace_back("园区 F20 仅有企业工作区路由，律所无专业 API 或可信 tenant + law-firm workspace 会话");
    if (!readiness::contains(supportedStatuses, input.status))
        blockers.emplace_back("F20 状态只能是 information_required、context_ready、human_escalation_required 或 withdrawn");
    if (input.rawQuestionOrAnswerPresent)
        blockers.emplace_back("不得保存或展示问题、译文、术语、提示词、检索、法规、合同或答案正文");
    if (input.unsafeSourcePresent)
        blockers.emplace_back("辖区包来源只能使用无 userinfo 的 HTTPS URL、有效版本与 SHA-256 摘要");
    // One to eight layers pass, 0 and 9 are blocked, and an absent count is not checked.
    if (outside(input.jurisdictionLayerCount, 1, 8))
        blockers.emplace_back("辖区上下文层级数必须为 1...8");
    readiness::appendFlagMessages(blockers, input, claims);
    // Risks are weighed after the claims, once, whichever of them holds.
    if ((input.highOrCriticalRisk || input.conflictPresent || input.factGapsPresent)
        && input.status != "human_escalation_required")
        blockers.emplace_back("高/严重风险、冲突或事实缺口必须进入 human_escalation_required");
    // Depends on the edition: a limit of 150 passes in basic, where the maximum is 200, and is
    // blocked in park, where it is 100.
    const std::int64_t maximum = maximumListLimits(input.edition);
    // This text is built from the same maximum that the check uses, so the two stay in step when
    // the limit changes.
    if (outside(input.listLimit, 1, maximum))
        blockers.push_back(readiness::windowMessage(readiness::editionLabel(input.edition), "列表读取上限必须为 1...", maximum));
    // Both editions share this bound, so a fixed text is enough here.
    if (outside(input.offset, 0, maximumOffset))
        blockers.emplace_back("列表偏移必须为 0...10000");
    if (input.eventContainsSnapshotBody)
        blockers.emplace_back(snapshotMessage);
    return blockers;
}

} // namespace GlobalLegalAssistantProfessionalReadiness

} // namespace varnel
