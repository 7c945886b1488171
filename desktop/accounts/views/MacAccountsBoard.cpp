/*
 * Builds the widget tree for a board state and replaces it whole when the state changes. Both
 * constructors and setState end in rebuild(), which drops the old body and fills a new one from
 * state_ alone. The helpers in the unnamed namespace produce the content of each section, mostly
 * without a parent, and card() wraps that content with a heading and takes it over. Texts, order
 * and notices are settled in the state, so the code here decides layout, object names and
 * accessibility. Widgets inside the body live only until the next rebuild.
 */
#include "desktop/accounts/views/MacAccountsBoard.h"

#include "design/DeskFact.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinLayout.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/accounts/views/MacAccountFuelBlock.h"
#include "desktop/accounts/views/MacAccountUsageBlock.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

using State = MacAccountsBoardState;

PelorinText* boardHeading(const QString& text, QWidget* parent)
{
    auto* heading = new PelorinText(text, PelorinTypography::font(17, QFont::DemiBold), PelorinColorRole::textPrimary,
                                    parent);
    heading->setWrapping();
    setAccessibleTreatment(heading, AccessibleTreatment::heading);
    return heading;
}

PelorinText* boardNote(const QString& text, int size, QWidget* parent)
{
    auto* note = new PelorinText(text, PelorinTypography::font(size, QFont::Normal), PelorinColorRole::textSecondary,
                                 parent);
    note->setWrapping();
    return note;
}

PelorinNotice* boardNotice(const State::Notice& notice, QWidget* parent)
{
    return new PelorinNotice(notice.message, notice.kind, parent);
}

// An account without a usage row adds nothing here, so its card still shows the status and setup
// lines. The object name carries the row's id unchanged, which lets a block be found by account.
void addUsageBlock(QVBoxLayout* column, const std::optional<MacAccountUsage::Row>& row, QWidget* parent)
{
    if (!row)
        return;
    auto* block = new MacAccountUsageBlock(*row, parent);
    block->setObjectName(u"accounts.block."_s + row->id);
    column->addWidget(block);
}

// The returned widget has no parent. The caller must pass it on to card(), which adopts it; until
// then nothing else would delete it.
QWidget* accountsContent(const State::AccountsCard& card)
{
    auto* content = new QWidget;
    auto* column = PelorinLayout::column(content, 12);
    if (card.text)
        column->addWidget(boardNote(*card.text, 13, content));
    // The loop binds references, so comparing addresses picks out the first entry, and front() is
    // reached only when the list is not empty. With two accounts and no card text, only the second
    // gets the extra 8; with a text above them, both do.
    for (const State::Account& account : card.accounts) {
        // A little more room above each account than between its own lines.
        if (&account != &card.accounts.front() || card.text)
            column->addSpacing(8);
        column->addWidget(MacAccountsBoard::accountStatus(account.line, content));
        addUsageBlock(column, account.row, content);
    }
    // Added outside the loop, so the setup text is there even when no account is listed or the
    // list could not be read.
    column->addWidget(MacAccountsBoard::setupDetails(card.setup, content));
    return content;
}

QWidget* providerContent(const State::ProviderCard& card)
{
    auto* content = new QWidget;
    auto* column = PelorinLayout::column(content, 12);
    column->addWidget(new DeskFact(u"Installed client"_s, card.installedClient, State::labelWidth, content));
    column->addWidget(new DeskFact(u"Sign-in"_s, card.signIn, State::labelWidth, content));
    column->addWidget(new DeskFact(u"Session"_s, card.session, State::labelWidth, content));
    addUsageBlock(column, card.row, content);
    column->addWidget(MacAccountsBoard::setupDetails(card.setup, content));
    return content;
}

// An empty catalog still gives the heading and the explanation, with no entries below. Whether the
// list appears at all is decided in rebuild().
QWidget* supportList(const State& state, QWidget* parent)
{
    auto* list = new QWidget(parent);
    list->setObjectName(u"accounts.board.support"_s);
    auto* column = PelorinLayout::column(list, 12);
    column->addWidget(boardHeading(State::supportHeading(), list));
    column->addWidget(boardNote(State::supportExplanation(), 12, list));
    for (const State::SupportEntry& entry : state.support) {
        auto* item = new QWidget(list);
        item->setObjectName(u"accounts.board.support."_s + entry.id);
        auto* stack = PelorinLayout::column(item, 8);
        stack->addWidget(new DeskFact(entry.name, entry.value, State::labelWidth, item));
        stack->addWidget(MacAccountsBoard::setupDetails(entry.setup, item));
        column->addWidget(item);
    }
    return list;
}

// The notice and the lines are independent: a state that carries both shows the notice first and
// the lines under it.
QWidget* fuelCard(const State& state, QWidget* parent)
{
    auto* content = new QWidget;
    auto* column = PelorinLayout::column(content, 12);
    column->addWidget(boardHeading(State::fuelHeading(), content));
    column->addWidget(boardNote(State::fuelExplanation(), 12, content));
    if (state.fuelNotice)
        column->addWidget(boardNotice(*state.fuelNotice, content));
    for (const MacAccountUsage::FuelLine& line : state.fuel) {
        // Each block goes into a raised card of its own, inside the surface card that holds the
        // section. Adding that inner card to the column gives it its parent.
        auto* block = new MacAccountFuelBlock(line);
        block->setObjectName(u"accounts.fuel."_s + line.id);
        column->addWidget(pelorinCard(block, PelorinCardLevel::raised, 12));
    }
    PelorinCard* card = pelorinCard(content, PelorinCardLevel::surface, 20);
    card->setParent(parent);
    card->setObjectName(u"accounts.board.fuel"_s);
    return card;
}

} // namespace

