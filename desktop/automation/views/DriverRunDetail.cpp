/*
 * Shows one automation run: requested against observed values, verification, a cancel button and
 * the agent's output. render() turns the run, the store's answers and the loaded output into a
 * DriverRunDetailState and rebuilds the body if that state changed. Output is read by a keyed
 * task, started when the view is shown or its run is updated and dropped when it is hidden;
 * loadOutput() leaves a text or an error for the next render. Cancelling goes through a question
 * and then a coroutine that needs only the store, so it can finish after the view is gone.
 */
#include "desktop/automation/views/DriverRunDetail.h"

#include "client/core/async/TaskScope.h"
#include "client/store/DriverRuntimeStore.h"
#include "desktop/automation/DriverControlPresentation.h"
#include "desktop/sessions/views/MacRedactedValueChip.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinColors.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

constexpr double detailCornerRadius = 8;
constexpr int outputMaxHeight = 260;
const QString detailSeparator = u" \u00B7 "_s;

QFont detailFont(QFont::Weight weight = QFont::Normal) { return PelorinTypography::font(12, weight); }

// A missing count reads as a dash, so it is not taken for a reported 0.
QString count(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : u"\u2014"_s;
}

// The phases in which cancelling is no longer offered. "uncertain" is not one of them, so such a
// run can still show its cancel button.
bool finished(const QString& phase)
{
    return phase == u"completed" || phase == u"failed" || phase == u"cancelled";
}

// Agent output: selectable, wrapped anywhere (a long line has no spaces to break at), as high as
// its lines up to the cap, scrolling inside beyond it.
class OutputText : public QPlainTextEdit {
public:
    OutputText(const QString& text, QWidget* parent) : QPlainTextEdit(parent)
    {
        setObjectName(u"driver.run.output"_s);
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setFont(PelorinTypography::font(PelorinTextRole::mono));
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        QPalette colors = palette();
        colors.setColor(QPalette::Base, Qt::transparent);
        colors.setColor(QPalette::Text, PelorinColors::of(parent, PelorinColorRole::textPrimary));
        setPalette(colors);
        setPlainText(text);
        // With a fixed vertical policy the layout takes the height from sizeHint(), which is why
        // resizeEvent() has to report a change.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMaximumHeight(outputMaxHeight);
    }

    // The document layout of a QPlainTextEdit gives its height in lines, not pixels, hence the
    // multiplication. With a line spacing of 16 and no frame, 5 lines give 5 * 16 + 4 = 84, 20
    // lines give 324 and are held to 260, and a very short text still gets 20.
    QSize sizeHint() const override
    {
        const double lines = document()->documentLayout()->documentSize().height();
        const int height = int(std::ceil(lines)) * fontMetrics().lineSpacing() + 2 * frameWidth() + 4;
        return {QPlainTextEdit::sizeHint().width(), std::min(outputMaxHeight, std::max(height, 20))};
    }
    // Equal to the hint's height, so a crowded layout cannot squeeze the text below it.
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Taken before the base class wraps the text to the new width, so the two heights can be
        // compared. updateGeometry() runs only on a difference; otherwise each resize would ask
        // for another layout pass.
        const int before = sizeHint().height();
        QPlainTextEdit::resizeEvent(event);
        // Another width wraps into another number of lines.
        if (sizeHint().height() != before)
            updateGeometry();
    }
};

} // namespace

