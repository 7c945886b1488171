/*
 * Paints a banner and builds its widgets from one Content value: an icon with text, optional
 * buttons and a block per setup command. The widgets are thrown away and made again by rebuild(),
 * which runs at construction, after a copy and when setContent() finds a visible difference.
 * Button clicks read content_ at the time of the click, so new closures take effect without a
 * rebuild. copied_ is kept apart from content_ and decides which blocks show the paste hint.
 */
#include "desktop/terminal/views/TerminalStateBanner.h"

#include "design/Announcer.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/terminal/views/TerminalWorkspaceViewSupport.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// std::function values can't be compared, so just the presence of a closure counts: a new closure
// in place of an old one is no difference, while one that appears or goes may add or remove a
// button.
bool sameParts(const TerminalStateBanner::Content& a, const TerminalStateBanner::Content& b)
{
    return a.kind == b.kind && a.text == b.text && a.actionTitle == b.actionTitle
           && a.secondaryActionTitle == b.secondaryActionTitle && a.commands == b.commands
           && a.identifier == b.identifier && static_cast<bool>(a.action) == static_cast<bool>(b.action)
           && static_cast<bool>(a.secondaryAction) == static_cast<bool>(b.secondaryAction);
}

// With the identifier "setup", the text parts of the command with id tmux are named
// setup.command.tmux and setup.copied.tmux; without an identifier the name is a null string, which
// leaves the part unnamed.
QString partName(const std::optional<QString>& identifier, const QString& suffix)
{
    return identifier ? *identifier + suffix : QString();
}

QPushButton* bannerButton(const QString& title, const std::optional<QString>& identifier, const QString& suffix,
                          QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(terminalRoleFont(12, QFont::Medium));
    button->setAccessibleName(title);
    pelorinSecondaryAction(button);
    if (identifier)
        terminalIdentify(button, *identifier + suffix);
    return button;
}

} // namespace

std::vector<TerminalSetupCommand> TerminalSetupCommand::forTmux(const TerminalTmuxDependency& dependency)
{
    // Debian's package manager installs and upgrades alike.
    const QString install = u"sudo apt install tmux"_s;
    // There is no default case, so a compiler that checks enum switches can point here when a kind
    // is added. The kinds that break out get an empty list, and the banner then has no command
    // blocks.
    switch (dependency.kind) {
    case TerminalTmuxDependency::Kind::missing:
        return {{u"tmux"_s, u"Copy tmux command"_s, install, std::nullopt}};
    case TerminalTmuxDependency::Kind::unsupported:
        return {{u"upgrade"_s, u"Copy upgrade command"_s, install, std::nullopt}};
    case TerminalTmuxDependency::Kind::available:
    case TerminalTmuxDependency::Kind::checking:
    case TerminalTmuxDependency::Kind::fixtureUnavailable:
        break;
    }
    return {};
}

TerminalStateBanner::TerminalStateBanner(Content content, DesktopServices& desktop, Announcer& announcer,
                                         QWidget* parent)
    : QWidget(parent), content_(std::move(content)), desktop_(desktop), announcer_(announcer)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(12, 8, 12, 8);
    column_->setSpacing(8);
    rebuild();
}

void TerminalStateBanner::setContent(Content content)
{
    const bool same = sameParts(content_, content);
    // Stored even when nothing visible changed, because the click handlers call the closures held
    // in content_.
    content_ = std::move(content);
    if (!same)
        rebuild();
}

// An id that matches none of the current commands copies and announces nothing.
void TerminalStateBanner::copy(const QString& commandID)
{
    for (const TerminalSetupCommand& command : content_.commands) {
        if (command.id != commandID)
            continue;
        desktop_.copyText(command.command);
        // Set before rebuild(), which compares it with the commands to place the hint.
        copied_ = command.command;
        announcer_.announce(copiedAnnouncement());
        rebuild();
        return;
    }
}

QString TerminalStateBanner::symbol(Kind kind)
{
    switch (kind) {
    case Kind::info:
        return u"info.circle"_s;
    case Kind::warning:
        return u"exclamationmark.triangle"_s;
    case Kind::neutral:
        return u"text.justify.left"_s;
    }
    return {};
}

PelorinColorRole TerminalStateBanner::symbolColor(Kind kind)
{
    switch (kind) {
    case Kind::info:
        return PelorinColorRole::accent;
    case Kind::warning:
        return PelorinColorRole::attention;
    case Kind::neutral:
        return PelorinColorRole::textSecondary;
    }
    return PelorinColorRole::textSecondary;
}

