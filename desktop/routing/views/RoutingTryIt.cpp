/*
 * Lets the owner describe a task and shows which workers would be picked for it. The inputs write
 * the class, risk and urgency to the store, and the button starts the store's preview in a
 * coroutine. render copies the store's state back into the inputs and rebuilds the notice or the
 * results when they differ from what is shown. The row of static line builders turns picks and
 * excluded candidates into text. Nothing here listens to the store, so render must be called after
 * it changes.
 */
#include "desktop/routing/views/RoutingTryIt.h"

#include "client/core/async/TaskScope.h"
#include "client/models/MainModelLabel.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "desktop/routing/RoutingPresentation.h"
#include "desktop/routing/RoutingStore.h"
#include "desktop/routing/views/RoutingEffortGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString tryItSeparator = u" \u00B7 "_s;

QString tryItAccount(const QString& seat)
{
    return u"account \u201C"_s + seat + u"\u201D"_s;
}

QHBoxLayout* tryItLine(QVBoxLayout* column)
{
    auto* line = new QHBoxLayout;
    line->setSpacing(16);
    column->addLayout(line);
    return line;
}

PelorinText* tryItHeading(const QString& text, QWidget* parent)
{
    return new PelorinText(text, PelorinTypography::font(11, QFont::DemiBold), PelorinColorRole::textSecondary, parent);
}

} // namespace

QString RoutingTryIt::pickLine(int index, const RoutingPreview::Pick& pick)
{
    // Parts that are absent are skipped along with their separator: a pick with just a lane and
    // the metered flag reads "1. Name · pay as you go".
    QStringList parts{RoutingPresentation::laneTitle(pick.lane)};
    // A model without a known product name is shown by its identifier.
    if (pick.model)
        parts << MainModelLabel::product(*pick.model).value_or(*pick.model);
    if (pick.effort)
        parts << RoutingEffortGrid::effortText(*pick.effort) + u" effort"_s;
    if (pick.seat)
        parts << tryItAccount(*pick.seat);
    if (pick.metered)
        parts << u"pay as you go"_s;
    return QString::number(index + 1) + u". "_s + parts.join(tryItSeparator);
}

QString RoutingTryIt::reasonsLine(const RoutingPreview::Pick& pick)
{
    QStringList parts;
    if (pick.reasons.empty())
        parts << pick.why;
    else
        for (const QString& reason : pick.reasons)
            parts << reason;
    // An empty QString also equals "", so both kinds of blank are dropped before joining: "", "A",
    // "B" becomes "A · B". Since `why` is used just for an empty list, a list of blanks gives an
    // empty line.
    parts.removeAll(QString());
    return parts.join(tryItSeparator);
}

QString RoutingTryIt::excludedLine(const RoutingPreview::ConsideredCandidate& candidate)
{
    QString line = RoutingPresentation::laneTitle(candidate.lane);
    if (candidate.seat)
        line += tryItSeparator + tryItAccount(*candidate.seat);
    // makeResults passes only candidates that have a rule, so the empty fallback is not reached
    // from there.
    return line + u": "_s + candidate.excludedBy.value_or(QString());
}

RoutingTryIt::RoutingTryIt(RoutingStore& store, QWidget* parent) : QWidget(parent), store_(store)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);

    QHBoxLayout* inputs = tryItLine(column_);
    const QFont labelFont = PelorinTypography::font(13, QFont::Normal);
    auto* classLabel = new PelorinText(u"Task type"_s, labelFont, PelorinColorRole::textPrimary, this);
    class_ = new QComboBox(this);
    class_->setObjectName(u"routing.preview.class"_s);
    class_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    class_->setAccessibleName(u"Task type"_s);
    classLabel->setBuddy(class_);
    // Each item carries its enum value as data. The handlers and render go by that value, so the
    // order of the list can change without changing what a choice means.
    for (JobClass klass : RoutingPresentation::classes)
        class_->addItem(RoutingPresentation::classTitle(klass), int(klass));
    auto* riskLabel = new PelorinText(u"Risk"_s, labelFont, PelorinColorRole::textPrimary, this);
    risk_ = new QComboBox(this);
    risk_->setObjectName(u"routing.preview.risk"_s);
    risk_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    risk_->setAccessibleName(u"Risk"_s);
    riskLabel->setBuddy(risk_);
    for (Risk risk : RoutingPresentation::risks)
        risk_->addItem(RoutingPresentation::riskTitle(risk), int(risk));
    for (QWidget* widget : {static_cast<QWidget*>(classLabel), static_cast<QWidget*>(class_),
                            static_cast<QWidget*>(riskLabel), static_cast<QWidget*>(risk_)})
        inputs->addWidget(widget, 0, Qt::AlignVCenter);
    // Replaces the 16 set by tryItLine, so that a label sits close to its own picker.
    inputs->setSpacing(8);
    // Index 2 lies after the first label and picker, so the extra space separates the task type
    // pair from the risk pair.
    inputs->insertSpacing(2, 8);
    inputs->addStretch(1);

    QHBoxLayout* runLine = tryItLine(column_);
    urgent_ = new QCheckBox(u"Urgent"_s, this);
    urgent_->setObjectName(u"routing.preview.urgent"_s);
    run_ = new QPushButton(u"Preview"_s, this);
    run_->setObjectName(u"routing.preview.run"_s);
    pelorinSecondaryAction(run_);
    spinner_ = new PelorinSpinner(16, this);
    spinner_->setAccessibleName(u"Working out the picks"_s);
    runLine->addWidget(urgent_, 0, Qt::AlignVCenter);
    runLine->addWidget(run_, 0, Qt::AlignVCenter);
    runLine->addWidget(spinner_, 0, Qt::AlignVCenter);
    runLine->addStretch(1);

    // activated comes from the user's choice and not from setCurrentIndex, unlike toggled below,
    // which also fires when render calls setChecked.
    connect(class_, &QComboBox::activated, this,
            [this](int index) { store_.setPreviewClass(static_cast<JobClass>(class_->itemData(index).toInt())); });
    connect(risk_, &QComboBox::activated, this,
            [this](int index) { store_.setPreviewRisk(static_cast<Risk>(risk_->itemData(index).toInt())); });
    connect(urgent_, &QCheckBox::toggled, this, [this](bool on) { store_.setPreviewUrgent(on); });
    // The coroutine gets a guarded pointer to the store and nothing of this widget, so the widget
    // may be destroyed while the preview is running.
    connect(run_, &QPushButton::clicked, this, [this] { spawn(&RoutingTryIt::runPreview, QPointer(&store_)); });
    render();
}

