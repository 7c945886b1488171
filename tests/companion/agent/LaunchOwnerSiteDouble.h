/*
 * Answers a part's questions from a few public fields and applies its requests to those same
 * fields, so a test can set the state beforehand and read both the state and the log afterwards.
 * The journal and the clock are reached through the dependencies, while the child, the descriptor
 * copies and the two exit sets live only in memory. runOnSite builds a world and a site over it
 * for one test body and hands back what that body returned.
 */
#pragma once

// The launch owner as one of its parts sees it, for testing that part alone: the world's
// dependencies, a journal over its home, and a child, descriptor copies and exits kept here. Every
// change the part asks of the owner is written to `asked`, in order.

#include "JournalFixture.h"
#include "LaunchOwnerWorld.h"

#include "companion/agent/LocalGatewayLaunchOwner.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelorin::test {

class LaunchOwnerSiteDouble final : public LocalGatewayLaunchOwner::Site {
public:
    using Owner = LocalGatewayLaunchOwner;
    using Journal = LocalGatewayLaunchJournal;

    // The world is kept by reference and must outlive the site. The dependencies are a member of
    // their own, so a test can replace one here before the part uses it.
    explicit LaunchOwnerSiteDouble(LaunchOwnerWorld& world) : deps(world.dependencies()), world_(world) {}
    ~LaunchOwnerSiteDouble()
    {
        if (copies)
            copies->close();
    }

    Owner::Dependencies deps;  // what the part is given
    std::optional<Uuid> childOperation;
    std::shared_ptr<LocalGatewayChildProcess> child;
    std::optional<Owner::HeldDescriptors> copies;
    std::set<Uuid> confirmed;
    std::set<Uuid> unconfirmed;
    // Lets a replaced sleep or the body given to withoutTurn see that it runs while the turn is
    // given up.
    bool turnGiven = false;  // within withoutTurn or pause
    bool exitWriteFails = false;
    std::vector<std::string> asked;

    std::string askedText() const
    {
        std::string text;
        for (const auto& line : asked)
            text += (text.empty() ? "" : "; ") + line;
        return text.empty() ? "nothing" : text;
    }

    const LocalGatewayState& state() const override { return world_.state; }
    const Owner::Dependencies& dependencies() const override { return deps; }
    // Built anew on each call, so a checkpoint or synchronize replaced in deps takes effect from
    // the next call.
    Journal journal() const override { return Journal(world_.state, deps.checkpoint, deps.synchronize); }
    Owner::Result<Journal::Inspection> inspectJournal() const override
    {
        auto inspection = journal().inspect();
        if (!inspection)
            return Unexpected{inspection.error()};
        return std::move(*inspection);
    }
    void pause(std::uint64_t nanoseconds) override
    {
        // The log rounds down to whole milliseconds: 1,500,000 ns reads "pause 1 ms", though the
        // clock is given the full value.
        asked.push_back("pause " + std::to_string(nanoseconds / 1'000'000) + " ms");
        turnGiven = true;
        deps.clock.sleep(nanoseconds);
        turnGiven = false;
    }
    bool withoutTurn(const std::function<bool()>& body) override
    {
        asked.push_back("without the turn");
        turnGiven = true;
        const bool done = body();
        turnGiven = false;
        return done;
    }
    std::shared_ptr<LocalGatewayChildProcess> heldChild(const Uuid& operationID) const override
    {
        return childOperation == operationID ? child : nullptr;
    }
    std::optional<std::int32_t> watchedChild() const override
    {
        if (!child)
            return std::nullopt;
        return static_cast<std::int32_t>(child->pid());
    }
    bool holdsDescriptors(const Uuid& operationID) const override
    {
        return copies && copies->operationID == operationID;
    }
    bool exitConfirmed(const Uuid& operationID) const override { return confirmed.contains(operationID); }
    bool exitUnconfirmed(const Uuid& operationID) const override { return unconfirmed.contains(operationID); }
    Owner::Result<Owner::Done> recordActualExit(const Journal::Intent& intent) override
    {
        // Logged before the failure is decided, so a refused write shows in the log too, with both
        // exit sets unchanged.
        asked.push_back("record the exit");
        if (exitWriteFails)
            return Unexpected{Journal::Failure::unavailable};
        confirmed.insert(intent.operationID);
        unconfirmed.erase(intent.operationID);
        return Owner::Done{};
    }
    void rememberUnwrittenExit(const Uuid& operationID) override
    {
        asked.push_back("remember the exit unwritten");
        unconfirmed.insert(operationID);
    }
    void closeParentCopies(const Uuid& operationID) override
    {
        // Returns before logging, so a close for an operation whose copies are not held leaves no
        // line; dropDescriptors logs even when nothing is held.
        if (!holdsDescriptors(operationID))
            return;
        asked.push_back("close the copies");
        copies->close();
        copies.reset();
    }
    void holdDescriptors(Owner::HeldDescriptors descriptors) override
    {
        asked.push_back("hold the copies");
        // One set is held at a time: the earlier one is closed first, whichever operation it
        // belonged to.
        if (copies)
            copies->close();
        copies = std::move(descriptors);
    }
    void dropDescriptors() override
    {
        asked.push_back("drop the copies");
        if (copies)
            copies->close();
        copies.reset();
    }
    void keepSpawned(const Journal::Intent& intent, std::shared_ptr<LocalGatewayChildProcess> process) override
    {
        asked.push_back("keep the child");
        childOperation = intent.operationID;
        child = std::move(process);
    }
    void forget(const Uuid& operationID) override
    {
        asked.push_back("forget " + operationID.upperText());
        // Comes after the forget line, so held copies add "close the copies" behind it.
        closeParentCopies(operationID);
        // A child kept for another operation stays. Otherwise only this reference is released, and
        // heldChild then gives null although childOperation keeps its value.
        if (childOperation == operationID)
            child.reset();
        confirmed.erase(operationID);
        unconfirmed.erase(operationID);
    }

private:
    LaunchOwnerWorld& world_;
};

// `body` run in `f`'s home as its user, over a world laid out there and a site over that world.
using SiteBody = std::function<std::string(LaunchOwnerWorld&, LaunchOwnerSiteDouble&)>;
inline JournalFixture::Outcome runOnSite(const JournalFixture& f, const SiteBody& body)
{
    LaunchOwnerWorld::layOut(f.home());
    f.giveBack();
    return f.run([&] {
        // The world is declared first so that the site, whose destructor may still close copies,
        // is destroyed before it.
        LaunchOwnerWorld world(f.state());
        LaunchOwnerSiteDouble site(world);
        return body(world, site);
    });
}

} // namespace pelorin::test
