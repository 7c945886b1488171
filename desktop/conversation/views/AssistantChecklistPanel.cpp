/*
 * Shows the checklist card from a state value and keeps that value current. The panel rebuilds its
 * widgets only when the state's layout differs from the one built; otherwise it just sets the
 * Check again button and the copy hints. Presses leave the panel as signals, which the binder
 * turns into calls on the desk and the services. The binder computes each new state from the
 * store, the desk and the command copied last, and hands it back through setState.
 */
#include "desktop/conversation/views/AssistantChecklistPanel.h"

#include "design/Announcer.h"
#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinLayout.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/AssistantInstallPlan.h"
#include "desktop/conversation/views/ConversationRowViews.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr int checklistSymbolSize = 16;
// The sign-in copy button sits under the row's title, past the symbol and its gap.
constexpr int checklistIndent = checklistSymbolSize + 10;

// A hairline across the card in the separator colour.
class ChecklistDivider : public QWidget {
public:
    explicit ChecklistDivider(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleTreatment(this, AccessibleTreatment::hidden);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is looked up at each paint, so a repaint is enough after a change of scheme.
        painter.fillRect(rect(), PelorinColors::of(this, PelorinColorRole::separator));
    }
};

PelorinText* checklistText(const QString& text, QFont font, PelorinColorRole color, QWidget* parent)
{
    auto* label = new PelorinText(text, std::move(font), color, parent);
    label->setWrapping();
    return label;
}

void selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

} // namespace

AssistantChecklistPanel::AssistantChecklistPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"assistant.checklistPane"_s);
    auto* outer = PelorinLayout::row(this, 0);
    card_ = new PelorinCard(PelorinCardLevel::raised, 20, this);
    card_->setObjectName(u"assistant.checklist"_s);
    card_->setAccessibleName(AssistantChecklistState::title());
    card_->setMaximumWidth(maximumCardWidth);
    card_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    outer->addStretch(1);
    // A stretch of 100 against 1 on each side gives the card nearly all the width until it reaches
    // 560; past that the two side stretches share the rest and keep it centred.
    outer->addWidget(card_, 100, Qt::AlignTop);
    outer->addStretch(1);
    // Builds from the default state, so checkAgain_ and content_ are set before the first
    // setState.
    rebuild();
}

PelorinText* AssistantChecklistPanel::hint(const QString& identifier) const
{
    for (const auto& [id, text] : hints_)
        if (id == identifier)
            return text;
    return nullptr;
}

void AssistantChecklistPanel::setState(const AssistantChecklistState& state)
{
    // Stored first, because rebuild and showHints read state_ rather than the argument.
    state_ = state;
    // Pressing a copy button only moves its hint, so the focus stays on the button pressed.
    if (!built_ || !(*built_ == state_.layout()))
        rebuild();
    // rebuild does not set the enabled flag, so this runs whether or not the widgets were made
    // anew.
    checkAgain_->setEnabled(state_.checkAgainEnabled);
    showHints();
}

