#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "client/models/LeadActivity.h"
#include "client/models/LeadTarget.h"
#include "client/models/LeadTranscript.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace pelorin {

class LeadConversationViewport;

// What the activity feed reads of the conversation it follows, and what it tells it.
class LeadConversationActivitySite {
public:
    virtual ~LeadConversationActivitySite() = default;
    // Binds to the owner's choice as it stands now, as a read does, and resolves it.
    virtual LeadTargetResolution bindForActivity() = 0;
    virtual LeadTargetResolution activityResolution() const = 0;
    virtual std::optional<LeadConversationKey> activityKey() const = 0;
    // Another one at each rebinding: a page is taken only into the conversation it was read for.
    virtual const QUuid& activityEpoch() const = 0;
    // What the pauses between reads run on.
    virtual MonotonicClock& activityClock() const = 0;
    // A new message in the feed: the newest history page is read.
    virtual QCoro::Task<> readLatestAfterActivity(CancellationToken token) = 0;
    virtual void activityChanged() = 0;
};

// The lead's activity feed: its tool records kept for the activity rows, the cursor it reads on
// from, its notice line, and the following that reads it every few seconds.
class LeadConversationActivity final : public QObject {
public:
    // Reads one page of a computer's lead activity after a cursor (none: the current tail).
    using Reader =
        std::function<QCoro::Task<Expected<LeadActivityPage, LeadActivityReadError>>(Host, std::optional<QString>)>;
    static constexpr qsizetype limit = 500;
    static constexpr int extraPages = 3;
    static constexpr std::chrono::seconds pause{3};

    // Both must outlive this; the viewport keeps the reader's place as the rows change. Does no
    // input or output.
    LeadConversationActivity(LeadConversationActivitySite& site, LeadConversationViewport& viewport);
    ~LeadConversationActivity() override;

    // Until assigned the feed is not followed.
    void setReader(Reader reader) { reader_ = std::move(reader); }
    bool hasReader() const { return bool(reader_); }
    // Reads the feed every few seconds while the lead's conversation stays bound and the token
    // is not cancelled; a new message in the feed reads the newest history page.
    QCoro::Task<> follow(CancellationToken token);
    // Reads up to four pages; true when one of them told of a new message.
    QCoro::Task<bool> refresh(CancellationToken token);
    // Everything read is dropped with the binding.
    void reset();

    const std::vector<LeadActivityEvent>& events() const { return events_; }
    const std::optional<QString>& notice() const { return notice_; }
    bool stale() const { return stale_; }

private:
    friend struct LeadConversationTimelineSeam;  // tests set the records the rows show
    friend struct LeadConversationViewportSeam;

    QCoro::Task<bool> readPages(Host host, LeadConversationKey bound, QUuid ticket, CancellationToken token);
    // Takes a page of the bound conversation's feed; true when it told of a new message.
    bool acceptPage(const LeadActivityPage& page);
    void giveUpCursor();
    void noteFailure(const QString& notice);

    LeadConversationActivitySite& site_;
    LeadConversationViewport& viewport_;
    std::vector<LeadActivityEvent> events_;
    std::optional<QString> notice_;
    bool stale_ = false;
    bool omitted_ = false;  // some page left out more than a record still being written
    bool gapDetailsTruncated_ = false;
    bool localBoundReached_ = false;
    std::optional<QString> cursor_;
    std::optional<QUuid> readTicket_;
    Reader reader_;
};

} // namespace pelorin
