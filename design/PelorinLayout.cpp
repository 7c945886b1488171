/*
 * Puts a new box layout on a widget through one shared template, so a column and a row differ only
 * in direction.
 */
#include "design/PelorinLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin {

namespace {

template <class Layout>
Layout* bare(QWidget* owner, int spacing)
{
    // The owner widget takes the layout and deletes it with itself.
    auto* layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

QVBoxLayout* PelorinLayout::column(QWidget* owner, int spacing) { return bare<QVBoxLayout>(owner, spacing); }

QHBoxLayout* PelorinLayout::row(QWidget* owner, int spacing) { return bare<QHBoxLayout>(owner, spacing); }

} // namespace pelorin
