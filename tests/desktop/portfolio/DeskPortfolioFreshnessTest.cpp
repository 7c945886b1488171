/*
 * Checks, mostly through tables of cases, how old or unreachable a computer's portfolio data is
 * said to be, how ages are worded, which pull request addresses count as links, and how motions
 * and rows are named. A freshness case starts from one computer whose work read and board are both
 * 10 seconds old, changes those inputs, and compares two verdicts: one from the work read and
 * board, and one that also counts the decisions and summary of a tracked computer. The link rule
 * is held against a second implementation built on QUrl, over a large product of hosts, ports and
 * endings.
 */
#include "desktop/portfolio/DeskPortfolioRows.h"

#include "tests/desktop/portfolio/BoardFixtures.h"

#include <gmock/gmock.h>

#include <cctype>
#include <functional>
#include <limits>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using F = DeskPortfolioFreshness;

// One change to the 10 second old inputs and the two verdicts it must give. A setUp that needs
// other ages assigns a whole new value to its argument, so that assignment has to come before any
// further edit or the edit is lost.
struct FreshnessCase {
    const char* name;
    std::function<void(DeskPortfolioInputs&)> setUp;
    F made;
    F combined;
};

// The studio's work read and board, `workAge` and `boardAge` seconds old (none when absent).
DeskPortfolioInputs studioInputs(std::optional<double> workAge, std::optional<double> boardAge)
{
    // A missing board age still yields a board, with generation time 0. The cases expect such a
    // board to have an unknown age, not an enormous one counted from zero.
    const Host host = studioHost();
    DeskPortfolioInputs inputs;
    inputs.boards.push_back(hostBoard(host, workBoard(boardAge ? generatedSecondsAgo(*boardAge) : 0)));
    // A missing work age leaves the map without an entry, which is how a work read that never
    // arrived is expressed.
    if (workAge)
        inputs.workUpdatedAt[host.id] = secondsAgo(*workAge);
    return inputs;
}

// Membership in trackedHosts is what makes the decisions and the summary count. Tracking without
// an age leaves no decision time, which drops the age from the combined verdict: offline(10)
// becomes plain offline.
void track(DeskPortfolioInputs& inputs, std::optional<double> decisionsAge)
{
    const QUuid id = studioHost().id;
    inputs.trackedHosts.insert(id);
    if (decisionsAge)
        inputs.decisionUpdatedAt[id] = secondsAgo(*decisionsAge);
}

// The board is shared as const, so it is copied, edited and put back as a new object. The inputs
// must already hold a board, because the first one is dereferenced without a check.
void editBoard(DeskPortfolioInputs& inputs, const std::function<void(WorkBoard&)>& edit)
{
    WorkBoard board = *inputs.boards.front().board;
    edit(board);
    inputs.boards.front().board = std::make_shared<const WorkBoard>(std::move(board));
}

// Only the connection state changes. The recorded times stay, so an offline verdict can still
// carry an age.
void goOffline(DeskPortfolioInputs& inputs)
{
    inputs.connectionStates.insert_or_assign(studioHost().id, HostInventoryConnection::offline(u"timed out"_s));
}

