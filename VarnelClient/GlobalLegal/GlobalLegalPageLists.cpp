/*
 * Holds the wording of a readiness page and hands it out as read-only spans. The card rows are
 * constant arrays private to this translation unit, reached through static accessors that return
 * views without copying. fixedCards() sits on top: it joins a code, a kind, a title, the rows from
 * those accessors and a closing note into one table of fifteen cards. The spans point at storage
 * that lasts as long as the program, so widgets built much later can still read from them. Nothing
 * here looks at account or network state.
 */
#include "GlobalLegal/GlobalLegalReadinessView.h"

// The fixed texts of the page's cards: compiled in, shown whole and in this order, never changed at run time.
namespace varnel {

namespace {

// The 28 must follow the list by hand. A 29th string under the old size does not compile, but
// removing one leaves an empty view at the end, and the gate card would still draw a line for it,
// a square symbol with no text. The strings are only displayed: no code here tests the conditions
// they state.
constexpr std::array<std::string_view, 28> gateItemsList {
    "辖区包必须处于已发布状态",
    "官方来源、许可状态与内容 SHA-256 必须可核验",
    "真实律师资质 SHA-256 与冲突检查必须通过",
    "专业复核与签署记录 SHA-256 必须来自服务端审计链",
    "状态更新必须携带有效版本，外部结果必须有独立授权与摘要",
    "F06 必须有受控来源、名单版本、外部结果 SHA；confirmed_match 永不放行",
    "F07 不接收原始个人数据或凭据，只允许 information_insufficient / review_required",
    "F07 历史只读审计元数据；政务提交、法律批准与园区 AI 合规确认必须为 false",
    "F08 不存原始人员身份；状态仅限 inventory_only / information_insufficient / review_required",
    "F08 基础版历史最多 200 条、园区版最多 100 条，且只读只追加审计元数据",
    "F09 不存原始税务/银行标识或精确金额，只允许 information_insufficient / review_required",
    "F09 基础版历史最多 200 条、园区版最多 100 条，且只读只追加审计元数据",
    "F10 不存知识产权原文、私有仓库、个人信息或凭据，只允许 information_insufficient / review_required",
    "F10 基础版历史最多 200 条、园区版最多 100 条，且只读只追加审计元数据",
    "F11 不存产品、标签、条款、广告、投诉原文、个人信息或凭据，只允许 information_insufficient / review_required",
    "F11 基础版历史最多 200 条、园区版最多 100 条，且只读只追加审计元数据",
    "F12 不存 UBO/PEP/负面媒体、调查原文、个人信息、账户/精确金额或凭据，只允许 information_insufficient / review_required",
    "F12 基础版历史最多 200 条、园区版最多 100 条，且只读只追加审计元数据",
    "F13 不存供应商问卷、工人/受益所有人、访谈/审计原文、精确环境数值、个人信息、账户/精确金额或凭据，只允许 information_insufficient / review_required",
    "F13 基础版历史最多 200 条、园区版最多 100 条，revision 仅含七字段只追加审计元数据",
    "F14 不存目标公司、股东/受益所有人、员工、数据室或交易文件原文、精确金额、账户/银行/资金路径、个人信息或凭据，只允许 information_insufficient / review_required",
    "F14 基础版历史最多 200 条、园区版最多 100 条，revision 仅含七字段只追加审计元数据",
    "F15 不存案情、人员、诉状/证据/沟通/特权材料、账户/银行/精确金额、个人信息或凭据，只允许 information_insufficient / review_required",
    "F15 基础版历史最多 200 条、园区版最多 100 条，revision 仅含七字段只追加审计元数据",
    "F17 不保存法规、判例、课程、答题、报告或引文正文；园区只有企业路由，律所固定不调用",
    "F18 不读取文件、保存 source_url、执行 OCR/翻译/发送或生成下载 URL；园区只有企业路由，律所固定不调用",
    "F20 只准备问题 SHA、辖区包、人工升级和事件元数据；不保存问题或答案正文，不调用模型或计费",
    "F20 六项结果固定 false；高风险、冲突或事实缺口必须人工升级，企业路由和不可信园区上下文固定不调用",
};

// This card covers two features, so each row name starts with its own code. The doubled braces are
// needed because std::array wraps a plain array and each row is itself braced. Rows with two
// strings leave statusLabel at its empty default.
constexpr std::array<GlobalLegalSurface, 3> reviewSurfacesList { {
    { "F03 前置事项复核", "核对适用判断、办理导航、材料清单、来源与复核证据；只交付外部办理准备。" },
    { "F04 海外实体复核", "核对进入模式、治理、本地代表要求及信息不足状态；不代企业激活实体。" },
    { "F04 许可证证据", "核对主管机关、条件、期限与续期证据；不声明许可证已申请或已取得。" },
} };

// The third string in each row is its statusLabel. surfaceRow() reads that field only for a card
// of kind tradeControlCard, so a status added to a row of another list would be stored but not
// shown, and a row here without one would get an empty label beside its name.
constexpr std::array<GlobalLegalSurface, 3> tradeControlSurfacesList { {
    { "基础版 · F05 合同复核", "从真实 assignment 进入；复核绑定分派/资源双版本与输入快照，且不构成交易法律通过。", "任务箱已接入" },
    { "基础版 · F06 筛查核验", "从真实 assignment 核对名单版本与快照；confirmed_match 保持阻断。", "受控放行" },
    { "园区版 · 专业服务闭环", "列表、异人冲突和受控结果契约已适配；缺可信园区身份上下文时不调用。", "等待园区身份" },
} };

// These rows belong to F07, which fixedCards() puts thirteenth, after F20. The order of the lists
// here is therefore not the order of the cards.
constexpr std::array<GlobalLegalSurface, 3> dataAIGovernanceSurfacesList { {
    { "数据资产台账", "未来仅复核数据类别、主体类别、敏感级别、用途、系统、来源与存储区域，不接收原始个人数据。" },
    { "跨境数据流", "未来核对接收地区、接收方、机制、供应商、规则版本、HTTPS 来源与 SHA 证据。" },
    { "AI 系统台账", "未来核对用途、部署角色、风险候选、透明度、人工监督、供应商与事件引用。" },
} };

constexpr std::array<GlobalLegalSurface, 3> workforceSurfacesList { {
    { "用工安排", "未来核对安排类别、适用地区、规则版本、来源、证据与重大变化复评。" },
    { "移民事项", "未来核对路线候选与材料证据，不代表签证、工签、入境授权或政府提交已经完成。" },
    { "人员安全计划", "未来核对安全措施类别与证据，不代表安全尽调、保险、危机保障或法律放行。" },
} };

// Four rows where the lists above have three. The count travels in the span and fixedCard() loops
// over whatever it is given, so a list can grow by changing its size and adding the row.
constexpr std::array<GlobalLegalSurface, 4> taxFinanceSurfacesList { {
    { "税务暴露", "未来核对辖区、期间、受控类别、规则包、来源与证据，不计算税额。" },
    { "税务义务", "未来核对真实暴露关联、规则版本与材料完整性，不生成登记、申报或回执。" },
    { "转让定价", "未来核对关联实体、安排类别与专业证据，不声明方法已经专业确认。" },
    { "资金流计划", "未来核对来源/目的实体、币种、金额区间与证据，不执行 KYC、外汇审批或划转。" },
} };

constexpr std::array<GlobalLegalSurface, 4> intellectualPropertySurfacesList { {
    { "知识产权资产", "未来核对辖区、受控类别、内容摘要、规则包、来源与证据，不执行官方检索或登记。" },
    { "保护行动", "未来核对资产关联、行动类别与材料完整性，不生成申请、续展、备案、许可或转让结论。" },
    { "技术许可审查", "未来核对不同实体、合同、开源/托管/转让类别与证据，不声明许可已经生效。" },
    { "维权事项", "未来核对真实资产、事项类别、来源和证据，不执行平台下架、救济或外部提交。" },
} };

// The second and fourth rows speak of the launch review named in the first, so a new name there
// has to be carried into them.
constexpr std::array<GlobalLegalSurface, 4> productConsumerSurfacesList { {
    { "产品上市审查", "未来核对产品、市场、受众、渠道、规则包、来源与证据，不确认认证、标签批准或平台接纳。" },
    { "消费者实践审查", "未来核对真实上市审查关联与消费者实践摘要，不批准条款、订阅、价格或退款安排。" },
    { "营销内容审查", "未来核对内容摘要、渠道、受众、主张类别与证据，不批准广告主张或应用商店素材。" },
    { "产品事件", "未来核对真实上市审查、事件类别及营销关联，不执行召回、退款、监管通知或外部提交。" },
} };

constexpr std::array<GlobalLegalSurface, 4> integrityCompetitionSurfacesList { {
    { "第三方风险评估", "未来核对受控类别、真实同项目关联、规则包、来源与证据，不核验 UBO 或生成 PEP、负面媒体、制裁清除结论。" },
    { "礼品招待", "未来核对真实第三方评估关联、价值区间、规则与材料，不批准礼品、招待或付款。" },
    { "竞争接触", "未来核对接触类别、参与方摘要、规则与证据，不作竞争法放行或监管提交。" },
    { "内部调查", "未来核对事件类别、严重度与真实关联，不保存调查原文，不确认纪律处分或法律结论。" },
} };

// The first row cites F12 by code. If that card's code in fixedCards() changes, this text needs
// the same change, since nothing ties the two together.
constexpr std::array<GlobalLegalSurface, 4> esgSupplyChainSurfacesList { {
    { "供应商尽调", "未来核对真实同项目 F12 第三方风险关联、规则包、来源与证据，不核验强迫劳动、人权、冲突矿产或负责任采购结论。" },
    { "环境合规审查", "未来核对同项目实体、受控环境类别、许可和证据摘要，不确认许可证、排放或废物合规。" },
    { "可持续披露审查", "未来核对同项目实体、披露类别、报告期、规则与证据，不批准披露或绿色声明。" },
    { "供应链整改", "未来核对真实供应商尽调关联、问题类别、严重度和材料，不确认整改完成、进口或法律放行。" },
} };

// The last three rows all refer back to the transaction in the first one; they are plain text, and
// no link between them exists in the data.
constexpr std::array<GlobalLegalSurface, 4> investmentTransactionSurfacesList { {
    { "投资交易", "未来核对同项目买方/目标实体、交易类型、辖区、行业、金额区间、规则与证据，不确认融资、签约或交割。" },
    { "交易尽调", "未来核对真实投资交易关联、尽调范围、材料摘要与证据，不声明数据室完整或尽调完成。" },
    { "监管批准计划", "未来核对真实交易、审批类别、主管机关、规则与证据，不确认投资、国家安全、经营者集中或行业审批。" },
    { "交易交割计划", "未来核对真实交易、先决条件、交割步骤与材料，不执行签约、划款、交割、整合或法律放行。" },
} };

constexpr std::array<GlobalLegalSurface, 4> disputeCrisisExitSurfacesList { {
    { "跨境争议", "未来核对主体、事实与证据摘要、辖区/适用法候选、时效材料与规则证据，不确认管辖、适用法、代理、提交或送达。" },
    { "监管危机", "未来核对严重度、阶段、监管机关候选、特权与通知证据，不确认特权、保全或监管通知已经完成。" },
    { "执行追偿", "未来核对判决/裁决受控引用、执行策略与证据，不确认承认执行、追偿或和解已经完成。" },
    { "退出清算", "未来核对退出步骤、劳动/合同/数据/资金事项摘要，不执行清算、裁员解约、删除、汇回或法律放行。" },
} };

constexpr std::array<GlobalLegalSurface, 4> legalUpdatesTrainingSurfacesList { {
    { "受许可来源", "未来只核对许可、版本、定位方式、引用额度、HTTPS 来源与 SHA 摘要，不显示来源正文。" },
    { "变化影响候选", "未来核对辖区包、项目影响候选与专业证据，不确认法律适用性、通知或整改已经生效。" },
    { "知识报告", "未来只核对报告元数据、citation locator 与引用字符计数，不保存引文或报告正文。" },
    { "培训记录", "未来只核对课程、测验、政策、学习主体与证据 SHA，不确认完成、通过、政策确认或证书。" },
} };

constexpr std::array<GlobalLegalSurface, 4> fileTranslationDeliverySurfacesList { {
    { "导入元数据", "未来只绑定已有 Evidence 的归属、扩展名与不可逆摘要，不读取文件名、路径、正文或摘要。" },
    { "翻译任务", "未来只核对输出、段落对齐、术语报告 SHA 与 segment count，不执行 OCR 或翻译。" },
    { "术语一致性", "未来只显示受控发现元数据，固定 review_required 且 resolved=false。" },
    { "交付包与授权", "未来只核对交付包、收件授权与事件摘要，不生成 URL、不发送文件、不确认收件。" },
} };

// A string_view length counts bytes, not characters. In UTF-8 each Chinese character here takes
// three, so shortening a text by index can split one; convert to QString before any such work.
constexpr std::array<GlobalLegalSurface, 4> globalLegalAssistantSurfacesList { {
    { "会话与问题摘要", "未来只核对会话、请求版本与受控问题 SHA，不保存问题、译文、提示词或答案正文。" },
    { "辖区包上下文", "未来只核对 1–8 层辖区、规则包版本、受控 HTTPS 来源与证据 SHA。" },
    { "人工升级", "未来只承接真实服务端分派；高风险、冲突或事实缺口不允许绕过人工升级。" },
    { "审计事件", "未来只读取资源版本、主体摘要、快照摘要与哈希链，不返回快照或答案正文。" },
} };

} // namespace

// The array converts to a span holding its address and its length, 28 here. That is sound only
// because the array has static storage; returning a span over a local array would dangle.
std::span<const std::string_view> GlobalLegalReadinessView::gateItems()
{
    return gateItemsList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::reviewSurfaces()
{
    return reviewSurfacesList;
}

// The only rows whose statusLabel is filled, paired in fixedCards() with the one card of kind
// tradeControlCard.
std::span<const GlobalLegalSurface> GlobalLegalReadinessView::tradeControlSurfaces()
{
    return tradeControlSurfacesList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::dataAIGovernanceSurfaces()
{
    return dataAIGovernanceSurfacesList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::workforceSurfaces()
{
    return workforceSurfacesList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::taxFinanceSurfaces()
{
    return taxFinanceSurfacesList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::intellectualPropertySurfaces()
{
    return intellectualPropertySurfacesList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::productConsumerSurfaces()
{
    return productConsumerSurfacesList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::integrityCompetitionSurfaces()
{
    return integrityCompetitionSurfacesList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::esgSupplyChainSurfaces()
{
    return esgSupplyChainSurfacesList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::investmentTransactionSurfaces()
{
    return investmentTransactionSurfacesList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::disputeCrisisExitSurfaces()
{
    return disputeCrisisExitSurfacesList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::legalUpdatesTrainingSurfaces()
{
    return legalUpdatesTrainingSurfacesList;
}

std::span<const GlobalLegalSurface> GlobalLegalReadinessView::fileTranslationDeliverySurfaces()
{
    return fileTranslationDeliverySurfacesList;
}

// As with the other accessors, the caller gets a view of const elements: it can iterate or index
// them but cannot alter the shared text.
std::span<const GlobalLegalSurface> GlobalLegalReadinessView::globalLegalAssistantSurfaces()
{
    return globalLegalAssistantSurfacesList;
}

// Built on the first call and shared by later ones. makeFixedCards() keeps pointers to single
// elements for cards that are built as the page scrolls, so the table must stay at one address and
// must not become a value returned by copy.
std::span<const GlobalLegalFixedCard> GlobalLegalReadinessView::fixedCards()
{
    using enum GlobalLegalFixedCard::Kind;
    // The fields are positional: code, kind, title, status, surfaces, items, note, noteIsWarning.
    // The two neighbouring {} in the gate entry therefore mean no status pill and no surface rows,
    // while F03/F04 has {} for its status and its items. A new card needs a larger size here and
    // its code in one of the makeFixedCards() calls; without the latter it is never shown. Codes
    // should stay unique, because the lookup there adds a card for each match.
    static const std::array<GlobalLegalFixedCard, 15> cards { {
        { "F03/F04", reviewCard, "F03/F04 专业工作面", {}, reviewSurfaces(), {}, "基础版仅接收企业授权分派；园区版仅接收服务端绑定的 tenant + enterprise workspace 专业服务事项，客户端不得自由输入或替换上下文。", true },
        { "F08", lockedCard, "F08 全球用工、移民与人员安全", "契约准备 · 不可调用", workforceSurfaces(), {}, "禁止调用基础企业 owner-only 或园区 enterprise workspace 路由；不得本地写签证获批、就业合规、政府提交、法律放行或当地律师签署。", false },
        { "F09", lockedCard, "F09 全球财税、转让定价与资金流", "契约准备 · 不可调用", taxFinanceSurfaces(), {}, "两版均无 F09 律所专业待办、冲突、意见写回或 release API；禁止调用企业路由，不生成税额、申报、KYC、外汇审批、资金划转或法律放行。", false },
        { "F10", lockedCard, "F10 全球知识产权治理", "契约准备 · 不可调用", intellectualPropertySurfaces(), {}, "两版均无 F10 律所 assignment、conflict、opinion 或 release API；禁止调用基础 owner-only 或园区 enterprise workspace 路由，不生成检索、申请、登记/续展、备案、许可、下架、救济或法律放行。", false },
        { "F11", lockedCard, "F11 产品与消费者治理", "契约准备 · 不可调用", productConsumerSurfaces(), {}, "两版均无 F11 律所 assignment、conflict、opinion 或 release API；禁止调用基础 owner-only 或园区 enterprise workspace 路由，不生成认证、批准、平台接纳、召回退款、监管提交或法律放行。", false },
        { "F12", lockedCard, "F12 第三方诚信、反贿赂与竞争治理", "契约准备 · 不可调用", integrityCompetitionSurfaces(), {}, "两版均无 F12 律所 assignment、conflict、opinion 或 release API；禁止调用基础 owner-only 或园区 enterprise workspace 路由，不生成第三方清除、礼品付款批准、竞争法放行、纪律处分、监管提交或法律结论。", false },
        { "F13", lockedCard, "F13 ESG 与供应链治理", "契约准备 · 不可调用", esgSupplyChainSurfaces(), {}, "两版均无 F13 律所 assignment、conflict、opinion 或 release API；禁止调用基础 owner-only 或园区 enterprise workspace 路由，不生成 ESG 核验、披露批准、整改完成、进口放行或法律结论。", false },
        { "F14", lockedCard, "F14 跨境投资与并购", "契约准备 · 不可调用", investmentTransactionSurfaces(), {}, "两版均无 F14 律所 assignment、conflict、opinion 或 release API；禁止调用基础 owner-only 或园区 enterprise workspace 路由，不生成尽调完成、审批、融资、签约、划款、交割、整合或法律结论。", false },
        { "F15", lockedCard, "F15 争议、监管危机、执行追偿与退出清算", "契约准备 · 不可调用", disputeCrisisExitSurfaces(), {}, "两版均无 F15 律所 assignment、conflict、opinion 或 release API；禁止调用基础 owner-only 或园区 enterprise workspace 路由，不生成管辖、适用法、代理、提交/送达、保全、执行、和解、退出清算或法律结论。", false },
        { "F17", lockedCard, "F17 法律更新、知识与培训", "契约准备 · 不可调用", legalUpdatesTrainingSurfaces(), {}, "基础与园区目前都只有企业工作区路由，没有 F17 律所 assignment、conflict、opinion 或 confirm API；律所客户端固定不调用，九项专业或外部结论固定 false。", false },
        { "F18", lockedCard, "F18 翻译与文件交付", "契约准备 · 不可调用", fileTranslationDeliverySurfaces(), {}, "基础与园区目前都只有企业工作区路由，没有 F18 律所 assignment、conflict、opinion 或 release API；律所客户端不读取文件、不保存 source_url、不执行处理或发送、不生成 URL，且不复用现有办公连接器。", false },
        { "F20", lockedCard, "F20 AI 全球法律助手 · 人工升级", "模型未晋级 · 不可调用", globalLegalAssistantSurfaces(), {}, "基础与园区都没有 F20 律所 professional assignment、opinion 或 release API；不调用企业路由或模型，不生成答案、法律结论、客户发布或可计费 AI 交付。DPO=0、SFT=0。", false },
        { "F07", lockedCard, "F07 数据隐私与 AI 治理", "契约准备 · 不可调用", dataAIGovernanceSurfaces(), {}, "无论材料是否齐全，当前都只能停留在 review_required；禁止本地写入 approved / cleared、政务提交、法律批准或园区 AI 合规确认。历史最多读取 200 条审计元数据，不读取快照正文。", false },
        { "F05/F06", tradeControlCard, "F05/F06 贸易与制裁控制", "未发布线上", tradeControlSurfaces(), {}, "律所核验、当前 reviewer 和在期授权均由服务端判定；客户端不接受本地勾选替代。", false },
        { "gate", gateCard, "交付门禁", {}, {}, gateItems(), "任一条件缺失时，只允许导航、补证和人工升级，不输出确定性外国法结论。", false },
    } };
    // The span covers all fifteen entries in table order. The page does not walk it directly but
    // picks entries by code, so the display order comes from the code lists in the view's
    // constructor.
    return cards;
}

} // namespace varnel
