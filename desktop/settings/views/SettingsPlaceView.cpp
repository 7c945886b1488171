/*
 * Shows the list of panes beside a stack holding the chosen one. The coordinator holds the choice:
 * a click or an arrow key sets it there, and render() then brings rows, focus and stack in line
 * with it. Changes made elsewhere reach render() through followChanges. Rows are rebuilt when the
 * set of offered panes changes, while each pane's view is made on first showing and then kept.
 * Those views may use the place's service and announcer, so they are destroyed before them.
 */
#include "desktop/settings/views/SettingsPlaceView.h"

#include "design/AccessibleList.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/DesignAccessibility.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinColors.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/connection/views/ConnectionBackgroundService.h"
#include "desktop/settings/views/SettingsDivider.h"
#include "desktop/settings/views/SettingsPanes.h"
#include "desktop/support/DesktopServices.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

// ---- a row -------------------------------------------------------------------------------------

namespace {

// The list's width less its margins and the row's.
constexpr int rowTextWidth = SettingsPlaceView::listWidth - 20 - 20;

} // namespace

// The row is a checkable button whose face is made of child widgets. Its own text is set but never
// painted, since paintEvent draws just the selection.
SettingsPlaceRow::SettingsPlaceRow(DeskSettingsPane pane, QWidget* parent) : QAbstractButton(parent), pane_(pane)
{
    setObjectName(SettingsPlaceView::identifier(pane));
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setText(SettingsPlaceView::title(pane));
    setAccessibleName(SettingsPlaceView::title(pane));
    setAccessibleDescription(SettingsPlaceView::subtitle(pane));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Wrapped words make the height depend on the width; the layout asks heightForWidth only when
    // the policy says so.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);
    auto* label = new QHBoxLayout;
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(8);
    auto* symbol = new PelorinSymbol(SettingsPlaceView::symbol(pane), 16, PelorinColorRole::textPrimary, this);
    // The children let the mouse through, so a press on the symbol or the words lands on the
    // button itself.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(symbol);
    auto* title = new PelorinText(SettingsPlaceView::title(pane), PelorinTextRole::body, PelorinColorRole::textPrimary,
                                  this);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A button's children would draw in its button text colour, not their own.
    title->setForegroundRole(QPalette::WindowText);
    title->setWrapping();
    // The list has a fixed width, so the words know theirs and the row its height.
    title->setMaximumWidth(rowTextWidth - 24);
    // The 24 taken off the title's width above is the symbol's 16 and the spacing of 8; the
    // subtitle stands under both and gets the full text width.
    label->addWidget(title, 1);
    column->addLayout(label);
    auto* subtitle = new PelorinText(SettingsPlaceView::subtitle(pane), PelorinTextRole::caption,
                                     PelorinColorRole::textSecondary, this);
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle->setForegroundRole(QPalette::WindowText);
    subtitle->setWrapping();
    // Two lines at most; the row's accessible description holds the whole subtitle.
    subtitle->setMaximumLines(2);
    subtitle->setMaximumWidth(rowTextWidth);
    column->addWidget(subtitle);
    // An item of the pane list, read by its title and subtitle.
    setAccessibleListItem(this, parent, [this] { click(); });
}

QSize SettingsPlaceRow::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

bool SettingsPlaceRow::hasHeightForWidth() const
{
    return true;
}

// The layout's total includes its margins, so the row is as tall as its wrapped title and subtitle
// need at this width.
int SettingsPlaceRow::heightForWidth(int width) const
{
    return layout() ? layout()->totalHeightForWidth(width) : QAbstractButton::heightForWidth(width);
}

void SettingsPlaceRow::paintEvent(QPaintEvent*)
{
    // Only the selection is drawn: the keyboard is always on the selected row, ringed by the style.
    if (!isChecked())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(face, PelorinColors::of(this, PelorinColorRole::raised));
    // The raised face alone hardly parts from the list in the light scheme: an accent bar at the
    // leading edge marks the selection at 3:1 or more in both.
    QPainterPath bar;
    // The bar keeps 1.5 pixels from the leading edge in both directions. In a right-to-left row
    // 200 wide it runs from 195.5 to 198.5, which mirrors 1.5 to 4.5.
    const qreal inset = 6;
    const QRectF edge = layoutDirection() == Qt::RightToLeft
                            ? QRectF(width() - 4.5, inset, 3, height() - 2 * inset)
                            : QRectF(1.5, inset, 3, height() - 2 * inset);
    bar.addRoundedRect(edge, 1.5, 1.5);
    painter.fillPath(bar, PelorinColors::of(this, PelorinColorRole::accent));
}

// Arrow keys are taken before QAbstractButton sees them, as it would move among the group's
// buttons by itself and bypass the coordinator.
void SettingsPlaceRow::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out because it tells where the key sits, not that a modifier is
    // held. Shift+Down, for example, is not plain and goes to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        emit stepped(event->key() == Qt::Key_Up ? -1 : 1);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- the place ---------------------------------------------------------------------------------

