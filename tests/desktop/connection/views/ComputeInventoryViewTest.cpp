/*
 * Checks the compute inventory pane at two levels: as plain values that ComputeInventoryViewState
 * builds from inputs, a clock reading and a locale, and as a widget over a coordinator on a
 * virtual clock. In the widget tests the fixture's factory hands the same fake API to each read
 * and notes the computer and token it was asked for, so a test can tell how many reads began and
 * with which credentials. Answers can be held back before the pane is shown and released later,
 * which exposes the states in between.
 */
#include "desktop/connection/views/ComputeInventoryView.h"

#include "design/PelorinChip.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/connection/views/ComputeInventoryGallery.h"
#include "tests/desktop/connection/FakeComputeInventory.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/design/GalleryPictures.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelorin::compute_inventory_view_test {

using namespace Qt::StringLiterals;
using State = ComputeInventoryViewState;
using test::computeHost;
using test::FakeComputeInventory;

// Locale, time and, where it matters, time zone are passed in rather than taken from the machine,
// so expected texts such as "1,023 bytes" hold wherever the tests run.
const QLocale english(QLocale::English, QLocale::UnitedStates);
// Ages in the tables count back from this instant: an observation at 11:55 reads "5m ago", one at
// 11:00 "1h ago".
const QDateTime now = QDateTime::fromString(u"2026-12-18T12:00:00Z"_s, Qt::ISODate);

// ---- what the pane shows --------------------------------------------------------------------------

