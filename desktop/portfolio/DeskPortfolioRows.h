#pragma once

#include "client/core/Enumeration.h"
#include "client/models/Host.h"
#include "client/models/LedgerDecisions.h"
#include "client/models/LedgerSummary.h"
#include "client/models/WorkBoard.h"
#include "client/store/HostInventoryConnection.h"
#include "desktop/portfolio/DeskPortfolioFreshness.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace pelorin {

// The values of the cross-computer portfolio board and the small rules that belong to them. All
// are plain values; every rule is a pure function of its arguments and of a "now" passed in.

// A computer with its work board. The board is shared, never changed: the Work place composes the
// board on every model build, and a copy of every card each time would cost more than the rest.
struct DeskHostBoard {
    Host host;
    std::shared_ptr<const WorkBoard> board;

    friend bool operator==(const DeskHostBoard& a, const DeskHostBoard& b)
    {
        const bool sameBoard = a.board == b.board || (a.board && b.board && *a.board == *b.board);
        return a.host == b.host && sameBoard;
    }
};

// A computer with one decision of its ledger.
struct DeskHostDecision {
    Host host;
    BrackwellDecision decision;

    bool operator==(const DeskHostDecision&) const = default;
};

// Everything the composer reads, assembled from the stored readings by the snapshot.
struct DeskPortfolioInputs {
    std::vector<DeskHostBoard> boards;
    // Message of each computer's last failed work-board read.
    std::map<QUuid, QString> workErrors;
    std::map<QUuid, QDateTime> workUpdatedAt;
    std::map<QUuid, HostInventoryConnection> connectionStates;
    // Carried along; no rule of the board reads it.
    std::map<QUuid, QDateTime> inventoryUpdated;
    std::optional<BrackwellSummary> summary;
    std::optional<Host> summaryHost;
    std::vector<DeskHostDecision> decisions;
    std::optional<QDateTime> summaryUpdatedAt;
    std::optional<QString> summaryError;
    std::map<QUuid, QDateTime> decisionUpdatedAt;
    std::map<QUuid, QString> decisionErrors;
    // Computers whose ledger readings count toward the freshness of their rows.
    std::set<QUuid> trackedHosts;
    // Computers without a ledger: their summary counts neither as a reading nor as a failure.
    std::set<QUuid> summaryAbsent;

    bool operator==(const DeskPortfolioInputs&) const = default;
};

// Where a task stands.
enum class DeskTaskMotion { running, queued, review, done, verified, cancelled, blocked, needsChecking, lastKnown };

constexpr auto enumCases(DeskTaskMotion)
{
    using M = DeskTaskMotion;
    return std::to_array<EnumCase<M>>({{M::running, "running"},
                                       {M::queued, "queued"},
                                       {M::review, "review"},
                                       {M::done, "done"},
                                       {M::verified, "verified"},
                                       {M::cancelled, "cancelled"},
                                       {M::blocked, "blocked"},
                                       {M::needsChecking, "needsChecking"},
                                       {M::lastKnown, "lastKnown"}});
}

// The case name; and the motion of a case name, exactly as written (nothing for any other text).
QLatin1StringView rawValue(DeskTaskMotion motion);
std::optional<DeskTaskMotion> deskTaskMotion(QStringView raw);

// One project row of the board.
struct DeskPortfolioProject {
    Host host;
    QString projectId;
    QString name;
    std::optional<qint64> weight;
    // Only on a row known from ledger questions alone, whose weight is then the default.
    bool weightIsDefault = false;
    bool enabled = true;
    qint64 progressing = 0;
    qint64 needsOwner = 0;
    qint64 blocked = 0;
    std::optional<QDateTime> lastActivity;
    DeskPortfolioFreshness freshness = DeskPortfolioFreshness::stale();

    // The computer id as upper-case UUID text, "/", the project id.
    QString id() const;
    static QString rowKey(const QUuid& hostID, const QString& projectId);

