#include "desktop/testing/DeskWidgetTreeProbe.h"

#include "design/PelorinAppStyle.h"
#include "desktop/testing/DeskLayoutFaults.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace pelorin {

namespace {

// Counts the tests' marks as the desk handles them: the desk's X events are handled in the
// order the server queued them, so every key and click queued before a mark has been handled.
class MarkFilter final : public QAbstractNativeEventFilter {
public:
    // On the main thread, once the application runs; with no X connection nothing is counted.
    static quint64 seen() { return instance().seen_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
            && static_cast<const xcb_property_notify_event_t*>(message)->atom == atom_)
            ++seen_;
        return false;
    }

private:
    static MarkFilter& instance()
    {
        static MarkFilter filter;
        return filter;
    }

    MarkFilter()
    {
        const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return;
        const char* name = DeskWidgetTreeProbe::markProperty;
        const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        if (!reply)
            return;
        atom_ = reply->atom;
        std::free(reply);
        qApp->installNativeEventFilter(this);
    }

    xcb_atom_t atom_ = XCB_ATOM_NONE;
    quint64 seen_ = 0;
};

// Layout settles over a few turns of the event loop; the first picture waits for it.
constexpr int settleMilliseconds = 750;
constexpr int lookMilliseconds = 500;

// Whether the control holding the keyboard shows it: the style's ring around it, or its own.
bool showsKeyboard(const QWidget* widget)
{
    if (widget->property(PelorinAppStyle::ownFocusRing).toBool())
        return true;
    const QWidget* parent = widget->parentWidget();
    if (!parent)
        return false;
    for (const QObject* child : parent->children()) {
        const auto* ring = qobject_cast<const QWidget*>(child);
        if (ring && ring->objectName() == QLatin1String(PelorinAppStyle::focusRingName) && ring->isVisible() &&
            ring->geometry().contains(widget->geometry()))
            return true;
    }
    return false;
}

void collect(const QWidget* widget, QJsonArray& into)
{
    // A focus ring's frame is drawing, not a control.
    if (!widget->isVisible() || widget->objectName() == QLatin1String(PelorinAppStyle::focusRingName))
        return;
    QJsonObject entry{{"class", QString::fromLatin1(widget->metaObject()->className())},
                      {"name", widget->objectName()},
                      {"accessibleName", widget->accessibleName()},
                      {"enabled", widget->isEnabled()}};
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        entry.insert("text", label->text());
        // How wide the text would draw, to tell a clipped label from a whole one.
        entry.insert("textWidth", label->fontMetrics().horizontalAdvance(label->text()));
    }
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        entry.insert("text", button->text());
        if (button->isCheckable())
            entry.insert("checked", button->isChecked());
        if (const auto* push = qobject_cast<const QPushButton*>(button); push && push->isDefault())
            entry.insert("default", true);
    }
    else if (const auto* editor = qobject_cast<const QPlainTextEdit*>(widget))
        entry.insert("text", editor->toPlainText());
    else if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        // A field that hides what is typed (an access key) is never written out, only how long it is.
        if (field->echoMode() == QLineEdit::Normal)
            entry.insert("text", field->text());
        else
            entry.insert("masked", int(field->text().size()));
    }
    else if (const auto* menu = qobject_cast<const QComboBox*>(widget))
        entry.insert("text", menu->currentText());
    // The control keys reach in its window, whether or not that window is active.
    if (widget->window()->focusWidget() == widget)
        entry.insert("focus", true);
    const QRect area(widget->mapTo(widget->window(), QPoint()), widget->size());
    entry.insert("geometry", QJsonArray{area.x(), area.y(), area.width(), area.height()});
    if (QApplication::focusWidget() == widget) {
        entry.insert("focused", true);
        entry.insert("ringed", showsKeyboard(widget));
    }
    if (const QStringList faults = DeskLayoutFaults::of(widget); !faults.isEmpty())
        entry.insert("faults", QJsonArray::fromStringList(faults));
    into.append(entry);
    for (const QObject* child : widget->children()) {
        if (const auto* childWidget = qobject_cast<const QWidget*>(child); childWidget && !childWidget->isWindow())
            collect(childWidget, into);
    }
}

} // namespace

