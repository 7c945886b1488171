/*
 * Builds the dialog for a new terminal session and hands its title and folder to the store. Edits
 * of the folder and changes in the store both lead to refresh(), which alone decides whether the
 * create button is enabled; create() relies on that state instead of checking again. Creation runs
 * as a coroutine outside the sheet, so the sheet can go away while the store is still working. The
 * home folder is passed into the path helpers, which keeps them free of the sheet's state.
 */
#include "desktop/terminal/views/TerminalNewSessionSheet.h"

#include "client/core/async/TaskScope.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinSheetKeys.h"
#include "design/PelorinText.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/terminal/views/TerminalWorkspaceViewSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr int sheetWidth = 460;

// A free coroutine whose arguments are taken by value, so the texts and the target outlive the
// sheet's fields. Both objects are held through QPointer because either may be destroyed before
// the coroutine reaches them.
QCoro::Task<> createThenDismiss(QPointer<TerminalWorkspaceStore> store, QPointer<TerminalNewSessionSheet> sheet,
                                QString directory, QString title, TerminalNewSessionTarget target)
{
    if (!store)
        co_return;
    co_await store->createSession(directory, title, target.tabID, target.direction, std::nullopt);
    // The sheet may have been destroyed during the wait, so it is tested only after the store has
    // answered.
    if (sheet)
        sheet->accept();
}

} // namespace

// A split carries its tab and direction; every other kind of mode leaves both none.
TerminalNewSessionTarget TerminalNewSessionTarget::of(const TerminalNewSessionRequest::Mode& mode)
{
    if (mode.kind == TerminalNewSessionRequest::Mode::Kind::split)
        return {mode.tabID, mode.direction};
    return {};
}

TerminalNewSessionSheet::TerminalNewSessionSheet(TerminalWorkspaceStore& store, TerminalNewSessionRequest request,
                                                 FolderChooser& folders, QWidget* parent)
    : QDialog(parent), store_(store), request_(std::move(request)), folders_(folders)
{
    pelorinSheetKeys(this);
    setObjectName(u"terminal.newSession"_s);
    setWindowTitle(heading(request_.mode));
    setFixedWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    // The local name hides the static heading(), which is why the call names its class.
    auto* heading = new PelorinText(TerminalNewSessionSheet::heading(request_.mode),
                                    terminalRoleFont(17, QFont::DemiBold), PelorinColorRole::textPrimary, this);
    heading->setObjectName(u"terminal.newSession.heading"_s);
    column->addWidget(heading);
    auto* note = new PelorinText(u"The session is durable: it keeps running when the window closes or the app quits, "
                                 u"and you can reconnect to it."_s,
                                 terminalRoleFont(12, QFont::Normal), PelorinColorRole::textSecondary, this);
    note->setWrapping();
    column->addWidget(note);

    title_ = new QLineEdit(this);
    title_->setObjectName(u"terminal.newSession.title"_s);
    title_->setPlaceholderText(u"Title (optional)"_s);
    title_->setAccessibleName(u"Session title"_s);
    column->addWidget(title_);

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    directory_ = new QLineEdit(QDir::homePath(), this);
    directory_->setObjectName(u"terminal.newSession.directory"_s);
    directory_->setPlaceholderText(u"Start in folder"_s);
    directory_->setAccessibleName(u"Start in folder"_s);
    folderRow->addWidget(directory_, 1);
    browse_ = new QPushButton(u"Browse…"_s, this);
    browse_->setObjectName(u"terminal.newSession.browse"_s);
    browse_->setAccessibleName(u"Browse for start folder"_s);
    // Qt makes push buttons in a dialog auto-default, so a focused one would take Return.
    // Switching that off here and on Cancel leaves Create Session as the default.
    browse_->setAutoDefault(false);
    pelorinSecondaryAction(browse_);
    folderRow->addWidget(browse_);
    column->addLayout(folderRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(u"Cancel"_s, this);
    cancel_->setObjectName(u"terminal.newSession.cancel"_s);
    cancel_->setAutoDefault(false);
    pelorinSecondaryAction(cancel_);
    buttons->addWidget(cancel_);
    create_ = new QPushButton(u"Create Session"_s, this);
    create_->setObjectName(u"terminal.newSession.create"_s);
    create_->setAccessibleName(u"Create session"_s);
    create_->setDefault(true);
    pelorinPrimaryAction(create_);
    buttons->addWidget(create_);
    column->addLayout(buttons);

    connect(browse_, &QPushButton::clicked, this, &TerminalNewSessionSheet::browse);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &TerminalNewSessionSheet::create);
    // The title has no such connection because it is optional and never affects the gate.
    connect(directory_, &QLineEdit::textChanged, this, &TerminalNewSessionSheet::refresh);
    connect(&store_, &TerminalWorkspaceStore::changed, this, &TerminalNewSessionSheet::refresh);
    refresh();
}

void TerminalNewSessionSheet::refresh()
{
    // The folder text is tested without trimming, and a relative path is looked up from the
    // process's working directory.
    create_->setEnabled(store_.canCreateSessions() && directoryExists(directory_->text(), QDir::homePath()));
}

void TerminalNewSessionSheet::browse()
{
    // The chooser starts where the owner is; a cancelled choice changes nothing.
    const QString start = expandedPath(directory_->text(), QDir::homePath());
    // Setting the text emits textChanged, so the create button follows the chosen folder with no
    // further call.
    if (const std::optional<QString> chosen = folders_.chooseFolderFrom(this, start, u"Choose"_s))
        directory_->setText(*chosen);
}

void TerminalNewSessionSheet::create()
{
    // A disabled default button ignores Return too.
    if (!create_->isEnabled())
        return;
    // The folder goes out unexpanded: "~/src" reaches the store as "~/src", although refresh()
    // tested the expanded path.
    spawn(&createThenDismiss, QPointer<TerminalWorkspaceStore>(&store_), QPointer<TerminalNewSessionSheet>(this),
          directory_->text(), title_->text(), TerminalNewSessionTarget::of(request_.mode));
}

QString TerminalNewSessionSheet::heading(const TerminalNewSessionRequest::Mode& mode)
{
    return mode.kind == TerminalNewSessionRequest::Mode::Kind::split ? u"Split into New Session"_s
                                                                      : u"New Terminal Tab"_s;
}

QString TerminalNewSessionSheet::expandedPath(const QString& directory, const QString& home)
{
    if (directory == u"~"_s)
        return home;
    // With home "/home/me", "~/src" keeps its slash through mid(1) and becomes "/home/me/src",
    // while "~other/src" comes back unchanged.
    if (directory.startsWith(u"~/"_s))
        return home + directory.mid(1);
    return directory;
}

bool TerminalNewSessionSheet::directoryExists(const QString& directory, const QString& home)
{
    const QString path = expandedPath(directory, home);
    // An empty field names no folder, so it keeps the create button disabled.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace pelorin
