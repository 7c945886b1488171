#pragma once

#include "client/models/JSONValue.h"
#include "desktop/conversation/MainApproval.h"

#include <QString>

#include <optional>

namespace pelorin {

// What the review sheet of one approval shows: a pure function of the approval, the whole
// request as read (none while the read runs) and the owner's acknowledgement.
struct MainApprovalReviewState {
    enum class Area { reading, details, nothing };

    bool question = false;
    QString title;
    QString toolLine;
    Area area = Area::reading;
    QString details;  // the shown request's text, when the area is `details`
    bool unsafe = false;
    std::optional<QString> notice;           // with the acknowledgement, only when not whole
    std::optional<QString> acknowledgement;
    bool acknowledged = false;
    bool allowShown = true;
    bool canAllow = false;

    bool operator==(const MainApprovalReviewState&) const = default;

    static MainApprovalReviewState make(const MainApproval& approval, const std::optional<MainApprovalReviewRead>& read,
                                        bool acknowledged);

    // Whether Allow is enabled: never for a question or before the read; at once for a whole
    // request; otherwise only while the owner acknowledged what is not shown.
    static bool canAllowWith(const MainApproval& approval, const std::optional<MainApprovalReviewRead>& read,
                             bool acknowledged);

    // The request as indented JSON text with sorted keys and unescaped slashes, cut after
    // `detailsLimit` user-perceived characters with a marker.
    static QString detailsText(const JSONValue& value);

    static constexpr qsizetype detailsLimit = 120'000;
};

namespace MainApprovalReviewText {

inline constexpr const char* reading = "Reading the whole request…";
inline constexpr const char* undisplayable = "Request details could not be displayed.";
inline constexpr const char* cutMarker = "\n… [cut: the rest is not shown here]";
inline constexpr const char* unsafe =
    "Hidden or control characters in this request: what is shown may not read as what runs.";

} // namespace MainApprovalReviewText
} // namespace pelorin
