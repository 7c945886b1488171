#include "client/store/ProjectRegistrationServing.h"

#include <gtest/gtest.h>

#include <memory>

namespace pelorin {
namespace {

// A computer that refuses every folder with its own words.
class RefusingRegistration : public ProjectRegistrationServing {
public:
    QCoro::Task<Expected<ProjectRegistrationResult, GatewayFailure>> registerProject(QString path) override
    {
        paths.push_back(path);
        co_return Unexpected{GatewayFailure{409, R"({"message":"That folder is already a project."})", "Conflict."}};
    }
    std::vector<QString> paths;
};

// What the add-folder control does with a registration: the reply's flag, or the owner's sentence.
QCoro::Task<> registerFolder(std::shared_ptr<ProjectRegistrationServing> service, QString path,
                             std::shared_ptr<QString> shown)
{
    const auto registered = co_await service->registerProject(path);
    *shown = registered ? QStringLiteral("added") : ProjectRegistrationFailure::message(registered.error());
}

TEST(ProjectRegistrationTest, AFailedRegistrationShowsTheComputersWords)
{
    auto service = std::make_shared<RefusingRegistration>();
    auto shown = std::make_shared<QString>();
    QCoro::Task<> task = registerFolder(service, "/srv/mobile-app", shown);
    EXPECT_EQ(service->paths, std::vector<QString>{"/srv/mobile-app"});
    EXPECT_EQ(*shown, "That folder is already a project.");
}

} // namespace
} // namespace pelorin
