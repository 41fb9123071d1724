#include "lib/app_entry.hpp"

int main(int argc, char** argv) { return talven::run_application(argc, argv); }
