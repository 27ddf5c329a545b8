#pragma once
// Terminal applications by name. Two answers: a terminal for certain (perching and the magic
// optimizer keep out of it), and a window that may be one, where the magic optimizer never sends a
// key it cannot read back first: in a shell Ctrl+C stops the running program.
#include <string>
#include <string_view>
#include <vector>

namespace kivo::window_perch {

// A terminal application, by the name it shows or by any of its identities (executable, WM_CLASS,
// application id; ListedWindow::owner_ids). The one application test of every path that must keep
// out of terminals: perching, and the magic optimizer's capture, paste-back and undo (through the
// focused-field probe). Terminal elements inside other applications: has_terminal_dom_or_ancestor.
bool is_terminal_application(std::string_view name, const std::vector<std::string>& ids = {});

// A terminal for certain, an application nothing is known of (no name, no identity), or one whose
// name or identity holds a word that terminals and shells are named with ("WindTerm", "Termux",
// "Console", "Cloud Shell", "tmux").
bool may_be_terminal_application(std::string_view name, const std::vector<std::string>& ids = {});

}  // namespace kivo::window_perch
