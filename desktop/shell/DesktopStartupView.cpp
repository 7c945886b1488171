/*
 * Builds the start-up screen once, as a scrollable page with a centred column, and afterwards only
 * switches and refills it. The column holds two blocks, progress and issue, and setState shows
 * exactly one of them from a DesktopStartupScreen value. The buttons start no work themselves:
 * their clicks leave as signals, and the display changes only when the owner calls setState again.
 * Return and Enter go through the retry button's own click, so they take the same path.
 */
#include "desktop/shell/DesktopStartupView.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinScreen.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinWordmark.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/SupportAddressRow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace pelorin {

namespace {

QFont roleFont(double size, QFont::Weight weight)
{
    return PelorinTypography::font(size, weight);
}

} // namespace

DesktopStartupView::DesktopStartupView(DesktopServices& services, Announcer& announcer, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("startup"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The page fills the viewport when there is room and scrolls when the window is smaller than
    // the column's minimum.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    pelorinScreen(page);
    scroll->setWidget(page);
    auto* centring = new QGridLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);

    auto* column = new QWidget(page);
    column->setFont(roleFont(16, QFont::Normal));
    // The side margins are added to the limit so that the text itself may reach columnWidth: 520 +
    // 2 * 48 = 616 for the widget, 520 inside it. Change the 48 here and in the contents margins
    // together.
    column->setMaximumWidth(columnWidth + 2 * 48);
    column->setMinimumHeight(550);
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    centring->addWidget(column, 0, 0, Qt::AlignCenter);

    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(48, 48, 48, 48);
    stack->setSpacing(36);
    // Pairs with the stretch at the end of the column; the two share the spare height equally, so
    // the content stays vertically centred whichever block is visible.
    stack->addStretch(1);
    stack->addWidget(new PelorinWordmark(column), 0, Qt::AlignLeft);

    // Progress while the workspace opens.
    progress_ = new QWidget(column);
    auto* progressColumn = new QVBoxLayout(progress_);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(18);
    spinner_ = new PelorinSpinner(40, progress_);
    // The spinner carries no words, so assistive technology needs this name to tell what is in
    // progress.
    spinner_->setAccessibleName(DesktopStartupScreen::progressLabel());
    progressColumn->addWidget(spinner_, 0, Qt::AlignLeft);
    progressTitle_ = new PelorinText(QString(), roleFont(30, QFont::DemiBold), PelorinColorRole::textPrimary, progress_);
    progressTitle_->setWrapping();
    progressColumn->addWidget(progressTitle_);
    progressLine_ = new PelorinText(QString(), roleFont(16, QFont::Normal), PelorinColorRole::textSecondary, progress_);
    progressLine_->setWrapping();
    progressColumn->addWidget(progressLine_);
    stack->addWidget(progress_);

    // What stopped the start-up, and the ways out.
    issue_ = new QWidget(column);
    auto* issueColumn = new QVBoxLayout(issue_);
    issueColumn->setContentsMargins(0, 0, 0, 0);
    issueColumn->setSpacing(18);
    auto* mark = new PelorinSymbol(QStringLiteral("externaldrive.badge.exclamationmark"), 34,
                                   PelorinColorRole::attention, issue_);
    // The symbol only repeats what the title below says, so it is kept from assistive technology.
    setAccessibleTreatment(mark, AccessibleTreatment::hidden);
    issueColumn->addWidget(mark, 0, Qt::AlignLeft);
    issueTitle_ = new PelorinText(QString(), roleFont(30, QFont::DemiBold), PelorinColorRole::textPrimary, issue_);
    issueTitle_->setObjectName(QStringLiteral("startup.title"));
    issueTitle_->setWrapping();
    setAccessibleTreatment(issueTitle_, AccessibleTreatment::heading);
    issueColumn->addWidget(issueTitle_);
    issueMessage_ = new PelorinText(QString(), roleFont(16, QFont::Normal), PelorinColorRole::textSecondary, issue_);
    issueMessage_->setObjectName(QStringLiteral("startup.message"));
    issueMessage_->setWrapping();
    issueColumn->addWidget(issueMessage_);

    retry_ = new QPushButton(QStringLiteral("Try again"), issue_);
    retry_->setObjectName(QStringLiteral("startup.retry"));
    pelorinPrimaryAction(retry_);
    retry_->setDefault(true);
    // Forwards the click without touching the screen; the issue stays visible until a new state
    // arrives through setState.
    connect(retry_, &QPushButton::clicked, this, &DesktopStartupView::retryRequested);
    issueColumn->addWidget(retry_, 0, Qt::AlignLeft);

    showInFolder_ = new DeskLinkButton(QStringLiteral("Show in File Manager"), DeskLinkButton::linkFont(), issue_);
    showInFolder_->setObjectName(QStringLiteral("startup.showInFinder"));
    connect(showInFolder_, &QPushButton::clicked, this, &DesktopStartupView::showFolderRequested);
    issueColumn->addWidget(showInFolder_, 0, Qt::AlignLeft);

    contactSupport_ = new DeskLinkButton(QStringLiteral("Contact support"), DeskLinkButton::linkFont(), issue_);
    contactSupport_->setObjectName(QStringLiteral("startup.contactSupport"));
    connect(contactSupport_, &QPushButton::clicked, this, &DesktopStartupView::contactSupportRequested);
    issueColumn->addWidget(contactSupport_, 0, Qt::AlignLeft);

    // Shown with every issue, unlike the folder link above, which setState hides unless the screen
    // asks for it.
    addressRow_ = new SupportAddressRow(services, announcer, issue_);
    issueColumn->addWidget(addressRow_);
    stack->addWidget(issue_);

    auto* divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // The screen's palette keeps the separator colour in Mid.
    divider->setForegroundRole(QPalette::Mid);
    stack->addWidget(divider);

    auto* footnote = new PelorinText(DesktopStartupScreen::footnote(), roleFont(13, QFont::Normal),
                                     PelorinColorRole::textSecondary, column);
    footnote->setWrapping();
    stack->addWidget(footnote);
    stack->addStretch(1);

    // The window has no dialog to give "Try again" the default role, so Return is bound here; a
    // focused button takes Return itself.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt treats the main Return key and the keypad's Enter as different keys, so each needs
        // its own shortcut.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // Limits the keys to times when the focus is in this view or one of its children, so that
        // other content in the same window keeps its own use of Return.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // isVisibleTo(this) looks at the hidden flags between the button and this view, so it
            // is false while the issue block is hidden. During progress the keys therefore do
            // nothing.
            if (retry_->isVisibleTo(this) && retry_->isEnabled())
                retry_->click();
        });
    }

    // Both blocks exist at this point and neither has been hidden; applying the idle state leaves
    // just the progress block before the first paint. It has to come after all the widgets it
    // touches are made.
    setState(DesktopStartupScreen::make(DesktopStartupState::idle()));
}

// Fills only the block being shown. The hidden one keeps its earlier text: after an issue and a
// retry, the issue labels still hold the old title until the next issue overwrites them. Read
// screen() for the current state, not the labels.
void DesktopStartupView::setState(const DesktopStartupScreen& screen)
{
    screen_ = screen;
    progress_->setVisible(screen.progress);
    issue_->setVisible(!screen.progress);
    if (screen.progress) {
        progressTitle_->setText(screen.title);
        progressLine_->setText(screen.message);
    } else {
        issueTitle_->setText(screen.title);
        issueMessage_->setText(screen.message);
        showInFolder_->setVisible(screen.showInFolder);
    }
}

} // namespace pelorin