// The limit is 120 seconds inclusive: 120 is fresh and 120.5 is stale. The largest known age is
// the one reported, and being offline or having a failed read outranks being stale.
TEST(DeskPortfolioFreshness, WorkBoardAndLedgerRules)
{
    const QUuid studio = studioHost().id;
    const std::vector<FreshnessCase> cases{
        {"both readings recent", [](auto&) {}, F::fresh(), F::fresh()},
        {"exactly the limit is still fresh", [](auto& in) { in = studioInputs(120, 120); }, F::fresh(), F::fresh()},
        {"half a second past the limit", [](auto& in) { in = studioInputs(10, 120.5); }, F::stale(120.5),
         F::stale(120.5)},
        {"the older of the two readings counts", [](auto& in) { in = studioInputs(200, 10); }, F::stale(200),
         F::stale(200)},
        {"a board without a time", [](auto& in) { in = studioInputs(10, std::nullopt); }, F::stale(), F::stale()},
        {"no work time", [](auto& in) { in = studioInputs(std::nullopt, 10); }, F::stale(), F::stale()},
        {"no board at all",
         [](auto& in) {
             in = studioInputs(10, 10);
             // A computer that has no board gets an unknown age even though its work read is 10
             // seconds old.
             in.boards.clear();
         },
         F::stale(), F::stale()},
        {"a board of another computer does not count",
         [](auto& in) {
             in = studioInputs(10, 10);
             // The board now belongs to a different computer, so the studio is treated as having
             // none.
             in.boards.front().host = laptopHost();
         },
         F::stale(), F::stale()},
        {"a board found by id alone",
         [](auto& in) {
             in = studioInputs(10, 10);
             // Only the name differs here, so the lookup must compare ids; comparing whole hosts
             // would lose the board and turn the verdict stale.
             in.boards.front().host = renamed(studioHost(), u"Old name"_s);
         },
         F::fresh(), F::fresh()},
        {"the first board of the computer counts",
         [&](auto& in) {
             in = studioInputs(10, 10);
             // The added second board has no time. Picking it would give stale, so a fresh verdict
             // shows that the first match wins.
             in.boards.push_back(hostBoard(studioHost(), workBoard(0)));
         },
         F::fresh(), F::fresh()},
        {"a board without a time, offline",
         [](auto& in) {
             in = studioInputs(10, std::nullopt);
             goOffline(in);
         },
         F::offline(), F::offline()},
        {"a registry board is as old as the work read",
         [](auto& in) {
             in = studioInputs(30, 99999);
             // The board's own 99999 seconds would be far past the limit. For a registry source
             // that time is ignored and the 30 seconds of the work read are used.
             editBoard(in, [](WorkBoard& b) { b.source = u"registry"_s; });
         },
         F::fresh(), F::fresh()},
        {"a registry board without a work read",
         [](auto& in) {
             in = studioInputs(std::nullopt, 10);
             // A registry board has no usable age of its own, so without a work read the result is
             // unknown although the board says 10 seconds.
             editBoard(in, [](WorkBoard& b) { b.source = u"registry"_s; });
         },
         F::stale(), F::stale()},
        {"a work time in the future", [](auto& in) { in = studioInputs(-5, 10); }, F::stale(), F::stale()},
        {"a board made in the future", [](auto& in) { in = studioInputs(10, -5); }, F::stale(), F::stale()},
        {"a board in the future, offline",
         [](auto& in) {
             in = studioInputs(10, -5);
             // A time ahead of now counts as unknown, not as very recent, so the offline verdict
             // carries no age.
             goOffline(in);
         },
         F::offline(), F::offline()},
        {"an infinite board time", [](auto& in) {
             in = studioInputs(10, 10);
             // An infinite time has no finite distance from now and must end as unknown instead of
             // reaching the age text.
             editBoard(in, [](WorkBoard& b) { b.generatedAt = std::numeric_limits<double>::infinity(); });
         },
         F::stale(), F::stale()},
        {"offline keeps the age",
         [](auto& in) {
             in = studioInputs(30, 40);
             // The age kept is the older of the two readings, 40 and not 30.
             goOffline(in);
         },
         F::offline(40), F::offline(40)},
        {"connecting is not offline",
         [](auto& in) {
             in = studioInputs(30, 40);
             in.connectionStates.insert_or_assign(studioHost().id, HostInventoryConnection::connecting());
         },
         F::fresh(), F::fresh()},
        {"a failed work read", [&](auto& in) { in.workErrors[studio] = u"Timed out"_s; }, F::offline(10),
         F::offline(10)},
        {"an untracked computer ignores its ledger",
         [&](auto& in) {
             // The studio is not in trackedHosts, so neither error touches the combined verdict.
             // The same errors on a tracked computer make it offline.
             in.decisionErrors[studio] = u"Timed out"_s;
             in.summaryError = u"Timed out"_s;
         },
         F::fresh(), F::fresh()},
        {"tracked, decisions 300 s old", [](auto& in) { track(in, 300); }, F::fresh(), F::stale(300)},
        {"tracked, decisions recent", [](auto& in) { track(in, 60); }, F::fresh(), F::fresh()},
        {"tracked, decisions never received", [](auto& in) { track(in, std::nullopt); }, F::fresh(), F::stale()},
        {"tracked, decisions never received, offline",
         [](auto& in) {
             goOffline(in);
             track(in, std::nullopt);
         },
         F::offline(10), F::offline()},
        {"tracked, decisions in the future", [](auto& in) { track(in, -1); }, F::fresh(), F::stale()},
        {"tracked, a failed decisions read",
         [&](auto& in) {
             // The failed read makes the combined verdict offline, with the largest of the known
             // ages, 30 against 10. The verdict on work and board stays fresh.
             track(in, 30);
             in.decisionErrors[studio] = u"Timed out"_s;
         },
         F::fresh(), F::offline(30)},
        {"tracked, a failed decisions read never received",
         [&](auto& in) {
             track(in, std::nullopt);
             in.decisionErrors[studio] = u"Timed out"_s;
         },
         F::fresh(), F::offline()},
        {"tracked on a board without a time: the ledger age shows",
         [](auto& in) {
             in = studioInputs(10, std::nullopt);
             // Here the board's age is unknown and the ledger's is known, and the known 50 is
             // shown. The reverse does not hold: a ledger that never arrived removes a known board
             // age.
             track(in, 50);
         },
         F::stale(), F::stale(50)},
        {"tracked on a board without a time, offline",
         [](auto& in) {
             in = studioInputs(10, std::nullopt);
             goOffline(in);
             track(in, 50);
         },
         F::offline(), F::offline(50)},
        {"tracked on a stale board: the largest age",
         [](auto& in) {
             in = studioInputs(10, 400);
             // The largest of 10, 400 and 50 is reported, so a recent ledger cannot hide an old
             // board.
             track(in, 50);
         },
         F::stale(400), F::stale(400)},
        {"a summary failure with no summary computer fails every tracked computer",
         [](auto& in) {
             // No summaryHost is set, so the failure cannot be pinned on one computer and applies
             // to the tracked studio. The age is the largest of 10, 30 and 90.
             track(in, 30);
             in.summaryError = u"Timed out"_s;
             in.summaryUpdatedAt = secondsAgo(90);
         },
         F::fresh(), F::offline(90)},
        {"... and without a summary time its age is unknown",
         [](auto& in) {
             track(in, 30);
             in.summaryError = u"Timed out"_s;
         },
         F::fresh(), F::offline()},
        {"a computer without a ledger ignores the summary",
         [&](auto& in) {
             track(in, 30);
             in.summaryError = u"Timed out"_s;
             // Being listed in summaryAbsent takes the computer out of the summary rules, so the
             // error is ignored while its decisions still count.
             in.summaryAbsent.insert(studio);
         },
         F::fresh(), F::fresh()},
        {"a computer without a ledger ignores the summary's time",
         [&](auto& in) {
             track(in, 30);
             in.summaryHost = studioHost();
             in.summaryUpdatedAt = secondsAgo(900);
             // The exemption also wins over being the summary's own computer: 900 seconds would
             // otherwise be stale.
             in.summaryAbsent.insert(studio);
         },
         F::fresh(), F::fresh()},
        {"the summary's own computer takes its age",
         [](auto& in) {
             track(in, 30);
             in.summaryHost = studioHost();
             // 200 is past the limit and larger than the 30 of the decisions, so it decides the
             // combined verdict.
             in.summaryUpdatedAt = secondsAgo(200);
         },
         F::fresh(), F::stale(200)},
        {"the summary's own computer without a summary time",
         [](auto& in) {
             track(in, 30);
             // No read has failed, yet the missing summary time alone makes the age unknown and
             // the verdict stale.
             in.summaryHost = studioHost();
         },
         F::fresh(), F::stale()},
        {"the summary's own computer with a failed summary read",
         [](auto& in) {
             track(in, 30);
             in.summaryHost = studioHost();
             // 40 seconds is within the limit, so without the error this would be fresh. The error
             // makes it offline, and 40 is still the largest age.
             in.summaryUpdatedAt = secondsAgo(40);
             in.summaryError = u"Timed out"_s;
         },
         F::fresh(), F::offline(40)},
        {"another computer's summary and its failure do not count",
         [](auto& in) {
             track(in, 30);
             // With a summary computer named, both its age and its error are charged to that
             // computer alone.
             in.summaryHost = laptopHost();
             in.summaryUpdatedAt = secondsAgo(900);
             in.summaryError = u"Timed out"_s;
         },
         F::fresh(), F::fresh()},
    };
    for (const FreshnessCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case so that no change leaks into the next one.
        DeskPortfolioInputs inputs = studioInputs(10, 10);
        c.setUp(inputs);
        EXPECT_EQ(F::make(studio, inputs, boardNow()), c.made);
        EXPECT_EQ(F::combined(studio, inputs, boardNow()), c.combined);
    }
}

