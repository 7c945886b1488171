/*
 * Lists gallery states for two parts of the managed session window on their own: the approval card
 * and the transcript rows. Each state is a function that builds its widget on demand. Card states
 * go through cardState, which reads the virtual clock at that moment, makes the inputs from it and
 * passes them to cardOf. The message rows skip the clock at build time and use a moment fixed when
 * the list was made. All of them share one invented session, whose ids must match between record
 * and details.
 */
#include "desktop/sessions/views/MacManagedSessionPartsGallery.h"

#include "design/RecordingAnnouncer.h"
#include "desktop/sessions/views/MacManagedApprovalCard.h"
#include "desktop/sessions/views/MacManagedMessageRow.h"

#include <QVBoxLayout>

#include <chrono>

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;

constexpr int partsWidth = 620;
const RuntimeIdentity gallerySession{u"gw-1"_s, u"managed-zorevu"_s, u"s-1"_s, u"g1"_s};

// Epoch milliseconds as a double, the unit of the approval expiry times and message times below.
double galleryNowMs(VirtualClock& clock)
{
    return double(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count());
}

// The session a card is judged against. Its identity and turn t-1 equal those in galleryDetail,
// its alias equals the approval's sessionId, and approval.respond is the one action it offers.
RuntimeSession galleryRecord()
{
    RuntimeSession record;
    record.identity = gallerySession;
    record.turnId = u"t-1"_s;
    record.active = true;
    record.metadata = JSONValue::objectOf({{u"nativeSessionVerified"_s, true},
                                           {u"controllerOwned"_s, true},
                                           {u"actions"_s, JSONValue::Array{JSONValue("approval.respond")}},
                                           {u"aliases"_s, JSONValue::Array{JSONValue("zorevu:s-1")}}});
    return record;
}

ManagedApprovalDetails galleryDetail(const QString& tool, JSONValue input, double expiresAt)
{
    ManagedApprovalDetails detail;
    detail.identity = gallerySession;
    detail.turnId = u"t-1"_s;
    // Filled by position, so the order has to follow the approval type's fields. The optional ones
    // stay empty here; the allow-for-session state sets its extra fields by name afterwards.
    detail.approval = {u"a-1"_s, u"zorevu:s-1"_s, std::nullopt, u"t-1"_s, tool, u"tu-1"_s, expiresAt, std::nullopt,
                       std::nullopt};
    detail.input = std::move(input);
    return detail;
}

JSONValue bashInput()
{
    return JSONValue::objectOf({{u"command"_s, "npm run test -- --watch=false"},
                                {u"description"_s, "Run the unit tests once"}});
}

// One question that takes a single choice and one that takes several. The draft states below use
// these question texts as keys, so rewording a question means changing its key there as well.
JSONValue questionsInput()
{
    const auto option = [](const char* label, const char* description) {
        return JSONValue::objectOf({{u"label"_s, JSONValue(label)}, {u"description"_s, JSONValue(description)}});
    };
    return JSONValue::objectOf(
        {{u"questions"_s,
          JSONValue::Array{
              JSONValue::objectOf({{u"question"_s, "Which database should the new service use?"},
                                   {u"header"_s, "Storage"},
                                   {u"multiSelect"_s, false},
                                   {u"options"_s, JSONValue::Array{option("PostgreSQL", "What the other services use"),
                                                                   option("SQLite", "A file beside the service")}}}),
              JSONValue::objectOf({{u"question"_s, "Which checks should run before each commit?"},
                                   {u"header"_s, "Checks"},
                                   {u"multiSelect"_s, true},
                                   {u"options"_s, JSONValue::Array{option("Lint", "Style and common mistakes"),
                                                                   option("Unit tests", "Fast tests only"),
                                                                   option("Type check", "The compiler's checks")}}})}}});
}

// One card, kept alive with its clock and announcer by the widget that holds it.
QWidget* cardOf(VirtualClock& clock, ManagedApprovalCardInputs inputs)
{
    auto* holder = new QWidget;
    // Made without a parent, because the card is given a plain reference to it; the holder's
    // destroyed signal below is what frees it.
    auto* announcer = new RecordingAnnouncer;
    auto* card = new MacManagedApprovalCard(clock.wall(), *announcer, holder);
    QObject::connect(holder, &QObject::destroyed, [announcer] { delete announcer; });
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
    card->setInputs(std::move(inputs));
    return holder;
}

GalleryState cardState(VirtualClock& clock, const QString& name,
                       std::function<ManagedApprovalCardInputs(double nowMs)> inputs)
{
    // The clock is held by reference and must outlive the returned state. It is read when the
    // widget is built, not when the state is listed, so "four minutes left" counts from the moment
    // of the picture.
    return {name, [&clock, inputs] { return cardOf(clock, inputs(galleryNowMs(clock))); }, partsWidth};
}

