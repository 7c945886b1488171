/*
 * Draws the top of the conversation: title with status chips, waiting questions, model and
 * activity lines, a slot for the control bar, the computer choice and the notices.
 * bindConversationHeader joins it to the store and the question feed: their changes are gathered
 * per turn, made into a ConversationHeaderState and given to setState. User choices go the other
 * way as signals, so the header itself changes nothing in the store. The layout is built once in
 * the constructor; later calls fill, show or hide its parts, and just the notices and symbols may
 * be replaced.
 */
#include "desktop/conversation/views/ConversationHeader.h"

#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/DesktopNotice.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/ConversationRowViews.h"
#include "desktop/coordinator/DeskQuestionFeed.h"
#include "desktop/support/DeskLinkButton.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

constexpr int chipSymbolSize = 11;
constexpr int hostPickerWidth = 320;

// One line that gives up its middle, not its end, when the width runs out: both the start and
// the end of an identity tell computers apart.
class MiddleElidedLine : public PelorinText {
public:
    using PelorinText::PelorinText;

    // The uncut text is kept apart from the shown one, so each resize cuts from the full identity
    // and a wider header brings the middle back.
    void setFullText(const QString& text)
    {
        full_ = text;
        fit();
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        PelorinText::resizeEvent(event);
        fit();
    }

private:
    void fit() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width())); }

    QString full_;
};

} // namespace

ConversationStatusChip::ConversationStatusChip(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 4, 9, 4);
    row->setSpacing(4);
    text_ = new PelorinText(QString(), PelorinTypography::font(11, QFont::DemiBold), PelorinColorRole::textSecondary,
                            this);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    setAccessibleTreatment(this, AccessibleTreatment::combined);
    // A fixed policy holds the chip at its size hint, so the capsule hugs its text. That is why
    // setChip has to call updateGeometry when the text changes.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ConversationStatusChip::setChip(const ConversationStatusChipState& chip)
{
    // No symbol yet means the chip was never filled, so a first state equal to the default chip_
    // must still go through.
    if (symbol_ && chip == chip_)
        return;
    chip_ = chip;
    auto* row = static_cast<QBoxLayout*>(layout());
    symbol_ = PelorinSymbol::place(*row, symbol_, chip.symbol, chipSymbolSize, chip.tint, this);
    text_->setText(chip.text);
    // Text and symbol share one tint, which keeps the chip in a single colour.
    text_->setColorRole(chip.tint);
    setAccessibleName(chip.text);
    updateGeometry();
}

bool ConversationStatusChip::event(QEvent* event)
{
    // paintEvent looks the colours up each time, so a repaint is enough to follow a change of
    // scheme.
    if (isRestyleEvent(event))
        update();
    return QWidget::event(event);
}

void ConversationStatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is 1 wide and centred on its path, so the half-pixel inset puts it on whole
    // pixels and inside the widget. A chip of 80 by 22 gives a capsule 21 high with radius 10.5,
    // which makes the ends half circles.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, PelorinColors::of(this, PelorinColorRole::raised));
    painter.setPen(QPen(PelorinColors::of(this, PelorinColorRole::separator), 1));
    painter.drawPath(path);
}

