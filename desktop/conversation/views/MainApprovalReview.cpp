/*
 * Connects an approval sheet to the store: it reads the approval's whole input, refreshes the
 * sheet as the read and the acknowledgement arrive, and sends the answer. The review is a child of
 * the sheet, which deletes itself on closing, so both can vanish during a read. Work that crosses
 * an await therefore holds weak pointers and its own copies.
 */
#include "desktop/conversation/views/MainApprovalReview.h"

#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinScreen.h"
#include "design/PelorinSheetKeys.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/ConversationRowViews.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A free function with parameters by value, so the answer does not depend on the review, which
// goes away with its sheet.
QCoro::Task<> answerFromReview(QPointer<LeadConversationStore> store, MainApproval approval, bool allow, bool reviewed)
{
    if (!store)
        co_return;
    co_await store->approvals().respondToMainApproval(std::move(approval), allow, reviewed);
}

} // namespace

MainApprovalReview::MainApprovalReview(LeadConversationStore& store, MainApproval approval,
                                       MainApprovalReviewSheet& sheet)
    : QObject(&sheet), store_(&store), approval_(std::move(approval)), sheet_(&sheet)
{
    connect(&sheet, &MainApprovalReviewSheet::acknowledgedChanged, this, [this](bool on) {
        acknowledged_ = on;
        show();
    });
    connect(&sheet, &MainApprovalReviewSheet::allowRequested, this, [this] {
        // The rule is tested again on the request itself; if it does not hold, nothing is sent and
        // the sheet stays open.
        if (MainApprovalReviewState::canAllowWith(approval_, read_, acknowledged_))
            answer(true);
    });
    connect(&sheet, &MainApprovalReviewSheet::denyRequested, this, [this] { answer(false); });
    show();
}

void MainApprovalReview::start()
{
    if (started_)
        return;  // one read per sheet
    started_ = true;
    scope_.spawn(&MainApprovalReview::readWhole);
}

QCoro::Task<> MainApprovalReview::readWhole()
{
    const QPointer self(this);
    const QPointer<LeadConversationStore> store = store_;
    if (!store)
        co_return;
    // A copy is given away because the answer still needs approval_ later.
    MainApproval approval = approval_;
    const MainApprovalReviewRead read = co_await store->approvals().reviewInput(std::move(approval));
    if (!self)
        co_return;  // the sheet closed meanwhile
    read_ = read;
    show();
}

void MainApprovalReview::show()
{
    if (sheet_)
        sheet_->setState(state());
}

void MainApprovalReview::answer(bool allow)
{
    // Copied before the sheet is closed, since closing sets off the deletion of the sheet and of
    // this object with it. The dialog result is Rejected for Allow as well, so it does not tell
    // the two answers apart.
    const QPointer<LeadConversationStore> store = store_;
    const MainApproval approval = approval_;
    if (sheet_)
        sheet_->done(QDialog::Rejected);
    // An Allow from here is a reviewed one; a Deny never needs to be.
    spawn(&answerFromReview, store, approval, allow, allow);
}

MainApprovalReviewSheet* presentMainApprovalReview(LeadConversationStore& store, const MainApproval& approval,
                                                   QWidget* parent)
{
    auto* sheet = new MainApprovalReviewSheet(parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    auto* review = new MainApprovalReview(store, approval, *sheet);
    // Opening does not block, so the read starts with the sheet already showing its first state.
    sheet->open();
    review->start();
    return sheet;
}

} // namespace pelorin
