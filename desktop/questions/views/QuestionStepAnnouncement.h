#pragma once

#include <QString>

namespace pelorin {

// What is spoken when the owner moves to another question of a request.
namespace QuestionStepAnnouncement {

// "Question <n> of <count>", the step clamped into the request.
QString text(int step, int count);

} // namespace QuestionStepAnnouncement

} // namespace pelorin