ConversationHeader::ConversationHeader(QWidget* parent) : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 20, 24, 14);
    column_->setSpacing(10);

    // 1. Title row.
    auto* titleRow = titleRow_ = new QWidget(this);
    // A plain QBoxLayout is used because fitTitleLine changes its direction at run time.
    auto* row = titleLine_ = new QBoxLayout(QBoxLayout::LeftToRight, titleRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* titleBlock = new QWidget(titleRow);
    auto* titles = new QVBoxLayout(titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    title_ = new PelorinText(QString(), PelorinTypography::font(26, QFont::DemiBold), PelorinColorRole::textPrimary,
                             titleBlock);
    title_->setObjectName(u"conversation.title"_s);
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    identity_ = new MiddleElidedLine(QString(), PelorinTypography::font(12, QFont::Normal),
                                     PelorinColorRole::textSecondary, titleBlock);
    // The Ignored width keeps a long identity out of the title block's minimum width, which
    // fitTitleLine measures; otherwise the identity would push the chips onto their own line.
    identity_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(title_);
    titles->addWidget(identity_);
    titleBlock->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(titleBlock, 1, Qt::AlignTop);
    titleBlock_ = titleBlock;
    spinner_ = new PelorinSpinner(14, titleRow);
    status_ = new ConversationStatusChip(titleRow);
    status_->setObjectName(u"conversation.followState"_s);
    approval_ = new ConversationStatusChip(titleRow);
    approval_->setObjectName(u"conversation.approvalPending"_s);
    // The chips' text sits on the title's first baseline.
    const int titleAscent = QFontMetrics(title_->font()).ascent();
    // The added 4 is the chip's top margin, so this is the distance from the chip's top edge to
    // its baseline. It must change together with the chip's font or margins.
    const int chipAscent = QFontMetrics(PelorinTypography::font(11, QFont::DemiBold)).ascent() + 4;
    // With a title ascent of 25 and a chip ascent of 11 + 4, each holder gets 10 of space on top.
    // The lower bound of 0 covers a title font smaller than the chip's.
    const int drop = std::max(0, titleAscent - chipAscent);
    const std::initializer_list<QWidget*> trailing{spinner_, status_, approval_};
    for (QWidget* w : trailing) {
        // Each sits in a holder of its own, which comes and goes with it.
        auto* holder = new QWidget(titleRow);
        auto* place = new QVBoxLayout(holder);
        place->setContentsMargins(0, drop, 0, 0);
        // showWithHolder relies on this parent: it reaches the holder through parentWidget().
        w->setParent(holder);
        place->addWidget(w, 0, Qt::AlignLeft | Qt::AlignTop);
        place->addStretch();
        row->addWidget(holder, 0, Qt::AlignTop);
        holders_.push_back(holder);
    }
    column_->addWidget(titleRow);
    // The header watches the row because the row's own width and layout requests decide whether
    // the chips still fit.
    titleRow->installEventFilter(this);

    // 2. Questions waiting.
    questions_ = new DeskLinkButton(QString(), PelorinTypography::font(12, QFont::Normal), this);
    questions_->setObjectName(u"conversation.questionsWaiting"_s);
    questions_->setToolTip(QString::fromUtf8(ConversationHeaderState::questionsHelp));
    // The caption is tested at click time, so no request goes out once no questions are waiting.
    connect(questions_, &QPushButton::clicked, this, [this] {
        if (state_.questionsCaption)
            emit questionsRequested();
    });
    column_->addWidget(questions_, 0, Qt::AlignLeft);

    // 3, 4. Model and activity lines.
    model_ = new PelorinText(QString(), PelorinTypography::font(11, QFont::Normal), PelorinColorRole::textSecondary,
                             this);
    model_->setObjectName(u"conversation.modelTruth"_s);
    model_->setWrapping();
    column_->addWidget(model_);
    activity_ = new PelorinText(QString(), PelorinTypography::font(11, QFont::Normal),
                                PelorinColorRole::textSecondary, this);
    activity_->setObjectName(u"conversation.activity"_s);
    activity_->setWrapping();
    column_->addWidget(activity_);

    // 5. The control bar's place.
    controlBarSlot_ = new QWidget(this);
    auto* slot = new QVBoxLayout(controlBarSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    controlBarSlot_->hide();
    column_->addWidget(controlBarSlot_);

    // 6. The computer choice.
    hostChoice_ = new QWidget(this);
    hostColumn_ = new QVBoxLayout(hostChoice_);
    hostColumn_->setContentsMargins(0, 0, 0, 0);
    hostColumn_->setSpacing(6);
    auto* pickerRow = new QWidget(hostChoice_);
    auto* pickerLine = new QHBoxLayout(pickerRow);
    pickerLine->setContentsMargins(0, 0, 0, 0);
    pickerLine->setSpacing(8);
    hostLabel_ = new PelorinText(QString(), PelorinTextRole::body, PelorinColorRole::textPrimary, pickerRow);
    // The picker carries the same words as its accessible name, so the visible label is hidden
    // from assistive tools to avoid reading them twice.
    setAccessibleTreatment(hostLabel_, AccessibleTreatment::hidden);
    hostPicker_ = new QComboBox(pickerRow);
    hostPicker_->setObjectName(u"conversation.host"_s);
    pickerLine->addWidget(hostLabel_);
    hostPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    hostPicker_->setMaximumWidth(hostPickerWidth);
    pickerLine->addWidget(hostPicker_);
    hostColumn_->addWidget(pickerRow, 0, Qt::AlignLeft);
    // activated is sent for a choice by the user, not for setCurrentIndex, so showing a state does
    // not echo back to the store. The first entry has no data; its invalid QVariant becomes
    // nullopt, meaning no computer.
    connect(hostPicker_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = hostPicker_->itemData(index);
        emit hostSelected(id.isValid() ? std::optional(id.toUuid()) : std::nullopt);
    });
    hostChoice_->hide();
    column_->addWidget(hostChoice_);

    // 7-9. Notices, in their fixed order.
    notices_ = new QWidget(this);
    auto* notices = new QVBoxLayout(notices_);
    notices->setContentsMargins(0, 0, 0, 0);
    notices->setSpacing(10);
    column_->addWidget(notices_);

    // Runs the normal path with an empty state, so optional parts start hidden and the chip gets
    // its symbol before any binding.
    setState(ConversationHeaderState{});
}

// The slot owns its bar: a new one deletes the old, and a null bar empties and hides the slot. The
// caller must not keep using the previous bar.
void ConversationHeader::setControlBar(QWidget* bar)
{
    QLayout* slot = controlBarSlot_->layout();
    while (QLayoutItem* item = slot->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (bar) {
        slot->addWidget(bar);
        // The bar hides itself while nothing applies; its place then takes no room either.
        bar->installEventFilter(this);
    }
    // isHidden asks about the bar's own flag. isVisible would also be false merely because a
    // parent is not on screen yet, and the slot would stay closed.
    controlBarSlot_->setVisible(bar && !bar->isHidden());
}

void ConversationHeader::fitTitleLine()
{
    // A column too narrow for the title and its chips side by side takes the chips on a line
    // below the title, each whole.
    int beside = titleBlock_->minimumSizeHint().width();
    for (const QWidget* holder : holders_) {
        if (!holder->isHidden())
            beside += titleLine_->spacing() + holder->sizeHint().width();
    }
    const auto direction = titleRow_->width() < beside ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Changing direction sends another layout request, which leads back here. The sum does not
    // depend on the direction, so the second pass finds nothing to change and it settles.
    if (titleLine_->direction() != direction)
        titleLine_->setDirection(direction);
}

bool ConversationHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == titleRow_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fitTitleLine();
    // ShowToParent and HideToParent report the bar's own show and hide calls, even while the slot
    // is hidden. A plain Show event would not arrive then, so the bar could not open its slot
    // again. The parent test keeps the title row's events out.
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
        watched->parent() == controlBarSlot_)
        controlBarSlot_->setVisible(event->type() == QEvent::ShowToParent);
    return QWidget::eventFilter(watched, event);
}

