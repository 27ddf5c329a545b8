#include "platform/linux/glib_scheduler.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/sim/sim_scheduler.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// Jobs for the main thread wait in one queue behind one idle source. A job queued by a running job
// runs in the same main-loop turn (an event a drain emits goes out with it), and a burst of jobs
// costs one wake-up and one turn instead of one source each. A turn runs at most this many, so
// that a job that keeps queueing work cannot starve input and drawing.
constexpr std::size_t kJobsPerTurn = 64;

gboolean run_queued(gpointer data) {
  auto& queue = *static_cast<std::shared_ptr<GlibScheduler::JobQueue>*>(data);
  for (std::size_t ran = 0; ran < kJobsPerTurn; ++ran) {
    Job job;
    {
      std::lock_guard<std::mutex> g(queue->mutex);
      if (queue->jobs.empty()) {
        queue->scheduled = false;
        return G_SOURCE_REMOVE;
      }
      job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
    }
    job();
  }
  return G_SOURCE_CONTINUE;
}

void release_queue(gpointer data) { delete static_cast<std::shared_ptr<GlibScheduler::JobQueue>*>(data); }

gboolean run_once(gpointer data) {
  (*static_cast<Job*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<Job*>(data); }

}  // namespace

GlibScheduler::GlibScheduler() : main_id_(std::this_thread::get_id()), queue_(std::make_shared<JobQueue>()) {}

support::Clock& GlibScheduler::clock() { return support::system_clock(); }

bool GlibScheduler::run_on_main(Job job) {
  if (closed_.load()) return false;
  bool add_source = false;
  {
    std::lock_guard<std::mutex> g(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
    add_source = !std::exchange(queue_->scheduled, true);
  }
  if (!add_source) return true;
  // The source holds the queue, so jobs still queued when the loop ends are released with it. It
  // may recurse: a job that waits in a nested loop (a clipboard read) still lets later jobs run.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_can_recurse(source, TRUE);
  g_source_set_callback(source, run_queued, new std::shared_ptr<JobQueue>(queue_), release_queue);
  g_source_attach(source, nullptr);
  g_source_unref(source);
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
