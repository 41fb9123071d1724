// setup-status.json as found on disk: anything reads as a status (nothing verified unless it is an object
// of booleans), and recording a tool over it leaves a file that reads with that tool verified.
#include <cstdint>
#include <string_view>

#include "commands/setup/status.hpp"
#include "commands/setup/tool_paths.hpp"
#include "support/app_data.hpp"
#include "support/scratch.hpp"

using namespace talven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto tools = fuzz::app_data_dir() / "tools";
  std::filesystem::create_directories(tools);
  fuzz::write_bytes(setup::setup_status_file(tools), {reinterpret_cast<const char*>(data), size});
  auto status = setup::SetupStatus::read(tools);
  for (const auto& [key, value] : status.members().items()) {
    if (!value.is_boolean()) fuzz::fail("a status member that is not a boolean was kept: " + key);
  }
  status.record(tools, "go");
  if (!setup::SetupStatus::read(tools).verified("go")) fuzz::fail("a recorded tool does not read back as verified");
  return 0;
}
