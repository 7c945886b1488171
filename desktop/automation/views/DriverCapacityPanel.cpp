/*
 * Draws two cards from plain state values, one for a computer's capacity and one for its cloud
 * runs. A store's `changed` signal builds a fresh state with make() and hands it to setState(); a
 * state that differs is kept and leads to rebuild(), which makes the whole content widget anew and
 * swaps it in through replaceContent(). What a card shows therefore follows from state_ alone, and
 * a new field needs a place in the state before it can appear here. The helpers at the top each
 * turn one piece of state into one widget.
 */
#include "desktop/automation/views/DriverCapacityPanel.h"

#include "client/store/CloudRunsStore.h"
#include "client/store/DriverRuntimeStore.h"
#include "design/DeskFact.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin {

namespace {

using namespace Qt::StringLiterals;

// One width for every fact, so the details line up across groups as well as within one.
constexpr int factLabelWidth = 150;

// Needs a clock that counts from the Unix epoch. The cast drops what is below a millisecond:
// 1,500.7 ms after the epoch becomes 1500. The result is in local time, Qt's default for this
// call.
QDateTime nowOf(WallClock& clock)
{
    using namespace std::chrono;
    return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(clock.now().time_since_epoch()).count());
}

PelorinText* text(const QString& value, double size, QFont::Weight weight, PelorinColorRole color, QWidget* parent)
{
    auto* label = new PelorinText(value, PelorinTypography::font(size, weight), color, parent);
    label->setWrapping();
    return label;
}

// The state supplies the colour and, when it has one, the object name by which the widget can be
// found; an empty identifier leaves the label unnamed.
PelorinText* line(const DriverStatusLine& value, double size, QWidget* parent)
{
    auto* label = text(value.text, size, QFont::Normal, value.color, parent);
    if (!value.identifier.isEmpty())
        label->setObjectName(value.identifier);
    return label;
}

// The title and note every panel opens with.
void addHeading(QVBoxLayout* column, const QString& title, const QString& detail, QWidget* parent)
{
    // Only the title is marked as a heading for assistive technology; the note below it stays
    // ordinary text.
    auto* heading = text(title, 17, QFont::DemiBold, PelorinColorRole::textPrimary, parent);
    setAccessibleTreatment(heading, AccessibleTreatment::heading);
    column->addWidget(heading);
    column->addWidget(text(detail, 12, QFont::Normal, PelorinColorRole::textSecondary, parent));
}

QWidget* capacityGroup(const DriverCapacityGroup& group, QWidget* parent)
{
    using DriverControlPresentation::CapacityTone;
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(text(group.title, 14, QFont::DemiBold, PelorinColorRole::textPrimary, box));
    for (const auto& row : group.rows) {
        auto* fact = new DeskFact(row.label, row.detail, factLabelWidth, box);
        // A normal row keeps DeskFact's own colour. Good becomes success and every other tone
        // becomes attention, so a tone added later shows as attention until it gets a case here.
        if (row.tone != CapacityTone::normal)
            fact->valueText()->setColorRole(row.tone == CapacityTone::good ? PelorinColorRole::success
                                                                           : PelorinColorRole::attention);
        column->addWidget(fact);
    }
    return box;
}

QWidget* blockedBanner(const QString& banner, QWidget* parent)
{
    // Made without a parent because the card takes it over in setContent() below.
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Stretch 0 against 1 gives the text all the spare width, and the top alignment keeps the
    // symbol beside the first line when the banner wraps.
    row->addWidget(new PelorinSymbol(u"exclamationmark.triangle"_s, 13, PelorinColorRole::attention, content), 0,
                   Qt::AlignTop);
    row->addWidget(text(banner, 13, QFont::Normal, PelorinColorRole::attention, content), 1);
    setAccessibleTreatment(content, AccessibleTreatment::combined);
    auto* card = new PelorinCard(PelorinCardLevel::raised, 12, parent);
    card->setContent(content);
    card->setObjectName(u"driver.capacity.blocked"_s);
    return card;
}

QWidget* cloudRunRow(const DriverCloudRunRowState& run, QWidget* parent)
{
    auto* box = new QWidget(parent);
    // The request makes the name specific to the row: "r7" gives "driver.cloudRuns.row.r7". Two
    // rows with the same request would share a name.
    box->setObjectName(u"driver.cloudRuns.row."_s + run.request);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(5);
    column->addWidget(text(run.title, 14, QFont::DemiBold, PelorinColorRole::textPrimary, box));
    column->addWidget(text(run.backend, 12, QFont::Normal, PelorinColorRole::textSecondary, box));
    column->addWidget(text(run.status, 13, QFont::Normal, PelorinColorRole::textPrimary, box));
    column->addWidget(text(run.started, 12, QFont::Normal, PelorinColorRole::textSecondary, box));
    column->addWidget(text(run.model, 12, QFont::Normal, PelorinColorRole::textSecondary, box));
    if (run.pr) {
        auto* pr = text(*run.pr, 12, QFont::Normal, PelorinColorRole::textSecondary, box);
        // Lets the owner select and copy this text by mouse or keyboard; the row's other labels
        // are left as they are.
        pr->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(pr);
    }
    if (run.unconfirmed)
        column->addWidget(text(QString::fromUtf16(DriverStatusText::unconfirmedOutcome), 12, QFont::Normal,
                               PelorinColorRole::attention, box));
    // Read as one element, in the words the presentation chose for it.
    box->setAccessibleName(run.accessibleLabel);
    setAccessibleTreatment(box, AccessibleTreatment::combined);
    return box;
}

