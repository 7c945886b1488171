#pragma once

#include "design/PelorinText.h"
#include "desktop/shell/DeskSidebarState.h"

#include <QWidget>

#include <map>

class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace pelorin {

class PelorinSymbol;

// One line of text cut at its end with "…" wherever it is narrower than the text, at the width
// the layout actually gives it.
class ElidedLine : public PelorinText {
    Q_OBJECT
public:
    ElidedLine(QFont font, PelorinColorRole color, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void elide();

    QString full_;
};

// The first column of the desk window: the wordmark, the three places with the number of
// questions waiting on Today, and the paired computers with their connection. It keeps no state
// of its own; picking a row only asks.
class DeskSidebarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnMinimumWidth = 190;
    static constexpr int columnIdealWidth = 205;
    static constexpr int columnMaximumWidth = 240;

    explicit DeskSidebarView(QWidget* parent = nullptr);

    void setState(const DeskSidebarState& state);
    const DeskSidebarState& state() const { return state_; }

    QListWidget* placeList() const { return places_; }
    // The row of a computer, by id.
    QPushButton* computerRow(const QUuid& id) const;
    // The name line of a computer's row.
    ElidedLine* computerTitle(const QUuid& id) const;
    QSize sizeHint() const override;

signals:
    // The owner picked a place row; `tag` is its name.
    void placeChosen(const QString& tag);
    void computerChosen(const QUuid& id);

private:
    struct ComputerWidgets {
        QPushButton* button = nullptr;
        PelorinSymbol* symbol = nullptr;
        ElidedLine* title = nullptr;
        PelorinText* label = nullptr;
    };

    void rebuildComputers(const DeskSidebarState& state);
    void updateComputer(ComputerWidgets& widgets, const DeskSidebarState::ComputerRow& row);

    DeskSidebarState state_;
    QListWidget* places_;
    std::vector<PelorinText*> placeCounts_;
    QWidget* computers_;
    QVBoxLayout* computerColumn_;
    std::map<QUuid, ComputerWidgets> computerRows_;
    std::vector<QUuid> computerOrder_;
    bool applying_ = false;
};

} // namespace pelorin