DriverRunDetailState DriverRunDetailState::make(const DriverRuntimeRun& run, bool canCancel,
                                                const std::optional<QString>& cancellationNote,
                                                const std::optional<DriverRunShownOutput>& output,
                                                const std::optional<QString>& outputError)
{
    DriverRunDetailState state;
    for (const auto& row : DriverControlPresentation::comparison(run)) {
        state.comparison.push_back({row.field, row.requested,
                                    row.differs ? row.observed + u" \u2014 differs from request"_s : row.observed,
                                    row.differs});
    }
    // One reported count is enough for the line, and count() puts a dash on the other side: 1200
    // in and nothing for out reads "Tokens reported: 1200 in · — out".
    if (run.actual && (run.actual->inputTokens || run.actual->outputTokens)) {
        state.tokens = u"Tokens reported: "_s + count(run.actual->inputTokens) + u" in"_s + detailSeparator +
                       count(run.actual->outputTokens) + u" out"_s;
    }
    // A check without an exit code still gets its line, for example "Verification did not pass ·
    // exit not reported · make test".
    if (const auto& check = run.verification) {
        state.verification = Verification{
            check->passed, u"Verification "_s + (check->passed ? u"passed"_s : u"did not pass"_s) + detailSeparator +
                               u"exit "_s + (check->exitCode ? QString::number(*check->exitCode) : u"not reported"_s) +
                               detailSeparator + check->command};
    }
    state.outcomeUnconfirmed = run.phase == u"uncertain";
    // Offering and enabling are separate: a cancellable, unfinished run keeps its button visible,
    // and canCancel only decides whether it can be pressed.
    state.offersCancel = run.cancellable && !finished(run.phase);
    state.cancelEnabled = state.offersCancel && canCancel;
    state.cancellationNote = cancellationNote;
    // Output wins over an error, and having neither means loading; loadOutput() clears both before
    // it reads to get that third state. An empty text is replaced by a sentence, so a finished
    // read does not look like a missing one.
    if (output) {
        state.output = Output::shown;
        state.outputText = output->text.isEmpty() ? u"No output reported yet."_s : output->text;
        state.redactions = output->redactions;
        // The sentence names the same limit that loadOutput() passes to boundedOutput().
        if (output->truncated)
            state.truncationNote = u"Showing the most recent "_s + QString::number(outputLimit) + u" characters."_s;
    } else if (outputError) {
        state.output = Output::failed;
        state.outputText = *outputError;
    } else {
        state.output = Output::loading;
        state.outputText = u"Loading output\u2026"_s;
    }
    return state;
}

DriverRunDetailState DriverRunDetailState::make(const DriverRuntimeRun& run, const DriverRuntimeStore& store,
                                                const std::optional<DriverRunShownOutput>& output,
                                                const std::optional<QString>& outputError)
{
    return make(run, DriverControlPresentation::canCancel(run, store),
                DriverControlPresentation::cancellationNote(DriverControlPresentation::cancellationRequest(run, store),
                                                            run.phase),
                output, outputError);
}

QString DriverRunDetailState::confirmationTitle() { return u"Cancel this exact automation run?"_s; }

QString DriverRunDetailState::confirmationMessage(const DriverRuntimeRun& run)
{
    return run.projectId + detailSeparator + run.taskId + detailSeparator + u"attempt "_s + QString::number(run.attempt) +
           u". Only this run identity is targeted, and an acknowledgement does not mean the provider has stopped."_s;
}

// Names one version of one run's output. A newer updatedAt changes the key, so setRun() asks for a
// fresh read: id "r1" at 1700.5 gives "r1|1700.5".
QString DriverRunDetailState::outputKey(const DriverRuntimeRun& run)
{
    // Seventeen significant digits tell every two doubles apart.
    return run.identity.id() + u'|' + QString::number(run.updatedAt, 'g', 17);
}

// ---- the view ------------------------------------------------------------------------------

