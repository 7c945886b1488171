#pragma once

#include "desktop/conversation/ConversationViewport.h"
#include "desktop/conversation/views/ConversationViewState.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelorin {

// The transcript's rows, one under the other, with row widgets only in and near the viewport. A
// long transcript would otherwise lay out and move thousands of widgets on every change. Rows in
// and near the viewport have their exact heights at once: the same row widget code runs on a
// hidden measuring row of its kind, and the result is kept per row state and width. Rows away from
// the viewport stand in until a slice of measuring between frames reaches them: after a width
// change with the exact height they had at the nearest width, a row never measured (a page of
// earlier messages) with the height of its kind so far. As stand-ins above the rows in sight take
// their exact heights, the content moves by as much, so what the owner reads stays in place. Main
// thread.
class ConversationViewRowPlace final : public QWidget {
    Q_OBJECT
public:
    explicit ConversationViewRowPlace(int spacing, QWidget* parent = nullptr);
    ~ConversationViewRowPlace() override;

    // The scroll area's viewport, an ancestor: the rows near what it shows get widgets.
    void setViewport(QWidget* viewport);
    // The rows top to bottom. A kept row's widget gets its new state in place.
    void setRows(const std::vector<ConversationViewRow>& rows);
    // Widgets for the rows near the viewport as it stands now, none for the others.
    void refreshWindow();

    // The widget drawn for a row, if it is near the viewport.
    QWidget* widget(const QString& id) const;
    // Frames against this place, at its width.
    std::optional<ConversationRowFrame> frame(const QString& id) const;
    std::vector<ConversationRowFrame> frames() const;
    // Whether some row stands in with its height at another width, still to be measured at this one.
    bool hasStandIns() const { return laidOwn_ && standIns_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The rows moved or took other heights within this place.
    std::function<void()> framesChanged;
    // Whether the transcript follows its newest message. Shown at its end then, it keeps no row in
    // sight: the view keeps it at its end.
    std::function<bool()> followsLatest;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    struct Entry {
        ConversationViewRow row;
        bool expanded = false;  // a tool step's preview, the row's own across its widgets
        int minimumWidth = -1;  // for this state; -1 until measured
        std::vector<std::pair<int, int>> heights;  // (width, height) for this state
        QWidget* widget = nullptr;
        size_t* slot = nullptr;  // its index in `index_`; none when an earlier row has its id
    };

    // A row in sight and where it stands, to keep it where it is on screen.
    struct PlaceInSight {
        QString id;
        int top = 0;  // against the scrolled content
    };

    // Rows taken over when the old ones kept are in their order; false for any other change,
    // which is made row by row.
    bool keepOrder(const std::vector<ConversationViewRow>& rows);
    static void takeState(Entry& entry, const ConversationViewRow& row);
    std::optional<size_t> indexOf(const QString& id) const;
    static std::optional<int> knownHeight(const Entry& entry, int width);
    // Measured unless known; with `exact` false, a height known at another width stands in.
    int heightOf(Entry& entry, int width, bool exact) const;
    int measure(Entry& entry, int width) const;
    void catchUp();
    bool followsAtEnd() const;
    void measureEnd();
    std::optional<PlaceInSight> placeInSight() const;
    void keepInSight(const PlaceInSight& place);
    void moveToKept();
    int shiftOf(const PlaceInSight& place) const;
    int topInContent() const;
    // How far the content is still to move to keep the place in sight.
    int shiftToKeep() const;
    int minimumWidthOf(Entry& entry) const;
    QWidget* measurer(const ConversationViewRow& row, bool expanded) const;
    void ensureLayout(int width) const;
    void relayout();
    void placeWidget(size_t index);
    void materialize(size_t index);

    int spacing_;
    QPointer<QWidget> viewport_;
    QWidget* measureBox_;
    mutable std::vector<QWidget*> measurers_{3, nullptr};
    mutable std::vector<Entry> entries_;
    std::unordered_map<QString, size_t> index_;  // the first entry of each id
    std::vector<size_t> live_;  // entries with a widget
    mutable int laidWidth_ = -1;
    mutable bool dirty_ = true;
    mutable std::vector<int> tops_;
    mutable std::vector<int> laidHeights_;
    mutable int total_ = 0;
    mutable int minimumWidth_ = -1;
    mutable bool standIns_ = false;  // in the rows as last laid out
    mutable bool laidOwn_ = false;  // laid out at the place's own width, not a layout's what-if
    mutable QTimer catchUp_;
    std::optional<PlaceInSight> keeping_;  // until a frame has shown it
    bool keepScheduled_ = false;
    // Heights measured so far by row kind (sum, count): what a row not measured yet stands in with.
    mutable std::pair<long long, int> measuredOfKind_[3] = {};
};

} // namespace pelorin
