/*
 * Turns a run record into display text and shows it as one pressable row. setRun derives a
 * DriverRunRowState from the record, and apply carries it to the labels, chevron, tooltips and
 * accessible name when it differs from what is shown. The constructor creates empty labels and
 * then calls setRun, so first and later contents take the same path.
 */
#include "desktop/automation/views/DriverRunRow.h"

#include "client/models/AutomationCopy.h"
#include "desktop/automation/DriverControlPresentation.h"
#include "desktop/automation/DriverTaskReference.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinColors.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

constexpr double rowCornerRadius = 10;
const QString rowSeparator = u" \u00B7 "_s;

} // namespace

// Turns "timed_out" into "Timed Out". Splitting keeps empty parts, so a doubled underscore becomes
// two spaces and an empty phase stays empty; the check below leaves those parts alone.
QString DriverRunRowState::phaseWords(const QString& phase)
{
    QString spaced = phase;
    spaced.replace(u'_', u' ');
    QStringList words = spaced.split(u' ');
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

DriverRunRowState DriverRunRowState::make(const DriverRuntimeRun& run, bool selected)
{
    DriverRunRowState state;
    const std::optional<QString> taskName = DriverTaskReference::name(run.taskId);
    // The title falls back from the profile's label to the task's name and then to the project id.
    if (run.requested)
        state.title = run.requested->label;
    else
        state.title = taskName.value_or(run.projectId);
    QStringList line{run.projectId};
    // With project "site" and attempt 2, a task without a name gives "site · Attempt 2"; a named
    // one has its name in between. The tooltip carries the raw id in both cases.
    if (taskName)
        line << *taskName;
    line << u"Attempt "_s + QString::number(run.attempt);
    state.runLine = line.join(rowSeparator);
    state.tooltip = u"Task ID: "_s + run.taskId;
    state.reason = AutomationCopy::runReason(run.reason);
    state.phase = phaseWords(run.phase);
    // Compares the raw phase, not the capitalised words made for display, which would not match.
    state.phaseNeedsAttention = run.phase == u"uncertain";
    state.selected = selected;
    return state;
}

DriverRunRow::DriverRunRow(const DriverRuntimeRun& run, bool selected, QWidget* parent)
    : QAbstractButton(parent), run_(run), row_(new QHBoxLayout(this))
{
    setObjectName(u"driver.run.row"_s);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row_->setContentsMargins(10, 10, 10, 10);
    row_->setSpacing(12);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    title_ = new PelorinText(QString(), PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textPrimary,
                             this);
    runLine_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                               this);
    reason_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::attention, this);
    reason_->setWrapping();
    title_->setWrapping();
    for (QWidget* text : {static_cast<QWidget*>(title_), static_cast<QWidget*>(runLine_),
                          static_cast<QWidget*>(reason_)}) {
        // The whole row takes the press.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(text);
    }
    phase_ = new PelorinText(QString(), PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textSecondary,
                             this);
    phase_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stretch gives spare width to the text column, so the phase and chevron stay at the right
    // edge.
    row_->addLayout(column, 1);
    row_->addWidget(phase_, 0, Qt::AlignTop);
    setRun(run, selected);
}

void DriverRunRow::setRun(const DriverRuntimeRun& run, bool selected)
{
    // Stored before the comparison, so the row holds the newest record even when nothing visible
    // has changed.
    run_ = run;
    DriverRunRowState state = DriverRunRowState::make(run_, selected);
    // The chevron exists only once apply has run, so testing it forces the first pass even if the
    // new state equals a default one.
    if (state == state_ && chevron_)
        return;
    state_ = std::move(state);
    apply();
}

void DriverRunRow::apply()
{
    title_->setText(state_.title);
    runLine_->setText(state_.runLine);
    runLine_->setToolTip(plainToolTip(state_.tooltip));
    setToolTip(plainToolTip(state_.tooltip));
    reason_->setText(state_.reason.value_or(QString()));
    // Hidden rather than left blank, so the layout reserves no line for a missing reason.
    reason_->setHidden(!state_.reason);
    phase_->setText(state_.phase);
    phase_->setColorRole(state_.phaseNeedsAttention ? PelorinColorRole::attention : PelorinColorRole::textSecondary);
    const QString chevron = state_.selected ? u"chevron.up"_s : u"chevron.down"_s;
    chevron_ = PelorinSymbol::place(*row_, chevron_, chevron, 14, PelorinColorRole::textSecondary, this, Qt::AlignTop);
    // place() puts a new symbol first; the chevron belongs at the end.
    row_->removeWidget(chevron_);
    row_->addWidget(chevron_, 0, Qt::AlignTop);
    // Set on each pass, because place() may have returned a new symbol without these settings.
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleTreatment(chevron_, AccessibleTreatment::hidden);
    // Gives assistive technology one name for the whole row, in reading order, with the reason
    // left out when there is none.
    QStringList spoken{state_.title, state_.runLine};
    if (state_.reason)
        spoken << *state_.reason;
    spoken << state_.phase;
    setAccessibleName(spoken.join(u", "_s));
    // The background depends on the selection and is painted by the row itself, so the labels' own
    // updates would not refresh it.
    update();
}

// Both hints need the layout that the constructor installs, and follow it as the reason appears or
// goes.
QSize DriverRunRow::sizeHint() const { return layout()->sizeHint(); }

QSize DriverRunRow::minimumSizeHint() const { return layout()->minimumSize(); }

// QAbstractButton leaves painting to its subclasses. Only the selected background is drawn here;
// the child widgets draw themselves over it.
void DriverRunRow::paintEvent(QPaintEvent*)
{
    if (!state_.selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), rowCornerRadius, rowCornerRadius);
    painter.fillPath(path, PelorinColors::of(this, PelorinColorRole::surface));
}

} // namespace pelorin
