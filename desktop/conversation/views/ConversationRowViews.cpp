#include "desktop/conversation/views/ConversationRowViews.h"

#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinCard.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/support/DeskLinkButton.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QHashFunctions>
#include <QPainter>
#include <QPainterPath>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

constexpr int rowWidth = 720;
constexpr int symbolSize = 14;

// A row's text whose measured sizes are kept by what they depend on: the transcript measures a row
// on a hidden row before it draws it, and a wrapped text's sizes are the costly part of both. The
// same text in the same look is laid out once for the two, and again only at another width.
class RowText final : public PelorinText {
public:
    using PelorinText::PelorinText;

    QSize sizeHint() const override
    {
        Answers& known = answers();
        if (!known.hint)
            known.hint = PelorinText::sizeHint();
        return *known.hint;
    }

    QSize minimumSizeHint() const override
    {
        Answers& known = answers();
        if (!known.least)
            known.least = PelorinText::minimumSizeHint();
        return *known.least;
    }

    int heightForWidth(int width) const override
    {
        Answers& known = answers();
        for (const auto& [at, height] : known.heights)
            if (at == width)
                return height;
        const int height = PelorinText::heightForWidth(width);
        if (known.heights.size() >= keptWidths)
            known.heights.erase(known.heights.begin());
        known.heights.emplace_back(width, height);
        return height;
    }

private:
    static constexpr size_t keptWidths = 12;
    static constexpr size_t keptTexts = 4096;  // rows of a long transcript, twice over at most

    struct Look {
        QString text;
        QFont font;
        QMargins margins;
        int maximumWidth = 0;
        int maximumLines = 0;
        int lineSpacing = 0;
        int alignment = 0;
        int interaction = 0;
        bool wrap = false;
        bool rightToLeft = false;

        bool operator==(const Look&) const = default;
    };
    struct LookHash {
        size_t operator()(const Look& look) const
        {
            return qHashMulti(0, look.text, look.font, look.maximumWidth, look.alignment, look.wrap);
        }
    };
    struct Answers {
        std::optional<QSize> hint;
        std::optional<QSize> least;
        std::vector<std::pair<int, int>> heights;  // width, height
    };
    using Kept = std::unordered_map<Look, Answers, LookHash>;

    Answers& answers() const
    {
        // Two generations: the newer fills up, then replaces the older, so texts in use stay. Never
        // destroyed: fonts must not outlive the application object.
        static Kept& newer = *new Kept;
        static Kept& older = *new Kept;
        Look look{text(), font(), contentsMargins() + QMargins(margin(), margin(), margin(), margin()) +
                                      QMargins(indent(), 0, 0, 0),
                  maximumWidth(), maximumLines(), lineSpacing(), int(alignment()), int(textInteractionFlags()),
                  wordWrap(), layoutDirection() == Qt::RightToLeft};
        if (const auto it = newer.find(look); it != newer.end())
            return it->second;
        Answers found;
        if (auto it = older.find(look); it != older.end())
            found = std::move(it->second);
        if (newer.size() >= keptTexts)
            older = std::exchange(newer, {});
        return newer.emplace(std::move(look), std::move(found)).first->second;
    }
};

PelorinText* rowText(QWidget* parent, double size, QFont::Weight weight, PelorinColorRole color)
{
    return new RowText(QString(), PelorinTypography::font(size, weight), color, parent);
}

// Code-like text: the monospaced face, wrapping, and selectable so it can be copied.
PelorinText* codeText(QWidget* parent)
{
    auto* text = new RowText(QString(), PelorinTextRole::mono, PelorinColorRole::textPrimary, parent);
    text->setWrapping();
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return text;
}

void showOptional(PelorinText* text, const std::optional<QString>& value)
{
    text->setText(value.value_or(QString()));
    text->setVisible(value.has_value());
}

// The frame of an activity row (a lead tool step, a replay item): a heading line over a stack of
// parts, on a surface card no wider than a message. The parts are added after.
struct ActivityCard {
    QWidget* content;
    QVBoxLayout* stack;
    QWidget* heading;
    QHBoxLayout* headingLine;
    PelorinCard* card;
};

