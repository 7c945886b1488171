/*
 * Shows one threshold and passes the owner's changes to the store. Typed text and the default
 * button both go to the store, which holds the value; the row keeps no copy of its own. render
 * then reads everything back: the field's text, whether it is the default, whether it may be
 * edited, and the error to show. The row does not listen to the store, so whoever holds it must
 * call render after the store changes.
 */
#include "desktop/routing/views/RoutingThresholdRow.h"

#include "design/PelorinActionStyle.h"
#include "design/PelorinChip.h"
#include "design/PelorinText.h"
#include "desktop/routing/RoutingPresentation.h"
#include "desktop/routing/RoutingStore.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Empty as long as the store has no overview, since the defaults are part of it. Both callers
// treat that as "no default known".
std::optional<double> thresholdRowDefault(const RoutingStore& store, RoutingThreshold threshold)
{
    if (!store.overview())
        return std::nullopt;
    return thresholdValue(store.overview()->defaults.thresholds, threshold);
}

} // namespace

RoutingThresholdRow::RoutingThresholdRow(RoutingStore& store, RoutingThreshold threshold, QWidget* parent)
    : QWidget(parent), store_(store), threshold_(threshold)
{
    // One prefix names the field and, with a suffix, the chip, button and error, so these names
    // differ from one threshold to the next.
    const QString id = u"routing.threshold."_s + QString(rawString(threshold));
    const QString titleText = thresholdTitle(threshold);
    const QString rangeText = thresholdRangeText(threshold);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    column->addLayout(line);

    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    title_ = new PelorinText(titleText, PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textPrimary, this);
    // Wrapped where the pane is narrow: the field, range and button beside it keep their widths.
    title_->setWrapping();
    changed_ = new PelorinChip(u"Changed"_s, PelorinChip::Tone::attention, this);
    changed_->setObjectName(id + u".changed"_s);
    titleLine->addWidget(title_, 0, Qt::AlignVCenter);
    titleLine->addWidget(changed_, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    words->addLayout(titleLine);
    detail_ = new PelorinText(thresholdDetail(threshold), PelorinTypography::font(12, QFont::Normal),
                              PelorinColorRole::textSecondary, this);
    detail_->setWrapping();
    words->addWidget(detail_);
    // The words take the stretch, so spare width goes to the title and detail and not to the
    // controls.
    line->addLayout(words, 1);
    line->addSpacing(12);

    field_ = new QLineEdit(this);
    field_->setObjectName(id);
    field_->setFixedWidth(72);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setAccessibleName(titleText);
    field_->setAccessibleDescription(u"From "_s + rangeText);
    line->addWidget(field_, 0, Qt::AlignTop);

    range_ = new PelorinText(rangeText, PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                             this);
    // As wide as the widest range, so that every row's button lines up and no range is cut.
    int rangeWidth = 0;
    // Measured with the font of range_, which is why the label is made first. If the ranges
    // measured 40, 55 and 48, each row would get 55 + 4 = 59.
    for (const RoutingThreshold other : allThresholds())
        rangeWidth = std::max(rangeWidth, range_->fontMetrics().horizontalAdvance(thresholdRangeText(other)));
    range_->setFixedWidth(rangeWidth + 4);
    range_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    line->addWidget(range_, 0, Qt::AlignTop);

    useDefault_ = new QPushButton(u"Use default"_s, this);
    useDefault_->setObjectName(id + u".default"_s);
    // The visible text is the same on each row, so the spoken name adds which threshold the button
    // belongs to.
    useDefault_->setAccessibleName(u"Use the default for "_s + titleText.toLower());
    pelorinSecondaryAction(useDefault_);
    line->addWidget(useDefault_, 0, Qt::AlignTop);

    error_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::danger, this);
    error_->setWrapping();
    error_->setObjectName(id + u".error"_s);
    column->addWidget(error_);

    // Only the owner's own typing goes to the store; the text the store gives back is set quietly.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { store_.setThresholdText(threshold_, text); });
    connect(useDefault_, &QPushButton::clicked, this, &RoutingThresholdRow::putDefaultBack);
    // The widgets above are made without the store's state; this first render fills in the text,
    // chip, buttons and error.
    render();
}

void RoutingThresholdRow::putDefaultBack()
{
    // Does nothing while no default is known. The value goes in as a number, not through the text
    // path that typing uses.
    if (const std::optional<double> value = thresholdRowDefault(store_, threshold_))
        store_.setThreshold(threshold_, *value);
}

void RoutingThresholdRow::render()
{
    const std::optional<double> byDefault = thresholdRowDefault(store_, threshold_);
    // Without a known default the tooltip is built from an empty text.
    const QString defaultText = byDefault ? u"Default: "_s + RoutingPresentation::number(*byDefault) : QString();
    const bool isDefault = store_.thresholdIsDefault(threshold_);
    const bool canEdit = store_.canEdit();

    changed_->setVisible(!isDefault);

    // Setting the same text again would move the owner's cursor to the end while typing.
    const QString text = store_.thresholdFieldText(threshold_);
    if (field_->text() != text)
        field_->setText(text);
    field_->setEnabled(canEdit);

    // There is nothing to put back when the value is already the default, so the button needs both
    // conditions.
    useDefault_->setEnabled(canEdit && !isDefault);
    useDefault_->setToolTip(plainToolTip(defaultText));

    // A field error wins over an error about the typed text, so one message shows at a time. The
    // label is hidden when neither map has an entry for this threshold.
    std::optional<QString> message;
    const QString key = u"thresholds."_s + QString(rawString(threshold_));
    if (const auto found = store_.fieldErrors().find(key); found != store_.fieldErrors().end())
        message = found->second;
    else if (const auto typed = store_.thresholdTextErrors().find(threshold_);
             typed != store_.thresholdTextErrors().end())
        message = typed->second;
    error_->setText(message.value_or(QString()));
    error_->setVisible(message.has_value());
}

} // namespace pelorin
