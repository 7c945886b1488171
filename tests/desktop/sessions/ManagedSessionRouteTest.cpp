/*
 * Checks when a session row can be opened as a managed session on one paired computer. resolve()
 * takes the row and the paired computers and gives the host and runtime identity, or no route if a
 * condition fails. The refusal cases start from a row that does resolve and change its contents or
 * the paired list, so a refusal can be put down to that change.
 */
#include "desktop/sessions/ManagedSessionRoute.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

const Host routeStudio{QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")),
                       QStringLiteral("Studio"), QStringLiteral("https://studio.example:7443")};

// The defaults describe the managed session z1. Passing another provider or id gives an identity
// that differs only in that part.
RuntimeSession routeRecord(const QString& provider = QStringLiteral("managed-zorevu"),
                           const QString& nativeId = QStringLiteral("z1"))
{
    RuntimeSession record;
    record.identity = {QStringLiteral("h"), provider, nativeId, QStringLiteral("1")};
    record.metadata = JSONValue(JSONValue::Object{});
    return record;
}

UnifiedSession routeRow()
{
    UnifiedSession row;
    row.host = routeStudio;
    row.runtimeRecords = {routeRecord()};
    // The runtime alias has to carry the id of the record in the same row; the zorevu alias alone
    // is not enough, as a case below shows.
    row.aliases = {QStringLiteral("runtime:") + routeRecord().identity.id(), QStringLiteral("zorevu:z1")};
    return row;
}

TEST(ManagedSessionRouteTest, AManagedSessionOfOnePairedComputerResolvesToItsRecord)
{
    const auto route = ManagedSessionRoute::resolve(routeRow(), {routeStudio});
    ASSERT_TRUE(route);
    EXPECT_EQ(route->host, routeStudio);
    EXPECT_EQ(route->target, routeRecord().identity);
}

TEST(ManagedSessionRouteTest, AnythingAmbiguousOrNotManagedResolvesToNoRoute)
{
    // renamed and moved keep the id of routeStudio, so matching by id alone would accept them.
    // Name and address have to agree too.
    Host renamed = routeStudio;
    renamed.name = QStringLiteral("Studio 2");
    Host moved = routeStudio;
    moved.baseURL = QStringLiteral("https://studio.example:9443");
    Host other{QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")), QStringLiteral("Lab"),
               QStringLiteral("https://lab.example:7443")};

    struct Case {
        const char* name;
        std::function<void(UnifiedSession&)> change;
        std::vector<Host> paired;
    };
    // A computer id may occur only once in the paired list: {routeStudio, moved} is refused
    // although its first entry matches exactly. Two runtime records are refused even when they are
    // identical.
    const Case cases[] = {
        {"a detected process",
         [](UnifiedSession& row) {
             InventorySession process;
             process.kind = InventoryKind::detectedProcess;
             row.inventory = {process};
         },
         {routeStudio}},
        {"a computer not paired", [](UnifiedSession&) {}, {other}},
        {"a paired computer under another name", [](UnifiedSession&) {}, {renamed}},
        {"a paired computer at another address", [](UnifiedSession&) {}, {moved}},
        {"the computer id listed twice", [](UnifiedSession&) {}, {routeStudio, moved}},
        {"the same computer listed twice", [](UnifiedSession&) {}, {routeStudio, routeStudio}},
        {"no runtime record", [](UnifiedSession& row) { row.runtimeRecords.clear(); }, {routeStudio}},
        {"two runtime records",
         [](UnifiedSession& row) { row.runtimeRecords.push_back(routeRecord()); },
         {routeStudio}},
        {"a launcher",
         [](UnifiedSession& row) {
             row.runtimeRecords = {routeRecord(QStringLiteral("managed-zorevu-launcher"))};
             // Rebuilt from the launcher's own identity, so the provider causes the refusal and
             // not an alias left over from z1.
             row.aliases = {QStringLiteral("runtime:") + row.runtimeRecords.front().identity.id()};
         },
         {routeStudio}},
        {"no runtime alias of the record",
         [](UnifiedSession& row) { row.aliases = {QStringLiteral("zorevu:z1")}; },
         {routeStudio}},
        {"the alias of another session",
         [](UnifiedSession& row) {
             // Well formed, but it names z2 while the row's record is z1.
             row.aliases = {QStringLiteral("runtime:") + routeRecord(QStringLiteral("managed-zorevu"), "z2").identity.id()};
         },
         {routeStudio}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, since change edits the row in place.
        UnifiedSession row = routeRow();
        c.change(row);
        EXPECT_EQ(ManagedSessionRoute::resolve(row, c.paired), std::nullopt) << c.name;
    }
}

TEST(ManagedSessionRouteTest, OtherPairedComputersDoNotMatter)
{
    const Host other{QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")), QStringLiteral("Lab"),
                     QStringLiteral("https://lab.example:7443")};
    // The match stands second in the list, so resolve() has to look past the first computer.
    EXPECT_TRUE(ManagedSessionRoute::resolve(routeRow(), {other, routeStudio}));
}

} // namespace
} // namespace pelorin