ActivityCard activityCard(QWidget* row)
{
    row->setMaximumWidth(rowWidth);
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);

    ActivityCard frame{};
    frame.content = new QWidget(row);
    frame.stack = new QVBoxLayout(frame.content);
    frame.stack->setContentsMargins(0, 0, 0, 0);
    frame.stack->setSpacing(6);

    frame.heading = new QWidget(frame.content);
    frame.headingLine = new QHBoxLayout(frame.heading);
    frame.headingLine->setContentsMargins(0, 0, 0, 0);
    frame.headingLine->setSpacing(6);
    frame.stack->addWidget(frame.heading);

    frame.card = pelorinCard(frame.content, PelorinCardLevel::surface, 12);
    frame.card->setParent(row);
    outer->addWidget(frame.card);
    return frame;
}

} // namespace

void restyleDescendants(QWidget* root)
{
    for (QWidget* child : root->findChildren<QWidget*>()) {
        QEvent changed(colorSchemeChangeEvent());
        QCoreApplication::sendEvent(child, &changed);
    }
}

// ---- Message ---------------------------------------------------------------------------------

ConversationMessageRow::ConversationMessageRow(QWidget* parent) : QWidget(parent)
{
    setMaximumWidth(rowWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(7);

    heading_ = new QWidget(this);
    auto* line = new QHBoxLayout(heading_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    speaker_ = rowText(heading_, 12, QFont::DemiBold, PelorinColorRole::textPrimary);
    time_ = rowText(heading_, 11, QFont::Normal, PelorinColorRole::textSecondary);
    shortened_ = rowText(heading_, 11, QFont::Normal, PelorinColorRole::attention);
    shortened_->setText(QStringLiteral("Shortened by the computer"));
    line->addWidget(speaker_, 0, Qt::AlignVCenter);
    line->addWidget(time_, 0, Qt::AlignVCenter);
    line->addWidget(shortened_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    stack->addWidget(heading_);

    body_ = rowText(this, 13, QFont::Normal, PelorinColorRole::textPrimary);
    body_->setWrapping();
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    stack->addWidget(body_);

    setState({});
}

void ConversationMessageRow::setState(const ConversationMessageRowState& state)
{
    const bool first = symbol_ == nullptr;
    if (!first && state == state_)
        return;
    state_ = state;
    symbol_ = PelorinSymbol::place(*static_cast<QBoxLayout*>(heading_->layout()), symbol_,
                                   state.symbol.isEmpty() ? QStringLiteral("questionmark.circle") : state.symbol,
                                   symbolSize, state.symbolColor, heading_);
    speaker_->setText(state.speaker);
    showOptional(time_, state.time);
    shortened_->setVisible(state.shortened);
    body_->setText(state.text);
    setAccessibleName(state.accessibleName);
    update();
}

bool ConversationMessageRow::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        restyleDescendants(this);
    return QWidget::event(event);
}

void ConversationMessageRow::paintEvent(QPaintEvent*)
{
    // The card of a message: raised for the assistant's, so the two voices part at a glance.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect());
    QPainterPath face;
    face.addRoundedRect(outer, PelorinCard::cornerRadius, PelorinCard::cornerRadius);
    const PelorinColorRole fill = state_.raised ? PelorinColorRole::raised : PelorinColorRole::surface;
    painter.fillPath(face, PelorinColors::of(this, fill));
    painter.setPen(QPen(PelorinColors::of(this, PelorinColorRole::separator), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), PelorinCard::cornerRadius - 0.5,
                            PelorinCard::cornerRadius - 0.5);
}

// ---- Lead tool step --------------------------------------------------------------------------

LeadToolActivityRow::LeadToolActivityRow(QWidget* parent) : QWidget(parent)
{
    const ActivityCard frame = activityCard(this);
    card_ = frame.card;
    auto* hammer =
        new PelorinSymbol(QStringLiteral("hammer"), symbolSize, PelorinColorRole::textPrimary, frame.heading);
    setAccessibleTreatment(hammer, AccessibleTreatment::hidden);
    title_ = rowText(frame.heading, 12, QFont::DemiBold, PelorinColorRole::textPrimary);
    frame.headingLine->addWidget(hammer, 0, Qt::AlignVCenter);
    frame.headingLine->addWidget(title_, 1, Qt::AlignVCenter);

    toggle_ = new DeskLinkButton(QStringLiteral("Show preview"), PelorinTypography::font(12, QFont::Medium),
                                 frame.content);
    frame.stack->addWidget(toggle_, 0, Qt::AlignLeft);
    connect(toggle_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });

    preview_ = codeText(frame.content);
    previewNotice_ = rowText(frame.content, 11, QFont::Normal, PelorinColorRole::textSecondary);
    time_ = rowText(frame.content, 11, QFont::Normal, PelorinColorRole::textSecondary);
    frame.stack->addWidget(preview_);
    frame.stack->addWidget(previewNotice_);
    frame.stack->addWidget(time_);
    refresh();
}

bool LeadToolActivityRow::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        restyleDescendants(this);
    return QWidget::event(event);
}

