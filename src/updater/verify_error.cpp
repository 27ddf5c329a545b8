/*
 * Turns a signature-check failure into fixed text through two parallel switches, one giving a
 * Chinese message and one the enumerator's spelling; streaming an error uses the message.
 */
#include "updater/verify_error.hpp"

#include <ostream>

namespace kivo::minisign_verify {

// The views point at string literals, so callers may keep them. Without a default label, compilers
// that check enum switches can report an enumerator added without a case.
std::string_view display_text(VerifyError error) {
  switch (error) {
    case VerifyError::InvalidBase64: return "签名或公钥 Base64 编码格式无效";
    case VerifyError::InvalidPublicKey: return "更新公钥 Minisign 格式无效";
    case VerifyError::InvalidSignatureFormat: return "更新包 .sig 签名结构无效";
    case VerifyError::UnsupportedAlgorithm: return "不支持的签名算法标识";
    case VerifyError::KeyIdMismatch: return "更新包签名 Key ID 与内置公钥不匹配";
    case VerifyError::NonCanonicalScalar: return "拒绝非规范 Ed25519 标量 (S >= L)";
    case VerifyError::InvalidPoint: return "无效的 Ed25519 曲线点编码";
    case VerifyError::SignatureMismatch: return "更新包 Ed25519 数字签名校验失败（文件可能被篡改）";
    case VerifyError::TrustedCommentMismatch: return "更新包 Trusted Comment 全局签名校验失败";
  }
  // Reached only by a value outside the enumerators, such as 9 cast to the type; its text equals
  // that of InvalidSignatureFormat.
  return "更新包 .sig 签名结构无效";
}

std::string_view error_name(VerifyError error) {
  switch (error) {
    case VerifyError::InvalidBase64: return "InvalidBase64";
    case VerifyError::InvalidPublicKey: return "InvalidPublicKey";
    case VerifyError::InvalidSignatureFormat: return "InvalidSignatureFormat";
    case VerifyError::UnsupportedAlgorithm: return "UnsupportedAlgorithm";
    case VerifyError::KeyIdMismatch: return "KeyIdMismatch";
    case VerifyError::NonCanonicalScalar: return "NonCanonicalScalar";
    case VerifyError::InvalidPoint: return "InvalidPoint";
    case VerifyError::SignatureMismatch: return "SignatureMismatch";
    case VerifyError::TrustedCommentMismatch: return "TrustedCommentMismatch";
  }
  // Here that same 9 stays distinguishable from a real enumerator.
  return "VerifyError(?)";
}

std::ostream& operator<<(std::ostream& out, VerifyError error) { return out << display_text(error); }

}  // namespace kivo::minisign_verify
