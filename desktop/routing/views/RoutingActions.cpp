/*
 * Builds the bar's widgets once in the constructor and afterwards only changes what they show:
 * render() copies the store's state onto them and keeps no copy of its own. Clicks go the other
 * way, into the store. Reload, Save and the confirmed reset spawn a coroutine, while Discard,
 * Reset and Cancel call the store directly and render at once. The notice is the one widget made
 * and deleted in render(), so message_ is null whenever there is nothing to report.
 */
#include "desktop/routing/views/RoutingActions.h"

#include "client/core/async/TaskScope.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "desktop/routing/RoutingStore.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace pelorin {

namespace {

using namespace Qt::StringLiterals;

constexpr int spinnerSize = 14;

// The bar starts these and returns; the store publishes how they go.
QCoro::Task<> reloadDiscarding(QPointer<RoutingStore> store)
{
    // The pointer is tested when the coroutine body runs, so a store destroyed before then makes
    // this a no-op. The coroutine holds the store pointer and nothing of the bar, so the bar may
    // go while the load is waiting. The two coroutines below follow the same pattern.
    if (store)
        co_await store->load(true);
}

QCoro::Task<> saveDraft(QPointer<RoutingStore> store)
{
    if (store)
        co_await store->save();
}

QCoro::Task<> resetPolicy(QPointer<RoutingStore> store)
{
    if (store)
        co_await store->reset();
}

QPushButton* actionButton(const QString& title, const QString& identifier, bool primary, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(identifier);
    if (primary)
        pelorinPrimaryAction(button);
    else
        pelorinSecondaryAction(button);
    return button;
}

} // namespace

RoutingActions::RoutingActions(RoutingStore& store, QWidget* parent) : QWidget(parent), store_(&store)
{
    setObjectName(u"routing.actions"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    saved_ = new PelorinText({}, PelorinTextRole::callout, PelorinColorRole::success, this);
    saved_->setObjectName(u"routing.saved"_s);
    saved_->setWrapping();
    saved_->hide();
    column->addWidget(saved_);

    // Created without a parent: addLayout() below hands the row to the column. The buttons are
    // already children of the bar.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    reload_ = actionButton(u"Reload"_s, u"routing.reload"_s, true, this);
    save_ = actionButton(saveTitle(0), u"routing.save"_s, true, this);
    discard_ = actionButton(u"Discard changes"_s, u"routing.discard"_s, false, this);
    spinner_ = new PelorinSpinner(spinnerSize, this);
    spinner_->setObjectName(u"routing.saving"_s);
    spinner_->setAccessibleName(u"Saving"_s);
    reset_ = actionButton(u"Reset to defaults\u2026"_s, u"routing.reset"_s, false, this);
    row->addWidget(reload_, 0, Qt::AlignVCenter);
    row->addWidget(save_, 0, Qt::AlignVCenter);
    row->addWidget(discard_, 0, Qt::AlignVCenter);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    // The stretch pushes Reset to the far end and may shrink to nothing in a narrow window; the
    // fixed gap before it still keeps Reset apart from the everyday buttons.
    row->addSpacing(12);
    row->addStretch(1);
    row->addWidget(reset_, 0, Qt::AlignVCenter);
    column->addLayout(row);

    auto* ask = new QWidget;
    auto* askColumn = new QVBoxLayout(ask);
    askColumn->setContentsMargins(0, 0, 0, 0);
    askColumn->setSpacing(8);
    auto* question = new PelorinText(u"Reset routing to the defaults?"_s, PelorinTextRole::emphasis,
                                     PelorinColorRole::textPrimary, ask);
    setAccessibleTreatment(question, AccessibleTreatment::heading);
    auto* consequence = new PelorinText(u"Every effort level and threshold goes back to its built-in default, and "
                                        u"unsaved changes are dropped. Workers stay switched on or off as they are."_s,
                                        PelorinTextRole::callout, PelorinColorRole::textSecondary, ask);
    consequence->setWrapping();
    auto* answers = new QHBoxLayout;
    answers->setContentsMargins(0, 0, 0, 0);
    answers->setSpacing(12);
    // The platform's own button look, not the design system's: this is the destructive choice.
    confirm_ = new QPushButton(u"Reset"_s, ask);
    confirm_->setObjectName(u"routing.reset.confirm"_s);
    cancel_ = new QPushButton(u"Cancel"_s, ask);
    cancel_->setObjectName(u"routing.reset.cancel"_s);
    answers->addWidget(confirm_, 0, Qt::AlignVCenter);
    answers->addWidget(cancel_, 0, Qt::AlignVCenter);
    answers->addStretch(1);
    askColumn->addWidget(question);
    askColumn->addWidget(consequence);
    askColumn->addLayout(answers);
    confirmation_ = pelorinCard(ask, PelorinCardLevel::raised, 12);
    // Changing a widget's parent hides it, so the card's visibility is settled by the render() at
    // the end of the constructor.
    confirmation_->setParent(this);
    confirmation_->setObjectName(u"routing.reset.confirmation"_s);
    confirmation_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    column->addWidget(confirmation_);
    // Escape answers Cancel while the confirmation is on screen; a hidden card takes no keys.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), confirmation_);
    // Going through click() runs the same handler as a press on Cancel, so the store's flag is
    // cleared in one place only.
    connect(escape, &QShortcut::activated, cancel_, &QPushButton::click);

    // Reload and Save do not render here. Their progress shows when render() next runs, which
    // RoutingContent arranges after the store's changed signal.
    connect(reload_, &QPushButton::clicked, this, [this] {
        if (store_)
            spawn(&reloadDiscarding, store_);
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (store_)
            spawn(&saveDraft, store_);
    });
    connect(discard_, &QPushButton::clicked, this, [this] {
        if (store_)
            store_->discardEdits();
        render();
    });
    // Only raises a flag in the store. render() then shows the card and disables this button;
    // nothing is reset until confirm_ is clicked.
    connect(reset_, &QPushButton::clicked, this, [this] {
        if (store_)
            store_->setConfirmingReset(true);
        render();
    });
    // Does not hide the card itself: it stays for as long as the store's confirmingReset() is
    // true.
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (store_)
            spawn(&resetPolicy, store_);
        render();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (store_)
            store_->setConfirmingReset(false);
        render();
    });
    render();
}