// Takes the old content out of the tree at once, so the new one's names are the only ones.
void replaceContent(PelorinCard* card, QWidget* content)
{
    // Nothing to remove on the first build. Later, the old content is hidden before it loses its
    // parent, since a widget without a parent is a window of its own. Deletion waits for the event
    // loop, so a handler still running inside the old content does not lose its object.
    if (QWidget* old = card->content()) {
        old->hide();
        card->layout()->removeWidget(old);
        old->setParent(nullptr);
        old->deleteLater();
    }
    card->setContent(content);
    // Qt does not by itself show a child that joins a parent already on screen, hence the explicit
    // call.
    content->show();
}

} // namespace

// ---- capacity ---------------------------------------------------------------------------------

DriverCapacityPanel::DriverCapacityPanel(DriverCapacityPanelState state, QWidget* parent)
    : PelorinCard(PelorinCardLevel::surface, 16, parent)
{
    setState(std::move(state));
}

DriverCapacityPanel::DriverCapacityPanel(DriverRuntimeStore& store, WallClock& clock, QWidget* parent)
    : PelorinCard(PelorinCardLevel::surface, 16, parent)
{
    // The clock is read only when this runs, so an age on the card moves on with the store's next
    // `changed`, not with time passing.
    const auto update = [this, &store, &clock] {
        setState(DriverCapacityPanelState::make(store.host(), store.capacity(), store.capacityError(),
                                                store.diskFloorGB(), DriverStatusClock{nowOf(clock)}));
    };
    // With `this` as context the connection ends with the panel. The direct call after it fills
    // the card without waiting for a first signal.
    connect(&store, &DriverRuntimeStore::changed, this, update);
    update();
}

void DriverCapacityPanel::setState(DriverCapacityPanelState state)
{
    // An equal state costs no rebuild, and the store may signal for things this card does not
    // show. built_ covers the first call: a state equal to the default state_ would otherwise
    // return here and leave the card empty.
    if (built_ && state == state_)
        return;
    state_ = std::move(state);
    built_ = true;
    rebuild();
}

void DriverCapacityPanel::rebuild()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    addHeading(column, QString::fromUtf16(DriverStatusText::capacityTitle),
               QString::fromUtf16(DriverStatusText::capacityDetail), content);
    // Each optional part adds its widget only when set, so an absent one leaves no gap. The order
    // of these blocks is the order on the card: staleness, banner, spend, groups, time of reading,
    // message.
    if (state_.staleness)
        column->addWidget(line(*state_.staleness, 13, content));
    if (state_.blocked)
        column->addWidget(blockedBanner(*state_.blocked, content));
    if (state_.spend) {
        auto* spend = text(state_.spend->text, 17, QFont::DemiBold, state_.spend->color, content);
        spend->setObjectName(state_.spend->identifier);
        column->addWidget(spend);
    }
    for (const DriverCapacityGroup& group : state_.groups)
        column->addWidget(capacityGroup(group, content));
    if (state_.readAt)
        column->addWidget(line(*state_.readAt, 12, content));
    if (state_.message)
        column->addWidget(line(*state_.message, 13, content));
    replaceContent(this, content);
}

// ---- cloud runs -------------------------------------------------------------------------------

DriverCloudRunsPanel::DriverCloudRunsPanel(DriverCloudRunsPanelState state, QWidget* parent)
    : PelorinCard(PelorinCardLevel::surface, 16, parent)
{
    setObjectName(u"driver.cloudRuns"_s);
    setState(std::move(state));
}

DriverCloudRunsPanel::DriverCloudRunsPanel(CloudRunsStore& store, QWidget* parent)
    : PelorinCard(PelorinCardLevel::surface, 16, parent)
{
    setObjectName(u"driver.cloudRuns"_s);
    // Unlike the capacity card, this one takes no wall clock and passes a default
    // DriverStatusClock.
    const auto update = [this, &store] {
        setState(DriverCloudRunsPanelState::make(store.host(), store.report(), store.error(), DriverStatusClock{}));
    };
    connect(&store, &CloudRunsStore::changed, this, update);
    update();
}

void DriverCloudRunsPanel::setState(DriverCloudRunsPanelState state)
{
    // Besides saving work, this keeps a text selection in a row alive when the store signals
    // without a visible change, as a rebuild replaces every label.
    if (built_ && state == state_)
        return;
    state_ = std::move(state);
    built_ = true;
    rebuild();
}

void DriverCloudRunsPanel::rebuild()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    addHeading(column, QString::fromUtf16(DriverStatusText::cloudRunsTitle),
               QString::fromUtf16(DriverStatusText::cloudRunsDetail), content);
    // An error does not suppress the rows: both show when the state carries both.
    if (state_.error)
        column->addWidget(line(*state_.error, 13, content));
    for (const DriverCloudRunRowState& run : state_.rows)
        column->addWidget(cloudRunRow(run, content));
    if (state_.emptyLine)
        column->addWidget(line(*state_.emptyLine, 13, content));
    if (state_.unreadable)
        column->addWidget(text(*state_.unreadable, 12, QFont::Normal, PelorinColorRole::attention, content));
    replaceContent(this, content);
}

} // namespace pelorin
