/*
 * Shows and hides a content widget under a toggle button. Clicks and callers both go through
 * setOpen, which keeps the button's checked state, its chevron, the content's visibility and the
 * openChanged signal in step with open_. The button keeps its own copy of the open state so that
 * it can redraw the chevron by itself when the scheme or its font changes.
 */
#include "design/PelorinDisclosure.h"

#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "design/SymbolTable.h"

#include <QEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

class DisclosureToggle : public QToolButton {
public:
    explicit DisclosureToggle(QWidget* parent) : QToolButton(parent) {}

    void showChevron(bool open)
    {
        open_ = open;
        // The chevron follows the title's line height but never drops below 12: a height of 10
        // gives 12, a height of 18 gives 18.
        const int side = qMax(12, fontMetrics().height());
        setIconSize(QSize(side, side));
        const QPixmap chevron = SymbolTable::pixmap(open ? u"chevron.down"_s : u"chevron.right"_s, QSize(side, side),
                                                    PelorinColors::of(this, PelorinColorRole::textSecondary),
                                                    devicePixelRatioF());
        setIcon(QIcon(chevron));
        // Checked tells assistive technologies that the group is open; it is not drawn as pressed.
        const QString look = u"QToolButton { border: none; background: transparent; padding: 2px 0px; color: %1; }"_s.arg(
            PelorinColors::of(this, PelorinColorRole::textPrimary).name());
        // Setting a style sheet can itself send change events that lead back here through event();
        // skipping an identical sheet stops that from going round.
        if (styleSheet() != look)
            setStyleSheet(look);
    }

protected:
    bool event(QEvent* event) override
    {
        // The chevron and the title take the scheme's colours and the title's size.
        if (isRestyleEvent(event) || event->type() == QEvent::FontChange)
            showChevron(open_);
        return QToolButton::event(event);
    }

private:
    bool open_ = false;
};

} // namespace

PelorinDisclosure::PelorinDisclosure(const QString& title, QWidget* content, int spacing, QWidget* parent)
    : QWidget(parent), toggle_(new DisclosureToggle(this)), content_(content)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    toggle_->setText(title);
    toggle_->setAccessibleName(title);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setAutoRaise(true);
    toggle_->setCheckable(true);
    toggle_->setCursor(Qt::PointingHandCursor);
    column->addWidget(toggle_, 0, Qt::AlignLeft);
    content_->setParent(this);
    column->addWidget(content_);
    // The click has already flipped the button's checked state; setOpen then sets the same value,
    // and setChecked emits no clicked signal, so nothing loops.
    connect(toggle_, &QToolButton::clicked, this, [this] { setOpen(!open_); });
    open_ = true;  // so that the first setOpen below settles every part
    setOpen(false);
}

void PelorinDisclosure::setOpen(bool open)
{
    if (open == open_)
        return;
    open_ = open;
    toggle_->setChecked(open);
    // The cast holds because the constructor puts a DisclosureToggle in toggle_ and nothing
    // replaces it.
    static_cast<DisclosureToggle*>(toggle_)->showChevron(open);
    content_->setVisible(open);
    emit openChanged(open);
}

void PelorinDisclosure::setTitleFont(const QFont& font)
{
    toggle_->setFont(font);
}

void PelorinDisclosure::setSpokenTitle(const QString& spoken)
{
    toggle_->setAccessibleName(spoken);
}

QString PelorinDisclosure::title() const
{
    return toggle_->text();
}

} // namespace pelorin
