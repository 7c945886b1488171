#pragma once

#include "desktop/conversation/views/DeliveryRow.h"

#include <QWidget>

class QPushButton;
class QStackedLayout;
class QToolButton;

namespace pelorin {

class LeadConversationStore;
class PelorinSymbol;
class PelorinText;

// One message sent to the lead, as the composer lists it: a card with what is known, or a quiet
// line once delivered. "Check status" asks for the receipt again; the row never sends.
class ConversationDeliveryRow : public QWidget {
    Q_OBJECT
public:
    explicit ConversationDeliveryRow(QWidget* parent = nullptr);
    void setState(const ConversationDeliveryRowState& state);
    const ConversationDeliveryRowState& state() const { return state_; }

    QWidget* card() const { return card_; }
    QWidget* compactLine() const { return compact_; }
    PelorinSymbol* symbol() const { return symbol_; }
    PelorinText* title() const { return title_; }
    PelorinText* preview() const { return preview_; }
    PelorinText* detail() const { return detail_; }
    QToolButton* referenceToggle() const { return referenceToggle_; }
    PelorinText* reference() const { return reference_; }
    QPushButton* check() const { return check_; }
    PelorinText* compactText() const { return compactText_; }

    // Whether the support reference is unfolded; folded until the owner asks.
    void setReferenceShown(bool shown);

protected:
    bool event(QEvent* event) override;

signals:
    // The owner asked for the operation's receipt to be read again.
    void checkRequested(const QString& operationID);

private:
    ConversationDeliveryRowState state_;
    QStackedLayout* faces_;
    QWidget* card_;
    QWidget* compact_;
    QWidget* cardContent_;
    PelorinSymbol* symbol_ = nullptr;
    PelorinText* title_;
    PelorinText* preview_;
    PelorinText* detail_;
    QToolButton* referenceToggle_;
    PelorinText* reference_;
    QPushButton* check_;
    PelorinText* compactText_;
};

// Sends a row's "Check status" to the store's re-read of that one operation, as a task of its own
// that the row neither keeps nor cancels.
void bindDeliveryRow(ConversationDeliveryRow& row, LeadConversationStore& store);

} // namespace pelorin
