#pragma once
// Secrets named as such in the text: a password, secret or key written after its label
// ("password is …", "DB_PASSWORD=…", "密码：…", "Passwort: …", "root password …", "password changed
// to …") or inside a service address ("scheme://user:…@host"). A value counts only when it looks
// like a credential and not like code, prose or a placeholder, so texts that merely talk about
// passwords pass.
#include <string_view>

namespace kivo::magic_optimizer {

bool has_labelled_credential(std::string_view text);
bool has_password_in_address(std::string_view text);

}  // namespace kivo::magic_optimizer
