#pragma once

// One connection set up for a request of a family: the peer's acceptance and a flag the connection
// already holds are the test's, the owners are the test's, and tasks run at once on the caller's
// thread; every task that runs is written to `ran` with the flags the connection held while it ran.

#include "ConnectionRequestDocuments.h"

#include "companion/agent/CompanionConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test {

class ConnectionStage {
public:
    using Flag = CompanionConnection::Flag;
    using Reply = CompanionConnection::Reply;

    struct Peer final : CompanionPeerLink {
        std::atomic<bool> accepts{true};
        bool acceptsPeer() override { return accepts; }
    };

    // A flag the connection already holds: taking it, or testing it, fails.
    std::optional<Flag> held;
    std::vector<std::string> ran;
    CompanionLaunchOperations launchOperations;
    LocalOwnerCredentials ownerCredentials;
    CompanionTransferOperations transferOperations;
    std::shared_ptr<Peer> peer = std::make_shared<Peer>();

    void accepts(bool accepted) { peer->accepts = accepted; }

    // The connection over what is set so far.
    std::shared_ptr<CompanionConnection> connect()
    {
        auto runner = [this](std::function<void()> task) {
            std::string entry = "ran";
            for (const Flag flag : {Flag::launching, Flag::authorizing})
                if (connection_->flagged(flag))
                    entry += " " + name(flag);
            ran.push_back(entry);
            task();
        };
        connection_ = CompanionConnection::make(
            peer, {LocalGatewayState{"/nonexistent"}, launchOperations, runner, ownerCredentials, transferOperations});
        if (held) {
            EXPECT_TRUE(connection_->take(*held));
        }
        return connection_;
    }

    static std::string name(Flag flag) { return flag == Flag::launching ? "launching" : "authorizing"; }

private:
    std::shared_ptr<CompanionConnection> connection_;
};

// The one document a request was answered with; empty when it was not answered, and a test
// failure when it was answered twice.
class OneReply {
public:
    CompanionConnection::Reply reply()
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
// connection already holds, the document, the failure answered and the tasks that ran for it.
struct RefusalRow {
    const char* name;
    bool accepts;
    std::optional<CompanionConnection::Flag> held;
    std::string document;
    CompanionFailure answer;
    std::vector<std::string> ran;
};

// Sends each row's document to a fresh connection and checks its one answer, and that the
// request let go of what it took: only the flag held before is still held.
inline void expectRefusals(const std::vector<RefusalRow>& rows,
                           void (CompanionConnection::*send)(std::string, CompanionConnection::Reply))
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ConnectionStage stage;
        stage.accepts(row.accepts);
        stage.held = row.held;
        const auto connection = stage.connect();
        OneReply reply;
        ((*connection).*send)(row.document, reply.reply());
        EXPECT_EQ(reply.count(), 1);
        EXPECT_NE(reply.document().find(connection_documents::failed(row.answer)), std::string::npos)
            << reply.document();
        EXPECT_EQ(stage.ran, row.ran);
        for (const auto flag : {CompanionConnection::Flag::launching, CompanionConnection::Flag::authorizing})
            EXPECT_EQ(connection->flagged(flag), row.held == flag) << ConnectionStage::name(flag);
    }
}

} // namespace pelorin::test
