#pragma once

#include "design/gallery/Gallery.h"
#include "desktop/questions/views/QuestionDetailState.h"

namespace pelorin::gallery {

// Fixed values of one question on one computer, shared by the pictures and the pane's tests.
namespace QuestionDetailSamples {

// A fixed moment; every sample time is set from it.
inline constexpr double nowMs = 1'800'000'000'000;

Host studio();
AttentionChoice choice(const char* id, const char* label, std::optional<const char*> description = std::nullopt);
AttentionQuestion choiceQuestion(const char* id = "q-1");
// A waiting question of the project "mobile-app", proved live at `nowMs`.
AttentionRow item();
// The detail of `item()` with these questions, answerable for ten minutes.
AttentionDetail detail(std::vector<AttentionQuestion> questions);
// An open, current detail of one question, nothing chosen yet.
QuestionDetailFacts openFacts();
SavedRuntimeOperation savedAnswer(std::optional<RuntimeOperationState> state);

} // namespace QuestionDetailSamples

// The detail pane in its states (verifying, could not open, open with a recommendation and a
// choice, a request of three questions, a private question, a delivery not confirmed) and a pair
// of option rows.
std::vector<GalleryEntry> questionDetailGallery();

} // namespace pelorin::gallery
