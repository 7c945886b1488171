/*
 * Lays out the sidebar column and brings it in line with each DeskSidebarState handed to setState.
 * The place rows are built once in the constructor and afterwards change only in selection and
 * count; the computer rows are rebuilt when their ids or order change and are otherwise updated in
 * place. Picks travel the other way, as the signals placeChosen and computerChosen, and applying_
 * keeps a selection made by setState from coming back as a pick. ElidedLine holds a computer's
 * full name and shows as much of it as the current width allows.
 */
#include "desktop/shell/DeskSidebarView.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinWordmark.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelorin {

namespace {

// The label of a place row, with the count after it when there is one. On the selected row every
// part takes the text colour of the selection, as the title does: grey on the accent is unreadable.
class PlaceRowLabel : public QWidget {
public:
    PlaceRowLabel(const DeskSidebarState::PlaceRow& row, QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 4, 8, 4);
        layout->setSpacing(6);
        auto* label = new QWidget(this);
        label->setObjectName(row.identifier);
        label->setAccessibleName(row.title);
        auto* labelLayout = new QHBoxLayout(label);
        labelLayout->setContentsMargins(0, 0, 0, 0);
        labelLayout->setSpacing(8);
        symbol_ = new PelorinSymbol(row.symbol, 16, PelorinColorRole::textSecondary, label);
        setAccessibleTreatment(symbol_, AccessibleTreatment::hidden);
        labelLayout->addWidget(symbol_);
        title_ = new PelorinText(row.title, PelorinTextRole::body, PelorinColorRole::textPrimary, label);
        labelLayout->addWidget(title_);
        layout->addWidget(label);
        layout->addStretch(1);
        count = new PelorinText(QString(), PelorinTextRole::body, PelorinColorRole::textSecondary, this);
        count->setObjectName(QStringLiteral("desktop.section.questions.count"));
        count->hide();
        layout->addWidget(count);
        // The label lies over its list row, so clicks must pass through it for the list to select
        // the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setSelected(bool selected)
    {
        symbol_->setColorRole(selected ? PelorinColorRole::onAccent : PelorinColorRole::textSecondary);
        title_->setColorRole(selected ? PelorinColorRole::onAccent : PelorinColorRole::textPrimary);
        count->setColorRole(selected ? PelorinColorRole::onAccent : PelorinColorRole::textSecondary);
    }

    // Public because the view keeps this pointer in placeCounts_ and fills it on each setState.
    PelorinText* count;

private:
    PelorinSymbol* symbol_;
    PelorinText* title_;
};

} // namespace

ElidedLine::ElidedLine(QFont font, PelorinColorRole color, QWidget* parent)
    : PelorinText(QString(), std::move(font), color, parent)
{
    // Ignored lets the layout make the line narrower than its hint and also give it spare width;
    // the cut then follows from the width received.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// Compares with the full text and not with text(), which may hold the cut version. The size hint
// depends on the full text, so the layout is told of the change; the cut is also redone at once,
// because a new text at an unchanged width brings no resize event.
void ElidedLine::setFullText(const QString& text)
{
    if (text == full_)
        return;
    full_ = text;
    updateGeometry();
    elide();
}

// Measures the full text, not the shown one: a hint taken from the cut text would shrink with it,
// and the line would never ask for its room back. A text 120 wide with no contents margins and a
// margin() of 2 asks for 124.
QSize ElidedLine::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(full_) + margins.left() + margins.right() + 2 * margin(),
            PelorinText::sizeHint().height()};
}

QSize ElidedLine::minimumSizeHint() const
{
    // Zero width lets a long name shrink as far as the column needs without widening the sidebar.
    return {0, PelorinText::minimumSizeHint().height()};
}

void ElidedLine::resizeEvent(QResizeEvent* event)
{
    PelorinText::resizeEvent(event);
    elide();
}

bool ElidedLine::event(QEvent* event)
{
    // The base class handles the event first, so that the cut is measured once it has dealt with
    // the new font.
    const bool handled = PelorinText::event(event);
    if (event->type() == QEvent::FontChange)
        elide();
    return handled;
}

// Cuts full_ afresh each time, so a line that grows wider regains its lost letters. With a
// contents width of 100 and a margin() of 2, the text gets 96. Setting the text only when the cut
// differs spares needless label updates during a resize.
void ElidedLine::elide()
{
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width() - 2 * margin());
    if (shown != text())
        setText(shown);
}