QString DeskWidgetTreeProbe::folderFromEnvironment()
{
#ifdef PELORIN_TEST_SETTINGS
    return qEnvironmentVariable(variable);
#else
    return {};
#endif
}

DeskWidgetTreeProbe::DeskWidgetTreeProbe(QWidget* window, QString folder)
    : QObject(window), window_(window), folder_(std::move(folder))
{
    // From the start: a mark the desk handles before its first look is counted too.
    (void)MarkFilter::seen();
    QTimer::singleShot(settleMilliseconds, this, [this] {
        look();
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &DeskWidgetTreeProbe::look);
        timer->start(lookMilliseconds);
    });
}

QByteArray DeskWidgetTreeProbe::describe(const QWidget* window)
{
    QJsonArray widgets;
    collect(window, widgets);
    // Dialogs shown over the window (its sheets), each described the same way.
    QJsonArray sheets;
    const auto tops = QApplication::topLevelWidgets();
    for (const QWidget* top : tops) {
        if (top == window || !top->isVisible() || !top->parentWidget() || top->parentWidget()->window() != window)
            continue;
        QJsonArray sheetWidgets;
        collect(top, sheetWidgets);
        sheets.append(QJsonObject{{"title", top->windowTitle()},
                                  {"name", top->objectName()},
                                  {"size", QJsonArray{top->width(), top->height()}},
                                  {"widgets", sheetWidgets}});
    }
    // Where the desk believes its window's frame stands on the screen, in the screen's pixels: the
    // window manager tells it on an event of its own once it has moved the frame.
    const QRect frame = window->frameGeometry();
    const qreal scale = window->devicePixelRatioF();
    const QJsonObject root{{"title", window->windowTitle()},
                           {"size", QJsonArray{window->width(), window->height()}},
                           {"frame", QJsonArray{qRound(frame.x() * scale), qRound(frame.y() * scale),
                                                qRound(frame.width() * scale), qRound(frame.height() * scale)}},
                           {"minimised", window->isMinimized()},
                           {"widgets", widgets},
                           {"sheets", sheets}};
    return QJsonDocument(root).toJson();
}

void DeskWidgetTreeProbe::look()
{
    if (!window_)
        return;
    if (describe(window_) != written_)
        write();
    // After the widgets: a test that sees this look sees what it found, and what every mark it
    // counts was queued behind.
    QSaveFile marks(QDir(folder_).filePath(QStringLiteral("marks")));
    if (marks.open(QIODevice::WriteOnly)) {
        marks.write(QByteArray::number(MarkFilter::seen()));
        marks.commit();
    }
    QSaveFile looks(QDir(folder_).filePath(QStringLiteral("looks")));
    if (looks.open(QIODevice::WriteOnly)) {
        looks.write(QByteArray::number(++looks_));
        looks.commit();
    }
}

bool DeskWidgetTreeProbe::write()
{
    if (!window_ || !QDir().mkpath(folder_))
        return false;
    const QDir folder(folder_);
    const QByteArray description = describe(window_);
    // The picture first: a reader that finds the widget list finds the picture too. Sheets are
    // windows of their own; they are drawn where they stand over the window, as the owner sees them.
    QPixmap picture = window_->grab();
    {
        QPainter painter(&picture);
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget* top : tops) {
            if (top == window_ || !top->isVisible() || !top->parentWidget() || top->parentWidget()->window() != window_)
                continue;
            const QPoint at = top->mapToGlobal(QPoint()) - window_->mapToGlobal(QPoint());
            painter.drawPixmap(at, top->grab());
        }
    }
    if (!picture.save(folder.filePath(QStringLiteral("window.png")), "PNG"))
        return false;
    QSaveFile file(folder.filePath(QStringLiteral("widgets.json")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(description);
    if (!file.commit())
        return false;
    written_ = description;
    return true;
}

} // namespace pelorin
