#pragma once
// Service tokens known by their prefix (model services, code hosting, cloud and commerce
// platforms, chat, mail, secret managers, data platforms, package registries, encryption keys),
// also when the key was split by spaces or wrapped over lines.
#include <string_view>

namespace kivo::magic_optimizer {

bool has_service_token(std::string_view text);

}  // namespace kivo::magic_optimizer
