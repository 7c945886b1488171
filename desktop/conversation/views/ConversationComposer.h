#pragma once

#include "design/AnnouncementWatch.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/conversation/views/ConversationComposerState.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

class QBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace pelorin {

class Announcer;
class ConversationDeliveryRow;
class DesktopNotice;
class LeadConversationStore;
class PelorinSpinner;
class PelorinSymbol;
class PelorinText;

// One saved owner request: its symbol, title and detail, the offer to allow recovery after
// restarts where the computer holds it, and "Check status" once it has a receipt.
class ConversationOwnerRequestRow : public QWidget {
    Q_OBJECT
public:
    explicit ConversationOwnerRequestRow(QWidget* parent = nullptr);
    void setState(const ConversationOwnerRequestRowState& state);
    const ConversationOwnerRequestRowState& state() const { return state_; }

    PelorinSymbol* symbol() const { return symbol_; }
    PelorinText* title() const { return title_; }
    PelorinText* detail() const { return detail_; }
    QPushButton* allowRecovery() const { return allowRecovery_; }
    QPushButton* check() const { return check_; }

signals:
    void checkRequested(const QString& id);
    void recoveryOffered();

protected:
    bool event(QEvent* event) override;

private:
    ConversationOwnerRequestRowState state_;
    QBoxLayout* row_;
    PelorinSymbol* symbol_ = nullptr;
    PelorinText* title_;
    PelorinText* detail_;
    QPushButton* allowRecovery_;
    QPushButton* check_;
};

// The bottom of the conversation pane, where the owner writes to the lead. It holds no
// conversation state: the draft, the gate and every status are the store's, and each control
// only asks. Its one state of its own is whether the recovery consent dialog is open. However
// short the pane, the editor, Send and the hint keep their size: the deliveries and saved requests
// above them scroll in a list of their own instead.
class ConversationComposer : public QWidget {
    Q_OBJECT
public:
    // The most the rows above the editor ask for, about a card and a half, and the least they keep
    // in a short pane, a card's first lines.
    static constexpr int rowsIdealHeight = 160;
    static constexpr int rowsLeastHeight = 44;

    explicit ConversationComposer(QWidget* parent = nullptr);
    ~ConversationComposer() override;
    void setState(const ConversationComposerState& state);
    const ConversationComposerState& state() const { return state_; }

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* sendButton() const { return send_; }
    PelorinSpinner* sendingSpinner() const { return spinner_; }
    DesktopNotice* notice() const { return notice_; }
    PelorinText* hint() const { return hint_; }
    PelorinText* counter() const { return counter_; }
    PelorinText* sendStatus() const { return status_; }
    std::vector<ConversationDeliveryRow*> deliveryRows() const;
    // Where the delivery and owner-request rows scroll; hidden while there are none.
    QScrollArea* rowsArea() const;
    std::vector<ConversationOwnerRequestRow*> ownerRequestRows() const;
    // The consent dialog while it is open (until deleted after closing).
    QMessageBox* recoveryDialog() const { return dialog_; }
    bool confirmingRecovery() const { return confirming_; }

    static inline const QString recoveryTitle = QStringLiteral("Allow recovery after restarts?");
    static const QString recoveryMessage;

signals:
    void draftEdited(const QString& text);
    void sendRequested();
    void deliveryCheckRequested(const QString& operationID);
    void ownerRequestCheckRequested(const QString& id);
    void recoveryAllowed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void askToAllowRecovery();
    void requestSend();
    void fitEditor();
    void restyleEditor();

    ConversationComposerState state_;
    bool shown_ = false;
    QBoxLayout* stack_;
    QScrollArea* rows_;
    QWidget* editorFrame_;
    QPlainTextEdit* editor_;
    QPushButton* send_;
    PelorinSpinner* spinner_;
    DesktopNotice* notice_ = nullptr;
    PelorinText* hint_;
    PelorinText* counter_;
    PelorinText* status_;
    std::map<QString, ConversationDeliveryRow*> deliveries_;
    std::map<QString, ConversationOwnerRequestRow*> requests_;
    QPointer<QMessageBox> dialog_;
    bool confirming_ = false;
    bool applying_ = false;
};

// Keeps a composer in step with the store, one update per turn of the event loop after any
// change; the send status is announced on each change after the first. Every action becomes one
// store call in a task of its own, which the composer neither keeps nor cancels.
class ConversationComposerBinder : public QObject {
    Q_OBJECT
public:
    // The store and the announcer must outlive the binder, which is a child of the composer.
    ConversationComposerBinder(ConversationComposer& composer, LeadConversationStore& store, Announcer& announcer);

    // Computes and shows the state now.
    void update();

private:
    void scheduleUpdate();

    ConversationComposer& composer_;
    QPointer<LeadConversationStore> store_;
    AnnouncesChanges statusWatch_;
    OncePerTurn updates_{this, [this] { update(); }};
};

} // namespace pelorin