// Draws the default state at once, so body_ is set from the start. column_ must be initialised
// before rebuild() runs, because the new body is added to it.
MacAccountsBoard::MacAccountsBoard(QWidget* parent) : QWidget(parent), column_(PelorinLayout::column(this, 0))
{
    rebuild();
}

MacAccountsBoard::MacAccountsBoard(const MacAccountsBoardState& state, QWidget* parent)
    : QWidget(parent), state_(state), column_(PelorinLayout::column(this, 0))
{
    rebuild();
}

// Any difference between the states redraws everything, so pointers to widgets inside the board
// must not be kept across a call that changes the state.
void MacAccountsBoard::setState(const MacAccountsBoardState& state)
{
    // A tick that changes nothing keeps the widgets, and with them any open disclosure and focus.
    if (state == state_ && body_)
        return;
    state_ = state;
    rebuild();
}

// Takes ownership of the content by moving it under the card's inner widget, so pass a widget that
// nothing else lays out. With a null parent the returned card belongs to the caller until it is
// added to a layout.
PelorinCard* MacAccountsBoard::card(const QString& title, QWidget* content, QWidget* parent)
{
    auto* inner = new QWidget;
    auto* column = PelorinLayout::column(inner, 12);
    column->addWidget(boardHeading(title, inner));
    content->setParent(inner);
    column->addWidget(content);
    PelorinCard* card = pelorinCard(inner, PelorinCardLevel::surface, 20);
    card->setParent(parent);
    return card;
}

QWidget* MacAccountsBoard::accountStatus(const MacAccountsBoardState::AccountLine& line, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* title = new PelorinText(line.title, PelorinTypography::font(14, QFont::DemiBold),
                                  PelorinColorRole::textPrimary, row);
    title->setWrapping();
    // The title has stretch 1 and takes the spare width, while the chip keeps its own. Both align
    // to the top, so the chip stays beside the first line when a long title wraps.
    layout->addWidget(title, 1, Qt::AlignTop);
    layout->addWidget(new PelorinChip(line.value, line.tone, row), 0, Qt::AlignTop);
    // The account and its status are read together.
    setAccessibleTreatment(row, AccessibleTreatment::combined);
    return row;
}

// Every disclosure made here shows the same words, "Setup details". The spoken title adds the
// name, for example "Setup details for Codex", so that a listener can tell several of them apart
// on one board.
PelorinDisclosure* MacAccountsBoard::setupDetails(const MacAccountsBoardState::SetupDetails& details,
                                                  QWidget* parent)
{
    auto* text = boardNote(details.text, 12, nullptr);
    auto* disclosure = new PelorinDisclosure(u"Setup details"_s, text, 8, parent);
    disclosure->setTitleFont(PelorinTypography::font(12, QFont::Normal));
    disclosure->setSpokenTitle(details.spokenLabel());
    return disclosure;
}

void MacAccountsBoard::rebuild()
{
    // Deleting a null body on the first call does nothing. Later the old body goes immediately,
    // and Qt takes it out of column_, so two bodies never stand in the layout together. For the
    // same reason rebuild() must not run from a handler of a widget inside the old body: that
    // widget would be destroyed while still executing.
    delete body_;
    body_ = new QWidget(this);
    auto* column = PelorinLayout::column(body_, 16);

    PelorinCard* codex = card(state_.codex.title, accountsContent(state_.codex), body_);
    codex->setObjectName(u"accounts.board.codex"_s);
    column->addWidget(codex);
    PelorinCard* zorevu = card(state_.zorevu.title, accountsContent(state_.zorevu), body_);
    zorevu->setObjectName(u"accounts.board.zorevu"_s);
    column->addWidget(zorevu);

    // States from make() carry this notice only when there are no provider cards, so it stands in
    // the place where those cards would be.
    if (state_.providersNotice) {
        auto* notice = boardNotice(*state_.providersNotice, body_);
        notice->setObjectName(u"accounts.board.providersNotice"_s);
        column->addWidget(notice);
    }
    for (const State::ProviderCard& provider : state_.providers) {
        PelorinCard* providerCardWidget = card(provider.title, providerContent(provider), body_);
        providerCardWidget->setObjectName(u"accounts.board.provider."_s + provider.id);
        column->addWidget(providerCardWidget);
    }
    if (state_.showsSupport)
        column->addWidget(supportList(state_, body_));

    // Unlike the support list, this card is drawn for every state, even one with neither a notice
    // nor lines.
    column->addWidget(fuelCard(state_, body_));
    // Adding the body to the outer layout also makes it appear when the board is already on
    // screen; a new child of a visible widget otherwise stays hidden until it is shown.
    column_->addWidget(body_);
}

} // namespace pelorin
