// The keys of every sheet and dialog of the desk, pressed as the owner presses them in the desk as
// it ships, with the focus on each kind of control that can hold it: Return in a field keeps the
// sheet open with what was typed and sends nothing, or presses the default the sheet names; Return
// and Space on a focused button press that button (the way out closes the sheet and sends nothing,
// an action does what it says once); Escape closes the sheet and sends nothing. Where a computer
// names the sheet, its title shows that name as written.

#include "tests/desktop/app/LiveDesk.h"
#include "tests/gateway-double/AttentionDocuments.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace pelorin::test::live {
namespace {


// A computer's name for something with "[*]" in it, which Qt would read as a title's modified mark.
const QString markedName = QStringLiteral("Fix [*] glob");

// A field of a sheet, clicked and then typed into when `typed` is set (an option row is only
// clicked, which chooses it).
struct Field {
    QString name;
    QString typed;
};

// One sheet: how the owner opens it, its fields, the default Return in a field presses where the
// sheet names one, a focused action and what pressing it leaves, its way out, and what it may send.
struct Sheet {
    const char* what;
    QString name;
    std::function<bool()> open;
    std::optional<QString> title;  // as the X server shows it, where a computer names the sheet
    std::vector<Field> fields;     // Return in each keeps the sheet open and sends nothing
    // What the owner fills in first, in the sheet's X window, for the default or the action to take it.
    std::function<void(const QString& window)> prepare;
    std::optional<Field> defaultField;
    std::function<bool()> defaultPressed;  // what Return in `defaultField` leaves
    QString action;
    std::function<bool()> actionPressed;  // what Return on the focused `action` leaves
    QString wayOut;                       // Return and Space on it close the sheet
    std::function<int()> sent;
};

class LiveSheetKeysTest : public LiveDeskInputTest {
protected:
    LiveSheetKeysTest() { failurePicture = QStringLiteral("sheet-keys-failed.png"); }

    void SetUp() override
    {
        LiveDeskInputTest::SetUp();
        if (HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    }

    // The answers the computer was sent for its question.
    static int answersPosted()
    {
        int count = 0;
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            if (request.value("method").toString() == QStringLiteral("POST") &&
                QUrl(request.value("url").toString()).path() == QStringLiteral("/v1/attention/q-keys/answer"))
                ++count;
        }
        return count;
    }

    static int profileWrites()
    {
        const QJsonObject seen = gateway->control("GET", "/driver");
        return int(seen.value("configPuts").toArray().size() + seen.value("operations").toArray().size());
    }

