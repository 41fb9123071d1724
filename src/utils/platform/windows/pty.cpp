#include "utils/platform/pty.hpp"
#include "utils/platform/kill.hpp"

#include "utils/platform/win_command_line.hpp"
#include "utils/platform/windows/env_block.hpp"
#include "utils/platform/windows/win_base.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace talven::platform {

using win::UniqueHandle;

namespace {

std::string hresult_text(HRESULT hr) { return win::error_text(static_cast<DWORD>(hr)); }

class ConPty final : public PseudoTerminal {
 public:
  ConPty(HPCON console, UniqueHandle input, UniqueHandle output, UniqueHandle process, DWORD pid)
      : console_(console), input_(std::move(input)), output_(std::move(output)), process_(std::move(process)), pid_(pid) {}

  ~ConPty() override { close_console(); }

  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(write_mutex_);
    const auto* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 0x40000000));
      DWORD written = 0;
      if (!::WriteFile(input_.get(), p, chunk, &written, nullptr)) return std::unexpected(win::last_error_text());
      p += written;
      left -= written;
    }
    return {};
  }

  // Pipe writes are not buffered on this side; FlushFileBuffers on a pipe would instead wait for the
  // console to read everything.
  std::expected<void, std::string> flush() override { return {}; }

  std::expected<void, std::string> resize(std::uint16_t rows, std::uint16_t cols) override {
    std::lock_guard lock(console_mutex_);
    if (console_ == nullptr) return std::unexpected(std::string("the pseudo console is closed"));
    HRESULT hr = ::ResizePseudoConsole(console_, COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)});
    if (FAILED(hr)) return std::unexpected(hresult_text(hr));
    return {};
  }

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer) override {
    DWORD got = 0;
    if (::ReadFile(output_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return got;
    DWORD code = ::GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF || code == ERROR_OPERATION_ABORTED) return 0;
    return std::unexpected(win::error_text(code));
  }

  // Closing the pseudo console closes its end of the output pipe, so a blocked ReadFile returns.
  void stop_reading() override { close_console(); }

  std::optional<std::uint32_t> pid() const override { return pid_; }

  // The process handle held here keeps the id from being reused meanwhile.
  void kill_tree() override {
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return;
    kill_process_tree(pid_);
  }

  std::expected<void, std::string> kill() override {
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return {};
    if (!::TerminateProcess(process_.get(), 1) && ::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
      return std::unexpected(win::last_error_text());
    }
    return {};
  }

 private:
  void close_console() {
    std::lock_guard lock(console_mutex_);
    if (console_ != nullptr) ::ClosePseudoConsole(console_);
    console_ = nullptr;
  }

  std::mutex console_mutex_;
  HPCON console_;
  UniqueHandle input_;
  UniqueHandle output_;
  UniqueHandle process_;
  DWORD pid_;
  std::mutex write_mutex_;
};

}  // namespace

std::filesystem::path default_shell() {
  DWORD n = ::GetEnvironmentVariableW(L"COMSPEC", nullptr, 0);
  if (n > 1) {
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(L"COMSPEC", value.data(), n);
    value.resize(n);
    // Not valid Unicode (an unpaired surrogate) counts as unset.
    bool valid = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()),
                                       nullptr, 0, nullptr, nullptr) > 0;
    if (valid) return std::filesystem::path(value);
  }
  return "cmd.exe";
}

std::expected<std::unique_ptr<PseudoTerminal>, PtyStartError> start_pty(const PtyOptions& options) {
  using Step = PtyStartError::Step;
  auto fail = [](Step step, std::string reason) { return std::unexpected(PtyStartError{step, std::move(reason)}); };

  HANDLE in_read = nullptr;
  HANDLE in_write = nullptr;
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  if (!::CreatePipe(&in_read, &in_write, nullptr, 0)) return fail(Step::Writer, win::last_error_text());
  UniqueHandle console_in(in_read);
  UniqueHandle writer(in_write);
  if (!::CreatePipe(&out_read, &out_write, nullptr, 0)) return fail(Step::Reader, win::last_error_text());
  UniqueHandle reader(out_read);
  UniqueHandle console_out(out_write);

  HPCON console = nullptr;
  HRESULT hr = ::CreatePseudoConsole(COORD{static_cast<SHORT>(options.cols), static_cast<SHORT>(options.rows)},
                                     console_in.get(), console_out.get(), 0, &console);
  if (FAILED(hr)) return fail(Step::Open, hresult_text(hr));
  // The console holds its own duplicates; keeping ours would keep the output pipe open after it closes.
  console_in.reset();
  console_out.reset();
  auto close_on_error = [&](Step step, std::string reason) {
    ::ClosePseudoConsole(console);
    return fail(step, std::move(reason));
  };

  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return close_on_error(Step::Spawn, win::last_error_text());
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttrGuard() { ::DeleteProcThreadAttributeList(list); }
  } guard{attrs};
  if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof(HPCON), nullptr,
                                   nullptr)) {
    return close_on_error(Step::Spawn, win::last_error_text());
  }

  auto command_line = windows_command_line(win::narrow(options.program.wstring()), options.args);
  if (!command_line) return close_on_error(Step::Spawn, command_line.error());
  std::wstring cmd = win::widen(*command_line);
  // A terminal gets what a freshly opened console would: the registry's current system and user values
  // over the application's environment, then the terminal's own variables.
  std::wstring env = win::environment_block(options.env, true);
  std::wstring cwd = options.cwd ? options.cwd->wstring() : std::wstring();

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.lpAttributeList = attrs;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, env.data(),
                        cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi)) {
    return close_on_error(Step::Spawn, win::last_error_text());
  }
  ::CloseHandle(pi.hThread);
  return std::make_unique<ConPty>(console, std::move(writer), std::move(reader), UniqueHandle(pi.hProcess),
                                  pi.dwProcessId);
}

}  // namespace talven::platform
