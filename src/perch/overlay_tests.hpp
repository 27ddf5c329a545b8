#pragma once
// Elements that must not be taken for the input box or must stay outside its frame: transient
// overlays (menus, pop-overs, dialogs, pickers), picker combo boxes, layout panels and viewport
// shells, chat histories, attachment thumbnails. Pure semantics first, then the element readers.
#include <optional>
#include <string>
#include <vector>

#include "perch/ax_reader.hpp"

namespace kivo::window_perch {

bool is_transient_overlay_semantics(const std::string& role, const std::optional<std::string>& subrole,
                                    const std::vector<std::string>& classes, const std::optional<std::string>& identifier);

bool is_editable_combobox_semantics(std::optional<bool> editable, bool value_settable, bool caret_hint, bool editable_child,
                                    const std::vector<std::string>& classes, const std::optional<std::string>& identifier);

bool is_layout_panel_or_viewport_shell(const std::vector<std::string>& classes, const std::optional<std::string>& identifier,
                                       double candidate_height, double window_height);

bool is_transient_overlay_node(const AxReader& r, const AxElement& element);
// The same with the element's "AXRole" already read (one request fewer on walks that read it).
bool is_transient_overlay_node(const AxReader& r, const AxElement& element, const std::string& role);
// The same with role, class list and identifier already read (walks that need them anyway).
bool is_transient_overlay_node(const AxReader& r, const AxElement& element, const std::string& role,
                               const std::vector<std::string>& classes, const std::optional<std::string>& identifier);
bool is_inside_transient_overlay(const AxReader& r, const AxElement& element);
bool is_editable_combobox_node(const AxReader& r, const AxElement& element);
bool is_chat_history_scroll_node(const AxReader& r, const AxElement& element, bool stop_flag, double top, double height,
                                 double window_top, double window_height);
bool contains_thumbnail(const AxReader& r, const AxElement& element, unsigned depth);

}  // namespace kivo::window_perch
