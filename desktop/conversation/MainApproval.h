#pragma once

#include "client/models/Host.h"
#include "client/models/JSONValue.h"
#include "client/models/MainApprovalInput.h"
#include "client/models/RuntimeIdentity.h"
#include "client/models/RuntimeSession.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

struct MainApprovalReviewRead;

// A tool use the main agent waits to have approved, as the bound session's record lists it. No
// equality of its own: "the same approval" compares the fields that name it (sameRequest()).
struct MainApproval {
    // What the full review shows, and what the owner confirms when it is not the whole request.
    struct ReviewContent {
        std::optional<JSONValue> shown;
        bool whole = false;
        std::optional<QString> notice;           // none exactly when whole
        std::optional<QString> acknowledgement;  // none exactly when whole

        bool operator==(const ReviewContent&) const = default;
    };

    QString id;
    std::optional<QString> agentID;  // none when the computer sent null
    QString turnID;
    QString toolName;
    double expiresAt = 0;  // milliseconds since 1970
    RuntimeIdentity target;
    QString hostScope;
    QString account;
    std::optional<JSONValue> input;  // an object of at most 8,192 compact bytes
    bool inputTruncated = false;

    // Hidden or control characters anywhere in the inline input (tab and line feed pass in values).
    bool hasUnsafeExecutionText() const;
    // Why the bar cannot show all of the request; none when its plain wording does. The computer's
    // name does not change the sentence.
    std::optional<QString> notShownReason(const std::optional<QString>& computer = std::nullopt) const;
    ReviewContent review(const MainApprovalReviewRead& read) const;
    // Everything but the input.
    bool sameRequest(const MainApproval& other) const;
};

// The whole request as read from the computer for the review, or unavailable.
struct MainApprovalReviewRead {
    struct Copy {
        std::optional<JSONValue> input;  // none: the computer did not send it
        bool inputTruncated = false;

        bool operator==(const Copy&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };

    std::variant<Copy, Unavailable> value{Unavailable{}};

    static MainApprovalReviewRead copy(std::optional<JSONValue> input, bool inputTruncated)
    {
        return {Copy{std::move(input), inputTruncated}};
    }
    static MainApprovalReviewRead unavailable() { return {Unavailable{}}; }
    const Copy* copied() const { return std::get_if<Copy>(&value); }

    bool operator==(const MainApprovalReviewRead&) const = default;
};

namespace MainApprovals {

inline constexpr int entriesConsidered = 32;
inline constexpr qsizetype inlineInputBytes = 8192;
inline constexpr qsizetype wholeInputBytes = 80000;

inline const QString askUserQuestion = QStringLiteral("AskUserQuestion");
inline const QString respondAction = QStringLiteral("approval.respond");
inline const QString sent = QStringLiteral("Approval response sent.");
inline const QString notConfirmed =
    QStringLiteral("Approval response is not confirmed. Check the status before trying again.");
inline const QString questionRefused = QStringLiteral(
    "This question needs answers that this computer has not supplied to Conversation. Allow is unavailable here.");
inline const QString notInFullRefused =
    QStringLiteral("This request is not here in full, so Allow is unavailable here. Open Review details to read it "
                   "before allowing, or deny it.");

// Bytes of the value's compact JSON text; none when it cannot be written.
std::optional<qsizetype> compactSize(const JSONValue& value);
// The inline input kept for the bar: an object of at most 8,192 compact bytes, else none.
std::optional<JSONValue> inlineInput(const JSONValue* input);

// The approvals of the session's "pendingApprovals" (its first 32 entries) that can be answered
// now, in the computer's order: well-formed, of the current turn, unexpired, and with an id no
// other considered entry carries.
std::vector<MainApproval> list(const Host& host, const RuntimeSession& session, const QString& account, double nowMs);

// What the computer's reply makes of the review: unavailable unless it answers this approval with
// an object of at most 80,000 compact bytes, or with no input at all (then marked as cut).
MainApprovalReviewRead fromReply(const MainApproval& approval, const MainApprovalInput& reply);

// The sentence that tells why an Allow was refused, chosen from the approval alone.
std::optional<QString> allowRefusal(const MainApproval& approval, bool reviewed);
// Whether an Allow may be sent without the full review: all of it is inline and clean.
bool allowableWithoutReview(const MainApproval& approval);

} // namespace MainApprovals
} // namespace pelorin
