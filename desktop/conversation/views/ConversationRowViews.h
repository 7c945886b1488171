#pragma once

#include "desktop/conversation/views/ConversationRows.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace pelorin {

class PelorinCard;
class PelorinSymbol;
class PelorinText;

// Tells every widget inside `root` to take its colours again. A row made before it is placed
// polishes its parts as it shows or hides them; once placed under a window of another scheme,
// only the row itself hears of the move.
void restyleDescendants(QWidget* root);

// The three transcript rows as widgets. The transcript keeps each row by its timeline id and hands
// it a new state in place; nothing is rebuilt. Texts are plain and selectable where the owner may
// want to copy them.

class ConversationMessageRow : public QWidget {
    Q_OBJECT
public:
    explicit ConversationMessageRow(QWidget* parent = nullptr);
    void setState(const ConversationMessageRowState& state);
    const ConversationMessageRowState& state() const { return state_; }

    PelorinSymbol* symbol() const { return symbol_; }
    PelorinText* speaker() const { return speaker_; }
    PelorinText* time() const { return time_; }
    PelorinText* shortened() const { return shortened_; }
    PelorinText* body() const { return body_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ConversationMessageRowState state_;
    QWidget* heading_;
    PelorinSymbol* symbol_ = nullptr;
    PelorinText* speaker_;
    PelorinText* time_;
    PelorinText* shortened_;
    PelorinText* body_;
};

// A tool step of the lead. Whether its preview is open is the row's own, kept across new states.
class LeadToolActivityRow : public QWidget {
    Q_OBJECT
public:
    explicit LeadToolActivityRow(QWidget* parent = nullptr);
    void setState(const LeadToolActivityRowState& state);
    const LeadToolActivityRowState& state() const { return state_; }

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

    PelorinText* title() const { return title_; }
    QPushButton* toggle() const { return toggle_; }
    PelorinText* preview() const { return preview_; }
    PelorinText* previewNotice() const { return previewNotice_; }
    PelorinText* time() const { return time_; }

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    LeadToolActivityRowState state_;
    bool expanded_ = false;
    PelorinCard* card_;
    PelorinText* title_;
    QPushButton* toggle_;
    PelorinText* preview_;
    PelorinText* previewNotice_;
    PelorinText* time_;
};

// An item of a main session's replay: a tool step, a reported gap, output or any other event.
class ConversationActivityRow : public QWidget {
    Q_OBJECT
public:
    explicit ConversationActivityRow(QWidget* parent = nullptr);
    void setState(const ConversationActivityRowState& state);
    const ConversationActivityRowState& state() const { return state_; }

    PelorinSymbol* symbol() const { return symbol_; }
    PelorinText* heading() const { return heading_; }
    PelorinText* previewLabel() const { return previewLabel_; }
    PelorinText* preview() const { return preview_; }
    PelorinText* previewNotice() const { return previewNotice_; }
    PelorinText* output() const { return output_; }
    PelorinText* time() const { return time_; }

protected:
    bool event(QEvent* event) override;

private:
    ConversationActivityRowState state_;
    QWidget* headingLine_;
    PelorinSymbol* symbol_ = nullptr;
    PelorinText* heading_;
    PelorinText* previewLabel_;
    PelorinText* preview_;
    PelorinText* previewNotice_;
    PelorinText* output_;
    PelorinText* time_;
};

} // namespace pelorin