TEST(DeskPortfolioFreshness, LabelsAndSpokenTexts)
{
    // The short label and the spoken text use different units. 7380 seconds is "2h" in the label
    // but "2 hours 3 minutes" when spoken, and 90000 seconds stays "25h" in the label but is
    // spoken as "1 day".
    const std::vector<std::tuple<F, QString, QString>> cases{
        {F::fresh(), u"Up to date"_s, u"up to date"_s},
        {F::stale(), u"Not confirmed"_s, u"not confirmed on this computer"_s},
        {F::stale(300), u"5m old"_s, u"last answer 5 minutes ago"_s},
        {F::stale(120.5), u"2m old"_s, u"last answer 2 minutes ago"_s},
        {F::stale(7380), u"2h old"_s, u"last answer 2 hours 3 minutes ago"_s},
        {F::offline(), u"Offline"_s, u"offline"_s},
        {F::offline(45), u"Offline 45s"_s, u"offline less than a minute"_s},
        {F::offline(90000), u"Offline 25h"_s, u"offline 1 day"_s},
    };
    for (const auto& [freshness, label, spoken] : cases) {
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(freshness.label(), label);
        EXPECT_EQ(freshness.spoken(), spoken);
    }
}

TEST(DeskPortfolioDuration, SpokenInWords)
{
    // Seconds are rounded to whole ones first and then cut down to full minutes: 119.4 becomes 119
    // and gives 1 minute, 119.5 becomes 120 and gives 2. From one day on, hours are dropped, so
    // 90000 is still "1 day". A negative duration reads as less than a minute.
    const std::vector<std::pair<double, QString>> cases{
        {-30, u"less than a minute"_s},     {0, u"less than a minute"_s},
        {59.4, u"less than a minute"_s},    {59.5, u"1 minute"_s},
        {119.4, u"1 minute"_s},             {119.5, u"2 minutes"_s},
        {3599, u"59 minutes"_s},            {3600, u"1 hour"_s},
        {3660, u"1 hour 1 minute"_s},       {7199, u"1 hour 59 minutes"_s},
        {7200, u"2 hours"_s},               {7380, u"2 hours 3 minutes"_s},
        {86399, u"23 hours 59 minutes"_s},  {86400, u"1 day"_s},
        {90000, u"1 day"_s},                {172799, u"1 day"_s},
        {172800, u"2 days"_s},              {200000, u"2 days"_s},
        {86400.0 * 12345, u"12345 days"_s},
    };
    for (const auto& [seconds, words] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(DeskPortfolioDuration::spoken(seconds), words);
    }
}

