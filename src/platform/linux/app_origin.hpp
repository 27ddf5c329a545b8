#pragma once
// The program's own origin, "kivo://localhost", and its addresses. Shared by the window process's
// bridge and the module in the web process, so it needs nothing but the standard library.
#include <optional>
#include <string>
#include <string_view>

namespace kivo::platform::linux_desktop {

// Scheme and host of the program's own pages: origin "kivo://localhost".
inline constexpr std::string_view kAppScheme = "kivo";
inline constexpr std::string_view kAppOrigin = "kivo://localhost";

// The path part of a URI on the program's own origin ("kivo://localhost/pet.html?x" ->
// "/pet.html?x", "kivo://localhost" -> "/"); nullopt for any other scheme, host or port.
std::optional<std::string> app_request_path(std::string_view uri);

// The full URI of a page ("/pet.html" -> "kivo://localhost/pet.html").
std::string app_page_uri(std::string_view page);

}  // namespace kivo::platform::linux_desktop
