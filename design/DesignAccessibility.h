#pragma once

#include <QString>

class QWidget;

namespace pelorin {

// How the design system's widgets present themselves to assistive technologies beyond what Qt
// gives each widget by itself. Set before the widget is first asked about (at construction).
enum class AccessibleTreatment {
    // One element that reads its children's texts (or its own accessible name) and exposes no
    // children, so a row reads as a whole instead of piece by piece.
    combined,
    // Not presented at all: decoration that would only repeat or add noise.
    hidden,
    // A heading, so that screen readers can jump between sections.
    heading,
    // A window of its own (a plain widget shown as a window reads as a mere container).
    window,
    // A text holding a link (a label whose links take the keyboard): read as its plain text, and
    // a screen reader's Press follows its first link, as Return does.
    linkedText,
};

void setAccessibleTreatment(QWidget* widget, AccessibleTreatment treatment);

// The text a combined element reads: its accessible name when set, otherwise the texts of the
// children it shows, in order, skipping hidden ones, joined with ", ".
QString combinedAccessibleText(const QWidget* widget);

} // namespace pelorin
