/*
 * Lists waiting questions as cards in a scrolling column and passes the chosen one on to the
 * questions sheet. The constructor builds the whole page once from the rows it is given, and
 * nothing here rebuilds it, so other rows need another tab object. Each card's button carries its
 * own row into answer(), which changes the desk in a fixed order: computer, question, then place.
 * The desk is held through a guarded pointer, because a click can arrive long after construction.
 */
#include "desktop/work/views/WorkQuestionsTab.h"

#include "client/models/UuidText.h"
#include "client/store/HostStore.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinText.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/work/views/WorkNote.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

QString WorkQuestionsTab::handoffKey(const DeskQuestion& row)
{
    // The revision is part of the key, so a question revised after this list was built has another
    // key than the row kept here. Item q7 at revision r2 gives a key ending in "|q7|r2", and at r3
    // one ending in "|q7|r3".
    return upperUuidText(row.host.id) + u'|' + row.host.baseURL + u'|' + row.item.id + u'|' + row.item.revision;
}

QString WorkQuestionsTab::staleText()
{
    return QStringLiteral("Last known · verify before answering");
}

WorkQuestionsTab::WorkQuestionsTab(DeskWorkQuestionsSite& coordinator, std::vector<DeskQuestion> rows,
                                   std::optional<ProjectQuestionsDestination> destination, QString emptyMessage,
                                   QWidget* parent)
    : QScrollArea(parent), coordinator_(&coordinator), rows_(std::move(rows)), destination_(std::move(destination))
{
    setObjectName(QStringLiteral("workplace.questions"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* stack = new QWidget(page);
    // The cards stop growing at 650 pixels and stay at the top left; the stretch added below takes
    // the spare height, which would otherwise be shared out around a short list.
    stack->setMaximumWidth(650);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    outer->addWidget(stack, 0, Qt::AlignLeft | Qt::AlignTop);
    outer->addStretch(1);

    // With no rows the loop below adds nothing, so this note is then the only content of the page.
    if (rows_.empty()) {
        auto* note = new WorkNote(emptyMessage, stack);
        note->setObjectName(QStringLiteral("workplace.questions.empty"));
        column->addWidget(note);
    }
    for (const DeskQuestion& row : rows_) {
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new PelorinText(row.item.title, PelorinTypography::font(14, QFont::DemiBold),
                                      PelorinColorRole::textPrimary, content);
        title->setWrapping();
        texts->addWidget(title);
        if (!row.item.summary.isEmpty()) {
            auto* summary = new PelorinText(row.item.summary, PelorinTypography::font(12, QFont::Normal),
                                            PelorinColorRole::textSecondary, content);
            // Wrapping lets a long summary use the lines the height cap allows: at a line spacing
            // of 15 pixels the cap is 45, while a one-line summary can stay smaller.
            summary->setWrapping();
            // At most three lines.
            summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 3);
            summary->setObjectName(QStringLiteral("workplace.question.summary.") + row.item.id);
            texts->addWidget(summary);
        }
        if (row.stale) {
            auto* stale = new PelorinText(staleText(), PelorinTypography::font(11, QFont::Normal),
                                          PelorinColorRole::attention, content);
            stale->setObjectName(QStringLiteral("workplace.question.stale.") + row.item.id);
            texts->addWidget(stale);
        }
        line->addLayout(texts, 1);
        line->addSpacing(8);
        auto* answer = new QPushButton(QStringLiteral("Answer"), content);
        pelorinSecondaryAction(answer);
        answer->setObjectName(QStringLiteral("workplace.question.") + row.item.id);
        answer->setAccessibleName(QStringLiteral("Answer ") + row.item.title);
        line->addWidget(answer, 0, Qt::AlignTop);
        // The row is captured by value, so the button answers the question exactly as its card
        // shows it. Passing this as the context object ends the connection when the tab is
        // destroyed.
        connect(answer, &QPushButton::clicked, this, [this, row] { this->answer(row); });
        PelorinCard* card = pelorinCard(content, PelorinCardLevel::surface, 16);
        card->setObjectName(QStringLiteral("workplace.question.card.") + row.item.id);
        column->addWidget(card);
    }
    setWidget(page);
}

void WorkQuestionsTab::answer(const DeskQuestion& row)
{
    if (!coordinator_)
        return;
    DeskWorkQuestionsSite& desk = *coordinator_;
    desk.hosts().select(row.host);
    // There may be no workspace to take the question. The sheet is then still opened, but no
    // question is handed to it from here.
    if (DeskQuestionWorkspace* workspace = desk.questionHandoff())
        workspace->selectHandoff(handoffKey(row), destination_);
    // Navigation comes last, so that the computer and the question are already chosen when the
    // sheet opens.
    desk.go(DeskLocation{DeskPlace::work, std::nullopt, std::nullopt, DeskSheet::questions});
}

} // namespace pelorin
