#pragma once
// What the running instance does when the executable is launched again (the browser opening a
// talven:// link starts a second process, which hands its arguments over and ends).
#include "lib/context.hpp"
#include "utils/platform/single_instance.hpp"

namespace talven::shell {

class MainWindow;

// Runs on the UI thread. First the deep-link facility reports the arguments that are talven URLs as one
// "deep-link://new-url" notification (the start-up hook re-emits those); then every argument longer than
// 8 bytes that starts with "talven://" is emitted as "deep-link-received", and the main window, if there
// is one, comes to the front.
void handle_second_launch(AppContext& ctx, const platform::LaunchMessage& launch, MainWindow* window);

}  // namespace talven::shell
