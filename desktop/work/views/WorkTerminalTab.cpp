#include "desktop/work/views/WorkTerminalTab.h"

#include "client/core/async/TaskScope.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinCard.h"
#include "design/PelorinColors.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/work/WorkDetailItem.h"
#include "desktop/work/WorkItem.h"
#include "desktop/work/WorkPlaceModel.h"
#include "desktop/work/views/WorkNote.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr int workTerminalMaxWidth = 760;

// One line of text cut in the middle to the width it is given.
class WorkTerminalMiddleLine : public PelorinText {
public:
    WorkTerminalMiddleLine(const QString& text, QFont font, QWidget* parent)
        : PelorinText(text, std::move(font), PelorinColorRole::textSecondary, parent), full_(text)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(40);
        setAccessibleName(text);
    }

    void setFullText(const QString& text)
    {
        full_ = text;
        setAccessibleName(text);
        fit();
    }
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(full_) + 2, PelorinText::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        PelorinText::resizeEvent(event);
        fit();
    }

private:
    void fit() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, qMax(0, contentsRect().width()))); }

    QString full_;
};

QCoro::Task<> restoreTerminals(QPointer<TerminalWorkspaceStore> store)
{
    if (store)
        co_await store->restore();
}

QCoro::Task<> reopenTerminal(QPointer<TerminalWorkspaceStore> store, QUuid sessionID)
{
    if (store)
        co_await store->reopenClosedSession(sessionID);
}

// The folder goes to the store as given: the store decides whether it can be used.
QCoro::Task<> openTerminalIn(QPointer<TerminalWorkspaceStore> store, QString folder, QString title)
{
    if (!store)
        co_return;
    co_await store->restore();
    if (!store)
        co_return;
    const std::optional<QUuid> noTab;
    const std::optional<TerminalSplitDirection> noSplit;
    const std::optional<QUuid> noPane;
    co_await store->createSession(folder, title, noTab, noSplit, noPane);
}

