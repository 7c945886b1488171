#pragma once

#include "client/models/ComputeHost.h"
#include "desktop/connection/ComputeHostText.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <optional>
#include <vector>

namespace pelorin {

// What the inventory pane is drawn from: the store's published values and the view's facts.
struct ComputeInventoryInputs {
    std::vector<ComputeHost> hosts;
    bool loading = false;
    std::optional<QString> message;
    std::optional<std::chrono::system_clock::time_point> checkedAt;
    bool fixture = false;
    // A real computer is selected but no usable token is saved for it.
    bool missingSelectedCredential = false;
};

// The inventory pane as shown, a pure function of its inputs and "now".
struct ComputeInventoryViewState {
    struct Card {
        QString id;
        QString label;
        ComputeHostText::Disposition chip;
        QString platformLine;
        std::optional<QString> reason;
        bool ready = false;
        QString readiness;         // "Reported ready. …" or "Not ready for work"
        QStringList readinessLines;  // the bulleted reasons, or the one line saying none was given
        QStringList details;       // the technical details, one line each

        bool operator==(const Card&) const = default;
    };

    bool refreshEnabled = false;
    bool checking = false;
    std::optional<QString> notice;
    // "Checked …"; when present, either `empty` or the cards follow it.
    std::optional<QString> checkedLine;
    bool empty = false;
    // The text of a pane that made no read.
    std::optional<QString> noRead;
    std::vector<Card> cards;

    bool operator==(const ComputeInventoryViewState&) const = default;

    static ComputeInventoryViewState make(const ComputeInventoryInputs& in, const QDateTime& now,
                                          const QLocale& locale = QLocale(),
                                          const QTimeZone& zone = QTimeZone::systemTimeZone());
    static Card card(const ComputeHost& host, const QDateTime& now, const QLocale& locale = QLocale());
    static QStringList technicalDetails(const ComputeHost& host, const QDateTime& now,
                                        const QLocale& locale = QLocale());
    // A byte figure in binary units, or "Unknown" for one that is not finite, is negative or
    // reaches 2^63.
    static QString byteCount(double bytes, const QLocale& locale = QLocale());

    static QString title() { return QStringLiteral("Remote build machines"); }
    static QString refreshTitle() { return QStringLiteral("Refresh"); }
    static QString explanation();
    static QString checkingText();
    static QString emptyText();
    static QString fixtureText();
    static QString missingCredentialText();
    static QString chooseText();
    static QString detailsTitle() { return QStringLiteral("Technical details"); }
};

} // namespace pelorin
