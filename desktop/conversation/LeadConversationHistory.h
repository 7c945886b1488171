#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/GatewayFailure.h"
#include "client/models/LeadTarget.h"
#include "client/models/LeadTranscript.h"
#include "client/networking/LeadHistoryServing.h"
#include "desktop/conversation/ConversationViewport.h"
#include "desktop/conversation/VelkaHistoryWindow.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace pelorin {

class MainProviderHistoryServing;
class RuntimeStore;

// What the history reads of the conversation it pages, and what it tells that conversation.
class LeadConversationHistorySite {
public:
    virtual ~LeadConversationHistorySite() = default;
    // Binds to the owner's choice as it stands now; the target and the key of the conversation to read.
    virtual std::optional<std::pair<LeadTarget, LeadConversationKey>> bindForHistory() = 0;
    virtual LeadTargetResolution historyResolution() const = 0;
    virtual std::optional<LeadConversationKey> historyKey() const = 0;
    // Another one at each rebinding: a page is merged only into the conversation it was read for.
    virtual const QUuid& historyEpoch() const = 0;
    // A Velka session's newest page is read unasked only while a control bar shows its prompts.
    virtual bool historyControlsVisible() const = 0;
    // Runs before each read of the newest page of the target, under the epoch `ticket`.
    virtual QCoro::Task<> beforeLatestRead(LeadTarget target, QUuid ticket) = 0;
    // Before a page is merged: proves what of it the owner sent, then gives it as the transcript shows it.
    virtual QCoro::Task<> proveOwnerMessages(LeadHistoryResponse page, LeadTarget target, QUuid ticket,
                                             CancellationToken token) = 0;
    virtual LeadHistoryResponse displayedPage(const LeadHistoryResponse& page) = 0;
    virtual bool followsLatest() const = 0;
    // A page was merged into the transcript; `applied`: and changed it.
    virtual void historyMerged(bool applied) = 0;
    // The reader's place before an older page is merged, and where it is brought back after.
    virtual std::optional<ConversationReadingAnchor> historyAnchor() const = 0;
    virtual qint64 historyLayoutGeneration() const = 0;
    virtual void restoreHistoryAnchor(const std::optional<ConversationReadingAnchor>& anchor) = 0;
    virtual void historyChanged() = 0;
};

// The conversation's paged history: the transcript, its loading flags and notice line, the Velka
// session's history window, and the reads of the newest and of older pages.
class LeadConversationHistory final : public QObject {
public:
    using Clock = std::function<QDateTime()>;
    using MakeHistoryAPI = std::function<std::shared_ptr<LeadHistoryServing>(const Host&)>;
    using MakeProviderHistory = std::function<std::shared_ptr<MainProviderHistoryServing>(const Host&)>;

    static constexpr qint64 pageSize = 50;
    static constexpr qint64 velkaPageSize = 10;

    // All must outlive this. Does no input or output.
    LeadConversationHistory(LeadConversationHistorySite& site, RuntimeStore& runtime, Clock now,
                            MakeHistoryAPI makeAPI);
    ~LeadConversationHistory() override;

    void setProviderHistory(MakeProviderHistory make) { providerHistory_ = std::move(make); }

    // Everything read is dropped for the conversation of `key`; `velkaReset`: its source as well.
    void rebind(const std::optional<LeadConversationKey>& key, bool velkaReset);

    // ---- Reads -----------------------------------------------------------------------------
    QCoro::Task<> refreshLatest(bool force, CancellationToken token);
    QCoro::Task<> loadOlder(CancellationToken token);

    // ---- What was read ---------------------------------------------------------------------
    const LeadTranscript& transcript() const { return transcript_; }
    LeadTranscript& transcript() { return transcript_; }
    bool loadingLatest() const { return loadingLatest_; }
    bool loadingOlder() const { return loadingOlder_; }
    const std::optional<QString>& message() const { return message_; }
    bool unavailable() const { return unavailable_; }
    bool stale() const { return stale_; }
    const QDateTime& lastReadAt() const { return lastReadAt_; }  // invalid when none
    const VelkaHistoryWindow& velkaWindow() const { return velkaWindow_; }
    const std::optional<QString>& velkaReadMarker() const { return velkaReadMarker_; }

private:
    // Why a read gave no page: refused before anything was asked, the computer's answer, or the
    // runtime store's own sentence.
    struct Error {
        std::variant<MainHistoryRequestError, GatewayFailure, QString> value;
        QString description() const;
    };
    using Result = Expected<LeadHistoryResponse, Error>;

    QCoro::Task<Result> fetchHistory(LeadTarget target, std::optional<QString> before, CancellationToken token);
    QCoro::Task<Result> readVelkaHistory(LeadTarget target, std::optional<QString> cursor, bool older, QUuid ticket,
                                         CancellationToken token);
    QString velkaMarker(const LeadTarget& target) const;
    LeadTranscript::Outcome apply(const LeadHistoryResponse& page, const LeadConversationKey& key, bool paging);
    void noteApplied(LeadTranscript::Outcome outcome, const QString& provider);
    void noteHistoryFailure(const Error& error);
    std::optional<QString> currentProvider() const;

    LeadConversationHistorySite& site_;
    RuntimeStore& runtime_;
    Clock now_;
    MakeHistoryAPI makeAPI_;
    MakeProviderHistory providerHistory_;

    LeadTranscript transcript_;
    bool loadingLatest_ = false;
    bool loadingOlder_ = false;
    std::optional<QUuid> loadingLatestTicket_;
    std::optional<QUuid> loadingOlderTicket_;
    std::optional<QString> message_;
    bool unavailable_ = false;
    bool stale_ = false;
    QDateTime lastReadAt_;
    VelkaHistoryWindow velkaWindow_;
    std::optional<QString> velkaReadMarker_;
};

} // namespace pelorin
