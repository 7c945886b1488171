#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace pelorin {

// The desk's style: Fusion, except that a menu button never takes the mouse wheel and drops its list
// in the screen's colours. The turn goes on
// to the page the menu sits in, so scrolling a settings page over a column of menus scrolls it and
// cannot change a setting unseen; that check boxes and radio buttons are outlined so that they
// are seen on a dark card; and that the control holding the keyboard wears a ring: two pixels of
// the accent one pixel outside its edge, which stands out 3:1 and more from every surface of both
// schemes, also around a button drawn in the accent itself. A control that shows the keyboard in
// its own way (a terminal's cursor, a tab's own ring) sets the property `ownFocusRing`. Return
// on a focused button presses it, as Space does, in every window (a sheet's keys take it first).
// Header-only, so that every test program's main can install it without linking the design library.
class PelorinAppStyle : public QProxyStyle {
public:
    static constexpr const char* ownFocusRing = "pelorinOwnFocusRing";
    // The ring's own widget, which draws and holds nothing else.
    static constexpr const char* focusRingName = "pelorin.focusRing";
    // The ring's width, and the gap between it and the control's edge.
    static constexpr int ringWidth = 2;
    static constexpr int ringGap = 1;

    PelorinAppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void polish(QApplication* application) override
    {
        QProxyStyle::polish(application);
        ringFollower_ = QObject::connect(application, &QApplication::focusChanged, this,
                                         [this](QWidget*, QWidget* now) { ringAround(now); });
    }

    void unpolish(QApplication* application) override
    {
        QObject::disconnect(ringFollower_);
        delete ring_;
        QProxyStyle::unpolish(application);
    }

