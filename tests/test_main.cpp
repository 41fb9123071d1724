// The main of every test program: the tests run inside a private sandbox folder of this process (see
// support/process_sandbox.hpp), so parallel test processes never see each other's files and nothing of
// the user's own HOME, temporary folder or desktop session is read or changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

#include "support/process_sandbox.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  try {
    talven::testing::ProcessSandbox sandbox;
    return RUN_ALL_TESTS();
  } catch (const std::exception& e) {
    std::cerr << "test set-up failed: " << e.what() << "\n";
    return 1;
  }
}
