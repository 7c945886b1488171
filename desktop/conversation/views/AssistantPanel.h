#pragma once

#include "design/PelorinColors.h"
#include "desktop/conversation/AssistantPanelStatus.h"

#include <QWidget>

class QToolButton;

namespace pelorin {

class AssistantPanelEscapeMonitor;
class PelorinText;

// The colour of a status's dot: attention while working, success when ready, secondary otherwise.
PelorinColorRole dotColor(AssistantPanelStatus status);

// A one-pixel rule in the separator colour, across (under the header) or upright (along the
// column's leading edge); decoration only.
class AssistantPanelRule : public QWidget {
    Q_OBJECT
public:
    explicit AssistantPanelRule(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A filled circle, 7 by 7, in a status's colour; decoration, hidden from screen readers.
class AssistantStatusDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int diameter = 7;

    explicit AssistantStatusDot(QWidget* parent = nullptr);
    void setStatus(AssistantPanelStatus status);
    AssistantPanelStatus status() const { return status_; }

    QSize sizeHint() const override { return {diameter, diameter}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    AssistantPanelStatus status_ = AssistantPanelStatus::checking;
};

// The assistant side panel: a header with the title, the assistant's status and a close button,
// a divider, and the conversation pane under it. Escape closes it as the close button does, when
// the key is meant for it (AssistantPanelEscapeMonitor). It keeps nothing of the conversation:
// closing it loses nothing the owner typed.
class AssistantPanel : public QWidget {
    Q_OBJECT
public:
    // Takes the conversation pane as its child.
    explicit AssistantPanel(QWidget* conversation, QWidget* parent = nullptr);

    void setStatus(AssistantPanelStatus status);
    AssistantPanelStatus status() const { return status_; }

    PelorinText* title() const { return title_; }
    QWidget* statusElement() const { return statusElement_; }
    AssistantStatusDot* statusDot() const { return dot_; }
    PelorinText* statusText() const { return word_; }
    QToolButton* closeButton() const { return close_; }
    QWidget* conversation() const { return conversation_; }
    AssistantPanelEscapeMonitor* escapeMonitor() const { return monitor_; }

signals:
    // The close button or Escape.
    void closeRequested();

protected:
    bool event(QEvent* event) override;

private:
    void recolourClose();

    AssistantPanelStatus status_ = AssistantPanelStatus::checking;
    PelorinText* title_ = nullptr;
    QWidget* statusElement_ = nullptr;
    AssistantStatusDot* dot_ = nullptr;
    PelorinText* word_ = nullptr;
    QToolButton* close_ = nullptr;
    QWidget* conversation_ = nullptr;
    AssistantPanelEscapeMonitor* monitor_ = nullptr;
};

} // namespace pelorin