    static int taskChanges() { return int(gateway->control("GET", "/dashboard/changes").value("changes").toArray().size()); }
    static int phoneInvitations() { return gateway->control("GET", "/phone").value("invitationPosts").toInt(); }
    static int computerSaves()
    {
        int count = 0;
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            count += request.value("method").toString() != QStringLiteral("GET") &&
                     QUrl(request.value("url").toString()).path().startsWith(QStringLiteral("/v1/compute/hosts"));
        }
        return count;
    }
    static int accountChanges()
    {
        return int(gateway->accountSetupRequests().value("posts").toObject().size());
    }
    static int writes()
    {
        int count = 0;
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            count += request.value("method").toString() != QStringLiteral("GET") && !request.value("upgrade").toBool();
        }
        return count;
    }

    std::optional<Seen> startingWith(const QString& prefix) const
    {
        return find([&](const Seen& widget) { return widget.name.startsWith(prefix); });
    }

    bool shows(const QString& sheet) const { return sheetNamed(probed(), sheet).has_value(); }

    // The control of the sheet that has the keyboard focus: its name, or its class and place when
    // it has none; empty while none has.
    QString focusIn(const QString& sheet) const
    {
        const std::optional<QJsonObject> shown = sheetNamed(probed(), sheet);
        if (!shown)
            return {};
        for (const QJsonValue value : shown->value("widgets").toArray()) {
            const QJsonObject widget = value.toObject();
            if (!widget.value("focus").toBool())
                continue;
            const QString name = widget.value("name").toString();
            return name.isEmpty() ? widget.value("class").toString() + QJsonDocument(widget.value("geometry").toArray())
                                                                               .toJson(QJsonDocument::Compact)
                                  : name;
        }
        return {};
    }

    // Tab, as the owner moves the focus ring, until the named control of the sheet has the focus.
    bool focusOn(const QString& sheetWindow, const QString& sheet, const QString& name)
    {
        QStringList trail;
        for (int step = 0; step < 40; ++step) {
            const QString before = focusIn(sheet);
            trail << before;
            // A sheet may still be taking the keyboard as it shows: the focus counts once it stayed
            // across a look of the desk.
            if (before == name) {
                deskLooked(1);
                if (focusIn(sheet) == name)
                    return true;
                continue;
            }
            press(sheetWindow, QStringLiteral("Tab"));
            // Tab is pressed again only once the desk has shown where the last one went: one pressed
            // while a busy desk still handles the last would carry the focus past the control.
            if (!eventually([&] { return focusIn(sheet) != before; }))
                break;
        }
        ADD_FAILURE() << "Tab never brought the focus to " << name.toStdString() << " after "
                      << trail.join(QStringLiteral(", ")).toStdString();
        return false;
    }

    // Clicks a field of the sheet and types into it, the keys going to the sheet's window; what
    // the field held is replaced.
    void typeIn(const QString& window, const QString& sheet, const QString& field, const QString& text)
    {
        const QJsonObject widget = settled(sheet, field);
        ASSERT_FALSE(widget.isEmpty()) << field.toStdString() << " is not in the sheet";
        clickDescribed(display.display(), window, widget);
        xdotool(display.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        keys(QStringLiteral("ctrl+a BackSpace"));
        if (!text.isEmpty())
            type(text);
    }

    // Escape on a sheet's X window, unless that window went meanwhile: a sheet closes on its own as
    // its work is confirmed, and the probe tells it a moment later.
    void escapeIfShown(const QString& window)
    {
        if (xdotool(display.display(), {QStringLiteral("getwindowname"), window}, true).isEmpty())
            return;
        xdotool(display.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, true);
        xdotool(display.display(), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("Escape")});
    }

    // Closes what a step before left open over the window.
    void closeSheets()
    {
        for (int attempt = 0; attempt < 5 && !probed().value("sheets").toArray().isEmpty(); ++attempt) {
            const QString window = sheetWindow();
            if (window.isEmpty())
                break;
            escapeIfShown(window);
            eventuallyOrLooked([&] { return probed().value("sheets").toArray().isEmpty(); }, 20);
        }
    }

    // Opens the sheet from the window; its X window, or empty when it never showed.
    QString opened(const Sheet& sheet)
    {
        closeSheets();
        focusDeskWindow(display.display());
        if (!sheet.open() || !eventually([&] { return shows(sheet.name); })) {
            keepPicture(QStringLiteral("sheet-keys-never-opened-%1.png").arg(sheet.name));
            ADD_FAILURE() << "the sheet never opened; the window as it was: sheet-keys-never-opened-"
                          << sheet.name.toStdString() << ".png";
            return {};
        }
        QString window;
        eventually([&] { return !(window = sheetWindow()).isEmpty(); });
        EXPECT_FALSE(window.isEmpty()) << "the sheet's window was not found";
        return window;
    }

    // After a step, a sheet left open is closed the way the owner can, so the next step starts
    // from the window.
    void leave(const Sheet& sheet, const QString& window)
    {
        for (int attempt = 0; attempt < 3 && shows(sheet.name); ++attempt) {
            escapeIfShown(window);
            eventuallyOrLooked([&] { return !shows(sheet.name); }, 20);
        }
    }

    bool closes(const Sheet& sheet) { return bool(eventually([&] { return !shows(sheet.name); })); }

    // What the sheet has sent once what an earlier step sent has reached the computer: the count
    // stayed the same across a look of the desk.
    int sentSoFar(const Sheet& sheet)
    {
        int sent = sheet.sent();
        for (int look = 0; look < 20; ++look) {
            deskLooked(1);
            const int again = sheet.sent();
            if (again == sent)
                break;
            sent = again;
        }
        return sent;
    }

    // Every key of one sheet, each from the sheet freshly opened.
    void walk(const Sheet& sheet)
    {
        SCOPED_TRACE(sheet.what);
        // Return in each field: the sheet stays, with what was typed, and sends nothing.
        if (!sheet.fields.empty() || sheet.title) {
            const QString window = opened(sheet);
            if (window.isEmpty())
                return;
            // The X server shows the title as the desk gives it, followed by the desk's name.
            if (sheet.title)
                EXPECT_EQ(xdotool(display.display(), {QStringLiteral("getwindowname"), window}),
                          *sheet.title + QStringLiteral(" \u2014 Pelorin Desk"));
            for (const Field& field : sheet.fields) {
                SCOPED_TRACE(field.name.toStdString());
                const int before = sentSoFar(sheet);
                returnIn(sheet, window, field);
                EXPECT_EQ(sheet.sent(), before) << "Return in the field sent something";
                if (!shows(sheet.name)) {
                    ADD_FAILURE() << "Return in the field closed the sheet";
                    break;
                }
            }
            keepPicture(QStringLiteral("sheet-keys-%1.png").arg(sheet.name));
            leave(sheet, window);
        }
        // Return in the field of a sheet that names a default presses that default.
        if (sheet.defaultField) {
            SCOPED_TRACE("the named default");
            const QString window = opened(sheet);
            if (window.isEmpty())
                return;
            if (sheet.prepare)
                sheet.prepare(window);
            typeIn(window, sheet.name, sheet.defaultField->name, sheet.defaultField->typed);
            press(window, QStringLiteral("Return"));
            EXPECT_TRUE(eventually(sheet.defaultPressed)) << "Return in the field never pressed the default";
            leave(sheet, window);
        }
        // Return on a focused action presses it, once.
        if (!sheet.action.isEmpty()) {
            SCOPED_TRACE(sheet.action.toStdString());
            const QString window = opened(sheet);
            if (window.isEmpty())
                return;
            if (sheet.prepare)
                sheet.prepare(window);
            if (focusOn(window, sheet.name, sheet.action)) {
                press(window, QStringLiteral("Return"));
                EXPECT_TRUE(eventually(sheet.actionPressed)) << "Return on the focused button never pressed it";
            }
            leave(sheet, window);
        }
        // Return and Space on the focused way out close the sheet, and send nothing; so does Escape.
        for (const char* key : {"Return", "space", "Escape"}) {
            SCOPED_TRACE(key);
            const QString window = opened(sheet);
            if (window.isEmpty())
                return;
            const int before = sentSoFar(sheet);
            const bool escape = QByteArray(key) == "Escape";
            if (escape || focusOn(window, sheet.name, sheet.wayOut)) {
                press(window, QString::fromLatin1(key));
                EXPECT_TRUE(closes(sheet)) << key << (escape ? "" : " on the focused way out")
                                           << " never closed the sheet; " << windowsShown();
                EXPECT_EQ(sheet.sent(), before) << key << " sent something";
            }
            leave(sheet, window);
        }
    }

    // Return in one field, and a key after it: the key reaches the field only once Return was
    // handled, so a field that took it shows it.
    void returnIn(const Sheet& sheet, const QString& window, const Field& field)
    {
        if (field.typed.isEmpty()) {
            const QJsonObject widget = settled(sheet.name, field.name);
            ASSERT_FALSE(widget.isEmpty()) << "not in the sheet";
            clickDescribed(display.display(), window, widget);
            xdotool(display.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        } else {
            typeIn(window, sheet.name, field.name, field.typed);
        }
        keys(QStringLiteral("Return"));
        type(QStringLiteral("z"));
        if (field.typed.isEmpty()) {
            EXPECT_TRUE(eventually([&] { return shows(sheet.name); })) << "Return closed the sheet";
            return;
        }
        const int length = int(field.typed.size()) + 1;
        EXPECT_TRUE(eventually([&] {
            const QJsonObject now = inSheet(sheet.name, field.name);
            // A private answer reads as its length; a note has a new line before the key.
            return now.value("text").toString().endsWith(QLatin1Char('z')) || now.value("masked").toInt() == length;
        })) << "Return closed the sheet or took the text: "
            << QJsonDocument(inSheet(sheet.name, field.name)).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_TRUE(inSheet(sheet.name, field.name).value("text").toString().startsWith(field.typed) ||
                    inSheet(sheet.name, field.name).value("masked").toInt() == length);
    }

    // Settings, on one of its panes.
    bool openSettingsPane(const QString& window, const QString& pane, const QString& shows)
    {
        return clickUntilOpened(window, QStringLiteral("desk.place.settings"), [&] { return named(pane).has_value(); }) &&
               clickUntilOpened(window, pane, [&] { return named(shows).has_value(); });
    }

    // Today, with the named control in view.
    bool onToday(const QString& window, const QString& control)
    {
        if (!clickUntilOpened(window, QStringLiteral("desk.place.today"), [&] { return named(control).has_value(); }))
            return false;
        const int height = probed().value("size").toArray().at(1).toInt();
        for (int turn = 0; turn < 40; ++turn) {
            const auto shown = named(control);
            if (!shown)
                return false;
            if (shown->area.top() > 0 && shown->area.bottom() < height - 8)
                return true;
            xdotool(display.display(), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                        QString::number(shown->area.center().x()), QString::number(height / 2),
                                        QStringLiteral("click"),
                                        shown->area.top() > 0 ? QStringLiteral("5") : QStringLiteral("4")});
            eventuallyOrLooked([&] { return named(control) && named(control)->area != shown->area; }, 4);
        }
        return false;
    }

    // The phone sheet: Return in its name field presses Create (its named default), which makes
    // the invitation or says why the computer could not be checked first (the double's guide names
    // a made-up tailnet address); Return on a focused copy button copies the step's command; Done
    // and Escape close it.
    Sheet phoneSheet(const char* what, const QString& name, std::function<bool()> open)
    {
        return {.what = what,
                .name = name,
                .open = std::move(open),
                .prepare =
                    [this, name](const QString&) {
                        EXPECT_TRUE(eventually([&] {
                            return inSheet(name, QStringLiteral("phone.invitation.create")).value("enabled").toBool();
                        })) << "the phone sheet never offered to create an invitation";
                        EXPECT_TRUE(inSheet(name, QStringLiteral("phone.invitation.message")).value("text").toString().isEmpty())
                            << "the phone sheet said something before Create";
                    },
                .defaultField = Field{QStringLiteral("phone.invitation.name"), QStringLiteral("Pocket")},
                .defaultPressed =
                    [this, name] {
                        return !inSheet(name, QStringLiteral("phone.invitation.copyLink")).isEmpty() ||
                               !inSheet(name, QStringLiteral("phone.invitation.message")).value("text").toString().isEmpty();
                    },
                .action = QStringLiteral("phone.invitation.copyCommand.2"),
                .actionPressed =
                    [this, name] { return !inSheet(name, QStringLiteral("phone.invitation.commandCopied.2")).isEmpty(); },
                .wayOut = QStringLiteral("phone.invitation.done"),
                .sent = &phoneInvitations};
    }

    // A computer's board of one project holding one stalled task, named as `title`.
    static QJsonObject boardWith(const QString& title)
    {
        const QJsonArray card{QJsonObject{{"taskId", "t-ship"}, {"title", title}, {"boardState", "stalled"}}};
        const QJsonObject lanes{{"inFlight", card}, {"blocked", QJsonArray{}}, {"ready", QJsonArray{}},
                                {"doneToday", QJsonArray{}}};
        return QJsonObject{{"generatedAt", double(QDateTime::currentMSecsSinceEpoch())},
                           {"projects", QJsonArray{QJsonObject{{"id", "p-site"}, {"name", "Site"}, {"weight", 1},
                                                               {"enabled", true}, {"lanes", lanes}}}}};
    }

    // The sheet of what a work row is based on, opened from its row in Work.
    Sheet evidenceSheet(const QString& window)
    {
        const QString header = QStringLiteral("workplace.row.project|") + upperUuidText(paired.id) + QStringLiteral("/web");
        return Sheet{.what = "the evidence sheet",
              .name = QStringLiteral("dashboard.work.evidenceSheet"),
              .open =
                  [=, this] {
                      const QString history = QStringLiteral("workplace.tab.history");
                      if (!named(history) &&
                          !(clickUntilOpened(window, QStringLiteral("desk.place.work"), [&] { return named(header).has_value(); }) &&
                            clickUntilOpened(window, header, [&] { return named(history).has_value(); })))
                          return false;
                      const auto evidence = [&] { return startingWith(QStringLiteral("dashboard.work.evidence.")); };
                      if (!evidence() && !clickUntilOpened(window, history, [&] { return evidence().has_value(); }))
                          return false;
                      return clickUntilOpened(window, evidence()->name,
                                              [&] { return shows(QStringLiteral("dashboard.work.evidenceSheet")); });
                  },
              .wayOut = QStringLiteral("work.provenance.done"),
              .sent = &writes};
    }

    // The review of the main approval, opened from the assistant's bar.
    Sheet approvalSheet(const QString& window)
    {
        const QString screen = display.display();
        const QString review = QStringLiteral("conversation.approval.review");
        return Sheet{.what = "the approval review",
              .name = QStringLiteral("conversation.approval.review.sheet"),
              .open =
                  [=, this] {
                      if (!named(review)) {
                          if (!named(QStringLiteral("conversation.main")))
                              keys(QStringLiteral("ctrl+shift+k"));
                          if (!eventually([&] { return named(QStringLiteral("conversation.main")).has_value(); }))
                              return false;
                          // The panel's bar offers the computer's assistant, which the owner picks.
                          click(window, *named(QStringLiteral("conversation.main")));
                          deskLooked();  // the list it opened takes the keys
                          xdotool(screen, {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
                      }
                      return eventually([&] { return named(review).has_value(); }) &&
                             clickUntilOpened(window, review,
                                              [&] { return shows(QStringLiteral("conversation.approval.review.sheet")); });
                  },
              .wayOut = QStringLiteral("conversation.approval.review.close"),
              .sent = [] { return posted(QStringLiteral("approval.respond")); }};
    }

    // Today's question, its board with a task the computer names with "[*]" and the work left
    // unfinished, a lead that takes messages and a profile the computer names.
    void serveTodaysSheets()
    {
        const QString host = upperUuidText(paired.id);
        // A waiting question with options and a private answer, on Today once the dashboard is the owner's.
        const QJsonObject row = attention::waitingQuestion(
            {.id = "q-keys", .title = "The deploy token", .updatedAt = 1775000000000.0, .verifiedAt = std::optional<double>(0)});
        QJsonObject question = attention::choiceQuestion("q-1", "Which token should the deploy use?",
                                                         {{"staging", "The staging token"}, {"prod", "The production token"}});
        question.insert("allowFreeText", true);
        question.insert("isSecret", true);
        gateway->control("POST", "/attention/feed",
                         QJsonObject{{"items", QJsonArray{row}}, {"provenAgo", QJsonObject{{"q-keys", 0}}}});
        gateway->control("POST", "/attention/details",
                         QJsonObject{{"details", QJsonObject{{"q-keys", attention::answerableDetail(
                                                                            row, {question},
                                                                            double(QDateTime::currentMSecsSinceEpoch()) +
                                                                                600'000.0)}}}});
        gateway->control("POST", "/dashboard/access", QJsonObject{{"receipt", QJsonObject{{"hostId", host}, {"access", "owner"}}}});
        // The board with a task the computer names with "[*]", and the work left unfinished.
        gateway->control("POST", "/dashboard/documents",
                         QJsonObject{{"work", boardWith(markedName)},
                                     {"work/unfinished",
                                      QJsonObject{{"generatedAt", double(QDateTime::currentMSecsSinceEpoch())},
                                                  {"stallAfterSeconds", 1800},
                                                  {"source", "board"},
                                                  {"tasks", QJsonArray{QJsonObject{{"projectId", "p-site"},
                                                                                   {"taskId", "t-ship"},
                                                                                   {"title", markedName},
                                                                                   {"state", "stalled"},
                                                                                   {"nextStep", "Look at why it stopped"}}}}}}});
        // A lead that takes messages, for the assistant's sheet; a profile the computer names with "[*]".
        gateway->serveMixedSessions({{"runningLead", true}, {"messages", 2}});
        gateway->control("POST", "/managed/sessions", QJsonObject{{"sessions", QJsonArray{}}});
        gateway->control("POST", "/driver/state", QJsonObject{{"labels", QJsonObject{{"impl-codex", markedName}}}});
    }

    // The sheets of Today and the window's own, each opened from `window`.
    std::vector<Sheet> todaysSheets(const QString& window)
    {
        const QString host = upperUuidText(paired.id);
        const QString screen = display.display();
        const QString key = host + QStringLiteral("|") + paired.baseURL + QStringLiteral("|q-keys|r1");
        const QString automation = QStringLiteral("settings.section.automation");
        const QString edit = QStringLiteral("driver.profile.edit.impl-codex");

        return {
            {.what = "the questions sheet",
             .name = QStringLiteral("desk.sheet.window"),
             .open =
                 [=, this] {
                     const QString answer = QStringLiteral("today.question.answer.") + key;
                     return onToday(window, answer) && clickUntilOpened(window, answer, [&] {
                                return inSheet(QStringLiteral("desk.sheet.window"), QStringLiteral("question.privateAnswer"))
                                    .value("enabled")
                                    .toBool();
                            });
                 },
             .fields = {{QStringLiteral("question.option.choice-0"), {}},
                        {QStringLiteral("question.privateAnswer"), QStringLiteral("s3cret")}},
             .wayOut = QStringLiteral("desk.sheet.close"),
             .sent = &answersPosted},
            {.what = "the launch sheet from the File menu",
             .name = QStringLiteral("desk.newSessionSheet"),
             .open =
                 [=, this] {
                     keys(QStringLiteral("ctrl+shift+n"));
                     if (!eventually([&] { return shows(QStringLiteral("desk.newSessionSheet")); }))
                         return false;
                     pickLaunchChoices(dialogWindow(QStringLiteral("New Zorevu Session")));
                     return !HasFatalFailure();
                 },
             .fields = {{QStringLiteral("managed.launch.prompt"), QStringLiteral("Tidy the notes")}},
             .wayOut = QStringLiteral("managed.launch.done"),
             .sent = [] { return posted(QStringLiteral("session.start")); }},
            {.what = "the finish sheet of the board",
             .name = QStringLiteral("work.done.sheet"),
             .open =
                 [=, this] {
                     return onToday(window, QStringLiteral("work.done.t-ship")) &&
                            clickUntilOpened(window, QStringLiteral("work.done.t-ship"),
                                             [&] { return shows(QStringLiteral("work.done.sheet")); });
                 },
             .title = QStringLiteral("Mark \u201c") + markedName + QStringLiteral("\u201d done"),
             .fields = {{QStringLiteral("work.done.evidence"), QStringLiteral("PR 12 merged")}},
             .wayOut = QStringLiteral("work.finish.cancel"),
             .sent = &taskChanges},
            {.what = "the unfinished-work sheet",
             .name = QStringLiteral("work.unfinished.sheet"),
             .open =
                 [=, this] {
                     return onToday(window, QStringLiteral("work.unfinished.open")) &&
                            clickUntilOpened(window, QStringLiteral("work.unfinished.open"),
                                             [&] { return shows(QStringLiteral("work.unfinished.sheet")); });
                 },
             .wayOut = QStringLiteral("work.unfinished.done"),
             .sent = &writes},
            {.what = "the automation profile editor",
             .name = QStringLiteral("driver.profile.editor"),
             .open =
                 [=, this] {
                     if (!openSettingsPane(window, automation, edit))
                         return false;
                     const auto editing = [&] {
                         return !inSheet(QStringLiteral("driver.profile.editor"), QStringLiteral("driver.profile.name")).isEmpty();
                     };
                     // The profiles stand below the runs: wheeled into view first. A list read again
                     // after a save may draw its rows anew under the click, so a click that opened
                     // nothing within a few looks is made again.
                     for (int click = 0; click < 4; ++click)
                         if (clickSeen(window, {}, edit, QStringLiteral("driver.status")) && eventuallyOrLooked(editing, 12))
                             return true;
                     return bool(eventually(editing));
                 },
             .title = markedName,
             .fields = {{QStringLiteral("driver.profile.name"), QStringLiteral("Nightly")}},
             .action = QStringLiteral("driver.profile.save"),
             .actionPressed = [] { return profileWrites() == 1; },
             .wayOut = QStringLiteral("driver.profile.close"),
             .sent = &profileWrites},
            {.what = "the assistant's sheet in a narrow window",
             .name = QStringLiteral("assistant.sheet"),
             .open =
                 [=, this] {
                     xdotool(screen, {QStringLiteral("windowsize"), window, QStringLiteral("1100"), QStringLiteral("820")});
                     if (!eventually([&] { return probed().value("size").toArray().at(0).toInt() == 1100; }))
                         return false;
                     keys(QStringLiteral("ctrl+shift+k"));
                     return bool(eventually([&] {
                         return inSheet(QStringLiteral("assistant.sheet"), QStringLiteral("conversation.composer")).value("enabled").toBool();
                     }));
                 },
             .fields = {{QStringLiteral("conversation.composer"), QStringLiteral("Which tests failed")}},
             .wayOut = QStringLiteral("assistant.panel.close"),
             .sent = [] { return posted(QStringLiteral("lead.send")); }},
        };
    }

    // The computer named as the owner's, for the phone's guide, with an account it names with "[*]".
    void serveTheOwnersComputer()
    {
        const QString host = upperUuidText(paired.id);
        gateway->control("POST", "/dashboard/access", QJsonObject{{"receipt", QJsonObject{{"hostId", host}, {"access", "owner"}}}});
        gateway->control("POST", "/dashboard/overview", QJsonObject{{"registry", true}});
        // The computer named for the phone's guide and the account sheet, with an account it names with "[*]".
        gateway->nameDeviceComputer(host);
        gateway->setAccountSetupState(QJsonObject{{"hostId", host}, {"labels", QJsonObject{{"acct-work", markedName}}}});
    }

    // The sheets of the owner's computer on Today and in Settings, each opened from `window`.
    std::vector<Sheet> computersSheets(const QString& window)
    {
        const QString connection = QStringLiteral("settings.section.connection");
        return {
        phoneSheet("the phone sheet from Today", QStringLiteral("dashboard.connectPhone"),
                       [=, this] {
                           const QString connect = QStringLiteral("dashboard.getStarted.connectPhone.connect");
                           return onToday(window, connect) &&
                                  clickUntilOpened(window, connect, [&] { return shows(QStringLiteral("dashboard.connectPhone")); });
                       }),
            phoneSheet("the phone sheet from Settings", QStringLiteral("connection.phoneSheet"),
                       [=, this] {
                           const QString phone = QStringLiteral("connection.connectPhone");
                           return openSettingsPane(window, connection, phone) &&
                                  scrolledTo(window, phone, QStringLiteral("settings.connection")) &&
                                  clickUntilOpened(window, phone, [&] { return shows(QStringLiteral("connection.phoneSheet")); });
                       }),
            {.what = "the account sheet",
             .name = QStringLiteral("accountSetup.sheet"),
             .open =
                 [=, this] {
                     const QString reconnect = QStringLiteral("accountSetup.acct-work.reconnect");
                     return openSettingsPane(window, QStringLiteral("settings.section.accounts"), QStringLiteral("accounts.setup")) &&
                            scrolledTo(window, reconnect, QStringLiteral("accounts.scroll")) &&
                            clickUntilOpened(window, reconnect, [&] { return shows(QStringLiteral("accountSetup.sheet")); });
                 },
             .title = QStringLiteral("Reconnect ") + markedName,
             .wayOut = QStringLiteral("accountSetup.sheet.cancel"),
             .sent = &accountChanges},
            {.what = "the add-computer sheet",
             .name = QStringLiteral("dashboard.computer.sheet"),
             .open =
                 [=, this] {
                     const QString scroll = QStringLiteral("settings.accounts.usage");
                     const QString add = QStringLiteral("dashboard.addComputer");
                     if (!openSettingsPane(window, QStringLiteral("settings.section.accounts"),
                                           QStringLiteral("settings.accounts.show.usage")) ||
                         !clickUntilOpened(window, QStringLiteral("settings.accounts.show.usage"),
                                           [&] { return named(QStringLiteral("dashboard.machines")).has_value(); }))
                         return false;
                     // The section drawn anew hides its rows for a look or two, the open disclosure's too:
                     // the disclosure is clicked only while its button stays hidden, and again when
                     // a click closed what was open.
                     const auto shown = [&] { return named(add).has_value(); };
                     for (int attempt = 0; attempt < 5 && !eventuallyOrLooked(shown, 4); ++attempt) {
                         if (!scrolledTo(window, QStringLiteral("dashboard.advancedComputers"), scroll))
                             return false;
                         const auto toggle = find([](const Seen& w) {
                             return w.accessibleName == QStringLiteral("Advanced: other computers") && w.className.contains("Button");
                         });
                         if (!toggle)
                             return false;
                         click(window, *toggle);
                         if (eventuallyOrLooked(shown, 12))
                             break;
                     }
                     return eventually(shown) && scrolledTo(window, add, scroll) &&
                            clickUntilOpened(window, add, [&] { return shows(QStringLiteral("dashboard.computer.sheet")); });
                 },
             .prepare =
                 [=, this](const QString& sheetWindow) {
                     const QString computer = QStringLiteral("dashboard.computer.sheet");
                     typeIn(sheetWindow, computer, QStringLiteral("dashboard.computer.alias"), QStringLiteral("build-box"));
                     typeIn(sheetWindow, computer, QStringLiteral("dashboard.computer.key"),
                            QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKk7Zx0m1Qp8r3Vt6Yb2Wc9Ue4Ns5Ho1Lj0Ag7Fd2Se3 build@lab"));
                 },
             .defaultField = Field{QStringLiteral("dashboard.computer.label"), QStringLiteral("Build box")},
             .defaultPressed = [] { return computerSaves() == 1; },
             .wayOut = QStringLiteral("dashboard.computer.close"),
             .sent = &computerSaves},
        };
    }

    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

// The sheets of Today and the window's own: the questions, the launch sheet from the File menu, the
// finish and unfinished-work sheets of the board, the profile editor and the assistant's sheet in a
// narrow window.
// Each walk a suite of its own, so that the walks run side by side.
using LiveSheetKeysOfTodayTest = LiveSheetKeysTest;
using LiveSheetKeysOfTheComputerTest = LiveSheetKeysTest;
using LiveSheetKeysOfTheTerminalTest = LiveSheetKeysTest;
using LiveSheetKeysOfTheEvidenceTest = LiveSheetKeysTest;
using LiveSheetKeysOfTheApprovalTest = LiveSheetKeysTest;

TEST_F(LiveSheetKeysOfTodayTest, EverySheetOfTodayAndTheWindowTakesItsKeysFromTheFocusedControl)
{
    serveTodaysSheets();
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    for (const Sheet& sheet : todaysSheets(window))
        walk(sheet);
}

// The sheets of a computer named as the owner's, on Today and in Settings: the phone sheet from
// Today and from Settings, the account sheet and the add-computer sheet.
TEST_F(LiveSheetKeysOfTheComputerTest, EverySheetOfTheOwnersComputerTakesItsKeysFromTheFocusedControl)
{
    serveTheOwnersComputer();
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    for (const Sheet& sheet : computersSheets(window))
        walk(sheet);
}

// The new-terminal sheet, whose default is Create Session: Return in its title creates the session;
// Return or Space with the focus ring on Cancel creates nothing.
TEST_F(LiveSheetKeysOfTheTerminalTest, TheNewTerminalSheetCreatesOnlyFromItsFieldsOrItsDefault)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
        GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
    QString window;
    startPairedDesk(paired, window, terminalEnvironment());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"),
                                 [&] { return named(QStringLiteral("workplace.allTerminals")).has_value(); }))
        << "Work never offered its terminals";
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("workplace.allTerminals"), [&] {
        return named(QStringLiteral("terminal.empty")).has_value() || startingWith(QStringLiteral("terminal.pane.")).has_value();
    })) << "All terminals never brought the terminal workspace forward";
    const auto sessions = [&] { return int(tmuxSessions().size()); };
    walk({.what = "the new-terminal sheet",
          .name = QStringLiteral("terminal.newSession"),
          .open =
              [&] {
                  focusDeskWindow(display.display());
                  keys(QStringLiteral("ctrl+alt+shift+t"));
                  return bool(eventually([&] { return shows(QStringLiteral("terminal.newSession")); }));
              },
          .defaultField = Field{QStringLiteral("terminal.newSession.title"), QStringLiteral("Keys")},
          .defaultPressed = [&] { return sessions() == 1 && !shows(QStringLiteral("terminal.newSession")); },
          .wayOut = QStringLiteral("terminal.newSession.cancel"),
          .sent = sessions});
    EXPECT_EQ(sessions(), 1) << "a key created a session it should not have";
}

// The sheet of what a work row is based on, whose default is Done.
TEST_F(LiveSheetKeysOfTheEvidenceTest, TheEvidenceSheetClosesFromItsDoneAndEscape)
{
    serveWebsiteWithItsLead(paired);
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    walk(evidenceSheet(window));
}

// The review of a main approval, which names no default: Return or Space on Close closes it and
// answers nothing.
TEST_F(LiveSheetKeysOfTheApprovalTest, TheApprovalReviewAnswersNothingFromItsClose)
{
    serveCutMainApproval(QStringLiteral("make release"), QStringLiteral("make release NOTES=all"));
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    walk(approvalSheet(window));
}

// Every sheet the owner opens from a place, opened as the owner opens it: Tab walks its ring of
// controls in reading order, each control showing its ring; Escape closes it and gives the keyboard
// back to the control that opened it, so a letter typed next lands there and nowhere else.
class LiveSheetFocusTest : public LiveSheetKeysTest {
protected:
    LiveSheetFocusTest() { failurePicture = QStringLiteral("sheet-focus-failed.png"); }

    // Under a window manager, which gives the keyboard back to the desk's window as a sheet closes.
    void SetUp() override
    {
        LiveSheetKeysTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        manageWindows();
    }

    // A sheet of the table, with the control of the window that opens it (its name, or the start
    // of a name the computer's reading makes).
    struct Row {
        QString sheet;
        QString opener;
        // The pane holding the opener, where a pane draws its rows afresh as readings arrive and
        // the keyboard then stays in the pane rather than on the row; empty: the opener itself.
        QString pane = {};
    };

    // Whether the keyboard is with the row's opener, or anywhere in its pane when it names one.
    bool withOpener(const Row& row) const
    {
        if (row.pane.isEmpty())
            return focusedName().startsWith(row.opener);
        const std::optional<QJsonObject> holder = focused();
        const std::optional<Seen> pane = named(row.pane);
        return holder && pane && pane->area.contains(placeOf(*holder));
    }

    // The focused control's name, or its class and place when it has none.
    static QString partKey(const Look::Part& part)
    {
        return part.name.isEmpty() ? part.className + u'@' + QString::number(part.area.x()) + u',' +
                                         QString::number(part.area.y())
                                   : part.name;
    }

    // Tab round the sheet's ring from where it put the keyboard, until the ring comes round: every
    // step reads on from the control before it but the one from its last control back to its first.
    // The keys go where the window manager put the keyboard, as the owner's do: a focus forced on
    // the sheet's X window would leave none for the desk's window once the sheet closed.
    void tabRound(const QString& sheet)
    {
        const auto look = [&] { return Look(sheetNamed(probed(), sheet).value_or(QJsonObject())); };
        deskLooked(1);
        const std::optional<Look::Part> start = look().focused;
        ASSERT_TRUE(start) << "the sheet opened with the keyboard on none of its controls";
        QStringList walked{partKey(*start)};
        Look::Part previous = *start;
        int backwards = 0;
        for (int step = 0; step < 40; ++step) {
            const QString from = partKey(previous);
            keys(QStringLiteral("Tab"));
            const bool moved = eventuallyOrLooked(
                [&] {
                    const Look now = look();
                    return now.focused && partKey(*now.focused) != from;
                },
                4);
            // A sheet of one control keeps the keyboard on it.
            if (!moved && walked.size() == 1) {
                EXPECT_TRUE(start->ringed) << "no ring shows the keyboard on " << from.toStdString();
                return;
            }
            ASSERT_TRUE(moved) << "Tab moved the keyboard nowhere after " << walked.join(u',').toStdString();
            // The next look, which has had a turn to scroll the control into view.
            deskLooked(1);
            const Look now = look();
            ASSERT_TRUE(now.focused) << "Tab took the keyboard out of the sheet after " << walked.join(u',').toStdString();
            const Look::Part reached = *now.focused;
            const QRect was = previous.name.isEmpty() ? previous.area : now.areaOf(previous.name).value_or(previous.area);
            if (!readsAfter(was, reached.area))
                ++backwards;
            EXPECT_LE(backwards, 1) << walked.join(u',').toStdString() << ": " << partKey(reached).toStdString()
                                    << " at " << reached.area.top() << "," << reached.area.left() << " comes before "
                                    << partKey(previous).toStdString() << " at " << was.top() << "," << was.left();
            EXPECT_TRUE(reached.ringed) << walked.join(u',').toStdString() << ": no ring shows the keyboard on "
                                        << partKey(reached).toStdString();
            if (partKey(reached) == partKey(*start))
                return;
            walked << partKey(reached);
            previous = reached;
        }
        ADD_FAILURE() << "Tab never came round the sheet: " << walked.join(u',').toStdString();
    }

    // Each row's sheet opened from the place, walked with Tab, and closed with Escape.
    void walkFocus(const std::vector<Sheet>& sheets, const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.sheet.toStdString());
            const auto sheet = std::ranges::find(sheets, row.sheet, &Sheet::name);
            ASSERT_NE(sheet, sheets.end());
            const QString window = opened(*sheet);
            if (window.isEmpty())
                continue;
            tabRound(row.sheet);
            keepPicture(QStringLiteral("sheet-focus-%1.png").arg(row.sheet));
            keys(QStringLiteral("Escape"));
            EXPECT_TRUE(closes(*sheet)) << "Escape never closed the sheet; " << windowsShown();
            EXPECT_TRUE(eventually([&] { return focusedName().startsWith(row.opener); }))
                << "after Escape the keyboard is with " << focusedName().toStdString() << ", not "
                << row.opener.toStdString() << "; " << windowsShown();
            // A letter typed then reaches the opener's pane only: no field or sheet takes it.
            type(QStringLiteral("j"));
            deskLooked(2);
            EXPECT_TRUE(withOpener(row)) << "the letter moved the keyboard to " << focusedName().toStdString();
            EXPECT_TRUE(probed().value("sheets").toArray().isEmpty()) << "the letter opened " << windowsShown();
            EXPECT_FALSE(find([](const Seen& part) { return part.text.endsWith(u'j'); }))
                << "the letter reached a field";
            leave(*sheet, window);
        }
    }
};

// Each place's walks a suite of its own, so that they run side by side.
using LiveSheetFocusOfTodayTest = LiveSheetFocusTest;
using LiveSheetFocusOfTheComputerTest = LiveSheetFocusTest;
using LiveSheetFocusOfWorkTest = LiveSheetFocusTest;
using LiveSheetFocusOfTheAssistantTest = LiveSheetFocusTest;
using LiveSheetFocusOfTheTerminalTest = LiveSheetFocusTest;

TEST_F(LiveSheetFocusOfTodayTest, TabWalksEachSheetOfTodayInReadingOrderAndEscapeGivesTheKeyboardBack)
{
    serveTodaysSheets();
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    walkFocus(todaysSheets(window), {
                                        {QStringLiteral("work.done.sheet"), QStringLiteral("work.done.t-ship")},
                                        {QStringLiteral("work.unfinished.sheet"), QStringLiteral("work.unfinished.open")},
                                        {QStringLiteral("driver.profile.editor"),
                                         QStringLiteral("driver.profile.edit.impl-codex")},
                                    });
}

TEST_F(LiveSheetFocusOfTheComputerTest, TabWalksEachSheetOfTheOwnersComputerInReadingOrderAndEscapeGivesTheKeyboardBack)
{
    serveTheOwnersComputer();
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    walkFocus(computersSheets(window),
              {
                  {QStringLiteral("dashboard.connectPhone"), QStringLiteral("dashboard.getStarted.connectPhone.connect")},
                  {QStringLiteral("connection.phoneSheet"), QStringLiteral("connection.connectPhone")},
                  {QStringLiteral("accountSetup.sheet"), QStringLiteral("accountSetup.acct-work.reconnect")},
                  {QStringLiteral("dashboard.computer.sheet"), QStringLiteral("dashboard.addComputer")},
              });
}

TEST_F(LiveSheetFocusOfWorkTest, TabWalksTheEvidenceSheetInReadingOrderAndEscapeGivesTheKeyboardBack)
{
    serveWebsiteWithItsLead(paired);
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    walkFocus({evidenceSheet(window)},
              {{QStringLiteral("dashboard.work.evidenceSheet"), QStringLiteral("dashboard.work.evidence."),
                QStringLiteral("desktop.places.content")}});
}

TEST_F(LiveSheetFocusOfTheAssistantTest, TabWalksTheApprovalReviewInReadingOrderAndEscapeGivesTheKeyboardBack)
{
    serveCutMainApproval(QStringLiteral("make release"), QStringLiteral("make release NOTES=all"));
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    walkFocus({approvalSheet(window)},
              {{QStringLiteral("conversation.approval.review.sheet"), QStringLiteral("conversation.approval.review")}});
}

// The new-terminal sheet opened from the empty terminal's button, as a first terminal is made.
TEST_F(LiveSheetFocusOfTheTerminalTest, TabWalksTheNewTerminalSheetInReadingOrderAndEscapeGivesTheKeyboardBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
        GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
    QString window;
    startPairedDesk(paired, window, terminalEnvironment());
    if (HasFatalFailure())
        return;
    const QString button = QStringLiteral("terminal.empty.newTab");
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"),
                                 [&] { return named(QStringLiteral("workplace.allTerminals")).has_value(); }))
        << "Work never offered its terminals";
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("workplace.allTerminals"), [&] { return named(button).has_value(); }))
        << "All terminals never showed the empty terminal";
    const Sheet sheet{.what = "the new-terminal sheet",
                      .name = QStringLiteral("terminal.newSession"),
                      .open = [&] {
                          return clickUntilOpened(window, button, [&] { return shows(QStringLiteral("terminal.newSession")); });
                      }};
    walkFocus({sheet}, {{QStringLiteral("terminal.newSession"), button}});
    EXPECT_TRUE(tmuxSessions().empty()) << "closing the sheet created a session";
}

} // namespace
} // namespace pelorin::test::live
