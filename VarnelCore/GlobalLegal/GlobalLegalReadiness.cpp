/*
 * Serves fixed data and two independent guards. The state functions convert a catalogue state to
 * its stable name, back again, and to its display title. The guards start from an empty list and
 * append one text per failed condition, and send their hash fields through isValidSHA256.
 * Catalogue and guards do not meet: a row marked available does not let a delivery pass, and no
 * guard reads a state.
 */
#include "GlobalLegal/GlobalLegalReadiness.h"

#include "GlobalLegal/ReadinessChecks.h"

namespace varnel {

// The single source of the state names; the reverse lookup goes through it, so a name is changed
// here only.
std::string_view rawValue(GlobalLegalCapabilityState state)
{
    switch (state) {
    case GlobalLegalCapabilityState::available:
        return "available";
    case GlobalLegalCapabilityState::blocked:
        return "blocked";
    case GlobalLegalCapabilityState::notApplicable:
        return "notApplicable";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast. With no default
    // case, compilers can warn when a new state is left out.
    return {};
}

// Compares the text with the name of each listed state in turn: "blocked" misses the first and
// matches the second, while "Blocked" matches none and gives nullopt.
std::optional<GlobalLegalCapabilityState> globalLegalCapabilityStateFromRawValue(std::string_view text)
{
    // A new state must be added to this list too; otherwise rawValue would write a name that
    // cannot be read back.
    for (const auto state : { GlobalLegalCapabilityState::available, GlobalLegalCapabilityState::blocked,
                              GlobalLegalCapabilityState::notApplicable }) {
        if (rawValue(state) == text)
            return state;
    }
    return std::nullopt;
}

// For display only; these titles are not accepted by the lookup from text.
std::string_view title(GlobalLegalCapabilityState state)
{
    switch (state) {
    case GlobalLegalCapabilityState::available:
        return "客户端已承接";
    case GlobalLegalCapabilityState::blocked:
        return "服务端未开放";
    case GlobalLegalCapabilityState::notApplicable:
        return "不复制到律所端";
    }
    return {};
}

namespace GlobalLegalReadiness {

// Built on the first call, which the language makes thread-safe for a local static. The reference
// stays valid until static destruction, so callers need no copy.
const std::vector<GlobalLegalCapability> &capabilities()
{
    using enum GlobalLegalCapabilityState;
    // Fields are given as id, title, summary, state; a row without its state would fall back to
    // blocked. An id may join two codes, so comparing with "F03" does not find "F03/F04". The
    // states are set by hand, not derived from the readiness constants of the families.
    static const std::vector<GlobalLegalCapability> catalogue {
        { "F00/F01", "企业项目与国家选择",
          "企业拥有项目；律所只承接未来经授权分派的事项，不读取或复制企业项目工作台。", notApplicable },
        { "F02/F21", "辖区包、来源与专业复核",
          "F21 已接入基础律所当前用户最小 discovery、异人冲突、元数据意见与撤回；只按服务端动作执行并在写前重读详情，不复制 F02 管理或企业工作台。",
          available },
        { "F19", "义务与证据链协作",
          "已承接冲突检索、证据管理、证据链分析与业务审计入口，交付前仍需服务端返回真实元数据。", available },
        { "F03/F04", "前置事项、主体与许可专业复核",
          "已承接专业复核、证据补充与交付检查工作面；不直接调用企业或园区工作台，不冒充政务提交、许可证取得或当地律师签署。",
          available },
        { "F05/F06", "跨境合同复核与交易方筛查",
          "基础版与园区版真实专业分派、异人冲突和受控结果契约已适配；园区缺少可信 tenant + 律所工作区上下文时不调用。",
          available },
        { "F07", "数据隐私与 AI 治理专业复核",
          "已准备数据资产、跨境数据流与 AI 系统的只读审计契约；当前没有律所专业待办、批准或回写 API，三类工作面均不可调用并失败关闭。",
          blocked },
        { "F08", "全球用工、移民与人员安全专业复核",
          "已准备三类资源和只追加修订元数据契约；当前没有律所专业待办、批准或结果回写 API，且企业与园区路由均禁止调用。",
          blocked },
        { "F09", "全球财税、转让定价与资金流专业复核",
          "已准备四类资源与只追加修订元数据契约；当前没有律所专业待办、冲突、意见写回或 release API，企业与园区路由均禁止调用。",
          blocked },
        { "F10", "全球知识产权治理专业复核",
          "已准备知识产权资产、保护行动、技术许可审查与维权事项的只追加修订元数据契约；当前没有律所 assignment、conflict、opinion 或 release API，企业与园区路由均禁止调用。",
          blocked },
        { "F11", "产品与消费者治理专业复核",
          "已准备产品上市、消费者实践、营销内容与产品事件的只追加修订元数据契约；当前没有律所 assignment、conflict、opinion 或 release API，企业与园区路由均禁止调用。",
          blocked },
        { "F12", "第三方诚信、反贿赂与竞争治理专业复核",
          "已准备第三方风险、礼品招待、竞争接触与内部调查的只追加修订元数据契约；当前没有律所 assignment、conflict、opinion 或 release API，企业与园区路由均禁止调用。",
          blocked },
        { "F13", "ESG 与供应链治理专业复核",
          "已准备供应商尽调、环境合规、可持续披露与供应链整改的只追加修订元数据契约；当前没有律所 assignment、conflict、opinion 或 release API，企业与园区路由均禁止调用。",
          blocked },
        { "F14", "跨境投资与并购专业复核",
          "已准备投资交易、交易尽调、监管批准计划与交割计划的只追加修订元数据契约；当前没有律所 assignment、conflict、opinion 或 release API，企业与园区路由均禁止调用。",
          blocked },
        { "F15", "争议、监管危机、执行追偿与退出清算专业复核",
          "已准备跨境争议、监管危机、执行追偿与退出清算的只追加修订元数据契约；当前没有律所 assignment、conflict、opinion 或 release API，企业与园区路由均禁止调用。",
          blocked },
        { "F16", "当地律师网络",
          "基础版已适配专业闭环；园区后端六条专业路由契约已准备，但客户端登录态尚无服务端签发的 tenant + law-firm workspace 与权限集合，因此园区网络调用保持关闭。",
          available },
        { "F17", "法律更新、知识与培训专业复核",
          "已准备受许可来源、变化影响、知识报告与培训记录的元数据工作面；基础与园区目前都只有企业工作区路由，没有律所 assignment、conflict、opinion 或 confirm API，律所客户端禁止调用。",
          blocked },
        { "F18", "翻译与文件交付专业复核",
          "已准备文件导入、翻译、术语、交付包与事件的元数据工作面；基础与园区目前都只有企业工作区路由，没有律所 assignment、conflict、opinion 或 release API，不读取文件、不生成 URL。",
          blocked },
        { "F20", "AI 全球法律助手人工升级工作面",
          "仅准备受控问题 SHA、辖区包上下文、人工升级和审计事件元数据；当前没有律所 assignment、opinion 或 release API，不调用企业路由、模型或计费，不生成答案或法律结论。",
          blocked },
    };
    return catalogue;
}

// The readiness qualifier is essential: without it the call would find this function itself and
// recurse without end.
bool isValidSHA256(const std::optional<std::string> &text)
{
    return readiness::isValidSHA256(text);
}

// Here false is the blocking value, so a default input gets all five texts. With the three flags
// true and a valid credential hash but no signed record, only the signed-record text remains.
std::vector<std::string> deliveryBlockers(const DeliveryInput &input)
{
    std::vector<std::string> blockers;
    if (!input.jurisdictionPackPublished)
        blockers.emplace_back("辖区包未发布");
    if (!input.sourceLicenseVerified)
        blockers.emplace_back("来源许可未核验");
    if (!input.conflictsCleared)
        blockers.emplace_back("冲突检查未通过");
    // A missing hash and a malformed one get the same text.
    if (!isValidSHA256(input.credentialSHA256))
        blockers.emplace_back("律师资质 SHA-256 无效");
    if (!isValidSHA256(input.signedRecordSHA256))
        blockers.emplace_back("签署记录 SHA-256 无效");
    return blockers;
}

// A default input gets two texts, for the evidence hash and for the version, since its version is
// 0.
std::vector<std::string> f03F04DeliveryBlockers(const F03F04DeliveryInput &input)
{
    std::vector<std::string> blockers;
    if (!isValidSHA256(input.reviewEvidenceSHA256))
        blockers.emplace_back("专业复核证据 SHA-256 无效");
    if (input.expectedVersion < 1)
        blockers.emplace_back("乐观锁版本无效");
    // The two external texts matter only once a result is recorded; before that, whatever they
    // hold is ignored. The inner checks are independent, so both can fail together.
    if (input.externalResultRecorded) {
        if (readiness::isBlank(input.externalAuthorizationReference))
            blockers.emplace_back("缺少独立外部办理授权引用");
        if (readiness::isBlank(input.externalResultSummary))
            blockers.emplace_back("缺少外部结果摘要");
    }
    // Tested outside the block above, so this claim and the licence claim are blocked whether or
    // not an external result is recorded. In these two flags true is the blocking value.
    if (input.governmentSubmissionPerformed)
        blockers.emplace_back("客户端不得声明已完成政务提交");
    if (input.licenseObtainedClaimed)
        blockers.emplace_back("客户端不得声明已取得许可证");
    return blockers;
}

} // namespace GlobalLegalReadiness

} // namespace varnel
