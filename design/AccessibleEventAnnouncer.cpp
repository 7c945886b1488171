#include "design/AccessibleEventAnnouncer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace pelorin {
namespace {

constexpr const char* elementName = "pelorin.announcements";

// The element reads as a notification, whose name is the latest announcement.
class AnnouncementElement : public QWidget {
public:
    explicit AnnouncementElement(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QString::fromLatin1(elementName));
        // Present for assistive technologies, but takes no room and no input.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
    }
};

QAccessibleInterface* notificationFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || widget->objectName() != QLatin1String(elementName) || !dynamic_cast<AnnouncementElement*>(widget))
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Notification);
}

} // namespace

AccessibleEventAnnouncer::AccessibleEventAnnouncer(QWidget* window)
{
    static const bool installed = [] {
        QAccessible::installFactory(notificationFactory);
        return true;
    }();
    Q_UNUSED(installed);
    if (window) {
        element_ = new AnnouncementElement(window);
        element_->show();
    }
}

void AccessibleEventAnnouncer::announce(const QString& text)
{
    if (!element_ || text.isEmpty())
        return;
    // Setting the name sends the name-changed event itself.
    element_->setAccessibleName(text);
    QAccessibleEvent alert(element_.data(), QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

} // namespace pelorin
