/*
 * Lets the owner add a project folder, offering the button only once an access check allows it.
 * Construction and each change of host start the check, and render() turns its outcome into a
 * sentence, the button row or nothing. A click leads from the folder chooser to the store, whose
 * changed signal redraws the busy state and the error. Both coroutines carry the value of
 * generation_ they started with, so an answer that belongs to an earlier read can be told apart
 * and dropped.
 */
#include "desktop/projects/AddProjectFolderControl.h"

#include "design/AnnouncementWatch.h"
#include "design/Announcer.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "desktop/projects/AddProjectFolderStore.h"
#include "desktop/projects/FolderChooser.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

QString AddProjectFolderControl::remoteSentence()
{
    return tr("Add projects on that computer, or connect to it from its own Pelorin Desk.");
}

QString AddProjectFolderControl::unavailableSentence()
{
    return tr("This computer's owner access could not be confirmed.");
}

QString AddProjectFolderControl::deviceConnectionSentence()
{
    return tr("Only the computer's owner can add projects.");
}

AddProjectFolderControl::AddProjectFolderControl(Inputs inputs, FolderChooser& chooser, Announcer& announcer,
                                                 QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), chooser_(chooser), announcer_(announcer)
{
    store_ = new AddProjectFolderStore(this);
    errorWatch_ = std::make_unique<AnnouncesChanges>(announcer_);
    errorWatch_->watch(store_->error());

    const QFont font = PelorinTypography::font(12, QFont::Normal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    sentence_ = new PelorinText(QString(), font, PelorinColorRole::textSecondary, this);
    sentence_->setWrapping();
    column->addWidget(sentence_);

    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    button_ = new QPushButton(tr("Add project folder…"), row_);
    button_->setObjectName(inputs_.idPrefix + QStringLiteral(".button"));
    button_->setFont(font);
    connect(button_, &QPushButton::clicked, this, &AddProjectFolderControl::chooseAndAdd);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    progress_ = new PelorinSpinner(14, row_);
    progress_->setAccessibleName(tr("Adding project folder"));
    row->addWidget(progress_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addWidget(row_);

    error_ = new PelorinText(QString(), font, PelorinColorRole::attention, this);
    error_->setObjectName(inputs_.idPrefix + QStringLiteral(".error"));
    error_->setWrapping();
    column->addWidget(error_);

    // The error goes to the watch on every change of the store, even while render() keeps the
    // error text hidden.
    connect(store_, &AddProjectFolderStore::changed, this, [this] {
        errorWatch_->watch(store_->error());
        render();
    });
    // Comes last because it calls render() at once, which uses the store and all the widgets made
    // above.
    readAccess();
}

AddProjectFolderControl::~AddProjectFolderControl() = default;

AddProjectFolderVisibility AddProjectFolderControl::visibility() const
{
    return makeAddProjectFolderVisibility(inputs_.isLocal, access_, accessFailed_);
}

void AddProjectFolderControl::setHost(const Host& host)
{
    // The same host given again must not restart the check, which would hide the button until the
    // new answer arrived.
    if (host == inputs_.host)
        return;
    inputs_.host = host;
    readAccess();
}

void AddProjectFolderControl::readAccess()
{
    // The old answer is cleared and drawn before the new read starts, so one host's permission is
    // never shown for the next.
    access_.reset();
    accessFailed_ = false;
    render();
    if (!inputs_.isLocal)
        return;
    // A fresh token: whatever the earlier read or registration brings back is dropped.
    generation_ = QUuid::createUuid();
    // The host goes in by value: the coroutine keeps its own copy even if setHost() replaces
    // inputs_.host while it is suspended.
    scope_.spawn(&AddProjectFolderControl::loadAccess, generation_, inputs_.host);
}

QCoro::Task<> AddProjectFolderControl::loadAccess(QUuid ticket, Host host)
{
    const QPointer self(this);
    // Held as a shared pointer for the whole coroutine, so the service outlives the wait. No
    // factory, or a factory that gives null, counts as a failed check.
    const std::shared_ptr<ProjectFolderServing> api = inputs_.api ? inputs_.api(host) : nullptr;
    if (!api) {
        accessFailed_ = true;
        render();
        co_return;
    }
    const auto receipt = co_await api->access();
    // The widget may be gone or a newer read begun during the wait. self is tested first, since
    // generation_ is a member and can't be read once the widget is destroyed.
    if (!self || generation_ != ticket)
        co_return;
    if (receipt)
        access_ = *receipt;
    else
        accessFailed_ = true;
    render();
}

void AddProjectFolderControl::chooseAndAdd()
{
    const auto path = chooser_.chooseFolder(window());
    if (!path)
        return;
    // The ticket is read after the chooser returns, so a host changed while it was open is already
    // reflected in it.
    scope_.spawn(&AddProjectFolderControl::register_, *path, generation_);
}

QCoro::Task<> AddProjectFolderControl::register_(QString path, QUuid ticket)
{
    const QPointer self(this);
    const std::shared_ptr<ProjectFolderServing> api = inputs_.api ? inputs_.api(inputs_.host) : nullptr;
    if (!api)
        co_return;
    const auto isCurrent = [self, ticket] { return self && self->generation_ == ticket; };
    const std::optional<bool> created = co_await store_->addProjectFolder(path, api, isCurrent);
    // Tests whether there is a result, not its value: a result holding false still goes on to the
    // announcement and onAdded, while an empty one ends here silently.
    if (!self || !created)
        co_return;
    const QString announcement = AddProjectFolderStore::addedAnnouncement(path, *created);
    if (!announcement.isEmpty())
        announcer_.announce(announcement);
    if (inputs_.onAdded)
        inputs_.onAdded();
}

void AddProjectFolderControl::render()
{
    const AddProjectFolderVisibility shown = visibility();
    const bool allowed = shown == AddProjectFolderVisibility::allowed;
    // Quiet shows nothing at all: no sentence, no row, no failure.
    const bool silent = inputs_.quietUnlessOwner && !allowed;

    QString sentence;
    QString name;
    switch (shown) {
    case AddProjectFolderVisibility::remote:
        sentence = remoteSentence();
        name = QStringLiteral(".remote");
        break;
    case AddProjectFolderVisibility::unavailable:
        sentence = unavailableSentence();
        name = QStringLiteral(".unavailable");
        break;
    case AddProjectFolderVisibility::deviceConnection:
        sentence = deviceConnectionSentence();
        name = QStringLiteral(".deviceConnection");
        break;
    case AddProjectFolderVisibility::checking:
    case AddProjectFolderVisibility::allowed:
        break;
    }
    sentence_->setText(sentence);
    // The identifier follows the case shown: with the prefix "add" the remote sentence is
    // "add.remote". It is cleared when there is no sentence.
    sentence_->setObjectName(name.isEmpty() ? QString() : inputs_.idPrefix + name);
    sentence_->setVisible(!silent && !sentence.isEmpty());

    row_->setVisible(allowed);
    button_->setEnabled(!store_->busy());
    progress_->setVisible(allowed && store_->busy());
    const auto& error = store_->error();
    error_->setText(error.value_or(QString()));
    // An error left in the store stays hidden until access is allowed again.
    error_->setVisible(allowed && error.has_value());
}

bool AddProjectFolderControl::showsNothing() const
{
    // isHidden() looks at each widget's own flag, so the answer holds even before the parent is on
    // screen, when isVisible() would be false for all three.
    return sentence_->isHidden() && row_->isHidden() && error_->isHidden();
}

} // namespace pelorin