QString RoutingActions::saveTitle(int pendingChanges)
{
    // Zero and negative counts both give the plain title; 1 needs the singular, and 5 gives "Save
    // 5 changes".
    if (pendingChanges <= 0)
        return u"Save"_s;
    if (pendingChanges == 1)
        return u"Save 1 change"_s;
    return u"Save %1 changes"_s.arg(pendingChanges);
}

void RoutingActions::render()
{
    if (!store_)
        return;
    const RoutingStore& store = *store_;

    // A notice keeps its text and kind for life: a different message gets a new one.
    const std::optional<QString>& text = store.message();
    const PelorinNotice::Kind kind = store.conflict() ? PelorinNotice::Kind::warning : PelorinNotice::Kind::error;
    // The kind is compared as well as the text, so the same sentence turning from an error into a
    // conflict still gets a new notice. Clearing the pointer after the delete lets the next step
    // build the replacement.
    if (message_ && (!text || message_->message() != *text || message_->kind() != kind)) {
        delete message_;
        message_ = nullptr;
    }
    if (text && !message_) {
        message_ = new PelorinNotice(*text, kind, this);
        message_->setObjectName(u"routing.message"_s);
        // Index 0 puts the notice above the saved note. The cast holds because the constructor
        // installs a QVBoxLayout as this widget's layout.
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, message_);
    }

    // Without a note the label is emptied as well as hidden, so no old note remains in it.
    saved_->setText(store.savedNote().value_or(QString()));
    saved_->setVisible(store.savedNote().has_value());

    const int pending = store.pendingChanges();
    reload_->setVisible(store.conflict());
    reload_->setEnabled(!store.loading());
    save_->setText(saveTitle(pending));
    // The title counts changes even when they cannot be saved: with two pending changes and one
    // threshold text in error, the button reads "Save 2 changes" but is disabled.
    save_->setEnabled(store.canEdit() && pending > 0 && store.thresholdTextErrors().empty());
    // Needs neither canEdit() nor valid threshold texts, so edits that cannot be saved can still
    // be dropped. Only a running save blocks it.
    discard_->setEnabled(pending >= 1 && !store.saving());
    spinner_->setVisible(store.saving());
    // Disabled while the question is already open, during a save, and until an overview has been
    // read.
    reset_->setEnabled(!store.saving() && !store.confirmingReset() && store.overview().has_value());
    confirmation_->setVisible(store.confirmingReset());
}

} // namespace pelorin