SettingsPlaceView::SettingsPlaceView(DeskSettingsSite& coordinator, QWidget* parent)
    : SettingsPlaceView(coordinator, Surroundings{}, parent)
{
}

// Order matters here: the list, group and stack must exist before the first render(), which uses
// all three.
SettingsPlaceView::SettingsPlaceView(DeskSettingsSite& coordinator, Surroundings surroundings, QWidget* parent)
    : QWidget(parent), coordinator_(&coordinator), surroundings_(std::move(surroundings)),
      announcer_(std::make_unique<AccessibleEventAnnouncer>(this))
{
    setObjectName(u"settings.place"_s);
    if (!surroundings_.services)
        surroundings_.services = std::make_shared<SystemDesktopServices>();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list_ = new QWidget(this);
    list_->setObjectName(u"settings.sections"_s);
    list_->setAccessibleName(u"Settings"_s);
    setAccessibleList(list_, [this] {
        std::vector<QWidget*> rows;
        // The list can be asked for its rows before the group below is made, so a null group gives
        // no rows.
        for (QAbstractButton* button : group_ ? group_->buttons() : QList<QAbstractButton*>())
            rows.push_back(button);
        return rows;
    });
    list_->setFixedWidth(listWidth);
    list_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    choices_ = new QVBoxLayout(list_);
    choices_->setContentsMargins(10, 16, 10, 12);
    choices_->setSpacing(2);
    // The stretch goes in first and render() inserts the rows before it, which keeps them at the
    // top.
    choices_->addStretch(1);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    row->addWidget(list_);
    row->addWidget(new SettingsDivider(Qt::Vertical, this));
    panes_ = new QStackedWidget(this);
    panes_->setObjectName(u"settings.detail"_s);
    // Ignored, so a tall pane does not force the window's height.
    panes_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    row->addWidget(panes_, 1);

    // idClicked comes from clicks and not from setChecked, so the selection made by render() does
    // not lead back here. The id is the pane's enum value, given in render().
    connect(group_, &QButtonGroup::idClicked, this, [this](int pane) {
        if (coordinator_)
            coordinator_->setSettingsPane(static_cast<DeskSettingsPane>(pane));
        // A click on the selected row changes nothing, and nothing clears the selection.
        render();
        // The list takes the keyboard, as a list does when it is clicked.
        if (QAbstractButton* selected = group_->checkedButton())
            selected->setFocus(Qt::MouseFocusReason);
    });
    // Must be made before followChanges, whose callback uses it.
    redraw_ = std::make_unique<OncePerTurn>(this, [this] { render(); });
    coordinator.followChanges(this, [this] { redraw_->request(); });
    // Called directly, so the rows and the first pane are there when the constructor returns.
    render();
}

// Left to QWidget, the children would be deleted after this class's members, when ownService_ and
// announcer_ are already gone. Deleting the stack here also takes it out of the child list, so it
// is not deleted twice.
SettingsPlaceView::~SettingsPlaceView()
{
    // The panes go first: they hold the service and leave the coordinator's screens as they go.
    delete panes_;
}

namespace {

// The listed pane's words; none for a pane that is not listed.
QString wordOf(DeskSettingsPane pane, QString SettingsPane::*word)
{
    // The word is chosen by a pointer to member, so the four lookups below share this handling of
    // an unlisted pane.
    const SettingsPane* found = SettingsPanes::find(pane);
    return found ? found->*word : QString();
}

} // namespace

QString SettingsPlaceView::caseName(DeskSettingsPane pane)
{
    return wordOf(pane, &SettingsPane::caseName);
}

QString SettingsPlaceView::title(DeskSettingsPane pane)
{
    return wordOf(pane, &SettingsPane::title);
}

QString SettingsPlaceView::symbol(DeskSettingsPane pane)
{
    return wordOf(pane, &SettingsPane::symbol);
}

QString SettingsPlaceView::subtitle(DeskSettingsPane pane)
{
    return wordOf(pane, &SettingsPane::subtitle);
}

// The connection pane gives "settings.section.connection", which is also its row's object name.
QString SettingsPlaceView::identifier(DeskSettingsPane pane)
{
    return u"settings.section."_s + caseName(pane);
}

// Follows listed_, so the rows come in the order shown.
std::vector<SettingsPlaceRow*> SettingsPlaceView::rows() const
{
    std::vector<SettingsPlaceRow*> out;
    for (const DeskSettingsPane pane : listed_) {
        if (SettingsPlaceRow* found = row(pane))
            out.push_back(found);
    }
    return out;
}

