/*
 * Gives a widget a chosen accessible role, name, set of children and actions in place of those Qt
 * would give it. setAccessibleTreatment stores the treatment as a property on the widget; when Qt
 * needs an element, treatedFactory reads that property and builds a TreatedWidget, or declines.
 * The name of a combined element is gathered from the child widgets at each question, so it
 * follows their current texts.
 */
#include "design/DesignAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QVariant>
#include <QWidget>

namespace pelorin {
namespace {

constexpr const char* treatmentProperty = "pelorinAccessibleTreatment";

std::optional<AccessibleTreatment> treatmentOf(const QObject* object)
{
    const QVariant value = object->property(treatmentProperty);
    if (!value.isValid())
        return std::nullopt;
    return static_cast<AccessibleTreatment>(value.toInt());
}

// Depth first, in the order of children(), which need not be the order on screen. A child that is
// skipped or has given its text is not entered, so nothing beneath it is read.
void collectTexts(const QWidget* widget, QStringList& texts)
{
    for (const QObject* child : widget->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (!w || w->isWindow() || w->isHidden() || treatmentOf(w) == AccessibleTreatment::hidden)
            continue;
        // A name set on a child stands for all it contains. A container named "Status" with two
        // labels inside adds just "Status".
        if (!w->accessibleName().isEmpty()) {
            texts.append(w->accessibleName());
            continue;
        }
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (!label->text().isEmpty())
                texts.append(label->text());
            continue;
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            if (!button->text().isEmpty())
                texts.append(button->text());
            continue;
        }
        collectTexts(w, texts);
    }
}

class TreatedWidget : public QAccessibleWidget {
public:
    TreatedWidget(QWidget* widget, AccessibleTreatment treatment)
        : QAccessibleWidget(widget, roleFor(treatment)), treatment_(treatment)
    {
    }

    // childCount, child and indexOfChild rest on the same test and must stay in step: a count
    // above 0 with null children would mislead a client that walks the tree.
    int childCount() const override { return keepsChildren() ? QAccessibleWidget::childCount() : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return keepsChildren() ? QAccessibleWidget::child(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return keepsChildren() ? QAccessibleWidget::indexOfChild(child) : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Added to the states Qt reports, such as disabled or focused, which stay as they are.
        if (treatment_ == AccessibleTreatment::hidden)
            s.invisible = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        // The treatment replaces the name alone; description, value and the other texts remain
        // Qt's.
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        switch (treatment_) {
        case AccessibleTreatment::combined:
            return combinedAccessibleText(widget());
        case AccessibleTreatment::hidden:
            return {};
        case AccessibleTreatment::window:
            return QAccessibleWidget::text(t);
        case AccessibleTreatment::heading:
            // A name set by hand wins over the label's text, here and for linked text.
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            if (const auto* label = qobject_cast<const QLabel*>(widget()))
                return label->text();
            return QAccessibleWidget::text(t);
        case AccessibleTreatment::linkedText:
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            // The HTML is turned into the words a reader sees: tags are dropped and entities
            // decoded. Text in plain format is passed on untouched, since a "<" in it is an
            // ordinary character.
            if (const auto* label = qobject_cast<const QLabel*>(widget()))
                return label->textFormat() == Qt::PlainText
                    ? label->text()
                    : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
            return QAccessibleWidget::text(t);
        }
        return {};
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Press is offered while the text holds a link with an address, and is put first in the
        // list.
        if (treatment_ == AccessibleTreatment::linkedText && !firstLink().isEmpty())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override
    {
        // Press ends here for linked text even when no link is found, and does not go on to the
        // base class.
        if (treatment_ == AccessibleTreatment::linkedText && action == pressAction()) {
            const QString link = firstLink();
            auto* label = qobject_cast<QLabel*>(widget());
            if (label && !link.isEmpty())
                emit label->linkActivated(link);
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    AccessibleTreatment treatment() const { return treatment_; }

private:
    // The address of the label's first link, as its Return would follow it; empty without one.
    QString firstLink() const
    {
        const auto* label = qobject_cast<const QLabel*>(widget());
        if (!label || label->textFormat() == Qt::PlainText)
            return {};
        // Finds the first lower-case anchor tag whose address stands in double quotes; other
        // attributes may come before it. Compiled once and shared by all elements.
        static const QRegularExpression href(QStringLiteral("<a\\s[^>]*href=\"([^\"]*)\""));
        const QRegularExpressionMatch found = href.match(label->text());
        // The address is still escaped as in the markup, so it is decoded too: an escaped
        // ampersand between two query parameters becomes a plain one.
        return found.hasMatch() ? QTextDocumentFragment::fromHtml(found.captured(1)).toPlainText() : QString();
    }

    bool keepsChildren() const
    {
        return treatment_ == AccessibleTreatment::heading || treatment_ == AccessibleTreatment::window;
    }

    static QAccessible::Role roleFor(AccessibleTreatment treatment)
    {
        switch (treatment) {
        case AccessibleTreatment::combined:
            return QAccessible::StaticText;
        case AccessibleTreatment::hidden:
            return QAccessible::NoRole;
        case AccessibleTreatment::heading:
            return QAccessible::Heading;
        case AccessibleTreatment::window:
            return QAccessible::Window;
        case AccessibleTreatment::linkedText:
            return QAccessible::StaticText;
        }
        // Reached by a value that is none of the enumerators, which the cast from the stored
        // number would let through.
        return QAccessible::Client;
    }

    AccessibleTreatment treatment_;
};

// The class name is ignored, as the property alone decides. Null tells Qt that this factory has no
// element for the object, so it looks further and untreated widgets keep their usual one.
QAccessibleInterface* treatedFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const auto treatment = treatmentOf(widget);
    if (!treatment)
        return nullptr;
    return new TreatedWidget(widget, *treatment);
}

void installFactoryOnce()
{
    // The initialiser of a local static runs on the first call only, so later treatments install
    // nothing.
    static const bool installed = [] {
        QAccessible::installFactory(treatedFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void setAccessibleTreatment(QWidget* widget, AccessibleTreatment treatment)
{
    installFactoryOnce();
    // Must come before the queries below, because the factory reads the property as it builds the
    // element.
    widget->setProperty(treatmentProperty, static_cast<int>(treatment));
    // Qt keeps the element it made for a widget; one made before the treatment (setting a text
    // or a name makes one) is replaced, so the treatment holds from now on.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    const auto* treated = dynamic_cast<TreatedWidget*>(existing);
    // An element that already has this treatment is kept, so setting the same one twice changes
    // nothing. After a change from combined to heading it is replaced, since role and treatment
    // are fixed at construction.
    if (existing && (!treated || treated->treatment() != treatment)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        QAccessible::queryAccessibleInterface(widget);
    }
}

QString combinedAccessibleText(const QWidget* widget)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    QStringList texts;
    collectTexts(widget, texts);
    return texts.join(QStringLiteral(", "));
}

} // namespace pelorin