void AssistantChecklistPanel::rebuild()
{
    built_ = state_.layout();
    // These labels belong to the old content, so their pointers are dropped before makeCopyButton
    // adds the new ones; otherwise hint would find the old label first.
    hints_.clear();
    // Made inside the card, so every part reads the scheme of where it is placed.
    auto* content = new QWidget(card_);
    auto* column = PelorinLayout::column(content, 16);

    auto* heading = new QWidget(content);
    auto* headingColumn = PelorinLayout::column(heading, 6);
    auto* title = new PelorinText(AssistantChecklistState::title(), PelorinTypography::font(23, QFont::DemiBold),
                                  PelorinColorRole::textPrimary, heading);
    title->setObjectName(u"assistant.checklist.title"_s);
    setAccessibleTreatment(title, AccessibleTreatment::heading);
    headingColumn->addWidget(title);
    auto* intro = checklistText(state_.intro, PelorinTypography::font(13, QFont::Normal),
                                PelorinColorRole::textSecondary, heading);
    intro->setObjectName(u"assistant.checklist.intro"_s);
    headingColumn->addWidget(intro);
    column->addWidget(heading);

    for (const AssistantChecklistState::Row& row : state_.rows)
        column->addWidget(makeRow(row, content));

    if (state_.install)
        column->addWidget(makeInstall(*state_.install, content));

    auto* again = new QWidget(content);
    auto* againLine = PelorinLayout::row(again, 12);
    // Each rebuild makes a new button, so a pointer from checkAgainButton is good only until the
    // next one.
    checkAgain_ = new QPushButton(u"Check again"_s, again);
    checkAgain_->setObjectName(u"assistant.checklist.checkAgain"_s);
    // The button gets no icon here; restyleIcons looks for this property and draws the symbol in
    // the current colour.
    checkAgain_->setProperty("symbolName", u"arrow.clockwise"_s);
    pelorinSecondaryAction(checkAgain_);
    connect(checkAgain_, &QPushButton::clicked, this, &AssistantChecklistPanel::checkAgainRequested);
    againLine->addWidget(checkAgain_, 0, Qt::AlignVCenter);
    againLine->addWidget(checklistText(AssistantChecklistState::checkAgainCaption(),
                                       PelorinTypography::font(11, QFont::Normal), PelorinColorRole::textSecondary,
                                       again),
                         1, Qt::AlignVCenter);
    column->addWidget(again);

    column->addWidget(new ChecklistDivider(content));

    auto* skip = new QWidget(content);
    auto* skipColumn = PelorinLayout::column(skip, 6);
    skipColumn->addWidget(checklistText(AssistantChecklistState::skipText(), PelorinTypography::font(13, QFont::Normal),
                                        PelorinColorRole::textSecondary, skip));
    auto* links = new QWidget(skip);
    auto* linksLine = PelorinLayout::row(links, 16);
    auto* work = new DeskLinkButton(u"Open Work"_s, DeskLinkButton::linkFont(), links);
    work->setObjectName(u"assistant.checklist.sessions"_s);
    connect(work, &QPushButton::clicked, this, &AssistantChecklistPanel::openWorkRequested);
    auto* terminal = new DeskLinkButton(u"Open a terminal window"_s, DeskLinkButton::linkFont(), links);
    terminal->setObjectName(u"assistant.checklist.terminal"_s);
    connect(terminal, &QPushButton::clicked, this, &AssistantChecklistPanel::openTerminalRequested);
    linksLine->addWidget(work, 0, Qt::AlignVCenter);
    linksLine->addWidget(terminal, 0, Qt::AlignVCenter);
    linksLine->addStretch(1);
    skipColumn->addWidget(links);
    column->addWidget(skip);

    // The card lets the old content go on a later turn; until then it must not show.
    if (content_)
        content_->hide();
    card_->setContent(content);
    // Shown now rather than on the layout's later turn, so the card is never drawn empty.
    content->show();
    content_ = content;
    // The new buttons carry only a symbol name until this runs.
    restyleIcons();
}

QWidget* AssistantChecklistPanel::makeRow(const AssistantChecklistState::Row& row, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = PelorinLayout::column(holder, 6);

    auto* line = new QWidget(holder);
    line->setObjectName(row.identifier);
    // This gap is the 10 in checklistIndent, 16 + 10 = 26; if only one of them changes, the copy
    // button no longer lines up with the title.
    auto* lineLayout = PelorinLayout::row(line, 10);
    auto* symbol = new PelorinSymbol(row.symbol, checklistSymbolSize, row.symbolColor, line);
    symbol->setAccessibleName(row.checkLabel);
    lineLayout->addWidget(symbol, 0, Qt::AlignTop);
    auto* words = new QWidget(line);
    auto* wordsColumn = PelorinLayout::column(words, 3);
    wordsColumn->addWidget(
        new PelorinText(row.title, PelorinTypography::font(14, QFont::Medium), PelorinColorRole::textPrimary, words));
    if (row.guidance) {
        auto* guidance = checklistText(*row.guidance, PelorinTypography::font(12, QFont::Normal),
                                       PelorinColorRole::textSecondary, words);
        guidance->setObjectName(row.identifier + u".guidance"_s);
        // The guidance of a missing requirement can be selected, so its words can be taken over by
        // hand; for met and unknown ones it stays plain text.
        if (row.check == AssistantCheck::missing)
            selectable(guidance);
        wordsColumn->addWidget(guidance);
    }
    lineLayout->addWidget(words, 1);
    // The line is named as a whole, in the form "check, title, guidance", to go with the combined
    // treatment set below.
    QStringList spoken{row.checkLabel, row.title};
    if (row.guidance)
        spoken << *row.guidance;
    line->setAccessibleName(spoken.join(u", "_s));
    setAccessibleTreatment(line, AccessibleTreatment::combined);
    column->addWidget(line);

    // The button goes into holder under the line, not into the line itself, so it stays outside
    // the combined accessible item.
    if (row.copy) {
        auto* indented = new QWidget(holder);
        auto* indentLine = PelorinLayout::row(indented, 0);
        indentLine->setContentsMargins(checklistIndent, 0, 0, 0);
        indentLine->addWidget(makeCopyButton(*row.copy, indented));
        indentLine->addStretch(1);
        column->addWidget(indented);
    }
    return holder;
}

