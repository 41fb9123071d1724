#include "shell/termination.hpp"

#include <csignal>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "utils/platform/termination_signals.hpp"

namespace talven::shell {

void wait_for_termination_signal() {
  boost::asio::io_context ioc;
  boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([](const boost::system::error_code&, int) {});
  // The handler is in place: a request held back during start-up is delivered now.
  platform::release_termination_signals();
  ioc.run();
}

}  // namespace talven::shell
