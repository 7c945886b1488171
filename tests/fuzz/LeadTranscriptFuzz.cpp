#include "client/models/JSONValue.h"
#include "client/models/LeadTranscript.h"
#include "tests/fuzz/FuzzBytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>

namespace {

using pelorin::LeadHistoryGap;
using pelorin::LeadHistoryMessage;
using pelorin::LeadHistoryResponse;
using pelorin::LeadTranscript;
using pelorin::fuzz::Bytes;

const pelorin::LeadConversationKey conversation{QUuid("{5b3c8a0e-0d8f-4c57-9f43-3e5c0b1f6a21}"),
                                                QStringLiteral("https://mac.example:8443"), QStringLiteral("main"),
                                                QStringLiteral("thread")};

// A page of up to 2,700 messages over a window of ordinals; some share an ordinal under another id.
LeadHistoryResponse page(Bytes& in)
{
    LeadHistoryResponse response;
    response.threadId = conversation.threadID;
    response.account = conversation.account;
    const unsigned count = in.word() % 2700;
    const qint64 start = qint64(int16_t(in.word())) * 3;
    const unsigned step = 1 + in.byte() % 3;
    const unsigned shape = in.byte();
    for (unsigned i = 0; i < count; ++i) {
        const qint64 ordinal = start + qint64(i) * step;
        const bool twin = (shape & 1) && (i % 7 == 3);
        response.messages.push_back(LeadHistoryMessage{
            QStringLiteral("m%1%2").arg(ordinal).arg(twin ? QStringLiteral("b") : QString()), ordinal,
            pelorin::LeadMessageRole::assistant, QStringLiteral("text"), std::nullopt, false});
    }
    if (shape & 2)
        response.olderCursor = QStringLiteral("c%1").arg(start);
    response.partial = shape & 4;
    response.cursorReset = (shape & 0xF0) == 0xF0;
    for (unsigned g = 0; g < (shape >> 3) % 5; ++g)
        response.gaps.push_back(LeadHistoryGap{LeadHistoryGap::Kind(in.byte() % 7), double(in.byte() % 40)});
    return response;
}

void require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

bool before(const LeadHistoryMessage& a, const LeadHistoryMessage& b)
{
    return a.ordinal != b.ordinal ? a.ordinal < b.ordinal : pelorin::ScalarValueLess{}(a.id, b.id);
}

// The bounds, the order of what is held, and omission counts that add up to what was let go.
void check(const LeadTranscript& t)
{
    require(qsizetype(t.messages.size()) <= LeadTranscript::messageLimit);
    require(qsizetype(t.pendingLatest.size()) <= LeadTranscript::pendingLimit);
    require(qsizetype(t.gaps.size()) <= LeadTranscript::gapLimit);
    require(qsizetype(t.droppedOrdinals.size()) <= LeadTranscript::exactDroppedLimit);
    require(qsizetype(t.localOmissions.size()) <= LeadTranscript::omissionLimit);

    std::vector<LeadHistoryMessage> held = t.messages;
    held.insert(held.end(), t.pendingLatest.begin(), t.pendingLatest.end());
    for (size_t i = 1; i < held.size(); ++i)
        require(before(held[i - 1], held[i]));
    for (const auto& m : held)
        require(t.droppedOrdinals.count(m.ordinal) == 0);
    if (t.compactedThrough && !t.droppedOrdinals.empty())
        require(*t.droppedOrdinals.begin() > *t.compactedThrough);
    require(t.compactedOmissions == 0 || t.compactedThrough);

    for (size_t i = 1; i < t.gaps.size(); ++i)
        require(t.gaps[i - 1].atOffset <= t.gaps[i].atOffset && !(t.gaps[i - 1] == t.gaps[i]));

    qint64 counted = t.unlistedLocalOmissionMessages;
    for (const auto& omission : t.localOmissions)
        counted += omission.count;
    require(counted == qint64(t.droppedOrdinals.size()) + t.compactedOmissions);
}

} // namespace

// A sequence of pages, jumps to the latest, rebinds and pages of other conversations.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    LeadTranscript transcript;
    transcript.rebind(conversation);
    for (int step = 0; step < 32 && in.more(); ++step) {
        const unsigned op = in.byte() % 6;
        if (op == 3) {
            transcript.adoptPendingLatest();
        } else if (op == 4) {
            transcript.rebind(in.byte() & 1 ? std::optional(conversation) : std::nullopt);
            transcript.rebind(conversation);
        } else if (op == 5) {
            LeadHistoryResponse other = page(in);
            other.threadId = QStringLiteral("elsewhere");
            const LeadTranscript before = transcript;
            require(transcript.apply(other, conversation, false, true) == LeadTranscript::Outcome::otherConversation);
            require(transcript == before);
        } else {
            const LeadHistoryResponse response = page(in);
            require(transcript.apply(response, conversation, op == 2, op == 0) == LeadTranscript::Outcome::applied);
        }
        check(transcript);
    }
    return 0;
}
