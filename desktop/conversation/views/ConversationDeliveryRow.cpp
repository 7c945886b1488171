/*
 * Draws one sent message either as a full card or as a single quiet line, both built once in the
 * constructor and kept in a stacked layout. setState fills both faces and then picks the one to
 * show, so a message can change face without new widgets, apart from its symbol. A click on the
 * check button leaves the row as checkRequested; bindDeliveryRow turns that signal into a separate
 * task on the store. The text helpers keep the uncut string and cut it again at each resize.
 */
#include "desktop/conversation/views/ConversationDeliveryRow.h"

#include "client/core/async/TaskScope.h"
#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinCard.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/conversation/views/ConversationRowViews.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/support/DeskLinkButton.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>

namespace pelorin {
namespace {

constexpr int deliverySymbolSize = 14;

// Both parameters are taken by value because the coroutine can outlive the click that started it;
// its frame then holds its own copy of the id and a pointer that turns null if the store is
// destroyed.
QCoro::Task<> checkDeliveryOnStore(QPointer<LeadConversationStore> store, QString operationID)
{
    if (!store)
        co_return;
    co_await store->sender().checkDelivery(operationID);
}

// The disclosure's label: the monospaced caption face in the secondary colour after a chevron
// that points down while open. No face of its own, open or shut.
class ReferenceToggle : public QToolButton {
public:
    explicit ReferenceToggle(QWidget* parent) : QToolButton(parent)
    {
        setAutoRaise(true);
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setFont(PelorinTypography::font(PelorinTextRole::mono));
        setCursor(Qt::PointingHandCursor);
        restyle();
    }

    bool open() const { return open_; }
    void setOpen(bool open)
    {
        open_ = open;
        restyle();
    }

protected:
    // The icon is a pixmap painted in a fixed colour, so it does not follow a change of colours by
    // itself and has to be made again.
    bool event(QEvent* event) override
    {
        if (isRestyleEvent(event))
            restyle();
        return QToolButton::event(event);
    }

private:
    void restyle()
    {
        const QColor color = PelorinColors::of(this, PelorinColorRole::textSecondary);
        QPalette p = palette();
        p.setColor(QPalette::ButtonText, color);
        p.setColor(QPalette::Button, Qt::transparent);
        setPalette(p);
        // The chevron is two thirds of the text height in whole pixels: a font 16 high gives 10.
        const int size = QFontMetrics(font()).height() * 2 / 3;
        setIconSize({size, size});
        // The pixmap is made for the widget's device pixel ratio, so it stays sharp on scaled
        // screens.
        setIcon(QIcon(SymbolTable::pixmap(open_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                          {size, size}, color, devicePixelRatioF())));
    }

    bool open_ = false;
};

// One line of text cut with "…" where the width runs out, instead of clipped mid-letter.
class OneLineText : public PelorinText {
public:
    using PelorinText::PelorinText;

    void setFullText(const QString& text)
    {
        full_ = text;
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        PelorinText::resizeEvent(event);
        fit();
    }

private:
    // The cut is made from full_ and not from the shown text, so letters lost in a narrow row come
    // back when it widens.
    void fit() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width())); }

    QString full_;
};

} // namespace

