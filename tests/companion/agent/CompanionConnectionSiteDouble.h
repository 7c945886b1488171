#pragma once

// A connection as one of its request parts sees it, for testing that part alone: the peer's
// acceptance and the flags are the test's, tasks run at once on the caller's thread, and every
// flag taken, with the flags it also tested, and every exclusive run under a flag is written to
// `taken`.

#include "ConnectionRequestDocuments.h"

#include "companion/agent/CompanionConnectionSite.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test {

class CompanionConnectionSiteDouble final : public CompanionConnectionSite,
                                            public std::enable_shared_from_this<CompanionConnectionSiteDouble> {
public:
    static std::shared_ptr<CompanionConnectionSiteDouble> make()
    {
        return std::make_shared<CompanionConnectionSiteDouble>();
    }

    bool accepts = true;
    // A flag the connection already holds: taking it, or testing it, fails.
    std::optional<Flag> held;
    std::vector<std::string> taken;
    LocalGatewayState fixedState{"/nonexistent"};
    CompanionLaunchOperations launchOperations;
    LocalOwnerCredentials ownerCredentials;
    CompanionTransferOperations transferOperations;

    bool stillAuthorized() override { return accepts; }
    StillAuthorized authorization() override
    {
        return [self = shared_from_this()] { return self->accepts; };
    }
    bool take(Flag flag, std::initializer_list<Flag> alsoTested = {}) override
    {
        std::string entry = name(flag);
        bool free = held != flag;
        for (const Flag tested : alsoTested) {
            entry += " testing " + name(tested);
            free = free && held != tested;
        }
        taken.push_back(entry);
        return free;
    }
    void runTask(std::function<void()> task) override { task(); }
    void exclusive(Flag flag, Reply reply, std::string (*failure)(CompanionFailure),
                   std::function<std::string()> body) override
    {
        taken.push_back("ran " + name(flag));
        std::string document;
        try {
            document = body();
        } catch (...) {
            document = failure(CompanionFailure::unavailable);
        }
        reply(std::move(document));
    }
    std::shared_ptr<CompanionConnectionSite> hold() override { return shared_from_this(); }

    const LocalGatewayState& state() const override { return fixedState; }
    const CompanionLaunchOperations& owner() const override { return launchOperations; }
    const LocalOwnerCredentials& credentials() const override { return ownerCredentials; }
    const CompanionTransferOperations& transferOwner() const override { return transferOperations; }

    static std::string name(Flag flag) { return flag == Flag::launching ? "launching" : "authorizing"; }
};

// The one document a request was answered with; empty when it was not answered, and a test
// failure when it was answered twice.
class OneReply {
public:
    CompanionConnectionSite::Reply reply()
    {
        return [this](std::string document) {
            ++count_;
            document_ = std::move(document);
        };
    }
    const std::string& document() const { return document_; }
    int count() const { return count_; }

private:
    int count_ = 0;
    std::string document_;
};

// One refusal of a request that takes its document: the peer's acceptance, the flag the
// connection already holds, the document, the failure answered and the flags taken for it.
struct RefusalRow {
    const char* name;
    bool accepts;
    std::optional<CompanionConnectionSite::Flag> held;
    std::string document;
    CompanionFailure answer;
    std::vector<std::string> taken;
};

// Sends each row's document to a fresh `Part` over a fresh site and checks its one answer.
template <class Part>
void expectRefusals(const std::vector<RefusalRow>& rows,
                    void (Part::*send)(std::string, CompanionConnectionSite::Reply))
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto site = CompanionConnectionSiteDouble::make();
        site->accepts = row.accepts;
        site->held = row.held;
        Part part(*site);
        OneReply reply;
        (part.*send)(row.document, reply.reply());
        EXPECT_EQ(reply.count(), 1);
        EXPECT_NE(reply.document().find(connection_documents::failed(row.answer)), std::string::npos)
            << reply.document();
        EXPECT_EQ(site->taken, row.taken);
    }
}

} // namespace pelorin::test
