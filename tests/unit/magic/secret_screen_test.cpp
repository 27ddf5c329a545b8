// The secret screen over a corpus: credentials of the kinds people paste by mistake are caught
// however they are written, and ordinary prose and code (which talks about passwords, keys and
// tokens all the time) passes.
#include <gtest/gtest.h>

#include <chrono>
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

// Service tokens beyond the model, code-hosting and cloud keys above: chat webhooks and bots,
// mail APIs, cloud and commerce platforms, secret managers, data platforms, registries and
// encryption keys, each in a line as people paste them.
TEST(SecretScreenCorpus, CatchesServiceTokensOfManyPlatforms) {
  const std::string cases[] = {
      // chat webhooks and bot tokens
      "post alerts to https://hooks.slack.com/services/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",
      "DISCORD_WEBHOOK=https://discord.com/api/webhooks/118746281948219935/"
      "mihA_2O76UMFxFkM_R5Kjp1vRt-1fjORS_6ilI8ihN5KXSc7Tvo_hBKqFYY_kv5ZJr3J",
      "client.run('NTc4ODA0MjgwMDQxOTU3OTQ2.TWDtkw.tDDb-xHKas1VOqg6YYZYn9ZhyiA4uoRgnatmUd')",
      "bot = Bot(\"9583084572:AAWtGSU8po-799NksnRH9ucAUsdMlHUvTCQ\")",
      "飞书机器人 https://open.feishu.cn/open-apis/bot/v2/hook/0b80316f-688d-3e48-1a65-c2011bef2c32 发通知",
      "https://oapi.dingtalk.com/robot/send?access_token=8a72c5e5b77518b1018f134a069e3fab8c3bfc5e740e61572b4e3c02eaa7f3b4",
      "加签 SEC3f1c8b2a9d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b",
      "slack bot xoxe.xoxp-1-Mi0yLTE4NzQ2Mjgx-OTQ4MjE5OTM1LTExODc0NjI4",
      // mail APIs
      "SENDGRID_API_KEY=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",
      "mailgun: key-7a8d41bed440e50454f31af3176813e0",
      "mailchimp 2ea68ef786e4d3cea27d26934b484e73-us21 for the newsletter",
      "brevo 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",
      // cloud platforms
      "client secret rwZ8Q~cGebc.y-8F5n3~Y.NBDRzrZSgqbjG3uhkW from the app registration",
      "DefaultEndpointsProtocol=https;AccountName=kivostore;AccountKey=3oGr+EiZPrFLC3UvKERyAENd9lT4/IxSPgj34U83Wy4AVWEVe"
      "UeApzM/gcYBF0PRFiRmlgpkBUxNoTsVlfWH2g==;EndpointSuffix=core.windows.net",
      "oauth client: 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",
      "access token ya29.li8GjHEAD6_Wj9KfzjsQGMrb9h-ImB-LK777pzNk8cL6j5IXAAjlsHUqJoUD expires soon",
      "阿里云 AccessKey ID：LTAI5tF54Fzbka8FRCztUjAw",
      "腾讯云 SecretId AKIDyuh1vauWv1zh87mTa5Vsqxezy3Lex7BW",
      "doctl auth init -t dop_v1_818319478da6bd0c621de49f145fda9988c79fc35526f7eaed46725a2a7b860d",
      "https://kivostore.blob.core.windows.net/c?sv=2022-11-02&ss=bfqt&sp=rl&se=2025-01-01T00:00:00Z"
      "&sig=41HuEGLmmnmflZSsxKKwzXH2jpc7Fx3gxODYfjuM%3D",
      // commerce and payments
      "SHOPIFY_TOKEN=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",
      "square secret sq0csp-nCttn6kfaqDeMqG3omjMyXHCabM6JOF8EFd0Nhcy_1k",
      "endpoint secret whsec_qoQB7xoFcSvTAxRzmaZsV2GenFmtX0mo",
      "twilio SK8656b3e6f0bade65c3b188cc102ddb83",
      // secret managers and infrastructure
      "VAULT_TOKEN=hvs.CAESI7CHLn_xC-1hsYgBds1ghxY5OokvQyx7eNWVQ4vnakJkS1pAWTN3lg8zV5yPU8d0FZfWe7ihGyiRUIQfHOJMaidDn87",
      "doppler run --token dp.st.prd.9XyYq6B0Fi7FlaZ7Vt0SXjMpu3uDxYYMfGmzWkpAePc -- npm start",
      "pulumi login with pul-fa5d328263dfe574de739988b886e7577496a2c8",
      "terraform credentials XVTS2jUWfsOJTF.atlasv1.DQ74q69dTcada4PR0NfyttUMk931FMdux8KUCERkj9Zhx9PkOZAEyXYC8rYWKvsrdNP",
      // encryption keys
      "# created: 2024-01-05\nAGE-SECRET-KEY-10WXAZXQ7WUHZJW8RVVYHTUSQXKDZH4FZDSZDQ56HTNYDZL7Y6XEF92E36J",
      "{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU\",\"d\":\"jpsQnnGQmL-YBIffH1136cspYG6-0iY7X1fCE9-E9LI\"}",
      "APP_KEY=base64:Xk9mQ2vR7tL4pW8sJ3nB6cF1hD5gK0aZ",
      "-----BEGIN OpenVPN Static key V1-----\ne685bdaf659a25a200e2b9e39e51ff03\n-----END OpenVPN Static key V1-----",
      "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nPrivate-Lines: 1\nAAAAIBvCTO4fWaO1QnRv1MIzdzF4RUiMo4Eyt5o5",
      // data and work platforms
      "databricks token dapi9d19bdd0b6cc60d5d32cbe54014c2b54",
      "grafana glc_eyJwskHk7egyFWZY9Zmti18c6EudM7Oyf5TNS05kOY2oNzN2m1ElKncz8HkywhjpU05mc4J1WRcQ1uhyMDJ",
      "NEW_RELIC_API_KEY NRAK-T0TP1YX262LBA53P23L4ZGEIW1X",
      "sentry: sntrys_eyJpYXQiOjE3fZCGGQccOif7UuXUGfdWG5yP8Yib2eNUS0hmi4Fs9Z6YkRYU7oe1wNWqku5Nr50DjqG96EnLqNGpuxcm==_"
      "lzkO7rRu5ykYYqhXHdO2x93CJHLS45gqIO2zVZxqyxK",
      "linear lin_api_jxvWfColNV9ds0HqtO93L7Q5uUaVcojsNOBAGx5d",
      "notion integration secret_iFoNPcbdaKwtgHwIoALtLinxN1Ekia7ZpTjCgeOj3QY",
      "figma figd_IZHbhS4_FvafhdZxEuhnbzs0z1wNiMg9aW37k5wC",
      "postman PMAK-38713a818d8962058765a6ca-7cff00d796c25410335b400141212b62c3",
      "airtable patpnnhcc826ZWOf0.9f34369aad80b891baf90d0d3bf16295d06910bf3f5fb85967f532f3ab3cc2d0",
      "atlassian ATATT3xFfGF0WG2x9aJTFMP9-2kUtMXhkPrSbbAjLGmsDx5StAZvlMz_Bk4opH1Dr8_h97s-F_vauP7_L7V21jxUdcfQm9-seB1q"
      "RmUR8AK3R2GgLLT_ZQISA_pQyOMqlfZZgZMnafy8hWskBf6wmxe1mbVrNHMx1eOc3g_fp1Z5ibXt80nk8Btb2abplBpq=F087E51B",
      // registries and model services
      "password = pypi-AgEIcHlwaS5vcmcVAMH2vWD6qeSPt5Pv74GDqQ7EyIMttFPSuEPyHnvnzXtsMM3JznnJAX7ebZ3CL7csGZaF3",
      "echo dckr_pat_1DDxp63OHm1FZuG296c0xPbX-ne | docker login -u kivo --password-stdin",
      "GROQ_API_KEY: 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",
  };
  for (const auto& text : cases) EXPECT_TRUE(contains_sensitive_secret(text)) << text;
}