DriverRunDetail::DriverRunDetail(DriverRuntimeStore& store, const DriverRuntimeRun& run, QWidget* parent)
    : QWidget(parent), store_(store), run_(run),
      outputTask_([this](QString key, CancellationToken token) { return loadOutput(std::move(key), std::move(token)); }),
      column_(new QVBoxLayout(this))
{
    setObjectName(u"driver.run.detail"_s);
    column_->setContentsMargins(12, 12, 12, 12);
    column_->setSpacing(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    connect(&store_, &DriverRuntimeStore::changed, this, &DriverRunDetail::storeChanged);
    // Draws the loading state at once; the read itself waits for the first showEvent().
    render();
}

DriverRunDetail::~DriverRunDetail()
{
    // The keyed task goes first, so a read in flight never reaches a detail being torn down.
    outputTask_.hide();
    // A question about a run no longer shown goes with it, unanswered.
    if (confirmation_) {
        // Disconnected before it is closed, because closing emits finished, whose handler would
        // call render() on this half-destroyed view. The box is a child of the window, not of this
        // widget, so it would otherwise stay open.
        confirmation_->disconnect(this);
        confirmation_->close();
    }
}

void DriverRunDetail::setRun(const DriverRuntimeRun& run)
{
    if (run == run_)
        return;
    // run_ changes before the task is shown again, since loadOutput() gives up if its key does not
    // match run_. A hidden view starts no read here; its next showEvent() builds the key from the
    // new run.
    run_ = run;
    if (outputTask_.isShown())
        outputTask_.show(DriverRunDetailState::outputKey(run_));
    render();
}

void DriverRunDetail::storeChanged()
{
    // A newer record of this same run: its output is read again.
    for (const DriverRuntimeRun& reported : store_.runs()) {
        if (reported.identity == run_.identity) {
            setRun(reported);
            break;
        }
    }
    // Needed even when the run is unchanged or absent from the list: whether it can be cancelled,
    // and the note about a request, also come from the store. render() returns early if the state
    // stays equal.
    render();
}

void DriverRunDetail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    outputTask_.show(DriverRunDetailState::outputKey(run_));
}

void DriverRunDetail::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its widgets: only a real hide cancels the read.
    if (!event->spontaneous())
        outputTask_.hide();
}

void DriverRunDetail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), detailCornerRadius, detailCornerRadius);
    painter.fillPath(path, PelorinColors::of(this, PelorinColorRole::surface));
}

QCoro::Task<> DriverRunDetail::loadOutput(QString key, CancellationToken token)
{
    // The view may be destroyed during the await, so `self` is tested before a member is touched
    // again. The run is copied too: run_ may be replaced meanwhile, and the answer has to be
    // checked against the run that was asked about.
    const QPointer self(this);
    const DriverRuntimeRun run = run_;
    if (DriverRunDetailState::outputKey(run) != key)
        co_return;
    // With both empty the state is loading, so this render replaces the old text while the read is
    // under way.
    output_.reset();
    outputError_.reset();
    render();
    Expected<DriverRuntimeOutput, QString> result = co_await store_.output(run);
    // A read that was replaced or dropped changes nothing, so an older run's output never
    // replaces a newer one's.
    if (!self || token.isCancelled())
        co_return;
    if (result) {
        // boundedOutput() gets the requested run along with the limit; when it returns nothing,
        // the view shows an error sentence in place of the text.
        if (auto bounded = DriverControlPresentation::boundedOutput(*result, run, DriverRunDetailState::outputLimit))
            output_ = DriverRunShownOutput{bounded->text, bounded->truncated, bounded->redactions};
        else
            outputError_ = u"Output belonged to a different run and was not shown."_s;
    } else {
        outputError_ = u"Output could not be loaded for this exact run. "_s + result.error();
    }
    render();
}

void DriverRunDetail::askToCancel()
{
    if (confirmation_)
        return;
    confirmCancel_ = true;
    auto* dialog = new QMessageBox(QMessageBox::Warning, DriverRunDetailState::confirmationTitle(),
                                   DriverRunDetailState::confirmationTitle(), QMessageBox::NoButton, window());
    dialog->setObjectName(u"driver.run.cancelConfirmation"_s);
    dialog->setInformativeText(DriverRunDetailState::confirmationMessage(run_));
    makePlainText(dialog);
    QPushButton* cancelRun = dialog->addButton(u"Cancel run"_s, QMessageBox::DestructiveRole);
    QPushButton* keep = dialog->addButton(u"Keep running"_s, QMessageBox::AcceptRole);
    QPushButton* dismiss = dialog->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // Return keeps the run; only the explicit choice cancels it.
    dialog->setDefaultButton(keep);
    // Escape dismisses the question and, like "Keep running", sends nothing: the click handler
    // below acts on the "Cancel run" button alone.
    dialog->setEscapeButton(dismiss);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The run the owner was asked about is the one targeted, whatever arrives meanwhile.
    connect(dialog, &QMessageBox::buttonClicked, this, [this, cancelRun, run = run_](QAbstractButton* clicked) {
        if (clicked == cancelRun)
            spawn(&DriverRunDetail::cancelConfirmed, QPointer(&store_), run);
    });
    // finished comes however the box was closed, so the flag is reset here and not in the button
    // handler.
    connect(dialog, &QDialog::finished, this, [this] {
        confirmCancel_ = false;
        render();
    });
    confirmation_ = dialog;
    dialog->open();
}

