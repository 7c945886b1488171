/*
 * Builds a table of effort menus, one row per job class and one column per risk, and keeps it in
 * step with the store. The constructor creates the controls once and files them in cells_ under
 * their class and risk; after that, render() only updates them. A choice goes from a menu to
 * store_.setEffort, and the display comes back from the store through renderCell, so the widgets
 * hold no policy of their own. The store is held by reference and must outlive the grid.
 */
#include "desktop/routing/views/RoutingEffortGrid.h"

#include "design/PelorinChip.h"
#include "design/PelorinText.h"
#include "desktop/routing/RoutingPresentation.h"
#include "desktop/routing/RoutingStore.h"

#include <QComboBox>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Joins class and risk with a dot. The same key ends the cell's object name and its entry in the
// store's field errors, so changing the format here would stop refusals from reaching their cell.
QString effortGridKey(JobClass klass, Risk risk)
{
    return QString(rawString(klass)) + u'.' + QString(rawString(risk));
}

// A cell's menu: as wide as the levels it lists, and ready to shorten the shown level with an
// ellipsis where the pane is too narrow for the grid, rather than reach past it.
class EffortPicker : public QComboBox {
public:
    using QComboBox::QComboBox;

    // Lowers only the minimum: a menu that needs 110 pixels may shrink to 72, while one that needs
    // 60 keeps 60. The preferred size is untouched, so the full width is used where there is room.
    QSize minimumSizeHint() const override
    {
        const QSize whole = QComboBox::minimumSizeHint();
        return {std::min(whole.width(), shortest), whole.height()};
    }

private:
    static constexpr int shortest = 72;
};

} // namespace

QString RoutingEffortGrid::levelTitle(EffortCell level)
{
    switch (level) {
    case EffortCell::low: return u"Low"_s;
    case EffortCell::medium: return u"Medium"_s;
    case EffortCell::high: return u"High"_s;
    case EffortCell::xhigh: return u"Extra high"_s;
    case EffortCell::max: return u"Max"_s;
    case EffortCell::ultra: return u"Ultra"_s;
    case EffortCell::unknown: break;
    }
    return u"Not recognised"_s;
}

// Text that names no level, and text that parses to the unknown level itself, both come back
// unchanged, so the reader sees the sent word rather than "Not recognised".
QString RoutingEffortGrid::effortText(const QString& effort)
{
    const std::optional<EffortCell> level = enumFromRaw<EffortCell>(effort);
    if (!level || *level == EffortCell::unknown)
        return effort;
    return levelTitle(*level);
}

