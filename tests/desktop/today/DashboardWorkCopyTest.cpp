/*
 * Runs a table of project identifiers and project lists through DashboardWorkCopy::projectName and
 * compares the text it returns. The lookup it pins down is an exact match on the identifier.
 */
#include "desktop/today/DashboardWorkCopy.h"

#include "tests/platform/support/QtPrinters.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using Project = ManagedLaunchOptions::Project;

struct ProjectNameCase {
    const char* name;
    QString projectId;
    std::vector<Project> projects;
    // Expected text: the name of the first matching project, or projectId unchanged when none
    // matches, as when "App" is looked up in a list that holds only "app".
    QString text;
};

class DashboardProjectName : public testing::TestWithParam<ProjectNameCase> {};

TEST_P(DashboardProjectName, Reads)
{
    const ProjectNameCase& c = GetParam();
    EXPECT_EQ(DashboardWorkCopy::projectName(c.projectId, c.projects), c.text);
}

// The lambda at the end puts the case names into the gtest names, so they must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardProjectName,
    testing::Values(
        ProjectNameCase{"NoProjects", u"mobile-app"_s, {}, u"mobile-app"_s},
        ProjectNameCase{"Found", u"mobile-app"_s, {{u"site"_s, u"Site"_s}, {u"mobile-app"_s, u"Mobile app"_s}},
                        u"Mobile app"_s},
        ProjectNameCase{"FirstOfTheSameSlugWins", u"app"_s, {{u"app"_s, u"First"_s}, {u"app"_s, u"Second"_s}},
                        u"First"_s},
        ProjectNameCase{"SlugsAreCaseSensitive", u"App"_s, {{u"app"_s, u"App name"_s}}, u"App"_s},
        ProjectNameCase{"NoTrimming", u"app "_s, {{u"app"_s, u"App name"_s}}, u"app "_s},
        ProjectNameCase{"EmptyIdentifier", u""_s, {{u""_s, u"Unnamed"_s}}, u"Unnamed"_s},
        // An empty name is still the project's name.
        ProjectNameCase{"EmptyName", u"app"_s, {{u"app"_s, u""_s}}, u""_s}),
    [](const testing::TestParamInfo<ProjectNameCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace pelorin::test
