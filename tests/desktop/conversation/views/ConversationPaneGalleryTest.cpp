// The gallery's sample conversation: each picture of the pane shows the state it is named for,
// so a change in the store cannot leave the pictures showing something else unnoticed.

#include "desktop/conversation/views/ConversationPaneGallery.h"

#include "desktop/conversation/views/ConversationComposer.h"
#include "desktop/conversation/views/ConversationView.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace pelorin {
namespace {

using gallery::SampleConversationScene;
using PaneEmpty = ConversationViewState::Empty;

struct SceneCase {
    const char* name;
    SampleConversationScene scene;
    size_t messages;
    size_t toolSteps;
    PaneEmpty empty;
    size_t deliveries;
    // Stands for two expectations at once: a recovery message and at least one notice, or neither
    // of them.
    bool recovery;
};

class SamplePaneScenes : public testing::TestWithParam<SceneCase> {};

TEST_P(SamplePaneScenes, ShowTheStateTheyAreNamedFor)
{
    const SceneCase& c = GetParam();
    // The unique_ptr owns the returned pane and frees it at the end of the test; view is only a
    // typed look at the same widget.
    std::unique_ptr<QWidget> pane(gallery::sampleConversationPane(c.scene));
    auto* view = qobject_cast<ConversationView*>(pane.get());
    ASSERT_NE(view, nullptr);
    view->show();
    // Lets the events queued by showing the pane run before its state is read.
    QApplication::processEvents();
    view->update();

    const ConversationViewState& state = view->state();
    size_t messages = 0;
    size_t tools = 0;
    for (const ConversationViewRow& row : state.rows) {
        // Adds the bool as 0 or 1. A row of any other kind counts towards neither total.
        messages += std::holds_alternative<ConversationMessageRowState>(row.state);
        tools += std::holds_alternative<LeadToolActivityRowState>(row.state);
    }
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(tools, c.toolSteps);
    // Derived from the tool step count rather than listed in the table: allActivity has 3 steps
    // and must show activity, the other scenes have 0 and must not.
    EXPECT_EQ(state.showsActivity, c.toolSteps > 0);
    EXPECT_EQ(state.empty, c.empty);
    EXPECT_EQ(state.recoveryMessage.has_value(), c.recovery);
    EXPECT_EQ(state.notices.empty(), !c.recovery);
    auto* composer = view->composerPlace()->findChild<ConversationComposer*>();
    // Stops here if no composer sits under its place, since the next line dereferences it.
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->deliveryRows().size(), c.deliveries);
}

// The unreadable scene expects the same values as the empty one: no rows, a plain empty state and
// no recovery message. Delivering differs from messages only by its one delivery row in the
// composer.
INSTANTIATE_TEST_SUITE_P(
    Scenes, SamplePaneScenes,
    testing::Values(SceneCase{"empty", SampleConversationScene::empty, 0, 0, PaneEmpty::plain, 0, false},
                    SceneCase{"messages", SampleConversationScene::messages, 4, 0, PaneEmpty::none, 0, false},
                    SceneCase{"allActivity", SampleConversationScene::allActivity, 4, 3, PaneEmpty::none, 0, false},
                    SceneCase{"delivering", SampleConversationScene::delivering, 4, 0, PaneEmpty::none, 1, false},
                    SceneCase{"recovering", SampleConversationScene::recovering, 2, 0, PaneEmpty::none, 0, true},
                    SceneCase{"unreadable", SampleConversationScene::unreadable, 0, 0, PaneEmpty::plain, 0, false}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace pelorin