// Credentials in requests and on command lines, and in addresses.
TEST(SecretScreenCorpus, CatchesHeaderValuesFlagsAndAddresses) {
  const std::string cases[] = {
      "curl -H 'Authorization: Bearer IJFZymYWU7otMdRzDTn7qLWaYyDIfIZwXeozLH5q' https://api.example.com/v1/items",
      "Authorization: Basic ZGVwbG95OlE3diFtUjJ4I3BM",
      "headers = {\"Authorization\": \"Token 4f9c2a7e81b3d6f05a9e2c4b7d1f8a3e6c0b5d92\"}",
      "the request failed with bearer U3f0BJxrxDwzkl_JwAryNzbi0hSQK_lb09rIFxUe in the log",
      "mysql -h db.internal -u root -pQ7v!mR2x#pL shop",
      "sshpass -p 'Tr0ub4dor&3' ssh deploy@10.0.0.5",
      "docker login -u kivo -p 9fj3kQ!xW2 registry.example.com",
      "mongosh --host db -u admin -p S3cr3t2024 --authenticationDatabase admin",
      "redis-cli -h cache -a Xk9mQ2vR7t ping",
      "curl -u deploy:Q7v!mR2x#pL https://ci.example.com/api/json",
      "psql --password=Xk9mQ2v7 -h db",
      "./deploy.sh --token 8f3a9c0e7d6b5a4f1e2d --env prod",
      "openssl enc -aes-256-cbc -in notes.txt -out notes.enc -pass pass:K8s!vault2024",
      "smbclient //nas/share -U backup%Nas2024!x",
      "DATABASE_URL=postgres://app:mypass123@db.internal:5432/app",
      "redis://:kivo-pass-2024@cache:6379/0",
  };
  for (const auto& text : cases) EXPECT_TRUE(contains_sensitive_secret(text)) << text;
}

