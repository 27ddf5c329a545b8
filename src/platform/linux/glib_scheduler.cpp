#include "platform/linux/glib_scheduler.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/sim/sim_scheduler.hpp"

namespace kivo::platform::linux_desktop {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<Job*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<Job*>(data); }

}  // namespace

GlibScheduler::GlibScheduler() : main_id_(std::this_thread::get_id()) {}

support::Clock& GlibScheduler::clock() { return support::system_clock(); }

bool GlibScheduler::run_on_main(Job job) {
  if (closed_.load()) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new Job(std::move(job)), delete_job);
  return true;
}

void GlibScheduler::run_on_main_after(std::chrono::nanoseconds delay, Job job) {
  if (closed_.load()) return;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
  if (ms < 0) ms = 0;
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), run_once, new Job(std::move(job)), delete_job);
}

void GlibScheduler::spawn_task(Job job) { (void)sim::start_thread("kivo-task", std::move(job), 0, false); }

void GlibScheduler::spawn_blocking(Job job) { (void)sim::start_thread("kivo-blocking", std::move(job), 0, false); }

support::Status<> GlibScheduler::spawn_thread(std::string_view name, Job job, std::size_t stack_bytes) {
  return sim::start_thread(name, std::move(job), stack_bytes, false);
}

support::Status<> GlibScheduler::run_on_thread_and_join(std::string_view name, std::size_t stack_bytes, Job job) {
  return sim::start_thread(name, std::move(job), stack_bytes, true);
}

bool GlibScheduler::on_main_thread() const { return std::this_thread::get_id() == main_id_; }

LinuxProcess::LinuxProcess(std::vector<std::string> args, std::function<void(int)> on_exit)
    : args_(std::move(args)), on_exit_(std::move(on_exit)) {}

int LinuxProcess::pid() const { return static_cast<int>(::getpid()); }

std::optional<std::string> LinuxProcess::env(std::string_view name) const {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void LinuxProcess::exit(int status) {
  if (on_exit_) on_exit_(status);
}

}  // namespace kivo::platform::linux_desktop
