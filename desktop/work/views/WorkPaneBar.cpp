/*
 * Builds the bar's buttons and caption once, then switches which of them show as the coordinator
 * reports changes. Each change runs render(), which reads whether the terminals are in front and
 * whether a computer is paired, and ends in placeFolderControl(), which creates, updates or
 * removes the folder control. Clicks only call the coordinator. The folder control borrows the
 * chooser and announcer that the bar owns, so it has to be deleted before either is replaced or
 * destroyed.
 */
#include "desktop/work/views/WorkPaneBar.h"

#include "client/core/async/TaskScope.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/projects/AddProjectFolderControl.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/projects/RavlinProjectFolderServing.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A registered folder shows up after the next full read; the read runs on its own.
QCoro::Task<> readEverythingAfterFolderAdded(DeskSitePointer<DeskWorkPaneBarSite> coordinator)
{
    // The task is spawned and may start after the coordinator is gone, so the pointer is tested
    // before the refresh.
    if (coordinator)
        co_await coordinator->refresh();
}

// A bar button with its symbol before its title. The action style draws the face and no icon, so
// the symbol and title are drawn here, centred together on that face.
class WorkBarSymbolButton : public QPushButton {
public:
    static constexpr int symbolSize = 14;
    static constexpr int symbolGap = 6;

    WorkBarSymbolButton(const QString& title, QString symbol, PelorinActionKind kind, QWidget* parent)
        : QPushButton(title, parent), symbol_(std::move(symbol)), kind_(kind)
    {
        if (kind == PelorinActionKind::primary)
            pelorinPrimaryAction(this);
        else
            pelorinSecondaryAction(this);
        // Maximum keeps the button from growing past its size hint, so the hint has to count the
        // symbol too.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        setProperty("symbolName", symbol_);
    }

    QSize sizeHint() const override
    {
        // No icon is ever set on the button, so the base hint covers the title alone. The symbol
        // and its gap add 14 + 6 = 20 to the width.
        QSize size = QPushButton::sizeHint();
        size.rwidth() += symbolSize + symbolGap;
        return size;
    }
    // The same as the hint, so a narrow row cannot squeeze the title.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // With text and icon cleared the style paints only the face; otherwise the title would be
        // drawn twice.
        option.text.clear();
        option.icon = QIcon();
        painter.drawControl(QStyle::CE_PushButton, option);

        // Set after the face is drawn, so pressing dims only the symbol and title here.
        painter.setOpacity(isDown() ? PelorinActionStyle::pressedOpacity : 1.0);
        // Disabled is tested first: a disabled primary button takes the secondary text colour, not
        // the one for the accent.
        const PelorinColorRole role = !isEnabled()                           ? PelorinColorRole::textSecondary
                                      : kind_ == PelorinActionKind::primary ? PelorinColorRole::onAccent
                                                                            : PelorinColorRole::textPrimary;
        const QColor color = PelorinColors::of(this, role);
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        // Centres symbol, gap and title as one block. With a width of 120 and a title of 60 the
        // block is 80, so the symbol starts at 20 and the title at 40.
        const int left = (width() - (symbolSize + symbolGap + textWidth)) / 2;
        const QPixmap picture = SymbolTable::pixmap(symbol_, QSize(symbolSize, symbolSize), color, devicePixelRatioF());
        painter.drawPixmap(QRect(left, (height() - symbolSize) / 2, symbolSize, symbolSize), picture);
        painter.setPen(color);
        painter.drawText(QRect(left + symbolSize + symbolGap, 0, textWidth + 1, height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());
    }

private:
    QString symbol_;
    PelorinActionKind kind_;
};

} // namespace

