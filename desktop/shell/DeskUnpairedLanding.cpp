/*
 * Builds the two halves of the landing: text and links on the left, and on the right a stack
 * holding the connection setup and the terminal. The links only emit signals; the receiver decides
 * what follows and calls setTerminalInFront to switch the stack. That one method keeps the front
 * layer, the terminal's active state and the Back to setup link in step, and focusedTerminal
 * answers from the same flag.
 */
#include "desktop/shell/DeskUnpairedLanding.h"

#include "design/PelorinColors.h"
#include "design/PelorinSurface.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/PelorinWordmark.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/support/DeskLinkButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace pelorin {

namespace {

QFont headlineFont()
{
    // The display role: its own face where installed, else the system font, at 34 semibold.
    return PelorinTypography::font(PelorinTextRole::display);
}

} // namespace

QString DeskUnpairedLanding::headline()
{
    return QStringLiteral("A clear view.\nA considered answer.");
}

QString DeskUnpairedLanding::introduction()
{
    return QStringLiteral("Run and supervise your AI coding sessions (Zorevu Code, Codex and more) from one place, "
                          "on this computer and your iPhone.");
}

QString DeskUnpairedLanding::footnote()
{
    return QStringLiteral("Your code and sessions stay on your computers.");
}

// Both layers must be non-null, as they are reparented and used here without a check. Once
// reparented they are deleted with the landing.
DeskUnpairedLanding::DeskUnpairedLanding(QWidget* connection, DeskTerminalSurface* terminal, QWidget* parent)
    : QWidget(parent), connection_(connection), terminal_(terminal)
{
    setObjectName(QStringLiteral("desktop.unpaired"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The left column sits on the surface colour, under the window's edges too.
    auto* left = new PelorinSurface(this);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);
    column->addWidget(new PelorinWordmark(left), 0, Qt::AlignLeft);
    column->addStretch(1);

    auto* headlineText = new PelorinText(headline(), headlineFont(), PelorinColorRole::textPrimary, left);
    headlineText->setObjectName(QStringLiteral("desktop.unpaired.landing"));
    // The headline contains a line break, so this spacing falls between its two lines.
    headlineText->setLineSpacing(headlineLineSpacing);
    column->addWidget(headlineText);

    auto* intro = new PelorinText(introduction(), PelorinTypography::font(13, QFont::Normal),
                                  PelorinColorRole::textSecondary, left);
    intro->setWrapping();
    column->addWidget(intro);

    getStarted_ = new DeskLinkButton(QStringLiteral("Get started"), DeskLinkButton::linkFont(), left);
    getStarted_->setObjectName(QStringLiteral("desktop.unpaired.getStarted"));
    // Connects signal to signal: a click is passed on and changes nothing in the landing itself.
    connect(getStarted_, &QPushButton::clicked, this, &DeskUnpairedLanding::getStartedRequested);
    column->addWidget(getStarted_, 0, Qt::AlignLeft);

    terminalButton_ =
        new DeskLinkButton(QStringLiteral("Terminal"), QStringLiteral("terminal"), DeskLinkButton::linkFont(), left);
    terminalButton_->setObjectName(QStringLiteral("desktop.unpaired.terminal"));
    terminalButton_->setAccessibleName(QStringLiteral("Terminal"));
    terminalButton_->setAccessibleDescription(
        QStringLiteral("Open a terminal on this computer. It needs tmux; Terminal says how to install it."));
    connect(terminalButton_, &QPushButton::clicked, this, &DeskUnpairedLanding::terminalRequested);
    column->addWidget(terminalButton_, 0, Qt::AlignLeft);

    backToSetup_ = new DeskLinkButton(QStringLiteral("Back to setup"), QStringLiteral("chevron.backward"),
                                      DeskLinkButton::linkFont(), left);
    backToSetup_->setObjectName(QStringLiteral("desktop.unpaired.backToSetup"));
    backToSetup_->setAccessibleDescription(QStringLiteral("Shows the setup for this computer again."));
    connect(backToSetup_, &QPushButton::clicked, this, &DeskUnpairedLanding::backToSetupRequested);
    column->addWidget(backToSetup_, 0, Qt::AlignLeft);

    // With the equal stretch under the wordmark, this centres the headline and links in the spare
    // height and pushes the footnote to the bottom.
    column->addStretch(1);
    column->addWidget(new PelorinText(footnote(), PelorinTypography::font(12, QFont::Normal),
                                      PelorinColorRole::textSecondary, left));
    row->addWidget(left, 1);

    auto* right = new QWidget(this);
    layers_ = new QStackedLayout(right);
    // A wrapper gives the setup its margins of 32, while the terminal goes into the stack directly
    // and fills its half to the edges.
    auto* padded = new QWidget(right);
    auto* paddedLayout = new QVBoxLayout(padded);
    paddedLayout->setContentsMargins(32, 32, 32, 32);
    // The wrapper, not the setup, is the page of the stack, and setTerminalInFront finds that page
    // as the setup's parent. Moving the setup under another parent would break the switch.
    connection_->setParent(padded);
    paddedLayout->addWidget(connection_);
    layers_->addWidget(padded);
    terminal_->setParent(right);
    layers_->addWidget(terminal_);
    // Same stretch as the left column, so spare width is shared equally between the halves.
    row->addWidget(right, 1);

    // Needs the stack and the Back to setup link to exist. It starts with the setup in front, the
    // terminal inactive and the link hidden.
    setTerminalInFront(false);
}

// Works in full even when the value is unchanged, which lets the constructor use it to set the
// first state. The cast gives both branches of the choice one type, and the setup is named by its
// wrapper because only a widget in the stack can be made current.
void DeskUnpairedLanding::setTerminalInFront(bool inFront)
{
    terminalInFront_ = inFront;
    // The layer behind is hidden, so it takes no input and is not read, but keeps all it holds.
    layers_->setCurrentWidget(inFront ? static_cast<QWidget*>(terminal_) : connection_->parentWidget());
    terminal_->setActive(inFront);
    backToSetup_->setVisible(inFront);
}

// Null while the setup is in front, so terminal commands find no target in a hidden terminal.
DeskTerminalSurface* DeskUnpairedLanding::focusedTerminal() const
{
    return terminalInFront_ ? terminal_ : nullptr;
}

} // namespace pelorin
