/*
 * Shows a file dialog by running FILE_DIALOG_PROGRAM with its standard output piped back, or
 * through the test hook when one is set. file_dialog_arguments builds the command line;
 * run_dialog_program spawns it, keeps the first line it prints as the answer, and waits for it to
 * end. A failed spawn, or an exit other than a normal one with status 0, leaves the answer empty
 * and returns false.
 */
#include "platform/dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Handed to posix_spawnp so that the dialog runs with the engine's environment.
extern char** environ;

namespace platform {
namespace {

FileDialogSeam dialog_seam = nullptr;

void close_quietly(int fd) {
  if (fd >= 0) close(fd);
}

// Reads the child's output to its end, so it never blocks on a full pipe,
// and keeps the first line.
void read_first_line(int fd, std::string& answer) {
  bool line_done = false;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !line_done; ++i) {
      if (chunk[i] == '\n') {
        line_done = true;
      } else if (answer.size() < static_cast<size_t>(FILE_DIALOG_ANSWER_MAX)) {
        answer += chunk[i];
      }
    }
  }
  // A line ended by CR LF loses both.
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
}

}  // namespace

std::vector<std::string> file_dialog_arguments(bool open, const std::vector<FileFilter>& filters,
                                               const std::string& folder) {
  std::vector<std::string> arguments = {FILE_DIALOG_PROGRAM, "--file-selection"};
  if (!open) arguments.push_back("--save");
  std::string start = "--filename=" + folder;
  // The folder always ends in a slash: "/a" gives "--filename=/a/".
  if (start.back() != '/') start += '/';
  arguments.push_back(start);
  for (const FileFilter& filter : filters) {
    std::string patterns = filter.patterns;
    for (char& c : patterns) {
      // A description of "Sound" with patterns "*.wav;*.ogg" gives "--file-filter=Sound | *.wav
      // *.ogg".
      if (c == ';') c = ' ';
    }
    arguments.push_back("--file-filter=" + filter.description + " | " + patterns);
  }
  return arguments;
}

bool run_dialog_program(const std::vector<std::string>& arguments, std::string& answer) {
  answer.clear();
  if (arguments.empty() || arguments[0].empty()) return false;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // argv points into the strings of arguments, so they must stay unchanged until the spawn is
  // done.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of the child except as its descriptor 1. The parent closes its
  // write end after the spawn, or the read would never see the end.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close_quietly(pipe_fds[0]);
    close_quietly(pipe_fds[1]);
    return false;
  }
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    close_quietly(pipe_fds[0]);
    close_quietly(pipe_fds[1]);
    return false;
  }
  // The dialog reads nothing from the engine: its stdin is /dev/null, and its stdout is the pipe.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  // No descriptor of the engine but the standard three reaches the dialog.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t signals;
  sigemptyset(&signals);
  // The child starts with no signal blocked and SIGPIPE at its default action, whatever the engine
  // set for itself.
  posix_spawnattr_setsigmask(&attr, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close_quietly(pipe_fds[1]);
  if (failed != 0) {
    close_quietly(pipe_fds[0]);
    return false;
  }
  read_first_line(pipe_fds[0], answer);
  close_quietly(pipe_fds[0]);
  int status = 0;
  pid_t done = 0;
  // Retried on EINTR, so that the child is always reaped.
  while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (done != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    answer.clear();
    return false;
  }
  return true;
}

bool show_file_dialog(bool open, const std::vector<FileFilter>& filters, const std::string& folder,
                      std::string& answer) {
  if (dialog_seam != nullptr) return dialog_seam(open, filters, folder, answer);
  return run_dialog_program(file_dialog_arguments(open, filters, folder), answer);
}

void set_file_dialog_seam(FileDialogSeam seam) { dialog_seam = seam; }

}  // namespace platform
