/*
 * Serves the Site interface to a single part: state, dependencies, journal and storage are real
 * objects over the world's state directory, while the calls that would decide or write something
 * append a name to `asked` and answer at once. A test sets `resolution` before it drives the part
 * and can read askedText() afterwards. Journals and storages are built anew at each call, so they
 * share what is on disk, and the storages also share verified_.
 */
#pragma once

// The transfer owner as one of its parts sees it, for testing that part alone: the world's
// dependencies and journals on disk, and a resolution the test decides. Every internal the part
// asks the owner for is written to `asked`, in order; admissions and receipts are refused as held.

#include "TransferOwnerWorld.h"

#include "companion/agent/LocalGatewayColdTransferOwner.h"

#include <memory>
#include <string>
#include <vector>

namespace pelorin::test {

class TransferOwnerSiteDouble final : public LocalGatewayColdTransferOwner::Site {
public:
    using Owner = LocalGatewayColdTransferOwner;

    // The callbacks in these dependencies point back into the world, so the world must outlive
    // this object.
    explicit TransferOwnerSiteDouble(const TransferOwnerWorld& world)
        : deps(world.dependencies()), state_(world.fixture.state())
    {
    }

    Owner::Dependencies deps;
    Owner::Resolution resolution = Owner::Resolution::of(Owner::Resolution::Kind::unrecorded);
    std::vector<std::string> asked;

    std::string askedText() const
    {
        // Two calls give text such as "resolve; admit"; no call gives a word, so a failed
        // expectation never prints a blank.
        std::string text;
        for (const auto& line : asked)
            text += (text.empty() ? "" : "; ") + line;
        return text.empty() ? "nothing" : text;
    }

    const LocalGatewayState& state() const override { return state_; }
    const Owner::Dependencies& dependencies() const override { return deps; }
    Owner::Journal journal() const override { return Owner::Journal(state_, deps.checkpoint, deps.synchronize); }
    LocalGatewayColdStorage storage() const override
    {
        return LocalGatewayColdStorage{state_, deps.synchronize, verified_, deps.changeClock};
    }
    Owner::Result<Owner::Resolution> resolve(const Uuid&, const Owner::StillAuthorized&) override
    {
        asked.push_back("resolve");
        return resolution;
    }
    Owner::Result<Owner::Journal::Intent> admit(const Owner::Journal::Intent&) override
    {
        asked.push_back("admit");
        return Unexpected{Owner::Failure::of(Owner::Failure::Kind::held)};
    }
    Owner::Result<Owner::Journal::Inspection> requireActive(const Owner::Journal::Intent&) override
    {
        asked.push_back("require active");
        return Unexpected{Owner::Failure::of(Owner::Failure::Kind::held)};
    }
    Owner::Result<Owner::Identity> selfIdentity() override
    {
        // Refused as untrusted, so a part's answer to this can be told apart from the held
        // refusals.
        asked.push_back("identity");
        return Unexpected{Owner::Failure::of(Owner::Failure::Kind::untrusted)};
    }
    Owner::Result<Owner::Done> record(const Owner::Journal::Intent&, Owner::Step step, const Owner::Identity&,
                                      const std::function<void(Owner::Journal::Receipt&)>&) override
    {
        // The step's name is part of the entry, so receipts asked for in another order give
        // another text.
        asked.push_back("record " + std::string(wireName(step)));
        return Unexpected{Owner::Failure::of(Owner::Failure::Kind::held)};
    }

private:
    LocalGatewayState state_;
    std::shared_ptr<LocalGatewayColdStorage::VerifiedGenerations> verified_ =
        std::make_shared<LocalGatewayColdStorage::VerifiedGenerations>();
};

} // namespace pelorin::test
