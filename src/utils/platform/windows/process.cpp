#include "utils/platform/process.hpp"
#include "utils/platform/kill.hpp"

#include "utils/platform/win_command_line.hpp"
#include "utils/platform/windows/env_block.hpp"
#include "utils/platform/windows/job_internal.hpp"
#include "utils/platform/windows/win_base.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace talven::platform {

using win::UniqueHandle;

namespace {
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

// ---- pipes

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

PipeReader::~PipeReader() {
  if (handle_ != -1) ::CloseHandle(as_handle(handle_));
}

std::expected<std::size_t, std::string> PipeReader::read(std::span<char> buffer) {
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0x40000000));
  if (::ReadFile(as_handle(handle_), buffer.data(), want, &got, nullptr)) return got;
  DWORD code = ::GetLastError();
  // Every writer closed: the end of the stream, not an error.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
  return std::unexpected(win::error_text(code));
}

std::expected<std::string, std::string> PipeReader::read_to_end() {
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

PipeWriter& PipeWriter::operator=(PipeWriter&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

PipeWriter::~PipeWriter() { close(); }

void PipeWriter::close() {
  if (handle_ != -1) ::CloseHandle(as_handle(handle_));
  handle_ = -1;
}

std::expected<void, std::string> PipeWriter::write_all(std::string_view bytes) {
  if (handle_ == -1) return std::unexpected(std::string("the pipe is closed"));
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x40000000));
    DWORD written = 0;
    if (!::WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(win::last_error_text());
    }
    bytes.remove_prefix(written);
  }
  return {};
}

// ---- child

struct Child::State {
  UniqueHandle process;
  DWORD pid = 0;
  std::mutex mutex;
  std::optional<PipeWriter> in;
  std::optional<PipeReader> out;
  std::optional<PipeReader> err;
};

Child::Child(std::shared_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
// The process handle keeps the id from being reused while any Child refers to it; closing it neither
// waits for nor ends the process.
Child::~Child() = default;

std::uint32_t Child::pid() const { return state_->pid; }

std::optional<PipeWriter> Child::take_stdin() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->in, std::nullopt);
}
std::optional<PipeReader> Child::take_stdout() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->out, std::nullopt);
}
std::optional<PipeReader> Child::take_stderr() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->err, std::nullopt);
}

namespace {

std::expected<ExitStatus, std::string> exit_status(HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return std::unexpected(win::last_error_text());
  ExitStatus s;
  s.code = static_cast<int>(code);
  return s;
}

}  // namespace

std::expected<ExitStatus, std::string> Child::wait() {
  if (::WaitForSingleObject(state_->process.get(), INFINITE) == WAIT_FAILED) {
    return std::unexpected(win::last_error_text());
  }
  return exit_status(state_->process.get());
}

std::expected<std::optional<ExitStatus>, std::string> Child::try_wait() {
  DWORD r = ::WaitForSingleObject(state_->process.get(), 0);
  if (r == WAIT_TIMEOUT) return std::optional<ExitStatus>();
  if (r == WAIT_FAILED) return std::unexpected(win::last_error_text());
  auto s = exit_status(state_->process.get());
  if (!s) return std::unexpected(s.error());
  return std::optional<ExitStatus>(*s);
}

std::expected<void, std::string> Child::kill() {
  if (::WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0) return {};
  if (!::TerminateProcess(state_->process.get(), 1)) {
    DWORD code = ::GetLastError();
    // Access is denied once the process is already terminating.
    if (::WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0) return {};
    return std::unexpected(win::error_text(code));
  }
  return {};
}

void Child::kill_tree() {
  // The process handle this Child holds keeps the id from being given to another process meanwhile.
  if (::WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0) return;
  kill_process_tree(state_->pid);
}

// ---- spawn

