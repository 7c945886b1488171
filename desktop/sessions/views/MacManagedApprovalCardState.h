#pragma once

#include "client/models/ManagedRuntimeRecords.h"
#include "client/models/RuntimeSession.h"
#include "desktop/sessions/ManagedQuestionDraft.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// What one approval card is given by the window.
struct ManagedApprovalCardInputs {
    ManagedApprovalDetails detail;
    std::optional<RuntimeSession> record;  // the session's record as last read; none until read
    bool pending = false;                  // an answer to this approval awaits the computer's confirmation
    bool enabled = false;                  // the window allows answering now
    ManagedQuestionDraft draft;
};

// One question of a question request, as the card shows it.
struct ManagedQuestionBlockState {
    struct Option {
        QString label;
        std::optional<QString> description;
        bool chosen = false;
        QString symbol;

        bool operator==(const Option&) const = default;
    };

    QString question;
    std::optional<QString> header;  // upper-cased; none when blank
    bool multiSelect = false;
    std::vector<Option> options;
    QString placeholder;  // "Or type an answer" with options, else "Your answer"
    QString typed;
    bool enabled = false;

    bool operator==(const ManagedQuestionBlockState&) const = default;
};

// Everything the card shows at one moment; a pure function of its inputs and "now".
struct ManagedApprovalCardState {
    static inline const QString truncationNotice = QStringLiteral(
        "This request is too long to review completely here, so Allow is unavailable. Deny it, or open Pelorin Desk "
        "on the computer it is running on to review it.");
    static inline const QString grantHeading = QStringLiteral("This allows for the rest of this session:");
    static inline const QString grantFootnote = QStringLiteral(
        "Zorevu won't ask again for anything listed here until this session ends. Anything else is still asked.");
    static inline const QString waitingLine =
        QStringLiteral("Your answer is waiting for this computer to confirm it. Check its status below.");

    bool current = false;
    bool live = false;
    bool isQuestion = false;
    QString title;
    QString symbol;  // "questionmark.bubble" or "hand.raised"
    std::optional<QString> toolLine;
    bool truncated = false;
    // The question blocks; when empty the request box shows instead.
    std::vector<ManagedQuestionBlockState> questions;
    QString requestText;                    // the plain wording, else the pretty-printed input
    std::optional<QString> technicalDetails;  // the input behind "Technical details", only with plain wording
    std::vector<QString> grantLines;        // shown with "Allow for This Session" when not empty
    std::optional<QString> grantTitle;
    std::optional<QString> grantDescription;
    bool waiting = false;
    QString primaryLabel;  // "Send Answers" or "Allow Once"
    bool allowEnabled = false;
    bool offersSession = false;
    bool denyEnabled = false;
    QString expiryLine;
    std::map<QString, QString> answers;  // sent with "allow"

    bool operator==(const ManagedApprovalCardState&) const = default;

    static ManagedApprovalCardState make(const ManagedApprovalCardInputs& inputs, double nowMs);

    // Whether the approval can still be answered against `record`: the approval is current for it,
    // and the record is the same session on the same turn.
    static bool isCurrent(const ManagedApprovalDetails& detail, const std::optional<RuntimeSession>& record,
                          double nowMs);
    // "No longer waiting" while the approval has time left, else "No answer in time".
    static QString lapsedTitle(const ManagedApprovalDetails& detail, double nowMs);
};

} // namespace pelorin
