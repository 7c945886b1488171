/*
 * Builds fixed sample data for the question detail pane and turns it into gallery pictures. The
 * samples stack: item() and choiceQuestion() feed detail(), detail() feeds openFacts(), and each
 * pane picture starts from openFacts() or from empty facts and changes what its case needs.
 * panePicture() then makes a state from the facts and hands it to a new pane. Drafts, targets and
 * receipts refer to the samples by literal ids, so those must agree across the functions.
 */
#include "desktop/questions/views/QuestionDetailGallery.h"

#include "desktop/questions/views/QuestionDetailPane.h"
#include "desktop/questions/views/QuestionOptionView.h"

#include <QBoxLayout>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace QuestionDetailSamples {

Host studio()
{
    return Host{QUuid::fromString(u"{5f0c2a10-3b1d-4e4e-9c11-0000000000b2}"_s), u"Studio"_s,
                u"https://studio.example:7443"_s};
}

// Without a description the field stays unset, which differs from an empty text; choice-2 below is
// such a case.
AttentionChoice choice(const char* id, const char* label, std::optional<const char*> description)
{
    AttentionChoice c;
    c.id = QString::fromUtf8(id);
    c.rawValue = c.id;
    c.label = QString::fromUtf8(label);
    if (description)
        c.description = QString::fromUtf8(*description);
    return c;
}

// The id is also the key of the drafts below: with the default from the header, a draft stored
// under q-1 belongs to this question. Callers change their own copy of the result.
AttentionQuestion choiceQuestion(const char* id)
{
    AttentionQuestion q;
    q.id = QString::fromUtf8(id);
    q.rawKey = q.id;
    q.prompt = u"Which database should the sync service use for offline changes?"_s;
    q.allowFreeText = true;
    q.choices = {choice("choice-0", "SQLite on the device", "Keeps every change local until the next sync."),
                 choice("choice-1", "The shared Postgres", "One source of truth; needs a connection to save."),
                 choice("choice-2", "Ask me again after the spike")};
    return q;
}

// savedAnswer() repeats the id att-42 and the revision rev-3 as literals, so a change to either
// has to be made there too.
AttentionRow item()
{
    AttentionRow r;
    r.id = u"att-42"_s;
    r.revision = u"rev-3"_s;
    r.hostId = u"studio-gateway"_s;
    r.source = u"codex"_s;
    r.requestId = u"req-7"_s;
    r.kind = u"question"_s;
    r.status = u"waiting"_s;
    r.title = u"Codex has a question"_s;
    r.summary = u"Which database should the sync service use?"_s;
    r.project = u"mobile-app"_s;
    r.session = RuntimeIdentity{u"studio-gateway"_s, u"codex"_s, u"thread-9"_s, u"1"_s};
    r.createdAt = nowMs - 120'000;
    r.updatedAt = nowMs - 60'000;
    r.replyKind = u"attention"_s;
    r.detailAvailable = true;
    r.provenance = AttentionProvenance{u"live-session"_s, nowMs, u"owned-provider-request"_s};
    return r;
}

// The item is filled in first because the reply copies from it: the target becomes studio-gateway,
// attention, att-42, rev-3, the same one savedAnswer() spells out.
AttentionDetail detail(std::vector<AttentionQuestion> questions)
{
    AttentionDetail d;
    d.item = item();
    d.questions = std::move(questions);
    d.originalDetails.toolName = u"AskUserQuestion"_s;
    d.originalDetails.text = u"Pick the store for offline edits before I write the migration."_s;
    d.transient = true;
    d.reply.kind = u"attention"_s;
    d.reply.target = RuntimeIdentity{d.item.hostId, u"attention"_s, d.item.id, d.item.revision};
    d.reply.action = u"attention.answer"_s;
    d.reply.revision = d.item.revision;
    d.reply.transientRequired = true;
    d.reply.expiresAt = nowMs + 600'000;
    return d;
}

// Row, detail and question come from one AttentionDetail, so their ids and revision agree. A
// caller that swaps the question has to replace detail, question and questionHeading together, as
// secretQuestion() does.
QuestionDetailFacts openFacts()
{
    QuestionDetailFacts f;
    const AttentionDetail d = detail({choiceQuestion()});
    f.row = HostedAttention{studio(), d.item, nowMs, false};
    f.selectedID = f.row->id();
    f.detail = d;
    f.question = d.questions.front();
    f.questionHeading = d.questions.front().prompt;
    f.current = true;
    return f;
}

// With a state, the receipt repeats the request's id, target and action, so it belongs to this
// very request; without one the operation has no receipt at all.
SavedRuntimeOperation savedAnswer(std::optional<RuntimeOperationState> state)
{
    SavedRuntimeOperation op;
    op.hostID = studio().id;
    op.baseURL = studio().baseURL;
    op.request.id = u"8C1F5A57-0D2B-4A8E-9B61-3E0A7C9D2F14"_s;
    op.request.action = u"attention.answer"_s;
    op.request.target = RuntimeIdentity{u"studio-gateway"_s, u"attention"_s, u"att-42"_s, u"rev-3"_s};
    op.request.expiresAt = nowMs + 120'000;
    if (state) {
        RuntimeReceipt receipt;
        receipt.id = op.request.id;
        receipt.target = op.request.target;
        receipt.action = op.request.action;
        receipt.state = *state;
        op.receipt = receipt;
    }
    return op;
}

} // namespace QuestionDetailSamples

