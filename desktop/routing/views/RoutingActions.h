#pragma once

#include "desktop/routing/RoutingStore.h"
#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;

namespace pelorin {

class PelorinCard;
class PelorinNotice;
class PelorinSpinner;
class PelorinText;

// The bar under the workers: save, discard, reload after a conflict and reset to the defaults
// behind an inline confirmation, with the last save's message or note above. Keeps no state:
// render() reads everything from the store, and every button calls one of its operations.
class RoutingActions : public QWidget {
    Q_OBJECT

public:
    // The store must outlive the bar, or go first (the bar then shows what it last had).
    explicit RoutingActions(RoutingStore& store, QWidget* parent = nullptr);

    void render();

    // "Save", "Save 1 change", "Save 5 changes".
    static QString saveTitle(int pendingChanges);

    PelorinNotice* message() const { return message_; }
    PelorinText* savedNote() const { return saved_; }
    QPushButton* reloadButton() const { return reload_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* discardButton() const { return discard_; }
    PelorinSpinner* savingIndicator() const { return spinner_; }
    QPushButton* resetButton() const { return reset_; }
    PelorinCard* confirmation() const { return confirmation_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QPointer<RoutingStore> store_;
    PelorinNotice* message_ = nullptr;
    PelorinText* saved_;
    QPushButton* reload_;
    QPushButton* save_;
    QPushButton* discard_;
    PelorinSpinner* spinner_;
    QPushButton* reset_;
    PelorinCard* confirmation_;
    QPushButton* confirm_;
    QPushButton* cancel_;
};

} // namespace pelorin
