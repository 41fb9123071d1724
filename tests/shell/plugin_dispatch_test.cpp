#include <gtest/gtest.h>

#include <stdexcept>

#include "support/test_app.hpp"

namespace talven {
namespace {

using namespace std::chrono_literals;

// A facility whose handler throws still answers its call, with an error naming it; one that answered
// before throwing keeps its answer.
TEST(PluginDispatch, AHandlerThatThrowsAnswersWithAnError) {
  testing::TestApp app;
  app.plugins().add("test|throws", [](const Json&, shell::PluginDone) { throw std::runtime_error("boom"); });
  app.plugins().add("test|throws_nothing_known", [](const Json&, shell::PluginDone) { throw 42; });
  app.plugins().add("test|answers_then_throws", [](const Json&, shell::PluginDone done) {
    done(bindings::Reply(Json("answered")));
    throw std::runtime_error("after the answer");
  });
  auto client = app.connect();
  EXPECT_EQ(client->call_error("plugin:test|throws", Json::object(), 10s), Json("plugin `test|throws` failed: boom"));
  EXPECT_EQ(client->call_error("plugin:test|throws_nothing_known", Json::object(), 10s),
            Json("plugin `test|throws_nothing_known` failed"));
  EXPECT_EQ(client->call_ok("plugin:test|answers_then_throws", Json::object(), 10s), Json("answered"));
}

}  // namespace
}  // namespace talven