// Passwords however they are phrased, and labels in other languages.
TEST(SecretScreenCorpus, CatchesPasswordsInManyPhrasingsAndLanguages) {
  const std::string cases[] = {
      "wifi passphrase: correcthorsebatterystaple",
      "I changed the admin password to Hx7!kq2Lm yesterday",
      "the password for the staging database was changed to Qp4-zR8w!",
      "log in as admin with password Adm1n!2024 and check the report",
      "Password - Zt5#pw9Q",
      "root password Xk9#mQ2v",
      "db password is now Pq8$Lz2x",
      "Passwort: Sommer2024!",
      "mot de passe : Soleil#2024",
      "contraseña: Verano2024!",
      "senha: Brasil@2024",
      "пароль: Зима2024!",
      "パスワードは Sakura2024! です",
      "비밀번호: Seoul2024!",
      "hasło: Lato2024#",
      "API-Schlüssel: 4f9c2a7e81b3d6f0",
      "密码改为Xk9mQ2v7了",
      "wachtwoord=Tulp2024!",
      "SMTP 授权码：qwertyasdfzxcvbn",
      "服务器 root 密码 Xk9#mQ2v",
  };
  for (const auto& text : cases) EXPECT_TRUE(contains_sensitive_secret(text)) << text;
}

// Keys written in pieces: split by spaces, wrapped over lines, or wrapped in Base64.
TEST(SecretScreenCorpus, CatchesKeysSplitWrappedOrEncoded) {
  const std::string cases[] = {
      "my key is sk-proj-dO5Y Q7nJ E1sh qWmx Bqp7 pgys A5kd",
      "ghp_voVdlTCJ4jC3 jrAApjbrK1svZkqFguD5EhjG",
      "token:\n  ghp_voVdlTCJ4jC3\n  jrAApjbrK1svZkqFguD5EhjG",
      // a JWT wrapped at a fixed width
      "eyJhbGciOiAiSFMyNTYiLCAidHlwIjogIkpXVCJ9.eyJzdWIiOiAiMTIzNDU2Nzg5MCIsICJuYW1l\n"
      "IjogIkpvIiwgImlhdCI6IDE1MTYyMzkwMjJ9.s8Stqcbnr3yBdGBLEPH1qhT61qtc4xatws8phP9nhFy",
      // a private key in Base64, wrapped
      "ssh_key: |\n  LS0tLS1CRUdJTiBPUEVOU1NIIFBSSVZBVEUgS0VZLS0tLS0KYjNCbGJuTnphQzFyWlhrdGRqRUFBQUFB\n"
      "  Qkc1dmJtVUFBQUFFYm05dVpRQUFBQUFBQUFBQkFBQUFNd0FBQUF0emMyZ3RaVwotLS0tLUVORCBPUEVOU1NIIFBSSVZBVEUgS0VZLS0tLS0K",
      // a configuration line in Base64
      "echo REJfUEFTU1dPUkQ9czNjcjN0IXBhc3M= | base64 -d",
  };
  for (const auto& text : cases) EXPECT_TRUE(contains_sensitive_secret(text)) << text;
}

