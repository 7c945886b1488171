#pragma once

#include "client/models/ComputeHost.h"
#include "client/models/Host.h"
#include "client/networking/GatewayDataTransport.h"
#include "desktop/machines/AddComputerFields.h"
#include "desktop/machines/ComputeHostRun.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

// The add-computer sheet without widgets: what it was opened with, what has been typed, the
// record it works on and its request identifiers. Everything lives while the sheet does; a save or
// a check holds the form until it ends, so one that finishes after the sheet closed still reports
// a confirmed change. UI thread.
class AddComputerForm final : public QObject {
    Q_OBJECT

public:
    enum class MessageKind { info, warning, error };
    enum class Closing { dismiss, confirm };

    struct Inputs {
        Host host;
        QString token;
        GatewayDataTransport transport;
        std::optional<ComputeHost> existing;
        // Whether the presenting context is still the one the sheet was opened for.
        std::function<bool()> isCurrent;
        // After each confirmed change.
        std::function<void()> onSaved;
    };

    static std::shared_ptr<AddComputerForm> make(Inputs inputs);
    // A sheet as it stands after its operations: for pictures and view tests, which draw each
    // face without a gateway.
    static std::shared_ptr<AddComputerForm> shown(Inputs inputs, AddComputerFields fields, bool editing,
                                                  std::optional<QString> message = std::nullopt,
                                                  MessageKind kind = MessageKind::error);
    explicit AddComputerForm(Inputs inputs);

    // ---- state ---------------------------------------------------------------------------------
    const AddComputerFields& fields() const { return fields_; }
    void setFields(const AddComputerFields& fields);
    const std::optional<ComputeHost>& existing() const { return inputs_.existing; }
    const std::optional<ComputeHost>& created() const { return created_; }
    bool editing() const { return editing_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& message() const { return message_; }
    MessageKind messageKind() const { return messageKind_; }
    bool confirmingDiscard() const { return confirmingDiscard_; }
    const QUuid& requestId() const { return requestId_; }
    const QUuid& verifyId() const { return verifyId_; }
    const QUuid& measureId() const { return measureId_; }

    // ---- derived -------------------------------------------------------------------------------
    bool fieldsShowing() const { return !created_ || editing_; }
    bool validInput() const { return fields_.validInput(); }
    QString title() const;
    QString closeTitle() const;
    QString saveTitle() const;
    // The receipt's sentence, its edit button, verify button, checked line and measure button.
    QString receiptSentence() const;
    bool canEditEnrollment() const;
    bool verified() const;
    QString checkedLine() const;
    bool offersMeasure() const;

    // ---- actions -------------------------------------------------------------------------------
    // Either the sheet goes at once, or the discard question is now open.
    Closing close();
    void keepEditing();
    void editEnrollment();

    // Each checks its own preconditions and does nothing when they fail.
    static QCoro::Task<> save(std::shared_ptr<AddComputerForm> form);
    static QCoro::Task<> verify(std::shared_ptr<AddComputerForm> form);
    static QCoro::Task<> measure(std::shared_ptr<AddComputerForm> form);

    static QString saveFailure();
    static QString verifyFailure();
    static QString measureFailure();
    static QString measureRecorded();

signals:
    void changed();

private:
    static QCoro::Task<> check(std::shared_ptr<AddComputerForm> form, ComputeHostCheck kind);
    bool current() const { return !inputs_.isCurrent || inputs_.isCurrent(); }
    void saved();
    void fail(const QString& text);

    Inputs inputs_;
    AddComputerFields fields_;
    QUuid requestId_ = QUuid::createUuid();
    QUuid verifyId_ = QUuid::createUuid();
    QUuid measureId_ = QUuid::createUuid();
    std::optional<ComputeHost> created_;
    bool editing_ = false;
    bool busy_ = false;
    std::optional<QString> message_;
    MessageKind messageKind_ = MessageKind::error;
    bool confirmingDiscard_ = false;
};

} // namespace pelorin
