#include "run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "fixtures.h"

namespace fixtures {
namespace {

constexpr uid_t kNobody = 65534;

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

void redirect(int fd, const std::filesystem::path& path, int flags) {
    const int opened = ::open(path.c_str(), flags, 0644);
    if (opened < 0 || ::dup2(opened, fd) < 0) {
        _exit(127);
    }
    ::close(opened);
}

}  // namespace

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

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        redirect(STDOUT_FILENO, out_path, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(STDERR_FILENO, err_path, O_WRONLY | O_CREAT | O_TRUNC);
        if (options.close_stdout) {
            ::close(STDOUT_FILENO);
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
    int wait_status = 0;
    if (::waitpid(pid, &wait_status, 0) != pid) {
        throw std::runtime_error("waitpid failed");
    }
    ToolRun run;
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
    run.out = options.stdout_file.empty() ? slurp(out_path) : std::string();
    run.err = slurp(err_path);
    return run;
}

}  // namespace fixtures