QWidget* AssistantChecklistPanel::makeInstall(const AssistantChecklistState::Install& install, QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(u"assistant.checklist.install"_s);
    auto* column = PelorinLayout::column(section, 8);
    const QFont step = PelorinTypography::font(12, QFont::Normal);
    // Command lines are selectable, so they can be copied by hand as well as with the button.
    const auto command = [section](const QString& text, const QString& identifier) {
        auto* line = checklistText(text, PelorinTypography::font(PelorinTextRole::mono), PelorinColorRole::textPrimary,
                                   section);
        line->setObjectName(identifier);
        selectable(line);
        return line;
    };

    // Without an installer to show, the section holds just the install command and its copy
    // button, with no step captions.
    if (install.homebrewInstaller) {
        column->addWidget(checklistText(AssistantChecklistState::homebrewStep(), step, PelorinColorRole::textSecondary,
                                        section));
        column->addWidget(command(*install.homebrewInstaller, u"assistant.checklist.homebrewInstaller"_s));
        auto* row = new QWidget(section);
        auto* rowLine = PelorinLayout::row(row, 16);
        // The button may be absent while the installer text is shown; the link then stands alone
        // in the row.
        if (install.copyHomebrew)
            rowLine->addWidget(makeCopyButton(*install.copyHomebrew, row), 0, Qt::AlignVCenter);
        auto* site = new DeskLinkButton(u"About Homebrew"_s, DeskLinkButton::linkFont(), row);
        site->setObjectName(u"assistant.checklist.homebrewSite"_s);
        connect(site, &QPushButton::clicked, this, &AssistantChecklistPanel::homebrewSiteRequested);
        rowLine->addWidget(site, 0, Qt::AlignVCenter);
        rowLine->addStretch(1);
        column->addWidget(row);
        column->addWidget(checklistText(AssistantChecklistState::installStep(), step, PelorinColorRole::textSecondary,
                                        section));
    }
    column->addWidget(command(install.installCommand, u"assistant.checklist.installCommand"_s));
    auto* copyRow = new QWidget(section);
    auto* copyLine = PelorinLayout::row(copyRow, 0);
    copyLine->addWidget(makeCopyButton(install.copyInstall, copyRow));
    copyLine->addStretch(1);
    column->addWidget(copyRow);
    return section;
}

QWidget* AssistantChecklistPanel::makeCopyButton(const AssistantChecklistState::CopyButton& copy, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = PelorinLayout::column(block, 4);
    auto* button = new QPushButton(copy.title, block);
    button->setObjectName(copy.identifier);
    button->setProperty("symbolName", u"doc.on.doc"_s);
    pelorinSecondaryAction(button);
    // The command is copied into the lambda, since copy refers into state_, which the next
    // setState overwrites.
    connect(button, &QPushButton::clicked, this, [this, command = copy.command] { emit copyRequested(command); });
    column->addWidget(button, 0, Qt::AlignLeft);
    auto* hint = checklistText(AssistantChecklistState::pasteHint(), PelorinTypography::font(11, QFont::Normal),
                               PelorinColorRole::textSecondary, block);
    hint->setObjectName(copy.identifier + u".hint"_s);
    hint->setVisible(copy.showsHint);
    column->addWidget(hint);
    // Registered under the button's identifier so that showHints can reach the label without a
    // rebuild.
    hints_.emplace_back(copy.identifier, hint);
    return block;
}

void AssistantChecklistPanel::showHints()
{
    // Sets the hint of every button, not just the one turned on, so an earlier hint goes away once
    // its flag is off.
    for (const AssistantChecklistState::CopyButton& copy : state_.copyButtons())
        if (PelorinText* text = hint(copy.identifier))
            text->setVisible(copy.showsHint);
}