    bool operator==(const DeskPortfolioProject&) const = default;
};

class DeskPortfolioPullRequestLink;

// Which reported pull-request addresses may be offered as links.
namespace DeskPortfolioLink {

// The address, when the text parses as one whose scheme is exactly "https" and whose host is not
// empty; nothing otherwise.
std::optional<QUrl> https(const std::optional<QString>& text);
// The same rule, keeping the text: plain https addresses, the common case, are told apart by hand,
// since parsing thousands of them on every model build would cost more than the rest of the board.
std::optional<DeskPortfolioPullRequestLink> checked(const std::optional<QString>& text);

} // namespace DeskPortfolioLink

// A pull-request address accepted as a link, kept as the reported text and parsed only when it is
// shown or opened. It reads like the address it stands for.
class DeskPortfolioPullRequestLink {
public:
    // An address already parsed.
    DeskPortfolioPullRequestLink(const QUrl& url) : text_(url.toString(QUrl::FullyEncoded)), parsed_(url) {}

    // The address as the link rule reads it.
    QUrl url() const;
    operator QUrl() const { return url(); }
    QString toString() const { return url().toString(); }
    // As reported (fully encoded, for one made from an address).
    const QString& text() const { return text_; }

    // Equal when the addresses are: the same checked text always reads as the same address.
    friend bool operator==(const DeskPortfolioPullRequestLink& a, const DeskPortfolioPullRequestLink& b)
    {
        if (!a.parsed_ && !b.parsed_ && a.text_ == b.text_)
            return true;
        return a.url() == b.url();
    }
    friend bool operator==(const DeskPortfolioPullRequestLink& a, const QUrl& b) { return a.url() == b; }

private:
    friend std::optional<DeskPortfolioPullRequestLink> DeskPortfolioLink::checked(const std::optional<QString>& text);
    DeskPortfolioPullRequestLink(QString text, bool strict) : text_(std::move(text)), strict_(strict) {}

    QString text_;
    std::optional<QUrl> parsed_;
    // Read by the strict parser: the text holds more than plain address characters.
    bool strict_ = false;
};

// One task row; its identity is `taskId`.
struct DeskPortfolioTask {
    QString taskId;
    QString title;
    std::optional<QString> priority;
    DeskTaskMotion motion = DeskTaskMotion::queued;
    QString nextAction;
    // Trimmed, never empty.
    std::optional<QString> blocker;
    QString activity;
    std::optional<QString> verifiedLabel;
    // Never infinite or NaN.
    std::optional<double> reportedPercent;
    std::optional<QString> reviewLabel;
    // Only ever an https address with a host.
    std::optional<DeskPortfolioPullRequestLink> prURL;
    // A pull request was reported, but not at an address offered as a link.
    bool insecurePullRequest = false;
    QString laneTitle;
    std::optional<QString> laneId;
    std::optional<QString> worker;
    std::optional<QString> model;
    std::optional<QString> account;

    bool operator==(const DeskPortfolioTask&) const = default;
};

// An item waiting for the owner on one project: an open note of the ledger or an open question.
struct DeskOwnerItem {
    struct Note {
        QString text;
        // When it was added, as the ledger wrote it.
        std::optional<QString> added;
        bool operator==(const Note&) const = default;
    };
    struct Question {
        QString text;
        qint64 priority = 0;
        // What the question holds up.
        QString blocks;
        bool operator==(const Question&) const = default;
    };
    using Kind = std::variant<Note, Question>;

    // "note/<note id>" or "question/<decision id>".
    QString id;
    Kind kind;

    bool operator==(const DeskOwnerItem&) const = default;
};

// A number of seconds in words, for spoken texts.
namespace DeskPortfolioDuration {

// Rounded to whole seconds, halves away from zero: "less than a minute", "5 minutes",
// "2 hours 3 minutes", "3 days".
QString spoken(double seconds);

} // namespace DeskPortfolioDuration

} // namespace pelorin