QIcon workTerminalIcon(const QWidget* widget, const QString& symbol)
{
    return QIcon(SymbolTable::pixmap(symbol, QSize(14, 14), PelorinColors::of(widget, PelorinColorRole::textPrimary),
                                     widget->devicePixelRatioF()));
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Later, not now: the button being pressed may be among them.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// ---- the Show button -------------------------------------------------------------------------

WorkTerminalShowButton::WorkTerminalShowButton(DeskWorkTerminalSite& coordinator, TerminalWorkspaceStore& terminal,
                                               TerminalSessionRecord record, QWidget* parent)
    : QPushButton(u"Show"_s, parent), coordinator_(coordinator), terminal_(terminal), record_(std::move(record))
{
    setObjectName(u"workplace.terminal.show."_s + record_.id.toString(QUuid::WithoutBraces).toUpper());
    setAccessibleName(u"Show terminal "_s + record_.title);
    connect(this, &QPushButton::clicked, this, &WorkTerminalShowButton::showTerminal);
    connect(&terminal_, &TerminalWorkspaceStore::changed, this, &WorkTerminalShowButton::refreshEnabled);
    refreshEnabled();
}

void WorkTerminalShowButton::refreshEnabled()
{
    setEnabled(WorkTerminalTab::actionsAvailable(terminal_));
}

void WorkTerminalShowButton::showTerminal()
{
    coordinator_.showTerminal();
    const QUuid id = record_.id;
    for (const TerminalTabRecord& tab : terminal_.record().tabs) {
        if (std::ranges::find(tab.panes, id) == tab.panes.end())
            continue;
        terminal_.selectTab(tab.id, false);
        terminal_.requestKeyboardFocus(id);
        return;
    }
    // No tab holds it: closed from the workspace, perhaps still running.
    spawn(&reopenTerminal, QPointer<TerminalWorkspaceStore>(&terminal_), id);
}

// ---- the tab ---------------------------------------------------------------------------------

WorkTerminalTab::WorkTerminalTab(DeskWorkTerminalSite& coordinator, TerminalWorkspaceStore& terminal, QString title,
                                 QString folder, std::optional<QUuid> only, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), terminal_(terminal), title_(std::move(title)),
      folder_(std::move(folder)), only_(only)
{
    setObjectName(u"workplace.terminal"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // It takes the keyboard so that it can be scrolled: heard by its tab, not as an unnamed container.
    scroll->setAccessibleName(WorkDetailTabBar::title(WorkDetailTab::terminal));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(24, 24, 24, 24);
    // As wide as the pane allows up to the limit, then held to the leading edge.
    auto* body = new QWidget(page);
    body->setMaximumWidth(workTerminalMaxWidth);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pageRow->addWidget(body, 1, Qt::AlignTop);
    pageRow->addStretch(0);
    scroll->setWidget(page);

    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Header: the heading and the folder, then the new-terminal button.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* heading = new PelorinText(u"Terminals in this folder"_s, PelorinTypography::font(17, QFont::DemiBold),
                                    PelorinColorRole::textPrimary, body);
    heading->setObjectName(u"workplace.terminal.heading"_s);
    lines->addWidget(heading);
    QFont mono = PelorinTypography::font(PelorinTextRole::mono);
    auto* folderLine = new WorkTerminalMiddleLine(folder_, mono, body);
    folderLine->setObjectName(u"workplace.terminal.folder"_s);
    folderLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folderLabel_ = folderLine;
    lines->addWidget(folderLine);
    header->addLayout(lines, 1);
    header->addSpacing(8);
    newButton_ = new QPushButton(u"New terminal here"_s, body);
    newButton_->setObjectName(u"workplace.terminal.new"_s);
    newButton_->setToolTip(u"Opens a new terminal on this computer, starting in this folder."_s);
    connect(newButton_, &QPushButton::clicked, this, &WorkTerminalTab::newTerminal);
    header->addWidget(newButton_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    noticeSlot_ = new QVBoxLayout;
    noticeSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(noticeSlot_);

    content_ = new QVBoxLayout;
    content_->setSpacing(12);
    column->addLayout(content_);
    column->addStretch(1);

    connect(&terminal_, &TerminalWorkspaceStore::changed, this, &WorkTerminalTab::redraw);
    newButton_->setIcon(workTerminalIcon(newButton_, u"plus"_s));
    redraw();
}

void WorkTerminalTab::setSubject(QString title, QString folder, std::optional<QUuid> only)
{
    if (title == title_ && folder == folder_ && only == only_)
        return;
    title_ = std::move(title);
    folder_ = std::move(folder);
    only_ = only;
    static_cast<WorkTerminalMiddleLine*>(folderLabel_)->setFullText(folder_);
    drawn_.reset();
    redraw();
}

std::vector<TerminalSessionRecord> WorkTerminalTab::shown(const TerminalWorkspaceStore& terminal,
                                                          const QString& folder, const std::optional<QUuid>& only,
                                                          const std::optional<QString>& home)
{
    std::vector<TerminalSessionRecord> kept;
    const std::optional<QString> root = WorkFolderPath::resolve(folder, home);
    if (!root)
        return kept;
    for (TerminalSessionRecord& record : WorkPlaceModel::liveTerminals(terminal)) {
        if (only && record.id != *only)
            continue;
        const std::optional<QString> directory = WorkFolderPath::resolve(record.workingDirectory, home);
        if (!directory || !WorkFolderPath::contains(*root, *directory))
            continue;
        kept.push_back(std::move(record));
        if (only)
            break;
    }
    return kept;
}

QString WorkTerminalTab::stateText(const TerminalSessionRecord& record)
{
    if (record.isAwaitingConfirmation())
        return u"Being checked"_s;
    if (record.closedFromWorkspace.value_or(false))
        return u"Closed here, may still be running"_s;
    return u"Open"_s;
}

std::optional<QString> WorkTerminalTab::notice(const TerminalWorkspaceStore& terminal)
{
    if (std::optional<QString> journal = terminal.journalMessage())
        return journal;
    return terminal.tmuxDependency().unavailableMessage();
}

bool WorkTerminalTab::actionsAvailable(const TerminalWorkspaceStore& terminal)
{
    return terminal.canPerformWorkspaceActions() && !notice(terminal);
}

void WorkTerminalTab::newTerminal()
{
    coordinator_.showTerminal();
    spawn(&openTerminalIn, QPointer<TerminalWorkspaceStore>(&terminal_), folder_, title_);
}

void WorkTerminalTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    spawn(&restoreTerminals, QPointer<TerminalWorkspaceStore>(&terminal_));
}

void WorkTerminalTab::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The symbol is drawn in the scheme's colour: a new scheme draws it again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        newButton_->setIcon(workTerminalIcon(newButton_, u"plus"_s));
}

void WorkTerminalTab::redraw()
{
    newButton_->setVisible(!only_);
    newButton_->setEnabled(actionsAvailable(terminal_));

    const std::optional<QString> message = notice(terminal_);
    const bool same = notice_ ? message && notice_->message() == *message : !message;
    if (!same) {
        clearLayout(noticeSlot_);
        notice_ = nullptr;
        if (message) {
            notice_ = new PelorinNotice(*message, PelorinNotice::Kind::warning, this);
            notice_->setObjectName(u"workplace.terminal.notice"_s);
            noticeSlot_->addWidget(notice_);
        }
    }

    // The store changes often (titles, sizes, focus): the cards are drawn again only when the list does.
    std::vector<TerminalSessionRecord> records = shown(terminal_, folder_, only_);
    if (drawn_ && *drawn_ == records)
        return;
    drawn_ = records;
    clearLayout(content_);
    if (records.empty()) {
        auto* note = new WorkNote(only_ ? u"This terminal is no longer open."_s
                                        : u"No terminals are open in this folder. New terminal here opens one."_s,
                                  this);
        note->setObjectName(u"workplace.terminal.empty"_s);
        content_->addWidget(note);
        return;
    }
    for (const TerminalSessionRecord& record : records) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* symbol = new PelorinSymbol(u"terminal"_s, 16, PelorinColorRole::textSecondary, row);
        setAccessibleTreatment(symbol, AccessibleTreatment::hidden);
        line->addWidget(symbol, 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto* title = new PelorinText(record.title, PelorinTypography::font(14, QFont::DemiBold),
                                      PelorinColorRole::textPrimary, row);
        title->setObjectName(u"workplace.terminal.title"_s);
        lines->addWidget(title);
        auto* state = new WorkTerminalMiddleLine(stateText(record) + u" · "_s + record.workingDirectory,
                                                 PelorinTypography::font(11, QFont::Normal), row);
        state->setObjectName(u"workplace.terminal.state"_s);
        lines->addWidget(state);
        line->addLayout(lines, 1);
        line->addSpacing(8);
        line->addWidget(new WorkTerminalShowButton(coordinator_, terminal_, record, row), 0, Qt::AlignVCenter);

        PelorinCard* card = pelorinCard(row, PelorinCardLevel::surface, 16);
        card->setObjectName(record.id.toString(QUuid::WithoutBraces).toUpper());
        content_->addWidget(card);
    }
}

} // namespace pelorin