namespace {

// The holder must go too: left visible, it would still take the row's spacing and be counted by
// fitTitleLine.
void showWithHolder(QWidget* widget, bool shown)
{
    widget->setVisible(shown);
    widget->parentWidget()->setVisible(shown);
}

} // namespace

void ConversationHeader::setState(const ConversationHeaderState& state)
{
    // shown_ lets the constructor's call through, since its default state equals the default
    // state_.
    if (shown_ && state == state_)
        return;
    shown_ = true;
    state_ = state;

    title_->setText(state.title);
    static_cast<MiddleElidedLine*>(identity_)->setFullText(state.identityLine);
    identity_->setAccessibleName(state.identityLine);
    showWithHolder(spinner_, state.loading);
    status_->setChip(state.chip);
    status_->setToolTip(plainToolTip(state.readHelp));
    // The approval chip is filled only when there is a line; without one it keeps its old text but
    // is hidden with its holder.
    if (state.approvalLine)
        approval_->setChip({*state.approvalLine, u"checkmark.shield"_s, PelorinColorRole::attention});
    showWithHolder(approval_, state.approvalLine.has_value());

    questions_->setText(state.questionsCaption.value_or(QString()));
    questions_->setVisible(state.questionsCaption.has_value());

    model_->setText(state.modelLine.value_or(QString()));
    model_->setAccessibleName(state.modelLine ? u"Model: "_s + *state.modelLine : QString());
    model_->setVisible(state.modelLine.has_value());
    activity_->setText(state.activityLine.value_or(QString()));
    activity_->setAccessibleName(state.activityLine ? u"Activity: "_s + *state.activityLine : QString());
    activity_->setVisible(state.activityLine.has_value());

    showHostPicker(state.hostPicker);

    auto* notices = static_cast<QVBoxLayout*>(notices_->layout());
    // The three calls must stay in this order, because each later index counts the notices that
    // now exist before it. With no connection notice and a history notice, the activity notice
    // goes in at 0 + 1 = 1.
    placeNotice(connection_, state.connectionNotice, notices, 0, nullptr);
    placeNotice(history_, state.historyNotice, notices, connection_ ? 1 : 0, nullptr);
    placeNotice(activityNotice_, state.activityNotice, notices, int(connection_ != nullptr) + int(history_ != nullptr),
                "conversation.activityNotice");
    // The container is hidden when it has no notice, so the column spends no spacing on it.
    notices_->setVisible(connection_ || history_ || activityNotice_);
    updateGeometry();
}

