#pragma once

#include "client/models/ManagedRuntimeRecords.h"
#include "desktop/sessions/views/MacManagedMessageRow.h"

#include <QAbstractScrollArea>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// The transcript of a managed session: one message row per message, newest last. Only the rows
// in view are drawn, each through one kept row widget, and a row is measured only when it comes
// into view (until then its height is estimated), so a transcript of thousands of messages draws
// and takes a new page at the cost of the few rows on screen. Scroll positions are message ids:
// `bottomMessageID` is the message at the bottom edge.
class MacManagedTranscriptView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int spacing = 14;
    static constexpr int sideMargin = 28;
    static constexpr int endMargin = 18;

    explicit MacManagedTranscriptView(QWidget* parent = nullptr);
    ~MacManagedTranscriptView() override;

    // Keeps the measurements of messages that did not change; a page added in front leaves the
    // rows in view where they are.
    void setMessages(const std::vector<ManagedMessage>& messages);
    int count() const { return static_cast<int>(rows_.size()); }
    std::optional<QString> latestMessageID() const;

    std::optional<QString> bottomMessageID() const;
    // Scrolls so that this message sits at the bottom edge.
    void scrollToBottomOf(const QString& id);
    // The rows drawn by the last paint, the rows measured so far, and where a message's row is in
    // the viewport now (tests read them).
    int rowsDrawn() const { return rowsDrawn_; }
    int rowsMeasured() const { return rowsMeasured_; }
    std::optional<QRect> rowArea(const QString& id) const;

signals:
    // The message at the bottom edge changed, by the owner's scrolling or the window's.
    void bottomMessageChanged(const std::optional<QString>& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    struct Row {
        ManagedMessage message;
        ManagedMessageRowState state;
        int height = 0;
        int measuredWidth = -1;  // -1: estimated
    };

    int rowWidth() const;
    int estimate(const Row& row) const;
    // Measures the rows that are in view now at the current width; true when any height changed.
    bool measureVisible();
    void measureKeepingBottom();
    void viewportResized();
    void rebuildOffsets(std::size_t from = 0);
    int contentHeight() const;
    void updateScrollRange();
    std::size_t rowAt(int y) const;
    void publishBottom();

    std::vector<Row> rows_;
    std::vector<int> offsets_;  // top of each row in content coordinates
    MacManagedMessageRow* prototype_;
    std::optional<QString> bottom_;
    int rowsDrawn_ = 0;
    int rowsMeasured_ = 0;
    quint64 layouts_ = 0;  // counts offset rebuilds
    int viewportHeight_ = 0;
    bool relayingOut_ = false;
};

} // namespace pelorin