// The cast holds because render() puts nothing but SettingsPlaceRow objects in the group. Null for
// a pane that has no row now.
SettingsPlaceRow* SettingsPlaceView::row(DeskSettingsPane pane) const
{
    return static_cast<SettingsPlaceRow*>(group_->button(int(pane)));
}

QWidget* SettingsPlaceView::currentPane() const
{
    return panes_->currentWidget();
}

// A shared service wins over the place's own. Without one this is null until a pane has asked
// through its Site.
ConnectionLocalService* SettingsPlaceView::service() const
{
    if (surroundings_.sharedService)
        return surroundings_.sharedService;
    return ownService_.get();
}

// Can be called at any time and repeatedly: with nothing changed it rebuilds no row and makes no
// pane. Does nothing once the coordinator is gone.
void SettingsPlaceView::render()
{
    if (!coordinator_)
        return;
    const DeskSettingsPane shown = coordinator_->shownSettingsPane();
    const std::vector<DeskSettingsPane> visible = SettingsPanes::visible(*coordinator_);

    // Rows are replaced only when the offered panes differ, so an ordinary change of selection
    // keeps the row objects and their keyboard focus.
    if (visible != listed_) {
        for (QAbstractButton* button : group_->buttons()) {
            group_->removeButton(button);
            delete button;
        }
        int index = 0;
        for (const DeskSettingsPane pane : visible) {
            auto* button = new SettingsPlaceRow(pane, list_);
            // The enum value as id is what lets row(), the click handler and the lookup of the
            // shown pane find each other's button.
            group_->addButton(button, int(pane));
            choices_->insertWidget(index++, button);
            connect(button, &SettingsPlaceRow::stepped, this, [this, pane](int by) { step(pane, by); });
        }
        listed_ = visible;
    }
    // The group is exclusive, so checking this row unchecks the previous one. A shown pane without
    // a row leaves the checks as they are.
    if (QAbstractButton* button = group_->button(int(shown)))
        button->setChecked(true);
    for (QAbstractButton* button : group_->buttons())
        setAccessibleChosen(button, button->isChecked());
    // The list is one stop of the keyboard, on its selected row: Tab passes the other rows by, and
    // the keyboard follows the selection wherever it moves, so no other row looks chosen.
    QAbstractButton* selected = group_->checkedButton();
    // Noted before focus is moved, so the keyboard is brought to the selected row only if some row
    // already had it; focus inside a pane stays there.
    const bool listHeld = QApplication::focusWidget() && group_->buttons().contains(QApplication::focusWidget());
    for (QAbstractButton* button : group_->buttons())
        button->setFocusPolicy(button == selected ? Qt::StrongFocus : Qt::NoFocus);
    if (listHeld && selected && !selected->hasFocus())
        selected->setFocus(Qt::OtherFocusReason);

    // Views are kept in made_ for the life of the place, so going back to a pane finds it as it
    // was left.
    auto found = made_.find(shown);
    if (found == made_.end()) {
        QWidget* pane = makePane(shown);
        panes_->addWidget(pane);
        found = made_.emplace(shown, pane).first;
    }
    panes_->setCurrentWidget(found->second);
    shown_ = shown;
}

// Moves one place in the listed order without wrapping. With routing hidden, Down from accounts
// goes from index 1 to 2, automation; Up from the first row gives -1 and is ignored.
void SettingsPlaceView::step(DeskSettingsPane from, int by)
{
    const auto at = std::ranges::find(listed_, from);
    if (!coordinator_ || at == listed_.end())
        return;
    const auto index = (at - listed_.begin()) + by;
    if (index < 0 || index >= std::ssize(listed_))
        return;
    coordinator_->setSettingsPane(listed_[std::size_t(index)]);
    // Rendered at once, while the old row still has the keyboard, so focus moves on to the new row
    // and the next arrow key starts from there.
    render();
}

QWidget* SettingsPlaceView::makePane(DeskSettingsPane pane)
{
    const SettingsPane* found = SettingsPanes::find(pane);
    // A blank widget, so render() still has something to put in the stack and to remember for this
    // pane.
    if (!found || !found->make)
        return new QWidget(panes_);
    // The Site lives only for this call, so a maker must copy what its view keeps. Its references
    // lead to the coordinator and to the place's own members.
    const SettingsPane::Site site{*coordinator_, surroundings_, *announcer_, [this]() -> ConnectionLocalService* {
                                      // Makes the service at most once, and not when a shared one
                                      // was given. The surroundings' maker comes first, and
                                      // ConnectionBackgroundService::withoutAgent() is used when
                                      // there is none.
                                      if (!surroundings_.sharedService && !ownService_)
                                          ownService_ = surroundings_.makeLocalService
                                                            ? surroundings_.makeLocalService()
                                                            : ConnectionBackgroundService::withoutAgent();
                                      return service();
                                  }};
    return found->make(site, panes_);
}

} // namespace pelorin
