#pragma once
// The support library's byte views, by the names the hash, Base64 and signature code use.
#include "support/byte_view.hpp"

namespace kivo::minisign_verify {

using support::ByteView;
using support::as_bytes;
using support::as_text;

}  // namespace kivo::minisign_verify