DeskSidebarView::DeskSidebarView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("desktop.sidebar"));
    setMinimumWidth(columnMinimumWidth);
    setMaximumWidth(columnMaximumWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 18, 14, 16);
    column->setSpacing(24);

    column->addWidget(new PelorinWordmark(this), 0, Qt::AlignLeft);

    places_ = new QListWidget(this);
    places_->setObjectName(QStringLiteral("desktop.places"));
    places_->setAccessibleName(QStringLiteral("Places"));
    places_->setFrameShape(QFrame::NoFrame);
    places_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    places_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    places_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Together with the Maximum height below, this keeps the list as tall as its rows and leaves
    // the rest of the column to the computers.
    places_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    places_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // These rows fix the number, order, titles and symbols of the places for the life of the view.
    // setState matches later states to them by index and reads only the selection and the count,
    // so a state must list its places in this same order.
    const DeskSidebarState initial = [] {
        DeskSidebarState s;
        s.places = {{DeskPlace::today, QStringLiteral("Today"), QStringLiteral("sun.max"),
                     QStringLiteral("desk.place.today"), true, 0},
                    {DeskPlace::work, QStringLiteral("Work"), QStringLiteral("square.stack.3d.up"),
                     QStringLiteral("desk.place.work"), false, 0},
                    {DeskPlace::settings, QStringLiteral("Settings"), QStringLiteral("gearshape"),
                     QStringLiteral("desk.place.settings"), false, 0}};
        return s;
    }();
    for (const auto& row : initial.places) {
        auto* item = new QListWidgetItem(places_);
        // The click handler reads this value back and sends it as the tag of placeChosen.
        item->setData(Qt::UserRole, rawValue(row.place));
        // The item has no text of its own, since the title is drawn by the widget set on it, so
        // the title is given here for assistive tools.
        item->setData(Qt::AccessibleTextRole, row.title);
        auto* label = new PlaceRowLabel(row, places_);
        // The item needs an explicit height taken from its label, as the list does not measure
        // item widgets; 4 is added to it.
        item->setSizeHint(label->sizeHint() + QSize(0, 4));
        places_->setItemWidget(item, label);
        // Pushed in row order, so that index i here is row i of the list.
        placeCounts_.push_back(label->count);
    }
    // Either item may be null, for instance the previous one at the first selection. The cast
    // holds because each item was given a PlaceRowLabel above. Recolouring happens for picks and
    // for setState alike, but only a pick emits placeChosen.
    connect(places_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item, QListWidgetItem* previous) {
        for (auto [row, selected] : {std::pair{previous, false}, std::pair{item, true}})
            if (row)
                static_cast<PlaceRowLabel*>(places_->itemWidget(row))->setSelected(selected);
        if (!applying_ && item)
            emit placeChosen(item->data(Qt::UserRole).toString());
    });
    column->addWidget(places_);

    // The computers scroll below the places, so that however many there are each row keeps its
    // height and the places stay in view.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("desktop.computers.scroll"));
    // The rows take the keyboard; the area itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the computer column follow the viewport's width, so long names are cut instead of
    // running out of sight sideways.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    computers_ = new QWidget(scroll);
    computers_->setObjectName(QStringLiteral("desktop.computers"));
    computers_->setAutoFillBackground(false);
    computerColumn_ = new QVBoxLayout(computers_);
    computerColumn_->setContentsMargins(0, 0, 0, 0);
    computerColumn_->setSpacing(8);
    computerColumn_->addStretch(1);
    scroll->setWidget(computers_);
    column->addWidget(scroll, 1);

    // Comes last because it needs the rows, the connection and the computer column in place. It
    // selects Today, which colours that row through the handler above without emitting
    // placeChosen.
    setState(initial);
}

QSize DeskSidebarView::sizeHint() const
{
    // Asks for 205 at first, inside the allowed range of 190 to 240.
    return {columnIdealWidth, QWidget::sizeHint().height()};
}

// Gives null for an id without a row. The button lives only until the next rebuild, so callers
// should look it up again after setState and not keep it.
QPushButton* DeskSidebarView::computerRow(const QUuid& id) const
{
    const auto found = computerRows_.find(id);
    return found == computerRows_.end() ? nullptr : found->second.button;
}

ElidedLine* DeskSidebarView::computerTitle(const QUuid& id) const
{
    const auto found = computerRows_.find(id);
    return found == computerRows_.end() ? nullptr : found->second.title;
}

