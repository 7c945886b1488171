/*
 * Checks the wording shown for a provider account: the sign-in and session lines, and the setup
 * hint for a provider id. The line cases are offsets from one fixed instant passed in as the
 * current time, so the age limit can be tested to the millisecond without a real clock. The hint
 * cases compare whole strings or their openings.
 */
#include "desktop/accounts/MacAccountPresentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelorin {
namespace {

// The same instant as nowMs, once as a date and once as milliseconds; change both together or
// every age in the table shifts.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
const double nowMs = 1'800'000'000'000.0;

// The defaults describe a ready, verified session, so a row names only the value it departs from.
ProviderAccount account(QString login, std::optional<double> checkedAt, QString execution = "ready",
                        QString reason = "owned_acp_session_verified")
{
    ProviderAccount a;
    a.id = "acct";
    a.provider = "codex";
    a.login = {std::move(login), checkedAt};
    a.execution = {std::move(execution), std::move(reason)};
    return a;
}

// The login and session fields hold the exact text expected, since the wording itself is under
// test.
struct LineCase {
    const char* name;
    ProviderAccount account;
    bool connectionStale;
    const char* login;
    const char* session;
};

// The window includes its end: an age of 300,000 ms still counts and 300,001 ms does not, while a
// check time even 1 ms ahead is not believed. In every row the session line claims something only
// if the login line reports signed in, so a ready execution alone is not enough.
TEST(MacAccountPresentation, LinesClaimOnlyWhatWasReportedInTheLastFiveMinutes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const LineCase cases[] = {
        {"owned session, fresh", account("ready", nowMs - 60'000), false, "Provider reported signed in",
         "Owned session reported"},
        {"exactly five minutes old", account("ready", nowMs - 300'000), false, "Provider reported signed in",
         "Owned session reported"},
        {"one millisecond past five minutes", account("ready", nowMs - 300'001), false, "Not verified",
         "Not verified"},
        {"one millisecond in the future", account("ready", nowMs + 1), false, "Not verified", "Not verified"},
        {"checked just now", account("ready", nowMs), false, "Provider reported signed in", "Owned session reported"},
        {"stale connection", account("ready", nowMs - 1'000), true, "Not verified", "Not verified"},
        {"no check time", account("ready", std::nullopt), false, "Not verified", "Not verified"},
        {"not a number", account("ready", nan), false, "Not verified", "Not verified"},
        {"infinite", account("ready", inf), false, "Not verified", "Not verified"},
        {"sign-in required though execution ready", account("required", nowMs - 1'000), false,
         "Sign in on the connected computer", "Not verified"},
        {"another sign-in status", account("Ready", nowMs - 1'000), false, "Not verified", "Not verified"},
        {"ready with another reason", account("ready", nowMs - 1'000, "ready", "other"), false,
         "Provider reported signed in", "Ready reported by the background service"},
        {"execution unavailable", account("ready", nowMs - 1'000, "unavailable", "x"), false,
         "Provider reported signed in", "Requires provider/project verification"},
        {"another execution status", account("ready", nowMs - 1'000, "READY"), false, "Provider reported signed in",
         "Not verified"},
        {"owned session but six minutes old", account("ready", nowMs - 360'000), false, "Not verified",
         "Not verified"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MacAccountPresentation::login(c.account, now, c.connectionStale), QString::fromUtf8(c.login));
        EXPECT_EQ(MacAccountPresentation::session(c.account, now, c.connectionStale), QString::fromUtf8(c.session));
    }
}

TEST(MacAccountPresentation, SetupHintsMatchProviderIdsExactly)
{
    const QString general = QStringLiteral("Follow this provider\u2019s setup on the connected computer. This panel "
                                           "does not establish login or paid eligibility.");
    // Gemini's hint is checked by its opening, then serves as the expected text for the two other
    // providers that share it.
    const QString cli = MacAccountPresentation::setup("gemini");
    EXPECT_TRUE(MacAccountPresentation::setup("codex").startsWith("Sign in through Codex on the connected computer."));
    EXPECT_EQ(MacAccountPresentation::setup("zorevu"),
              "Sign in with Zorevu Code on this computer (run `zorevu` once). Accounts appear here automatically.");
    EXPECT_TRUE(cli.startsWith(QStringLiteral("Use the provider\u2019s official CLI")));
    EXPECT_EQ(MacAccountPresentation::setup("grok"), cli);
    EXPECT_EQ(MacAccountPresentation::setup("kimi"), cli);
    EXPECT_TRUE(MacAccountPresentation::setup("zai").startsWith("Z.AI uses its separately configured"));
    EXPECT_EQ(MacAccountPresentation::setup("qwen"), "Qwen is listed here, but it cannot be connected from this panel.");
    // A change of case, an empty id, an unknown id and a trailing space all fall back to the
    // general text, so ids are neither trimmed nor case-folded.
    for (const char* other : {"Codex", "", "example", "zai "})
        EXPECT_EQ(MacAccountPresentation::setup(QString::fromUtf8(other)), general) << other;
}

} // namespace
} // namespace pelorin
