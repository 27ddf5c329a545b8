// The secret screen over a corpus: credentials of the kinds people paste by mistake are caught
// however they are written, and ordinary prose and code (which talks about passwords, keys and
// tokens all the time) passes.
#include <gtest/gtest.h>

#include <string>

#include "magic/magic_secret_screen.hpp"

namespace kivo::magic_optimizer {
namespace {

TEST(SecretScreenCorpus, CatchesCommonSecrets) {
  const std::string zwsp = "\u200b";
  const std::string cases[] = {
      // PGP private key block
      "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBGVxyz0BCAC7\n=Ab12\n-----END PGP PRIVATE KEY BLOCK-----",
      "here is my key:\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n",
      // code-hosting tokens of every kind
      "export GITLAB_TOKEN=glpat--1fjORS_6ilI8ihN5KXS",
      "token gho_u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8d for the app",
      "ghu_KLzdocJ2isAjIhKtJ0RlgLKOmxgJTeKdNnFR",
      "(ghs_IBXuDL7DxtpYlSXpfKtHF4vUCsMehGAkWvj7)",
      // payment, model hub, package registry
      "stripe.api_key = \"sk_live_b8DwkNhFdnXsiVpzz63FfkCz\"",
      "HF_TOKEN：hf_Jr4i0B3JrTAwR4y9ojfljoQoaF1LlqsajA。",
      "//registry.npmjs.org/:_authToken=npm_IxNKu8iS2G8NPRVdD53X83RZJzzzzgEOzdme",
      // cloud temporary key id, secret access key alone and labelled
      "aws_access_key_id = ASIAN4KHVDGAJGXBENYJ",
      "GSU8po/799NksnRH9ucAUsdMlHUvTCQCyEZDz+Td",
      "aws_secret_access_key=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
      "the secret is dJ8HyS5SUkCnD8zRA9a9SkpXz9w3QlY7Zkuvqdt7 keep it",
      // a bearer token
      "Authorization: Bearer eyJhbGciOiAiSFMyNTYiLCAidHlwIjogIkpXVCJ9.eyJzdWIiOiAiMTIzNDU2Nzg5MCIsICJuYW1lIjogIkpvIiwgImlh"
      "dCI6IDE1MTYyMzkwMjJ9.s8Stqcbnr3yBdGBLEPH1qhT61qtc4xatws8phP9nhFy",
      // a key split by characters that draw nothing
      "ghp_rcXgGCJbW56" + zwsp + "eCuNGMGmSrCGIZEG8pSH4487q",
      "sk-" + zwsp + "abcdefghij\u2060klmnopqrstu",
      // passwords written out
      "my password is hunter22",
      "The password is Tr0ub4dor&3, don't share it.",
      "wifi密码是abc12345，记得改",
      "DB_PASSWORD=s3cr3t!pass",
      "{\"password\": \"P@ssw0rd2024\"}",
      "**Password**: 9fj3kQ!x",
      "client_secret: 8f3a9c0e7d6b5a4f",
      "DATABASE_URL=postgres://app:Xk9#mQ2v@db.internal:5432/app",
  };
  for (const auto& text : cases) EXPECT_TRUE(contains_sensitive_secret(text)) << text;
}

TEST(SecretScreenCorpus, LetsOrdinaryProseAndCodeThrough) {
  const std::string cases[] = {
      // prose about credentials
      "Please reset the password for the staging account and tell me when it is done.",
      "The password is stored in the vault, never in the repository.",
      "Your password must be 8-16 characters and is case-sensitive.",
      "密码错误次数过多，请稍后再试。",
      "请帮我写一段说明：用户忘记密码时如何通过邮箱找回。",
      "The secret is that nobody reads the docs.",
      "Rotate the API key every 90 days and store it in the secret manager.",
      "We deployed to the Asia Pacific region; the ASIA_PACIFIC flag is on.",
      "Ask the task-runner team about sk-short ids and the hf_hub_download helper.",
      // code that handles credentials without holding one
      "password = getpass.getpass(\"Password: \")",
      "const token = await getToken(); if (!password) throw new Error('password required');",
      "def check(password: str) -> bool:\n    return bcrypt.checkpw(password.encode(), stored_hash)",
      "password: ${{ secrets.DB_PASSWORD }}",
      "DB_PASSWORD=${DB_PASSWORD:-}",
      "password = os.environ[\"DB_PASSWORD\"]",
      "secret_key = settings.SECRET_KEY",
      "user.password = form.cleaned_data.password2",
      "api_key: <your-api-key>",
      "password: ********",
      "PWD=/home/dev/project",
      "CREATE TABLE users (id INT, password VARCHAR(255));",
      "git checkout 3f2a9c1e8b7d6a5f4e3d2c1b0a9f8e7d6c5b4a3f && make",
      "import { PerchSettingsBlock } from './web/src/perch-settings/PerchRows.jsx';",
      "src/platform/linux/atspi_vocabulary.cpp:56: {ATSPI_ROLE_TERMINAL, \"AXTextArea\", \"AXTerminal\"}",
      "curl -H 'Accept: application/json' https://api.example.com/v1/items?page=2",
      "postgres://postgres:postgres@localhost:5432/dev",
      "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ3xzcWVy\n-----END CERTIFICATE-----",
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
      "uuid 123e4567-e89b-12d3-a456-426614174000, version 2.1.7, build 20240105",
  };
  for (const auto& text : cases) EXPECT_FALSE(contains_sensitive_secret(text)) << text;
}

}  // namespace
}  // namespace kivo::magic_optimizer
