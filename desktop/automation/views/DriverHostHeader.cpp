/*
 * Builds the status area at the top of a computer's automation screen and keeps it in step with a
 * plain state value. DriverHostHeaderState::make reads the store into such a value, and setState
 * copies it into widgets that the constructor created once. After that only the watchdog texts are
 * created and destroyed, since their number varies. The refresh button reads nothing itself; its
 * click goes out as checkRequested. Its icon is a coloured pixmap, so it is drawn again on restyle
 * events.
 */
#include "desktop/automation/views/DriverHostHeader.h"

#include "client/store/DriverRuntimeStore.h"
#include "design/ColorScheme.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "design/SymbolTable.h"
#include "desktop/automation/DriverControlPresentation.h"
#include "desktop/automation/views/DriverHostControlsState.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

DriverHostHeaderState DriverHostHeaderState::make(const DriverRuntimeStore& store)
{
    DriverHostHeaderState state;
    state.displayName = store.host().displayName();
    state.hostName = store.host().name;
    state.modeLabel = DriverHostControlsState::modeLabel(store.fresh(), store.mode());
    state.unverified = !store.fresh();
    // An empty error string counts as no error, because setState shows the error line whenever the
    // optional holds a value and would otherwise show a blank one.
    if (store.error() && !store.error()->isEmpty())
        state.error = store.error();
    // Without a watchdog record the list stays empty, which is what makes setState hide the whole
    // row.
    if (store.watchdog())
        state.watchdog = DriverHostControlsState::watchdogLine(
            *store.watchdog(), [](const QString& code) { return DriverControlPresentation::watchdogText(code); });
    return state;
}

DriverHostHeader::DriverHostHeader(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    title_ = new PelorinText(QString(), PelorinTypography::font(17, QFont::DemiBold), PelorinColorRole::textPrimary,
                             this);
    // The title is set at 17 and the mode at 14, so baseline alignment is what makes their letters
    // stand on one line.
    top->addWidget(title_, 0, Qt::AlignBaseline);
    top->addStretch(1);
    mode_ = new PelorinText(QString(), PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textPrimary,
                            this);
    mode_->setObjectName(u"driver.host.mode"_s);
    top->addWidget(mode_, 0, Qt::AlignBaseline);
    refresh_ = new QPushButton(u"Check automation"_s, this);
    refresh_->setObjectName(u"driver.host.refresh"_s);
    refresh_->setAccessibleName(refresh_->text());
    refresh_->setToolTip(DriverHostControlsState::checkTooltip());
    pelorinSecondaryAction(refresh_);
    top->addWidget(refresh_, 0, Qt::AlignBaseline);
    column->addLayout(top);
    connect(refresh_, &QPushButton::clicked, this, &DriverHostHeader::checkRequested);

    warning_ = new PelorinNotice(DriverHostControlsState::unverifiedNotice(), PelorinNotice::Kind::warning, this);
    warning_->setVisible(false);
    column->addWidget(warning_);

    error_ = new PelorinText(QString(), PelorinTypography::font(13, QFont::Normal), PelorinColorRole::attention, this);
    error_->setObjectName(u"driver.host.error"_s);
    error_->setWrapping();
    error_->setVisible(false);
    column->addWidget(error_);

    watchdog_ = new QWidget(this);
    watchdogRow_ = new QHBoxLayout(watchdog_);
    watchdogRow_->setContentsMargins(0, 0, 0, 0);
    watchdogRow_->setSpacing(18);
    watchdog_->setVisible(false);
    column->addWidget(watchdog_);
    recolour();
}

void DriverHostHeader::setState(const DriverHostHeaderState& state)
{
    // Compare before state_ is overwritten below; afterwards the two lists would be equal and the
    // row would never be rebuilt.
    const bool watchdogChanged = state.watchdog != state_.watchdog;
    state_ = state;
    title_->setText(state.displayName);
    title_->setToolTip(plainToolTip(state.hostName));
    mode_->setText(state.modeLabel);
    mode_->setAccessibleName(state.modeLabel);
    warning_->setVisible(state.unverified);
    error_->setText(state.error.value_or(QString()));
    error_->setVisible(state.error.has_value());
    if (watchdogChanged) {
        // The layout item does not own its widget, so both are deleted. The trailing stretch comes
        // out here too, with a null widget, which delete accepts.
        while (QLayoutItem* item = watchdogRow_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString& text : state.watchdog)
            watchdogRow_->addWidget(new PelorinText(text, PelorinTypography::font(12, QFont::Normal),
                                                    PelorinColorRole::textSecondary, watchdog_),
                                    0, Qt::AlignVCenter);
        watchdogRow_->addStretch(1);
    }
    watchdog_->setVisible(!state.watchdog.empty());
}

bool DriverHostHeader::event(QEvent* event)
{
    if (isRestyleEvent(event))
        recolour();
    return QWidget::event(event);
}

void DriverHostHeader::recolour()
{
    // event() can run while the constructor is still adding children, before the button exists.
    if (!refresh_)
        return;
    refresh_->setIcon(QIcon(SymbolTable::pixmap(u"arrow.clockwise"_s, {14, 14},
                                                PelorinColors::of(this, PelorinColorRole::textPrimary),
                                                devicePixelRatioF())));
}

} // namespace pelorin