TEST(DeskPortfolioLink, OnlyHttpsAddressesWithAHost)
{
    // The scheme must be written in lower case, although QUrl itself would accept "HTTPS" and
    // lower it. An address with three slashes parses too, but has no host.
    const std::vector<std::pair<std::optional<QString>, bool>> cases{
        {std::nullopt, false},
        {u""_s, false},
        {u"http://github.example/o/r/pull/1"_s, false},
        {u"HTTPS://github.example/o/r/pull/1"_s, false},
        {u"Https://github.example/o/r/pull/1"_s, false},
        {u"https://"_s, false},
        {u"https:///o/r/pull/1"_s, false},
        {u"https:o/r/pull/1"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"not an address"_s, false},
        {u"https://github.example/o/r/pull/1"_s, true},
        {u"https://git.example:8443/o/r/merge_requests/7?tab=checks"_s, true},
    };
    for (const auto& [text, accepted] : cases) {
        SCOPED_TRACE(text.value_or(u"(absent)"_s).toStdString());
        const std::optional<QUrl> link = DeskPortfolioLink::https(text);
        ASSERT_EQ(link.has_value(), accepted);
        if (link) {
            EXPECT_EQ(link->scheme(), u"https"_s);
            // Parsing must not have rewritten the address: what comes out is the text that went
            // in.
            EXPECT_EQ(link->toString(), *text);
        }
    }
}

