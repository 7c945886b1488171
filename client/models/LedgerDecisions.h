#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// Ledger decisions are only ever read. Defaults apply to a missing key or null, never to a value
// of the wrong type.

struct BrackwellDecisionOption {
    QString label;
    std::optional<QString> detail;
    bool recommended = false;

    bool operator==(const BrackwellDecisionOption&) const = default;
    static auto fields()
    {
        using O = BrackwellDecisionOption;
        return std::tuple{field::required("label", &O::label),
                          field::optional("detail", &O::detail),
                          field::defaulted("recommended", &O::recommended, false)};
    }
};

// One question of a computer's project ledger. "asked" is display text and "askedAt" the time in
// milliseconds; they need not agree.
struct BrackwellDecision {
    QString id;
    std::optional<QString> revision;
    QString kind = QStringLiteral("question");
    QString project;
    qint64 index = 0;
    QString q;
    QString blocks;
    QString asked;
    std::optional<double> askedAt;
    qint64 priority = 3;
    bool cleared = false;
    std::optional<double> clearedAt;
    std::optional<QString> source;
    std::optional<QString> recommendation;
    std::optional<QString> answered;
    std::optional<double> answeredAt;
    std::vector<BrackwellDecisionOption> options;
    bool requiresOwnerDirection = false;
    bool answerable = false;
    bool allowFreeText = true;

    bool operator==(const BrackwellDecision&) const = default;
    static auto fields()
    {
        using D = BrackwellDecision;
        return std::tuple{field::required("id", &D::id),
                          field::optional("revision", &D::revision),
                          field::defaulted("kind", &D::kind, QStringLiteral("question")),
                          field::defaulted("project", &D::project, QString()),
                          field::defaulted("index", &D::index, 0),
                          field::required("q", &D::q),
                          field::defaulted("blocks", &D::blocks, QString()),
                          field::defaulted("asked", &D::asked, QString()),
                          field::optional("askedAt", &D::askedAt),
                          field::defaulted("priority", &D::priority, 3),
                          field::defaulted("cleared", &D::cleared, false),
                          field::optional("clearedAt", &D::clearedAt),
                          field::optional("source", &D::source),
                          field::optional("recommendation", &D::recommendation),
                          field::optional("answered", &D::answered),
                          field::optional("answeredAt", &D::answeredAt),
                          field::defaulted("options", &D::options, {}),
                          field::defaulted("requiresOwnerDirection", &D::requiresOwnerDirection, false),
                          field::defaulted("answerable", &D::answerable, false),
                          field::defaulted("allowFreeText", &D::allowFreeText, true)};
    }
};

// Where a reply to a decision is delivered. A tagged shape rather than a record, so it has its own
// coder; it never fails on its members, only on a value that is not an object. Never written.
struct DecisionReplyTo {
    struct Tty {
        QString device;
        bool operator==(const Tty&) const = default;
    };
    struct Managed {
        std::optional<QString> approvalId;
        bool operator==(const Managed&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };

    std::variant<None, Tty, Managed> target;

    bool operator==(const DecisionReplyTo&) const = default;
};

namespace codec {
template <>
struct Coder<DecisionReplyTo> {
    static constexpr bool acceptsNull = false;
    DecisionReplyTo decode(const QJsonValue& v) const;
};
} // namespace codec

} // namespace pelorin