void LeadToolActivityRow::setState(const LeadToolActivityRowState& state)
{
    if (state == state_)
        return;
    state_ = state;
    refresh();
}

void LeadToolActivityRow::setExpanded(bool expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    refresh();
}

void LeadToolActivityRow::refresh()
{
    setObjectName(state_.identifier);
    title_->setText(state_.title);
    const bool hasPreview = state_.preview.has_value();
    toggle_->setVisible(hasPreview);
    toggle_->setText(state_.toggleTitle(expanded_));
    toggle_->setAccessibleName(state_.toggleAccessibleName(expanded_));
    const bool open = hasPreview && expanded_;
    preview_->setVisible(open);
    preview_->setText(hasPreview ? state_.preview->text : QString());
    preview_->setAccessibleName(hasPreview ? QStringLiteral("Tool preview: ") + state_.preview->text : QString());
    showOptional(previewNotice_, open ? state_.preview->notice : std::nullopt);
    showOptional(time_, state_.time);
}

// ---- Replay item -----------------------------------------------------------------------------

ConversationActivityRow::ConversationActivityRow(QWidget* parent) : QWidget(parent)
{
    const ActivityCard frame = activityCard(this);
    headingLine_ = frame.heading;
    heading_ = rowText(headingLine_, 12, QFont::DemiBold, PelorinColorRole::textPrimary);
    heading_->setWrapping();
    frame.headingLine->addWidget(heading_, 1, Qt::AlignVCenter);

    previewLabel_ = rowText(frame.content, 11, QFont::Normal, PelorinColorRole::textSecondary);
    preview_ = codeText(frame.content);
    previewNotice_ = rowText(frame.content, 11, QFont::Normal, PelorinColorRole::textSecondary);
    previewNotice_->setWrapping();
    output_ = codeText(frame.content);
    time_ = rowText(frame.content, 11, QFont::Normal, PelorinColorRole::textSecondary);
    for (QWidget* part : {static_cast<QWidget*>(previewLabel_), static_cast<QWidget*>(preview_),
                          static_cast<QWidget*>(previewNotice_), static_cast<QWidget*>(output_),
                          static_cast<QWidget*>(time_)})
        frame.stack->addWidget(part);
    setState({});
}

bool ConversationActivityRow::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        restyleDescendants(this);
    return QWidget::event(event);
}

void ConversationActivityRow::setState(const ConversationActivityRowState& state)
{
    const bool first = symbol_ == nullptr;
    if (!first && state == state_)
        return;
    state_ = state;
    using H = ConversationActivityRowState::Heading;
    setObjectName(state.identifier);

    // A plain event's heading has no symbol; a tool's has the hammer, a gap's the warning.
    const QString name = state.heading == H::warning ? QStringLiteral("exclamationmark.triangle")
                                                     : QStringLiteral("hammer");
    const PelorinColorRole tint =
        state.heading == H::warning ? PelorinColorRole::attention : PelorinColorRole::textPrimary;
    symbol_ = PelorinSymbol::place(*static_cast<QBoxLayout*>(headingLine_->layout()), symbol_, name, symbolSize, tint,
                                   headingLine_);
    symbol_->setVisible(state.heading != H::plain);
    heading_->setText(state.headingText);
    heading_->setColorRole(tint);
    heading_->setFont(state.heading == H::warning ? PelorinTypography::font(12, QFont::Normal)
                                                  : PelorinTypography::font(12, QFont::DemiBold));

    const bool hasPreview = state.preview.has_value();
    previewLabel_->setText(state.previewLabel);
    previewLabel_->setVisible(hasPreview);
    showOptional(preview_, state.preview);
    preview_->setAccessibleName(hasPreview ? state.previewLabel + QStringLiteral(": ") + *state.preview : QString());
    showOptional(previewNotice_, state.previewNotice);
    showOptional(output_, state.output);
    showOptional(time_, state.time);
}

} // namespace pelorin