// The link rule as the parser alone reads it: the tolerant parser for plain address characters,
// the strict one for anything else.
std::optional<QUrl> parserLink(const QString& text)
{
    if (!text.startsWith(u"https://"_s))
        return std::nullopt;
    // The marks that an address may contain besides letters and digits. The percent sign is left
    // out because it is plain only in front of two hex digits.
    static const QString plainMarks = u"-._~:/?#[]@!$&'()*+,;="_s;
    bool plain = true;
    for (qsizetype i = 0; plain && i < text.size(); ++i) {
        const QChar c = text[i];
        // The bounds check makes a percent sign at the very end count as not plain, and the limit
        // of 128 keeps the character within what isxdigit accepts.
        const auto hex = [&](qsizetype at) {
            return at < text.size() && text[at].unicode() < 128 && std::isxdigit(text[at].unicode());
        };
        // "/a%2Fb" stays plain, while "/a%2" and "/a%zz" do not.
        if (c == u'%')
            plain = hex(i + 1) && hex(i + 2);
        else
            plain = c.unicode() < 128 && (std::isalnum(c.unicode()) || plainMarks.contains(c));
    }
    // Tolerant parsing would repair a space or a stray percent sign, so such texts go to the
    // strict mode, which refuses them.
    const QUrl url(text, plain ? QUrl::TolerantMode : QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty())
        return std::nullopt;
    return url;
}

TEST(DeskPortfolioLink, TheCheckByHandAgreesWithTheParser)
{
    // Hosts around the edges of the rule: labels of 63 and 64 characters, misplaced hyphens and
    // dots, punycode, numeric forms, bracketed addresses, user names and non-ASCII letters.
    const std::vector<QString> hosts{
        u"git.example"_s, u"GIT.Example"_s, u"a"_s, u"a-b.c-d.example"_s, u"x1.example"_s, u"-a.example"_s,
        u"a-.example"_s, u"xn--bcher-kva.example"_s, u"xn--zz.example"_s, u"ab--c.example"_s, u"a..example"_s,
        u".example"_s, u"example."_s, u"1.2.3.4"_s, u"999.1.1.1"_s, u"127.1"_s, u"10.example"_s, u"example.10"_s,
        u"git_lab.example"_s, u"gït.example"_s, u"ＧＩＴ.example"_s, u"git%2Eexample"_s, u"[::1]"_s, u"[v1.x]"_s,
        u"user@git.example"_s, u"user:pw@git.example"_s, QString(63, u'a') + u".example"_s,
        QString(64, u'a') + u".example"_s, u""_s, u"git example"_s, u"git.example!"_s,
    };
    // 65535 is the largest port number and 65536 the first one too large. The bare colon is a port
    // left empty.
    const std::vector<QString> ports{u""_s, u":8443"_s, u":65535"_s, u":65536"_s, u":0"_s,
                                     u":080"_s, u":"_s, u":123456"_s, u":x"_s};
    // The ending "x" has no separator, so it runs into the host or the port, as in ":8443x".
    const std::vector<QString> tails{
        u""_s, u"/"_s, u"/o/r/pull/9"_s, u"/o/r/pull/9?tab=checks#top"_s, u"?x=1"_s, u"#a#b"_s, u"/a%2Fb"_s,
        u"/a%2"_s, u"/a%zz"_s, u"/a b"_s, u"/a[1]"_s, u"/ü"_s, u"/a\\b"_s, u"/a|b"_s, u"/'()*+,;=!$&@:~"_s,
        u"x"_s, u"//double"_s, u"/a\"b"_s,
    };
    std::vector<QString> texts{u"HTTPS://git.example/o"_s, u"https:/git.example/o"_s, u"https:git.example"_s,
                               u"http://git.example/o"_s, u" https://git.example/o"_s, u"https://git.example/o "_s};
    for (const QString& host : hosts)
        for (const QString& port : ports)
            for (const QString& tail : tails)
                texts.push_back(u"https://"_s + host + port + tail);
    int accepted = 0;
    for (const QString& text : texts) {
        const std::optional<QUrl> expected = parserLink(text);
        const std::optional<DeskPortfolioPullRequestLink> link = DeskPortfolioLink::checked(text);
        // This must stop the test on a mismatch, since the expected value is dereferenced further
        // down.
        ASSERT_EQ(link.has_value(), expected.has_value()) << text.toStdString();
        EXPECT_EQ(DeskPortfolioLink::https(text), expected) << text.toStdString();
        if (!link)
            continue;
        ++accepted;
        // The link keeps its text as given, capitals in the host included, while its url is
        // compared in parsed form.
        EXPECT_EQ(link->text(), text);
        EXPECT_EQ(link->url(), *expected) << text.toStdString();
        EXPECT_EQ(link->toString(), expected->toString()) << text.toStdString();
        // A link built from the parsed address must equal the one built from the text, whichever
        // way it was made.
        EXPECT_EQ(*link, DeskPortfolioPullRequestLink(*expected)) << text.toStdString();
    }
    // Enough of the table is accepted for the agreement to say something.
    EXPECT_GT(accepted, 300);
}

