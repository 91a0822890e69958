#include "run_tool.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "fixtures.h"

namespace fixtures {
namespace {

std::vector<std::string> wrapper_command() {
    std::vector<std::string> words;
    if (const char* wrapper = std::getenv("TARNQUILL_TEST_WRAPPER")) {
        std::istringstream stream(wrapper);
        for (std::string word; stream >> word;) {
            words.push_back(word);
        }
    }
    return words;
}

// With TARNQUILL_REPORT_DIR set, each report the tool prints is also kept in that folder, one
// file per run, for the report's schema test to check. Test processes run side by side and a
// process id may come back: the random part keeps their files apart. Only an inspection and a
// verification print a report; --help and --version print text.
void keep_report(const std::vector<std::string>& args, const ToolRun& run,
                 const ToolOptions& options) {
    const char* dir = std::getenv("TARNQUILL_REPORT_DIR");
    // The option that names the image: the one argument, or the one beside --progress=json.
    const std::string* image = args.size() == 1 ? &args[0] : nullptr;
    if (args.size() == 2 && (args[0] == "--progress=json") != (args[1] == "--progress=json")) {
        image = args[0] == "--progress=json" ? &args[1] : &args[0];
    }
    if (dir == nullptr || *dir == '\0' || image == nullptr) {
        return;
    }
    // A verification that found another disc prints its report all the same.
    const bool inspected = run.status == 0 && image->rfind("--inspect-image=", 0) == 0;
    const bool verified = !run.out.empty() && image->rfind("--verify-image=", 0) == 0;
    if (!inspected && !verified) {
        return;
    }
    if (!options.stdout_file.empty() && !std::filesystem::is_regular_file(options.stdout_file)) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    static std::atomic<unsigned> counter{0};
    static const std::string run_name =
        std::to_string(std::random_device{}()) + "-" + std::to_string(std::random_device{}());
    const std::filesystem::path path =
        std::filesystem::path(dir) /
        ("report-" + run_name + "-" + std::to_string(counter++) + ".json");
    std::ofstream out(path, std::ios::binary);
    out << (options.stdout_file.empty() ? run.out : slurp(options.stdout_file));
    if (!out.flush()) {
        throw std::runtime_error("cannot keep the report in " + path.string());
    }
}

#ifdef _WIN32

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(utf8.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length == 0 || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size,
                                             wide.data(), length) != length) {
        throw std::runtime_error("argument is not UTF-8");
    }
    return wide;
}

// Quotes one word so that the C runtime's command-line parser gives it back unchanged:
// backslashes are literal except in front of a quote, where they and the quote are escaped.
void append_quoted(std::wstring& line, const std::wstring& word) {
    if (!line.empty()) {
        line += L' ';
    }
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        line += c;
        backslashes = 0;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// A handle that the child inherits and that closes when the run is over.
class InheritedHandle {
  public:
    InheritedHandle(const std::wstring& path, DWORD access, DWORD disposition) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        handle_ = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot open a standard stream of the tool");
        }
    }
    ~InheritedHandle() { ::CloseHandle(handle_); }
    InheritedHandle(const InheritedHandle&) = delete;
    InheritedHandle& operator=(const InheritedHandle&) = delete;

    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

#else

constexpr uid_t kNobody = 65534;

void redirect(int fd, const std::filesystem::path& path, int flags) {
    const int opened = ::open(path.c_str(), flags, 0644);
    if (opened < 0 || ::dup2(opened, fd) < 0) {
        _exit(127);
    }
    ::close(opened);
}

#endif

}  // namespace

#ifdef _WIN32

std::filesystem::path tool_path() {
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (length == 0) {
            throw std::runtime_error("GetModuleFileNameW failed");
        }
        if (length < module.size()) {
            module.resize(length);
            break;
        }
        module.resize(2 * module.size());
    }
    return std::filesystem::path(module).parent_path() / L"tarnquill.exe";
}