RoutingEffortGrid::RoutingEffortGrid(RoutingStore& store, QWidget* parent) : QWidget(parent), store_(store)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const QFont headerFont = PelorinTypography::font(11, QFont::DemiBold);
    grid->addWidget(new PelorinText(u"Task type"_s, headerFont, PelorinColorRole::textSecondary, this), 0, 0);
    int column = 1;
    for (Risk risk : RoutingPresentation::risks)
        grid->addWidget(new PelorinText(RoutingPresentation::riskTitle(risk) + u" risk"_s, headerFont,
                                        PelorinColorRole::textSecondary, this),
                        0, column++);

    int row = 1;
    for (JobClass klass : RoutingPresentation::classes) {
        const QString classTitle = RoutingPresentation::classTitle(klass);
        grid->addWidget(new PelorinText(classTitle, PelorinTypography::font(13, QFont::Normal),
                                        PelorinColorRole::textPrimary, this),
                        row, 0, Qt::AlignLeft | Qt::AlignTop);
        column = 1;
        for (Risk risk : RoutingPresentation::risks) {
            const QString id = u"routing.effort."_s + effortGridKey(klass, risk);
            auto* box = new QWidget(this);
            auto* stack = new QVBoxLayout(box);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(2);
            stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

            Cell cell;
            cell.picker = new EffortPicker(box);
            cell.picker->setObjectName(id);
            // Sized to the levels it lists, so every cell of the same choices is as wide.
            cell.picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            cell.picker->setAccessibleName(classTitle + u" at "_s + RoutingPresentation::riskTitle(risk).toLower() +
                                           u" risk"_s);
            stack->addWidget(cell.picker, 0, Qt::AlignLeft);

            cell.changed = new PelorinChip(u"Changed"_s, PelorinChip::Tone::attention, box);
            cell.changed->setObjectName(id + u".changed"_s);
            stack->addWidget(cell.changed, 0, Qt::AlignLeft);

            cell.error = new PelorinText(QString(), PelorinTypography::font(11, QFont::Normal),
                                         PelorinColorRole::danger, box);
            cell.error->setWrapping();
            cell.error->setObjectName(id + u".error"_s);
            stack->addWidget(cell.error);

            // activated fires for a user's choice and not for setCurrentIndex, so rendering cannot
            // write back to the store. The cell is looked up at that moment because the local one
            // is copied into cells_ only after this connection is made.
            connect(cell.picker, &QComboBox::activated, this, [this, klass, risk](int index) {
                const QVariant chosen = cells_.at({klass, risk}).picker->itemData(index);
                if (chosen.isValid())
                    store_.setEffort(klass, risk, static_cast<EffortCell>(chosen.toInt()));
            });
            grid->addWidget(box, row, column++, Qt::AlignLeft | Qt::AlignTop);
            cells_.emplace(std::pair{klass, risk}, cell);
        }
        ++row;
    }
    // After the loops column is one past the last risk; stretching that empty column takes up the
    // spare width and keeps the menus together on the left.
    grid->setColumnStretch(column, 1);
    render();
}

void RoutingEffortGrid::render()
{
    for (auto& [key, cell] : cells_)
        renderCell(key.first, key.second, cell);
}

void RoutingEffortGrid::renderCell(JobClass klass, Risk risk, Cell& cell)
{
    const std::optional<RoutingOverview>& overview = store_.overview();
    const EffortCell current = store_.effort(klass, risk);

    // Clearing, filling and selecting would otherwise emit index changes to anyone listening to
    // the picker.
    const QSignalBlocker quiet(cell.picker);
    // The unrecognised entry exists only while the draft holds such a value: with six known levels
    // the menu has six entries, or seven in that case.
    const int wanted = current == EffortCell::unknown ? int(RoutingPresentation::levels.size()) + 1
                                                       : int(RoutingPresentation::levels.size());
    // The count alone tells which of the two lists is in place, so the menu is rebuilt on its
    // first render, when it is empty, and when the value passes between known and unknown.
    if (cell.picker->count() != wanted) {
        cell.picker->clear();
        for (EffortCell level : RoutingPresentation::levels)
            cell.picker->addItem(levelTitle(level), int(level));
        if (current == EffortCell::unknown)
            cell.picker->addItem(levelTitle(EffortCell::unknown), int(EffortCell::unknown));
    }
    // Selection goes by the stored level and not by position; findData gives -1 for a level not
    // listed, which leaves the menu with no selection.
    cell.picker->setCurrentIndex(cell.picker->findData(int(current)));
    cell.picker->setEnabled(store_.canEdit());

    QString defaultText;
    QString changedText;
    // Until an overview has been read there is no default to name, and both texts stay empty.
    if (overview) {
        const QString title = levelTitle(effortCell(overview->defaults.effort, klass, risk).value_or(EffortCell::unknown));
        defaultText = u"Default: "_s + title;
        changedText = u"Changed from the default, "_s + title;
    }
    cell.picker->setToolTip(plainToolTip(defaultText));
    cell.changed->setAccessibleName(changedText);
    cell.changed->setVisible(store_.effortDiffersFromDefault(klass, risk));

    // Refusals are keyed by "effort." and the cell's key; with no entry the text is cleared as
    // well as hidden, so an old message cannot linger.
    const auto error = store_.fieldErrors().find(u"effort."_s + effortGridKey(klass, risk));
    const bool hasError = error != store_.fieldErrors().end();
    cell.error->setText(hasError ? error->second : QString());
    cell.error->setVisible(hasError);
}

} // namespace pelorin
