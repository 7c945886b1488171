#pragma once

#include "client/models/DashboardOverview.h"
#include "client/store/DashboardStore.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <optional>
#include <vector>

namespace pelorin {

// One breakdown row of the spend: a provider's or an account's figures.
struct UsageSpendBucketRow {
    QString label;
    QString figures;

    bool operator==(const UsageSpendBucketRow&) const = default;
};

// The inside of the spend section's "Details".
struct UsageSpendDetails {
    QString source;
    // The rest is left out for an unavailable record.
    std::optional<QString> missingBill;
    std::optional<QString> tokens;
    std::vector<UsageSpendBucketRow> byProvider;
    // Its "By account" group only when not empty.
    std::vector<UsageSpendBucketRow> byAccount;

    bool operator==(const UsageSpendDetails&) const = default;
};

// The API spend section of one reading at `now`. Pure; locale and zone pinned by tests.
struct UsageSpendSectionState {
    // No record that can be shown: "Spend source unavailable" alone.
    bool unavailable = false;
    QString window;
    // In the attention colour above the totals: nothing to show yet, or a source not fresh.
    std::optional<QString> above;
    // "Actual: … · Estimated: …"; none for an unavailable status.
    std::optional<QString> totals;
    // In the attention colour below the totals.
    std::optional<QString> below;
    std::optional<UsageSpendDetails> details;

    bool operator==(const UsageSpendSectionState&) const = default;

    using time_point = std::chrono::system_clock::time_point;
    static UsageSpendSectionState make(const DashboardStore::Snapshot& snapshot, time_point now,
                                       const QLocale& locale = QLocale::system(),
                                       const QTimeZone& zone = QTimeZone::systemTimeZone());
    static UsageSpendDetails detailsOf(const DashboardOverview::Spend& spend, time_point now,
                                         const QLocale& locale = QLocale::system());
    static UsageSpendBucketRow bucket(const QString& label, const DashboardOverview::Spend::Bucket& bucket,
                                      const QString& currency, const QLocale& locale = QLocale::system());

    static QString title();
    static QString detail();
    static QString unavailableLine();
};

} // namespace pelorin
