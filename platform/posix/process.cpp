#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace platform {
namespace {

ExitSeam exit_seam = nullptr;
DebuggerProbe debugger_probe = nullptr;
OpenerSeam opener_seam = nullptr;

std::string& sink() {
  // Never destroyed: texts may be sent during the exit-time releases.
  static std::string* text = new std::string();
  return *text;
}

void append_quoted(std::string& out, const char* arg, bool always) {
  const bool needs = always || !*arg || std::strpbrk(arg, " \t") != nullptr;
  if (!needs) {
    out += arg;
    return;
  }
  out += '"';
  for (const char* p = arg; *p; ++p) {
    if (*p == '"') out += '\\';
    out += *p;
  }
  out += '"';
}

bool real_debugger_attached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 10, "TracerPid:") == 0) {
      return std::atoi(line.c_str() + 10) != 0;
    }
  }
  return false;
}

void real_open_with_desktop(const char* path) {
  std::string arg = path ? path : "";
  // An opener would read a leading '-' as an option.
  if (!arg.empty() && arg[0] == '-') arg = "./" + arg;
  // Two forks so the opener is not left as our child.
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    if (fork() == 0) {
      setsid();
      int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
      }
      char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(arg.c_str()), nullptr};
      execvp(argv[0], argv);
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string quote_command_line(int argc, const char* const* argv) {
  std::string out;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) out += ' ';
    append_quoted(out, argv[i] ? argv[i] : "", i == 0);
  }
  return out;
}

std::string process_command_line() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<const char*> argv;
  size_t start = 0;
  while (start < raw.size()) {
    argv.push_back(raw.c_str() + start);
    start += std::strlen(raw.c_str() + start) + 1;
  }
  return quote_command_line(static_cast<int>(argv.size()), argv.data());
}

void exit_process(int code) {
  if (exit_seam) {
    exit_seam(code);
    return;
  }
  std::fflush(nullptr);
  std::exit(code);
}

void set_exit_seam(ExitSeam seam) { exit_seam = seam; }

bool debugger_attached() { return debugger_probe ? debugger_probe() : real_debugger_attached(); }

void set_debugger_probe(DebuggerProbe probe) { debugger_probe = probe; }

void debugger_output(const char* text) {
  if (!text) text = "";
  sink() += text;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

const std::string& debugger_sink() { return sink(); }
void clear_debugger_sink() { sink().clear(); }

void open_with_desktop(const char* path) {
  if (opener_seam) {
    opener_seam(path);
    return;
  }
  real_open_with_desktop(path);
}

void set_opener_seam(OpenerSeam seam) { opener_seam = seam; }

}  // namespace platform