namespace {

bool has_separator(const std::wstring& p) { return p.find_first_of(L"\\/:") != std::wstring::npos; }

bool is_file(const std::wstring& p) {
  DWORD attrs = ::GetFileAttributesW(p.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A bare program name is looked up in the child's PATH (with .exe, .cmd and .bat tried when it has no
// extension), so a PATH override picks the tool in the private tool folders. None: let CreateProcessW
// search the usual places.
std::optional<std::wstring> search_child_path(const std::wstring& program, const EnvOverrides& env) {
  if (has_separator(program)) return std::nullopt;
  auto path = win::child_path(env);
  if (!path) return std::nullopt;
  bool has_ext = program.find(L'.') != std::wstring::npos;
  std::vector<std::wstring> names = has_ext ? std::vector<std::wstring>{program}
                                            : std::vector<std::wstring>{program + L".exe", program + L".cmd", program + L".bat"};
  std::size_t start = 0;
  while (start <= path->size()) {
    std::size_t end = path->find(L';', start);
    if (end == std::wstring::npos) end = path->size();
    std::wstring dir = path->substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    for (const auto& name : names) {
      std::wstring candidate = dir + L"\\" + name;
      if (is_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

UniqueHandle inheritable_copy(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return {};
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return UniqueHandle(copy);
}

struct AttributeList {
  std::vector<char> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  explicit AttributeList(DWORD count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage.resize(size);
    list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(list, count, 0, &size)) list = nullptr;
  }
  ~AttributeList() {
    if (list != nullptr) ::DeleteProcThreadAttributeList(list);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
};

}  // namespace

std::expected<Child, SpawnError> spawn(const SpawnOptions& options) {
  auto start_error = [](std::string reason) { return std::unexpected(SpawnError{SpawnError::Step::Start, std::move(reason)}); };
  if (options.in.kind() == Stdio::Kind::SameAsStdout || options.out.kind() == Stdio::Kind::SameAsStdout) {
    return start_error("Stdio::same_as_stdout() is only for standard error");
  }

  std::wstring program = options.program.wstring();
  auto resolved = search_child_path(program, options.env);
  std::string program_text = win::narrow(resolved.value_or(program));
  auto command_line = windows_command_line(program_text, options.args);
  if (!command_line) return start_error(command_line.error());
  std::wstring cmd = win::widen(*command_line);
  std::wstring env = win::environment_block(options.env, false);
  std::wstring cwd = options.cwd ? options.cwd->wstring() : std::wstring();

  auto state = std::make_shared<Child::State>();
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle child_side[3];
  const Stdio* streams[3] = {&options.in, &options.out, &options.err};
  const DWORD std_ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE handles[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i) {
    const Stdio& s = *streams[i];
    switch (s.kind()) {
      case Stdio::Kind::Inherit:
        child_side[i] = inheritable_copy(::GetStdHandle(std_ids[i]));
        break;
      case Stdio::Kind::SameAsStdout:
        break;  // filled in below
      case Stdio::Kind::Null:
        child_side[i] = UniqueHandle(::CreateFileW(L"NUL", i == 0 ? GENERIC_READ : GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
        if (!child_side[i].valid()) return start_error("NUL: " + win::last_error_text());
        break;
      case Stdio::Kind::File: {
        bool append = s.mode() == Stdio::FileMode::Append;
        DWORD access = i == 0 ? GENERIC_READ : (append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE);
        DWORD disposition = i == 0 ? OPEN_EXISTING : (append ? OPEN_ALWAYS : CREATE_ALWAYS);
        child_side[i] = UniqueHandle(::CreateFileW(s.path().c_str(), access,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!child_side[i].valid()) {
          return std::unexpected(SpawnError{SpawnError::Step::OpenFile, s.path().string() + ": " + win::last_error_text()});
        }
        break;
      }
      case Stdio::Kind::Pipe: {
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return start_error(win::last_error_text());
        HANDLE parent_end = i == 0 ? write_end : read_end;
        // Only the child's end is inherited; the parent's end must not leak into other children.
        ::SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0);
        child_side[i] = UniqueHandle(i == 0 ? read_end : write_end);
        auto parent = reinterpret_cast<std::intptr_t>(parent_end);
        if (i == 0) {
          state->in.emplace(parent);
        } else {
          (i == 1 ? state->out : state->err).emplace(parent);
        }
        break;
      }
    }
    handles[i] = child_side[i].get();
  }
  if (options.err.kind() == Stdio::Kind::SameAsStdout) handles[2] = handles[1];

  // Exactly these handles are inherited, whatever else in the application is inheritable.
  std::vector<HANDLE> inherit;
  for (HANDLE h : handles) {
    if (h != nullptr && std::find(inherit.begin(), inherit.end(), h) == inherit.end()) inherit.push_back(h);
  }
  AttributeList attrs(1);
  if (attrs.list == nullptr) return start_error(win::last_error_text());
  if (!inherit.empty() && !::UpdateProcThreadAttribute(attrs.list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                                       inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return start_error(win::last_error_text());
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = handles[0];
  si.StartupInfo.hStdOutput = handles[1];
  si.StartupInfo.hStdError = handles[2];
  si.lpAttributeList = attrs.list;

  bool into_job = options.assign_to_job && win::cleanup_job() != nullptr;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (options.hidden) flags |= CREATE_NO_WINDOW;
  if (options.new_process_group) flags |= CREATE_NEW_PROCESS_GROUP;
  // Created suspended so it joins the job before it can start anything that would escape it.
  if (into_job) flags |= CREATE_SUSPENDED;

  PROCESS_INFORMATION pi{};
  BOOL ok = ::CreateProcessW(resolved ? resolved->c_str() : nullptr, cmd.data(), nullptr, nullptr, !inherit.empty(),
                             flags, env.data(), cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi);
  if (!ok) return start_error(win::last_error_text());
  UniqueHandle thread(pi.hThread);
  state->process = UniqueHandle(pi.hProcess);
  state->pid = pi.dwProcessId;
  if (into_job) {
    win::assign_to_cleanup_job(pi.hProcess, pi.dwProcessId);
    ::ResumeThread(pi.hThread);
  }
  return Child(std::move(state));
}

}  // namespace talven::platform