TEST(ComputeInventoryViewState, WhatTheStoreStateShows)
{
    const auto checked = std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
    const QString failure = ComputeInventoryStore::unverifiedMessage();
    // noRead is the text that stands in for a reading; it is nullopt while a read runs, after one
    // failed and after one succeeded. The empty state needs a checkedAt as well as no hosts, so a
    // failure before the first reading must not look like an empty inventory.
    const struct {
        const char* name;
        // Fields left out keep their defaults. Where two apply, the rows fix the winner: fixture
        // beats a missing credential, and loading beats the fixture text.
        ComputeInventoryInputs in;
        // False while loading and in fixture mode; a missing selection or credential leaves the
        // button on.
        bool refresh;
        bool checking;
        std::optional<QString> noRead;
        bool empty;
        size_t cards;
    } cases[] = {
        {"nothing selected", {}, true, false, State::chooseText(), false, 0},
        {"no credential", {.missingSelectedCredential = true}, true, false, State::missingCredentialText(), false, 0},
        {"fixture", {.fixture = true, .missingSelectedCredential = true}, false, false, State::fixtureText(), false, 0},
        {"loading", {.loading = true}, false, true, std::nullopt, false, 0},
        {"loading in fixture", {.loading = true, .fixture = true}, false, true, std::nullopt, false, 0},
        {"failed", {.message = failure}, true, false, std::nullopt, false, 0},
        {"checked, empty", {.checkedAt = checked}, true, false, std::nullopt, true, 0},
        {"checked, two", {.hosts = {computeHost(u"A"_s), computeHost(u"B"_s)}, .checkedAt = checked}, true, false,
         std::nullopt, false, 2},
        {"checked with a message", {.message = failure, .checkedAt = checked}, true, false, std::nullopt, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const State state = State::make(c.in, now, english, QTimeZone::utc());
        EXPECT_EQ(state.refreshEnabled, c.refresh);
        EXPECT_EQ(state.checking, c.checking);
        EXPECT_EQ(state.noRead, c.noRead);
        // The message passes through unchanged and does not displace the rest: the last row has a
        // message and a checkedAt, and expects the notice together with the empty state.
        EXPECT_EQ(state.notice, c.in.message);
        EXPECT_EQ(state.checkedLine.has_value(), c.in.checkedAt.has_value());
        EXPECT_EQ(state.empty, c.empty);
        EXPECT_EQ(state.cards.size(), c.cards);
    }
    const State listed = State::make({.checkedAt = checked}, now, english, QTimeZone::utc());
    ASSERT_TRUE(listed.checkedLine);
    // Compared by its beginning, which leaves the remainder of the line open. The time is noon
    // because the state was made with UTC.
    EXPECT_TRUE(listed.checkedLine->startsWith(u"Checked Dec 18, 2026, 12:00"_s)) << listed.checkedLine->toStdString();
}

TEST(ComputeInventoryViewState, CardHeadlines)
{
    // Builds the card of an otherwise ready host after one change, so a row differs from the
    // "ready" row only by what its lambda sets.
    const auto with = [](std::function<void(ComputeHost&)> change) {
        ComputeHost host = computeHost(u"Studio"_s);
        change(host);
        return State::card(host, now, english);
    };
    const struct {
        const char* name;
        State::Card card;
        // Compared whole, words and tone. Kinds match by case: "Available" with a capital counts
        // as unknown and must give a neutral "Status unknown", although the readiness sentence
        // stays the same.
        ComputeHostText::Disposition chip;
        // A platform that isn't recognised, here "macOS", becomes "Platform unknown", while the
        // machine class is still shown with capitals: "build server" gives "Build Server".
        QString platformLine;
        QString readiness;
        QStringList lines;
    } cases[] = {
        {"ready", with([](auto&) {}), {u"Available"_s, ComputeHostText::Tone::success}, u"Linux · VPS"_s,
         u"Reported ready. Starting work from Desk is unavailable."_s, {}},
        {"capitalised kind", with([](auto& h) { h.disposition.kind = u"Available"_s; }),
         {u"Status unknown"_s, ComputeHostText::Tone::neutral}, u"Linux · VPS"_s,
         u"Reported ready. Starting work from Desk is unavailable."_s, {}},
        {"not ready without reasons",
         with([](auto& h) { h.readiness.eligible = false, h.platform = u"macOS"_s, h.machineClass = u"build server"_s; }),
         {u"Available"_s, ComputeHostText::Tone::success}, u"Platform unknown · Build Server"_s, u"Not ready for work"_s,
         {u"No readiness reason was given."_s}},
        {"not ready for a reservation only",
         with([](auto& h) {
             // The "reserved:" reason is left out of the lines because the chip already says
             // Reserved. That leaves no reason to list, so the fallback sentence appears just as
             // it does for an empty list.
             h.readiness = {false, {u"reserved:nightly"_s}}, h.disposition = {u"reserved"_s, u"Nightly"_s};
         }),
         {u"Reserved"_s, ComputeHostText::Tone::neutral}, u"Linux · VPS"_s, u"Not ready for work"_s,
         {u"No readiness reason was given."_s}},
        {"not ready with reasons",
         with([](auto& h) {
             // Three reasons give two lines: "excluded:x" is dropped, the known disk check gets
             // its own sentence, and the unknown "new_check" gets the general one instead of
             // showing its raw name.
             h.readiness = {false, {u"excluded:x"_s, u"measured_free_disk_zero"_s, u"new_check"_s}},
             h.disposition = {u"excluded"_s, u"Broken fan"_s}, h.platform = u"windows"_s, h.machineClass = u"desktop"_s;
         }),
         {u"Excluded"_s, ComputeHostText::Tone::neutral}, u"Windows · Desktop"_s, u"Not ready for work"_s,
         {u"• No free disk was measured."_s, u"• An additional readiness check needs attention."_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.card.chip, c.chip);
        EXPECT_EQ(c.card.platformLine, c.platformLine);
        EXPECT_EQ(c.card.readiness, c.readiness);
        EXPECT_EQ(c.card.readinessLines, c.lines);
    }
}

TEST(ComputeInventoryViewState, TechnicalDetails)
{
    // Sampled one hour before now, hence "1h ago" in the rows that use it. It carries no system
    // sample; the later rows add one.
    ComputeHost::Capacity::Measurement measured{8, 16, 120.5, u"2026-12-18T11:00:00Z"_s, std::nullopt};
    // The sizes are powers of 1024: 17179869184 is 16 times 1024 cubed and reads "16.00 GB",
    // 1099511627776 reads "1.00 TB" and 1536 reads "1.50 kB". Memory in use is 0, which must show
    // as "0 bytes" and not as unknown. CPU model and utilisation are left unset.
    ComputeHost::Capacity::Measurement::System system{8, std::nullopt, u"arm64"_s, u"14.2"_s, 17179869184.0,
                                                     0,  1099511627776.0, 1536, std::nullopt};
    const auto with = [](std::function<void(ComputeHost&)> change) {
        ComputeHost host = computeHost(u"Studio"_s);
        // SSH was seen five minutes ago and Tailscale never, so both forms of the observation line
        // occur in each row.
        host.observations = {u"2026-12-18T11:55:00Z"_s, std::nullopt};
        change(host);
        return State::technicalDetails(host, now, english);
    };
    const struct {
        const char* name;
        QStringList lines;
        QStringList expected;
    } cases[] = {
        {"nothing reported", with([](auto&) {}),
         {u"Capabilities not reported"_s, u"SSH: 5m ago"_s, u"Tailscale: Not checked yet"_s,
          u"Measured capacity unavailable"_s}},
        {"declared only",
         with([](auto& h) {
             // Known names get their proper spelling, "gpu" becoming "GPU"; a name like "Coding"
             // stays as reported, and the order is kept.
             h.capabilities = {u"gpu"_s, u"Coding"_s};
             h.capacity.declared = ComputeHost::Capacity::Declared{4, 7.5, 250};
         }),
         {u"Capabilities: GPU, Coding"_s, u"SSH: 5m ago"_s, u"Tailscale: Not checked yet"_s,
          u"Declared: 4 cores · 7.5 GB memory · 250 GB storage. Current utilization unknown."_s}},
        {"measured without a sample",
         with([&](auto& h) {
             // With both figures present the measured line replaces the declared one; the expected
             // lines contain no "Declared:".
             h.capacity.declared = ComputeHost::Capacity::Declared{4, 8, 250};
             h.capacity.measured = measured;
         }),
         {u"Capabilities not reported"_s, u"SSH: 5m ago"_s, u"Tailscale: Not checked yet"_s,
          u"Measured: 8 cores · 16 GB memory · 120.5 GB free disk · 1h ago"_s}},
        {"measured with a sample lacking model and utilisation",
         with([&](auto& h) {
             h.capacity.measured = measured;
             // The missing CPU model and utilisation must each be named as unknown, without hiding
             // the memory and storage figures beside them.
             h.capacity.measured->system = system;
         }),
         {u"Capabilities not reported"_s, u"SSH: 5m ago"_s, u"Tailscale: Not checked yet"_s,
          u"Measured: 8 cores · 16 GB memory · 120.5 GB free disk · 1h ago"_s, u"arm64 · 14.2 · CPU model unknown"_s,
          u"CPU at sample unknown · Memory 0 bytes used of 16.00 GB · Storage 1.50 kB used of 1.00 TB"_s}},
        {"measured with a full sample",
         with([&](auto& h) {
             h.capacity.measured = measured;
             // Works on a copy, since the lambda captures by reference and would otherwise change
             // the sample that the table shares.
             auto full = system;
             full.cpuModel = u"M2"_s;
             full.cpuUtilizationPercent = 12.5;
             h.capacity.measured->system = full;
         }),
         {u"Capabilities not reported"_s, u"SSH: 5m ago"_s, u"Tailscale: Not checked yet"_s,
          u"Measured: 8 cores · 16 GB memory · 120.5 GB free disk · 1h ago"_s, u"arm64 · 14.2 · M2"_s,
          u"CPU at sample 12.5% · Memory 0 bytes used of 16.00 GB · Storage 1.50 kB used of 1.00 TB"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Joined into one string, so a missing, extra or misplaced line fails and the failure
        // prints the whole text.
        EXPECT_EQ(c.lines.join(u'\n').toStdString(), c.expected.join(u'\n').toStdString());
    }

    const double inf = std::numeric_limits<double>::infinity();
    // Edges of the byte formatter. Negative, infinite and NaN sizes are unknown, and so is 2^63,
    // one past the largest signed 64-bit value. 1023.9 is cut to 1,023 rather than rounded up to
    // the next unit, and 2^62 is 4 times 2^60, hence "4.00 EB".
    const struct {
        double bytes;
        QString text;
    } figures[] = {
        {-1, u"Unknown"_s}, {inf, u"Unknown"_s}, {std::nan(""), u"Unknown"_s}, {std::ldexp(1.0, 63), u"Unknown"_s},
        {0, u"0 bytes"_s},  {1023.9, u"1,023 bytes"_s}, {1024, u"1.00 kB"_s}, {std::ldexp(1.0, 62), u"4.00 EB"_s},
    };
    for (const auto& f : figures)
        EXPECT_EQ(State::byteCount(f.bytes, english).toStdString(), f.text.toStdString()) << f.bytes;
}

// ---- the pane over a coordinator --------------------------------------------------------------------

class ComputeInventoryViewTest : public test::CoordinatorHarness {
protected:
    // Stores a token for both saved computers, under the account name HostStore derives from the
    // id. The list has Studio ahead of Build box on purpose: the pane must sort it.
    ComputeInventoryViewTest()
    {
        secrets->set(u"token-a"_s, HostStore::tokenAccount(alpha.id));
        secrets->set(u"token-b"_s, HostStore::tokenAccount(beta.id));
        api->listed = {computeHost(u"Studio"_s), computeHost(u"Build box"_s)};
    }

    // With factory false the view receives an empty function, which is how the fixture test tells
    // a pane with no API of its own from one that was given one. The lambda captures this, so the
    // page has to go before the fixture does.
    std::unique_ptr<ComputeInventoryView> view(DesktopCoordinator& desk, bool factory = true)
    {
        ComputeInventoryView::MakeAPI make;
        if (factory) {
            make = [this](const Host& host, const QString& token) {
                // One entry per API made, for example "Alpha token-a"; its length counts the reads
                // begun and its last entry shows the credentials in use.
                madeFor.push_back(host.name + u" "_s + token);
                return api;
            };
        }
        auto made = std::make_unique<ComputeInventoryView>(&desk, nullptr, make);
        made->resize(560, 900);
        return made;
    }
    // Counts the "hosts" calls alone. A read makes further calls as well: two reads leave six
    // entries in calls.
    int reads() const { return int(std::ranges::count(api->calls, u"hosts"_s)); }
    // Object names in display order, which lets a test check the sorting through the host ids they
    // end in.
    std::vector<QString> cardNames(const ComputeInventoryView& page) const
    {
        std::vector<QString> out;
        for (QWidget* card : page.hostCards())
            out.push_back(card->objectName());
        return out;
    }

    // Shared with the views through the factory, so calls and held answers add up across the reads
    // of a test.
    std::shared_ptr<FakeComputeInventory> api = std::make_shared<FakeComputeInventory>();
    std::vector<QString> madeFor;
};

TEST_F(ComputeInventoryViewTest, ShowingReadsTheSelectedComputerOnceAndShowsItsCards)
{
    auto& desk = build();
    clock.settle();
    auto page = view(desk);
    // Must come before show(), which starts the read; without the hold, settling would finish it
    // and the checking line could not be observed.
    const auto held = api->inventories.hold();
    page->show();
    clock.settle();
    EXPECT_TRUE(page->checkingLine()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    EXPECT_EQ(madeFor, std::vector<QString>{u"Alpha token-a"_s});

    held->release(ComputeInventoryResponse{api->listed});
    clock.settle();
    EXPECT_FALSE(page->checkingLine()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->refreshButton()->isEnabled());
    EXPECT_TRUE(page->checkedLine()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->checkedLine()->text().startsWith(u"Checked "_s));
    const std::vector<QString> names = cardNames(*page);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], u"compute.inventory.host."_s + api->listed[1].id);  // Build box before Studio
    auto* chip = page->hostCards()[0]->findChild<PelorinChip*>();
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->objectName(), names[0] + u".disposition"_s);
    auto* details = page->hostCards()[0]->findChild<PelorinDisclosure*>();
    ASSERT_TRUE(details);
    // The details start closed, so a first look shows just the headline of a card.
    EXPECT_FALSE(details->isOpen());
    EXPECT_EQ(details->title(), u"Technical details"_s);
    EXPECT_EQ(reads(), 1);

    // Refresh reads again; nothing else does.
    page->refreshButton()->click();
    clock.settle();
    EXPECT_EQ(reads(), 2);
    EXPECT_EQ(api->calls.size(), 6u);
}

TEST_F(ComputeInventoryViewTest, SelectionAndConnectionChangesReadAgainAndDropTheOlderAnswer)
{
    auto& desk = build();
    clock.settle();
    auto page = view(desk);
    // Keeps Alpha's answer back so that it arrives after the selection has moved on.
    const auto first = api->inventories.hold();
    page->show();
    clock.settle();
    ASSERT_TRUE(first->waiting());

    // Another computer chosen while Alpha's list is on its way: only Beta's is shown.
    desk.hosts().select(beta);
    clock.settle();
    EXPECT_EQ(madeFor, (std::vector<QString>{u"Alpha token-a"_s, u"Beta token-b"_s}));
    // The late answer holds one machine while Beta's holds two, so a count of two cards below
    // proves that it was dropped.
    first->release(ComputeInventoryResponse{{computeHost(u"Alpha's machine"_s)}});
    clock.settle();
    ASSERT_EQ(page->hostCards().size(), 2u);
    EXPECT_FALSE(page->notice());

    // A new token for the selected computer raises the revision: one more read with it.
    const auto updated = test::started(desk.hosts().update(beta, u"token-b2"_s));
    clock.settle();
    ASSERT_TRUE(updated->done && updated->value && *updated->value);
    EXPECT_EQ(madeFor.back(), u"Beta token-b2"_s);
    EXPECT_EQ(madeFor.size(), 3u);
    EXPECT_EQ(page->hostCards().size(), 2u);

    // Leaving empties the pane; coming back reads afresh and shows the reading first.
    page->hide();
    clock.settle();
    EXPECT_TRUE(page->hostCards().empty());
    // Holding the new read shows that the cards of the earlier visit do not flash up before fresh
    // ones arrive.
    const auto again = api->inventories.hold();
    page->show();
    clock.settle();
    EXPECT_TRUE(page->checkingLine()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->hostCards().empty());
    again->release(ComputeInventoryResponse{api->listed});
    clock.settle();
    EXPECT_EQ(page->hostCards().size(), 2u);
    EXPECT_EQ(madeFor.size(), 4u);
}

TEST_F(ComputeInventoryViewTest, NoReadWithoutARealComputerAndItsToken)
{
    // A new id for which the constructor stored no token, so the tokens of Alpha and Beta cannot
    // make this case pass.
    const Host gamma{QUuid::createUuid(), u"Gamma"_s, u"https://gamma.example"_s};
    // An empty token must behave like a missing one. That row comes last because the loop doesn't
    // clear the secrets, and the row before it needs the account to have no entry.
    const struct {
        const char* name;
        std::vector<Host> saved;
        std::function<void()> setup;
        QString text;
    } cases[] = {
        {"the sample computer", {}, [] {}, State::chooseText()},
        {"no token", {gamma}, [] {}, State::missingCredentialText()},
        {"an empty token", {gamma}, [&] { secrets->set(u""_s, HostStore::tokenAccount(gamma.id)); },
         State::missingCredentialText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Hosts and secrets are put in place before build(), so the coordinator starts from them.
        saveHosts(c.saved);
        c.setup();
        auto& desk = build();
        clock.settle();
        auto page = view(desk);
        page->show();
        clock.settle();
        EXPECT_TRUE(madeFor.empty());
        EXPECT_TRUE(api->calls.empty());
        ASSERT_TRUE(page->findChild<PelorinText*>(u"compute.inventory.unread"_s));
        EXPECT_EQ(page->findChild<PelorinText*>(u"compute.inventory.unread"_s)->text(), c.text);
        EXPECT_TRUE(page->refreshButton()->isEnabled());
        // The page holds a pointer to the coordinator and so goes first; settling then lets
        // leftover work end before the next case builds another.
        page.reset();
        coordinator.reset();
        clock.settle();
    }
}

TEST_F(ComputeInventoryViewTest, FixtureReadsOnlyThroughAGivenFactory)
{
    auto o = options();
    o.fixture = true;
    auto& desk = build(o);
    clock.settle();

    // No factory: fixture mode then shows its text and reads nothing.
    auto plain = view(desk, false);
    plain->show();
    clock.settle();
    EXPECT_FALSE(plain->refreshButton()->isEnabled());
    EXPECT_EQ(plain->findChild<PelorinText*>(u"compute.inventory.unread"_s)->text(), State::fixtureText());
    plain.reset();

    // A given factory is read even in fixture mode, on display and on a change of selection, but
    // refreshing by hand stays disabled.
    auto given = view(desk);
    given->show();
    clock.settle();
    EXPECT_EQ(madeFor.size(), 1u);
    EXPECT_EQ(given->hostCards().size(), 2u);
    EXPECT_FALSE(given->refreshButton()->isEnabled());
    desk.hosts().select(beta);
    clock.settle();
    EXPECT_EQ(madeFor.size(), 2u);
}

TEST_F(ComputeInventoryViewTest, AFailedReadShowsTheNoticeAndRefreshTriesAgain)
{
    auto& desk = build();
    clock.settle();
    auto page = view(desk);
    // Sets the answer of one read; the refresh further down gets the ordinary list again.
    api->inventories.answer(Unexpected{ComputeInventoryFailure{ComputeInventoryError::unavailable}});
    page->show();
    clock.settle();
    ASSERT_TRUE(page->notice());
    EXPECT_EQ(page->notice()->message(), ComputeInventoryStore::unverifiedMessage());
    // No reading has succeeded yet, so there is no time to show beside the notice.
    EXPECT_FALSE(page->checkedLine()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->hostCards().empty());

    page->refreshButton()->click();
    clock.settle();
    EXPECT_FALSE(page->notice());
    EXPECT_EQ(page->hostCards().size(), 2u);
}

TEST_F(ComputeInventoryViewTest, AgesMoveOnceAMinuteWithoutARead)
{
    auto& desk = build();
    clock.settle();
    // The observation starts 30 seconds old. After 59 seconds it is 89 seconds old and the line
    // still has its first wording; the tick at 60 seconds sees 90 and writes "1m ago", and at 180
    // seconds an age of 210 gives "3m ago".
    const auto at = clock.wall().now() - std::chrono::seconds(30);
    const QString seen =
        QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count(),
                                       Qt::UTC)
            .toString(Qt::ISODate);
    api->listed = {computeHost(u"Studio"_s)};
    api->listed[0].observations.sshAt = seen;
    auto page = view(desk);
    page->show();
    clock.settle();
    ASSERT_EQ(page->hostCards().size(), 1u);
    auto* details = page->hostCards()[0]->findChild<PelorinDisclosure*>();
    details->setOpen(true);
    // Looks the label up again on each call, so it doesn't rely on a label surviving a redraw.
    // Index 1 is the SSH line, which follows the capabilities line.
    const auto sshLine = [&] { return page->hostCards()[0]->findChildren<PelorinText*>(u"compute.inventory.detail"_s)[1]->text(); };
    EXPECT_EQ(sshLine(), u"SSH: Just now"_s);

    clock.advance(std::chrono::seconds(59));
    EXPECT_EQ(sshLine(), u"SSH: Just now"_s);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(sshLine(), u"SSH: 1m ago"_s);
    clock.advance(std::chrono::minutes(2));
    EXPECT_EQ(sshLine(), u"SSH: 3m ago"_s);
    // Redrawn in place: the details the owner opened stay open.
    EXPECT_TRUE(page->hostCards()[0]->findChild<PelorinDisclosure*>()->isOpen());
    EXPECT_EQ(reads(), 1);
}

TEST(ComputeInventoryGalleryTest, EveryPictureShowsSomething)
{
    // Each of the three states is expected in both colour schemes, six pictures in all.
    const QStringList names =
        test::drawGalleryPictures(gallery::computeInventoryGallery(), "PELORIN_COMPUTE_GALLERY_OUT");
    for (const char* state : {"cards", "empty", "failure"}) {
        for (const char* scheme : {"dark", "light"}) {
            const QString name = u"ComputeInventoryView.%1.%2.png"_s.arg(QLatin1String(state), QLatin1String(scheme));
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        }
    }
}

} // namespace pelorin::compute_inventory_view_test
