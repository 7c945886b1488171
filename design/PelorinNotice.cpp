/*
 * Builds a card holding one row, the kind's symbol and the wrapping message. The constructor does
 * all the work: it turns the kind into a symbol name, a colour and a spoken word and hands the row
 * to the card through setContent; no setter changes the message or kind later.
 */
#include "design/PelorinNotice.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"

#include <QHBoxLayout>

namespace pelorin {
namespace {

PelorinColorRole symbolColor(PelorinNotice::Kind kind)
{
    switch (kind) {
    case PelorinNotice::Kind::info:
        return PelorinColorRole::textSecondary;
    case PelorinNotice::Kind::warning:
        return PelorinColorRole::attention;
    case PelorinNotice::Kind::error:
        return PelorinColorRole::danger;
    }
    return PelorinColorRole::textSecondary;
}

// The symbol sits on the first line of the message, whatever the message's length.
constexpr int symbolSize = 13;
constexpr int symbolTopInset = 1;

} // namespace

PelorinNotice::PelorinNotice(const QString& message, Kind kind, QWidget* parent)
    : PelorinCard(PelorinCardLevel::raised, 12, parent), message_(message), kind_(kind)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    symbol_ = new PelorinSymbol(symbolName(kind), symbolSize, symbolColor(kind), row);
    const QString spoken = spokenKind(kind);
    // An empty word means the symbol adds nothing to hear; otherwise its name says the kind, which
    // the colour shows only to the eye.
    if (spoken.isEmpty())
        setAccessibleTreatment(symbol_, AccessibleTreatment::hidden);
    else
        symbol_->setAccessibleName(spoken);

    text_ = new PelorinText(message, PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textPrimary, row);
    text_->setWrapping();
    text_->setAlignment(Qt::AlignLeading | Qt::AlignTop);

    // The stretch under the symbol takes the spare height, so a message of several lines does not
    // pull it down to the middle.
    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setContentsMargins(0, symbolTopInset, 0, 0);
    symbolColumn->addWidget(symbol_);
    symbolColumn->addStretch();
    layout->addLayout(symbolColumn);
    layout->addWidget(text_, 1, Qt::AlignTop);
    setContent(row);

    // A Minimum policy makes the height hint a floor, so a tight layout does not squeeze the
    // message.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setAccessibleTreatment(this, AccessibleTreatment::combined);
}

QString PelorinNotice::symbolName(Kind kind)
{
    // Warning and error share the triangle and differ in colour and spoken word.
    return kind == Kind::info ? QStringLiteral("info.circle") : QStringLiteral("exclamationmark.triangle.fill");
}

QString PelorinNotice::spokenKind(Kind kind)
{
    switch (kind) {
    case Kind::info:
        return {};
    case Kind::warning:
        return QStringLiteral("Warning");
    case Kind::error:
        return QStringLiteral("Error");
    }
    return {};
}

} // namespace pelorin
