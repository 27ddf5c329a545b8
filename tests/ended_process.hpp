#pragma once
// A process id that was a process a moment ago and is gone now: the id of what a killed writer
// leaves in its temporary files' names.
#include <sys/wait.h>
#include <unistd.h>

namespace kivo::test {

inline pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace kivo::test
