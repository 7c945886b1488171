#pragma once

#include "desktop/conversation/views/ConversationLayoutDelivery.h"

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace pelorin {

// Measures the transcript from widget geometry after each layout pass: the scroll area's content
// ("conversation.content") and the row widgets the view built, tagged with the layout generation
// and epoch they were built for. Reports only a measurement that differs from the last one.
class ConversationLayoutMeasure final : public QObject {
    Q_OBJECT
public:
    struct Row {
        QString id;  // the timeline row's identifier
        QPointer<QWidget> widget;
    };
    using Measured = std::function<void(const ConversationLayoutReport&)>;

    ConversationLayoutMeasure(QScrollArea* scrollArea, Measured measured, QObject* parent = nullptr);

    // What the rows below were built for; measured again after the next layout pass.
    void setDrawn(qint64 generation, std::optional<QUuid> epoch);
    // The drawn rows, top to bottom.
    void setRows(std::vector<Row> rows);
    // Instead of widgets: the rows' frames against the content, from `place` holding them all,
    // drawn or not. Measured again when the place moves or calls `invalidate`.
    using Frames = std::function<std::vector<ConversationRowFrame>()>;
    void setFrames(QWidget* place, Frames frames);
    // The rows moved within the content.
    void invalidate();

    // The measurement as the widgets stand now.
    ConversationLayoutReport measure() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);
    void scheduleMeasure();
    void measureAndReport();

    QPointer<QScrollArea> scrollArea_;
    Measured measured_;
    qint64 generation_ = 0;
    std::optional<QUuid> epoch_;
    std::vector<Row> rows_;
    Frames frameSource_;
    // The rows' frames against the content, kept while only the content moves (scrolling): a
    // transcript of thousands of rows is otherwise walked again at every step of the wheel.
    mutable std::optional<ConversationRowLayout> frames_;
    mutable bool framesValid_ = false;
    std::optional<ConversationLayoutReport> reported_;
    bool scheduled_ = false;
};

} // namespace pelorin