// Keys written in groups separated by spaces (or wrapped over lines) where a group holds the "-" or
// "_" the format allows, next to prose whose words carry the same marks and must pass.
TEST(SecretScreenCorpus, RejoinsGroupsHoldingDashesOrUnderscores) {
  const std::string keys[] = {
      "my key is sk-proj-dO5Y Q7-n E1_h qWmx Bqp7 pgys A5kd",
      "sk-ant-api03-Ab3d eF_9 Gh-2 Jk4L mN_5 pQ6r sT7u",
      "ghp_Ab3dEf9g hI_2Jk4L mN5p-Qr6 sTu7vWx8",
      "glpat-Ab3d eF_9 Gh-2 Jk4L mN5p",
      "token:\n  xoxb-1234-Ab3d\n  eF_9-Gh2J\n  kL4mNp5Q",
      "key sk-Ab3dE-f9 gHi_2Jk4 _L5mN-p6Q",
  };
  for (const auto& text : keys) EXPECT_TRUE(contains_sensitive_secret(text)) << text;
  const std::string prose[] = {
      "Use sk-learn with pre-processing and data_frame helpers.",
      "Install sk-video, then run make-test and read the build_log output.",
      "xoxb-style bot names like deploy-bot and build_bot are fine.",
      "We renamed ghp_check to gh_check in the pre-commit hook.",
      "The sk-team keeps the on-call rota in the oncall_v2 sheet.",
      "glpat-style names: glpat-ci ci_job build-42 test_99",
      "Paste keys like sk-proj-xxxx xxxx-xxxx xxxx_xxxx into the vault, never here.",
      "Compare AKIA ids with AWS_REGION us-east-1 and eu-west-2 values",
      "sk-learn vs torch_v2 vs jax-0.4 on Model_A and Model_B runs",
  };
  for (const auto& text : prose) EXPECT_FALSE(contains_sensitive_secret(text)) << text;
}

