#include "utils/platform/process_info.hpp"

namespace talven::platform {

// Windows offers no cheap, reliable way to read another process's working directory; the recorded id is
// trusted as it always was there.
bool process_works_in_folder(std::uint32_t, const std::filesystem::path&) { return true; }

}  // namespace talven::platform
