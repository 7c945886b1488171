/*
 * Draws one answer row and presents it to assistive technologies as a single button. setState() is
 * the way in: it stores the state, swaps the check symbol if needed and hands texts, visibility
 * and enabled state to the child widgets, while paintEvent() draws the card and outline from the
 * stored state. OptionAccessible keeps no copy; it asks the row for its state at each query. The
 * factory that makes it is installed by the first row constructed.
 */
#include "desktop/questions/views/QuestionOptionView.h"

#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinColors.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr int optionCheckSize = 17;

// The row to assistive technologies: one button, its words made from the state, its value
// "Selected" or "Not selected", checked while selected, and no children to wander into.
class OptionAccessible : public QAccessibleWidget {
public:
    explicit OptionAccessible(QuestionOptionView* row) : QAccessibleWidget(row, QAccessible::Button) {}

    // The cast holds because optionFactory() makes this interface for a QuestionOptionView and
    // nothing else.
    QuestionOptionView* row() const { return static_cast<QuestionOptionView*>(widget()); }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return row()->state().accessibleLabel();
        case QAccessible::Description:
            return QString::fromUtf8(QuestionOptionState::accessibleHint);
        case QAccessible::Value:
            return row()->state().accessibleValue();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        // The row is never made a checkable button, so Qt's own state knows nothing of the choice;
        // both flags are put in here.
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = row()->state().selected;
        return s;
    }

    QStringList actionNames() const override
    {
        // The press is put first and offered only while the row is enabled.
        QStringList names = QAccessibleWidget::actionNames();
        if (row()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction()) {
            // Tested again, since the row may have been disabled after the names were read. A
            // press on a disabled row ends here and is not passed to the base class.
            if (row()->isEnabled())
                row()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* optionFactory(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<QuestionOptionView*>(object))
        return new OptionAccessible(row);
    // Null leaves the object to the other installed factories.
    return nullptr;
}

void installOptionFactoryOnce()
{
    // The initialiser of a local static runs once, so later rows pass through without installing
    // anything.
    static const bool installed = [] {
        QAccessible::installFactory(optionFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

QuestionOptionView::QuestionOptionView(QWidget* parent) : QAbstractButton(parent)
{
    // Comes before anything can ask for the row's interface: Qt keeps the first one it makes for
    // an object.
    installOptionFactoryOnce();
    // The row draws its own card; its texts take their roles' colours, not a button's text colour.
    setBackgroundRole(QPalette::Window);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(12);

    // The texts sit in a column of their own. The check symbol is not made here: setState()
    // inserts it to the left of this column.
    auto* column = new QWidget(this);
    auto* texts = new QVBoxLayout(column);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(7);

    badge_ = new QWidget(column);
    auto* badgeRow = new QHBoxLayout(badge_);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(4);
    const QFont badgeFont = PelorinTypography::font(12, QFont::DemiBold);
    badgeRow->addWidget(new PelorinSymbol(u"star.fill"_s, 12, PelorinColorRole::accent, badge_), 0, Qt::AlignVCenter);
    badgeRow->addWidget(new PelorinText(u"Recommended"_s, badgeFont, PelorinColorRole::accent, badge_), 0,
                        Qt::AlignVCenter);
    badgeRow->addStretch(1);
    texts->addWidget(badge_);

    label_ = new PelorinText(QString(), PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textPrimary,
                             column);
    label_->setWrapping();
    texts->addWidget(label_);
    explanation_ = new PelorinText(QString(), PelorinTypography::font(13, QFont::Normal),
                                   PelorinColorRole::textSecondary, column);
    explanation_->setWrapping();
    texts->addWidget(explanation_);

    row->addWidget(column, 1, Qt::AlignTop);
    // Gives a new row its check symbol and hides the badge and explanation; a default state is not
    // selected, not recommended and not enabled.
    setState(QuestionOptionState{});
}

void QuestionOptionView::setState(const QuestionOptionState& state)
{
    // drawn_ lets the constructor's call through, where the given state equals the default state_
    // and the check symbol has yet to be made.
    if (drawn_ && state == state_)
        return;
    drawn_ = true;
    state_ = state;

    const QString symbol = state.selected ? u"checkmark.circle.fill"_s : u"circle"_s;
    const PelorinColorRole tint = state.selected ? PelorinColorRole::accent : PelorinColorRole::textSecondary;
    // The symbol is replaced only when its name changes, that is when the choice does; a new label
    // or explanation keeps the widget.
    if (!check_ || check_->symbolName() != symbol) {
        auto* check = new PelorinSymbol(symbol, optionCheckSize, tint, this);
        setAccessibleTreatment(check, AccessibleTreatment::hidden);
        auto* row = static_cast<QBoxLayout*>(layout());
        if (check_) {
            // replaceWidget() hands back the old layout item, which is the caller's to delete, and
            // leaves the old widget alive, so both are deleted, the widget after it has left the
            // layout.
            delete row->replaceWidget(check_, check);
            delete check_;
        } else {
            row->insertWidget(0, check, 0, Qt::AlignTop);
        }
        check_ = check;
    }
    check_->setColorRole(tint);

    badge_->setVisible(state.recommended);
    label_->setText(state.label);
    // Visibility follows whether there is an explanation, not its text: one that is present but
    // empty still has its place.
    explanation_->setVisible(state.explanation.has_value());
    explanation_->setText(state.explanation.value_or(QString()));
    setObjectName(state.identifier);
    setEnabled(state.enabled);
    // What a widget-tree reader finds; assistive technologies read the same through the element.
    setAccessibleName(state.accessibleLabel());
    setAccessibleDescription(QString::fromUtf8(QuestionOptionState::accessibleHint));
    updateGeometry();
    update();
}

void QuestionOptionView::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = colorSchemeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect());
    QPainterPath face;
    face.addRoundedRect(outer, cornerRadius, cornerRadius);
    painter.fillPath(face, PelorinColors::surface(scheme));
    // Keyboard focus draws the same outline as the choice; the check symbol tells the two apart.
    const bool outlined = state_.selected || hasFocus();
    const double width = outlined ? selectedBorder : 1.0;
    const QColor edge = outlined ? PelorinColors::accent(scheme) : PelorinColors::separator(scheme);
    painter.setPen(QPen(edge, width));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the width to keep the stroke
    // inside the widget. At 1.5 the inset is 0.75 and the radius 11.25; at 1 they are 0.5 and
    // 11.5.
    const double inset = width / 2;
    painter.drawRoundedRect(outer.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
    // Drawn last, so the pressed tint lies over the card and its outline but under the child
    // widgets.
    if (isDown()) {
        painter.fillPath(face, withOpacity(PelorinColors::textPrimary(scheme), 0.06));
    }
}

bool QuestionOptionView::event(QEvent* event)
{
    // Only the row hears that it was placed; its texts take the colours of where it now is.
    if (event->type() == QEvent::ParentChange) {
        // The search goes through all descendants, so the texts inside the column and the badge
        // are reached as well.
        for (QWidget* child : findChildren<QWidget*>()) {
            QEvent changed(colorSchemeChangeEvent());
            QCoreApplication::sendEvent(child, &changed);
        }
    }
    // The card is painted by hand, so a restyle or a change of enabled state has to ask for the
    // repaint. The event still goes on to the base class.
    if (isRestyleEvent(event) || event->type() == QEvent::EnabledChange)
        update();
    return QAbstractButton::event(event);
}

} // namespace pelorin
