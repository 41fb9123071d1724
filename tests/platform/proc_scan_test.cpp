#include <gtest/gtest.h>

#include "utils/platform/posix/proc_scan.hpp"

namespace talven {
namespace {

using namespace platform::posix;

TEST(ProcScan, ListeningInodesMatchStateAndExactPort) {
  // 0x0C1C = 3100, 0x7918 = 31000, 0x333C = 13116.
  const std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000:0C1C 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1111 1 0000000000000000 100 0 0 10 0\n"
      "   1: 00000000:7918 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2222 1 0000000000000000 100 0 0 10 0\n"
      "   2: 0100007F:0C1C 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 3333 1 0000000000000000 20 4 30 10 -1\n"
      "   3: 0100007F:333C 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4444 1 0000000000000000 100 0 0 10 0\n"
      "   4: 0100007F:0C1C 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 0 1 0000000000000000 100 0 0 10 0\n";
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000000000000:0C1C 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 5555 1 0000000000000000 100 0 0 10 0\n";
  EXPECT_EQ(parse_listening_inodes(tcp, 3100), (std::vector<std::uint64_t>{1111}));  // not ESTABLISHED, not inode 0
  EXPECT_EQ(parse_listening_inodes(tcp, 31000), (std::vector<std::uint64_t>{2222}));
  EXPECT_EQ(parse_listening_inodes(tcp6, 3100), (std::vector<std::uint64_t>{5555}));
  EXPECT_TRUE(parse_listening_inodes(tcp, 1).empty());
  EXPECT_TRUE(parse_listening_inodes("garbage\n\n", 3100).empty());
}

TEST(ProcScan, FolderMatchingIsByComponent) {
  EXPECT_TRUE(path_is_within("/p/shop/tmp/main", "/p/shop"));
  EXPECT_TRUE(path_is_within("/p/shop/tmp/main", "/p/shop/"));
  EXPECT_TRUE(path_is_within("/p/shop", "/p/shop"));
  EXPECT_FALSE(path_is_within("/p/shop-2/main", "/p/shop"));
  EXPECT_FALSE(path_is_within("/p/sho", "/p/shop"));
  EXPECT_FALSE(path_is_within("/usr/bin/sleep", "/p/shop"));

  EXPECT_TRUE(command_line_starts_with_folder("/p/shop/tmp/main -port 3100", "/p/shop"));
  EXPECT_TRUE(command_line_starts_with_folder("/p/shop", "/p/shop/"));
  EXPECT_TRUE(command_line_starts_with_folder("/p/shop serve", "/p/shop"));
  EXPECT_FALSE(command_line_starts_with_folder("/p/shop-2/main", "/p/shop"));
  EXPECT_FALSE(command_line_starts_with_folder("go run /p/shop/main.go", "/p/shop"));
  EXPECT_FALSE(command_line_starts_with_folder("", "/p/shop"));
}

TEST(ProcScan, ReadsThisProcess) {
  pid_t self = ::getpid();
  auto st = read_stat(self);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->ppid, ::getppid());
  EXPECT_TRUE(is_running(self));
  EXPECT_TRUE(read_exe(self).has_value());
  EXPECT_TRUE(read_cmdline(self).has_value());
  auto pids = list_pids();
  EXPECT_TRUE(std::binary_search(pids.begin(), pids.end(), self));
}

}  // namespace
}  // namespace talven
