#pragma once
// A web view hands each key to its page and, when the page leaves a key alone, sends it through
// GTK once more; the view takes the next key it is given for that one and passes it to GTK's own
// bindings instead of the page. GTK drops a key press for a window it no longer shows, so when the
// page answers after its window was hidden (a busy web process, a panel closed by its shortcut
// while the shortcut's Alt was still on its way to the page, or by Escape) the view would take the
// user's first key at the next showing for the dropped one: the page would see only its release.
// While one of these lives, such a press is handed to the view itself. Main thread, after GTK is
// initialised; one at a time.

namespace kivo::platform::linux_desktop {

class ResentKeyDelivery {
 public:
  ResentKeyDelivery();
  ~ResentKeyDelivery();
  ResentKeyDelivery(const ResentKeyDelivery&) = delete;
  ResentKeyDelivery& operator=(const ResentKeyDelivery&) = delete;

 private:
  unsigned snooper_ = 0;
};

}  // namespace kivo::platform::linux_desktop