// What the wider screen must still let through: prose and code near every rule above.
TEST(SecretScreenCorpus, LetsTextNearTheWiderRulesThrough) {
  const std::string cases[] = {
      // headers and webhooks as documentation shows them
      "Send `Authorization: Bearer <token>` with the token from the dashboard.",
      "curl -H \"Authorization: Bearer $API_TOKEN\" https://api.example.com/v1/me",
      "const headers = { Authorization: `Bearer ${token}` };",
      "The Authorization header carries a bearer token issued by the identity provider.",
      "Webhook format: https://hooks.slack.com/services/T00000000/B00000000/XXXXXXXXXXXXXXXXXXXXXXXX",
      "Create an incoming webhook in the channel settings and paste its URL here.",
      // command lines without credentials
      "docker run -d -p 8080:80 -p 443:443 nginx:1.25",
      "ssh -p 2222 deploy@example.com && mkdir -p /srv/app",
      "mysql -u root -p shop < dump.sql",
      "tar -pxvf backup-2024.tar && zip -r site.zip public",
      "echo \"$REGISTRY_PASSWORD\" | docker login -u ci --password-stdin registry.example.com",
      "psql -h localhost -p 5432 -U postgres -d app",
      "curl -u \"$USER:$PASS\" https://ci.example.com/api/json",
      "redis-cli -h cache -p 6379 ping",
      // password prose, also with letters-only words and change phrases
      "The password is incorrect.",
      "password: string;",
      "Password: required",
      "Forgot your password? Click reset to choose a new one.",
      "Your new password must differ from the last 5 passwords.",
      "I changed my password to something stronger yesterday.",
      "Send the password reset link to alice@example.com",
      "The password protection of the archive is unbreakable",
      "root password policy: 12 characters minimum",
      "Passwort vergessen? Klicken Sie hier.",
      "Le mot de passe doit contenir 8 caractères.",
      "Введите пароль ещё раз",
      "パスワードを忘れた場合はこちら",
      "비밀번호를 입력하세요",
      "请输入密码后点击登录",
      "密码：至少8位，包含大小写字母和数字",
      "我的 wifi 密码忘了，怎么在 Mac 上查看已保存的密码？",
      "用户名和密码错误时返回 401，token 过期返回 403",
      "const apiKey = process.env.OPENAI_API_KEY;",
      "docker run -e MYSQL_ROOT_PASSWORD=$MYSQL_ROOT_PASSWORD -p 3306:3306 mysql:8",
      "kubectl create secret generic db --from-literal=password=\"$DB_PASS\"",
      "Use OAuth with PKCE; the Authorization header is Bearer plus the access token.",
      // tokens and keys as words
      "token_count = 4096; max_tokens: 100000",
      "Each token costs 0.002 USD and the context holds 128000 tokens.",
      "next_page_token = response.next_page_token",
      "kubectl get secret db-creds -o yaml",
      "arn:aws:secretsmanager:us-east-1:123456789012:secret:prod/db-AbCdEf",
      "Use the sk- prefix for keys, like the learn and scikit tools do.",
      "The pattern matching in pattern.Matcher2.findAll works fine",
      // Base64 and hashes that hold nothing secret
      "The file is encoded as SGVsbG8sIHdvcmxkISBUaGlzIGlzIGEgdGVzdC4= in the fixture.",
      "sha256: 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
      "https://github.com/kivo/KivoTovli/blob/main/src/perch/PerchRows2Bar/Window4.cpp",
      "built into /srv/KivoTovli/Build2024Q1/Out9FinalAb12 yesterday",
      "open https://cdn.example.com/srv/Kivo2Tovli/B3uild24Q1/Out9Fin7alAb7x/app.js",
      "meeting at 10:30:45, ticket 1234567890:ABCDEFG",
      "The 2ea68ef786e4d3cea27d26934b484e73 checksum matched",
      "version v1.2.3 of the password module",
  };
  for (const auto& text : cases) EXPECT_FALSE(contains_sensitive_secret(text)) << text;
}

// The screen runs on whatever the user typed: inputs built to make a naive scanner go back over
// the text again and again still take time in proportion to their length.
TEST(SecretScreen, StaysLinearOnHostileInput) {
  auto repeated = [](std::string_view unit) {
    std::string out;
    while (out.size() < 256 * 1024) out += unit;
    return out;
  };
  const std::string inputs[] = {
      repeated("password="),          repeated("password: '"),         repeated("-----BEGIN "),
      repeated("eyJaaaaaaaaaaa."),    repeated("://"),                 repeated("Authorization: Bearer "),
      repeated("mysql -p -u x:"),     repeated("sk- abcd "),           repeated("AbCd1234"),
      repeated("sk-a Bc-1 "),
      repeated("AbCd1234AbCd1234AbCd1234AbCd1234AbCd\n"),              repeated("1234567890:"),
      repeated("MTIzNDU2Nzg5MDEyMzQ1Njc4."), repeated("-us1"),         repeated("a1Q~"),
      repeated(".atlasv1."),          repeated("hooks.slack.com/services/"), repeated("&sig="),
      repeated("密码是"),              repeated("changed password "),  repeated("\"d\":\"kty\""),
      std::string(256 * 1024, 'a'),
  };
  for (const auto& input : inputs) {
    const auto start = std::chrono::steady_clock::now();
    (void)contains_sensitive_secret(input);
    const auto took = std::chrono::steady_clock::now() - start;
    // A pass over 256 KiB takes milliseconds; going back over it per position would take minutes.
    EXPECT_LT(took, std::chrono::seconds(3)) << input.substr(0, 40);
  }
}

}  // namespace
}  // namespace kivo::magic_optimizer