    // Whether the control wears the style's ring while it holds the keyboard.
    static bool wearsRing(const QWidget* widget)
    {
        return widget && !widget->isWindow() && widget->parentWidget() && (widget->focusPolicy() & Qt::TabFocus) &&
               !widget->property(ownFocusRing).toBool();
    }

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override
    {
        // A menu button drops a list drawn in its own colours; Fusion's menu-like list takes the
        // platform's menu colours, light in the dark desk.
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override
    {
        if (element == CE_ProgressBarGroove && option) {
            // The track of a bar is outlined like a field, so what is left of it is seen.
            drawField(option, painter, option->rect.height() / 2.0);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractButton*>(widget))
            widget->installEventFilter(this);
        // A text editor's page shows its field's fill, not the list colour of a scrolled view.
        if (isTextEditor(widget))
            static_cast<QAbstractScrollArea*>(widget)->viewport()->setAutoFillBackground(false);
    }

    void unpolish(QWidget* widget) override
    {
        if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractButton*>(widget))
            widget->removeEventFilter(this);
        QProxyStyle::unpolish(widget);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Left unaccepted, the application hands the turn on to the menu's parent.
        if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(watched)) {
            event->ignore();
            return true;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(watched); button && button->hasFocus() &&
                                                                     pressedByReturn(*button, *event))
            return true;
        return QProxyStyle::eventFilter(watched, event);
    }

    // Return, or Enter on the keypad, with no other modifier: a key with one belongs to a shortcut.
    static bool plainReturn(const QKeyEvent& key)
    {
        const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
        return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
    }

    // Return on the button holding the keyboard is that button's own: claimed before any Return
    // shortcut or default of its window sees it, then pressed as Space would press it, once for a
    // held key and only while the button takes presses. False for any other event.
    static bool pressedByReturn(QAbstractButton& button, QEvent& event)
    {
        if (event.type() != QEvent::ShortcutOverride && event.type() != QEvent::KeyPress)
            return false;
        auto& key = static_cast<QKeyEvent&>(event);
        if (!plainReturn(key))
            return false;
        key.accept();
        if (event.type() == QEvent::KeyPress && !key.isAutoRepeat() && button.isEnabled())
            button.click();
        return true;
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override
    {
        // The ring shows the keyboard; Fusion's dotted rectangle inside a control would say it twice.
        if (element == PE_FrameFocusRect && wearsRing(widget))
            return;
        if (option && drawsField(element, option, widget)) {
            drawField(option, painter);
            return;
        }
        if ((element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) || !option) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Fusion outlines the indicator a shade darker than the window colour, which vanishes on
        // the dark canvas; it darkens what it is given.
        const QColor outline = outlineOf(option->palette);
        const auto draw = [&](auto copy) {
            copy.palette.setColor(QPalette::Window, outline.lighter(140));
            QProxyStyle::drawPrimitive(element, &copy, painter, widget);
        };
        // Copied whole: Fusion reads the button's own fields.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option))
            draw(QStyleOptionButton(*button));
        else if (option->type == QStyleOption::SO_Default)
            draw(QStyleOption(*option));
        else
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    // Makes it the application's style (the application owns it).
    static void install() { QApplication::setStyle(new PelorinAppStyle); }

    // The outline of what the owner fills in or ticks: a quarter of the way from the secondary text
    // to the separator, which stands out 3:1 and more from the canvas, a card and a raised face in
    // both schemes.
    static QColor outlineOf(const QPalette& palette)
    {
        const QColor separator = palette.color(QPalette::Mid);
        const QColor secondary = palette.color(QPalette::PlaceholderText);
        const auto mix = [](int text, int line) { return (3 * text + line) / 4; };
        return QColor(mix(secondary.red(), separator.red()), mix(secondary.green(), separator.green()),
                      mix(secondary.blue(), separator.blue()));
    }

    // The fill of a field: the surface it stands on tinted by the text colour, so it reads as a
    // field on the canvas, on a card and on a raised face alike.
    static QColor fieldTintOf(const QPalette& palette)
    {
        QColor tint = palette.color(QPalette::Text);
        tint.setAlphaF(0.06f);
        return tint;
    }

private:
    // A framed text field, or a text editor's frame (its viewport is made clear in polish).
    static bool drawsField(PrimitiveElement element, const QStyleOption* option, const QWidget* widget)
    {
        if (element == PE_PanelLineEdit) {
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            return frame && frame->lineWidth > 0;
        }
        return element == PE_Frame && isTextEditor(widget);
    }

    static bool isTextEditor(const QWidget* widget)
    {
        const auto* editor = qobject_cast<const QAbstractScrollArea*>(widget);
        return editor && (editor->inherits("QPlainTextEdit") || editor->inherits("QTextEdit")) &&
               editor->frameShape() != QFrame::NoFrame;
    }

    static void drawField(const QStyleOption* option, QPainter* painter, qreal corner = 4)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF face = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        // A field that takes no keys keeps only a faint edge and no fill, so it does not look open.
        const bool enabled = option->state & State_Enabled;
        painter->setPen(QPen(enabled ? outlineOf(option->palette) : option->palette.color(QPalette::Mid), 1.0));
        painter->setBrush(enabled ? QBrush(fieldTintOf(option->palette)) : QBrush(Qt::NoBrush));
        painter->drawRoundedRect(face, std::min(corner, face.height() / 2), std::min(corner, face.height() / 2));
        painter->restore();
    }

    // The ring itself: a widget beside the control, in its parent, over it, that draws only its
    // band and takes no clicks. Where the parent leaves no room outside the control (a list that
    // fills its pane), that side of the ring runs just inside the control's edge, so the ring is
    // always whole.
    class Ring : public QWidget {
    public:
        explicit Ring(QWidget* parent) : QWidget(parent)
        {
            setObjectName(QLatin1String(focusRingName));
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_NoChildEventsForParent);
            setFocusPolicy(Qt::NoFocus);
        }

        void follow(QWidget* control)
        {
            if (control_ != control) {
                if (control_)
                    control_->removeEventFilter(this);
                control_ = control;
                if (control_)
                    control_->installEventFilter(this);
            }
            place();
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched == control_) {
                switch (event->type()) {
                case QEvent::Move:
                case QEvent::Resize:
                case QEvent::Show:
                case QEvent::Hide:
                case QEvent::ParentChange:
                case QEvent::ZOrderChange:
                    QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
                    break;
                default:
                    break;
                }
            }
            return false;
        }

        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(palette().color(QPalette::Highlight), ringWidth));
            painter.setBrush(Qt::NoBrush);
            const qreal inset = ringWidth / 2.0;
            painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), corner_, corner_);
        }

    private:
        void place()
        {
            QWidget* parent = control_ ? control_->parentWidget() : nullptr;
            if (!control_ || !parent || !control_->isVisible() || !control_->hasFocus()) {
                hide();
                return;
            }
            if (parentWidget() != parent)
                setParent(parent);
            const int band = ringWidth + ringGap;
            const QRect around = control_->geometry();
            const QRect room = parent->rect();
            // Outside the control where its parent has room for the band, else just inside it.
            QRect ring = around;
            ring.setLeft(around.left() - band >= room.left() ? around.left() - band : around.left());
            ring.setTop(around.top() - band >= room.top() ? around.top() - band : around.top());
            ring.setRight(around.right() + band <= room.right() ? around.right() + band : around.right());
            ring.setBottom(around.bottom() + band <= room.bottom() ? around.bottom() + band : around.bottom());
            setGeometry(ring);
            setMask(QRegion(rect()) - QRegion(rect().adjusted(ringWidth, ringWidth, -ringWidth, -ringWidth)));
            // Round where the control is: the screen's buttons have corners of 10, most else small ones.
            corner_ = (control_->property("pelorinAction").isValid() ? 10.0 : 4.0) + ringGap + ringWidth / 2.0;
            raise();
            show();
            update();
        }

        QPointer<QWidget> control_;
        qreal corner_ = 4;
    };

    void ringAround(QWidget* control)
    {
        if (!wearsRing(control)) {
            if (ring_)
                ring_->follow(nullptr);
            return;
        }
        // One ring for the application, moved to whichever control holds the keyboard.
        if (!ring_)
            ring_ = new Ring(control->parentWidget());
        ring_->follow(control);
    }

    QMetaObject::Connection ringFollower_;
    QPointer<Ring> ring_;
};

} // namespace pelorin