QWidget* messagesOf(std::vector<ManagedMessage> messages)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const ManagedMessage& message : messages) {
        auto* row = new MacManagedMessageRow(list);
        // Uses make with its default locale and time zone, so the time text of these rows follows
        // the machine that draws them.
        row->setState(ManagedMessageRowState::make(message));
        column->addWidget(row);
    }
    return list;
}

} // namespace

std::vector<GalleryEntry> managedSessionPartsGallery(VirtualClock& clock)
{
    // The common starting point: an answerable card with no answer pending (false), replies
    // enabled (true) and an empty draft. States that differ change the returned value.
    const auto live = [](ManagedApprovalDetails detail) {
        return ManagedApprovalCardInputs{std::move(detail), galleryRecord(), false, true, {}};
    };
    GalleryEntry cards{u"managed-approval-card"_s, {}};
    cards.states.push_back(cardState(clock, u"bash"_s, [live](double now) {
        // Expires 4 * 60'000 = 240000 ms, or four minutes, after the clock's present time.
        return live(galleryDetail(u"Bash"_s, bashInput(), now + 4 * 60'000));
    }));
    cards.states.push_back(cardState(clock, u"allow-for-session"_s, [live](double now) {
        ManagedApprovalDetails detail = galleryDetail(
            u"Edit"_s,
            JSONValue::objectOf({{u"file_path"_s, "/home/ada/atlas/src/server.ts"},
                                 {u"old_string"_s, "const port = 3000;"},
                                 {u"new_string"_s, "const port = Number(process.env.PORT ?? 3000);"}}),
            now + 4 * 60'000);
        // Both the flag and the grant are set, so the card has a permission to offer and the text
        // that describes its reach.
        detail.approval.canAllowForSession = true;
        detail.approval.sessionGrant = ManagedSessionGrant{
            {u"Edit files in this project"_s}, {u"/home/ada/atlas"_s}, u"Project edits"_s,
            u"Changes to files under the project folder."_s};
        return live(std::move(detail));
    }));
    cards.states.push_back(cardState(clock, u"question"_s, [live](double now) {
        ManagedApprovalCardInputs inputs = live(galleryDetail(u"AskUserQuestion"_s, questionsInput(), now + 9 * 60'000));
        // Choices are lists even for the single-choice question, which gets one entry here; the
        // second question allows several and gets two.
        inputs.draft.chosen[u"Which database should the new service use?"_s] = {u"PostgreSQL"_s};
        inputs.draft.chosen[u"Which checks should run before each commit?"_s] = {u"Lint"_s, u"Unit tests"_s};
        return inputs;
    }));
    cards.states.push_back(cardState(clock, u"question-typed"_s, [live](double now) {
        ManagedApprovalCardInputs inputs = live(galleryDetail(u"AskUserQuestion"_s, questionsInput(), now + 9 * 60'000));
        // Fills the typed answer of the first question and leaves the second without any answer.
        inputs.draft.typed[u"Which database should the new service use?"_s] = u"Whatever the billing service uses"_s;
        return inputs;
    }));
    cards.states.push_back(cardState(clock, u"pending-answer"_s, [live](double now) {
        ManagedApprovalCardInputs inputs = live(galleryDetail(u"Bash"_s, bashInput(), now + 4 * 60'000));
        // Same command as the bash state, but with an answer already given and still waiting for
        // confirmation.
        inputs.pending = true;
        return inputs;
    }));
    cards.states.push_back(cardState(clock, u"expired"_s, [live](double now) {
        // One second in the past, so the card is out of time from its first drawing.
        return live(galleryDetail(u"Bash"_s, bashInput(), now - 1000));
    }));
    cards.states.push_back(cardState(clock, u"too-long"_s, [live](double now) {
        // The content is 17'000 letters in one unbroken run, far longer than any other input in
        // this list.
        return live(galleryDetail(u"Write"_s,
                                  JSONValue::objectOf({{u"file_path"_s, "/home/ada/atlas/data/fixtures.json"},
                                                       {u"content"_s, QString(17'000, u'x')}}),
                                  now + 4 * 60'000));
    }));

    // Read once while the list is made and captured by value. The first message lies 90 seconds
    // before that reading and the reply, 20 seconds later, 70 seconds before it.
    const double at = galleryNowMs(clock) - 90'000;
    GalleryEntry rows{u"managed-message-rows"_s,
                      {{u"conversation"_s,
                        [at] {
                            return messagesOf({
                                {1, u"m-1"_s, u"user"_s,
                                 u"Please make the server read its port from the environment."_s, u"t-1"_s, at},
                                {2, u"m-2"_s, u"assistant"_s,
                                 u"I'll change src/server.ts so the port comes from PORT, falling back to 3000, "
                                 u"and run the tests once afterwards."_s,
                                 u"t-1"_s, at + 20'000},
                            });
                        },
                        partsWidth}}};
    return {cards, rows};
}

} // namespace pelorin::gallery
