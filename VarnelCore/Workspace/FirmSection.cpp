/*
 * Keeps the texts, symbol names and grouping of the pages and sidebar groups in two constant
 * tables, one row per enum case. The enum value is the row index, so a lookup is one array access;
 * turning text back into a case searches the same table and casts the row's position to the enum.
 * Both directions therefore depend on rows and enumerators standing in the same order. The rows
 * view string literals, so returned views stay valid for the whole run.
 */
#include "Workspace/FirmSection.h"

#include <algorithm>
#include <cstddef>

namespace varnel {

namespace {

struct GroupInfo
{
    std::string_view rawValue;
    std::string_view title;
};

// Indexed by the enum value: `tavelin` is 2, so its row must stay third.
constexpr std::array<GroupInfo, 4> groupTable { {
    { "workbench", "工作台" },
    { "operations", "律所运营" },
    { "tavelin", "智能办案" },
    { "management", "管理与设置" },
} };

// The group is stored per row because a group's pages are not adjacent: row 1 is in operations,
// rows 2 and 3 in tavelin, row 4 in operations again.
struct SectionInfo
{
    std::string_view rawValue;
    std::string_view title;
    std::string_view systemImage;
    FirmSectionGroup group;
};

using G = FirmSectionGroup;

// One row per case, in declaration order.
constexpr std::array<SectionInfo, 28> sectionTable { {
    { "dashboard", "工作台", "rectangle.3.group", G::workbench },
    { "cases", "案件管理", "briefcase", G::operations },
    { "globalLegal", "涉外业务", "globe.asia.australia.fill", G::tavelin },
    { "legalWatcher", "Legal Watcher", "eye.trianglebadge.exclamationmark", G::tavelin },
    { "clients", "客户联系人", "person.2", G::operations },
    { "entityDiligence", "主体资信", "building.2.crop.circle.badge.checkmark", G::operations },
    { "enterpriseClients", "企业版客户", "building.2.crop.circle", G::operations },
    { "contacts", "常用联系人", "person.text.rectangle", G::operations },
    { "intakes", "收案登记", "tray.and.arrow.down", G::operations },
    { "conflicts", "冲突检索", "exclamationmark.shield", G::operations },
    { "schedule", "日程任务", "calendar.badge.clock", G::operations },
    { "finance", "财务发票", "creditcard", G::operations },
    { "approvals", "用印审批", "seal", G::operations },
    { "evidence", "证据管理", "doc.viewfinder", G::tavelin },
    { "analysis", "证据链分析", "point.3.connected.trianglepath.dotted", G::tavelin },
    { "documents", "文书生成", "doc.richtext", G::tavelin },
    { "qa", "司法答疑 IDE", "text.bubble", G::tavelin },
    { "knowledgeGraph", "知识图谱", "network", G::tavelin },
    { "aiRouter", "AI 路由", "arrow.triangle.branch", G::tavelin },
    { "contracts", "合同管理", "signature", G::tavelin },
    { "backgroundCheck", "人工背调底稿", "person.text.rectangle", G::tavelin },
    { "downloads", "客户端下载", "arrow.down.circle", G::tavelin },
    { "resources", "律所资源", "folder", G::management },
    { "archive", "结案归档", "archivebox", G::management },
    { "audit", "业务审计", "checklist", G::management },
    { "reports", "数据报表", "chart.xyaxis.line", G::management },
    { "members", "子账号管理", "person.crop.rectangle.stack", G::management },
    { "profile", "账户设置", "gearshape", G::management },
} };

// The index is not checked, so the section must be a declared enumerator, 0 to 27.
const SectionInfo &info(FirmSection section)
{
    return sectionTable[static_cast<std::size_t>(section)];
}

const GroupInfo &info(FirmSectionGroup group)
{
    return groupTable[static_cast<std::size_t>(group)];
}

// Enum cannot be deduced from the arguments, so callers must name the one that matches the table.
template <typename Enum, typename Table>
std::optional<Enum> fromRawValue(const Table &table, std::string_view text)
{
    const auto found = std::find_if(table.begin(), table.end(), [&](const auto &row) { return row.rawValue == text; });
    // Without this test the end position would be cast as well, giving 28 for the sections, which
    // is no case.
    if (found == table.end())
        return std::nullopt;
    // The distance from the first row is the enumerator's value: "clients" is found at row 4, and
    // FirmSection::clients is 4.
    return static_cast<Enum>(found - table.begin());
}

} // namespace

std::string_view rawValue(FirmSectionGroup group)
{
    return info(group).rawValue;
}

std::string_view title(FirmSectionGroup group)
{
    return info(group).title;
}

std::optional<FirmSectionGroup> firmSectionGroupFromRawValue(std::string_view text)
{
    return fromRawValue<FirmSectionGroup>(groupTable, text);
}

std::string_view rawValue(FirmSection section)
{
    return info(section).rawValue;
}

std::string_view id(FirmSection section)
{
    return info(section).rawValue;
}

std::string_view title(FirmSection section)
{
    return info(section).title;
}

std::string_view systemImage(FirmSection section)
{
    return info(section).systemImage;
}

FirmSectionGroup group(FirmSection section)
{
    return info(section).group;
}

// Undoes rawValue: no two rows share a raw value, so the text leads back to the section it came
// from.
std::optional<FirmSection> firmSectionFromRawValue(std::string_view text)
{
    return fromRawValue<FirmSection>(sectionTable, text);
}

} // namespace varnel