WorkPaneBar::WorkPaneBar(DeskWorkPaneBarSite& coordinator, std::function<std::optional<QUuid>()> localHostID,
                         QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), localHostID_(std::move(localHostID)),
      chooser_(std::make_shared<FileDialogFolderChooser>()), announcer_(std::make_shared<AccessibleEventAnnouncer>(this))
{
    setObjectName(u"workplace.paneBar"_s);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(32, 8, 32, 8);
    row_->setSpacing(12);

    back_ = new WorkBarSymbolButton(u"Back to Work"_s, u"chevron.backward"_s, PelorinActionKind::secondary, this);
    back_->setObjectName(u"workplace.backToList"_s);
    back_->setToolTip(u"Shows your projects, sessions and tasks again. Your terminals keep running."_s);
    connect(back_, &QPushButton::clicked, this, [this] { coordinator_.setWorkPane(DeskWorkPane::portfolio); });
    row_->addWidget(back_, 0, Qt::AlignVCenter);

    caption_ = new PelorinText(u"Terminals on this computer"_s, PelorinTypography::font(12, QFont::Normal),
                               PelorinColorRole::textSecondary, this);
    caption_->setObjectName(u"workplace.terminalsCaption"_s);
    row_->addWidget(caption_, 0, Qt::AlignVCenter);

    newSession_ = new WorkBarSymbolButton(u"New session"_s, u"plus"_s, PelorinActionKind::primary, this);
    newSession_->setObjectName(u"workplace.newSession"_s);
    connect(newSession_, &QPushButton::clicked, this, &WorkPaneBar::startSession);
    row_->addWidget(newSession_, 0, Qt::AlignVCenter);

    // Holds the folder control's place in the row, so a replaced control comes back between the
    // same neighbours.
    folderSlot_ = new QWidget(this);
    auto* slot = new QHBoxLayout(folderSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    row_->addWidget(folderSlot_, 0, Qt::AlignVCenter);

    row_->addStretch(1);

    allTerminals_ = new WorkBarSymbolButton(u"All terminals"_s, u"terminal"_s, PelorinActionKind::secondary, this);
    allTerminals_->setObjectName(u"workplace.allTerminals"_s);
    allTerminals_->setToolTip(u"Shows every terminal on this computer."_s);
    connect(allTerminals_, &QPushButton::clicked, this, [this] { coordinator_.showTerminal(); });
    row_->addWidget(allTerminals_, 0, Qt::AlignVCenter);

    coordinator_.followChanges(this, [this] { render(); });
    // Sets the first state without waiting for a change; it touches every widget above, so it
    // comes last.
    render();
}

// Left to QWidget, the control would be deleted as a child only after this class's members, and so
// after the bar's hold on both services had ended.
WorkPaneBar::~WorkPaneBar()
{
    // The control holds the chooser and announcer by reference.
    delete folder_;
}

void WorkPaneBar::setFolderServices(std::shared_ptr<FolderChooser> chooser, std::shared_ptr<Announcer> announcer,
                                    ProjectFolderServingFactory api)
{
    api_ = std::move(api);
    // Deleted while the old chooser and announcer are still held, since it refers to both.
    delete folder_;
    folder_ = nullptr;
    // Forgetting the computer makes the render below see a different one and build a new control
    // with the new services.
    folderHost_.reset();
    chooser_ = std::move(chooser);
    announcer_ = std::move(announcer);
    render();
}

void WorkPaneBar::render()
{
    const bool terminal = coordinator_.terminalInFront();
    const bool paired = !coordinator_.pairedHosts().empty();
    back_->setVisible(terminal);
    caption_->setVisible(terminal);
    newSession_->setVisible(!terminal);
    // With no paired computer the button stays in view but cannot be pressed.
    newSession_->setEnabled(paired);
    allTerminals_->setVisible(!terminal);
    folderSlot_->setVisible(!terminal);
    // Runs behind the terminals too, so the control is kept and stays current. It also decides
    // last whether the slot shows.
    placeFolderControl(!terminal);
}

void WorkPaneBar::placeFolderControl(bool shown)
{
    std::optional<Host> local;
    // No callback, no known id, or an id that is not among the paired computers: each leaves
    // `local` empty, and an existing control is then removed.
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
        // Recorded even when no control can be built, so later renders do not try again for the
        // same computer.
        folderHost_ = id;
        if (local && chooser_ && announcer_) {
            AddProjectFolderControl::Inputs inputs;
            inputs.host = *local;
            inputs.isLocal = true;
            inputs.api = api_ ? api_
                              : RavlinProjectFolderServing::factory(coordinator_.sharedSecrets(),
                                                                          coordinator_.transports());
            inputs.idPrefix = u"workplace.addProjectFolder"_s;
            inputs.quietUnlessOwner = true;
            // The callback holds this pointer and not the bar, which may be gone by the time a
            // folder is added.
            const DeskSitePointer<DeskWorkPaneBarSite> coordinator(&coordinator_);
            inputs.onAdded = [coordinator] { spawn(&readEverythingAfterFolderAdded, coordinator); };
            folder_ = new AddProjectFolderControl(std::move(inputs), *chooser_, *announcer_, folderSlot_);
            folderSlot_->layout()->addWidget(folder_);
        }
    } else if (folder_ && local && folderHostValue_ != local) {
        // Same computer, new name or address: its access is read again.
        folder_->setHost(*local);
    }
    // Stored only after the comparison above. A renamed computer keeps its id but differs in
    // value, so setHost runs once and the next render finds them equal.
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
    // Requested last, when the sessions pane and the Work place are already set and the sheet is
    // cleared.
    coordinator_.setNewSessionRequested(true);
}

} // namespace pelorin