ConversationDeliveryRow::ConversationDeliveryRow(QWidget* parent) : QWidget(parent)
{
    faces_ = new QStackedLayout(this);
    faces_->setContentsMargins(0, 0, 0, 0);

    // The full row, on a card.
    cardContent_ = new QWidget(this);
    auto* row = new QHBoxLayout(cardContent_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* column = new QWidget(cardContent_);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    auto* titleLine = new QWidget(column);
    auto* titles = new QHBoxLayout(titleLine);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(8);
    title_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::DemiBold), PelorinColorRole::textPrimary,
                             titleLine);
    preview_ = new OneLineText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                               titleLine);
    // One line; a long excerpt is cut at the edge rather than widening the composer.
    preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(title_, 0, Qt::AlignVCenter);
    titles->addWidget(preview_, 1, Qt::AlignVCenter);
    stack->addWidget(titleLine);
    detail_ = new PelorinText(QString(), PelorinTypography::font(11, QFont::Normal), PelorinColorRole::textSecondary,
                              column);
    detail_->setWrapping();
    stack->addWidget(detail_);
    referenceToggle_ = new ReferenceToggle(column);
    stack->addWidget(referenceToggle_, 0, Qt::AlignLeft);
    reference_ = new PelorinText(QString(), PelorinTextRole::mono, PelorinColorRole::textSecondary, column);
    reference_->setObjectName(QStringLiteral("conversation.delivery.reference"));
    reference_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reference_->setVisible(false);
    stack->addWidget(reference_);
    // The toggle's own open flag is the record of the fold; a click asks for the opposite of it.
    connect(referenceToggle_, &QToolButton::clicked, this, [this] {
        setReferenceShown(!static_cast<ReferenceToggle*>(referenceToggle_)->open());
    });

    row->addWidget(column, 1, Qt::AlignTop);
    row->addSpacing(8);
    check_ = new DeskLinkButton(QStringLiteral("Check status"), PelorinTypography::font(12, QFont::Medium),
                                cardContent_);
    row->addWidget(check_, 0, Qt::AlignTop);
    // The operation id is read from state_ at the time of the click, so this one connection serves
    // whichever message the row shows then. The two flags are tested again here, so the signal
    // does not depend on the button's visibility or enabled state alone.
    connect(check_, &QPushButton::clicked, this, [this] {
        if (state_.offersCheck && state_.checkEnabled)
            emit checkRequested(state_.operationID);
    });
    card_ = pelorinCard(cardContent_, PelorinCardLevel::surface, 12);
    card_->setParent(this);
    faces_->addWidget(card_);

    // The quiet line of a delivered message.
    compact_ = new QWidget(this);
    auto* line = new QHBoxLayout(compact_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* done = new PelorinSymbol(QStringLiteral("checkmark.circle"), deliverySymbolSize,
                                   PelorinColorRole::textSecondary, compact_);
    compactText_ = new OneLineText(QString(), PelorinTypography::font(12, QFont::Normal),
                                   PelorinColorRole::textSecondary, compact_);
    // An Ignored width lets the line shrink below its text, which resizeEvent then cuts to fit; a
    // long message cannot force the composer wider.
    compactText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(done, 0, Qt::AlignVCenter);
    line->addWidget(compactText_, 1, Qt::AlignVCenter);
    setAccessibleTreatment(compact_, AccessibleTreatment::combined);
    faces_->addWidget(compact_);

    // An empty delivery fills both faces at once, so the row has a symbol and a current face
    // before its owner sets a real state.
    setState(ConversationDeliveryRowState::make(LeadDelivery(SavedRuntimeOperation{}), false));
}

void ConversationDeliveryRow::setState(const ConversationDeliveryRowState& state)
{
    // A missing symbol marks the call from the constructor. Without this test, an incoming state
    // equal to the default state_ would return early and leave the row unfilled.
    const bool first = symbol_ == nullptr;
    if (!first && state == state_)
        return;
    state_ = state;
    const ConversationDeliveryPresentation& p = state.presentation;

    auto* row = static_cast<QBoxLayout*>(cardContent_->layout());
    // place takes the current symbol and returns the one now in the row, so its result must
    // replace symbol_.
    symbol_ = PelorinSymbol::place(*row, symbol_, state.symbol, deliverySymbolSize, state.tint, cardContent_,
                                   Qt::AlignTop);
    title_->setText(p.title);
    static_cast<OneLineText*>(preview_)->setFullText(p.preview);
    detail_->setText(p.detail);
    referenceToggle_->setText(p.referenceTitle);
    reference_->setText(p.reference);
    check_->setVisible(state.offersCheck);
    check_->setEnabled(state.checkEnabled);
    // The button's object name carries the operation id and so changes when the row is given
    // another message.
    check_->setObjectName(QStringLiteral("conversation.check.") + state.operationID);
    static_cast<OneLineText*>(compactText_)->setFullText(state.compactText);

    // Card, quiet line and row carry the same name, so the message reads the same whichever face
    // is current.
    card_->setAccessibleName(state.accessibleName);
    compact_->setAccessibleName(state.accessibleName);
    setAccessibleName(state.accessibleName);
    faces_->setCurrentWidget(state.compact ? compact_ : card_);
    // The stack keeps the height of its tallest face; a delivered line is one line high.
    card_->setSizePolicy(QSizePolicy::Preferred, state.compact ? QSizePolicy::Ignored : QSizePolicy::Preferred);
    compact_->setSizePolicy(QSizePolicy::Preferred, state.compact ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    updateGeometry();
}

// The arrow and the text change together here. setState does not touch the fold, so an opened
// reference stays open when the row is updated, even for another operation.
void ConversationDeliveryRow::setReferenceShown(bool shown)
{
    static_cast<ReferenceToggle*>(referenceToggle_)->setOpen(shown);
    reference_->setVisible(shown);
}

bool ConversationDeliveryRow::event(QEvent* event)
{
    // A new parent can bring other colours, so the widgets below the row are restyled as well.
    if (event->type() == QEvent::ParentChange)
        restyleDescendants(this);
    return QWidget::event(event);
}

void bindDeliveryRow(ConversationDeliveryRow& row, LeadConversationStore& store)
{
    // The store is the connection's context object, so the connection ends when either the row or
    // the store is destroyed.
    QObject::connect(&row, &ConversationDeliveryRow::checkRequested, &store,
                     [store = QPointer<LeadConversationStore>(&store)](const QString& operationID) {
                         spawn(&checkDeliveryOnStore, store, operationID);
                     });
}

} // namespace pelorin
