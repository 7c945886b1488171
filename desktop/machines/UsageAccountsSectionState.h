#pragma once

#include "client/store/DashboardStore.h"
#include "desktop/machines/UsageAccountEntries.h"
#include "desktop/machines/UsageSectionLine.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <optional>
#include <vector>

namespace pelorin {

// One account row: its name, facts and chip, and the lines inside its "Details".
struct UsageAccountRow {
    // The entry's key; the row is "dashboard.account." followed by it.
    QString id;
    QString label;
    QString facts;
    QString chip;
    // The chip's tone: success, else attention.
    bool chipSuccess = false;
    std::vector<UsageSectionLine> details;

    bool operator==(const UsageAccountRow&) const = default;
};

// The accounts section of one reading at `now`. Pure; locale and zone pinned by tests.
struct UsageAccountsSectionState {
    // Only without rows: "No accounts reported" or "Account sources unavailable".
    std::optional<QString> emptyLine;
    std::vector<UsageAccountRow> rows;

    bool operator==(const UsageAccountsSectionState&) const = default;

    using time_point = std::chrono::system_clock::time_point;
    static UsageAccountsSectionState make(const DashboardStore::Snapshot& snapshot, time_point now,
                                          const QLocale& locale = QLocale::system(),
                                          const QTimeZone& zone = QTimeZone::systemTimeZone());
    static UsageAccountRow row(const UsageAccountEntry& entry, bool disconnected, time_point now,
                               const QLocale& locale = QLocale::system(),
                               const QTimeZone& zone = QTimeZone::systemTimeZone());

    static QString title();
    static QString detail();
    // "OpenAI API" for "openai-api", "No provider" for none, else capitalised word by word.
    static QString providerName(const QString& provider);
    // Fresh: a usable time not later than `now` and at most 300 s before it.
    static bool fresh(std::optional<double> ms, time_point now);
    // The default decimal style of the locale.
    static QString number(double value, const QLocale& locale);
};

} // namespace pelorin
