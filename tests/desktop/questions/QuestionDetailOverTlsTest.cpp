// The detail pane over the real workspace, inbox and advice store, reading and answering the
// gateway double over TLS on 127.0.0.1: one answer is posted once, and its delivery is then only
// checked by its id.

#include "client/core/Codec.h"
#include "client/store/DecisionAdviceStore.h"
#include "client/store/DecisionInboxStore.h"
#include "client/store/RavlinAttentionClient.h"
#include "client/store/RavlinRuntimeClient.h"
#include "design/DesktopNotice.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/questions/views/QuestionDetailGallery.h"
#include "desktop/questions/views/QuestionDetailPane.h"
#include "desktop/questions/views/QuestionDetailView.h"
#include "desktop/questions/views/QuestionOptionView.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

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

class RuntimeStateInMemory final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override { return RuntimeSavedState{}; }
    std::optional<FileError> save(const RuntimeSavedState&) override { return std::nullopt; }
};

class AdviceJournalInMemory final : public DecisionAdvicePersisting {
public:
    Expected<std::vector<SavedDecisionAdvice>, FileError> load() override { return saved; }
    std::optional<FileError> save(const std::vector<SavedDecisionAdvice>& requests) override
    {
        saved = requests;
        return std::nullopt;
    }
    std::vector<SavedDecisionAdvice> saved;
};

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

class QuestionDetailOverTlsTest : public LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        if (HasFatalFailure())
            return;
        runtime = std::make_unique<RuntimeStore>(std::make_shared<RuntimeStateInMemory>(),
                                                 RavlinRuntimeClient::factory(hub, secrets), clock);
        runtime->setWallClock(wall);
        const auto attention = RavlinAttentionClient::factory(hub, secrets);
        inbox = std::make_unique<DecisionInboxStore>(
            *runtime, [attention](const Host& host) -> std::shared_ptr<AttentionServing> { return attention(host); },
            wall, continuous);
        advice = std::make_unique<DecisionAdviceStore>(
            std::make_shared<AdviceJournalInMemory>(),
            [attention](const Host& host) -> std::shared_ptr<DecisionAdviceServing> { return attention(host); }, wall);
        workspace = std::make_unique<QuestionWorkspace>(*inbox, *advice, wall);
    }

    void TearDown() override
    {
        delete view;
        workspace.reset();
        advice.reset();
        inbox.reset();
        runtime.reset();
        spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    void run(QCoro::Task<> task)
    {
        const auto outcome = started(std::move(task));
        ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    }

    static int answerPosts()
    {
        int posts = 0;
        const QJsonObject counts = gateway->control("GET", "/runtime/operations").value("posts").toObject();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            posts += it.value().toInt();
        return posts;
    }

    RealWallClock wall;
    RealContinuousClock continuous;
    std::unique_ptr<RuntimeStore> runtime;
    std::unique_ptr<DecisionInboxStore> inbox;
    std::unique_ptr<DecisionAdviceStore> advice;
    std::unique_ptr<QuestionWorkspace> workspace;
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
