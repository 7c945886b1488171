/*
 * Builds the link as a hand-painted button above a caption, both driven by the one stored url. A
 * click asks the desktop services to open that url as it stands at that moment, so setUrl()
 * changes the target without a new connection. The button takes its size from the labels laid out
 * inside it and paints only the tinted face behind them.
 */
#include "desktop/questions/views/ProjectQuestionsEntry.h"

#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/questions/views/QuestionQueueRestyle.h"
#include "desktop/support/DesktopServices.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A large bordered button in the accent's tint: the title and its symbol at the leading edge.
class EntryButton : public QAbstractButton {
public:
    explicit EntryButton(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 9, 12, 9);
        row->setSpacing(8);
        title_ = new PelorinText(u"Project questions"_s, PelorinTypography::font(15, QFont::DemiBold),
                                 PelorinColorRole::accent, this);
        row->addWidget(title_);
        auto* symbol = new PelorinSymbol(u"arrow.up.right.square"_s, 15, PelorinColorRole::accent, this);
        row->addWidget(symbol);
        row->addStretch(1);
        // Nothing paints this text, as the title is a child widget; it gives the button a text of
        // its own for code and assistive tools that ask for one.
        setText(title_->text());
        useLabelColours(this);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = PelorinColors::of(this, PelorinColorRole::accent);
        QPainterPath face;
        // The half-pixel inset puts the outline's centre line on pixel centres: a button 200 wide
        // is outlined from 0.5 to 199.5.
        face.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(face, withOpacity(accent, isDown() ? 0.26 : 0.15));
        if (hasFocus()) {
            painter.setPen(QPen(accent, 1.5));
            painter.drawPath(face);
        }
    }

private:
    PelorinText* title_;
};

} // namespace

ProjectQuestionsEntry::ProjectQuestionsEntry(QUrl url, std::shared_ptr<DesktopServices> services, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), services_(std::move(services))
{
    setObjectName(u"project-questions"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    open_ = new EntryButton(this);
    open_->setObjectName(u"project-questions.open"_s);
    open_->setAccessibleName(u"Project questions"_s);
    open_->setAccessibleDescription(u"Opens your questions website in your browser."_s);
    column->addWidget(open_);
    // Reads the member, since the url parameter has been moved from by now.
    caption_ = new PelorinText(caption(url_), PelorinTypography::font(11, QFont::Normal), PelorinColorRole::textSecondary,
                               this);
    caption_->setObjectName(u"project-questions.caption"_s);
    caption_->setWrapping();
    column->addWidget(caption_);
    connect(open_, &QAbstractButton::clicked, this, [this] {
        // Without services a click does nothing.
        if (services_)
            services_->openUrl(url_);
    });
}

void ProjectQuestionsEntry::setUrl(QUrl url)
{
    url_ = std::move(url);
    caption_->setText(caption(url_));
}

// Names the host alone, leaving out port and path. A url without a host, such as one for a local
// file, is written whole so the line still says where it leads.
QString ProjectQuestionsEntry::caption(const QUrl& url)
{
    const QString host = url.host();
    return u"Open your questions website. Opens "_s + (host.isEmpty() ? url.toString() : host) + u" in your browser."_s;
}

} // namespace pelorin
