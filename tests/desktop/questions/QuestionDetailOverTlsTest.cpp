// The detail pane over the real workspace, inbox and advice store, reading and answering the
// gateway double over TLS on 127.0.0.1: one answer is posted once, and its delivery is then only
// checked by its id.

#include "client/core/Codec.h"
#include "design/DesktopNotice.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/questions/views/QuestionDetailGallery.h"
#include "desktop/questions/views/QuestionDetailPane.h"
#include "desktop/questions/views/QuestionDetailView.h"
#include "desktop/questions/views/QuestionOptionView.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/questions/QuestionStoresOverTls.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
namespace S = gallery::QuestionDetailSamples;

// The sample question as the double's own computer ("gw-double") asks it now, proven live at each read.
AttentionDetail doubleDetail()
{
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    AttentionDetail detail = S::detail({S::choiceQuestion()});
    detail.item.hostId = u"gw-double"_s;
    detail.item.session->hostId = u"gw-double"_s;
    detail.item.createdAt = now - 60'000;
    detail.item.updatedAt = now;
    detail.item.provenance->verifiedAt = now;
    detail.reply.target->hostId = u"gw-double"_s;
    detail.reply.expiresAt = now + 600'000;
    return detail;
}

class QuestionDetailOverTlsTest : public QuestionStoresOverTls {
protected:
    void build() override
    {
        QuestionStoresOverTls::build();
        runtime->setWallClock(wall);
    }

    void TearDown() override
    {
        delete view;
        QuestionStoresOverTls::TearDown();
    }

    static int answerPosts()
    {
        int posts = 0;
        for (const auto& entry : postsAt("/runtime/operations"))
            posts += entry.second;
        return posts;
    }

    RecordingAnnouncer announcer;
    QuestionDetailView* view = nullptr;
};

TEST_F(QuestionDetailOverTlsTest, OneAnswerIsPostedOnceAndItsDeliveryIsOnlyCheckedAfterwards)
{
    const AttentionDetail detail = doubleDetail();
    const auto item = encode(detail.item);
    const auto whole = encode(detail);
    ASSERT_TRUE(item && whole);
    gateway->control("POST", "/attention/feed",
                     QJsonObject{{"items", QJsonArray{*item}}, {"provenAgo", QJsonObject{{detail.item.id, 0}}}});
    gateway->control("POST", "/attention/details", QJsonObject{{"details", QJsonObject{{detail.item.id, *whole}}}});

    run(inbox->refresh({local}));
    ASSERT_EQ(inbox->rows().size(), 1u);
    view = new QuestionDetailView(*workspace, announcer);
    view->resize(760, 900);
    view->show();
    QuestionDetailPane* pane = view->pane();
    run(workspace->select(inbox->rows().front().id()));
    ASSERT_TRUE(spinUntil([&] { return pane->state().phase == QuestionDetailState::Phase::open; }));
    EXPECT_EQ(pane->origin()->text(), u"Mobile App / This computer"_s);
    EXPECT_FALSE(pane->staleNotice()->isVisible());
    EXPECT_FALSE(pane->sendButton()->isEnabled());  // nothing chosen yet

    QTest::mouseClick(pane->optionRows()[0], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return pane->sendButton()->isEnabled(); }));

    // Two presses of Ctrl+Return in one turn post one answer.
    pane->optionRows()[0]->setFocus();
    QTest::keyClick(pane->optionRows()[0], Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(pane->optionRows()[0], Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return !workspace->sending() && workspace->message().has_value(); }));
    EXPECT_EQ(answerPosts(), 1);
    // The double accepts without applying: the answer waits for its receipt, and only a check reads it.
    ASSERT_TRUE(spinUntil([&] { return pane->statusNotice() != nullptr && pane->deliveryCard()->isVisible(); }));
    EXPECT_EQ(pane->statusNotice()->message(), QString::fromUtf8(QuestionWorkspace::unconfirmedMessage));
    EXPECT_EQ(pane->deliveryTitle()->text(), u"Delivery not confirmed"_s);
    EXPECT_FALSE(pane->sendButton()->isEnabled());

    // The check reads the receipt by the answer's id, which the computer has since applied.
    QTest::mouseClick(pane->deliveryCheck(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return pane->deliveryTitle()->text() != u"Delivery not confirmed"_s; }));
    EXPECT_THAT(pane->deliveryTitle()->text(), testing::AnyOf(u"Applied"_s, u"Completed"_s));
    EXPECT_EQ(answerPosts(), 1);
    EXPECT_FALSE(pane->sendButton()->isEnabled());
}

} // namespace
} // namespace pelorin::test
