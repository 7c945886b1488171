/*
 * Runs a form with one text field whose content goes to the callback given at construction. Each
 * edit calls refresh, which enables the primary button only for text that passes the store's rule
 * and only while nothing is being sent. From there send sets sending_ and starts sendFrom, and
 * finishSend clears the flag when the answer comes, then either accepts the dialog or places a
 * warning above the buttons. The kind chosen at construction decides the wording, the object names
 * and the rule.
 */
#include "desktop/today/views/ActiveWorkFinishSheet.h"

#include "client/core/async/TaskScope.h"
#include "client/store/DashboardStore.h"
#include "design/ColorScheme.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSheetKeys.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

ActiveWorkFinishSheet::ActiveWorkFinishSheet(const ActiveWorkRow& row, Kind kind, Submit submit, QWidget* parent)
    : QDialog(parent), row_(row), kind_(kind), submit_(std::move(submit))
{
    pelorinSheetKeys(this);
    const bool done = kind_ == Kind::markDone;
    setObjectName(done ? u"work.done.sheet"_s : u"work.drop.sheet"_s);
    setWindowTitle(plainWindowTitle(title(row_.card, kind_)));
    setFixedWidth(480);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(12);

    title_ = new PelorinText(title(row_.card, kind_), PelorinTypography::font(17, QFont::DemiBold),
                             PelorinColorRole::textPrimary, this);
    title_->setWrapping();
    column_->addWidget(title_);
    prompt_ = new PelorinText(prompt(kind_), PelorinTypography::font(12, QFont::Normal),
                              PelorinColorRole::textSecondary, this);
    prompt_->setWrapping();
    column_->addWidget(prompt_);

    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(done ? u"work.done.evidence"_s : u"work.drop.reason"_s);
    editor_->setAccessibleName(done ? u"Evidence"_s : u"Reason"_s);
    editor_->setFont(PelorinTypography::font(13, QFont::Normal));
    editor_->setMinimumHeight(120);
    // Tab moves the focus on to the buttons instead of typing a tab character.
    editor_->setTabChangesFocus(true);
    restyleEditor();
    connect(editor_, &QPlainTextEdit::textChanged, this, &ActiveWorkFinishSheet::refresh);
    column_->addWidget(editor_);

    buttonRow_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QPushButton(u"Cancel"_s, buttonRow_);
    cancel_->setObjectName(u"work.finish.cancel"_s);
    cancel_->setAutoDefault(false);
    pelorinSecondaryAction(cancel_);
    // Escape reaches the dialog's own reject as well.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    primary_ = new QPushButton(done ? u"Mark done"_s : u"Drop task"_s, buttonRow_);
    primary_->setObjectName(done ? u"work.done.confirm"_s : u"work.drop.confirm"_s);
    // Return in the editor starts a new line; it never sends.
    primary_->setAutoDefault(false);
    primary_->setDefault(false);
    pelorinPrimaryAction(primary_);
    connect(primary_, &QPushButton::clicked, this, &ActiveWorkFinishSheet::send);
    buttons->addWidget(primary_);
    column_->addWidget(buttonRow_);

    // No textChanged has come yet, so the primary button gets its first state here.
    refresh();
}

bool ActiveWorkFinishSheet::event(QEvent* event)
{
    // Events already arrive while the constructor runs, for example from setting the window title;
    // editor_ is null until the editor is made.
    if (editor_ && isRestyleEvent(event))
        restyleEditor();
    return QDialog::event(event);
}

void ActiveWorkFinishSheet::restyleEditor()
{
    // The frame and its fill follow the scheme the sheet is drawn in.
    const QString style =
        u"QPlainTextEdit { border: 1px solid %1; border-radius: 10px; padding: 4px; background: %2; color: %3; }"_s
            .arg(PelorinColors::of(this, PelorinColorRole::separator).name(QColor::HexArgb),
                 PelorinColors::of(this, PelorinColorRole::surface).name(QColor::HexArgb),
                 PelorinColors::of(this, PelorinColorRole::textPrimary).name(QColor::HexArgb));
    // Setting a style sheet polishes the editor again even when the string is the same, so equal
    // strings are left alone.
    if (editor_->styleSheet() != style)
        editor_->setStyleSheet(style);
}

QString ActiveWorkFinishSheet::title(const WorkCard& card, Kind kind)
{
    const QString name = card.title.isEmpty() ? u"Untitled task"_s : card.title;
    if (kind == Kind::markDone)
        return u"Mark “"_s + name + u"” done"_s;
    return u"Drop “"_s + name + u"”"_s;
}

QString ActiveWorkFinishSheet::prompt(Kind kind)
{
    if (kind == Kind::markDone)
        return u"Say what shows it is finished, one line each: a merged pull request, a release you checked, a "
               u"check that passed. Up to %1 lines."_s.arg(evidenceLineLimit);
    return u"Say why it won’t be finished. The reason stays with the task, and you can reopen it later."_s;
}

bool ActiveWorkFinishSheet::accepts(Kind kind, QStringView text)
{
    // Only whether the store gives a value counts here; the value is dropped, and submit later
    // gets the text as typed.
    if (kind == Kind::markDone)
        return DashboardStore::evidence(text).has_value();
    return DashboardStore::reason(text).has_value();
}

bool ActiveWorkFinishSheet::ready() const
{
    return accepts(kind_, editor_->toPlainText());
}

void ActiveWorkFinishSheet::refresh()
{
    primary_->setEnabled(!sending_ && ready());
}

void ActiveWorkFinishSheet::send()
{
    // Tested again although the button is disabled in both cases: send is public and can be called
    // without a click.
    if (sending_ || !ready())
        return;
    // Set before the coroutine starts: a submit that answers without waiting could reach
    // finishSend before spawn returns, and a flag set after that would stay on.
    sending_ = true;
    refresh();
    spawn(&ActiveWorkFinishSheet::sendFrom, QPointer(this), submit_, editor_->toPlainText());
}

// Static, with all it needs in its parameters. They live in the coroutine's frame, so the callback
// and the text outlast a sheet deleted during the wait, while the QPointer turns null.
QCoro::Task<> ActiveWorkFinishSheet::sendFrom(QPointer<ActiveWorkFinishSheet> sheet, Submit submit, QString text)
{
    std::optional<QString> problem = co_await submit(std::move(text));
    // A sheet closed meanwhile never sees its late answer.
    if (sheet)
        sheet->finishSend(std::move(problem));
}

void ActiveWorkFinishSheet::finishSend(std::optional<QString> problem)
{
    sending_ = false;
    if (!problem) {
        accept();
        return;
    }
    problem_ = std::move(problem);
    // A second refusal replaces the first notice instead of stacking under it; on the first one
    // the pointer is null and the delete does nothing.
    delete notice_;
    notice_ = new PelorinNotice(*problem_, PelorinNotice::Kind::warning, this);
    notice_->setObjectName(u"work.finish.problem"_s);
    // The place is looked up rather than fixed. With title, prompt and editor at 0 to 2, the
    // button row stands at 3, so the notice takes 3 and the buttons move to 4.
    column_->insertWidget(column_->indexOf(buttonRow_), notice_);
    // The text has not changed, so no textChanged follows; this call is what enables the button
    // for another try.
    refresh();
}

} // namespace pelorin
