// The Windows test executable, run under Wine by scripts/windows-check.sh. Besides the tests it plays
// the small child programs they start (the same executable with a role as its first argument), since a
// Windows test cannot lean on /bin/sh.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "child_roles.hpp"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]).starts_with("--role=")) {
    return talven::wintest::run_role(std::string_view(argv[1]).substr(7), argc - 2, argv + 2);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
