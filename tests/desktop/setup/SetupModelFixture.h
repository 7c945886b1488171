/*
 * Builds a LocalGatewaySetupModel over a scripted companion and journals kept in memory, so a test
 * can drive it without a real service. Saved requests go in first through the save helpers or
 * endedLaunch(), then build() makes the model, and the saved readers decode what the journals hold
 * afterwards. The companion, records, clock and cancel source are shared between the test and the
 * model, so replacing one of them calls for another build().
 */
#pragma once

#include "companion/protocol/CompanionLaunchWire.h"
#include "desktop/setup/DeskUuid.h"
#include "desktop/setup/LaunchRecordStorage.h"
#include "desktop/setup/LocalGatewaySetupModel.h"
#include "tests/desktop/setup/FakeCompanionClient.h"
#include "tests/desktop/setup/MemoryLaunchRecords.h"
#include "tests/platform/support/AwaitTask.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace pelorin::test {

// The owner's sentence for a launch step the companion did not confirm.
inline const QString unconfirmedText = QStringLiteral(
    "The background service could not be confirmed. Check again to recover the same saved start, or verify an "
    "existing service below.");

// Which parts the model under test is built with.
struct ModelParts {
    bool lifecycle = true;
    // cursor and lifecycleStop shape the lifecycle part and are read only when lifecycle is true;
    // without it they change nothing.
    bool cursor = true;
    bool lifecycleStop = true;
    bool retire = true;
    bool stop = true;
    bool transfer = true;
    bool initialization = true;
};

// The setup model over a scripted companion and its saved requests in memory, as the desk's
// store names them.
class SetupModelFixture : public ::testing::Test {
public:
    void build(ModelParts with = {})
    {
        auto transport = LocalGatewaySetupModel::Transport::over(companion);
        if (!with.retire)
            transport.retire = {};
        if (!with.stop)
            transport.stop = {};
        std::optional<LocalGatewaySetupModel::Transfer> transfer;
        if (with.transfer) {
            transfer = LocalGatewaySetupModel::Transfer::over(companion, nullptr);
            // Points the transfer at the in-memory journal, so what the model writes can be read
            // back with transferRecords().
            transfer->journal = records.transfer();
        }
        LocalGatewaySetupModel::Parts parts{
            records.start(0),
            with.initialization ? std::optional(records.initialization()) : std::nullopt,
            with.lifecycle ? std::optional(records.lifecycle(with.cursor, with.lifecycleStop)) : std::nullopt,
            transport,
            transfer,
            [this](Uuid operationID) -> std::optional<QString> {
                // Looked up when the model asks, not when it is built, so a failure added to
                // startupFailures after build() still counts. No entry means no known failure.
                const auto found = startupFailures.find(operationID);
                if (found == startupFailures.end())
                    return std::nullopt;
                return found->second;
            },
            &clock,
            cancel.token(),
        };
        model = std::make_unique<LocalGatewaySetupModel>(std::move(parts));
    }

    template <class Message>
    static QByteArray canonical(const Message& message)
    {
        // The encoded result is dereferenced without a test, so message must be one that encode()
        // accepts.
        return QByteArray::fromStdString(*CompanionLaunchWire::encode(message));
    }

    CompanionLaunchRequest saveStart(std::int64_t generation, CompanionLaunchSelection selection = sampleSelection())
    {
        const CompanionLaunchRequest request{2, newCompanionUuid(), std::move(selection)};
        // Writes straight to the record, past the model, so a model finds it as if an earlier run
        // had saved it. A second call for the same generation replaces the first request, under a
        // new operation ID.
        records.record(DeskJournalBindings::startAccount, generation)->bytes = canonical(request);
        return request;
    }
    CompanionRetirementRequest saveRetirement(std::int64_t generation, Uuid original,
                                              std::string digest = digestOf('e'))
    {
        const CompanionRetirementRequest request{2, newCompanionUuid(), original, std::move(digest)};
        records.record(DeskJournalBindings::retirementAccount, generation)->bytes = canonical(request);
        return request;
    }
    std::optional<CompanionLaunchRequest> savedStart(std::int64_t generation)
    {
        const auto& bytes = records.record(DeskJournalBindings::startAccount, generation)->bytes;
        return bytes ? LocalGatewayStartJournal::decode(*bytes) : std::nullopt;
    }
    std::optional<CompanionRetirementRequest> savedRetirement(std::int64_t generation)
    {
        const auto& bytes = records.record(DeskJournalBindings::retirementAccount, generation)->bytes;
        return bytes ? LocalGatewayRetirementJournal::decode(*bytes) : std::nullopt;
    }
    std::optional<CompanionStopRequest> savedStop(std::int64_t generation)
    {
        const auto& bytes = records.record(DeskJournalBindings::stopAccount, generation)->bytes;
        if (!bytes)
            return std::nullopt;
        // Bytes that do not decode give nullopt, the same answer as an empty record.
        const auto request = CompanionStopRequest::decode(viewOf(*bytes));
        return request ? std::optional(*request) : std::nullopt;
    }
    std::vector<LocalGatewayTransferJournal::Record> transferRecords()
    {
        const auto& bytes = records.record(QString(DeskJournalBindings::transferAccount))->bytes;
        if (!bytes)
            return {};
        // An empty record gives an empty list, but bytes that do not decode must not pass for one:
        // value() insists on a result.
        return LocalGatewayTransferJournal::decode(*bytes).value();
    }

    // A launch this desk started and this computer's restart ended.
    CompanionLaunchRequest endedLaunch(std::int64_t generation = 0)
    {
        const CompanionLaunchRequest request = saveStart(generation);
        // Uses the saved request's own operation ID and expected value, so the companion's held
        // launch and the desk's record describe the same start.
        companion->held = FakeCompanionClient::endedByRestart(request.operationID, request.expected);
        return request;
    }

    std::shared_ptr<FakeCompanionClient> companion = std::make_shared<FakeCompanionClient>();
    MemoryLaunchRecords records;
    CountingClock clock;
    CancellationSource cancel;
    std::map<Uuid, QString> startupFailures;
    // Declared last so it is destroyed first, while the clock and the other members it was built
    // over still exist.
    std::unique_ptr<LocalGatewaySetupModel> model;
};

} // namespace pelorin::test
