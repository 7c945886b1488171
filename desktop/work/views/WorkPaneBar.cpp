#include "desktop/work/views/WorkPaneBar.h"

#include "client/core/async/TaskScope.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/dashboard/views/DashboardGetStartedControls.h"
#include "desktop/projects/AddProjectFolderControl.h"
#include "desktop/projects/FolderChooser.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A registered folder shows up after the next full read; the read runs on its own.
QCoro::Task<> readEverythingAfterFolderAdded(QPointer<DesktopCoordinator> coordinator)
{
    if (coordinator)
        co_await coordinator->refresh();
}

void setSymbol(QPushButton* button, const QString& symbol, PelorinColorRole role)
{
    const QColor color = PelorinColors::of(button, role);
    if (button->property("symbolColor").value<QColor>() == color && !button->icon().isNull())
        return;
    button->setProperty("symbolName", symbol);
    button->setProperty("symbolColor", color);
    button->setIcon(QIcon(SymbolTable::pixmap(symbol, {14, 14}, color, button->devicePixelRatioF())));
    button->setIconSize({14, 14});
}

} // namespace

WorkPaneBar::WorkPaneBar(DesktopCoordinator& coordinator, std::function<std::optional<QUuid>()> localHostID,
                         QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), localHostID_(std::move(localHostID)),
      chooser_(std::make_shared<FileDialogFolderChooser>()), announcer_(std::make_shared<AccessibleEventAnnouncer>(this))
{
    setObjectName(u"workplace.paneBar"_s);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(32, 8, 32, 8);
    row_->setSpacing(12);

    back_ = new QPushButton(u"Back to Work"_s, this);
    back_->setObjectName(u"workplace.backToList"_s);
    back_->setToolTip(u"Shows your projects, sessions and tasks again. Your terminals keep running."_s);
    pelorinSecondaryAction(back_);
    connect(back_, &QPushButton::clicked, this, [this] { coordinator_.setWorkPane(DeskWorkPane::portfolio); });
    row_->addWidget(back_, 0, Qt::AlignVCenter);

    caption_ = new PelorinText(u"Terminals on this computer"_s, PelorinTypography::font(12, QFont::Normal),
                               PelorinColorRole::textSecondary, this);
    caption_->setObjectName(u"workplace.terminalsCaption"_s);
    row_->addWidget(caption_, 0, Qt::AlignVCenter);

    newSession_ = new QPushButton(u"New session"_s, this);
    newSession_->setObjectName(u"workplace.newSession"_s);
    pelorinPrimaryAction(newSession_);
    connect(newSession_, &QPushButton::clicked, this, &WorkPaneBar::startSession);
    row_->addWidget(newSession_, 0, Qt::AlignVCenter);

    folderSlot_ = new QWidget(this);
    auto* slot = new QHBoxLayout(folderSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    row_->addWidget(folderSlot_, 0, Qt::AlignVCenter);

    row_->addStretch(1);

    allTerminals_ = new QPushButton(u"All terminals"_s, this);
    allTerminals_->setObjectName(u"workplace.allTerminals"_s);
    allTerminals_->setToolTip(u"Shows every terminal on this computer."_s);
    pelorinSecondaryAction(allTerminals_);
    connect(allTerminals_, &QPushButton::clicked, this, [this] { coordinator_.showTerminal(); });
    row_->addWidget(allTerminals_, 0, Qt::AlignVCenter);

    connect(&coordinator_, &DesktopCoordinator::changed, this, &WorkPaneBar::render);
    render();
}

WorkPaneBar::~WorkPaneBar()
{
    // The control holds the chooser and announcer by reference.
    delete folder_;
}

void WorkPaneBar::setFolderServices(std::shared_ptr<FolderChooser> chooser, std::shared_ptr<Announcer> announcer,
                                    ProjectFolderServingFactory api)
{
    api_ = std::move(api);
    delete folder_;
    folder_ = nullptr;
    folderHost_.reset();
    chooser_ = std::move(chooser);
    announcer_ = std::move(announcer);
    render();
}

bool WorkPaneBar::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        render();
    return handled;
}

void WorkPaneBar::render()
{
    const bool terminal = coordinator_.terminalInFront();
    const bool paired = !coordinator_.pairedHosts().empty();
    back_->setVisible(terminal);
    caption_->setVisible(terminal);
    newSession_->setVisible(!terminal);
    newSession_->setEnabled(paired);
    allTerminals_->setVisible(!terminal);
    folderSlot_->setVisible(!terminal);
    setSymbol(back_, u"chevron.backward"_s, PelorinColorRole::textPrimary);
    setSymbol(newSession_, u"plus"_s, paired ? PelorinColorRole::onAccent : PelorinColorRole::textSecondary);
    setSymbol(allTerminals_, u"terminal"_s, PelorinColorRole::textPrimary);
    placeFolderControl(!terminal);
}

void WorkPaneBar::placeFolderControl(bool shown)
{
    std::optional<Host> local;
    if (const std::optional<QUuid> id = localHostID_ ? localHostID_() : std::nullopt) {
        for (const Host& host : coordinator_.pairedHosts()) {
            if (host.id == *id) {
                local = host;
                break;
            }
        }
    }
    const std::optional<QUuid> id = local ? std::optional(local->id) : std::nullopt;
    if (id != folderHost_) {
        // Another computer: the control starts afresh.
        delete folder_;
        folder_ = nullptr;
        folderHost_ = id;
        if (local && chooser_ && announcer_) {
            AddProjectFolderControl::Inputs inputs;
            inputs.host = *local;
            inputs.isLocal = true;
            inputs.api = api_ ? api_
                              : DashboardGetStartedControls::projectFolderAPI(coordinator_.sharedSecrets(),
                                                                              coordinator_.transports());
            inputs.idPrefix = u"workplace.addProjectFolder"_s;
            inputs.quietUnlessOwner = true;
            const QPointer<DesktopCoordinator> coordinator(&coordinator_);
            inputs.onAdded = [coordinator] { spawn(&readEverythingAfterFolderAdded, coordinator); };
            folder_ = new AddProjectFolderControl(std::move(inputs), *chooser_, *announcer_, folderSlot_);
            folderSlot_->layout()->addWidget(folder_);
        }
    } else if (folder_ && local && folderHostValue_ != local) {
        // Same computer, new name or address: its access is read again.
        folder_->setHost(*local);
    }
    folderHostValue_ = local;
    folderSlot_->setVisible(shown && folder_);
}

void WorkPaneBar::startSession()
{
    // Checked again: the button may be pressed just as the last computer goes.
    if (coordinator_.pairedHosts().empty())
        return;
    coordinator_.setWorkPane(DeskWorkPane::sessions);
    coordinator_.setPlace(DeskPlace::work);
    coordinator_.setDeskSheet(std::nullopt);
    coordinator_.setNewSessionRequested(true);
}

} // namespace pelorin
