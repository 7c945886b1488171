/*
 * Gives tests static entry points to members the launch owner keeps to itself. Apart from the
 * plain custody accessor and the turn probe, a call locks the owner's turn, runs the private
 * member on the calling thread and hands back its result unchanged. The lock ends with the call,
 * so a sequence of calls is not one operation: another thread may take the turn in between.
 * Custody changes land in whichever custody was passed, and the text helper at the end renders
 * that custody so a test can compare it before and after.
 */
#pragma once

// The launch owner's private steps, each taken in the owner's turn as its own operations take
// them, over the owner's own custody or one a test holds.

#include "companion/agent/LocalGatewayLaunchOwner.h"

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace pelorin {

// Reaching private members depends on the owner naming this struct as a friend, so its name and
// namespace have to match that declaration.
struct LocalGatewayLaunchOwnerTesting {
    using Owner = LocalGatewayLaunchOwner;
    using Custody = LocalGatewayLaunchCustody;
    using Journal = LocalGatewayLaunchJournal;
    using Step = LocalGatewayPackageSelection::Step;

    // Hands out a reference without taking the turn, so the caller must make sure that no other
    // thread is in an operation while using it.
    static Custody& custody(Owner& owner) { return owner.custody_; }

    // Whether another thread could take the owner's turn now: false while an operation holds it.
    static bool turnFree(Owner& owner)
    {
        // The probe needs a thread of its own: trying a standard mutex the calling thread already
        // holds is undefined, and a recursive one would let its holder in again. The async policy
        // forces that thread, where a deferred task would run inside get() on the caller. A
        // callback running inside an operation can therefore ask too.
        return std::async(std::launch::async, [&owner] {
                   if (!owner.turn_.try_lock())
                       return false;
                   // Released at once, so true describes only the moment of the probe and reserves
                   // nothing for the caller.
                   owner.turn_.unlock();
                   return true;
               })
            .get();
    }

    static Owner::Result<Owner::Status> status(Owner& owner)
    {
        const std::lock_guard turn(owner.turn_);
        // The step begins after the turn is held, so time spent waiting for the lock falls outside
        // it.
        return owner.currentStatus(owner.custody_, LocalGatewayPackageSelection::beginStep());
    }
    static void closeParentCopies(Owner& owner, const Uuid& operation)
    {
        const std::lock_guard turn(owner.turn_);
        owner.custody_.closeParentCopies(operation);
    }
    static Owner::Result<Journal::Retirement> authorize(Owner& owner, const Owner::RetirementRequest& request,
                                                        const Owner::StillAuthorized& authorized)
    {
        const std::lock_guard turn(owner.turn_);
        // Kept as a named local because the pointer taken from it below is used until the return.
        auto inspection = owner.inspectJournal();
        if (!inspection)
            return Unexpected{inspection.error()};
        const auto* original = inspection->original();
        // A missing original and an original without custody both answer held. The check must come
        // first, since the call below dereferences both.
        if (!original || !original->custody)
            return Unexpected{Owner::Error{Owner::Failure::held}};
        // Intent and custody record come from the journal as just read, while the live custody is
        // the owner's own.
        return owner.authorizeRetirement(owner.custody_, request, original->intent, *original, *original->custody,
                                         authorized, LocalGatewayPackageSelection::beginStep());
    }
    static Owner::Result<Owner::RetirementOutcome> finish(Owner& owner, const Journal::Retirement& retirement,
                                                          const Journal::Intent& intent,
                                                          const Owner::StillAuthorized& authorized)
    {
        const std::lock_guard turn(owner.turn_);
        // Retirement and intent are the caller's and are not read again here, so a test can pass
        // on what authorize returned or vary it.
        return owner.finishRetirement(owner.custody_, retirement, intent, authorized,
                                      LocalGatewayPackageSelection::beginStep());
    }

    // Over a custody of the test's own.
    static std::pair<Owner::Status, std::optional<Owner::ProcessSnapshot>>
    launchStatus(Owner& owner, Custody& custody, const Journal::OriginalInspection& original,
                 const Owner::Selection& current, const LocalGatewayPackageSelection::Selection& package)
    {
        const std::lock_guard turn(owner.turn_);
        return owner.launchStatus(custody, original, current, package);
    }
    static bool endLaunchRest(Owner& owner, const Custody& custody, const Journal::OriginalInspection& original)
    {
        const std::lock_guard turn(owner.turn_);
        return owner.endLaunchRest(custody, original);
    }
    static Owner::Result<Owner::Done> childEnded(Owner& owner, Custody& custody, const Journal::Intent& intent,
                                                 const Journal::OriginalInspection* answering)
    {
        const std::lock_guard turn(owner.turn_);
        return owner.childEnded(custody, intent, answering);
    }
    static Owner::Result<Owner::Status> inspect(Owner& owner, Custody& custody, const Step& step)
    {
        // The step is the caller's, so one step can span several calls, unlike in status,
        // authorize and finish, which begin their own.
        const std::lock_guard turn(owner.turn_);
        return owner.inspectOnTurn(custody, step);
    }
    static Owner::Result<Owner::Done> requireNativeLaunch(Owner& owner)
    {
        const std::lock_guard turn(owner.turn_);
        return owner.requireNativeLaunch();
    }
    static Owner::Result<std::pair<LocalGatewayPackageSelection::Selection, Owner::Selection>>
    openingChecks(Owner& owner, const Owner::StillAuthorized& authorized, const Step& step)
    {
        const std::lock_guard turn(owner.turn_);
        return owner.openingChecks(authorized, step);
    }
    static Owner::Result<Owner::Done> selectionUnchanged(Owner& owner, const Owner::Selection& current,
                                                         const Step& step)
    {
        const std::lock_guard turn(owner.turn_);
        return owner.selectionUnchanged(current, step);
    }
    static Owner::Result<Owner::Status> start(Owner& owner, Custody& custody, const Owner::Request& request,
                                              const Owner::StillAuthorized& authorized, const Step& step)
    {
        const std::lock_guard turn(owner.turn_);
        return owner.startOnTurn(custody, request, authorized, step);
    }
    static Owner::Result<Owner::StopOutcome> stop(Owner& owner, Custody& custody, const Owner::StopRequest& request,
                                                  const Owner::StillAuthorized& authorized, const Step& step)
    {
        const std::lock_guard turn(owner.turn_);
        return owner.stopOnTurn(custody, request, authorized, step);
    }
    static Owner::Result<Owner::Done> stopForLeaving(Owner& owner, Custody& custody)
    {
        const std::lock_guard turn(owner.turn_);
        return owner.stopForLeavingOnTurn(custody);
    }
    static Owner::Result<Owner::RetirementOutcome> retire(Owner& owner, Custody& custody,
                                                          const Owner::RetirementRequest& request,
                                                          const Owner::StillAuthorized& authorized, const Step& step)
    {
        const std::lock_guard turn(owner.turn_);
        return owner.retireOnTurn(custody, request, authorized, step);
    }
};

namespace test {

// What `custody` holds of `operation`, for a row to compare before and after an operation.
inline std::string custodyText(const LocalGatewayLaunchCustody& custody, const Uuid& operation)
{
    // Parts are joined in a fixed order, so equal holdings give equal text. A running child with
    // its descriptors held reads "a running child, the copies".
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (const auto child = custody.heldChild(operation))
        add(child->result().isRunning() ? "a running child" : "an ended child");
    if (custody.holdsDescriptors(operation))
        add("the copies");
    // Confirmed and unconfirmed exits are asked separately, so an operation with neither adds no
    // part about its exit.
    if (custody.exitConfirmed(operation))
        add("its exit written");
    if (custody.exitUnconfirmed(operation))
        add("its exit unwritten");
    return text.empty() ? "nothing" : text;
}

} // namespace test

} // namespace pelorin
