#pragma once

#include "design/PelorinCard.h"

#include <QString>

namespace pelorin {

class PelorinSymbol;
class PelorinText;

// An inline notice: a symbol of its kind beside the message, on a raised card. The message
// wraps to its full height and is never cut short. Read as one element: the message alone for
// information, after "Warning" or "Error" otherwise.
class PelorinNotice : public PelorinCard {
    Q_OBJECT
public:
    enum class Kind { info, warning, error };

    PelorinNotice(const QString& message, Kind kind, QWidget* parent = nullptr);

    const QString& message() const { return message_; }
    Kind kind() const { return kind_; }

    PelorinSymbol* symbol() const { return symbol_; }
    PelorinText* messageText() const { return text_; }

    // The symbol of a kind, and what it reads as (empty: not read).
    static QString symbolName(Kind kind);
    static QString spokenKind(Kind kind);

private:
    QString message_;
    Kind kind_;
    PelorinSymbol* symbol_;
    PelorinText* text_;
};

} // namespace pelorin
