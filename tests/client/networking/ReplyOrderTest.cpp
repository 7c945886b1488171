#include "client/networking/RavlinAPI.h"

#include "tests/client/core/async/AsyncTestSupport.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonObject>

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::HeldWorkers;
using test::spinUntil;
using test::started;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Note {
    QString text;
    static auto fields() { return std::tuple{field::required("text", &Note::text)}; }
};

// Long enough to be decoded on a worker thread.
constexpr qint64 longBody = offMainThreadDecodeBytes + 1000;

QJsonObject longNote()
{
    return QJsonObject{{"repeat", QJsonObject{{"prefix", R"({"text":")"}, {"size", longBody}, {"suffix", R"("})"}}}};
}

QJsonObject shortNote() { return QJsonObject{{"json", QJsonObject{{"text", "short"}}}}; }

using NoteLog = std::shared_ptr<std::vector<std::string>>;

// Reads one note and logs "<path> <length of its text>", or "<path> cancelled".
QCoro::Task<> readNote(RavlinAPI api, QString path, CancellationToken cancel, NoteLog log)
{
    const auto read = co_await api.get<Note>(path, {}, true, cancel);
    const bool cancelled = !read && read.error() == RavlinAPIError::transport(UrlError{UrlErrorCode::cancelled});
    log->push_back(path.toStdString() + (read ? " " + std::to_string(read->text.size())
                                              : cancelled ? " cancelled" : " failed"));
}

class ReplyOrderTest : public test::LocalGatewayTest {
protected:
    // Starts a read of `path` and waits until its reply has arrived and taken its place in line.
    void arrive(const QString& path, CancellationToken cancel = {})
    {
        const std::size_t before = ArrivalLine::replies().waiting();
        readNote(api(), path, cancel, log);
        ASSERT_TRUE(spinUntil([&] { return ArrivalLine::replies().waiting() > before; }));
    }

    NoteLog log = std::make_shared<std::vector<std::string>>();
};

// The long reply arrives first and is decoded on a worker the test holds; the short one, decoded at
// once, waits for it, so the caller of each hears in the order the replies came.
TEST_F(ReplyOrderTest, RepliesAreHandedBackInTheOrderTheyArrived)
{
    script("/v1/long", longNote());
    script("/v1/short", shortNote());
    HeldWorkers held;
    arrive("long");
    arrive("short");
    spinUntil([] { return false; }, 50ms);
    EXPECT_THAT(*log, IsEmpty());
    held.release();
    ASSERT_TRUE(spinUntil([&] { return log->size() == 2; }));
    const std::string longText = "long " + std::to_string(longBody - 11);
    EXPECT_THAT(*log, ElementsAre(longText, "short 5"));
    EXPECT_EQ(ArrivalLine::replies().waiting(), 0u);
}

// A call cancelled while its reply is being decoded ends at once, and the replies behind it go on
// without waiting for that decode.
TEST_F(ReplyOrderTest, ACallCancelledWhileItsReplyDecodesEndsAtOnce)
{
    script("/v1/long", longNote());
    script("/v1/short", shortNote());
    HeldWorkers held;
    CancellationSource cancel;
    arrive("long", cancel.token());
    arrive("short");
    cancel.cancel();
    ASSERT_TRUE(spinUntil([&] { return log->size() == 2; }));
    EXPECT_THAT(*log, ElementsAre("long cancelled", "short 5"));
    held.release();
}

} // namespace
} // namespace pelorin