TEST(DeskPortfolioLink, LinksAreEqualWhenTheirAddressesAre)
{
    // value() throws for a refused address, so a typo here fails the test instead of comparing two
    // empty results.
    const auto link = [](const QString& text) { return DeskPortfolioLink::checked(text).value(); };
    EXPECT_EQ(link(u"https://git.example/o/r/pull/9"_s), link(u"https://git.example/o/r/pull/9"_s));
    // Capitals in the host make no difference, but the comparison with "/o/R/" below shows that
    // those in the path do.
    EXPECT_EQ(link(u"https://GIT.example/o/r/pull/9"_s), link(u"https://git.example/o/r/pull/9"_s));
    EXPECT_EQ(link(u"https://git.example/o/r/pull/9"_s), QUrl(u"https://git.example/o/r/pull/9"_s));
    EXPECT_FALSE(link(u"https://git.example/o/r/pull/9"_s) == link(u"https://git.example/o/r/pull/10"_s));
    EXPECT_FALSE(link(u"https://git.example/o/r/pull/9"_s) == QUrl(u"https://git.example/o/R/pull/9"_s));
    // This initialisation needs an implicit conversion from the link to QUrl, and the port and
    // query must survive it.
    const QUrl opened = link(u"https://git.example:8443/o/r/pull/9?tab=checks"_s);
    EXPECT_EQ(opened, QUrl(u"https://git.example:8443/o/r/pull/9?tab=checks"_s));
}

TEST(DeskTaskMotion, RawValuesAreTheCaseNamesExactly)
{
    const std::vector<std::pair<DeskTaskMotion, const char*>> cases{
        {DeskTaskMotion::running, "running"},     {DeskTaskMotion::queued, "queued"},
        {DeskTaskMotion::review, "review"},       {DeskTaskMotion::done, "done"},
        {DeskTaskMotion::verified, "verified"},   {DeskTaskMotion::cancelled, "cancelled"},
        {DeskTaskMotion::blocked, "blocked"},     {DeskTaskMotion::needsChecking, "needsChecking"},
        {DeskTaskMotion::lastKnown, "lastKnown"},
    };
    for (const auto& [motion, raw] : cases) {
        EXPECT_EQ(rawValue(motion), QLatin1StringView(raw));
        EXPECT_EQ(deskTaskMotion(QString::fromLatin1(raw)), motion);
    }
    // Reading back is an exact match: no case folding, no trimming, and no default for an empty
    // text.
    for (const QString& other : {u"Running"_s, u"needschecking"_s, u"needs_checking"_s, u" done"_s, u""_s})
        EXPECT_EQ(deskTaskMotion(other), std::nullopt) << other.toStdString();
}

TEST(DeskPortfolioProject, RowIdentityIsTheUpperCaseComputerIdAndTheProject)
{
    DeskPortfolioProject row;
    row.host = studioHost();
    row.projectId = u"mobile-app"_s;
    // QUuid prints lower case within braces by default, so the row id has to raise the case and
    // drop the braces itself.
    EXPECT_EQ(row.id(), u"6A1C0C1E-0000-4000-8000-00000000000A/mobile-app"_s);
}

} // namespace
} // namespace pelorin::test
