#!/usr/bin/env bash
# Leaves an API key in the program's vault and its preferences file missing ("missing") or
# unreadable ("corrupt"): the program is started once on a first-schema file holding the key in
# plain text, which it moves into the vault, and stopped again.
set -euo pipefail
mode=$1
dir="$XDG_CONFIG_HOME/com.kivotovli.kivo"
mkdir -p "$dir"
printf '%s' '{"schemaVersion":1,"clientProfile":{"locale":"en","modelSettings":{"providerMode":"deepseek","deepseekApiKey":"sk-seeded-vault-key"}}}' \
  >"$dir/user_preferences.json"
out=$(mktemp)
"$KIVO_BIN" --headless >"$out" 2>/dev/null &
pid=$!
for _ in $(seq 100); do grep -q '^KIVO_HEADLESS_READY ' "$out" && break; sleep 0.1; done
kill "$pid"
wait "$pid" || true
rm -f "$out"
test -s "$dir/credentials.vault.json"
if grep -q sk-seeded-vault-key "$dir/user_preferences.json"; then
  echo "the key was not moved into the vault" >&2
  exit 1
fi
case "$mode" in
  missing) rm -f "$dir/user_preferences.json" ;;
  corrupt) printf '{"schemaVersion": 2, "audio": ' >"$dir/user_preferences.json" ;;
  *) echo "seed-vault.sh: unknown mode $mode" >&2; exit 2 ;;
esac
