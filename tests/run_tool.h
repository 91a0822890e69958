// Runs the built tarnquill executable as a user would and captures what it says.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

struct ToolRun {
    // The exit status; a negative number is the signal that ended the process (on Windows,
    // the exception code).
    int status;
    std::string out;
    std::string err;
};

struct ToolOptions {
    std::filesystem::path tool;         // empty: tool_path()
    std::filesystem::path working_dir;  // empty: the test's own
    std::filesystem::path stdout_file;  // empty: captured into ToolRun::out
    bool read_only_stdout = false;      // standard output is open, but only for reading
    bool close_stdout = false;          // on Windows: no valid standard output handle
    bool broken_pipe_stdout = false;    // standard output is a pipe nobody reads any more
    bool broken_pipe_stderr = false;    // standard error is such a pipe; ToolRun::err stays empty
    // POSIX only: standard output is a terminal whose other end has closed.
    bool hung_up_terminal_stdout = false;
    // POSIX only: run as an ordinary user even when the tests run as root.
    bool unprivileged = false;
};

// The tarnquill executable (tarnquill.exe on Windows) beside the test executable.
std::filesystem::path tool_path();

// Runs the tool with `args` (UTF-8; on Windows they reach the tool as wide strings), its
// standard input empty. The TARNQUILL_TEST_WRAPPER environment variable, when set, is a
// space-separated command (valgrind, say) that the tool runs under.
ToolRun run_tool(const std::vector<std::string>& args, const ToolOptions& options = {});

}  // namespace fixtures