// Applies the places first, under applying_, then the computers. Places beyond the rows built in
// the constructor are ignored, and a state with no selected place leaves the list's selection as
// it was.
void DeskSidebarView::setState(const DeskSidebarState& state)
{
    applying_ = true;
    for (std::size_t i = 0; i < state.places.size() && i < placeCounts_.size(); ++i) {
        const auto& row = state.places[i];
        if (row.selected)
            places_->setCurrentRow(int(i));
        PelorinText* count = placeCounts_[i];
        // A count of 3 shows "3" and is read as "3 waiting for you"; a count of 0 hides the number
        // and empties the row's description below.
        count->setVisible(row.count >= 1);
        if (row.count >= 1) {
            count->setText(QString::number(row.count));
            count->setAccessibleName(DeskSidebarState::countAccessibleName(row.count));
        }
        // The count is a widget on the row, which the list's accessibility does not show: the row
        // itself tells it.
        const QString told = row.count >= 1 ? DeskSidebarState::countAccessibleName(row.count) : QString();
        if (QListWidgetItem* item = places_->item(int(i));
            item && item->data(Qt::AccessibleDescriptionRole).toString() != told)
            item->setData(Qt::AccessibleDescriptionRole, told);
    }
    applying_ = false;

    std::vector<QUuid> order;
    for (const auto& row : state.computers)
        order.push_back(row.id);
    // Rebuilding only when the ids or their order differ lets a row keep its button, and with it
    // the keyboard focus, when just its label or symbol changes.
    if (order != computerOrder_)
        rebuildComputers(state);
    // The check above guarantees an entry for each id, so the lookup never creates one with null
    // widgets. If an id occurs twice, both pass through the same row and the later one stays, as
    // with the labels of the state.
    for (const auto& row : state.computers)
        updateComputer(computerRows_[row.id], row);
    state_ = state;
}

void DeskSidebarView::rebuildComputers(const DeskSidebarState& state)
{
    // The symbol, title and label are children of the button and go with it; deleting the button
    // also takes it out of the column.
    for (auto& [id, widgets] : computerRows_)
        delete widgets.button;
    computerRows_.clear();
    computerOrder_.clear();
    for (const auto& row : state.computers) {
        // A repeated id gets one row, at the place of its first occurrence.
        if (computerRows_.contains(row.id))
            continue;
        ComputerWidgets widgets;
        widgets.button = new QPushButton(computers_);
        widgets.button->setFlat(true);
        widgets.button->setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(widgets.button);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(8);
        widgets.symbol = new PelorinSymbol(row.symbol, 16, row.symbolColor, widgets.button);
        // The symbol and both texts let the mouse through, so that a click anywhere on the row
        // reaches the button.
        widgets.symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleTreatment(widgets.symbol, AccessibleTreatment::hidden);
        layout->addWidget(widgets.symbol, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        widgets.title = new ElidedLine(PelorinTypography::font(13, QFont::Medium), PelorinColorRole::textPrimary,
                                       widgets.button);
        widgets.title->setAttribute(Qt::WA_TransparentForMouseEvents);
        widgets.label = new PelorinText(QString(), PelorinTypography::font(11, QFont::Normal),
                                        PelorinColorRole::textSecondary, widgets.button);
        widgets.label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(widgets.title);
        texts->addWidget(widgets.label);
        layout->addLayout(texts, 1);
        // Copied because the handler outlives the state that row refers to.
        const QUuid id = row.id;
        connect(widgets.button, &QPushButton::clicked, this, [this, id] { emit computerChosen(id); });
        // Above the stretch that holds the rows at the top.
        computerColumn_->insertWidget(computerColumn_->count() - 1, widgets.button);
        // The texts are still empty here; setState fills them through updateComputer straight
        // after the rebuild.
        computerRows_[row.id] = widgets;
        computerOrder_.push_back(row.id);
    }
}

void DeskSidebarView::updateComputer(ComputerWidgets& widgets, const DeskSidebarState::ComputerRow& row)
{
    // The symbol is replaced as a whole when its name or colour differs, and left alone otherwise.
    // The new one needs the same mouse and accessibility settings as the one made in
    // rebuildComputers.
    if (widgets.symbol->symbolName() != row.symbol || widgets.symbol->colorRole() != row.symbolColor) {
        auto* replacement = new PelorinSymbol(row.symbol, 16, row.symbolColor, widgets.button);
        replacement->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleTreatment(replacement, AccessibleTreatment::hidden);
        // The layout hands back the old symbol's item, which is ours to delete.
        delete widgets.button->layout()->replaceWidget(widgets.symbol, replacement);
        // replaceWidget only takes the old symbol out of the layout; the widget itself remains a
        // child of the button until deleted.
        delete widgets.symbol;
        widgets.symbol = replacement;
    }
    widgets.title->setFullText(row.title);
    widgets.label->setText(row.label);
    widgets.button->setObjectName(row.identifier);
    widgets.button->setToolTip(plainToolTip(row.tooltip));
    widgets.button->setAccessibleName(row.accessibleName);
    widgets.button->setAccessibleDescription(row.accessibleHint);
    // A push button takes its size from its own text and icon, not from a layout inside it, so
    // without this the row would be too low for its two lines. It follows the text updates so that
    // it measures the current content.
    widgets.button->setMinimumHeight(widgets.button->layout()->sizeHint().height());
}

} // namespace pelorin
