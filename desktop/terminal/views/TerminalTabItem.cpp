/*
 * Draws one tab as a rounded pill with a title button and a close button, and turns clicks and the
 * Tab key into calls on the store. TerminalTabItem paints the fill, while the TerminalTabButton on
 * top of it paints the title and the focus ring. refresh() copies the tab record and the store's
 * selection into the two buttons, so a new selection shows after the next update(). Selected and
 * active are separate: the first comes from the store, the second from the caller, and it decides
 * whether the title can take the keyboard.
 */
#include "desktop/terminal/views/TerminalTabItem.h"

#include "design/PelorinAppStyle.h"
#include "design/SymbolTable.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/terminal/views/TerminalWorkspaceViewSupport.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr qreal tabCornerRadius = 8;
constexpr int closeMarkSize = 11;

QFont tabTitleFont(bool selected)
{
    return terminalRoleFont(12, selected ? QFont::DemiBold : QFont::Normal);
}

} // namespace

// The ring has to stand out from the fill: on the accent fill of a selected tab an accent ring
// would vanish, so onAccent is used there. Without focus the ring stays unset and the title button
// draws none.
TerminalTabLook TerminalTabLook::of(bool selected, bool focused)
{
    TerminalTabLook look;
    look.fill = selected ? PelorinColorRole::accent : PelorinColorRole::raised;
    look.title = selected ? PelorinColorRole::onAccent : PelorinColorRole::textPrimary;
    look.weight = selected ? QFont::DemiBold : QFont::Normal;
    if (focused)
        look.ring = selected ? PelorinColorRole::onAccent : PelorinColorRole::accent;
    look.closeMark = selected ? PelorinColorRole::onAccent : PelorinColorRole::textSecondary;
    return look;
}

TerminalTabButton::TerminalTabButton(QWidget* parent) : QAbstractButton(parent)
{
    setFont(tabTitleFont(false));
    setCursor(Qt::PointingHandCursor);
}

void TerminalTabButton::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    setFont(tabTitleFont(selected));
    updateGeometry();
    update();
}

QSize TerminalTabButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // 10 on the leading side and 6 above and below; the close mark follows on the trailing side.
    // Room for the title in the selected (heavier) weight too, so selecting never cuts it.
    const QFontMetrics heavier(tabTitleFont(true));
    // With a title 60 wide in the normal weight and 66 in the heavier one, the hint is 10 + 66 + 4
    // = 80 both before and after selection, so neighbouring tabs needn't shift.
    return {10 + std::max(metrics.horizontalAdvance(text()), heavier.horizontalAdvance(text())) + 4,
            metrics.height() + 12};
}

// Room for the ellipsis alone; paintEvent() elides the title to whatever width the button gets.
QSize TerminalTabButton::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {10 + metrics.horizontalAdvance(u"…"_s) + 2, metrics.height() + 12};
}

bool TerminalTabButton::event(QEvent* event)
{
    // Tab must be seen before the widget hands it to ordinary focus movement.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        // The receiver answers through the reference, which works because a direct connection runs
        // it before emit returns. If nothing answers, handled stays false and Tab moves the focus
        // as usual.
        bool handled = false;
        emit tabPressed(handled);
        if (handled) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QAbstractButton::event(event);
}

