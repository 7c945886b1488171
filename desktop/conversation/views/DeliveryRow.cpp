/*
 * Turns one delivery into the texts, symbol and tint of its row. lookOf alone maps a delivery
 * state to its title, symbol, tint and whether a check is offered; the presentation and the row
 * state both read it, so they agree. make builds the presentation first and then composes the
 * accessible name and the compact line from its parts.
 */
#include "desktop/conversation/views/DeliveryRow.h"

#include "client/models/LeadText.h"

#include <QTextBoundaryFinder>

#include <variant>

namespace pelorin {
namespace {

// The pointers refer to string literals, which live as long as the program, so a look can be
// copied and returned freely.
struct StateLook {
    const char16_t* title;
    const char16_t* symbol;
    PelorinColorRole tint;
    bool offersCheck;
};

StateLook lookOf(const LeadDeliveryState& state)
{
    using S = LeadDeliveryState;
    using R = PelorinColorRole;
    // A state not named in a branch falls to the last one and reads "Delivered" with no check, so
    // a state added to the variant needs its own branch here.
    return std::visit(
        [](const auto& value) -> StateLook {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, S::Uncertain>)
                return {u"Outcome unknown", u"questionmark.circle", R::attention, true};
            else if constexpr (std::is_same_v<T, S::Rejected>)
                return {u"Not sent", u"xmark.circle", R::attention, true};
            else if constexpr (std::is_same_v<T, S::Unconfirmed>)
                return {u"Not confirmed", u"questionmark.circle", R::attention, true};
            else if constexpr (std::is_same_v<T, S::Accepted>)
                return {u"Accepted", u"clock", R::textSecondary, false};
            else if constexpr (std::is_same_v<T, S::Queued>)
                return {u"Queued", u"tray.and.arrow.up", R::textSecondary, false};
            else
                return {u"Delivered", u"checkmark.circle", R::textSecondary, false};
        },
        state.value);
}

} // namespace

QString ConversationDeliveryPresentation::previewOf(const QString& text)
{
    QString line = LeadText::display(text);
    // Newlines become spaces before trimming, so blank lines at either end vanish too.
    line.replace(u'\n', u' ');
    line = line.trimmed();

    // Counting graphemes keeps an emoji sequence or an accented letter whole where the text is
    // cut.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    qsizetype characters = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++characters == previewCharacters)
            break;
    }
    const qsizetype cut = graphemes.position();
    // A line of exactly 72 characters stops the loop with the cut at its end and comes back whole;
    // one of 73 keeps 72 and gains the ellipsis. A shorter line runs out of boundaries first, and
    // the count returns it before the cut matters.
    if (characters < previewCharacters || cut == line.size())
        return line;
    return line.left(cut) + QChar(0x2026);
}

ConversationDeliveryPresentation::ConversationDeliveryPresentation(const LeadDelivery& delivery)
    : title(QString::fromUtf16(lookOf(delivery.state).title)),
      preview(previewOf(delivery.text)),
      detail(delivery.state.detail()),
      referenceTitle(QStringLiteral("Details for support")),
      reference(delivery.operation.request.id)
{
}

ConversationDeliveryRowState ConversationDeliveryRowState::make(const LeadDelivery& delivery, bool sending)
{
    const StateLook look = lookOf(delivery.state);
    ConversationDeliveryRowState state;
    state.operationID = delivery.operation.request.id;
    state.presentation = ConversationDeliveryPresentation(delivery);
    // Accepted and queued deliveries offer no check either, but they are not compact.
    state.compact = std::holds_alternative<LeadDeliveryState::Acknowledged>(delivery.state.value);
    state.symbol = QString::fromUtf16(look.symbol);
    state.tint = look.tint;
    state.offersCheck = look.offersCheck;
    state.checkEnabled = look.offersCheck && !sending;
    const ConversationDeliveryPresentation& p = state.presentation;
    state.accessibleName = QStringLiteral("Delivery: ") + p.title + QStringLiteral(". ") + p.detail;
    state.compactText = p.preview.isEmpty() ? p.title : p.title + QStringLiteral(": ") + p.preview;
    return state;
}

} // namespace pelorin
