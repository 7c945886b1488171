#pragma once

#include "client/core/Codec.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <tuple>
#include <vector>

namespace pelorin {

// The reply of setup/phone-reachability: how a phone can reach the computer. Decoded only; every
// key is required and other keys are ignored.
struct PhoneReachability {
    QString state;                 // only "ready" means anything to the desk
    std::vector<QString> origins;  // https addresses a phone can use; only the first is read
    QString detail;
    std::vector<QString> steps;

    bool operator==(const PhoneReachability&) const = default;
    static auto fields()
    {
        using R = PhoneReachability;
        return std::tuple{field::required("state", &R::state), field::required("origins", &R::origins),
                          field::required("detail", &R::detail), field::required("steps", &R::steps)};
    }
};

// What the phone screen shows about reaching the computer: a phase, a detail sentence and
// numbered steps, some naming a terminal command.
struct PhoneSetupGuide {
    enum class PhaseKind { ready, checking, needsSetup, unavailable, manualOnly };

    struct Phase {
        PhaseKind kind = PhaseKind::checking;
        QString origin;  // only for `ready`: the phone address that passed the phone-address rules

        static Phase ready(QString origin) { return Phase{PhaseKind::ready, std::move(origin)}; }
        static Phase of(PhaseKind kind) { return Phase{kind, {}}; }
        bool operator==(const Phase&) const = default;
    };

    struct Step {
        int id = 0;  // from 1
        QString text;
        std::optional<QString> command;

        bool operator==(const Step&) const = default;
    };

    // An https link found in a text, in UTF-16 units of that text.
    struct Link {
        qsizetype start = 0;
        qsizetype length = 0;
        QUrl url;

        bool operator==(const Link&) const = default;
    };

    static constexpr qsizetype maximumTextLength = 1000;
    static constexpr std::size_t maximumSteps = 12;
    static constexpr qsizetype maximumCommandLength = 512;

    Phase phase;
    std::optional<QString> detail;
    std::vector<Step> steps;

    static PhoneSetupGuide checking();
    static PhoneSetupGuide manualOnly();
    static PhoneSetupGuide unavailable();
    static QString unavailableDetail();

    // The guide a computer's reply gives.
    static PhoneSetupGuide fromReachability(const PhoneReachability& reachability);

    // The one-line command a step names after "Terminal on …: ", or none.
    static std::optional<QString> command(const QString& text);

    // The https links of a text; other schemes stay plain text.
    static std::vector<Link> links(const QString& text);
    // The text as rich text for a label, escaped, with each https link an anchor.
    static QString linkified(const QString& text);

    bool operator==(const PhoneSetupGuide&) const = default;
};

} // namespace pelorin