ToolRun run_tool(const std::vector<std::string>& args, const ToolOptions& options) {
    const TempDir capture;
    const std::filesystem::path out_path =
        options.stdout_file.empty() ? capture.path() / "stdout" : options.stdout_file;
    const std::filesystem::path err_path = capture.path() / "stderr";

    std::wstring command_line;
    for (const std::string& word : wrapper_command()) {
        append_quoted(command_line, widen(word));
    }
    append_quoted(command_line, (options.tool.empty() ? tool_path() : options.tool).wstring());
    for (const std::string& arg : args) {
        append_quoted(command_line, widen(arg));
    }

    const InheritedHandle in(L"NUL", GENERIC_READ, OPEN_EXISTING);
    // Read-only, the file is there to write to but every write fails.
    const InheritedHandle out(out_path.wstring(),
                              options.read_only_stdout ? GENERIC_READ : GENERIC_WRITE,
                              options.read_only_stdout ? OPEN_ALWAYS : CREATE_ALWAYS);
    const InheritedHandle err(err_path.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = options.close_stdout ? INVALID_HANDLE_VALUE : out.get();
    // The pipe's reading end is closed before the tool starts, so no write can ever be read.
    HANDLE pipe_read = nullptr;
    HANDLE pipe_write = nullptr;
    if (options.broken_pipe_stdout || options.broken_pipe_stderr) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        if (!::CreatePipe(&pipe_read, &pipe_write, &inherit, 0)) {
            throw std::runtime_error("CreatePipe failed");
        }
        ::CloseHandle(pipe_read);
    }
    if (options.broken_pipe_stdout) {
        startup.hStdOutput = pipe_write;
    }
    startup.hStdError = options.broken_pipe_stderr ? pipe_write : err.get();
    const std::wstring working_dir = options.working_dir.wstring();
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                          nullptr, working_dir.empty() ? nullptr : working_dir.c_str(), &startup,
                          &process)) {
        throw std::runtime_error("CreateProcessW failed");
    }
    ::CloseHandle(process.hThread);
    if (pipe_write != nullptr) {
        ::CloseHandle(pipe_write);
    }
    DWORD exit_code = 0;
    const bool waited = ::WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                        ::GetExitCodeProcess(process.hProcess, &exit_code);
    ::CloseHandle(process.hProcess);
    if (!waited) {
        throw std::runtime_error("waiting for the tool failed");
    }
    ToolRun run;
    // An exception that ended the process leaves its code, whose top bit makes it negative.
    run.status = static_cast<int>(exit_code);
    run.out = options.stdout_file.empty() ? slurp(out_path) : std::string();
    run.err = slurp(err_path);
    keep_report(args, run, options);
    return run;
}

#else

std::filesystem::path tool_path() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tarnquill";
}

ToolRun run_tool(const std::vector<std::string>& args, const ToolOptions& options) {
    const TempDir capture;
    const std::filesystem::path out_path =
        options.stdout_file.empty() ? capture.path() / "stdout" : options.stdout_file;
    const std::filesystem::path err_path = capture.path() / "stderr";

    std::vector<std::string> command = wrapper_command();
    command.push_back((options.tool.empty() ? tool_path() : options.tool).string());
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // The pipe's reading end is closed before the tool starts, so no write can ever be read.
    int broken_pipe[2] = {-1, -1};
    if (options.broken_pipe_stdout || options.broken_pipe_stderr) {
        if (::pipe(broken_pipe) != 0) {
            throw std::runtime_error("pipe failed");
        }
        ::close(broken_pipe[0]);
    }
    // The terminal's master side is closed before the tool starts, so it is hung up from the first.
    int hung_up_terminal = -1;
    if (options.hung_up_terminal_stdout) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            (hung_up_terminal = ::open(::ptsname(master), O_WRONLY | O_NOCTTY)) < 0) {
            throw std::runtime_error("cannot open a pseudo-terminal");
        }
        ::close(master);
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        // Read-only, the file is there to write to but every write fails.
        redirect(STDOUT_FILENO, out_path,
                 options.read_only_stdout ? O_RDONLY | O_CREAT : O_WRONLY | O_CREAT | O_TRUNC);
        redirect(STDERR_FILENO, err_path, O_WRONLY | O_CREAT | O_TRUNC);
        if (options.close_stdout) {
            ::close(STDOUT_FILENO);
        }
        if (options.broken_pipe_stdout && ::dup2(broken_pipe[1], STDOUT_FILENO) < 0) {
            _exit(127);
        }
        if (options.broken_pipe_stderr && ::dup2(broken_pipe[1], STDERR_FILENO) < 0) {
            _exit(127);
        }
        if (options.hung_up_terminal_stdout && ::dup2(hung_up_terminal, STDOUT_FILENO) < 0) {
            _exit(127);
        }
        if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) {
            _exit(127);
        }
        if (options.unprivileged && ::geteuid() == 0 &&
            (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            _exit(127);
        }
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    if (broken_pipe[1] >= 0) {
        ::close(broken_pipe[1]);
    }
    if (options.hung_up_terminal_stdout) {
        ::close(hung_up_terminal);
    }
    int wait_status = 0;
    if (::waitpid(pid, &wait_status, 0) != pid) {
        throw std::runtime_error("waitpid failed");
    }
    ToolRun run;
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
    run.out = options.stdout_file.empty() ? slurp(out_path) : std::string();
    run.err = slurp(err_path);
    keep_report(args, run, options);
    return run;
}

#endif

}  // namespace fixtures
