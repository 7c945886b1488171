#include "desktop/conversation/views/AssistantPanel.h"

#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/conversation/views/AssistantPanelEscapeMonitor.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelorin {

namespace {

constexpr int closeSymbolSize = 12;
constexpr int closePadding = 6;

} // namespace

PelorinColorRole dotColor(AssistantPanelStatus status)
{
    switch (status) {
    case AssistantPanelStatus::working:
        return PelorinColorRole::attention;
    case AssistantPanelStatus::ready:
        return PelorinColorRole::success;
    case AssistantPanelStatus::notSetUp:
    case AssistantPanelStatus::checking:
        break;
    }
    return PelorinColorRole::textSecondary;
}

AssistantPanelRule::AssistantPanelRule(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    setAccessibleTreatment(this, AccessibleTreatment::hidden);
}

bool AssistantPanelRule::event(QEvent* event)
{
    if (isRestyleEvent(event))
        update();
    return QWidget::event(event);
}

void AssistantPanelRule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PelorinColors::of(this, PelorinColorRole::separator));
}

AssistantStatusDot::AssistantStatusDot(QWidget* parent) : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    setAccessibleTreatment(this, AccessibleTreatment::hidden);
}

void AssistantStatusDot::setStatus(AssistantPanelStatus status)
{
    if (status == status_)
        return;
    status_ = status;
    update();
}

bool AssistantStatusDot::event(QEvent* event)
{
    if (isRestyleEvent(event))
        update();
    return QWidget::event(event);
}

void AssistantStatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PelorinColors::of(this, dotColor(status_)));
    painter.drawEllipse(QRectF(rect()));
}

AssistantPanel::AssistantPanel(QWidget* conversation, QWidget* parent) : QWidget(parent), conversation_(conversation)
{
    setObjectName(QStringLiteral("assistant.panel.content"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("assistant.panel.header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);

    title_ = new PelorinText(QStringLiteral("Assistant"), PelorinTypography::font(17, QFont::DemiBold),
                             PelorinColorRole::textPrimary, header);
    title_->setObjectName(QStringLiteral("assistant.panel"));
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    row->addWidget(title_, 0, Qt::AlignVCenter);

    statusElement_ = new QWidget(header);
    statusElement_->setObjectName(QStringLiteral("assistant.panel.status"));
    auto* statusRow = new QHBoxLayout(statusElement_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(5);
    dot_ = new AssistantStatusDot(statusElement_);
    statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
    word_ = new PelorinText(statusWord(status_), PelorinTypography::font(11, QFont::Normal),
                            PelorinColorRole::textSecondary, statusElement_);
    statusRow->addWidget(word_, 0, Qt::AlignVCenter);
    setAccessibleTreatment(statusElement_, AccessibleTreatment::combined);
    row->addWidget(statusElement_, 0, Qt::AlignVCenter);

    row->addSpacing(8);
    row->addStretch(1);

    close_ = new QToolButton(header);
    close_->setObjectName(QStringLiteral("assistant.panel.close"));
    close_->setAutoRaise(true);
    close_->setIconSize({closeSymbolSize, closeSymbolSize});
    close_->setFixedSize(closeSymbolSize + 2 * closePadding, closeSymbolSize + 2 * closePadding);
    close_->setToolTip(QStringLiteral("Close the assistant (Esc). What you typed is kept."));
    close_->setAccessibleName(QStringLiteral("Close the assistant"));
    close_->setFocusPolicy(Qt::TabFocus);
    connect(close_, &QToolButton::clicked, this, &AssistantPanel::closeRequested);
    row->addWidget(close_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    column->addWidget(new AssistantPanelRule(Qt::Horizontal, this));

    conversation_->setParent(this);
    column->addWidget(conversation_, 1);

    monitor_ = new AssistantPanelEscapeMonitor(this, [this] { emit closeRequested(); });
    recolourClose();
}

void AssistantPanel::setStatus(AssistantPanelStatus status)
{
    status_ = status;
    dot_->setStatus(status);
    word_->setText(statusWord(status));
}

bool AssistantPanel::event(QEvent* event)
{
    if (isRestyleEvent(event))
        recolourClose();
    return QWidget::event(event);
}

void AssistantPanel::recolourClose()
{
    // Restyle events arrive while the panel is still being built.
    if (!close_)
        return;
    close_->setIcon(QIcon(SymbolTable::pixmap(QStringLiteral("xmark"), {closeSymbolSize, closeSymbolSize},
                                              PelorinColors::of(this, PelorinColorRole::textSecondary),
                                              devicePixelRatioF())));
}

} // namespace pelorin