// Presence is what counts: an empty title with a closure still gives a button.
bool TerminalStateBanner::showsAction(const Content& content)
{
    return content.actionTitle && content.action;
}

bool TerminalStateBanner::showsSecondaryAction(const Content& content)
{
    return content.secondaryActionTitle && content.secondaryAction;
}

QString TerminalStateBanner::copiedHint()
{
    return u"Paste this into a terminal window, then choose Check again."_s;
}

QString TerminalStateBanner::copiedAnnouncement()
{
    return u"Copied. "_s + copiedHint();
}

// The hairline goes over the last row of the fill: at a height of 40 it covers row 39.
void TerminalStateBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PelorinColors::of(this, PelorinColorRole::raised));
    // Banners stack; a hairline keeps each its own.
    painter.fillRect(QRect(0, height() - 1, width(), 1), PelorinColors::of(this, PelorinColorRole::separator));
}

void TerminalStateBanner::rebuild()
{
    // A copy button rebuilds the banner from its own click: the old parts leave at once and are
    // deleted once that click is over.
    while (QLayoutItem* item = column_->takeAt(0))
        delete item;
    // takeAt() gave back just the layout items; the widgets are still children of the banner.
    // Direct children are enough, since the head and the blocks take their own contents with them.
    // Unparenting them now keeps another rebuild, run before the deferred deletion, from finding
    // them again.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }

    auto* head = new QWidget(this);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(8);

    auto* message = new QWidget(head);
    auto* messageRow = new QHBoxLayout(message);
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->setSpacing(8);
    auto* icon = new PelorinSymbol(symbol(content_.kind), 14, symbolColor(content_.kind), message);
    // The icon gets no name of its own; the message widget around it carries the sentence.
    icon->setAccessibleName({});
    messageRow->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new PelorinText(content_.text, terminalRoleFont(12, QFont::Normal), PelorinColorRole::textPrimary,
                                 message);
    text->setWrapping();
    text->setObjectName(partName(content_.identifier, u".text"_s));
    messageRow->addWidget(text, 1, Qt::AlignTop);
    message->setAccessibleName(content_.text);
    if (content_.identifier)
        terminalIdentify(message, *content_.identifier);
    headRow->addWidget(message, 1, Qt::AlignTop);

    if (showsAction(content_)) {
        auto* action = bannerButton(*content_.actionTitle, content_.identifier, u".action"_s, head);
        // Calling an empty std::function throws std::bad_function_call, so the handler checks the
        // closure it finds at the time of the click.
        connect(action, &QPushButton::clicked, this, [this] {
            if (content_.action)
                content_.action();
        });
        headRow->addWidget(action, 0, Qt::AlignTop);
    }
    if (showsSecondaryAction(content_)) {
        auto* secondary = bannerButton(*content_.secondaryActionTitle, content_.identifier, u".openTerminal"_s, head);
        connect(secondary, &QPushButton::clicked, this, [this] {
            if (content_.secondaryAction)
                content_.secondaryAction();
        });
        headRow->addWidget(secondary, 0, Qt::AlignTop);
    }
    column_->addWidget(head);

    for (const TerminalSetupCommand& command : content_.commands) {
        auto* block = new QWidget(this);
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(4);
        if (command.caption) {
            auto* caption = new PelorinText(*command.caption, terminalSystemFont(11), PelorinColorRole::textSecondary,
                                            block);
            caption->setWrapping();
            blockColumn->addWidget(caption);
        }
        auto* line = new PelorinText(command.command, PelorinTextRole::mono, PelorinColorRole::textPrimary, block);
        line->setWrapping();
        line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        line->setObjectName(partName(content_.identifier, u".command."_s + command.id));
        blockColumn->addWidget(line);
        auto* copyButton = bannerButton(command.title, content_.identifier, u".copy."_s + command.id, block);
        // The id is captured by value because command refers to an element of content_, which
        // setContent() can replace while the button lives on.
        connect(copyButton, &QPushButton::clicked, this, [this, id = command.id] { this->copy(id); });
        blockColumn->addWidget(copyButton, 0, Qt::AlignLeft);
        // Compared by text and not by id. Both tmux commands have the same text, so once one is
        // copied, a change from missing to unsupported swaps the id tmux for upgrade and still
        // shows the hint.
        if (copied_ == command.command) {
            auto* hint = new PelorinText(copiedHint(), terminalSystemFont(11), PelorinColorRole::textSecondary, block);
            hint->setWrapping();
            hint->setObjectName(partName(content_.identifier, u".copied."_s + command.id));
            blockColumn->addWidget(hint);
        }
        column_->addWidget(block);
    }
}

} // namespace pelorin
