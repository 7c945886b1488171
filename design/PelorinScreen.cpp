#include "design/PelorinScreen.h"

#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "design/PelorinTypography.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace pelorin {

namespace {

// A dialog, a message box, a menu or a drop-down list is a window of its own and keeps the
// platform's look unless it asks for its parent's: without this a sheet stands light behind the
// screen's dark cards. Each one
// takes the look of the widget it opens over, and follows it when the scheme changes. A sheet
// also asks for the keyboard as it shows: a window manager may leave it with the window the sheet
// blocks, where every key is lost.
class DialogLookPropagation : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            // A menu or a drop-down list takes the look of the control it drops from: a combo box
            // gives its list the application's own menu colours otherwise, light in the dark desk.
            if (window->windowType() == Qt::Popup && window->parentWidget()) {
                if (window->palette() != window->parentWidget()->palette())
                    window->setPalette(window->parentWidget()->palette());
                return false;
            }
            if (window->isWindow() && window->parentWidget() && window->windowModality() != Qt::NonModal &&
                (window->windowType() == Qt::Dialog || window->windowType() == Qt::Sheet))
                QMetaObject::invokeMethod(
                    window, [sheet = QPointer<QWidget>(window)] {
                        if (sheet && sheet->isVisible() && !sheet->isActiveWindow())
                            sheet->activateWindow();
                    },
                    Qt::QueuedConnection);
            return false;
        }
        if (event->type() != QEvent::Polish)
            return false;
        auto* window = static_cast<QWidget*>(watched);
        const Qt::WindowType type = window->windowType();
        if (window->parentWidget() && (type == Qt::Dialog || type == Qt::Sheet) &&
            !window->testAttribute(Qt::WA_WindowPropagation)) {
            window->setAttribute(Qt::WA_WindowPropagation);
            // Empty values resolve against the parent now that the window inherits from it.
            window->setPalette(QPalette());
            window->setFont(QFont());
        }
        return false;
    }
};

void propagateLookToDialogs()
{
    // One filter per application, going with it.
    QCoreApplication* const app = QCoreApplication::instance();
    const QString name = QStringLiteral("pelorin.dialogLook");
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new DialogLookPropagation(app);
    filter->setObjectName(name);
    app->installEventFilter(filter);
}

} // namespace

PelorinScreen::PelorinScreen(QWidget* content) : QObject(content), content_(content)
{
    // Popups and dialogs that belong to the screen take its look too.
    content->setAttribute(Qt::WA_WindowPropagation);
    content->setAutoFillBackground(true);
    content->setFont(PelorinTypography::font(PelorinTextRole::body));
    content->installEventFilter(this);
    propagateLookToDialogs();
    apply();
}

bool PelorinScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_ && isRestyleEvent(event))
        apply();
    return QObject::eventFilter(watched, event);
}

void PelorinScreen::apply()
{
    const ColorScheme s = colorSchemeOf(content_);
    const QColor canvas = PelorinColors::canvas(s);
    const QColor primary = PelorinColors::textPrimary(s);
    const QColor secondary = PelorinColors::textSecondary(s);
    const QColor accent = PelorinColors::accent(s);
    const QColor separator = PelorinColors::separator(s);

    QPalette p;
    p.setColor(QPalette::Window, canvas);
    p.setColor(QPalette::WindowText, primary);
    // Lists and forms show the screen behind them: their base is the canvas itself.
    p.setColor(QPalette::Base, canvas);
    p.setColor(QPalette::AlternateBase, PelorinColors::surface(s));
    p.setColor(QPalette::Text, primary);
    p.setColor(QPalette::Button, PelorinColors::raised(s));
    p.setColor(QPalette::ButtonText, primary);
    p.setColor(QPalette::BrightText, PelorinColors::onAccent(s));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, PelorinColors::onAccent(s));
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent);
    p.setColor(QPalette::PlaceholderText, secondary);
    p.setColor(QPalette::ToolTipBase, PelorinColors::raised(s));
    p.setColor(QPalette::ToolTipText, primary);
    p.setColor(QPalette::Light, separator.lighter(130));
    p.setColor(QPalette::Midlight, separator);
    p.setColor(QPalette::Mid, separator);
    p.setColor(QPalette::Dark, separator.darker(130));
    p.setColor(QPalette::Shadow, separator.darker(160));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, secondary);
    // The placeholder of a field that takes no keys is dimmed too.
    QColor dimmed = secondary;
    dimmed.setAlphaF(0.6);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, dimmed);
    content_->setPalette(p);
}

PelorinScreen* pelorinScreen(QWidget* content)
{
    return new PelorinScreen(content);
}

} // namespace pelorin
