#include "desktop/sessions/views/MacRuntimeReplayNotices.h"

#include "client/models/RuntimeEventCopy.h"
#include "client/store/RuntimeStore.h"
#include "desktop/sessions/views/MacRedactedValueChip.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin {
namespace {

QWidget* gapRow(const ReplayNotice& notice, const QFont& font, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("runtime.gap"));
    row->setAccessibleName(notice.title);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(new PelorinSymbol(QStringLiteral("exclamationmark.triangle"), QFontMetrics(font).height() - 2,
                                      PelorinColorRole::textSecondary, row),
                    0, Qt::AlignVCenter);
    auto* text = new PelorinText(notice.title, font, PelorinColorRole::textSecondary, row);
    text->setWrapping();
    line->addWidget(text, 1);
    return row;
}

QWidget* eventRow(const ReplayNotice& notice, const QFont& font, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = new PelorinText(notice.title, font, PelorinColorRole::textSecondary, row);
    title->setWrapping();
    column->addWidget(title);
    // One chip per withheld value, equal ones included: each stands for its own place in the payload.
    for (const RedactedValue& value : notice.redactions)
        column->addWidget(new MacRedactedValueChip(value, row), 0, Qt::AlignLeft);
    return row;
}

} // namespace

std::vector<ReplayNotice> ReplayNotice::from(const std::vector<RuntimeReplayItem>& items)
{
    std::vector<ReplayNotice> notices;
    for (const RuntimeReplayItem& item : items) {
        if (const GapMarker* gap = item.gap()) {
            notices.push_back({Kind::gap, item.id(), gap->label(), {}});
            continue;
        }
        const RuntimeEvent* event = item.event();
        if (!event)
            continue;
        std::vector<RedactedValue> redactions = event->payload.redactions();
        if (redactions.empty())
            continue;
        const QString title = event->kind == u"ondrel.output" ? QStringLiteral("Assistant output")
                                                               : RuntimeEventCopy::describe(event->kind);
        notices.push_back({Kind::redactedEvent, item.id(), title, std::move(redactions)});
    }
    return notices;
}

MacRuntimeReplayNotices::MacRuntimeReplayNotices(Host host, RuntimeIdentity target, RuntimeStore& runtime,
                                                 QWidget* parent)
    : QWidget(parent), host_(std::move(host)), target_(std::move(target)), runtime_(runtime),
      column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    connect(&runtime_, &RuntimeStore::changed, this, &MacRuntimeReplayNotices::reload);
    reload();
}

void MacRuntimeReplayNotices::reload()
{
    std::vector<ReplayNotice> notices = ReplayNotice::from(runtime_.replayItems(host_, target_));
    if (notices == notices_) {
        showIfAny();
        return;
    }
    notices_ = std::move(notices);
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont font = PelorinTypography::font(12, QFont::Normal);
    for (const ReplayNotice& notice : notices_)
        column_->addWidget(notice.kind == ReplayNotice::Kind::gap ? gapRow(notice, font, this)
                                                                 : eventRow(notice, font, this));
    showIfAny();
}

void MacRuntimeReplayNotices::showIfAny()
{
    // Nothing to say takes no room at all in the parent's layout. A widget without a parent is
    // never shown from here: it would open as a window of its own.
    if (notices_.empty())
        hide();
    else if (isHidden() && parentWidget())
        show();
}

} // namespace pelorin
