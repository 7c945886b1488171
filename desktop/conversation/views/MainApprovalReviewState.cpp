/*
 * Works out what the review sheet displays and whether Allow is available, from the approval, its
 * read and the acknowledgement. make fills the texts and flags, asks canAllowWith about the button
 * and, once a read exists, takes the content to show from the approval's own review. detailsText
 * turns that content into indented JSON through a small recursive writer and cuts it at the
 * character limit. Nothing is stored between calls, so equal inputs can simply be evaluated again.
 */
#include "desktop/conversation/views/MainApprovalReviewState.h"

#include "client/core/Codec.h"
#include "client/models/ExecutionText.h"
#include "client/models/LeadText.h"

#include <QTextBoundaryFinder>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Writes JSON text with two-space indentation; false when a value cannot be written (a number
// that is not finite, a string that is not valid Unicode).
class IndentedJson {
public:
    // Appends the value to out_ and calls itself for nested ones; depth is the nesting level of
    // the value's closing bracket. The array [1,[]] becomes an opening bracket, "1," and "[]" on
    // lines indented by two spaces, then a closing bracket at the margin. After a false result
    // out_ holds a partial text that must be dropped.
    bool write(const JSONValue& value, int depth)
    {
        switch (value.kind()) {
        case JSONValue::Kind::null:
            out_ += u"null"_s;
            return true;
        case JSONValue::Kind::boolean:
            out_ += *value.boolean() ? u"true"_s : u"false"_s;
            return true;
        case JSONValue::Kind::number: {
            // Numbers go through the shared encoder, which also decides whether they can be
            // written at all.
            const auto text = encodeJson(value);
            if (!text)
                return false;
            out_ += QString::fromUtf8(*text);
            return true;
        }
        case JSONValue::Kind::string:
            return string(*value.string());
        case JSONValue::Kind::array: {
            const JSONValue::Array& items = *value.array();
            if (items.empty()) {
                out_ += u"[]"_s;
                return true;
            }
            out_ += u'[';
            bool first = true;
            for (const JSONValue& item : items) {
                // The separator goes before each item, so the last one is not followed by a comma.
                out_ += first ? u"\n"_s : u",\n"_s;
                first = false;
                indent(depth + 1);
                if (!write(item, depth + 1))
                    return false;
            }
            out_ += u'\n';
            indent(depth);
            out_ += u']';
            return true;
        }
        case JSONValue::Kind::object: {
            const JSONValue::Object& members = *value.object();
            if (members.empty()) {
                out_ += u"{}"_s;
                return true;
            }
            out_ += u'{';
            bool first = true;
            // The object's own order is by scalar value: sorted keys.
            for (const auto& [key, member] : members) {
                out_ += first ? u"\n"_s : u",\n"_s;
                first = false;
                indent(depth + 1);
                if (!string(key))
                    return false;
                out_ += u": "_s;
                if (!write(member, depth + 1))
                    return false;
            }
            out_ += u'\n';
            indent(depth);
            out_ += u'}';
            return true;
        }
        }
        // Reached only if the kind is none of those listed.
        return false;
    }

    // Empties the writer, so it is called once, after a successful write.
    QString take() { return std::move(out_); }

private:
    void indent(int depth) { out_ += QString(depth * 2, u' '); }

    bool string(const QString& text)
    {
        out_ += u'"';
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            // A high surrogate counts only together with the low one after it. Both are copied and
            // the index moves past the pair; half a pair fails the whole write.
            if (c.isHighSurrogate()) {
                if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                    return false;
                out_ += c;
                out_ += text[++i];
                continue;
            }
            if (c.isLowSurrogate())
                return false;
            switch (c.unicode()) {
            case u'"': out_ += u"\\\""_s; break;
            case u'\\': out_ += u"\\\\"_s; break;
            case u'\n': out_ += u"\\n"_s; break;
            case u'\r': out_ += u"\\r"_s; break;
            case u'\t': out_ += u"\\t"_s; break;
            case u'\b': out_ += u"\\b"_s; break;
            case u'\f': out_ += u"\\f"_s; break;
            default:
                if (c.unicode() < 0x20)
                    out_ += u"\\u%1"_s.arg(int(c.unicode()), 4, 16, QChar(u'0'));
                else
                    out_ += c;
            }
        }
        out_ += u'"';
        return true;
    }

    QString out_;
};

} // namespace

QString MainApprovalReviewState::detailsText(const JSONValue& value)
{
    // A failed write yields the fixed message alone and never the part written so far.
    IndentedJson json;
    if (!json.write(value, 0))
        return QString::fromUtf8(MainApprovalReviewText::undisplayable);
    QString text = json.take();
    if (text.size() <= detailsLimit)
        return text;  // never more characters than code units
    // Counts by grapheme so that the cut cannot split a surrogate pair or part a letter from its
    // combining accent. With a limit of 3, "abcde" moves end to 1, 2 and 3 and is cut there. An
    // "e" with a separate accent between "a" and "b" has four code units but three graphemes, so
    // it stays whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype counted = 0;
    qsizetype end = 0;
    while (counted < detailsLimit) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++counted;
    }
    if (graphemes.toNextBoundary() < 0)
        return text;  // exactly the limit
    text.truncate(end);
    return text + QString::fromUtf8(MainApprovalReviewText::cutMarker);
}

bool MainApprovalReviewState::canAllowWith(const MainApproval& approval,
                                           const std::optional<MainApprovalReviewRead>& read, bool acknowledged)
{
    // A missing read is ruled out here, before the next statement dereferences it.
    if (approval.toolName == MainApprovals::askUserQuestion || !read)
        return false;
    // A read that the approval calls whole needs no acknowledgement; otherwise the result follows
    // the checkbox.
    return approval.review(*read).whole || acknowledged;
}

MainApprovalReviewState MainApprovalReviewState::make(const MainApproval& approval,
                                                      const std::optional<MainApprovalReviewRead>& read,
                                                      bool acknowledged)
{
    MainApprovalReviewState state;
    state.question = approval.toolName == MainApprovals::askUserQuestion;
    state.title = state.question ? u"The assistant has a question for you"_s
                                 : LeadText::display(approval.toolName) + u" requests approval"_s;
    state.toolLine = u"Tool: "_s + LeadText::display(approval.toolName);
    state.acknowledged = acknowledged;
    state.allowShown = !state.question;
    state.canAllow = canAllowWith(approval, read, acknowledged);
    // Without a read the area keeps its default, reading, and there is no notice, warning or
    // details.
    if (!read)
        return state;
    const MainApproval::ReviewContent content = approval.review(*read);
    if (content.shown) {
        state.area = Area::details;
        state.details = detailsText(*content.shown);
        // The value itself is checked, so the cut hides nothing from the warning.
        state.unsafe = ExecutionText::hasUnsafeCharactersIn(*content.shown, true);
    } else {
        state.area = Area::nothing;
    }
    // Taken as a pair or not at all, because the sheet shows the block only when both are present.
    if (content.notice && content.acknowledgement) {
        state.notice = content.notice;
        state.acknowledgement = content.acknowledgement;
    }
    return state;
}

} // namespace pelorin
