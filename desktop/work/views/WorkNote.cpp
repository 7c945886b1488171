/*
 * Sets a small secondary text that wraps and is read out by its own sentence.
 */
#include "desktop/work/views/WorkNote.h"

namespace pelorin {

WorkNote::WorkNote(const QString& text, QWidget* parent)
    : PelorinText(text, PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textSecondary, parent)
{
    setWrapping();
    setAccessibleName(text);
}

} // namespace pelorin
