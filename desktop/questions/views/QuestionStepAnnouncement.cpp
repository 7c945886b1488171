/*
 * Words a question's position for speech: zero-based step 7 of 3 is clamped to "Question 3 of 3".
 */
#include "desktop/questions/views/QuestionStepAnnouncement.h"

#include <algorithm>

namespace pelorin::QuestionStepAnnouncement {

QString text(int step, int count)
{
    const int shown = std::min(std::max(step, 0), count - 1) + 1;
    return QStringLiteral("Question %1 of %2").arg(shown).arg(count);
}

} // namespace pelorin::QuestionStepAnnouncement