// Static, with a guarded store pointer and its own copy of the run, because nothing here may
// depend on the view. If the store is gone or no longer allows the cancel, nothing is sent.
QCoro::Task<> DriverRunDetail::cancelConfirmed(QPointer<DriverRuntimeStore> store, DriverRuntimeRun run)
{
    // Outlives the detail. The store may have moved on while the owner read the question.
    if (!store || !DriverControlPresentation::canCancel(run, *store))
        co_return;
    co_await store->cancel(std::move(run));
}

void DriverRunDetail::render()
{
    DriverRunDetailState state = DriverRunDetailState::make(run_, store_, output_, outputError_);
    // An equal state keeps the existing widgets, and with them text selection and scroll position.
    // This matters because each change of the store leads here.
    if (body_ && state == state_)
        return;
    // Compared with the old state_, so this has to come before the move below. A first render,
    // with no body yet, counts as changed.
    const bool outputChanged = !body_ || state.output != state_.output || state.outputText != state_.outputText ||
                               state.redactions != state_.redactions;
    state_ = std::move(state);
    // Everything but the output area is cheap to build again; the output keeps its scroll position
    // while it stays the same.
    QPlainTextEdit* keptScroll = body_ ? body_->findChild<QPlainTextEdit*>(u"driver.run.output"_s) : nullptr;
    // Read before body_ is deleted, because the scroll bar goes with it.
    const int keptPosition = keptScroll && !outputChanged ? keptScroll->verticalScrollBar()->value() : 0;

    // Deletes the old children too, so pointers into the body are dead from here on. cancel_ is
    // cleared because the button is created again only if the state offers it.
    delete body_;
    cancel_ = nullptr;
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* grid = new QWidget(body_);
    grid->setObjectName(u"driver.run.comparison"_s);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(18);
    cells->setVerticalSpacing(6);
    cells->addWidget(new QWidget(grid), 0, 0);
    cells->addWidget(new PelorinText(u"Requested"_s, detailFont(QFont::DemiBold), PelorinColorRole::textPrimary, grid),
                     0, 1);
    cells->addWidget(new PelorinText(u"Observed"_s, detailFont(QFont::DemiBold), PelorinColorRole::textPrimary, grid),
                     0, 2);
    int line = 1;
    for (const DriverRunDetailState::Row& row : state_.comparison) {
        cells->addWidget(new PelorinText(row.field, detailFont(), PelorinColorRole::textSecondary, grid), line, 0);
        auto* requested = new PelorinText(row.requested, detailFont(), PelorinColorRole::textPrimary, grid);
        auto* observed = new PelorinText(row.observed, detailFont(),
                                         row.differs ? PelorinColorRole::attention : PelorinColorRole::textPrimary,
                                         grid);
        for (PelorinText* text : std::array{requested, observed}) {
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            text->setWrapping();
        }
        cells->addWidget(requested, line, 1);
        cells->addWidget(observed, line, 2);
        ++line;
    }
    // The unused fourth column takes the spare width and keeps the three real ones together.
    cells->setColumnStretch(3, 1);
    column->addWidget(grid);

    if (state_.tokens)
        column->addWidget(new PelorinText(*state_.tokens, detailFont(), PelorinColorRole::textSecondary, body_));

    if (state_.verification) {
        auto* verification = new QWidget(body_);
        verification->setObjectName(u"driver.run.verification"_s);
        auto* row = new QHBoxLayout(verification);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* symbol = new PelorinSymbol(state_.verification->passed ? u"checkmark.circle"_s
                                                                     : u"exclamationmark.triangle"_s,
                                         13, PelorinColorRole::textPrimary, verification);
        // The text beside it already says whether the check passed, so a screen reader would gain
        // nothing from the symbol.
        setAccessibleTreatment(symbol, AccessibleTreatment::hidden);
        auto* text = new PelorinText(state_.verification->text, detailFont(), PelorinColorRole::textPrimary,
                                     verification);
        text->setWrapping();
        row->addWidget(symbol, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        column->addWidget(verification);
    } else {
        column->addWidget(new PelorinText(u"No verification is reported for this run."_s, detailFont(),
                                          PelorinColorRole::textSecondary, body_));
    }

    if (state_.outcomeUnconfirmed) {
        auto* note = new PelorinText(u"The provider outcome is unconfirmed. This run is not restarted automatically."_s,
                                     detailFont(), PelorinColorRole::attention, body_);
        note->setWrapping();
        column->addWidget(note);
    }

    if (state_.offersCancel) {
        cancel_ = new QPushButton(u"Cancel this run"_s, body_);
        cancel_->setObjectName(u"driver.run.cancel"_s);
        cancel_->setAutoDefault(false);
        cancel_->setEnabled(state_.cancelEnabled);
        QPalette palette = cancel_->palette();
        palette.setColor(QPalette::ButtonText, PelorinColors::of(this, PelorinColorRole::danger));
        cancel_->setPalette(palette);
        connect(cancel_, &QPushButton::clicked, this, &DriverRunDetail::askToCancel);
        column->addWidget(cancel_, 0, Qt::AlignLeft);
    }

    // Independent of the button: a note can be shown for a run that no longer offers a cancel.
    if (state_.cancellationNote) {
        auto* note = new PelorinText(*state_.cancellationNote, detailFont(), PelorinColorRole::textPrimary, body_);
        note->setObjectName(u"driver.run.cancellation"_s);
        note->setWrapping();
        column->addWidget(note);
    }

    auto* divider = new QFrame(body_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, PelorinColors::of(this, PelorinColorRole::separator));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);
    auto* heading = new PelorinText(u"Output"_s, PelorinTypography::font(14, QFont::DemiBold),
                                    PelorinColorRole::textPrimary, body_);
    setAccessibleTreatment(heading, AccessibleTreatment::heading);
    column->addWidget(heading);

    switch (state_.output) {
    case DriverRunDetailState::Output::shown: {
        // One chip for each redaction, placed above the text and shown only once output has
        // arrived.
        for (const RedactedValue& value : state_.redactions)
            column->addWidget(new MacRedactedValueChip(value, body_), 0, Qt::AlignLeft);
        auto* text = new OutputText(state_.outputText, body_);
        column->addWidget(text);
        if (!outputChanged)
            text->verticalScrollBar()->setValue(keptPosition);
        if (state_.truncationNote)
            column->addWidget(new PelorinText(*state_.truncationNote, detailFont(), PelorinColorRole::textSecondary,
                                              body_));
        break;
    }
    // A wrapped label and not an OutputText, so the next render finds no scroll position to carry
    // over.
    case DriverRunDetailState::Output::failed: {
        auto* error = new PelorinText(state_.outputText, detailFont(), PelorinColorRole::attention, body_);
        error->setObjectName(u"driver.run.outputError"_s);
        error->setWrapping();
        column->addWidget(error);
        break;
    }
    case DriverRunDetailState::Output::loading:
        column->addWidget(new PelorinText(state_.outputText, detailFont(), PelorinColorRole::textSecondary, body_));
        break;
    }
    column_->addWidget(body_);
    // A child created while its parent is already on screen starts hidden, so a rebuilt body needs
    // an explicit show().
    body_->show();
}

} // namespace pelorin
