#pragma once

#include "base/Expected.h"
#include "client/core/async/SharedTask.h"
#include "client/models/OwnerRequest.h"
#include "client/networking/RavlinAPIEndpointRecords.h"
#include "client/store/OwnerOutboxDocument.h"
#include "client/store/OwnerOutboxFiles.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

class MainOwnerRequestSubmitting;
class RavlinAPI;

// How one send failed: the gateway client's error, or the request's or receipt's refusal.
using OwnerDispatchFailure = OwnerSubmitFailure<OwnerOutboxError>;
// Hands one stored request to a computer and gives its receipt.
using OwnerDispatch =
    std::function<QCoro::Task<Expected<OwnerRequestReceipt, OwnerDispatchFailure>>(OwnerSubmitRequest)>;

// The computer's `chat/requests` submit as an outbox dispatch.
OwnerDispatch ownerDispatchThrough(const RavlinAPI& api);
// The same through a conversation's owner-request client, which the dispatch keeps alive.
OwnerDispatch ownerDispatchThrough(std::shared_ptr<MainOwnerRequestSubmitting> requests);

// The durable outbox of owner requests, one document per conversation scope. A request is written
// to disk before it is sent, sent only when asked, one at a time per scope, and never again on its
// own; each send's outcome is saved on its entry. Lives on the UI thread; `changed()` follows
// every change of documents(), errors() and active().
class OwnerOutbox : public QObject {
    Q_OBJECT

public:
    // Does no input or output: a scope's file is read the first time the scope is used.
    explicit OwnerOutbox(std::shared_ptr<OwnerOutboxPersisting> persistence,
                         std::function<double()> now = {}, QObject* parent = nullptr);

    // Seconds since 2001-01-01 00:00:00 UTC, the outbox file's times.
    static double currentTime();

    const std::map<QString, OwnerOutboxDocument>& documents() const { return documents_; }
    const std::map<QString, QString>& errors() const { return errors_; }
    const std::set<QString>& active() const { return active_; }
    const OwnerOutboxPersisting& persistence() const { return *persistence_; }

    // Reads the scope's file once; a failure is kept in errors() for the rest of the run.
    void load(const QString& scope);
    std::vector<OwnerOutboxEntry> entries(const QString& scope) const;

    Expected<OwnerComposition, OwnerOutboxError> composition(const QString& scope, OwnerComposerKind kind,
                                                             const QString& fallback);
    Expected<OwnerComposition, OwnerOutboxError> editComposition(const QString& scope, OwnerComposerKind kind,
                                                                 const QString& text);
    Expected<QString, OwnerOutboxError> stage(const QString& scope, const QString& text,
                                              std::vector<QString> attachmentUploadIds,
                                              std::optional<QString> projectId, const QString& clientRequestId);
    // The receipt this send stored, or nothing; never fails.
    QCoro::Task<std::optional<OwnerRequestReceipt>> send(QString scope, QString id, OwnerDispatch dispatch);
    std::optional<OwnerOutboxError> updateReceipt(const QString& scope, const QString& id,
                                                  const OwnerRequestReceipt& receipt);
    std::optional<OwnerOutboxError> markForwarded(const QString& scope, const QString& id);
    // Records that the main session finally refused the accepted request's turn, which settles it.
    std::optional<OwnerOutboxError> markTurnRefused(const QString& scope, const QString& id);

signals:
    void changed();

private:
    using Tail = SharedTask<std::optional<OwnerRequestReceipt>>;

    // Scopes, like every text here, compare as Unicode text: the maps are keyed by the NFC form.
    static QString key(const QString& scope);
    // The scope's document after load(), or the error to raise.
    Expected<OwnerOutboxDocument, OwnerOutboxError> started(const QString& scope, OwnerOutboxError failure);
    const OwnerOutboxDocument* current(const QString& scope) const;
    std::optional<OwnerOutboxError> persist(const OwnerOutboxDocument& document);
    // Sets one mark of an accepted entry, writing only when it changes.
    std::optional<OwnerOutboxError> mark(const QString& scope, const QString& id,
                                         std::optional<bool> OwnerOutboxEntry::*flag);
    // persist() from a send, where a simulated crash must not leave the coroutine.
    std::optional<OwnerOutboxError> persistFromSend(const OwnerOutboxDocument& document);
    void fail(const QString& scope);
    QString newIdentifier() const;

    QCoro::Task<std::optional<OwnerRequestReceipt>> chained(Tail previous, QString scope, QString id,
                                                            OwnerDispatch dispatch);
    QCoro::Task<std::optional<OwnerRequestReceipt>> performSend(QString scope, QString id, OwnerDispatch dispatch);

    std::map<QString, OwnerOutboxDocument> documents_;
    std::map<QString, QString> errors_;
    std::set<QString> active_;
    std::map<QString, std::set<QString>> pending_;
    std::map<QString, Tail> tails_;
    std::map<QString, QString> tailIDs_;
    std::shared_ptr<OwnerOutboxPersisting> persistence_;
    std::function<double()> now_;
    bool crashed_ = false;  // tests only: a simulated crash ended the process here
};

} // namespace pelorin
