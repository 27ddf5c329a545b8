#pragma once
// Credentials in requests and command lines: the value of an Authorization header (bearer, basic
// and the other schemes) or of a bare "Bearer …", and credentials given to a program as flags
// ("--password …", "--token=…", "mysql -u root -p…", "curl -u user:…", "redis-cli -a …").
#include <string_view>

namespace kivo::magic_optimizer {

bool has_authorization_value(std::string_view text);
bool has_credential_flag(std::string_view text);

}  // namespace kivo::magic_optimizer