// Static, with its parameter taken by value: the pointer lives in the coroutine's own frame, and a
// store that is already gone ends the run at once.
QCoro::Task<> RoutingTryIt::runPreview(QPointer<RoutingStore> store)
{
    if (store)
        co_await store->runPreview();
}

void RoutingTryIt::render()
{
    {
        // Without the blockers, setting the checkbox from the store would send the same value
        // straight back to the store.
        const QSignalBlocker quietClass(class_);
        const QSignalBlocker quietRisk(risk_);
        const QSignalBlocker quietUrgent(urgent_);
        // A value that is not in the list gives -1, which leaves the picker with no selection.
        class_->setCurrentIndex(class_->findData(int(store_.previewClass())));
        risk_->setCurrentIndex(risk_->findData(int(store_.previewRisk())));
        urgent_->setChecked(store_.previewUrgent());
    }
    run_->setEnabled(!store_.previewing());
    spinner_->setVisible(store_.previewing());

    // The notice is replaced only when its text changes, so repeated renders leave the widget in
    // place. The old one is deleted first, and a message that has gone leaves message_ null.
    if (store_.previewMessage() != shownMessage_) {
        delete message_;
        message_ = nullptr;
        shownMessage_ = store_.previewMessage();
        if (shownMessage_) {
            message_ = new PelorinNotice(*shownMessage_, PelorinNotice::Kind::warning, this);
            message_->setObjectName(u"routing.preview.message"_s);
            // Items 0 and 1 of the column are the two input lines, so the notice lands under them
            // and above any results.
            column_->insertWidget(2, message_);
        }
    }
    // Compared by value: a new run that gives an equal answer keeps the widgets already shown. The
    // results go at the end of the column.
    if (store_.preview() != shownPreview_) {
        delete results_;
        results_ = nullptr;
        shownPreview_ = store_.preview();
        if (shownPreview_) {
            results_ = makeResults(*shownPreview_);
            column_->addWidget(results_);
        }
    }
}

QWidget* RoutingTryIt::makeResults(const RoutingPreview& preview)
{
    // A child of this widget from the start; render places it in the column and deletes it when
    // the answer changes.
    auto* results = new QWidget(this);
    auto* column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(tryItHeading(u"Picks"_s, results));
    // An empty list of picks gets a sentence of its own, and the excluded candidates below still
    // say why.
    if (preview.picks.empty()) {
        auto* none = new PelorinText(u"No worker can take this task right now."_s, PelorinTypography::font(13, QFont::Normal),
                                     PelorinColorRole::textPrimary, results);
        none->setObjectName(u"routing.preview.none"_s);
        column->addWidget(none);
    }
    for (int i = 0; i < int(preview.picks.size()); ++i) {
        auto* pair = new QVBoxLayout;
        pair->setSpacing(2);
        auto* line = new PelorinText(pickLine(i, preview.picks[i]), PelorinTypography::font(13, QFont::Normal),
                                     PelorinColorRole::textPrimary, results);
        line->setWrapping();
        line->setObjectName(u"routing.preview.pick."_s + QString::number(i));
        auto* reasons = new PelorinText(reasonsLine(preview.picks[i]), PelorinTypography::font(12, QFont::Normal),
                                        PelorinColorRole::textSecondary, results);
        reasons->setWrapping();
        pair->addWidget(line);
        pair->addWidget(reasons);
        column->addLayout(pair);
    }

    // Serves as both the heading's first-time flag and the number in the object names. With
    // candidates A (no rule), B and C (each with a rule), the heading appears once before B, and
    // the lines are numbered 0 and 1.
    int excluded = 0;
    for (const RoutingPreview::ConsideredCandidate& candidate : preview.candidates) {
        // A candidate without a rule is left out here, even if it is not among the picks.
        if (!candidate.excludedBy)
            continue;
        if (excluded == 0) {
            column->addSpacing(4);
            column->addWidget(tryItHeading(u"Not picked"_s, results));
        }
        auto* line = new PelorinText(excludedLine(candidate), PelorinTypography::font(12, QFont::Normal),
                                     PelorinColorRole::textPrimary, results);
        line->setWrapping();
        line->setObjectName(u"routing.preview.excluded."_s + QString::number(excluded++));
        column->addWidget(line);
    }
    return results;
}

} // namespace pelorin
