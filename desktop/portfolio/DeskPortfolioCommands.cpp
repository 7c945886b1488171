#include "desktop/portfolio/DeskPortfolioCommands.h"

namespace pelorin {

DeskPortfolioCommands::DeskPortfolioCommands(std::shared_ptr<DeskPortfolioPendingStoring> journal,
                                             DeskPortfolioClientFactory makeClient, DeskPortfolioNow now,
                                             QObject* parent)
    : QObject(parent), journal_(std::move(journal)), makeClient_(std::move(makeClient)), now_(std::move(now))
{
}

DeskPortfolioCommands::~DeskPortfolioCommands()
{
    lifetime_.cancel();
}

} // namespace pelorin
