#pragma once

#include "client/core/async/Clock.h"
#include "client/models/Attention.h"
#include "client/models/Host.h"
#include "client/models/SavedDecisionAdvice.h"
#include "client/store/DecisionAdviceServing.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// Recommendation requests for questions that wait for the owner. Every request has an id chosen
// by the desk and is journaled before it is sent; it is sent once, and afterwards only read back
// by that id. The one exception is a request the computer said it never started (`retryAllowed`):
// asking again re-sends it under its original id. UI thread only; nothing here throws.
class DecisionAdviceStore : public QObject {
    Q_OBJECT

public:
    using MakeAPI = std::function<std::shared_ptr<DecisionAdviceServing>(const Host&)>;

    static constexpr auto unreadableJournal =
        "Saved advice requests could not be read. New recommendations are unavailable until storage recovers.";
    static constexpr auto unsavedJournal = "Recommendation state could not be saved. New requests are disabled.";

    // Named steps for the crash tests.
    static constexpr auto pointJournaled = "advice.journaled";
    static constexpr auto pointPosted = "advice.posted";
    static constexpr auto pointReceiptSaved = "advice.receipt-saved";

    // Loads the journal at once. `clock` must outlive the store.
    DecisionAdviceStore(std::shared_ptr<DecisionAdvicePersisting> persistence, MakeAPI makeAPI, WallClock& clock,
                        QObject* parent = nullptr);

    const std::vector<SavedDecisionAdvice>& requests() const { return requests_; }
    const std::optional<QString>& persistenceError() const { return persistenceError_; }
    const std::set<QString>& busy() const { return busy_; }
    const std::set<QString>& verified() const { return verified_; }

    // The newest journaled request of one question of one computer.
    std::optional<SavedDecisionAdvice> latest(const Host& host, const QString& itemID, const QString& revision,
                                              const QString& questionID) const;

    // The owner asks for a recommendation: a new request journaled then sent, or the question's
    // existing one read back (or re-sent under its own id when the computer never started it).
    QCoro::Task<> request(Host host, QString itemID, QString revision, QString questionID, DecisionAdviceMode mode);
    // Reads a journaled request back by its id; never sends.
    QCoro::Task<> reconcile(SavedDecisionAdvice saved, Host host, DecisionAdviceMode mode);
    // A question's detail was loaded: its receipts count as verified only once read again.
    QCoro::Task<> refreshForDetail(Host host, AttentionDetail detail);
    // Journals the recommendation the computer prepared for a reviewed saved project request,
    // and reads it back; never sends it.
    QCoro::Task<> adoptPrepared(Host host, AttentionDetail detail);

    // Whether a receipt made for a record of `recordMode` may stand for a question of `mode`.
    static bool modesAgree(const std::optional<DecisionAdviceMode>& recordMode, const DecisionAdviceMode& mode);

signals:
    void changed();

private:
    bool persist();
    QCoro::Task<> post(SavedDecisionAdvice saved, Host host, DecisionAdviceMode mode);
    bool apply(const DecisionAdviceReceipt& receipt, const SavedDecisionAdvice& saved, const DecisionAdviceMode& mode);
    SavedDecisionAdvice* find(const QString& requestID);
    void setMessage(const QString& requestID, const QString& message);
    void permitRetry(const QString& requestID, const QString& message);
    void append(SavedDecisionAdvice record);
    double nowMs() const;

    std::shared_ptr<DecisionAdvicePersisting> persistence_;
    MakeAPI makeAPI_;
    WallClock& clock_;
    std::vector<SavedDecisionAdvice> requests_;
    std::optional<QString> persistenceError_;
    std::set<QString> busy_;
    std::set<QString> verified_;
};

} // namespace pelorin
