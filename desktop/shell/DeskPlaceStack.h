#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace pelorin {

// The window's places, one in front at a time, each at the stack's full size. A switch hides one
// place and shows another and does nothing more: a stacked widget also turns updates off and on
// for every widget of every place (thousands of Today's cards at fifty computers, hidden ones
// too), a walk that guards against a flicker the deferred painting never shows.
class DeskPlaceStack : public QWidget {
    Q_OBJECT
public:
    explicit DeskPlaceStack(QWidget* parent = nullptr);

    // The first place added is in front; each one after waits hidden.
    void addPlace(QWidget* place);
    // Brings a place added before to the front. A keyboard in the place that leaves moves into
    // the one that comes, to the control it last held there if any.
    void setCurrent(QWidget* place);
    QWidget* current() const { return current_; }

private:
    QStackedLayout* stack_;
    QPointer<QWidget> current_;
    // Where the keyboard was in each place when the owner left it.
    QHash<const QWidget*, QPointer<QWidget>> keyboardIn_;
};

} // namespace pelorin