namespace {

namespace S = QuestionDetailSamples;

constexpr int paneWidth = 720;

// The pane has no parent, so it belongs to whoever receives it. Passing S::nowMs instead of the
// clock measures the sample times against the moment they were set from.
QWidget* panePicture(const QuestionDetailFacts& facts, int height)
{
    auto* pane = new QuestionDetailPane;
    pane->setState(QuestionDetailState::make(facts, S::nowMs));
    pane->setFixedHeight(height);
    return pane;
}

// The recommendation and the draft both name choice-0, so the advised option is also the chosen
// one. canSend is set by hand here.
QuestionDetailFacts withRecommendation()
{
    QuestionDetailFacts f = S::openFacts();
    f.recommendation = DecisionRecommendation{
        u"choice-0"_s, u"The app already edits offline, and SQLite keeps those edits safe until the next sync."_s,
        u"velka"_s};
    f.draft.choices[u"q-1"_s] = {u"choice-0"_s};
    f.canSend = true;
    return f;
}

// The step counts from zero: 1 is the second question, so question, heading and the draft key q-2
// all follow it. The third has no choices but keeps the free text choiceQuestion() allows.
QuestionDetailFacts threeQuestions()
{
    AttentionQuestion first = S::choiceQuestion("q-1");
    AttentionQuestion second = S::choiceQuestion("q-2");
    second.prompt = u"Should the migration run before or after the release branch is cut?"_s;
    second.choices = {S::choice("choice-0", "Before the branch"), S::choice("choice-1", "After the branch")};
    second.allowFreeText = false;
    AttentionQuestion third = S::choiceQuestion("q-3");
    third.prompt = u"Anything else the agent should know?"_s;
    third.choices = {};
    QuestionDetailFacts f = S::openFacts();
    const AttentionDetail d = S::detail({first, second, third});
    f.detail = d;
    f.step = 1;
    f.question = second;
    f.questionHeading = second.prompt;
    f.draft.choices[u"q-2"_s] = {u"choice-1"_s};
    return f;
}

// Clearing the choices leaves the written answer as the one way to reply, since allowFreeText
// stays true from choiceQuestion().
QuestionDetailFacts secretQuestion()
{
    AttentionQuestion q = S::choiceQuestion();
    q.prompt = u"Paste the staging deploy token so the agent can finish the release."_s;
    q.choices = {};
    q.isSecret = true;
    QuestionDetailFacts f = S::openFacts();
    f.detail = S::detail({q});
    f.question = q;
    f.questionHeading = q.prompt;
    return f;
}

QuestionDetailFacts deliveryNotConfirmed()
{
    QuestionDetailFacts f = S::openFacts();
    f.draft.choices[u"q-1"_s] = {u"choice-1"_s};
    f.operation = S::savedAnswer(RuntimeOperationState::accepted);
    f.message = QString::fromUtf8(
        "Delivery is not confirmed. Check this answer\u2019s status before sending anything again.");
    return f;
}

QWidget* optionPair()
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* chosen = new QuestionOptionView(holder);
    chosen->setState({u"choice-0"_s, u"SQLite on the device"_s, u"Keeps every change local until the next sync."_s,
                      true, true, u"question.option.choice-0"_s, true});
    auto* other = new QuestionOptionView(holder);
    other->setState({u"choice-1"_s, u"The shared Postgres"_s, u"One source of truth; needs a connection to save."_s,
                     false, false, u"question.option.choice-1"_s, true});
    column->addWidget(chosen);
    column->addWidget(other);
    return holder;
}

} // namespace

// Each entry carries a function and not a widget, so the facts and the pane are made when it is
// called.
std::vector<GalleryEntry> questionDetailGallery()
{
    std::vector<GalleryEntry> entries;
    entries.push_back(
        {u"QuestionDetail"_s,
         {{u"verifying"_s,
           [] {
               QuestionDetailFacts f = S::openFacts();
               // Detail and question go, but the row and the heading from openFacts() stay.
               // Loading sets this case apart from couldNotOpen below, which has a message
               // instead.
               f.detail.reset();
               f.question.reset();
               f.current = false;
               f.loading = true;
               return panePicture(f, 240);
           },
           paneWidth},
          {u"couldNotOpen"_s,
           [] {
               QuestionDetailFacts f = S::openFacts();
               f.detail.reset();
               f.question.reset();
               f.current = false;
               f.message = QString::fromUtf8("The current question could not be verified. Your saved draft is "
                                             "preserved. Refresh before answering.");
               return panePicture(f, 500);
           },
           paneWidth},
          {u"recommended"_s, [] { return panePicture(withRecommendation(), 760); }, paneWidth},
          {u"threeQuestions"_s, [] { return panePicture(threeQuestions(), 620); }, paneWidth},
          {u"secret"_s, [] { return panePicture(secretQuestion(), 440); }, paneWidth},
          {u"deliveryNotConfirmed"_s, [] { return panePicture(deliveryNotConfirmed(), 900); }, paneWidth},
          {u"gone"_s,
           [] {
               QuestionDetailFacts f;
               f.selectedID = u"gone"_s;
               return panePicture(f, 320);
           },
           paneWidth}}});
    entries.push_back({u"QuestionOption"_s, {{u"pair"_s, [] { return optionPair(); }, 560}}});
    return entries;
}

} // namespace pelorin::gallery