void TerminalTabButton::paintEvent(QPaintEvent*)
{
    const TerminalTabLook current = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fading covers the title and the ring; the pill's fill is painted by the parent and keeps
    // its full strength.
    if (isDown())
        painter.setOpacity(0.8);
    painter.setPen(PelorinColors::of(this, current.title));
    painter.setFont(font());
    const QRect textArea = rect().adjusted(10, 6, 0, -6);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
    if (current.ring) {
        // The pill's own outline, drawn inside its edge; the pill reaches past the close mark.
        const QWidget* pill = parentWidget();
        const QRectF pillRect = pill ? QRectF(mapFrom(pill, QPoint(0, 0)), QSizeF(pill->size())) : QRectF(rect());
        QPainterPath outline;
        // The 2-wide pen is centred on the path, so an inset of 1 puts the stroke between the edge
        // and 2 inside it; the radius drops from 8 to 7 to follow the pill's corner.
        outline.addRoundedRect(pillRect.adjusted(1, 1, -1, -1), tabCornerRadius - 1, tabCornerRadius - 1);
        painter.setPen(QPen(PelorinColors::of(this, *current.ring), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
}

TerminalTabItem::TerminalTabItem(TerminalWorkspaceStore& store, TerminalTabRecord tab, bool active, QWidget* parent)
    : QWidget(parent), store_(store), tab_(std::move(tab)), active_(active)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    title_ = new TerminalTabButton(this);
    row->addWidget(title_, 1);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setMinimumSize(24, 24);
    close_->setIconSize(QSize(closeMarkSize, closeMarkSize));
    close_->setFocusPolicy(Qt::TabFocus);
    // The title draws its own ring, as a tab of the strip does.
    title_->setProperty(PelorinAppStyle::ownFocusRing, true);
    close_->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
    close_->setToolTip(u"Close tab (sessions keep running)"_s);
    row->addWidget(close_);

    connect(title_, &QAbstractButton::clicked, this, &TerminalTabItem::choose);
    connect(title_, &TerminalTabButton::tabPressed, this, [this](bool& handled) {
        handled = handsTabToPane(active_, store_.canNavigatePanes(), QGuiApplication::keyboardModifiers());
        if (!handled)
            return;
        title_->clearFocus();
        // The ids are copied first, so the focus request goes to this tab's pane even if tab_ is
        // replaced while the store handles the selection.
        const QUuid id = tab_.id;
        const QUuid pane = tab_.focusedPane;
        store_.selectTab(id, false);
        store_.requestKeyboardFocus(pane);
    });
    connect(close_, &QToolButton::clicked, this, [this] { store_.closeTab(tab_.id); });
    title_->installEventFilter(this);
    refresh();
}

void TerminalTabItem::update(TerminalTabRecord tab, bool active)
{
    tab_ = std::move(tab);
    active_ = active;
    refresh();
}

QString TerminalTabItem::identifier(const QUuid& tabID)
{
    return u"terminal.tab."_s + tabID.toString(QUuid::WithoutBraces).toUpper();
}

QString TerminalTabItem::accessibleLabel(const QString& title, bool keyboardFocused)
{
    return u"Terminal tab "_s + title + (keyboardFocused ? u", keyboard focus"_s : QString());
}

QString TerminalTabItem::closeLabel(const QString& title)
{
    return u"Close tab "_s + title + u", keeping its sessions running"_s;
}

// The mask leaves out flags such as KeypadModifier, so those don't stop the hand-over, while Ctrl,
// Alt, Shift or Meta does.
bool TerminalTabItem::handsTabToPane(bool active, bool canNavigatePanes, Qt::KeyboardModifiers modifiers)
{
    const auto held = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;
    return active && canNavigatePanes && !(modifiers & held);
}

// A parent is painted before its children, so the fill lies under the title, which paints no
// background, and the transparent close button.
void TerminalTabItem::paintEvent(QPaintEvent*)
{
    const TerminalTabLook look = TerminalTabLook::of(title_->isSelected(), title_->hasFocus());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), tabCornerRadius, tabCornerRadius);
    painter.fillPath(pill, PelorinColors::of(this, look.fill));
}

bool TerminalTabItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == title_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The label speaks of the keyboard; the pill's ring is drawn by the title.
        title_->setAccessibleName(accessibleLabel(tab_.title, event->type() == QEvent::FocusIn));
        // Qualified because this class's own update() hides the one of QWidget.
        QWidget::update();
    }
    return QWidget::eventFilter(watched, event);
}

void TerminalTabItem::refresh()
{
    const bool selected = store_.selectedTabID() && *store_.selectedTabID() == tab_.id;
    terminalIdentify(title_, identifier(tab_.id));
    title_->setText(tab_.title);
    title_->setSelected(selected);
    title_->setCheckable(false);
    title_->setAccessibleName(accessibleLabel(tab_.title, title_->hasFocus()));
    title_->setAccessibleDescription(selected ? u"selected"_s : QString());
    title_->setFocusPolicy(active_ ? Qt::StrongFocus : Qt::NoFocus);
    // Changing the focus policy doesn't take away focus the title already has, so it is cleared
    // here. That sends a FocusOut through eventFilter(), which drops the keyboard focus wording
    // from the label set above.
    if (!active_ && title_->hasFocus())
        title_->clearFocus();
    const TerminalTabLook look = TerminalTabLook::of(selected, title_->hasFocus());
    // The mark is a pixmap in a fixed colour, so it is made anew to follow the selection.
    close_->setIcon(QIcon(SymbolTable::pixmap(u"xmark"_s, QSize(closeMarkSize, closeMarkSize),
                                              PelorinColors::of(this, look.closeMark), devicePixelRatioF())));
    terminalDescribe(close_, closeLabel(tab_.title), u"Close tab (sessions keep running)"_s);
    QWidget::update();
}

void TerminalTabItem::choose()
{
    store_.selectTab(tab_.id, false);
    // setFocus() works even under the NoFocus policy, so this test is what keeps an inactive tab
    // from taking the keyboard.
    if (active_)
        title_->setFocus(Qt::OtherFocusReason);
}

} // namespace pelorin
