#include "desktop/settings/views/SettingsAboutPane.h"

#include "design/DeskScreenHeader.h"
#include "design/PelorinAppearancePicker.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/PelorinWordmark.h"
#include "desktop/connection/views/AboutSettingsView.h"
#include "desktop/support/SupportDiagnostics.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

SettingsAboutPane::SettingsAboutPane(DesktopServices& services, Announcer& announcer, AppearanceSetting* appearance,
                                     QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(u"settings.about"_s);
    // The controls it holds take the keyboard; the page itself is no stop of its own.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(32, 28, 32, 24);
    auto* content = new QWidget(page);
    content->setMaximumWidth(880);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(new DeskScreenHeader(u"About & support"_s, std::nullopt, nullptr, content));
    wordmark_ = new PelorinWordmark(content);
    column->addWidget(wordmark_, 0, Qt::AlignLeft);
    about_ = new AboutSettingsView(SupportDiagnostics::Release::current(), services, announcer, content);
    column->addWidget(about_);
    if (appearance) {
        auto* line = new QWidget(content);
        auto* lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(0, 0, 0, 0);
        auto* label = new PelorinText(u"Appearance"_s, PelorinTextRole::emphasis, PelorinColorRole::textPrimary, line);
        lineRow->addWidget(label);
        picker_ = new PelorinAppearancePicker(appearance, line);
        picker_->setObjectName(u"settings.place.appearance"_s);
        // The row says "Appearance" once, and the whole row is set in the label's type.
        if (auto* own = picker_->findChild<PelorinText*>())
            own->hide();
        picker_->menu()->setFont(label->font());
        lineRow->addWidget(picker_);
        lineRow->addStretch(1);
        column->addWidget(line);
    }
    column->addStretch(1);
    row->addWidget(content, 1, Qt::AlignTop);
    row->addStretch(0);
    setWidget(page);
}

} // namespace pelorin