void ConversationHeader::showHostPicker(const std::optional<ConversationHostPicker>& picker)
{
    hostChoice_->setVisible(picker.has_value());
    if (!picker) {
        // Clears the recovery notice too, so old advice does not return when the picker is next
        // shown.
        placeNotice(hostRecovery_, std::nullopt, hostColumn_, 1, "conversation.hostRecovery");
        return;
    }
    hostLabel_->setText(picker->label);
    hostPicker_->setAccessibleName(picker->label);
    hostPicker_->setAccessibleDescription(picker->hint);

    // Entries are made again only when the computers change, so an open menu is not disturbed.
    bool same = hostPicker_->count() == int(picker->hosts.size()) + 1;
    for (int i = 0; same && i < int(picker->hosts.size()); ++i) {
        const Host& host = picker->hosts[size_t(i)];
        // Names are compared as well as ids, so a renamed computer also refreshes the list.
        same = hostPicker_->itemData(i + 1).toUuid() == host.id && hostPicker_->itemText(i + 1) == host.name;
    }
    // Refilling and selecting below are done by the program, so the picker's signals are held back
    // until this method returns.
    const QSignalBlocker quiet(hostPicker_);
    if (!same) {
        hostPicker_->clear();
        hostPicker_->addItem(QString::fromUtf8(ConversationHeaderState::noComputerEntry));
        for (const Host& host : picker->hosts)
            hostPicker_->addItem(host.name, host.id);
    }
    int current = 0;
    if (picker->selection) {
        // A selected computer that is no longer listed gives -1 and falls back to entry 0. This
        // changes what is shown, not the store's selection.
        const int found = hostPicker_->findData(*picker->selection);
        current = found < 0 ? 0 : found;
    }
    hostPicker_->setCurrentIndex(current);

    std::optional<ConversationHeaderNotice> advice;
    if (picker->recovery)
        advice = ConversationHeaderNotice{*picker->recovery, PelorinNotice::Kind::info};
    placeNotice(hostRecovery_, advice, hostColumn_, 1, "conversation.hostRecovery");
}

// The pointer is passed by reference and is null after a removal, so callers can use it to tell
// whether the notice exists. An equal message and kind keep the present widget; any other change
// deletes it and builds a new one.
void ConversationHeader::placeNotice(DesktopNotice*& notice, const std::optional<ConversationHeaderNotice>& wanted,
                                     QVBoxLayout* layout, int index, const char* identifier)
{
    if (notice && wanted && notice->message() == wanted->message && notice->kind() == wanted->kind)
        return;
    if (notice) {
        layout->removeWidget(notice);
        delete notice;
        notice = nullptr;
    }
    if (!wanted)
        return;
    // Made without a parent; inserting it into the layout gives it one, and with that an owner.
    notice = new DesktopNotice(wanted->message, wanted->kind);
    if (identifier)
        notice->setObjectName(QString::fromLatin1(identifier));
    layout->insertWidget(index, notice);
}

bool ConversationHeader::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        restyleDescendants(this);
    return QWidget::event(event);
}

// Call this once per header, since a second call would add a second set of connections. The raw
// pointers in update mean the store and the feed must still exist whenever it runs.
void bindConversationHeader(ConversationHeader& header, LeadConversationStore& store, DeskQuestionFeed& inbox,
                            std::function<void(const DeskLocation&)> go, ConversationRowClock clock)
{
    auto update = [header = &header, store = &store, inbox = &inbox, clock] {
        header->setState(ConversationHeaderState::make(ConversationHeaderFacts::of(*store, *inbox), clock));
    };
    // Fills the header at once instead of leaving it empty until the first change.
    update();
    // Changes of both arrive in bursts; the header takes the last of a turn.
    auto updates = std::make_shared<OncePerTurn>(&header, update);
    // Both connections share one OncePerTurn through this copied pointer, so a change in the store
    // and one in the feed within the same turn lead to a single update.
    auto schedule = [updates] { updates->request(); };
    QObject::connect(&store, &DeskStore::changed, &header, schedule);
    QObject::connect(&inbox, &DeskStore::changed, &header, schedule);
    QObject::connect(&header, &ConversationHeader::hostSelected, &store,
                     [store = QPointer<LeadConversationStore>(&store)](const std::optional<QUuid>& id) {
                         if (store)
                             store->setHostSelection(id);
                     });
    // go is moved into the connection and lives as long as it does. An empty function is allowed;
    // the click then does nothing.
    QObject::connect(&header, &ConversationHeader::questionsRequested, &header, [go = std::move(go)] {
        if (go)
            go(DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
    });
}

} // namespace pelorin
