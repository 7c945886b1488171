/*
 * Lays one content widget edge to edge in a button and leaves mouse, keyboard and accessibility to
 * the button itself. Its size answers come from the layout, so wrapped text in the content can
 * make the button taller as it gets narrower.
 */
#include "desktop/today/views/TodayPressable.h"

#include "design/DesignAccessibility.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace pelorin {

TodayPressable::TodayPressable(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, while a mouse click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TodayPressable::setContent(QWidget* content)
{
    // Deleting the old content also takes it out of the layout. `content` must therefore be a
    // different widget from the current one.
    delete content_;
    content_ = content;
    content->setParent(this);
    // The button is the one element: its accessible name says what the content shows.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleTreatment(content, AccessibleTreatment::hidden);
    // Covers the descendants that exist now; widgets added to the content later keep their own
    // settings.
    for (QWidget* child : content->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleTreatment(child, AccessibleTreatment::hidden);
    }
    layout()->addWidget(content);
    updateGeometry();
}

QSize TodayPressable::sizeHint() const
{
    return layout()->sizeHint();
}

QSize TodayPressable::minimumSizeHint() const
{
    return layout()->minimumSize();
}

bool TodayPressable::hasHeightForWidth() const
{
    return layout()->hasHeightForWidth();
}

int TodayPressable::heightForWidth(int width) const
{
    // -1 is Qt's answer for a widget whose height does not depend on its width.
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : -1;
}

void TodayPressable::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter carries KeypadModifier, so that flag is masked out before the test.
    // Shift+Return is not plain and goes to the base class, as Space does.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TodayPressable::paintEvent(QPaintEvent*)
{
    // The content draws the face; the app style rings it while it holds the keyboard.
}

} // namespace pelorin
