#pragma once

#include "desktop/conversation/views/ConversationHeaderState.h"

#include <QWidget>

#include <functional>
#include <vector>

class QBoxLayout;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace pelorin {

class DesktopNotice;
class DeskQuestionFeed;
struct DeskLocation;
class PelorinSpinner;
class PelorinSymbol;
class PelorinText;

// A capsule with a symbol and a short text in one colour, read as its text.
class ConversationStatusChip : public QWidget {
    Q_OBJECT
public:
    explicit ConversationStatusChip(QWidget* parent = nullptr);
    void setChip(const ConversationStatusChipState& chip);
    const ConversationStatusChipState& chip() const { return chip_; }
    PelorinSymbol* symbol() const { return symbol_; }
    PelorinText* text() const { return text_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ConversationStatusChipState chip_;
    PelorinSymbol* symbol_ = nullptr;
    PelorinText* text_;
};

// The top of the conversation pane: who the conversation is with, whether it can take a
// message, what waits for the owner, and the choice of computer while none is settled.
class ConversationHeader : public QWidget {
    Q_OBJECT
public:
    explicit ConversationHeader(QWidget* parent = nullptr);
    void setState(const ConversationHeaderState& state);
    const ConversationHeaderState& state() const { return state_; }

    // The conversation's control bar, placed between the activity line and the computer choice;
    // none until one is given.
    void setControlBar(QWidget* bar);

    PelorinText* title() const { return title_; }
    PelorinText* identityLine() const { return identity_; }
    PelorinSpinner* loadingIndicator() const { return spinner_; }
    ConversationStatusChip* statusChip() const { return status_; }
    ConversationStatusChip* approvalChip() const { return approval_; }
    QPushButton* questionsLink() const { return questions_; }
    PelorinText* modelLine() const { return model_; }
    PelorinText* activityLine() const { return activity_; }
    QWidget* hostChoice() const { return hostChoice_; }
    PelorinText* hostLabel() const { return hostLabel_; }
    QComboBox* hostPicker() const { return hostPicker_; }
    // Each notice while it is shown; none otherwise.
    DesktopNotice* hostRecovery() const { return hostRecovery_; }
    DesktopNotice* connectionNotice() const { return connection_; }
    DesktopNotice* historyNotice() const { return history_; }
    DesktopNotice* activityNotice() const { return activityNotice_; }

signals:
    void questionsRequested();
    // The owner picked a computer, or "Choose a computer" (none).
    void hostSelected(const std::optional<QUuid>& hostID);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitTitleLine();
    void showHostPicker(const std::optional<ConversationHostPicker>& picker);
    // Puts the notice in its place, made anew only when its text or kind changed.
    void placeNotice(DesktopNotice*& notice, const std::optional<ConversationHeaderNotice>& wanted,
                     QVBoxLayout* layout, int index, const char* identifier);

    ConversationHeaderState state_;
    bool shown_ = false;
    QVBoxLayout* column_;
    QWidget* titleRow_;
    QBoxLayout* titleLine_;
    QWidget* titleBlock_;
    std::vector<QWidget*> holders_;
    PelorinText* title_;
    PelorinText* identity_;
    PelorinSpinner* spinner_;
    ConversationStatusChip* status_;
    ConversationStatusChip* approval_;
    QPushButton* questions_;
    PelorinText* model_;
    PelorinText* activity_;
    QWidget* controlBarSlot_;
    QWidget* hostChoice_;
    QVBoxLayout* hostColumn_;
    PelorinText* hostLabel_;
    QComboBox* hostPicker_;
    DesktopNotice* hostRecovery_ = nullptr;
    QWidget* notices_;
    DesktopNotice* connection_ = nullptr;
    DesktopNotice* history_ = nullptr;
    DesktopNotice* activityNotice_ = nullptr;
};

// Keeps a header on the store and the decision inbox (one update per turn of the event loop),
// sends a picked computer to the store and the questions link to `go`.
void bindConversationHeader(ConversationHeader& header, LeadConversationStore& store, DeskQuestionFeed& inbox,
                            std::function<void(const DeskLocation&)> go, ConversationRowClock clock = {});

} // namespace pelorin