void AssistantChecklistPanel::restyleIcons()
{
    // The colour is fixed into each pixmap, so a new scheme needs the icons drawn again; a repaint
    // alone would leave them in the old colour.
    const QColor color = PelorinColors::of(this, PelorinColorRole::textPrimary);
    for (QPushButton* button : findChildren<QPushButton*>()) {
        const QString symbol = button->property("symbolName").toString();
        // Link buttons and buttons without a symbolName keep their icon as it is.
        if (!symbol.isEmpty() && !qobject_cast<DeskLinkButton*>(button))
            button->setIcon(QIcon(SymbolTable::pixmap(symbol, QSize(14, 14), color, button->devicePixelRatioF())));
    }
}

bool AssistantChecklistPanel::event(QEvent* event)
{
    // Only the card itself hears that it was placed; its parts take the new place's colours too.
    if (event->type() == QEvent::ParentChange)
        restyleDescendants(this);
    if (isRestyleEvent(event))
        restyleIcons();
    // The base class still gets every event, those handled above included.
    return QWidget::event(event);
}

AssistantChecklistBinder::AssistantChecklistBinder(AssistantChecklistPanel& panel, LeadConversationStore& store,
                                                   AssistantChecklistDesk desk,
                                                   std::shared_ptr<DesktopServices> services,
                                                   std::shared_ptr<Announcer> announcer)
    : QObject(&panel),
      panel_(panel),
      store_(&store),
      desk_(std::move(desk)),
      services_(std::move(services)),
      announcer_(std::move(announcer))
{
    // Several store changes in one turn end in a single update, and with this as the context the
    // connection ends with the binder.
    connect(&store, &LeadConversationStore::changed, this, [this] { updates_.request(); });
    connect(&panel, &AssistantChecklistPanel::copyRequested, this, &AssistantChecklistBinder::copy);
    connect(&panel, &AssistantChecklistPanel::checkAgainRequested, this, [this] {
        // A second press while a read runs starts nothing.
        if (desk_.refreshing && desk_.refreshing())
            return;
        // Each function of the desk may be left empty, so it is tested before the call.
        if (desk_.checkAgain)
            desk_.checkAgain();
        // Shows a read that has just started at once, instead of waiting for deskChanged.
        update();
    });
    connect(&panel, &AssistantChecklistPanel::openWorkRequested, this, [this] {
        if (desk_.openWork)
            desk_.openWork();
    });
    connect(&panel, &AssistantChecklistPanel::openTerminalRequested, this, [this] {
        if (services_)
            services_->openTerminal();
    });
    connect(&panel, &AssistantChecklistPanel::homebrewSiteRequested, this, [this] {
        if (services_)
            services_->openUrl(AssistantInstallPlan::homebrewSite());
    });
    // The panel shows the store's readiness from the start, without waiting for a first change.
    update();
}

void AssistantChecklistBinder::update()
{
    // store_ turns null once the store is destroyed; a late update then leaves the last state on
    // the card.
    if (!store_)
        return;
    // Without these two functions the state is made with no local computer and no read running.
    const std::optional<QUuid> local = desk_.localHostID ? desk_.localHostID() : std::nullopt;
    const bool refreshing = desk_.refreshing && desk_.refreshing();
    // copied_ goes into every state and is replaced only by the next copy, so a change in the
    // store does not lose it.
    panel_.setState(AssistantChecklistState::make(store_->assistantReadiness(), local, refreshing, copied_));
}

void AssistantChecklistBinder::deskChanged()
{
    // Requested rather than run, so that it shares one update with store changes of the same turn.
    updates_.request();
}

void AssistantChecklistBinder::copy(const QString& command)
{
    // Only a command the card shows right now goes on the clipboard.
    const auto buttons = panel_.state().copyButtons();
    // The buttons come from the panel's current state, so a command the card no longer offers is
    // dropped: nothing is copied, announced or remembered.
    if (std::ranges::none_of(buttons, [&](const auto& button) { return button.command == command; }))
        return;
    if (services_)
        services_->copyText(command);
    copied_ = command;
    if (announcer_)
        announcer_->announce(AssistantChecklistState::copiedAnnouncement());
    // Must follow the assignment of copied_, which update passes into the new state; setState then
    // sets the hints from it.
    update();
}

} // namespace pelorin
