// What the widget-tree probe writes of a window: an ordinary field's text, never the text of a
// field that hides what is typed, only its length.

#include "desktop/testing/DeskWidgetTreeProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(DeskWidgetTreeProbe, AFieldThatHidesItsTextIsWrittenAsMaskedWithoutIt)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* address = new QLineEdit(QStringLiteral("studio.local:8443"), &window);
    address->setObjectName(QStringLiteral("address"));
    column->addWidget(address);
    // Password, PasswordEchoOnEdit and NoEcho are the echo modes that hide typed text; a probe
    // that checked for Password alone would write out the other two.
    for (const auto mode : {QLineEdit::Password, QLineEdit::PasswordEchoOnEdit, QLineEdit::NoEcho}) {
        auto* key = new QLineEdit(QStringLiteral("vt_owner_secret"), &window);
        key->setObjectName(QStringLiteral("key"));
        key->setEchoMode(mode);
        column->addWidget(key);
    }
    window.show();

    const QByteArray written = DeskWidgetTreeProbe::describe(&window);
    // Searches the raw bytes, so the text may not turn up under any key of any widget.
    EXPECT_FALSE(written.contains("vt_owner_secret")) << written.constData();
    int keys = 0;
    for (const QJsonValue entry : QJsonDocument::fromJson(written).object()["widgets"].toArray()) {
        const QJsonObject widget = entry.toObject();
        if (widget["name"] == QStringLiteral("address")) {
            EXPECT_EQ(widget["text"].toString(), QStringLiteral("studio.local:8443"));
        }
        if (widget["name"] == QStringLiteral("key")) {
            ++keys;
            // The length of the hidden text: "vt_owner_secret" has 15 characters.
            EXPECT_EQ(widget["masked"].toInt(), 15);
            EXPECT_FALSE(widget.contains("text"));
        }
    }
    // Without this count the test would pass if the probe left the hidden fields out altogether,
    // as the checks in the loop would never run.
    EXPECT_EQ(keys, 3);
}

} // namespace
} // namespace pelorin
