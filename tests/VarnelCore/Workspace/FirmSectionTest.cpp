/*
 * Pins down the navigation sections and their groups: membership, order, titles, symbols and the
 * raw text values. The expectations are spelled out as literals, so adding, moving or renaming a
 * section must be matched here. Raw values are also turned back into sections and groups, which
 * must work for every entry of both lists.
 */
#include "Workspace/FirmSection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace varnel;

namespace {

// Filters allFirmSections without sorting, so the result shows the order within the group as well
// as its members.
std::vector<std::string> rawValuesIn(FirmSectionGroup wanted)
{
    std::vector<std::string> names;
    for (FirmSection section : allFirmSections) {
        if (group(section) == wanted)
            names.emplace_back(rawValue(section));
    }
    return names;
}

} // namespace

TEST(FirmSectionTest, GroupsListTheirSectionsInDeclarationOrder)
{
    // The four lists below hold 1 + 10 + 11 + 6 = 28 names, so together they account for every
    // section. The group count is asserted first because index 2 is read next.
    ASSERT_EQ(allFirmSections.size(), 28u);
    ASSERT_EQ(allFirmSectionGroups.size(), 4u);
    EXPECT_EQ(rawValue(allFirmSectionGroups[2]), "tavelin");
    EXPECT_EQ(title(FirmSectionGroup::management), "管理与设置");

    EXPECT_EQ(rawValuesIn(FirmSectionGroup::workbench), std::vector<std::string>({ "dashboard" }));
    EXPECT_EQ(rawValuesIn(FirmSectionGroup::operations),
              std::vector<std::string>({ "cases", "clients", "entityDiligence", "enterpriseClients", "contacts",
                                         "intakes", "conflicts", "schedule", "finance", "approvals" }));
    // globalLegal and legalWatcher are declared third and fourth but head the tavelin group.
    EXPECT_EQ(rawValuesIn(FirmSectionGroup::tavelin),
              std::vector<std::string>({ "globalLegal", "legalWatcher", "evidence", "analysis", "documents", "qa",
                                         "knowledgeGraph", "aiRouter", "contracts", "backgroundCheck", "downloads" }));
    EXPECT_EQ(rawValuesIn(FirmSectionGroup::management),
              std::vector<std::string>({ "resources", "archive", "audit", "reports", "members", "profile" }));
}

TEST(FirmSectionTest, LabelsAndSymbols)
{
    struct Row
    {
        FirmSection section;
        const char *title;
        const char *symbol;
    };
    // Contacts and backgroundCheck share a symbol, so a symbol does not identify a section; the
    // titles must do that, as the set below checks.
    const Row rows[] = {
        { FirmSection::dashboard, "工作台", "rectangle.3.group" },
        { FirmSection::legalWatcher, "Legal Watcher", "eye.trianglebadge.exclamationmark" },
        { FirmSection::entityDiligence, "主体资信", "building.2.crop.circle.badge.checkmark" },
        { FirmSection::enterpriseClients, "企业版客户", "building.2.crop.circle" },
        { FirmSection::contacts, "常用联系人", "person.text.rectangle" },
        { FirmSection::backgroundCheck, "人工背调底稿", "person.text.rectangle" },
        { FirmSection::qa, "司法答疑 IDE", "text.bubble" },
        { FirmSection::aiRouter, "AI 路由", "arrow.triangle.branch" },
        { FirmSection::profile, "账户设置", "gearshape" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.section)));
        EXPECT_EQ(title(row.section), row.title);
        EXPECT_EQ(systemImage(row.section), row.symbol);
    }
    EXPECT_EQ(title(FirmSection::dashboard), title(FirmSectionGroup::workbench));

    // The set stores views and not copies, so the text behind title() has to outlive the loop. Two
    // equal titles would collapse into one entry and leave fewer than 28.
    std::set<std::string_view> titles;
    for (FirmSection section : allFirmSections) {
        EXPECT_EQ(id(section), rawValue(section));
        titles.insert(title(section));
    }
    EXPECT_EQ(titles.size(), 28u);
}

TEST(FirmSectionTest, RawValuesMatchExactly)
{
    // The round trip over the whole list also shows that no two sections share a raw value, since
    // a shared one could map back to only one of them.
    for (FirmSection section : allFirmSections)
        EXPECT_EQ(firmSectionFromRawValue(rawValue(section)), section);
    for (FirmSectionGroup group : allFirmSectionGroups)
        EXPECT_EQ(firmSectionGroupFromRawValue(rawValue(group)), group);

    // Lookup neither folds case nor trims spaces, and unknown text gives an empty optional instead
    // of a default section.
    for (const char *text : { "Dashboard", " cases", "globallegal", "", "dashboard " })
        EXPECT_FALSE(firmSectionFromRawValue(text).has_value()) << text;
    for (const char *text : { "Tavelin", "tavelin ", "智能办案" })
        EXPECT_FALSE(firmSectionGroupFromRawValue(text).has_value()) << text;
}
